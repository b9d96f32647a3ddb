/*
 * Draws a HostMesh into a 32-bit 0xAARRGGBB target by software rasterisation, with optional
 * supersampling. draw places the limbs and projects every visible vertex to find a screen box.
 * draw_in_box then allocates depth, colour and coverage sample buffers over that box, cut to the
 * target and the clip rectangle. Each triangle is transformed and lit per vertex, clipped at the
 * near plane, projected into sample coordinates and filled with edge functions. It interpolates
 * 1/z and values premultiplied by it, which keeps texture and colour perspective-correct. resolve
 * then averages each pixel's K x K samples, weighted by alpha, into the target and records counts
 * and the written area in the stats.
 */
#include "mods/host_mesh_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The per-sample helpers must inline into the sample loops.
#define HOT [[gnu::always_inline]] inline

namespace {

// The lowest near plane allowed, so q = 1/z stays finite after clipping.
constexpr float kMinNear = 0.001f;
// Three extra samples after each buffer, enough for a four-lane group that starts at the last
// sample.
constexpr size_t kSamplePad = 3;
// The initial depth of every sample, so the first surface always passes the depth test, and the
// empty value of a ScreenBox.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Texel coordinates beyond this are meaningless in float anyway; keeping them
// here leaves room for the bilinear neighbour without overflow.
constexpr double kTexelCoordLimit = double(1 << 30);

// Every float-to-integer conversion clamps before its cast, so no value (NaN
// included) is out of range. Written as selects, which compile to min/max
// without branches; NaN takes `lo`.
HOT int32_t clamp_to_int(double v, double lo, double hi) {
  v = v > lo ? v : lo;
  v = v < hi ? v : hi;
  return int32_t(v);
}
// Truncation moves negative fractions up, so one is subtracted: -2.5 truncates to -2, which is
// above v, giving -3. The subtraction is skipped at lo, so the result never falls below it.
HOT int32_t floor_to_int(double v, double lo, double hi) {
  int32_t i = clamp_to_int(v, lo, hi);
  return (double(i) > v && double(i) > lo) ? i - 1 : i;
}
// Sample-box edges: a coordinate outside the int range counts as INT_MIN.
int32_t box_coord(double v) {
  // NaN fails both tests and also gives INT_MIN.
  if (v >= -2147483648.0 && v <= 2147483647.0) return int32_t(v);
  return std::numeric_limits<int32_t>::min();
}
// value x 255 + 0.5, truncated; clamped to 0..255 first (NaN gives 0). The
// vector path below does the same in the same float steps.
HOT uint32_t channel_byte(float value) {
  // Example: 0.5 gives 128.0 and so 128; 1.0 gives 255.5, clamped to 255.
  float b = value * 255.0f + 0.5f;
  b = b > 0.0f ? b : 0.0f;
  b = b < 255.0f ? b : 255.0f;
  return uint32_t(b);
}
HOT uint32_t pack_rgb(const float *c, uint32_t alpha_byte) {
  return alpha_byte << 24 | channel_byte(c[0]) << 16 | channel_byte(c[1]) << 8 | channel_byte(c[2]);
}
// Counters stay at INT_MAX rather than wrap on absurd meshes.
void count(int32_t &counter, int64_t n) {
  counter = int32_t(std::min<int64_t>(int64_t(counter) + n, std::numeric_limits<int32_t>::max()));
}
HOT float clamp01(float v) {
  v = v > 0.0f ? v : 0.0f;
  return v < 1.0f ? v : 1.0f;
}

struct ClipVertex {
  // The nine floats must stay contiguous and in this order: clip_near interpolates them through a
  // pointer that starts at x.
  float x, y, z, u, v, r, g, b, a;
};

// Sample position, then q = 1/z and u, v, r, g, b, a premultiplied by q:
// the values that interpolate linearly across the target.
enum { kQ, kUq, kVq, kRq, kGq, kBq, kAq, kPlaneCount };
struct RasterVertex {
  // Sample coordinates relative to the working rectangle.
  float sx, sy;
  float plane[kPlaneCount];
};

struct Axis {
  int32_t size, period, mode;
  bool pow2;
  bool plain;  // repeat over a power-of-two period no longer than the side: a mask does it all
};

// The period is 2^mask when a mask is given, else the side, and a mirror doubles it. Side 32 with
// mask 5 and repeat gives period 32 and a plain axis; side 32, no mask and mirror give period 64.
Axis make_axis(uint16_t size, uint8_t wrap, uint8_t mask) {
  int32_t period = mask ? (1 << mask) : size;
  if (wrap == 1) period *= 2;  // a mirror works modulo twice its period
  const bool pow2 = (period & (period - 1)) == 0;
  return {size, period, wrap, pow2, wrap == 0 && pow2 && period <= size};
}

HOT int32_t wrap_coord(int32_t s, const Axis &a) {
  // Mode 2 clamps to the edge. Other modes wrap modulo the period, and mode 1 then reflects the
  // upper half: with period 64, s = 40 gives 63 - 40 = 23.
  if (a.mode == 2) return s < 0 ? 0 : (s >= a.size ? a.size - 1 : s);
  // The double modulo keeps negative coordinates in range when the period is not a power of two: s
  // = -1 with period 24 gives 23.
  int32_t m = a.pow2 ? (s & (a.period - 1)) : ((s % a.period) + a.period) % a.period;
  if (a.mode == 1 && m >= a.period / 2) m = a.period - 1 - m;
  // A period longer than the side is clamped: side 16 with mask 5 (period 32) maps 20 to 15.
  return m < a.size ? m : a.size - 1;
}

struct Sampler {
  const uint32_t *texels;
  int32_t width;
  Axis s, t;
  bool plain;
  HOT uint32_t fetch(int32_t x, int32_t y) const {
    // Plain axes have power-of-two periods no longer than the side, so masking alone gives an
    // index inside the texture.
    if (plain) return texels[(y & (t.period - 1)) * width + (x & (s.period - 1))];
    return texels[wrap_coord(y, t) * width + wrap_coord(x, s)];
  }
};

// floor() of a texel coordinate, clamped first so no value can overflow the cast.
HOT int32_t texel_coord(float v) {
  // The same clamp, truncate and step-down as floor_to_int, done in float for the per-sample path.
  constexpr float kLimit = float(1 << 30);
  v = v > -kLimit ? v : -kLimit;
  v = v < kLimit ? v : kLimit;
  const int32_t i = int32_t(v);
  return float(i) > v ? i - 1 : i;
}

HOT void unpack(uint32_t texel, float *out) {
  // Channels stay in 0..255, so bilinear filtering can interpolate first and scale to 0..1 once.
  out[0] = float((texel >> 16) & 0xFF);
  out[1] = float((texel >> 8) & 0xFF);
  out[2] = float(texel & 0xFF);
  out[3] = float(texel >> 24);
}
constexpr float kInv255 = 1.0f / 255.0f;
// Channels of 0xAARRGGBB as red, green, blue, alpha in 0..1.
HOT void unpack_unit(uint32_t texel, float *out) {
  out[0] = float((texel >> 16) & 0xFF) * kInv255;
  out[1] = float((texel >> 8) & 0xFF) * kInv255;
  out[2] = float(texel & 0xFF) * kInv255;
  out[3] = float(texel >> 24) * kInv255;
}

// Per-triangle constants of one material.
struct Shading {
  // Colours are 0..1; tint[3] already includes the instance alpha.
  uint32_t flags;
  bool textured, blending;
  Sampler sampler;
  float color0[4], color1[4];
  float tint[4];
};

// xa and ya are the working rectangle's pixel origin, k is the samples per pixel side, and each
// buffer holds width x height samples plus kSamplePad.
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
  // Unlit vertices keep their own colour; lit ones replace RGB with a single grey intensity and
  // keep their alpha.
  if (!(flags & kHostMeshLit)) return;
  const float n[3] = {v.nx / 127.0f, v.ny / 127.0f, v.nz / 127.0f};
  float nt[3];
  // The normal passes through only the matrix's upper 3x3, so translation does not affect it;
  // dividing the dot product by the length normalises it afterwards.
  for (int r = 0; r < 3; r++) nt[r] = m.m[r * 4] * n[0] + m.m[r * 4 + 1] * n[1] + m.m[r * 4 + 2] * n[2];
  const float len = std::sqrt(nt[0] * nt[0] + nt[1] * nt[1] + nt[2] * nt[2]);
  float d = 0.0f;
  if (len > 0.000001f) {
    d = (nt[0] * f.p.light_dir[0] + nt[1] * f.p.light_dir[1] + nt[2] * f.p.light_dir[2]) / len;
    // Back-facing light and NaN give 0, leaving only the ambient term.
    if (!(d > 0.0f)) d = 0.0f;
  }
  // Example: d = 0.5, diffuse 0.8 and ambient 0.3 give 0.7.
  const float i = clamp01(d * f.p.diffuse + f.p.ambient);
  out.r = out.g = out.b = i;
}

