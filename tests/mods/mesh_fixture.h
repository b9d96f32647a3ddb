// Small helpers shared by the mesh tests: blob bytes, owned builders and
// meshes, and a flat model made of axis-aligned quads.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mods/host_mesh.h"
#include "mods/host_mesh_builder.h"

namespace mesh_test {

using Bytes = std::vector<uint8_t>;

struct BuilderDeleter {
  void operator()(HostMeshBuilder *b) const { host_mesh_builder_destroy(b); }
};
struct MeshDeleter {
  void operator()(HostMesh *m) const { host_mesh_free(m); }
};
using BuilderPtr = std::unique_ptr<HostMeshBuilder, BuilderDeleter>;
using MeshPtr = std::unique_ptr<HostMesh, MeshDeleter>;

inline BuilderPtr make_builder() { return BuilderPtr(host_mesh_builder_create()); }

inline uint32_t get_u32(const Bytes &b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline void put_u32(Bytes &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}
inline float get_f32(const Bytes &b, size_t at) {
  uint32_t bits = get_u32(b, at);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
inline void put_f32(Bytes &b, size_t at, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  put_u32(b, at, bits);
}

// Header field offsets.
enum : size_t {
  kVersionAt = 8,
  kTextureCountAt = 12,
  kMaterialCountAt = 16,
  kTriangleCountAt = 20,
  kDisplayListCountAt = 24,
  kLimbCountAt = 28,
  kPoseCountAt = 32,
  kScaleAt = 36,
  kTextureOffsetAt = 40,
  kMaterialOffsetAt = 44,
  kTriangleOffsetAt = 48,
  kDisplayListOffsetAt = 52,
  kLimbOffsetAt = 56,
  kPoseOffsetAt = 60,
  kTexelOffsetAt = 64,
  kTexelSizeAt = 68,
  kPoseDataOffsetAt = 72,
  kPoseDataSizeAt = 76,
  kTotalAt = 80,
};

// Finishes the builder; empty on failure, with the message in *message.
inline Bytes finish(const HostMeshBuilder *b, const char **message = nullptr) {
  uint8_t *data = nullptr;
  size_t size = 0;
  const char *msg = nullptr;
  Bytes out;
  if (host_mesh_builder_finish(b, &data, &size, &msg)) out.assign(data, data + size);
  std::free(data);
  if (message) *message = msg;
  return out;
}

inline MeshPtr load(const Bytes &b, const char **message = nullptr) {
  return MeshPtr(host_mesh_load(b.data(), b.size(), message));
}

inline std::string load_error(const Bytes &b) {
  const char *message = nullptr;
  MeshPtr mesh = load(b, &message);
  if (mesh) return "loaded";
  return message ? message : "(null message)";
}

inline HostMeshVertex vertex(float x, float y, float z, float u = 0, float v = 0,
                             const uint8_t *rgba = nullptr) {
  HostMeshVertex out{};
  out.x = x;
  out.y = y;
  out.z = z;
  out.u = u;
  out.v = v;
  out.nz = -127;
  out.r = out.g = out.b = out.a = 255;
  if (rgba) {
    out.r = rgba[0];
    out.g = rgba[1];
    out.b = rgba[2];
    out.a = rgba[3];
  }
  return out;
}

inline const float kZero3[3] = {0, 0, 0};

// An axis-aligned quad at depth z from (x0, y0) to (x1, y1), as two triangles
// with constant texture coordinates (u, v).
inline void add_quad(HostMeshBuilder *b, uint32_t material, float x0, float y0, float x1, float y1, float z,
                     float u = 0.5f, float v = 0.5f) {
  const HostMeshVertex t0[3] = {vertex(x0, y0, z, u, v), vertex(x1, y0, z, u, v), vertex(x1, y1, z, u, v)};
  const HostMeshVertex t1[3] = {vertex(x0, y0, z, u, v), vertex(x1, y1, z, u, v), vertex(x0, y1, z, u, v)};
  host_mesh_builder_add_triangle(b, material, t0);
  host_mesh_builder_add_triangle(b, material, t1);
}

// A blob touching every section: a 2 x 2 texture, a textured and a plain
// material, display lists "body" and "arm" of one triangle each, a root limb
// with a child, and one pose "wave".
inline Bytes small_valid_blob() {
  BuilderPtr b = make_builder();
  const uint32_t texels[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
  host_mesh_builder_add_texture(b.get(), 2, 2, 0, 0, 0, 0, texels);
  host_mesh_builder_add_material(b.get(), kHostMeshTextured, 0, nullptr, nullptr);
  host_mesh_builder_add_material(b.get(), 0, -1, nullptr, nullptr);
  const HostMeshVertex tri[3] = {vertex(0, 0, 1, 0, 0), vertex(1, 0, 1, 1, 0), vertex(0, 1, 1, 0, 1)};
  host_mesh_builder_begin_display_list(b.get(), "body");
  host_mesh_builder_add_triangle(b.get(), 0, tri);
  host_mesh_builder_begin_display_list(b.get(), "arm");
  host_mesh_builder_add_triangle(b.get(), 1, tri);
  const float t[3] = {1, 2, 3}, r[3] = {10, 20, 30};
  host_mesh_builder_add_limb(b.get(), -1, 0, t, r);
  host_mesh_builder_add_limb(b.get(), 0, 1, t, r);
  const float vec[3] = {1, 1, 1}, rotations[6] = {0, 0, 90, 0, 0, 0};
  host_mesh_builder_add_pose(b.get(), "wave", vec, rotations, 2);
  return finish(b.get());
}

}  // namespace mesh_test
