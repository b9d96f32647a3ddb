#include "mods/host_mesh_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr float kMinNear = 0.001f;
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Texel coordinates beyond this are meaningless in float anyway; keeping them
// here leaves room for the bilinear neighbour without overflow.
constexpr double kTexelCoordLimit = double(1 << 30);

// Every float-to-integer conversion goes through these: out-of-range values
// and NaN must never reach a cast.
int32_t clamp_to_int(double v, double lo, double hi) {
  if (!(v >= lo)) return int32_t(lo);
  if (v > hi) return int32_t(hi);
  return int32_t(v);
}
int32_t floor_to_int(double v, double lo, double hi) {
  int32_t i = clamp_to_int(v, lo, hi);
  return (double(i) > v && double(i) > lo) ? i - 1 : i;
}
// Sample-box edges: a coordinate outside the int range counts as INT_MIN.
int32_t box_coord(double v) {
  if (v >= -2147483648.0 && v <= 2147483647.0) return int32_t(v);
  return std::numeric_limits<int32_t>::min();
}
uint32_t channel_byte(float value) { return uint32_t(clamp_to_int(double(value) * 255.0 + 0.5, 0, 255)); }
uint32_t pack_rgb(const float *c, uint32_t alpha_byte) {
  return alpha_byte << 24 | channel_byte(c[0]) << 16 | channel_byte(c[1]) << 8 | channel_byte(c[2]);
}
// Counters stay at INT_MAX rather than wrap on absurd meshes.
void count(int32_t &counter, int64_t n) {
  counter = int32_t(std::min<int64_t>(int64_t(counter) + n, std::numeric_limits<int32_t>::max()));
}
float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

struct ClipVertex {
  float x, y, z, u, v, r, g, b, a;
};

// Sample position, q = 1/z, and the attributes premultiplied by q.
struct RasterVertex {
  float sx, sy, q, uq, vq, rq, gq, bq, aq;
};

struct Axis {
  int32_t size, period, mode;
  bool pow2;
};

Axis make_axis(uint16_t size, uint8_t wrap, uint8_t mask) {
  int32_t period = mask ? (1 << mask) : size;
  if (wrap == 1) period *= 2;  // a mirror works modulo twice its period
  return {size, period, wrap, (period & (period - 1)) == 0};
}

int32_t wrap_coord(int32_t s, const Axis &a) {
  if (a.mode == 2) return s < 0 ? 0 : (s >= a.size ? a.size - 1 : s);
  int32_t m = a.pow2 ? (s & (a.period - 1)) : ((s % a.period) + a.period) % a.period;
  if (a.mode == 1 && m >= a.period / 2) m = a.period - 1 - m;
  return m < a.size ? m : a.size - 1;
}

struct Sampler {
  const uint32_t *texels;
  int32_t width;
  Axis s, t;
  uint32_t fetch(int32_t x, int32_t y) const { return texels[wrap_coord(y, t) * width + wrap_coord(x, s)]; }
};

void unpack(uint32_t texel, float *out) {
  out[0] = float((texel >> 16) & 0xFF);
  out[1] = float((texel >> 8) & 0xFF);
  out[2] = float(texel & 0xFF);
  out[3] = float(texel >> 24);
}

// Per-triangle constants of one material.
struct Shading {
  uint32_t flags;
  bool textured, blending;
  Sampler sampler;
  float color0[4], color1[4];
  float tint[4];
};

struct Frame {
  HostMeshDrawParams p;  // light direction normalised
  HostMeshDrawStats *stats;
  float near_z;
  int32_t xa, ya, k;
  int32_t width, height;  // sample buffer
  float *depth;
  uint32_t *color;
  uint8_t *coverage;
};