// Sutherland-Hodgman against z = near; 0, 3 or 4 vertices come out.
int clip_near(const ClipVertex *in, float near_z, ClipVertex *out) {
  int n = 0;
  for (int e = 0; e < 3; e++) {
    const ClipVertex &a = in[e], &b = in[(e + 1) % 3];
    // A vertex exactly on the plane counts as inside.
    const bool a_in = a.z >= near_z, b_in = b.z >= near_z;
    if (a_in) out[n++] = a;
    if (a_in != b_in) {
      // a and b lie on opposite sides, so their z differ and t is finite: a.z = 0.5, b.z = 2 and
      // near 1 give t = 1/3.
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
  // The projection callback gives target pixel coordinates; subtracting the rectangle origin and
  // scaling by k turns them into sample coordinates. z is at least near_z here, so q is positive
  // and finite.
  f.p.project(f.p.project_user, c.x, c.y, c.z, &sx, &sy);
  const float q = 1.0f / c.z;
  return {(sx - float(f.xa)) * float(f.k), (sy - float(f.ya)) * float(f.k),
          {q, c.u * q, c.v * q, c.r * q, c.g * q, c.b * q, c.a * q}};
}

HOT void sample_texture(const Shading &sh, float u, float v, float *out) {
  const Sampler &s = sh.sampler;
  if (sh.flags & kHostMeshBilinear) {
    // Shifting by half a texel puts texel centres on integers: u = 3.75 becomes 3.25, so texels 3
    // and 4 mix by 0.75 and 0.25.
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
      out[c] = (top + (bottom - top) * fv) * kInv255;
    }
  } else {
    // Point sampling takes the texel that contains the coordinate.
    unpack_unit(s.fetch(texel_coord(u), texel_coord(v)), out);
  }
}

// Steps 7 to 12 of a sample: base colour, combiners, tint and the alpha
// acceptance. False when the sample is skipped.
template <bool Textured, bool VertexColor>
HOT bool shade_sample(const Shading &sh, const float *plane, float z, float *c) {
  const uint32_t flags = sh.flags;
  if (Textured) {
    // z times a premultiplied plane recovers the perspective-correct value.
    sample_texture(sh, z * plane[kUq], z * plane[kVq], c);
  } else {
    c[0] = c[1] = c[2] = c[3] = 1.0f;
  }
  if (VertexColor) {
    c[0] *= z * plane[kRq];
    c[1] *= z * plane[kGq];
    c[2] *= z * plane[kBq];
    c[3] *= z * plane[kAq];
  }
  if (flags & kHostMeshColorLerp) {
    // A factor of 0 selects colour1 and a factor of 1 selects colour0.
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
  // Negative alpha is refused when alpha-testing or opaque, and otherwise kept as fully
  // transparent. Below that, alpha test passes from 0.5 up, blended samples always pass, and
  // opaque ones need positive alpha.
  if (c[3] < 0.0f) {
    if ((flags & kHostMeshAlphaTest) || !sh.blending) return false;
    c[3] = 0.0f;
    return true;
  }
  if (c[3] > 1.0f) c[3] = 1.0f;
  if (flags & kHostMeshAlphaTest) return c[3] >= 0.5f;
  return sh.blending || c[3] > 0.0f;
}

HOT void write_sample(const Frame &f, const Shading &sh, size_t i, float z, const float *c) {
  // Opaque samples overwrite the sample and store alpha 255.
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
    // Over a covered sample the result is composed here and stored opaque: dst 0.2, src 1.0 and
    // alpha 0.5 give 0.6 blended or 0.7 additive.
    float d[4];
    unpack_unit(f.color[i], d);
    float out[3];
    for (int k = 0; k < 3; k++) {
      const float dk = d[k];
      out[k] = (sh.flags & kHostMeshAdditive) ? std::fmin(1.0f, c[k] * c[3] + dk) : dk + (c[k] - dk) * c[3];
    }
    f.color[i] = pack_rgb(out, 255);
  }
  // Runs for every accepted sample, blended or not, unless the material turns depth writes off.
  if (!(sh.flags & kHostMeshNoDepthWrite)) f.depth[i] = z;
}

// Narrows a row's columns [lo, hi] to where the edge e(px) = r - dy (px - xk)
// can be non-negative, with a margin wider than float rounding of e; the exact
// test still runs per sample, so this only skips samples it would refuse.
// `inv_dy` is 1 / dy, computed once per triangle.
HOT void narrow_span(float r, float dy, double inv_dy, float xk, int32_t &lo, int32_t &hi) {
  // A horizontal edge has the same value all along the row, so it cannot narrow the span; the
  // per-sample test still applies it.
  if (dy == 0.0f || lo > hi) return;
  const double reach = double(r) * inv_dy;
  // With dy > 0, e(x + 0.5) >= 0 means x <= xk + r/dy - 0.5. Example: r = 6, dy = 2 and xk = 10
  // give bound 12.5 and a margin just over 1, so hi becomes 13.
  const double bound = double(xk) + reach - 0.5;
  const double margin = 1.0 + (std::fabs(reach) + std::fabs(double(xk))) * 1e-6;
  if (!std::isfinite(bound) || !std::isfinite(margin)) return;
  // The clamp ranges let hi fall to lo - 1, or lo rise to hi + 1, which marks the row empty.
  if (dy > 0.0f)
    hi = std::min(hi, floor_to_int(bound + margin, double(lo) - 1, double(hi)));
  else
    lo = std::max(lo, floor_to_int(bound - margin, double(lo), double(hi) + 1));
}

// Depth-tested and untested materials get separate loops so the per-sample
// path carries no test of the flag; texturing and vertex colour are fixed per
// loop too. Everything the loop reads is copied into locals first, so the
// stores into the sample buffers cannot force reloads.
#if defined(__SSE2__)
// Four samples of a row at a time for the common opaque material: no
// blending, alpha test, bilinear filtering or colour combiners, and a texture
// (if any) that wraps by masks alone. Every step is the scalar path's, lane by
// lane, so both give the same samples. Lanes past `hi` are masked off, and
// returns the first column not done.
constexpr uint32_t kOpaqueOnly = kHostMeshAlphaBlend | kHostMeshAdditive | kHostMeshAlphaTest | kHostMeshBilinear |
                                 kHostMeshColor0Rgb | kHostMeshColor0Alpha | kHostMeshColor1Rgb |
                                 kHostMeshColor1Alpha | kHostMeshColorLerp;

// A plain sampler means each lane's texel index needs only a mask.
bool vector_eligible(const Shading &sh) { return !(sh.flags & kOpaqueOnly) && (!sh.textured || sh.sampler.plain); }

// Coverage bytes set to 1 in the lanes of a 4-bit mask.
constexpr uint32_t kLaneBytes[16] = {0x00000000, 0x00000001, 0x00000100, 0x00000101, 0x00010000, 0x00010001,
                                     0x00010100, 0x00010101, 0x01000000, 0x01000001, 0x01000100, 0x01000101,
                                     0x01010000, 0x01010001, 0x01010100, 0x01010101};

// Per lane: a where the mask is set, else b.
HOT __m128 select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
HOT __m128 clamp01(__m128 v) { return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f)); }
// _mm_max_ps returns its second operand when either operand is NaN, so NaN gives 0 as in
// channel_byte; the truncating conversion matches the scalar cast.
HOT __m128i channel_bytes(__m128 v) {
  const __m128 b = _mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f));
  return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(b, _mm_setzero_ps()), _mm_set1_ps(255.0f)));
}
HOT __m128 channel_unit(__m128i texels, int shift) {
  const __m128i bytes = _mm_and_si128(_mm_srli_epi32(texels, shift), _mm_set1_epi32(0xFF));
  return _mm_mul_ps(_mm_cvtepi32_ps(bytes), _mm_set1_ps(kInv255));
}
// texel_coord() on four lanes.
HOT __m128i texel_coords(__m128 v) {
  const __m128 limit = _mm_set1_ps(float(1 << 30));
  v = _mm_min_ps(_mm_max_ps(v, _mm_sub_ps(_mm_setzero_ps(), limit)), limit);
  const __m128i i = _mm_cvttps_epi32(v);
  return _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), v)));  // minus 1 where truncation rose
}

