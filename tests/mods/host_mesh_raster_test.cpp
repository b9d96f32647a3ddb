/*
 * Checks host_mesh_draw, a software rasteriser, against pictures and numbers worked out
 * independently. Each test builds a mesh with the fixture's builder calls, loads it, and draws it
 * into a Target buffer through params_for. The usual projection is ortho, so model x and y are
 * target pixels. Many pictures are compared with `reference`, which counts sample centres inside
 * convex polygons. Other tests check hand-derived colours, the draw statistics, the returned pixel
 * count, and that bad or random inputs only ever return a count of zero or more.
 */
#include "mods/host_mesh_raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include "mods/mesh_fixture.h"

namespace {

using namespace mesh_test;

// Fed into lighting, tint, near plane and projection fields to check that non-finite inputs still
// end with a count of zero or more.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// View x and y are target pixels.
void ortho(void *, float x, float y, float, float *ox, float *oy) {
  *ox = x;
  *oy = y;
}

// A packed 32-bit pixel buffer, row-major with no padding. Its channels are read as 0xAARRGGBB by
// blend and by the expected values.
struct Target {
  int32_t width, height;
  std::vector<uint32_t> pixels;
  // size_t(w) * h keeps the pixel count out of int32 arithmetic.
  Target(int32_t w, int32_t h, uint32_t fill) : width(w), height(h), pixels(size_t(w) * h, fill) {}
  // Does no bounds check; callers stay within width and height.
  uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// Starts from host_mesh_draw_params_init defaults, so tests only set the fields they care about.
// The pitch is in bytes and equals width * 4, so rows are contiguous; BadParametersAreHarmless
// makes it one byte short to check that such a target is rejected. k is the supersample factor per
// side.
HostMeshDrawParams params_for(const HostMesh *mesh, Target &t, int32_t k = 1, HostMeshDrawStats *stats = nullptr) {
  HostMeshDrawParams p;
  host_mesh_draw_params_init(&p);
  p.mesh = mesh;
  p.project = ortho;
  p.target = t.pixels.data();
  p.target_width = t.width;
  p.target_height = t.height;
  p.target_pitch = int64_t(t.width) * 4;
  p.supersample = k;
  p.stats = stats;
  return p;
}

// One-limb model: material 0 is flat `rgba` (first colour), the triangles come from `add`.
template <typename AddTriangles>
MeshPtr flat_model(uint32_t flags, const uint8_t *rgba, AddTriangles add) {
  // ORs kHostMeshColor0Rgb into the caller's flags so the material colour comes from `rgba`. It
  // passes -1 where textured_model passes its texture index 0.
  BuilderPtr b = make_builder();
  host_mesh_builder_add_material(b.get(), flags | kHostMeshColor0Rgb, -1, rgba, nullptr);
  host_mesh_builder_begin_display_list(b.get(), "body");
  add(b.get());
  host_mesh_builder_add_limb(b.get(), -1, 0, kZero3, kZero3);
  const char *message = nullptr;
  // A load failure is reported with the loader's message, but the null mesh is still returned;
  // callers such as expect_mesh_picture assert on it before drawing.
  MeshPtr mesh = load(finish(b.get()), &message);
  EXPECT_TRUE(mesh) << (message ? message : "");
  return mesh;
}

// --- Reference pictures -------------------------------------------------------

struct Pt {
  // Doubles, so the reference tests points at exact sample centres with no float rounding.
  double x, y;
};
using Polygon = std::vector<Pt>;  // convex, either winding

// Takes the cross product of each edge with the point and rejects only mixed signs, so either
// winding works and points on an edge count as inside. For rect(0, 0, 2, 2), (1, 1) gives only
// positive products and is inside. (3, 1) gets +2 from the bottom edge and -2 from the right edge,
// so it is outside.
bool inside(const Polygon &poly, double x, double y) {
  bool neg = false, pos = false;
  for (size_t i = 0; i < poly.size(); i++) {
    const Pt &a = poly[i], &b = poly[(i + 1) % poly.size()];
    const double c = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
    neg = neg || c < 0;
    pos = pos || c > 0;
  }
  return !(neg && pos);
}

// Maps 0..1 to a byte, rounding half up and clamping. 0.5 gives 128.0, so 128. The bilinear test's
// 0.5 / 255 gives 0.5 + 0.5 = 1.
uint32_t byte_of(double v) { return uint32_t(std::clamp(v * 255.0 + 0.5, 0.0, 255.0)); }

// Channel c = 0 is bits 16..23 (red), then green, then blue. Alpha is forced to 0xFF. For
// kBackdrop under kColor at coverage 0.5, red is 16 + (192 - 16) * 0.5 = 104 = 0x68 and green is
// 32 + 48 = 80 = 0x50. Blue stays 0x30, which gives the 0xFF685030 that
// SupersampledEdgesMixWithTheTarget expects.
uint32_t blend(uint32_t target, const uint8_t *rgb, double coverage) {
  uint32_t out = 0xFF000000;
  for (int c = 0; c < 3; c++) {
    const double d = ((target >> (16 - 8 * c)) & 0xFF) / 255.0;
    out |= byte_of(d + (rgb[c] / 255.0 - d) * coverage) << (16 - 8 * c);
  }
  return out;
}

// An opaque flat-coloured scene resolved at K samples per side: each pixel
// mixes with the target by the share of its sample centres inside the shapes.
Target reference(const Target &before, const std::vector<Polygon> &shapes, const uint8_t *rgb, int k) {
  // Pixels with no covered sample keep their `before` value bit for bit, so they can be compared
  // exactly with the undrawn target.
  Target out = before;
  for (int y = 0; y < out.height; y++)
    for (int x = 0; x < out.width; x++) {
      // Counts samples, not shapes. A sample inside two overlapping shapes still counts once,
      // because `hit` is OR-ed over the shapes.
      int covered = 0;
      for (int sy = 0; sy < k; sy++)
        for (int sx = 0; sx < k; sx++) {
          // With k = 2, pixel 3 samples at 3.25 and 3.75; with k = 1, only at the pixel centre
          // 3.5.
          const double px = x + (sx + 0.5) / k, py = y + (sy + 0.5) / k;
          bool hit = false;
          for (const Polygon &s : shapes) hit = hit || inside(s, px, py);
          covered += hit;
        }
      // Coverage is covered / (k * k). At k = 3, five covered samples mix 5/9 of the way from the
      // old pixel to rgb.
      if (covered) out.pixels[size_t(y) * out.width + x] = blend(before.at(x, y), rgb, double(covered) / (k * k));
    }
  return out;
}

// Corners in order around the rectangle, so add_polygon's fan gives two triangles that share the
// diagonal from (x0, y0) to (x1, y1).
Polygon rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Fans triangles out from vertex 0, which is only correct for convex polygons. Every triangle uses
// material 0. A null rgba leaves the vertex colour to the fixture's `vertex` default.
void add_polygon(HostMeshBuilder *b, const Polygon &poly, float z, const uint8_t *rgba = nullptr) {
  for (size_t i = 1; i + 1 < poly.size(); i++) {
    const HostMeshVertex tri[3] = {vertex(float(poly[0].x), float(poly[0].y), z, 0, 0, rgba),
                                   vertex(float(poly[i].x), float(poly[i].y), z, 0, 0, rgba),
                                   vertex(float(poly[i + 1].x), float(poly[i + 1].y), z, 0, 0, rgba)};
    host_mesh_builder_add_triangle(b, 0, tri);
  }
}

const uint8_t kColor[4] = {192, 128, 48, 255};  // differs from the backdrop by multiples of 16
// Opaque, so a pixel written by any covered sample of kColor differs from it at least in red and
// green.
constexpr uint32_t kBackdrop = 0xFF102030;

// Checks both the returned count and every pixel. The count is compared with the number of pixels
// whose reference differs from kBackdrop, so host_mesh_draw's return value must be the number of
// pixels it changed.
void expect_mesh_picture(const HostMesh *mesh, const std::vector<Polygon> &shapes, int32_t k, int32_t reference_k) {
  ASSERT_TRUE(mesh);
  Target t(24, 20, kBackdrop);
  HostMeshDrawParams p = params_for(mesh, t, k);
  // Taken before drawing, because the reference mixes with the undrawn target.
  const Target before = t;
  const Target want = reference(before, shapes, kColor, reference_k);
  int32_t written = host_mesh_draw(&p);
  int changed = 0;
  for (size_t i = 0; i < t.pixels.size(); i++) changed += want.pixels[i] != kBackdrop;
  EXPECT_EQ(written, changed) << "K " << k;
  for (int y = 0; y < t.height; y++)
    for (int x = 0; x < t.width; x++)
      EXPECT_EQ(t.at(x, y), want.at(x, y)) << "K " << k << " pixel " << x << "," << y;
}

// Draws `shapes` at depth 5 and compares with the reference. The colour
// comes once from the material and once from the vertices, which takes the
// four-samples-at-a-time path.
void expect_reference_picture(const std::vector<Polygon> &shapes, int32_t k, int32_t reference_k) {
  // Colour taken from the material; flat_model adds kHostMeshColor0Rgb.
  MeshPtr by_material = flat_model(0, kColor, [&](HostMeshBuilder *b) {
    for (const Polygon &s : shapes) add_polygon(b, s, 5);
  });
  BuilderPtr b = make_builder();
  // Vertex-coloured material with no texture and no material colours; every vertex carries kColor,
  // so both meshes should give one picture.
  host_mesh_builder_add_material(b.get(), kHostMeshVertexColor, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b.get(), "body");
  for (const Polygon &s : shapes) add_polygon(b.get(), s, 5, kColor);
  host_mesh_builder_add_limb(b.get(), -1, 0, kZero3, kZero3);
  MeshPtr by_vertex = load(finish(b.get()));
  // Both meshes must match the same reference at the same k.
  for (const HostMesh *mesh : {by_material.get(), by_vertex.get()}) expect_mesh_picture(mesh, shapes, k, reference_k);
}

TEST(HostMeshRaster, OpaqueShapesMatchTheSampleCentres) {
  const std::vector<Polygon> quad = {rect(2.3, 3.6, 9.7, 8.2)};
  const std::vector<Polygon> shapes = {rect(2.0, 2.0, 6.5, 6.0), {{10.3, 1.2}, {21.7, 4.9}, {13.1, 17.6}}};
  // One sample per pixel, at the pixel centre.
  expect_reference_picture(quad, 1, 1);
  // A supersample of 0 must give the same picture as 1.
  expect_reference_picture(quad, 0, 1);
  for (int k = 1; k <= 4; k++) expect_reference_picture(shapes, k, k);
  // A supersample of 9 must match the 4 x 4 reference, so requests above 4 draw as 4.
  expect_reference_picture(shapes, 9, 4);
}

TEST(HostMeshRaster, SupersampledEdgesMixWithTheTarget) {
  // Quad from (2, 2) to (6.5, 6) at depth 5, drawn with 2 x 2 samples per pixel.
  MeshPtr mesh = flat_model(0, kColor, [](HostMeshBuilder *b) { add_quad(b, 0, 2.0f, 2.0f, 6.5f, 6.0f, 5); });
  Target t(10, 8, kBackdrop);
  HostMeshDrawParams p = params_for(mesh.get(), t, 2);
  host_mesh_draw(&p);
  // Pixel (3, 3) samples at 3.25 and 3.75 on both axes, all inside the quad.
  EXPECT_EQ(t.at(3, 3), 0xFFC08030u) << "four samples: the colour exactly";
  // Pixel (6, 3): x = 6.25 is inside but 6.75 is past 6.5, while both y samples are inside, so
  // coverage is 2 of 4. That gives blend(kBackdrop, kColor, 0.5).
  EXPECT_EQ(t.at(6, 3), 0xFF685030u) << "two samples: half way from 10 20 30 to C0 80 30";
  EXPECT_EQ(t.at(1, 3), kBackdrop);
}

TEST(HostMeshRaster, EmptyTargetFlagSkipsThinCoverage) {
  // Pixel (2, 2) gets one sample of four, pixel (6, 2) three.
  MeshPtr mesh = flat_model(0, kColor, [](HostMeshBuilder *b) {
    // Covers only the sample (2.75, 2.75) of pixel (2, 2).
    add_quad(b, 0, 2.5f, 2.5f, 3.0f, 3.0f, 5);
    // These two quads together cover (6.25, 2.25), (6.75, 2.25) and (6.75, 2.75) of pixel (6, 2),
    // leaving out (6.25, 2.75).
    add_quad(b, 0, 6.0f, 2.0f, 7.0f, 2.5f, 5);
    add_quad(b, 0, 6.5f, 2.5f, 7.0f, 3.0f, 5);
  });
  for (uint32_t flag : {0u, 1u}) {
    // The target starts as all-zero pixels, which the expected values blend against.
    Target t(10, 6, 0);
    HostMeshDrawParams p = params_for(mesh.get(), t, 2);
    p.empty_target = flag;
    // With the flag set, the one-of-four pixel is left untouched and the three-of-four pixel is
    // written at full colour instead of blended, so one pixel is written rather than two.
    EXPECT_EQ(host_mesh_draw(&p), flag ? 1 : 2);
    EXPECT_EQ(t.at(2, 2), flag ? 0u : blend(0, kColor, 0.25));
    EXPECT_EQ(t.at(6, 2), flag ? 0xFFC08030u : blend(0, kColor, 0.75));
  }
}

TEST(HostMeshRaster, TrianglesThatDrawNothing) {
  struct Case {
    const char *what;
    uint32_t flags;
    HostMeshVertex tri[3];
    int32_t rasterised;
  };
  // The three vertices of the degenerate case lie on one line. The culling cases use one triangle
  // in both orders, so only the facing changes. The near-plane case has every z below 1, the plane
  // the next test places z at.
  const Case cases[] = {
      {"degenerate", 0, {vertex(1, 1, 5), vertex(5, 5, 5), vertex(9, 9, 5)}, 0},
      {"both facings culled", kHostMeshCullA | kHostMeshCullB, {vertex(1, 1, 5), vertex(9, 1, 5), vertex(1, 9, 5)}, 0},
      {"clockwise culled by 0x200", kHostMeshCullA, {vertex(1, 1, 5), vertex(9, 1, 5), vertex(1, 9, 5)}, 0},
      {"clockwise kept by 0x400", kHostMeshCullB, {vertex(1, 1, 5), vertex(9, 1, 5), vertex(1, 9, 5)}, 1},
      {"counter-clockwise culled by 0x400", kHostMeshCullB, {vertex(1, 1, 5), vertex(1, 9, 5), vertex(9, 1, 5)}, 0},
      {"wholly nearer than the near plane", 0, {vertex(1, 1, 0.5f), vertex(9, 1, 0.5f), vertex(1, 9, 0.9f)}, 0},
  };
  for (const Case &c : cases) {
    // Each case is its own one-triangle model whose material carries that case's cull flags.
    MeshPtr mesh = flat_model(c.flags, kColor, [&](HostMeshBuilder *b) { host_mesh_builder_add_triangle(b, 0, c.tri); });
    Target t(12, 12, kBackdrop);
    HostMeshDrawStats stats;
    HostMeshDrawParams p = params_for(mesh.get(), t, 1, &stats);
    const int32_t written = host_mesh_draw(&p);
    // triangles_submitted counts the triangle before culling and clipping; triangles_rasterised
    // counts only what survives them.
    EXPECT_EQ(stats.triangles_submitted, 1) << c.what;
    EXPECT_EQ(stats.triangles_rasterised, c.rasterised) << c.what;
    // A rasterised triangle of this size must write pixels, and a dropped one must write none.
    EXPECT_EQ(written > 0, c.rasterised > 0) << c.what;
  }
  // The winding flag swaps the facings.
  MeshPtr mesh = flat_model(kHostMeshCullA, kColor, [](HostMeshBuilder *b) {
    const HostMeshVertex tri[3] = {vertex(1, 1, 5), vertex(9, 1, 5), vertex(1, 9, 5)};
    host_mesh_builder_add_triangle(b, 0, tri);
  });
  Target t(12, 12, kBackdrop);
  HostMeshDrawParams p = params_for(mesh.get(), t);
  // With winding set, the clockwise triangle that kHostMeshCullA culled in the cases above is
  // drawn.
  p.winding = 1;
  EXPECT_GT(host_mesh_draw(&p), 0);
}

TEST(HostMeshRaster, OneVertexBehindTheNearPlaneDrawsAsTwo) {
  // z falls from 5 at y = 0.25 to -5 at y = 20.25, so z >= 1 keeps y <= 8.25.
  MeshPtr mesh = flat_model(0, kColor, [](HostMeshBuilder *b) {
    // z is linear in y along the edges to the third vertex. The cut at z = 1 lies 0.4 of the way
    // along, at y = 0.25 + 0.4 * 20 = 8.25. On the edge from (20.25, 0.25) it lies at x = 20.25 -
    // 0.4 * 20 = 12.25.
    const HostMeshVertex tri[3] = {vertex(0.25f, 0.25f, 5), vertex(20.25f, 0.25f, 5), vertex(0.25f, 20.25f, -5)};
    host_mesh_builder_add_triangle(b, 0, tri);
  });
  Target t(24, 24, kBackdrop);
  const Target before = t;
  HostMeshDrawStats stats;
  HostMeshDrawParams p = params_for(mesh.get(), t, 1, &stats);
  host_mesh_draw(&p);
  // Clipping the corner behind the plane leaves a quadrilateral, which is rasterised as two
  // triangles.
  EXPECT_EQ(stats.triangles_rasterised, 2);
  // The quadrilateral left after the cut: (0.25, 0.25), (20.25, 0.25), (12.25, 8.25), (0.25,
  // 8.25).
  const Target want = reference(before, {{{0.25, 0.25}, {20.25, 0.25}, {12.25, 8.25}, {0.25, 8.25}}}, kColor, 1);
  EXPECT_EQ(t.pixels, want.pixels);
}

// Texture whose texel at column c has blue = c and green = row.
MeshPtr textured_model(uint16_t width, uint16_t height, uint8_t wrap, uint8_t mask, uint32_t flags, float u,
                       float v) {
  std::vector<uint32_t> texels(size_t(width) * height);
  // Texel i has its row (i / width) from bit 8 and its column (i % width) in the low bits, so the
  // drawn pixel's low 16 bits say which texel was read.
  for (uint32_t i = 0; i < texels.size(); i++) texels[i] = 0xFF000000 | (i / width) << 8 | (i % width);
  BuilderPtr b = make_builder();
  host_mesh_builder_add_texture(b.get(), width, height, wrap, wrap, mask, mask, texels.data());
  host_mesh_builder_add_material(b.get(), flags | kHostMeshTextured, 0, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b.get(), "body");
  // Passes u and v on to add_quad with the quad from (0, 0) to (4, 4) at depth 5; texel_read reads
  // pixel (1, 1) of it.
  add_quad(b.get(), 0, 0, 0, 4, 4, 5, u, v);
  host_mesh_builder_add_limb(b.get(), -1, 0, kZero3, kZero3);
  return load(finish(b.get()));
}

uint32_t texel_read(uint16_t width, uint16_t height, uint8_t wrap, uint8_t mask, uint32_t flags, float u, float v) {
  MeshPtr mesh = textured_model(width, height, wrap, mask, flags, u, v);
  EXPECT_TRUE(mesh);
  Target t(4, 4, kBackdrop);
  HostMeshDrawParams p = params_for(mesh.get(), t);
  host_mesh_draw(&p);
  // Masks off alpha and red, leaving the row and column that textured_model wrote into green and
  // the low bits.
  return t.at(1, 1) & 0xFFFF;
}

// The wrap values are 0 for repeat, 1 for mirror and 2 for clamp, as the case names show. Mirror
// on width 4 has period 8: s = 5 reads column 8 - 1 - 5 = 2, and s = -1 reads column 0. Repeat on
// width 3 sends -1 to 2 and 7 to 1. Mask 2 on width 8 keeps 5 & 3 = 1, and mask 10 keeps 1027 &
// 1023 = 3.
TEST(HostMeshRaster, TexelLookupWraps) {
  struct Case {
    const char *what;
    uint16_t width;
    uint8_t wrap, mask;
    int s;
    uint32_t column;
  };
  const Case cases[] = {
      {"mirror", 4, 1, 0, 4, 3},         {"mirror", 4, 1, 0, 5, 2},      {"mirror", 4, 1, 0, 6, 1},
      {"mirror", 4, 1, 0, 7, 0},         {"mirror", 4, 1, 0, -1, 0},     {"mirror", 4, 1, 0, 8, 0},
      {"clamp", 8, 2, 0, -5, 0},         {"clamp", 8, 2, 0, 100, 7},     {"repeat mask 2", 8, 0, 2, 5, 1},
      {"repeat", 3, 0, 0, -1, 2},        {"repeat", 3, 0, 0, 7, 1},      {"mask 10 on 1024", 1024, 0, 10, 1027, 3},
      {"mirror mask 3 on 6", 6, 1, 3, 9, 5},  // period 8 mirrors 9 to 6, capped at 5
  };
  for (const Case &c : cases)
    EXPECT_EQ(texel_read(c.width, 1, c.wrap, c.mask, 0, float(c.s) + 0.5f, 0.5f), c.column) << c.what << " " << c.s;
  // Rows wrap with the vertical settings: mirror on a height of 4, row 5 reads row 2.
  EXPECT_EQ(texel_read(4, 4, 1, 0, 0, 0.5f, 5.5f), 2u << 8);
}

TEST(HostMeshRaster, BilinearFilteringAtTexelCentreReturnsTheTexel) {
  // At a texel centre the bilinear weights fall wholly on that texel: (0, 0) reads 0 and (1, 1)
  // reads 0x0101.
  EXPECT_EQ(texel_read(2, 2, 0, 0, kHostMeshBilinear, 0.5f, 0.5f), 0u);
  EXPECT_EQ(texel_read(2, 2, 0, 0, kHostMeshBilinear, 1.5f, 1.5f), 0x0101u);
  // Half way between columns 0 and 1 of row 0 (clamped): blue 0.5.
  EXPECT_EQ(texel_read(2, 2, 2, 0, kHostMeshBilinear, 1.0f, 0.5f), byte_of(0.5 / 255.0));
}

// Divides by z around centre (20, 15), so nearer vertices spread wider and those near z = 0 land
// far off the 41 x 31 target.
void perspective(void *, float x, float y, float z, float *ox, float *oy) {
  *ox = 20 + 30 * x / z;
  *oy = 15 + 30 * y / z;
}

// Plain textured, vertex-coloured materials go four samples at a time; the
// same material with a white first colour multiplied in goes one at a time.
// Both must give the same pictures, tails and depth included.
TEST(HostMeshRaster, FourSampleAndOneSamplePathsAgree) {
  // A fixed seed keeps the 60 rounds the same on every run.
  std::mt19937 rng(11);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  const uint8_t white[4] = {255, 255, 255, 255};
  for (int round = 0; round < 60; round++) {
    std::vector<uint32_t> texels(8 * 4);
    for (uint32_t &x : texels) x = rng();
    MeshPtr meshes[2];
    std::vector<HostMeshVertex> vertices;
    for (int i = 0; i < 3 * 12; i++) {
      HostMeshVertex v = vertex(uniform(-1.5f, 1.5f), uniform(-1.2f, 1.2f), uniform(0.5f, 4), uniform(-20, 20),
                                uniform(-20, 20));
      // About two thirds of the vertices are opaque; the rest get a random alpha, so blending
      // paths are covered too.
      v.r = uint8_t(rng()), v.g = uint8_t(rng()), v.b = uint8_t(rng()), v.a = uint8_t(rng() % 3 ? 255 : rng());
      vertices.push_back(v);
    }
    for (int which = 0; which < 2; which++) {
      BuilderPtr b = make_builder();
      // Repeat wrap on both axes, with masks 0..2 and 0..1 varied by round.
      host_mesh_builder_add_texture(b.get(), 8, 4, 0, 0, round % 3, round % 2, texels.data());
      // The only difference between the two meshes is kHostMeshColor0Rgb with a white first
      // colour, which multiplies by 1. Any difference in the pictures therefore comes from the
      // choice of sample path.
      const uint32_t flags = kHostMeshTextured | kHostMeshVertexColor | (which ? kHostMeshColor0Rgb : 0u) |
                             (round % 4 == 0 ? kHostMeshNoDepthTest : 0u) | (round % 5 == 0 ? kHostMeshNoDepthWrite : 0u);
      host_mesh_builder_add_material(b.get(), flags, 0, white, nullptr);
      host_mesh_builder_begin_display_list(b.get(), "body");
      for (size_t i = 0; i < vertices.size(); i += 3) host_mesh_builder_add_triangle(b.get(), 0, &vertices[i]);
      host_mesh_builder_add_limb(b.get(), -1, 0, kZero3, kZero3);
      meshes[which] = load(finish(b.get()));
      ASSERT_TRUE(meshes[which]);
    }
    // Supersample 1..4, the same for both meshes in a round.
    const int32_t k = int32_t(1 + rng() % 4);
    // Tint channels go above 1, and alpha below 0, so clamping of the tinted colour is compared
    // too.
    const float tint[4] = {uniform(0.3f, 1.5f), uniform(0.3f, 1.5f), uniform(0.3f, 1.5f), uniform(-0.2f, 1.2f)};
    Target pictures[2] = {Target(41, 31, kBackdrop), Target(41, 31, kBackdrop)};
    for (int which = 0; which < 2; which++) {
      HostMeshDrawParams p = params_for(meshes[which].get(), pictures[which], k);
      p.project = perspective;
      // A near plane of 0.6 inside the vertex z range 0.5..4 makes some triangles clip.
      p.near_z = 0.6f;
      std::copy(tint, tint + 4, p.tint);
      host_mesh_draw(&p);
    }
    EXPECT_EQ(pictures[0].pixels, pictures[1].pixels) << "round " << round;
  }
}

int32_t draw_projected(void (*project)(void *, float, float, float, float *, float *), HostMeshDrawStats *stats) {
  // Two triangles from (1, 1) to (6, 6) on an 8 x 8 target at 2 x 2 samples; only the projection
  // varies between calls.
  MeshPtr mesh = flat_model(0, kColor, [](HostMeshBuilder *b) { add_quad(b, 0, 1, 1, 6, 6, 5); });
  Target t(8, 8, kBackdrop);
  HostMeshDrawParams p = params_for(mesh.get(), t, 2, stats);
  p.project = project;
  return host_mesh_draw(&p);
}

TEST(HostMeshRaster, NonFiniteProjectionsDrawNothing) {
  HostMeshDrawStats stats;
  // Every vertex projects to NaN.
  auto nan = [](void *, float, float, float, float *x, float *y) { *x = *y = std::nanf(""); };
  EXPECT_EQ(draw_projected(nan, &stats), 0);
  // Both triangles of the quad are still counted as submitted; they are dropped later.
  EXPECT_EQ(stats.triangles_submitted, 2);
  EXPECT_EQ(stats.pixels_written, 0);
  // Some vertices far away or lost: whatever is drawn stays inside the target.
  auto far = [](void *, float x, float y, float, float *ox, float *oy) {
    *ox = x > 3 ? 1e30f : x;
    *oy = y;
  };
  // Vertices with x above 3 project to NaN, so both triangles have both finite and non-finite
  // corners.
  auto partly_nan = [](void *, float x, float y, float, float *ox, float *oy) {
    *ox = x > 3 ? std::nanf("") : x;
    *oy = y;
  };
  // Only asks for a count of zero or more; writes outside the target are not seen by this line.
  EXPECT_GE(draw_projected(far, &stats), 0);
  EXPECT_GE(draw_projected(partly_nan, &stats), 0);
}

TEST(HostMeshRaster, DepthTestMakesOrderIrrelevant) {
  const uint8_t red[4] = {200, 0, 0, 255}, green[4] = {0, 200, 0, 255};
  Target pictures[2] = {Target(16, 12, kBackdrop), Target(16, 12, kBackdrop)};
  for (int order = 0; order < 2; order++) {
    BuilderPtr b = make_builder();
    host_mesh_builder_add_material(b.get(), kHostMeshColor0Rgb, -1, red, nullptr);
    host_mesh_builder_add_material(b.get(), kHostMeshColor0Rgb, -1, green, nullptr);
    host_mesh_builder_begin_display_list(b.get(), "body");
    for (int i = 0; i < 2; i++) {
      // Order 0 draws red then green, order 1 green then red. Red spans (1, 1)..(9, 9) at z 5 and
      // green (5, 3)..(14, 11) at z 3; the smaller z is the nearer.
      const int which = i ^ order;  // red far at z 5, green near at z 3
      if (which == 0)
        add_quad(b.get(), 0, 1, 1, 9, 9, 5);
      else
        add_quad(b.get(), 1, 5, 3, 14, 11, 3);
    }
    host_mesh_builder_add_limb(b.get(), -1, 0, kZero3, kZero3);
    MeshPtr mesh = load(finish(b.get()));
    ASSERT_TRUE(mesh);
    HostMeshDrawParams p = params_for(mesh.get(), pictures[order], 2);
    host_mesh_draw(&p);
  }
  // Equal pictures in both orders mean the depth test, not draw order, decides the overlap.
  EXPECT_EQ(pictures[0].pixels, pictures[1].pixels);
  // Pixel (6, 5) lies in both quads; 200 is 0xC8.
  EXPECT_EQ(pictures[0].at(6, 5), 0xFF00C800u) << "the nearer quad wins the overlap";
  // Pixel (2, 2) lies only in the red quad.
  EXPECT_EQ(pictures[0].at(2, 2), 0xFFC80000u);
}

TEST(HostMeshRaster, BlendingOverAKnownTarget) {
  const uint8_t base[4] = {40, 80, 120, 255};
  const uint8_t glass[4] = {200, 100, 250, 128};
  // Glass alpha 128 as a fraction, about 0.502.
  const double a = 128 / 255.0;
  struct Case {
    const char *what;
    uint32_t flags;
    bool over_base;
    uint32_t expected[3];
  };
  // A straight alpha mix: red over the backdrop is 16 + (200 - 16) * 0.502 = 108.4, so 108.
  auto mix = [](double d, double c, double t) { return byte_of(d / 255 + (c / 255 - d / 255) * t); };
  // Adds the alpha-scaled source and clamps at 1: red over the base is 40 + 200 * 0.502 = 140.4,
  // so 140.
  auto add = [](double d, double c, double t) { return byte_of(std::min(1.0, c / 255 * t + d / 255)); };
  // Over the bare target both flags expect the alpha mix. Additive adds only where an opaque
  // sample lies beneath it.
  const Case cases[] = {
      {"alpha over the target", kHostMeshAlphaBlend, false,
       {mix(0x10, 200, a), mix(0x20, 100, a), mix(0x30, 250, a)}},
      {"additive over the target", kHostMeshAdditive, false,
       {mix(0x10, 200, a), mix(0x20, 100, a), mix(0x30, 250, a)}},
      {"alpha over an opaque sample", kHostMeshAlphaBlend, true, {mix(40, 200, a), mix(80, 100, a), mix(120, 250, a)}},
      {"additive over an opaque sample", kHostMeshAdditive, true, {add(40, 200, a), add(80, 100, a), add(120, 250, a)}},
  };
  for (const Case &c : cases) {
    BuilderPtr b = make_builder();
    host_mesh_builder_add_material(b.get(), kHostMeshColor0Rgb, -1, base, nullptr);
    host_mesh_builder_add_material(b.get(), c.flags | kHostMeshColor0Rgb | kHostMeshColor0Alpha, -1, glass, nullptr);
    host_mesh_builder_begin_display_list(b.get(), "body");
    // Material 0, the opaque base, behind the glass at depth 5.
    if (c.over_base) add_quad(b.get(), 0, 0, 0, 8, 8, 5);
    // The glass quad, material 1, in front at depth 3.
    add_quad(b.get(), 1, 0, 0, 8, 8, 3);
    host_mesh_builder_add_limb(b.get(), -1, 0, kZero3, kZero3);
    MeshPtr mesh = load(finish(b.get()));
    ASSERT_TRUE(mesh);
    Target t(8, 8, kBackdrop);
    HostMeshDrawParams p = params_for(mesh.get(), t, 2);
    host_mesh_draw(&p);
    // Off the quad's diagonal: samples on the shared edge are drawn by both triangles.
    EXPECT_EQ(t.at(5, 2), 0xFF000000u | c.expected[0] << 16 | c.expected[1] << 8 | c.expected[2]) << c.what;
  }
}

TEST(HostMeshRaster, LightingAndColourCombiners) {
  // Vertex colours (100, 150, 200, 255); first colour (250, 0, 50, 255); second (0, 200, 100, 255).
  const uint8_t first[4] = {250, 0, 50, 255}, second[4] = {0, 200, 100, 255};
  // Returns s + v * (f - s), where s is the second colour, f the first, and v the vertex channel.
  auto lerp = [](double s, double f, double v) { return byte_of(s / 255 + v * (f / 255 - s / 255)); };
  // Ambient 0.25 plus diffuse 0.5 times a dot product of 1 gives 0.75. byte_of turns that into
  // 191, and the case expects this level in all three channels.
  const double lit = 0.25 + 0.5 * 1.0;  // normal faces the light
  struct Case {
    const char *what;
    uint32_t flags;
    uint32_t expected;
  };
  // The multiply case never uses the vertex colour: red 250 * 0, green 0 * 200, blue 50 * 100 /
  // 255, which rounds to 20. The lerp case gives red 250 * 100 / 255 = 98, green 200 - 200 * 150 /
  // 255 = 82, and blue 100 - 50 * 200 / 255 rounded to 61.
  const Case cases[] = {
      {"vertex colour", kHostMeshVertexColor, 0xFF6496C8},
      {"lit", kHostMeshVertexColor | kHostMeshLit, 0xFF000000 | byte_of(lit) * 0x010101u},
      {"times first then second", kHostMeshColor0Rgb | kHostMeshColor1Rgb,
       0xFF000000u | byte_of(250.0 / 255 * 0) << 16 | byte_of(0) << 8 | byte_of(50.0 / 255 * 100 / 255)},
      {"lerp of vertex colour", kHostMeshVertexColor | kHostMeshColorLerp | kHostMeshColor0Rgb,
       0xFF000000u | lerp(0, 250, 100 / 255.0) << 16 | lerp(200, 0, 150 / 255.0) << 8 | lerp(100, 50, 200 / 255.0)},
  };
  for (const Case &c : cases) {
    BuilderPtr b = make_builder();
    host_mesh_builder_add_material(b.get(), c.flags, -1, first, second);
    host_mesh_builder_begin_display_list(b.get(), "body");
    const uint8_t rgba[4] = {100, 150, 200, 255};
    const HostMeshVertex v[4] = {vertex(0, 0, 5, 0, 0, rgba), vertex(8, 0, 5, 0, 0, rgba), vertex(8, 8, 5, 0, 0, rgba),
                                 vertex(0, 8, 5, 0, 0, rgba)};
    // Two triangles sharing the diagonal cover the whole 8 x 8 target, so pixel (4, 4) is inside
    // at k = 1.
    const HostMeshVertex t0[3] = {v[0], v[1], v[2]}, t1[3] = {v[0], v[2], v[3]};
    host_mesh_builder_add_triangle(b.get(), 0, t0);
    host_mesh_builder_add_triangle(b.get(), 0, t1);
    host_mesh_builder_add_limb(b.get(), -1, 0, kZero3, kZero3);
    MeshPtr mesh = load(finish(b.get()));
    ASSERT_TRUE(mesh);
    Target t(8, 8, kBackdrop);
    HostMeshDrawParams p = params_for(mesh.get(), t);
    p.ambient = 0.25f;
    p.diffuse = 0.5f;
    // After normalising, the light is (0, 0, -1), matching the normals' direction exactly.
    p.light_dir[2] = -2.0f;  // normalised by drawing; the vertex normals are (0, 0, -127)
    host_mesh_draw(&p);
    EXPECT_EQ(t.at(4, 4), c.expected) << c.what;
  }
}

TEST(HostMeshRaster, StatsRectangleIsTheWrittenPixels) {
  MeshPtr mesh = flat_model(0, kColor, [](HostMeshBuilder *b) {
    add_polygon(b, {{3.2, 2.7}, {17.9, 6.1}, {8.4, 14.6}}, 5);
  });
  // One sample and 3 x 3 samples; the rectangle must follow the written pixels, which change with
  // k.
  for (int32_t k : {1, 3}) {
    Target t(24, 20, kBackdrop);
    HostMeshDrawStats stats;
    HostMeshDrawParams p = params_for(mesh.get(), t, k, &stats);
    const int32_t written = host_mesh_draw(&p);
    // Start values outside the 24 x 20 target, so any written pixel replaces them.
    int count = 0, min_x = 99, min_y = 99, max_x = -1, max_y = -1;
    for (int y = 0; y < t.height; y++)
      for (int x = 0; x < t.width; x++)
        if (t.at(x, y) != kBackdrop) {
          count++;
          min_x = std::min(min_x, x), max_x = std::max(max_x, x);
          min_y = std::min(min_y, y), max_y = std::max(max_y, y);
        }
    EXPECT_EQ(written, count);
    EXPECT_EQ(stats.pixels_written, count);
    // The stats rectangle is inclusive on both ends.
    EXPECT_EQ(std::vector<int>({stats.min_x, stats.min_y, stats.max_x, stats.max_y}),
              std::vector<int>({min_x, min_y, max_x, max_y}));
    // The one limb refers to display list 0, so it counts as drawn.
    EXPECT_EQ(stats.limbs_drawn, 1);
  }
}

TEST(HostMeshRaster, ClipRectangleBoundsTheWrites) {
  MeshPtr mesh = flat_model(0, kColor, [](HostMeshBuilder *b) { add_quad(b, 0, 0, 0, 20, 20, 5); });
  Target t(20, 20, kBackdrop);
  HostMeshDrawStats stats;
  HostMeshDrawParams p = params_for(mesh.get(), t, 1, &stats);
  // The clip x range -3..3 is cut to columns 0..3, four of them. The y range 5..104 is cut to rows
  // 5..19, fifteen of them, giving 4 * 15 written pixels.
  p.clip_x = -3, p.clip_y = 5, p.clip_width = 7, p.clip_height = 100;
  EXPECT_EQ(host_mesh_draw(&p), 4 * 15);
  EXPECT_EQ(std::vector<int>({stats.min_x, stats.min_y, stats.max_x, stats.max_y}), std::vector<int>({0, 5, 3, 19}));
  // Starts past the 20-pixel width, so nothing remains to draw.
  p.clip_x = 30;  // wholly outside
  EXPECT_EQ(host_mesh_draw(&p), 0);
}

TEST(HostMeshRaster, OnlyTheFirstEightInstancesDraw) {
  BuilderPtr b = make_builder();
  host_mesh_builder_add_material(b.get(), kHostMeshColor0Rgb, -1, kColor, nullptr);
  host_mesh_builder_begin_display_list(b.get(), "tile");
  add_quad(b.get(), 0, 0, 0, 2, 2, 5);
  // Display list -1, so the limb draws nothing and only instances put the tile on screen.
  host_mesh_builder_add_limb(b.get(), -1, -1, kZero3, kZero3);  // nothing of its own
  MeshPtr mesh = load(finish(b.get()));
  ASSERT_TRUE(mesh);
  std::vector<HostMeshInstance> instances(1000);
  for (int i = 0; i < 1000; i++) {
    instances[i].display_list = 0;
    instances[i].matrix = host_mesh_matrix_identity();
    // Moves instance i by 3 * (i % 10) in x, where the count check finds its tile; only ten
    // positions repeat across 1000 instances.
    instances[i].matrix.m[3] = float(3 * (i % 10));
    instances[i].alpha = 1.0f;
  }
  for (int32_t count : {10, 1000}) {
    Target t(32, 4, kBackdrop);
    HostMeshDrawStats stats;
    HostMeshDrawParams p = params_for(mesh.get(), t, 1, &stats);
    p.instances = instances.data();
    p.instance_count = count;
    // Each instance is a 2 x 2 tile, 4 pixels, and only eight draw: 32 pixels and 16 triangles.
    // Instance 9 would still fit at x = 27, so the cut comes from the count, not from the target
    // edge.
    EXPECT_EQ(host_mesh_draw(&p), 8 * 4);
    EXPECT_EQ(stats.triangles_submitted, 16);
    EXPECT_EQ(stats.limbs_drawn, 0);
    for (int i = 0; i < 10; i++) EXPECT_EQ(t.at(3 * i, 0) != kBackdrop, i < 8) << count << " instance " << i;
  }
  Target t(32, 4, kBackdrop);
  HostMeshDrawParams p = params_for(mesh.get(), t);
  p.instances = instances.data();
  // A negative instance count draws nothing.
  p.instance_count = -1;
  EXPECT_EQ(host_mesh_draw(&p), 0);
}

// Parameters a caller may get wrong: nothing crashes or reaches outside the target.
TEST(HostMeshRaster, BadParametersAreHarmless) {
  // The quad covers pixel centres in columns 0..5 and rows 0..3, 24 pixels, whose count the
  // large-target case checks.
  MeshPtr mesh = flat_model(kHostMeshLit | kHostMeshVertexColor, kColor,
                            [](HostMeshBuilder *b) { add_quad(b, 0, 0.2f, 0.3f, 5.7f, 4.1f, 5); });
  Target t(8, 8, kBackdrop);
  HostMeshDrawParams p = params_for(mesh.get(), t);
  HostMeshDrawParams bad = p;
  bad.mesh = nullptr;
  EXPECT_EQ(host_mesh_draw(&bad), 0);
  bad = p, bad.project = nullptr;
  EXPECT_EQ(host_mesh_draw(&bad), 0);
  bad = p, bad.target = nullptr;
  EXPECT_EQ(host_mesh_draw(&bad), 0);
  // One byte short of a row of 8 pixels, so rows would overlap; the draw is refused.
  bad = p, bad.target_pitch = 8 * 4 - 1;
  EXPECT_EQ(host_mesh_draw(&bad), 0);
  bad = p, bad.target_width = 0;
  EXPECT_EQ(host_mesh_draw(&bad), 0);
  EXPECT_EQ(host_mesh_draw(nullptr), 0);
  // None of the refused calls touched the target.
  EXPECT_EQ(t.pixels, std::vector<uint32_t>(64, kBackdrop));

  bad = p;
  // A NaN in the light direction with non-zero diffuse, plus NaN tint channels, reach the lit
  // colour path.
  bad.light_dir[0] = kNaN;
  bad.tint[1] = kNaN;
  bad.tint[3] = kNaN;
  bad.diffuse = 1.0f;
  EXPECT_GE(host_mesh_draw(&bad), 0);
  bad = p, bad.near_z = kNaN;
  EXPECT_GE(host_mesh_draw(&bad), 0);
  // Scale of 1e30 with a flipped y, so projected coordinates reach far beyond any int range.
  bad = p, bad.model.m[0] = 1e30f, bad.model.m[5] = -1e30f;
  EXPECT_GE(host_mesh_draw(&bad), 0);

  Target one(1, 1, kBackdrop);
  HostMeshDrawParams tiny = params_for(mesh.get(), one, 4);
  // At 4 x 4 samples the quad covers part of the single pixel, which counts as one write.
  EXPECT_EQ(host_mesh_draw(&tiny), 1);

  // A huge target with a small model: only the model's rectangle is worked on.
  constexpr int32_t kSide = 16384;
  // 16384 * 16384 pixels of 4 bytes is 1 GiB, zero-filled. A sample grid over the whole target at
  // 4 x 4 would need 16 times as many samples.
  uint32_t *huge = static_cast<uint32_t *>(std::calloc(size_t(kSide) * kSide, 4));
  ASSERT_NE(huge, nullptr);
  HostMeshDrawParams big = p;
  big.target = huge;
  big.target_width = big.target_height = kSide;
  big.target_pitch = int64_t(kSide) * 4;
  big.supersample = 4;
  // The same 24 pixels as at one sample, since every written pixel still has covered samples.
  EXPECT_EQ(host_mesh_draw(&big), 6 * 4);
  // Pixel (2, 2) is wholly inside the quad and gets the exact colour.
  EXPECT_EQ(huge[size_t(2) * kSide + 2], 0xFFC08030u);
  std::free(huge);
}

// A model spread over two thousand million pixels on a target that claims to
// be that large: the sample buffer cannot exist, so drawing ends with 0
// before touching the target.
TEST(HostMeshRaster, UnallocatableSampleBufferEndsTheDrawing) {
  MeshPtr mesh = flat_model(0, kColor, [](HostMeshBuilder *b) { add_quad(b, 0, 0, 0, 2, 2, 5); });
  for (int32_t k : {1, 4}) {
    uint32_t pixel = kBackdrop;
    HostMeshDrawStats stats;
    HostMeshDrawParams p;
    host_mesh_draw_params_init(&p);
    p.mesh = mesh.get();
    p.project = ortho;
    p.target = &pixel;
    p.target_width = p.target_height = std::numeric_limits<int32_t>::max();
    // Only the single `pixel` exists. Any write reaching the target beyond it would fall outside
    // that storage.
    p.target_pitch = int64_t(p.target_width) * 4;
    p.supersample = k;
    p.stats = &stats;
    // Scales the 2 x 2 quad to 2e9 pixels on each side, inside the claimed target size.
    p.model.m[0] = p.model.m[5] = 1e9f;
    EXPECT_EQ(host_mesh_draw(&p), 0);
    // Both triangles are submitted but neither is rasterised, and the single pixel keeps
    // kBackdrop.
    EXPECT_EQ(stats.triangles_submitted, 2);
    EXPECT_EQ(stats.triangles_rasterised, 0);
    EXPECT_EQ(pixel, kBackdrop);
  }
}

TEST(HostMeshRaster, EmptyDisplayListDrawsNothing) {
  BuilderPtr b = make_builder();
  host_mesh_builder_add_material(b.get(), 0, -1, nullptr, nullptr);
  // Begun first, so it becomes display list 0, the one the limb refers to; it gets no triangles.
  host_mesh_builder_begin_display_list(b.get(), "empty");
  // The quad goes into display list 1, which no limb refers to, so nothing is drawn.
  host_mesh_builder_begin_display_list(b.get(), "body");
  add_quad(b.get(), 0, 0, 0, 4, 4, 5);
  host_mesh_builder_add_limb(b.get(), -1, 0, kZero3, kZero3);
  MeshPtr mesh = load(finish(b.get()));
  ASSERT_TRUE(mesh);
  Target t(8, 8, kBackdrop);
  HostMeshDrawStats stats;
  HostMeshDrawParams p = params_for(mesh.get(), t, 1, &stats);
  EXPECT_EQ(host_mesh_draw(&p), 0);
  EXPECT_EQ(stats.triangles_submitted, 0);
  // A limb whose display list has no triangles is not counted as drawn.
  EXPECT_EQ(stats.limbs_drawn, 0);
}

// A limb callback that lets the limb through with another display list.
int swap_to_body(void *, uint32_t, int32_t *display_list, float *, float *) {
  *display_list = 1;
  // Display list 1 is "b", the second list the random test begins.
  return 1;
}

// Random valid meshes drawn with random parameters: nothing may crash or
// reach outside the buffers (the sanitizer build checks).
TEST(HostMeshRaster, RandomMeshesAndParametersDrawSafely) {
  std::mt19937 rng(7);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  for (int round = 0; round < 300; round++) {
    BuilderPtr b = make_builder();
    // Texture sides 1..9 texels, filled with random texels.
    const uint16_t w = uint16_t(1 + rng() % 9), h = uint16_t(1 + rng() % 9);
    std::vector<uint32_t> texels(size_t(w) * h);
    for (uint32_t &x : texels) x = rng();
    // Wrap 0..2 and mask 0..10 on each axis, so masks wider than the texture occur too.
    host_mesh_builder_add_texture(b.get(), w, h, rng() % 3, rng() % 3, rng() % 11, rng() % 11, texels.data());
    for (int m = 0; m < 4; m++) {
      const uint8_t c0[4] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
      // Random flags in the low 16 bits, so any mix of colour, blending, depth, culling and
      // lighting bits comes up.
      host_mesh_builder_add_material(b.get(), rng() & 0xFFFF, 0, c0, nullptr);
    }
    // A fifth plain material, used below when the random lists got no triangles.
    host_mesh_builder_add_material(b.get(), 0, -1, nullptr, nullptr);
    const uint32_t materials = host_mesh_builder_material_count(b.get());
    for (const char *name : {"a", "b"}) {
      host_mesh_builder_begin_display_list(b.get(), name);
      for (int t = int(rng() % 6); t > 0; t--) {
        HostMeshVertex v[3];
        for (HostMeshVertex &x : v) {
          x = vertex(uniform(-40, 80), uniform(-40, 80), uniform(-3, 30), uniform(-50, 50), uniform(-50, 50));
          x.nx = int8_t(rng()), x.ny = int8_t(rng()), x.nz = int8_t(rng()), x.a = uint8_t(rng());
        }
        // The material index is always below the builder's material count.
        host_mesh_builder_add_triangle(b.get(), rng() % materials, v);
      }
    }
    // Guarantees the mesh has at least one triangle.
    if (host_mesh_builder_triangle_count(b.get()) == 0) add_quad(b.get(), materials - 1, 0, 0, 9, 9, 4);
    const float rot[3] = {uniform(-90, 90), uniform(-90, 90), uniform(-90, 90)};
    // The limb's display list is -1, 0 or 1, so it sometimes draws nothing.
    host_mesh_builder_add_limb(b.get(), -1, int32_t(rng() % 3) - 1, kZero3, rot);
    host_mesh_builder_add_limb(b.get(), 0, int32_t(rng() % 2), rot, kZero3);
    MeshPtr mesh = load(finish(b.get()));
    ASSERT_TRUE(mesh);

    // Targets 1..48 by 1..40, filled with zero or with one random value.
    Target t(int32_t(1 + rng() % 48), int32_t(1 + rng() % 40), rng() % 2 ? 0u : uint32_t(rng()));
    HostMeshDrawStats stats;
    // Supersample -1..5, including values outside the range the reference tests use.
    HostMeshDrawParams p = params_for(mesh.get(), t, int32_t(rng() % 7) - 1, &stats);
    p.near_z = uniform(-1, 5);
    p.winding = rng() % 2;
    p.empty_target = rng() % 2;
    // The clip origin ranges from -10 to 49 and its size from -5 to 54, so empty, negative and
    // partly outside rectangles all occur.
    p.clip_x = int32_t(rng() % 60) - 10, p.clip_y = int32_t(rng() % 60) - 10;
    p.clip_width = int32_t(rng() % 60) - 5, p.clip_height = int32_t(rng() % 60) - 5;
    p.diffuse = uniform(-1, 2), p.ambient = uniform(-1, 2);
    for (float &x : p.tint) x = uniform(-0.5f, 2);
    for (float &x : p.light_dir) x = uniform(-1, 1);
    if (rng() % 4 == 0) p.limb_callback = swap_to_body;
    // The instance's display list is -1..2, though the mesh has only two lists. Its alpha runs
    // from -1 to 2.
    HostMeshInstance instance{int32_t(rng() % 4) - 1, host_mesh_matrix_identity(), uniform(-1, 2)};
    if (rng() % 2) p.instances = &instance, p.instance_count = 1;
    const int32_t written = host_mesh_draw(&p);
    EXPECT_GE(written, 0);
    // At most one write per pixel, however many triangles and samples cover it.
    EXPECT_LE(written, t.width * t.height);
    // The returned count and stats.pixels_written must agree.
    EXPECT_EQ(written, stats.pixels_written);
  }
}

// Drawing keeps no hidden state: four threads drawing one mesh match a lone drawing.
TEST(HostMeshRaster, ThreadsDrawOneMeshIntoTheirOwnTargets) {
  MeshPtr mesh = flat_model(kHostMeshVertexColor, kColor, [](HostMeshBuilder *b) {
    add_polygon(b, {{3.2, 2.7}, {17.9, 6.1}, {8.4, 14.6}}, 5);
    add_quad(b, 0, 1, 1, 22, 3, 7);
  });
  // A lone drawing at 3 x 3 samples, the picture every thread must reproduce.
  Target lone(24, 20, kBackdrop);
  HostMeshDrawParams p = params_for(mesh.get(), lone, 3);
  host_mesh_draw(&p);
  std::vector<Target> targets(4, Target(24, 20, kBackdrop));
  std::vector<std::thread> threads;
  for (Target &t : targets)
    threads.emplace_back([&mesh, &t] {
      for (int i = 0; i < 50; i++) {
        // Reset before each of the 50 drawings, so the final picture is one drawing, not one drawn
        // over earlier ones.
        std::fill(t.pixels.begin(), t.pixels.end(), kBackdrop);
        HostMeshDrawParams own = params_for(mesh.get(), t, 3);
        host_mesh_draw(&own);
      }
    });
  for (std::thread &th : threads) th.join();
  // Any state carried between calls or threads would show as a difference here.
  for (const Target &t : targets) EXPECT_EQ(t.pixels, lone.pixels);
}

}  // namespace