void shade_vertex(const Frame &f, const HostMeshVertex &v, uint32_t flags, const HostMeshMatrix &m, ClipVertex &out) {
  const float pos[3] = {v.x, v.y, v.z};
  float view[3];
  host_mesh_matrix_apply(m, pos, view);
  out = {view[0], view[1], view[2], v.u, v.v, v.r / 255.0f, v.g / 255.0f, v.b / 255.0f, v.a / 255.0f};
  if (!(flags & kHostMeshLit)) return;
  const float n[3] = {v.nx / 127.0f, v.ny / 127.0f, v.nz / 127.0f};
  float nt[3];
  for (int r = 0; r < 3; r++) nt[r] = m.m[r * 4] * n[0] + m.m[r * 4 + 1] * n[1] + m.m[r * 4 + 2] * n[2];
  const float len = std::sqrt(nt[0] * nt[0] + nt[1] * nt[1] + nt[2] * nt[2]);
  float d = 0.0f;
  if (len > 0.000001f) {
    d = (nt[0] * f.p.light_dir[0] + nt[1] * f.p.light_dir[1] + nt[2] * f.p.light_dir[2]) / len;
    if (!(d > 0.0f)) d = 0.0f;
  }
  const float i = clamp01(d * f.p.diffuse + f.p.ambient);
  out.r = out.g = out.b = i;
}

// Sutherland-Hodgman against z = near; 0, 3 or 4 vertices come out.
int clip_near(const ClipVertex *in, float near_z, ClipVertex *out) {
  int n = 0;
  for (int e = 0; e < 3; e++) {
    const ClipVertex &a = in[e], &b = in[(e + 1) % 3];
    const bool a_in = a.z >= near_z, b_in = b.z >= near_z;
    if (a_in) out[n++] = a;
    if (a_in != b_in) {
      const float t = (near_z - a.z) / (b.z - a.z);
      const float *pa = &a.x, *pb = &b.x;
      float *po = &out[n].x;
      for (int k = 0; k < 9; k++) po[k] = pa[k] + (pb[k] - pa[k]) * t;
      n++;
    }
  }
  return n;
}

RasterVertex to_raster(const Frame &f, const ClipVertex &c) {
  float sx = 0.0f, sy = 0.0f;
  f.p.project(f.p.project_user, c.x, c.y, c.z, &sx, &sy);
  const float q = 1.0f / c.z;
  return {(sx - float(f.xa)) * float(f.k), (sy - float(f.ya)) * float(f.k), q, c.u * q, c.v * q,
          c.r * q,  c.g * q, c.b * q, c.a * q};
}

void sample_texture(const Shading &sh, float u, float v, float *out) {
  const Sampler &s = sh.sampler;
  if (sh.flags & kHostMeshBilinear) {
    const double us = double(u) - 0.5, vs = double(v) - 0.5;
    const int32_t s0 = floor_to_int(us, -kTexelCoordLimit, kTexelCoordLimit);
    const int32_t t0 = floor_to_int(vs, -kTexelCoordLimit, kTexelCoordLimit);
    const float fu = float(us - s0), fv = float(vs - t0);
    float p00[4], p10[4], p01[4], p11[4];
    unpack(s.fetch(s0, t0), p00);
    unpack(s.fetch(s0 + 1, t0), p10);
    unpack(s.fetch(s0, t0 + 1), p01);
    unpack(s.fetch(s0 + 1, t0 + 1), p11);
    for (int c = 0; c < 4; c++) {
      const float top = p00[c] + (p10[c] - p00[c]) * fu;
      const float bottom = p01[c] + (p11[c] - p01[c]) * fu;
      out[c] = (top + (bottom - top) * fv) / 255.0f;
    }
  } else {
    unpack(s.fetch(floor_to_int(u, -kTexelCoordLimit, kTexelCoordLimit),
                   floor_to_int(v, -kTexelCoordLimit, kTexelCoordLimit)),
           out);
    for (int c = 0; c < 4; c++) out[c] /= 255.0f;
  }
}