// A triangle's values the row loops read, broadcast once per triangle.
struct TriangleLanes {
  __m128 plane_lo[3], plane_hi[3];  // each vertex's planes 0-3 and 4-6
  __m128 dy[3], xk[3];
  __m128 step[kPlaneCount];
  __m128 tint[4];
};

TriangleLanes make_lanes(const Shading &sh, const RasterVertex *v, const float *dy, const float *xk,
                         const float *step) {
  static_assert(kPlaneCount == 7);
  TriangleLanes l;
  for (int k = 0; k < 3; k++) {
    const float *p = v[k].plane;
    l.plane_lo[k] = _mm_loadu_ps(p);
    // _mm_set_ps lists lanes from high to low, so the lanes hold planes 4, 5 and 6, then a zero.
    l.plane_hi[k] = _mm_set_ps(0.0f, p[6], p[5], p[4]);
  }
  for (int k = 0; k < 3; k++) l.dy[k] = _mm_set1_ps(dy[k]), l.xk[k] = _mm_set1_ps(xk[k]);
  for (int k = 0; k < kPlaneCount; k++) l.step[k] = _mm_set1_ps(step[k]);
  for (int k = 0; k < 4; k++) l.tint[k] = _mm_set1_ps(sh.tint[k]);
  return l;
}

