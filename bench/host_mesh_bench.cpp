// Mesh speed. BM_HostMeshDrawSphere draws a 2,000-triangle textured, lit
// sphere covering a third of a 342 x 224 target at 2 x 2 supersampling (floor
// 2 ms per drawing, aim 0.5 ms). BM_HostMeshLoad100k loads a blob of 100,000
// triangles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mods/host_mesh.h"
#include "mods/host_mesh_builder.h"
#include "mods/host_mesh_raster.h"

namespace {

constexpr int kWidth = 342, kHeight = 224;
// Pi times 90 squared is about 25,447 pixels, and a third of 342 x 224 = 76,608 is 25,536.
constexpr float kRadius = 90.0f;  // pi r^2 is a third of the target
constexpr float kCentre[3] = {171.0f, 112.0f, 200.0f};

// Projection that drops depth and keeps x and y as target pixels, so the sphere's size on screen
// is `kRadius` exactly.
void ortho(void *, float x, float y, float, float *ox, float *oy) {
  *ox = x;
  *oy = y;
}

HostMeshVertex sphere_vertex(int stack, int slice, int stacks, int slices) {
  // Theta runs from 0 at one pole to pi at the other across the stacks, and phi goes once around
  // across the slices; `n` is then a unit normal.
  const double theta = M_PI * stack / stacks, phi = 2 * M_PI * slice / slices;
  const double n[3] = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
  HostMeshVertex v{};
  v.x = float(n[0] * kRadius);
  v.y = float(n[1] * kRadius);
  v.z = float(n[2] * kRadius);
  // U covers 0 to 256 around the sphere and V covers 0 to 128 pole to pole, so the 64-texel
  // texture repeats four times across and twice down.
  v.u = float(64.0 * 4 * slice / slices);
  v.v = float(64.0 * 2 * stack / stacks);
  // Normals become signed bytes scaled by 127, so a unit component of 1.0 maps to 127.
  v.nx = int8_t(std::lround(n[0] * 127));
  v.ny = int8_t(std::lround(n[1] * 127));
  v.nz = int8_t(std::lround(n[2] * 127));
  v.r = v.g = v.b = v.a = 255;
  return v;
}

// A UV sphere of 40 slices and 26 stacks: 2,000 triangles, all wound the same
// way seen from outside.
std::vector<uint8_t> sphere_blob(uint32_t cull_flag) {
  constexpr int kSlices = 40, kStacks = 26;
  HostMeshBuilder *b = host_mesh_builder_create();
  std::vector<uint32_t> texels(64 * 64);
  // Each texel is opaque, and a hashed value masked to 0x3F per channel is raised by 0x80, which
  // keeps every channel between 0x80 and 0xBF.
  for (uint32_t i = 0; i < texels.size(); i++) texels[i] = 0xFF000000u | ((i * 2654435761u) >> 8 & 0x3F3F3Fu) | 0x808080u;
  host_mesh_builder_add_texture(b, 64, 64, 0, 0, 0, 0, texels.data());
  host_mesh_builder_add_material(b, kHostMeshTextured | kHostMeshVertexColor | kHostMeshLit | cull_flag, 0, nullptr,
                                 nullptr);
  host_mesh_builder_begin_display_list(b, "sphere");
  for (int stack = 0; stack < kStacks; stack++) {
    for (int slice = 0; slice < kSlices; slice++) {
      const HostMeshVertex a = sphere_vertex(stack, slice, kStacks, kSlices);
      const HostMeshVertex c = sphere_vertex(stack, slice + 1, kStacks, kSlices);
      const HostMeshVertex d = sphere_vertex(stack + 1, slice, kStacks, kSlices);
      const HostMeshVertex e = sphere_vertex(stack + 1, slice + 1, kStacks, kSlices);
      const HostMeshVertex upper[3] = {a, d, e}, lower[3] = {a, e, c};
      // 40 x 26 quads would give 2,080 triangles, but at stack 0 the points a and c both sit on
      // the pole, and on the last stack d and e do, so one triangle per quad there is degenerate
      // and skipped: 2,080 - 40 - 40 = 2,000.
      if (stack != kStacks - 1) host_mesh_builder_add_triangle(b, 0, upper);
      if (stack != 0) host_mesh_builder_add_triangle(b, 0, lower);
    }
  }
  const float no_rotation[3] = {0, 0, 0};
  // `kCentre` has x and y at half the target's width and height, so the sphere is drawn in the
  // middle of the target.
  host_mesh_builder_add_limb(b, -1, 0, kCentre, no_rotation);
  uint8_t *data = nullptr;
  size_t size = 0;
  host_mesh_builder_finish(b, &data, &size, nullptr);
  std::vector<uint8_t> blob(data, data + size);
  std::free(data);
  host_mesh_builder_destroy(b);
  return blob;
}

HostMeshDrawParams sphere_params(const HostMesh *mesh, std::vector<uint32_t> &target, HostMeshDrawStats *stats) {
  HostMeshDrawParams p;
  host_mesh_draw_params_init(&p);
  p.mesh = mesh;
  p.project = ortho;
  p.target = target.data();
  p.target_width = kWidth;
  p.target_height = kHeight;
  // Pitch is given in bytes: one 32-bit pixel is 4 bytes.
  p.target_pitch = kWidth * 4;
  p.supersample = 2;
  p.light_dir[0] = -0.4f, p.light_dir[1] = -0.5f, p.light_dir[2] = -1.0f;
  // Ambient 0.3 plus diffuse 0.7 gives full brightness where a face points straight into the
  // light.
  p.ambient = 0.3f;
  p.diffuse = 0.7f;
  p.stats = stats;
  return p;
}

void BM_HostMeshDrawSphere(benchmark::State &state) {
  std::vector<uint32_t> target(kWidth * kHeight, 0xFF204060);
  HostMeshDrawStats stats{};
  // The sphere's near side runs clockwise on the target, so 0x400 drops the far side.
  std::vector<uint8_t> blob = sphere_blob(state.range(0) ? uint32_t(kHostMeshCullB) : 0u);
  HostMesh *mesh = host_mesh_load(blob.data(), blob.size(), nullptr);
  HostMeshDrawParams p = sphere_params(mesh, target, &stats);
  for (auto _ : state) benchmark::DoNotOptimize(host_mesh_draw(&p));
  state.counters["triangles"] = stats.triangles_submitted;
  state.counters["rasterised"] = stats.triangles_rasterised;
  state.counters["pixels"] = stats.pixels_written;
  host_mesh_free(mesh);
}
// `culled` 1 sets the back-face flag and 0 draws both sides, so the `rasterised` counter shows how
// many far-side triangles the cull removes.
BENCHMARK(BM_HostMeshDrawSphere)->ArgName("culled")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_HostMeshLoad100k(benchmark::State &state) {
  HostMeshBuilder *b = host_mesh_builder_create();
  host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "body");
  for (int i = 0; i < 100000; i++) {
    HostMeshVertex v[3] = {};
    // Positions vary with i through two different moduli, so the triangles are not all identical;
    // each one has z from 5 to 7.
    for (int k = 0; k < 3; k++) v[k].x = float(i % 317) + k, v[k].y = float(i % 211) * k, v[k].z = 5.0f + k;
    host_mesh_builder_add_triangle(b, 0, v);
  }
  const float zero[3] = {0, 0, 0};
  host_mesh_builder_add_limb(b, -1, 0, zero, zero);
  uint8_t *blob = nullptr;
  size_t size = 0;
  host_mesh_builder_finish(b, &blob, &size, nullptr);
  host_mesh_builder_destroy(b);
  // The blob is built once outside the loop, so each iteration times only `host_mesh_load` and
  // `host_mesh_free`.
  for (auto _ : state) {
    HostMesh *mesh = host_mesh_load(blob, size, nullptr);
    benchmark::DoNotOptimize(mesh);
    host_mesh_free(mesh);
  }
  state.counters["blob_bytes"] = double(size);
  std::free(blob);
}
BENCHMARK(BM_HostMeshLoad100k)->Unit(benchmark::kMillisecond);

}  // namespace