// Steps 7 to 12 of a sample: base colour, combiners, tint and the alpha
// acceptance. False when the sample is skipped.
bool shade_sample(const Shading &sh, const RasterVertex *v, const float *w, float z, float *c) {
  const uint32_t flags = sh.flags;
  if (sh.textured) {
    const float u = z * (w[0] * v[0].uq + w[1] * v[1].uq + w[2] * v[2].uq);
    const float vv = z * (w[0] * v[0].vq + w[1] * v[1].vq + w[2] * v[2].vq);
    sample_texture(sh, u, vv, c);
  } else {
    c[0] = c[1] = c[2] = c[3] = 1.0f;
  }
  if (flags & kHostMeshVertexColor) {
    c[0] *= z * (w[0] * v[0].rq + w[1] * v[1].rq + w[2] * v[2].rq);
    c[1] *= z * (w[0] * v[0].gq + w[1] * v[1].gq + w[2] * v[2].gq);
    c[2] *= z * (w[0] * v[0].bq + w[1] * v[1].bq + w[2] * v[2].bq);
    c[3] *= z * (w[0] * v[0].aq + w[1] * v[1].aq + w[2] * v[2].aq);
  }
  if (flags & kHostMeshColorLerp) {
    for (int k = 0; k < 3; k++) c[k] = sh.color1[k] + c[k] * (sh.color0[k] - sh.color1[k]);
  } else {
    if (flags & kHostMeshColor0Rgb)
      for (int k = 0; k < 3; k++) c[k] *= sh.color0[k];
    if (flags & kHostMeshColor1Rgb)
      for (int k = 0; k < 3; k++) c[k] *= sh.color1[k];
  }
  if (flags & kHostMeshColor0Alpha) c[3] *= sh.color0[3];
  if (flags & kHostMeshColor1Alpha) c[3] *= sh.color1[3];
  for (int k = 0; k < 3; k++) c[k] = clamp01(c[k] * sh.tint[k]);
  c[3] *= sh.tint[3];
  if (c[3] < 0.0f) {
    if ((flags & kHostMeshAlphaTest) || !sh.blending) return false;
    c[3] = 0.0f;
    return true;
  }
  if (c[3] > 1.0f) c[3] = 1.0f;
  if (flags & kHostMeshAlphaTest) return c[3] >= 0.5f;
  return sh.blending || c[3] > 0.0f;
}

void write_sample(const Frame &f, const Shading &sh, size_t i, float z, const float *c) {
  if (!sh.blending) {
    f.color[i] = pack_rgb(c, 255);
    f.coverage[i] = 1;
  } else if (!f.coverage[i]) {
    const uint32_t alpha = channel_byte(c[3]);
    if (alpha) {
      f.color[i] = pack_rgb(c, alpha);
      f.coverage[i] = 1;
    }
  } else {
    float d[4];
    unpack(f.color[i], d);
    float out[3];
    for (int k = 0; k < 3; k++) {
      const float dk = d[k] / 255.0f;
      out[k] = (sh.flags & kHostMeshAdditive) ? std::fmin(1.0f, c[k] * c[3] + dk) : dk + (c[k] - dk) * c[3];
    }
    f.color[i] = pack_rgb(out, 255);
  }
  if (!(sh.flags & kHostMeshNoDepthWrite)) f.depth[i] = z;
}

// Depth-tested and untested materials get separate loops so the per-sample
// path carries no test of the flag.
template <bool DepthTest>
void fill(const Frame &f, const Shading &sh, const RasterVertex *v, float area, int32_t x0, int32_t x1, int32_t y0,
          int32_t y1) {
  const float inv_area = 1.0f / area;
  for (int32_t y = y0; y <= y1; y++) {
    const float py = float(y) + 0.5f;
    const float r0 = (v[2].sx - v[1].sx) * (py - v[1].sy);
    const float r1 = (v[0].sx - v[2].sx) * (py - v[2].sy);
    const float r2 = (v[1].sx - v[0].sx) * (py - v[0].sy);
    const size_t row = size_t(y) * size_t(f.width);
    for (int32_t x = x0; x <= x1; x++) {
      const float px = float(x) + 0.5f;
      const float e0 = r0 - (v[2].sy - v[1].sy) * (px - v[1].sx);
      const float e1 = r1 - (v[0].sy - v[2].sy) * (px - v[2].sx);
      const float e2 = r2 - (v[1].sy - v[0].sy) * (px - v[0].sx);
      if (e0 < 0.0f || e1 < 0.0f || e2 < 0.0f) continue;
      const float w[3] = {e0 * inv_area, e1 * inv_area, e2 * inv_area};
      const float q = w[0] * v[0].q + w[1] * v[1].q + w[2] * v[2].q;
      if (!(q > 0.0f)) continue;
      const float z = 1.0f / q;
      const size_t i = row + size_t(x);
      if (DepthTest && f.depth[i] < z) continue;
      float c[4];
      if (shade_sample(sh, v, w, z, c)) write_sample(f, sh, i, z, c);
    }
  }
}