// The planes at barycentric weights w: w0 p0 + w1 p1 + w2 p2 in the scalar
// order, four planes per lane group. `out` holds eight floats.
HOT void weigh_planes(const TriangleLanes &tl, float w0, float w1, float w2, float *out) {
  const __m128 a = _mm_set1_ps(w0), b = _mm_set1_ps(w1), c = _mm_set1_ps(w2);
  _mm_storeu_ps(out, _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, tl.plane_lo[0]), _mm_mul_ps(b, tl.plane_lo[1])),
                                _mm_mul_ps(c, tl.plane_lo[2])));
  _mm_storeu_ps(out + 4, _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, tl.plane_hi[0]), _mm_mul_ps(b, tl.plane_hi[1])),
                                    _mm_mul_ps(c, tl.plane_hi[2])));
}

template <bool DepthTest, bool Textured, bool VertexColor>
int32_t fill_row_vector(const Frame &f, const Shading &sh, const TriangleLanes &tl, const float *row_r,
                        const float *base, int32_t lo, int32_t hi, size_t row) {
  const __m128i lanes = _mm_set_epi32(3, 2, 1, 0);
  const __m128 zero = _mm_setzero_ps();
  __m128 r[3];
  for (int k = 0; k < 3; k++) r[k] = _mm_set1_ps(row_r[k]);
  const __m128 *dy = tl.dy, *xk = tl.xk, *vstep = tl.step, *tint = tl.tint;
  // Broadcast once: the stores below go through float pointers, which would
  // otherwise force every read of `base` again.
  __m128 vbase[kPlaneCount];
  for (int k = 0; k < kPlaneCount; k++) vbase[k] = _mm_set1_ps(base[k]);
  const bool depth_write = !(sh.flags & kHostMeshNoDepthWrite);
  // Lanes at or past hi + 1 are masked off. Their samples are still loaded and stored back
  // unchanged, and kSamplePad covers this on the last row.
  const __m128i end = _mm_set1_epi32(hi + 1);
  int32_t x = lo;
  for (; x <= hi; x += 4) {
    const __m128i column = _mm_add_epi32(_mm_set1_epi32(x), lanes);
    const __m128 px = _mm_add_ps(_mm_cvtepi32_ps(column), _mm_set1_ps(0.5f));
    __m128 m = _mm_castsi128_ps(_mm_cmplt_epi32(column, end));
    for (int k = 0; k < 3; k++)
      m = _mm_and_ps(m, _mm_cmpge_ps(_mm_sub_ps(r[k], _mm_mul_ps(dy[k], _mm_sub_ps(px, xk[k]))), zero));
    if (!_mm_movemask_ps(m)) continue;
    // Planes use base + step x (x - lo), as in the scalar loop.
    const __m128 t = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x - lo), lanes));
    auto plane = [&](int k) { return _mm_add_ps(vbase[k], _mm_mul_ps(vstep[k], t)); };
    const __m128 q = plane(kQ);
    m = _mm_and_ps(m, _mm_cmpgt_ps(q, zero));
    if (!_mm_movemask_ps(m)) continue;
    const __m128 z = _mm_div_ps(_mm_set1_ps(1.0f), q);
    const size_t i = row + size_t(x);
    const __m128 old_depth = _mm_loadu_ps(f.depth + i);
    if (DepthTest) {
      // Not-less-than matches the scalar rejection of depth < z, so equal depths pass.
      m = _mm_and_ps(m, _mm_cmpnlt_ps(old_depth, z));
      if (!_mm_movemask_ps(m)) continue;
    }
    __m128 c[4];
    if (Textured) {
      alignas(16) int32_t s[4], tt[4];
      _mm_store_si128(reinterpret_cast<__m128i *>(s),
                      _mm_and_si128(texel_coords(_mm_mul_ps(z, plane(kUq))), _mm_set1_epi32(sh.sampler.s.period - 1)));
      _mm_store_si128(reinterpret_cast<__m128i *>(tt),
                      _mm_and_si128(texel_coords(_mm_mul_ps(z, plane(kVq))), _mm_set1_epi32(sh.sampler.t.period - 1)));
      const uint32_t *tex = sh.sampler.texels;
      const int32_t w = sh.sampler.width;
      const __m128i texels = _mm_set_epi32(int32_t(tex[tt[3] * w + s[3]]), int32_t(tex[tt[2] * w + s[2]]),
                                           int32_t(tex[tt[1] * w + s[1]]), int32_t(tex[tt[0] * w + s[0]]));
      c[0] = channel_unit(texels, 16);
      c[1] = channel_unit(texels, 8);
      c[2] = channel_unit(texels, 0);
      c[3] = channel_unit(texels, 24);
    } else {
      c[0] = c[1] = c[2] = c[3] = _mm_set1_ps(1.0f);
    }
    if (VertexColor)
      for (int k = 0; k < 4; k++) c[k] = _mm_mul_ps(c[k], _mm_mul_ps(z, plane(kRq + k)));
    for (int k = 0; k < 3; k++) c[k] = clamp01(_mm_mul_ps(c[k], tint[k]));
    // The opaque acceptance from shade_sample: alpha must be positive after the tint.
    m = _mm_and_ps(m, _mm_cmpgt_ps(_mm_mul_ps(c[3], tint[3]), zero));
    const int lanes_written = _mm_movemask_ps(m);
    if (!lanes_written) continue;
    const __m128i color = _mm_or_si128(
        _mm_or_si128(_mm_set1_epi32(int32_t(0xFF000000u)), _mm_slli_epi32(channel_bytes(c[0]), 16)),
        _mm_or_si128(_mm_slli_epi32(channel_bytes(c[1]), 8), channel_bytes(c[2])));
    float *color_at = reinterpret_cast<float *>(f.color + i);
    // Unwritten lanes store back what was loaded.
    _mm_storeu_ps(color_at, select(m, _mm_castsi128_ps(color), _mm_loadu_ps(color_at)));
    uint32_t coverage;
    std::memcpy(&coverage, f.coverage + i, 4);
    // Coverage bytes are ORed four at a time; lane n is byte n in memory, since SSE2 targets are
    // little-endian.
    coverage |= kLaneBytes[lanes_written];
    std::memcpy(f.coverage + i, &coverage, 4);
    if (depth_write) _mm_storeu_ps(f.depth + i, select(m, z, old_depth));
  }
  // x is now past hi, so the scalar loop that follows has nothing left to do.
  return x;
}
#endif

template <bool DepthTest, bool Textured, bool VertexColor>
void fill(const Frame &frame, const Shading &shading, const RasterVertex *vertices, float area, int32_t x0,
          int32_t x1, int32_t y0, int32_t y1) {
  const Frame f = frame;
  const Shading sh = shading;
  const RasterVertex v[3] = {vertices[0], vertices[1], vertices[2]};
  const float inv_area = 1.0f / area;
  const float dy0 = v[2].sy - v[1].sy, dy1 = v[0].sy - v[2].sy, dy2 = v[1].sy - v[0].sy;
#if defined(__SSE2__)
  // Column arithmetic in four lanes stays far from the int range.
  const bool vector = vector_eligible(sh) && f.width < std::numeric_limits<int32_t>::max() - 8;
#endif
  // The interpolated values step by a fixed amount per sample column.
  float step[kPlaneCount];
  // Each weight is e/area, and e falls by dy per sample column, so a plane changes by -(dy0 p0 +
  // dy1 p1 + dy2 p2)/area per column.
  for (int k = 0; k < kPlaneCount; k++)
    step[k] = -(dy0 * v[0].plane[k] + dy1 * v[1].plane[k] + dy2 * v[2].plane[k]) * inv_area;
  // An edge with dy = 0 gives infinity here, which narrow_span never uses.
  const double inv_dy0 = 1.0 / double(dy0), inv_dy1 = 1.0 / double(dy1), inv_dy2 = 1.0 / double(dy2);
#if defined(__SSE2__)
  // Edge k runs from vertex k+1 to vertex k+2, so its reference x is that of vertex k+1.
  const float dys[3] = {dy0, dy1, dy2}, xks[3] = {v[1].sx, v[2].sx, v[0].sx};
  const TriangleLanes lanes = make_lanes(sh, v, dys, xks, step);
#endif
  for (int32_t y = y0; y <= y1; y++) {
    const float py = float(y) + 0.5f;
    // The part of each edge function that is fixed for the row; sample centres sit at +0.5.
    const float r0 = (v[2].sx - v[1].sx) * (py - v[1].sy);
    const float r1 = (v[0].sx - v[2].sx) * (py - v[2].sy);
    const float r2 = (v[1].sx - v[0].sx) * (py - v[0].sy);
    const size_t row = size_t(y) * size_t(f.width);
    int32_t lo = x0, hi = x1;
    narrow_span(r0, dy0, inv_dy0, v[1].sx, lo, hi);
    narrow_span(r1, dy1, inv_dy1, v[2].sx, lo, hi);
    narrow_span(r2, dy2, inv_dy2, v[0].sx, lo, hi);
    if (lo > hi) continue;
    // Values at the row's first column; each later column adds `step`.
    float base[kPlaneCount + 1];
    {
      const float px = float(lo) + 0.5f;
      const float w0 = (r0 - dy0 * (px - v[1].sx)) * inv_area;
      const float w1 = (r1 - dy1 * (px - v[2].sx)) * inv_area;
      const float w2 = (r2 - dy2 * (px - v[0].sx)) * inv_area;
#if defined(__SSE2__)
      // Fills eight floats, the last one zero, which is why base has kPlaneCount + 1 entries.
      weigh_planes(lanes, w0, w1, w2, base);
#else
      for (int k = 0; k < kPlaneCount; k++) base[k] = w0 * v[0].plane[k] + w1 * v[1].plane[k] + w2 * v[2].plane[k];
#endif
    }
    int32_t x = lo;
#if defined(__SSE2__)
    if (vector) {
      const float row_r[3] = {r0, r1, r2};
      x = fill_row_vector<DepthTest, Textured, VertexColor>(f, sh, lanes, row_r, base, lo, hi, row);
    }
#endif
    for (; x <= hi; x++) {
      const float px = float(x) + 0.5f;
      const float e0 = r0 - dy0 * (px - v[1].sx);
      const float e1 = r1 - dy1 * (px - v[2].sx);
      const float e2 = r2 - dy2 * (px - v[0].sx);
      // Written with ! so that a NaN edge value counts as outside.
      if (!(e0 >= 0.0f && e1 >= 0.0f && e2 >= 0.0f)) continue;
      const float t = float(x - lo);
      const float q = base[kQ] + step[kQ] * t;
      // Rejects samples whose interpolated 1/z is not positive, NaN included.
      if (!(q > 0.0f)) continue;
      const float z = 1.0f / q;
      const size_t i = row + size_t(x);
      // Equal depths pass, so a later triangle at the same depth wins.
      if (DepthTest && f.depth[i] < z) continue;
      float plane[kPlaneCount];
      for (int k = 1; k < kPlaneCount; k++) plane[k] = base[k] + step[k] * t;
      float c[4];
      if (shade_sample<Textured, VertexColor>(sh, plane, z, c)) write_sample(f, sh, i, z, c);
    }
  }
}