void rasterise(const Frame &f, const Shading &sh, RasterVertex a, RasterVertex b, RasterVertex c) {
  float area = (b.sx - a.sx) * (c.sy - a.sy) - (b.sy - a.sy) * (c.sx - a.sx);
  if (area == 0.0f || !std::isfinite(area)) return;
  const bool facing = (area < 0.0f) != (f.p.winding != 0);
  if ((sh.flags & kHostMeshCullA) && !facing) return;
  if ((sh.flags & kHostMeshCullB) && facing) return;
  if (area < 0.0f) {
    std::swap(b, c);
    area = -area;
  }
  const int32_t x0 = std::max(box_coord(std::floor(std::fmin(a.sx, std::fmin(b.sx, c.sx)))), 0);
  const int32_t x1 = std::min(box_coord(std::ceil(std::fmax(a.sx, std::fmax(b.sx, c.sx)))), f.width - 1);
  const int32_t y0 = std::max(box_coord(std::floor(std::fmin(a.sy, std::fmin(b.sy, c.sy)))), 0);
  const int32_t y1 = std::min(box_coord(std::ceil(std::fmax(a.sy, std::fmax(b.sy, c.sy)))), f.height - 1);
  if (x0 > x1 || y0 > y1) return;
  count(f.stats->triangles_rasterised, 1);
  const RasterVertex v[3] = {a, b, c};
  if (sh.flags & kHostMeshNoDepthTest)
    fill<false>(f, sh, v, area, x0, x1, y0, y1);
  else
    fill<true>(f, sh, v, area, x0, x1, y0, y1);
}

Shading make_shading(const Frame &f, const HostMeshMaterial &m, float tint_alpha) {
  Shading sh{};
  sh.flags = m.flags;
  sh.textured = (m.flags & kHostMeshTextured) && m.texture >= 0;
  sh.blending = (m.flags & (kHostMeshAlphaBlend | kHostMeshAdditive)) != 0;
  if (sh.textured) {
    const HostMeshTexture &t = f.p.mesh->textures[m.texture];
    sh.sampler = {t.texels, t.width, make_axis(t.width, t.wrap_s, t.mask_s), make_axis(t.height, t.wrap_t, t.mask_t)};
  }
  for (int k = 0; k < 4; k++) {
    sh.color0[k] = m.color0[k] / 255.0f;
    sh.color1[k] = m.color1[k] / 255.0f;
    sh.tint[k] = f.p.tint[k];
  }
  sh.tint[3] *= tint_alpha;
  return sh;
}

void draw_list(const Frame &f, const HostMeshDisplayList &dl, const HostMeshMatrix &m, float tint_alpha) {
  const HostMesh &mesh = *f.p.mesh;
  for (uint32_t t = dl.first; t < dl.first + dl.count; t++) {
    const HostMeshTriangle &tri = mesh.triangles[t];
    const HostMeshMaterial &mat = mesh.materials[tri.material];
    ClipVertex in[3], clipped[4];
    for (int k = 0; k < 3; k++) shade_vertex(f, tri.v[k], mat.flags, m, in[k]);
    const int n = clip_near(in, f.near_z, clipped);
    if (n < 3) continue;
    const Shading sh = make_shading(f, mat, tint_alpha);
    RasterVertex r[4];
    for (int k = 0; k < n; k++) r[k] = to_raster(f, clipped[k]);
    rasterise(f, sh, r[0], r[1], r[2]);
    if (n == 4) rasterise(f, sh, r[0], r[2], r[3]);
  }
}

int instance_count(const HostMeshDrawParams &p) {
  if (!p.instances || p.instance_count <= 0) return 0;
  return p.instance_count < kHostMeshMaxInstances ? p.instance_count : kHostMeshMaxInstances;
}

const HostMeshDisplayList *instance_list(const HostMesh &mesh, const HostMeshInstance &in) {
  if (in.display_list < 0 || uint32_t(in.display_list) >= mesh.display_list_count) return nullptr;
  const HostMeshDisplayList &dl = mesh.display_lists[in.display_list];
  return dl.count ? &dl : nullptr;
}

struct ScreenBox {
  float left = kInfinity, top = kInfinity, right = -kInfinity, bottom = -kInfinity;
};