template <bool DepthTest>
void fill_material(const Frame &f, const Shading &sh, const RasterVertex *v, float area, int32_t x0, int32_t x1,
                   int32_t y0, int32_t y1) {
  const bool colored = (sh.flags & kHostMeshVertexColor) != 0;
  if (sh.textured && colored)
    fill<DepthTest, true, true>(f, sh, v, area, x0, x1, y0, y1);
  else if (sh.textured)
    fill<DepthTest, true, false>(f, sh, v, area, x0, x1, y0, y1);
  else if (colored)
    fill<DepthTest, false, true>(f, sh, v, area, x0, x1, y0, y1);
  else
    fill<DepthTest, false, false>(f, sh, v, area, x0, x1, y0, y1);
}

void rasterise(const Frame &f, const Shading &sh, RasterVertex a, RasterVertex b, RasterVertex c) {
  // Twice the signed area of the screen triangle.
  float area = (b.sx - a.sx) * (c.sy - a.sy) - (b.sy - a.sy) * (c.sx - a.sx);
  if (area == 0.0f || !std::isfinite(area)) return;
  // A triangle faces the viewer when negative area meets winding 0, or positive area meets any
  // other winding.
  const bool facing = (area < 0.0f) != (f.p.winding != 0);
  if ((sh.flags & kHostMeshCullA) && !facing) return;
  if ((sh.flags & kHostMeshCullB) && facing) return;
  // Swapping two vertices makes the area positive, so inside samples have all three edge functions
  // non-negative.
  if (area < 0.0f) {
    std::swap(b, c);
    area = -area;
  }
  // A finite area means finite positions, so plain comparisons serve.
  const int32_t x0 = std::max(box_coord(std::floor(std::min({a.sx, b.sx, c.sx}))), 0);
  const int32_t x1 = std::min(box_coord(std::ceil(std::max({a.sx, b.sx, c.sx}))), f.width - 1);
  const int32_t y0 = std::max(box_coord(std::floor(std::min({a.sy, b.sy, c.sy}))), 0);
  const int32_t y1 = std::min(box_coord(std::ceil(std::max({a.sy, b.sy, c.sy}))), f.height - 1);
  if (x0 > x1 || y0 > y1) return;
  // Only triangles whose box meets the buffer are counted.
  count(f.stats->triangles_rasterised, 1);
  const RasterVertex v[3] = {a, b, c};
  if (sh.flags & kHostMeshNoDepthTest)
    fill_material<false>(f, sh, v, area, x0, x1, y0, y1);
  else
    fill_material<true>(f, sh, v, area, x0, x1, y0, y1);
}

Shading make_shading(const Frame &f, const HostMeshMaterial &m, float tint_alpha) {
  Shading sh{};
  sh.flags = m.flags;
  // A textured flag without a texture index draws untextured.
  sh.textured = (m.flags & kHostMeshTextured) && m.texture >= 0;
  sh.blending = (m.flags & (kHostMeshAlphaBlend | kHostMeshAdditive)) != 0;
  if (sh.textured) {
    const HostMeshTexture &t = f.p.mesh->textures[m.texture];
    sh.sampler = {t.texels, t.width, make_axis(t.width, t.wrap_s, t.mask_s), make_axis(t.height, t.wrap_t, t.mask_t),
                  false};
    sh.sampler.plain = sh.sampler.s.plain && sh.sampler.t.plain;
  }
  for (int k = 0; k < 4; k++) {
    sh.color0[k] = m.color0[k] / 255.0f;
    sh.color1[k] = m.color1[k] / 255.0f;
    sh.tint[k] = f.p.tint[k];
  }
  // Limbs pass 1 and instances pass their own alpha, which scales only the tint's alpha.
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
    // Shading is built only for triangles that survive clipping.
    const Shading sh = make_shading(f, mat, tint_alpha);
    RasterVertex r[4];
    for (int k = 0; k < n; k++) r[k] = to_raster(f, clipped[k]);
    rasterise(f, sh, r[0], r[1], r[2]);
    // A clipped quad is drawn as the fan 0-1-2 and 0-2-3.
    if (n == 4) rasterise(f, sh, r[0], r[2], r[3]);
  }
}

int instance_count(const HostMeshDrawParams &p) {
  if (!p.instances || p.instance_count <= 0) return 0;
  // Caps the count at kHostMeshMaxInstances; a null array or non-positive count draws no
  // instances.
  return p.instance_count < kHostMeshMaxInstances ? p.instance_count : kHostMeshMaxInstances;
}

const HostMeshDisplayList *instance_list(const HostMesh &mesh, const HostMeshInstance &in) {
  // Out-of-range indices and empty lists draw nothing.
  if (in.display_list < 0 || uint32_t(in.display_list) >= mesh.display_list_count) return nullptr;
  const HostMeshDisplayList &dl = mesh.display_lists[in.display_list];
  return dl.count ? &dl : nullptr;
}

struct ScreenBox {
  // Starts inverted so the first point sets every edge; an edge that stays infinite means nothing
  // projected.
  float left = kInfinity, top = kInfinity, right = -kInfinity, bottom = -kInfinity;
};

void widen_box(const Frame &f, const HostMeshDisplayList &dl, const HostMeshMatrix &m, ScreenBox &box) {
  // Counts every triangle in the list, before clipping or culling.
  count(f.stats->triangles_submitted, dl.count);
  for (uint32_t t = dl.first; t < dl.first + dl.count; t++) {
    for (const HostMeshVertex &v : f.p.mesh->triangles[t].v) {
      const float pos[3] = {v.x, v.y, v.z};
      float view[3];
      host_mesh_matrix_apply(m, pos, view);
      float sx, sy;
      // Depth is raised to the near plane before projecting, and non-finite results are skipped.
      f.p.project(f.p.project_user, view[0], view[1], view[2] >= f.near_z ? view[2] : f.near_z, &sx, &sy);
      if (!std::isfinite(sx) || !std::isfinite(sy)) continue;
      box.left = std::min(box.left, sx);
      box.right = std::max(box.right, sx);
      box.top = std::min(box.top, sy);
      box.bottom = std::max(box.bottom, sy);
    }
  }
}

// Sums run in integers (alpha bytes and channel bytes times alpha bytes), so
// each pixel converts to float once: A = alpha / 255 and S = channel x alpha / 255^2.
// K is fixed per instance so the sample loops unroll.
template <int K>
void resolve_k(const Frame &f, int32_t xb, int32_t yb) {
  HostMeshDrawStats &st = *f.stats;
  constexpr float kSamples = float(K * K);
  int64_t written = 0;
  for (int32_t y = f.ya; y < yb; y++) {
    uint32_t *row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(f.p.target) +
                                                 size_t(y) * size_t(f.p.target_pitch));
    // width counts samples, so each pixel row spans K sample rows.
    const size_t sample_row = size_t(y - f.ya) * K * size_t(f.width);
    int32_t first = xb, last = -1;
    for (int32_t x = f.xa; x < xb; x++) {
      uint32_t alpha = 0, sum[3] = {0, 0, 0};
      for (int32_t sy = 0; sy < K; sy++) {
        const size_t base = sample_row + size_t(sy) * size_t(f.width) + size_t(x - f.xa) * K;
        for (int32_t sx = 0; sx < K; sx++) {
          if (!f.coverage[base + sx]) continue;
          const uint32_t c = f.color[base + sx], a = c >> 24;
          alpha += a;
          sum[0] += ((c >> 16) & 0xFF) * a;
          sum[1] += ((c >> 8) & 0xFF) * a;
          sum[2] += (c & 0xFF) * a;
        }
      }
      if (alpha == 0) continue;
      // Example with K = 2 and two opaque samples: alpha 510 gives coverage 0.5, and each channel
      // becomes the alpha-weighted mean of the samples.
      const float coverage = float(alpha) * kInv255 / kSamples;
      const float to_color = kInv255 / float(alpha);
      float out[3];
      uint32_t &pixel = row[x];
      // Normally the average blends over the existing pixel by coverage. On a target flagged
      // empty, a zero pixel is set outright when at least half covered, and left alone otherwise.
      if (pixel != 0 || !f.p.empty_target) {
        float d[4];
        unpack_unit(pixel, d);
        for (int k = 0; k < 3; k++) out[k] = d[k] + (float(sum[k]) * to_color - d[k]) * coverage;
      } else {
        if (coverage < 0.5f) continue;
        for (int k = 0; k < 3; k++) out[k] = float(sum[k]) * to_color;
      }
      pixel = pack_rgb(out, 255);
      written++;
      first = std::min(first, x);
      last = x;
    }
    // Rows with no written pixel leave the bounds unchanged.
    if (last < 0) continue;
    st.min_x = std::min(st.min_x, first);
    st.max_x = std::max(st.max_x, last);
    st.min_y = std::min(st.min_y, y);
    st.max_y = std::max(st.max_y, y);
  }
  count(st.pixels_written, written);
}