void widen_box(const Frame &f, const HostMeshDisplayList &dl, const HostMeshMatrix &m, ScreenBox &box) {
  count(f.stats->triangles_submitted, dl.count);
  for (uint32_t t = dl.first; t < dl.first + dl.count; t++) {
    for (const HostMeshVertex &v : f.p.mesh->triangles[t].v) {
      const float pos[3] = {v.x, v.y, v.z};
      float view[3];
      host_mesh_matrix_apply(m, pos, view);
      float sx, sy;
      f.p.project(f.p.project_user, view[0], view[1], view[2] >= f.near_z ? view[2] : f.near_z, &sx, &sy);
      if (!std::isfinite(sx) || !std::isfinite(sy)) continue;
      box.left = std::fmin(box.left, sx);
      box.right = std::fmax(box.right, sx);
      box.top = std::fmin(box.top, sy);
      box.bottom = std::fmax(box.bottom, sy);
    }
  }
}

void resolve(const Frame &f, int32_t xb, int32_t yb) {
  HostMeshDrawStats &st = *f.stats;
  const float samples = float(f.k * f.k);
  for (int32_t y = f.ya; y < yb; y++) {
    uint32_t *row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(f.p.target) +
                                                 size_t(y) * size_t(f.p.target_pitch));
    for (int32_t x = f.xa; x < xb; x++) {
      float alpha_sum = 0.0f, sum[3] = {0.0f, 0.0f, 0.0f};
      for (int32_t sy = 0; sy < f.k; sy++) {
        const size_t base = size_t((y - f.ya) * f.k + sy) * size_t(f.width) + size_t((x - f.xa) * f.k);
        for (int32_t sx = 0; sx < f.k; sx++) {
          if (!f.coverage[base + sx]) continue;
          float c[4];
          unpack(f.color[base + sx], c);
          const float a = c[3] / 255.0f;
          alpha_sum += a;
          for (int k = 0; k < 3; k++) sum[k] += c[k] / 255.0f * a;
        }
      }
      if (!(alpha_sum > 0.0f)) continue;
      const float coverage = alpha_sum / samples;
      float out[3];
      uint32_t &pixel = row[x];
      if (pixel != 0 || !f.p.empty_target) {
        float d[4];
        unpack(pixel, d);
        for (int k = 0; k < 3; k++) {
          const float dk = d[k] / 255.0f;
          out[k] = dk + (sum[k] / alpha_sum - dk) * coverage;
        }
      } else {
        if (coverage < 0.5f) continue;
        for (int k = 0; k < 3; k++) out[k] = sum[k] / alpha_sum;
      }
      pixel = pack_rgb(out, 255);
      count(st.pixels_written, 1);
      st.min_x = std::min(st.min_x, x);
      st.max_x = std::max(st.max_x, x);
      st.min_y = std::min(st.min_y, y);
      st.max_y = std::max(st.max_y, y);
    }
  }
}

// Working rectangle and sample buffers, then drawing and resolve.
int32_t draw_in_box(Frame &f, const HostMeshLimbPlacement *placed, const ScreenBox &box, int64_t x0, int64_t y0,
                    int64_t x1, int64_t y1) {
  constexpr double kIntMin = -2147483648.0, kIntMax = 2147483647.0;
  const int64_t xa = std::max<int64_t>(int64_t(floor_to_int(box.left, kIntMin, kIntMax)) - 1, x0);
  const int64_t xb = std::min<int64_t>(int64_t(clamp_to_int(std::ceil(box.right), kIntMin, kIntMax)) + 2, x1);
  const int64_t ya = std::max<int64_t>(int64_t(floor_to_int(box.top, kIntMin, kIntMax)) - 1, y0);
  const int64_t yb = std::min<int64_t>(int64_t(clamp_to_int(std::ceil(box.bottom), kIntMin, kIntMax)) + 2, y1);
  if (xa >= xb || ya >= yb) return 0;
  f.k = f.p.supersample < 1 ? 1 : (f.p.supersample > 4 ? 4 : f.p.supersample);
  const size_t width = size_t(f.k) * size_t(xb - xa), height = size_t(f.k) * size_t(yb - ya);
  // Sample coordinates are int32; a buffer past that could not be allocated anyway.
  constexpr size_t kMaxSide = size_t(std::numeric_limits<int32_t>::max());
  constexpr size_t kBytesPerSample = sizeof(float) + sizeof(uint32_t) + sizeof(uint8_t);
  if (width > kMaxSide || height > kMaxSide || width > SIZE_MAX / kBytesPerSample / height) return 0;
  const size_t samples = width * height;
  uint8_t *buffer = static_cast<uint8_t *>(std::malloc(samples * kBytesPerSample));
  if (!buffer) return 0;
  f.xa = int32_t(xa);
  f.ya = int32_t(ya);
  f.width = int32_t(width);
  f.height = int32_t(height);
  f.depth = reinterpret_cast<float *>(buffer);
  f.color = reinterpret_cast<uint32_t *>(buffer + samples * sizeof(float));
  f.coverage = buffer + samples * (sizeof(float) + sizeof(uint32_t));
  std::fill(f.depth, f.depth + samples, kInfinity);
  std::memset(f.color, 0, samples * sizeof(uint32_t));
  std::memset(f.coverage, 0, samples);

  const HostMesh &mesh = *f.p.mesh;
  for (uint32_t i = 0; i < mesh.limb_count; i++) {
    if (!placed[i].visible) continue;
    count(f.stats->limbs_drawn, 1);
    draw_list(f, mesh.display_lists[placed[i].display_list], placed[i].world, 1.0f);
  }
  for (int i = 0; i < instance_count(f.p); i++) {
    const HostMeshInstance &in = f.p.instances[i];
    if (const HostMeshDisplayList *dl = instance_list(mesh, in)) draw_list(f, *dl, in.matrix, in.alpha);
  }
  resolve(f, int32_t(xb), int32_t(yb));
  std::free(buffer);
  return f.stats->pixels_written;
}

int32_t draw(const HostMeshDrawParams &params, HostMeshDrawStats &stats) {
  const HostMesh &mesh = *params.mesh;
  HostMeshLimbPlacement *placed =
      static_cast<HostMeshLimbPlacement *>(std::malloc(sizeof(HostMeshLimbPlacement) * mesh.limb_count));
  if (!placed) return 0;
  host_mesh_place_limbs(params, placed);

  Frame f{};
  f.p = params;
  f.stats = &stats;
  float *l = f.p.light_dir;
  const float len = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
  if (len > 0.000001f)
    for (int k = 0; k < 3; k++) l[k] /= len;

  int64_t x0 = 0, y0 = 0, x1 = params.target_width, y1 = params.target_height;
  if (params.clip_width >= 1 && params.clip_height >= 1) {
    x0 = std::max<int64_t>(params.clip_x, 0);
    y0 = std::max<int64_t>(params.clip_y, 0);
    x1 = std::min<int64_t>(params.target_width, int64_t(params.clip_x) + params.clip_width);
    y1 = std::min<int64_t>(params.target_height, int64_t(params.clip_y) + params.clip_height);
  }
  int32_t written = 0;
  if (x0 < x1 && y0 < y1) {
    f.near_z = params.near_z >= kMinNear ? params.near_z : kMinNear;
    ScreenBox box;
    for (uint32_t i = 0; i < mesh.limb_count; i++) {
      if (!placed[i].visible) continue;
      const HostMeshDisplayList &dl = mesh.display_lists[placed[i].display_list];
      if (dl.count) widen_box(f, dl, placed[i].world, box);
    }
    for (int i = 0; i < instance_count(params); i++) {
      const HostMeshInstance &in = params.instances[i];
      if (const HostMeshDisplayList *dl = instance_list(mesh, in)) widen_box(f, *dl, in.matrix, box);
    }
    if (stats.triangles_submitted > 0 && std::isfinite(box.left) && std::isfinite(box.right) &&
        std::isfinite(box.top) && std::isfinite(box.bottom))
      written = draw_in_box(f, placed, box, x0, y0, x1, y1);
  }
  std::free(placed);
  return written;
}

}  // namespace

int32_t host_mesh_draw(const HostMeshDrawParams *params) {
  if (!params || !params->mesh || !params->target || !params->project || params->target_width <= 0 ||
      params->target_height <= 0 || params->target_pitch < int64_t(params->target_width) * 4)
    return 0;
  HostMeshDrawStats local;
  HostMeshDrawStats &stats = params->stats ? *params->stats : local;
  stats = {0, 0, 0, 0, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
           std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};
  return draw(*params, stats);
}