void resolve(const Frame &f, int32_t xb, int32_t yb) {
  switch (f.k) {
    case 1: return resolve_k<1>(f, xb, yb);
    case 2: return resolve_k<2>(f, xb, yb);
    case 3: return resolve_k<3>(f, xb, yb);
    // draw_in_box clamps k to 1..4, so the default case serves 4.
    default: return resolve_k<4>(f, xb, yb);
  }
}

// Working rectangle and sample buffers, then drawing and resolve.
int32_t draw_in_box(Frame &f, const HostMeshLimbPlacement *placed, const ScreenBox &box, int64_t x0, int64_t y0,
                    int64_t x1, int64_t y1) {
  constexpr double kIntMin = -2147483648.0, kIntMax = 2147483647.0;
  // The box grows by one pixel before and two after, then is cut to the clip rectangle; the right
  // and bottom bounds are exclusive.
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
  // Refuses sides beyond int32 and any size whose three buffers plus padding would overflow
  // size_t.
  if (width > kMaxSide || height > kMaxSide || width > SIZE_MAX / kBytesPerSample / height - kSamplePad) return 0;
  // Each buffer runs kSamplePad samples past the rectangle, so four-sample
  // groups may read and write back past a row's last column.
  const size_t samples = width * height, padded = samples + kSamplePad;
  // One block holds the depth floats, then the colours, then the coverage bytes; the float and
  // uint32 parts keep four-byte alignment.
  uint8_t *buffer = static_cast<uint8_t *>(std::malloc(padded * kBytesPerSample));
  if (!buffer) return 0;
  f.xa = int32_t(xa);
  f.ya = int32_t(ya);
  f.width = int32_t(width);
  f.height = int32_t(height);
  f.depth = reinterpret_cast<float *>(buffer);
  f.color = reinterpret_cast<uint32_t *>(buffer + padded * sizeof(float));
  f.coverage = buffer + padded * (sizeof(float) + sizeof(uint32_t));
  // Depth starts at infinity, colour and coverage at zero.
  std::fill(f.depth, f.depth + padded, kInfinity);
  std::memset(f.color, 0, padded * sizeof(uint32_t));
  std::memset(f.coverage, 0, padded);

  const HostMesh &mesh = *f.p.mesh;
  // Limbs draw first with full alpha, then instances with their own alpha.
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
  // The stats started at zero in host_mesh_draw, so this is the count resolve added.
  return f.stats->pixels_written;
}

int32_t draw(const HostMeshDrawParams &params, HostMeshDrawStats &stats) {
  const HostMesh &mesh = *params.mesh;
  // One placement per limb, filled by host_mesh_place_limbs and freed before returning.
  HostMeshLimbPlacement *placed =
      static_cast<HostMeshLimbPlacement *>(std::malloc(sizeof(HostMeshLimbPlacement) * mesh.limb_count));
  if (!placed) return 0;
  host_mesh_place_limbs(params, placed);

  Frame f{};
  f.p = params;
  f.stats = &stats;
  // Normalises the light in the frame's copy, leaving the caller's parameters unchanged; a
  // near-zero vector is left as it is.
  float *l = f.p.light_dir;
  const float len = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
  if (len > 0.000001f)
    for (int k = 0; k < 3; k++) l[k] /= len;

  int64_t x0 = 0, y0 = 0, x1 = params.target_width, y1 = params.target_height;
  // A clip rectangle applies only when both its sides are at least 1, and it is cut to the target.
  if (params.clip_width >= 1 && params.clip_height >= 1) {
    x0 = std::max<int64_t>(params.clip_x, 0);
    y0 = std::max<int64_t>(params.clip_y, 0);
    x1 = std::min<int64_t>(params.target_width, int64_t(params.clip_x) + params.clip_width);
    y1 = std::min<int64_t>(params.target_height, int64_t(params.clip_y) + params.clip_height);
  }
  int32_t written = 0;
  if (x0 < x1 && y0 < y1) {
    // A near_z below kMinNear, or NaN, is replaced by kMinNear.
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
    // Nothing is allocated when no triangles were submitted or no vertex projected to a finite
    // point.
    if (stats.triangles_submitted > 0 && std::isfinite(box.left) && std::isfinite(box.right) &&
        std::isfinite(box.top) && std::isfinite(box.bottom))
      written = draw_in_box(f, placed, box, x0, y0, x1, y1);
  }
  std::free(placed);
  return written;
}

}  // namespace

int32_t host_mesh_draw(const HostMeshDrawParams *params) {
  // The pitch is in bytes and must hold a row of 4-byte pixels.
  if (!params || !params->mesh || !params->target || !params->project || params->target_width <= 0 ||
      params->target_height <= 0 || params->target_pitch < int64_t(params->target_width) * 4)
    return 0;
  HostMeshDrawStats local;
  // Without caller stats, a local copy collects them and is then discarded.
  HostMeshDrawStats &stats = params->stats ? *params->stats : local;
  // Counters start at zero and the bounds at the int32 extremes; resolve narrows the bounds with
  // min and max.
  stats = {0, 0, 0, 0, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
           std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};
  return draw(*params, stats);
}

#undef HOT
