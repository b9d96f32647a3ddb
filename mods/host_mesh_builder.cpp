/*
 * Collects textures, materials, triangles, display lists, limbs and poses into growable arrays and
 * writes them out as one little-endian blob. Textures and materials are deduplicated, and indices
 * are checked as each piece is added. Every add grows its arrays through reserve, which sets a
 * sticky failure flag that finish reports instead of writing anything. Triangles go to whichever
 * display list was begun last, so each list covers one contiguous run of triangles. finish
 * validates the whole model, lays out a header and eight packed sections, and writes them in one
 * pass whose end position must equal the computed size.
 */
#include "mods/host_mesh_builder.h"

#include <cstdlib>
#include <cstring>
#include <span>

namespace {

// A growable array in malloc'd storage: data has capacity slots, of which the first count are in
// use; a zeroed builder starts every array with null data and no slots.
template <typename T>
struct Array {
  T *data;
  uint32_t count;
  uint32_t capacity;
};

// The width x height texel words of a texture live in the builder's shared texel pool, starting at
// index first_texel.
struct BuilderTexture {
  uint16_t width, height;
  uint8_t wrap_s, wrap_t, mask_s, mask_t;
  uint32_t first_texel;
};

// A display list owns the triangles with indices first to first + count - 1.
struct BuilderDisplayList {
  char name[kHostMeshNameSize];
  uint32_t first;
  uint32_t count;
};

// A pose's rotations are rotation_count float triples in the shared pose_data pool, starting at
// first_rotation_word.
struct BuilderPose {
  char name[kHostMeshNameSize];
  float vector[3];
  uint32_t first_rotation_word;
  uint32_t rotation_count;
};

// Zero-fills the whole field and copies at most kHostMeshNameSize - 1 characters, so the stored
// name is always terminated and its padding in the blob is zero; longer names are cut.
void copy_name(char *dst, const char *name) {
  std::memset(dst, 0, kHostMeshNameSize);
  std::strncpy(dst, name, kHostMeshNameSize - 1);
}

template <typename Record>
bool name_taken(const Array<Record> &records, const char *name) {
  for (uint32_t i = 0; i < records.count; i++)
    if (std::strncmp(records.data[i].name, name, kHostMeshNameSize) == 0) return true;
  return false;
}

// Sequential little-endian output into a buffer sized for the whole blob;
// a write past the end is dropped and shows as a size mismatch.
struct Writer {
  uint8_t *data;
  size_t size;
  size_t pos;
  // pos advances even when a write is dropped, so comparing pos with the computed total in finish
  // catches any over-run.
  void bytes(const void *src, size_t n) {
    if (n <= size - pos) std::memcpy(data + pos, src, n);
    pos += n;
  }
  void u8(uint8_t v) { bytes(&v, 1); }
  // Low byte first whatever the host's byte order: u16(0x1234) writes 0x34 then 0x12.
  void u16(uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    bytes(b, 2);
  }
  void u32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    bytes(b, 4);
  }
  // Writes the float's bit pattern, so NaN and infinities pass through unchanged.
  void f32(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    u32(bits);
  }
};

}  // namespace

// Handle behind the public functions. texels and pose_data are the pools that textures and poses
// index into; current_display_list is -1 until a list is begun; failed stays set once any reserve
// fails.
struct HostMeshBuilder {
  Array<BuilderTexture> textures;
  Array<HostMeshMaterial> materials;
  Array<HostMeshTriangle> triangles;
  Array<BuilderDisplayList> display_lists;
  Array<HostMeshLimb> limbs;
  Array<BuilderPose> poses;
  Array<uint32_t> texels;
  Array<float> pose_data;
  int32_t current_display_list;
  float model_scale;
  uint32_t failed;
};

namespace {

// Makes room for `extra` more entries. Capacities stop where the array's
// records alone (`record_bytes` each in the blob) would fill a whole blob, so
// counts and offsets never wrap.
template <typename T>
bool reserve(HostMeshBuilder &b, Array<T> &a, uint64_t extra, uint32_t record_bytes) {
  // Summed in 64 bits so a huge extra cannot wrap.
  const uint64_t need = uint64_t(a.count) + extra;
  if (need <= a.capacity) return true;
  uint64_t capacity = a.capacity;
  // The first allocation gets 16 slots, or the smallest power of two from 32 up that holds need;
  // later growth doubles. Example: capacity 32, count 20 and extra 20 give need 40, so capacity
  // becomes 64.
  if (capacity == 0) {
    capacity = 16;
    if (need > 16)
      for (capacity = 32; capacity < need; capacity *= 2) {
      }
  }
  while (capacity < need) capacity *= 2;
  // Clamping can leave capacity below need; then no realloc is tried and the request fails.
  const uint64_t limit = kHostMeshMaxBlobSize / record_bytes;
  if (capacity > limit) capacity = limit;
  // A failed realloc leaves the old block in place, so records already added stay valid and
  // destroy still frees them; the failed flag makes a later finish refuse.
  T *grown = need <= capacity ? static_cast<T *>(std::realloc(a.data, capacity * sizeof(T))) : nullptr;
  if (!grown) {
    b.failed = 1;
    return false;
  }
  a.data = grown;
  a.capacity = uint32_t(capacity);
  return true;
}

// The caller must have reserved a slot; returns the index the value got.
template <typename T>
int32_t append(Array<T> &a, const T &value) {
  a.data[a.count] = value;
  return int32_t(a.count++);
}

// Writes 84 bytes: magic, version 1, the six record counts, model scale, offsets of the six record
// sections and the texel section, the texel byte count, the pose-data offset and byte count, then
// the total. The offsets in finish start after kHostMeshHeaderSize bytes, so any difference
// between the two shows up as the end-position mismatch.
void write_header(Writer &w, const HostMeshBuilder &b, const uint64_t *offsets, uint64_t total) {
  w.bytes("N64MESHB", 8);
  w.u32(1);
  for (uint32_t count : {b.textures.count, b.materials.count, b.triangles.count, b.display_lists.count,
                         b.limbs.count, b.poses.count})
    w.u32(count);
  w.f32(b.model_scale);
  for (int s = 0; s < 7; s++) w.u32(uint32_t(offsets[s]));
  w.u32(b.texels.count * 4);
  w.u32(uint32_t(offsets[7]));
  w.u32(b.pose_data.count * 4);
  w.u32(uint32_t(total));
}

// Field order here fixes the blob layout. Each record must come to exactly its
// kHostMesh...RecordSize bytes (as written: texture 12, material 16, triangle 88, limb 32), or the
// writer misses the total and finish discards the blob.
void write_records(Writer &w, const HostMeshBuilder &b) {
  for (const BuilderTexture &t : std::span(b.textures.data, b.textures.count)) {
    w.u16(t.width);
    w.u16(t.height);
    for (uint8_t v : {t.wrap_s, t.wrap_t, t.mask_s, t.mask_t}) w.u8(v);
    w.u32(t.first_texel);
  }
  for (const HostMeshMaterial &m : std::span(b.materials.data, b.materials.count)) {
    w.u32(m.flags);
    w.u32(uint32_t(m.texture));
    w.bytes(m.color0, 4);
    w.bytes(m.color1, 4);
  }
  for (const HostMeshTriangle &t : std::span(b.triangles.data, b.triangles.count)) {
    w.u32(t.material);
    for (const HostMeshVertex &v : t.v) {
      for (float f : {v.x, v.y, v.z, v.u, v.v}) w.f32(f);
      // Signed normal components go out as their two's-complement bytes, then a zero pad byte,
      // then the vertex colour.
      for (uint8_t c : {uint8_t(v.nx), uint8_t(v.ny), uint8_t(v.nz), uint8_t(0), v.r, v.g, v.b, v.a}) w.u8(c);
    }
  }
  for (const BuilderDisplayList &d : std::span(b.display_lists.data, b.display_lists.count)) {
    w.bytes(d.name, kHostMeshNameSize);
    w.u32(d.first);
    w.u32(d.count);
  }
  for (const HostMeshLimb &l : std::span(b.limbs.data, b.limbs.count)) {
    w.u32(uint32_t(l.parent));
    w.u32(uint32_t(l.display_list));
    for (float f : l.translation) w.f32(f);
    for (float f : l.rotation) w.f32(f);
  }
  // rotation_count is not written: finish requires it to equal the limb count, which the header
  // carries.
  for (const BuilderPose &p : std::span(b.poses.data, b.poses.count)) {
    w.bytes(p.name, kHostMeshNameSize);
    for (float f : p.vector) w.f32(f);
    w.u32(p.first_rotation_word);
  }
  for (uint32_t t : std::span(b.texels.data, b.texels.count)) w.u32(t);
  for (float f : std::span(b.pose_data.data, b.pose_data.count)) w.f32(f);
}

const char *finish(const HostMeshBuilder &b, uint8_t *&blob, size_t &size) {
  if (b.failed) return "builder: out of memory during construction";
  if (!b.triangles.count || !b.display_lists.count || !b.limbs.count || !b.materials.count)
    return "builder: empty mesh";
  // Parents are checked here rather than in add_limb, so a limb may name a parent added after it;
  // only -1 and the indices of other limbs pass.
  for (uint32_t i = 0; i < b.limbs.count; i++) {
    const int32_t parent = b.limbs.data[i].parent;
    if (parent < -1 || parent >= int64_t(b.limbs.count) || parent == int64_t(i))
      return "builder: limb parent out of range";
  }
  for (uint32_t i = 0; i < b.poses.count; i++)
    if (b.poses.data[i].rotation_count != b.limbs.count) return "builder: pose limb count mismatch";

  // Sections packed in header order: six record sections, texels, pose data.
  const uint64_t section_bytes[8] = {
      uint64_t(b.textures.count) * kHostMeshTextureRecordSize,
      uint64_t(b.materials.count) * kHostMeshMaterialRecordSize,
      uint64_t(b.triangles.count) * kHostMeshTriangleRecordSize,
      uint64_t(b.display_lists.count) * kHostMeshDisplayListRecordSize,
      uint64_t(b.limbs.count) * kHostMeshLimbRecordSize,
      uint64_t(b.poses.count) * kHostMeshPoseRecordSize,
      uint64_t(b.texels.count) * 4,
      uint64_t(b.pose_data.count) * 4};
  // Offsets are running sums starting at the header size: with 2 textures the material section
  // starts at kHostMeshHeaderSize + 2 x kHostMeshTextureRecordSize. All sums are 64-bit, and the
  // size limit is checked before anything is allocated.
  uint64_t offsets[8];
  uint64_t total = kHostMeshHeaderSize;
  for (int s = 0; s < 8; s++) {
    offsets[s] = total;
    total += section_bytes[s];
  }
  if (total > kHostMeshMaxBlobSize) return "builder: size";

  // One allocation of exactly total bytes; the caller gets it only if the writer ends exactly at
  // total.
  Writer w{static_cast<uint8_t *>(std::malloc(total)), total, 0};
  if (!w.data) return "builder: out of memory";
  write_header(w, b, offsets, total);
  write_records(w, b);
  if (w.pos != total) {
    std::free(w.data);
    return "builder: size";
  }
  blob = w.data;
  size = total;
  return nullptr;
}

}  // namespace

// calloc gives every array null data and zero counts, which both reserve and destroy accept.
HostMeshBuilder *host_mesh_builder_create() {
  HostMeshBuilder *b = static_cast<HostMeshBuilder *>(std::calloc(1, sizeof(HostMeshBuilder)));
  if (!b) return nullptr;
  b->current_display_list = -1;
  b->model_scale = 1.0f;
  return b;
}

// Null is accepted; blobs from finish are separate allocations and are not freed here.
void host_mesh_builder_destroy(HostMeshBuilder *b) {
  if (!b) return;
  std::free(b->textures.data);
  std::free(b->materials.data);
  std::free(b->triangles.data);
  std::free(b->display_lists.data);
  std::free(b->limbs.data);
  std::free(b->poses.data);
  std::free(b->texels.data);
  std::free(b->pose_data.data);
  std::free(b);
}

int32_t host_mesh_builder_add_texture(HostMeshBuilder *b, uint32_t width, uint32_t height, uint32_t wrap_s,
                                      uint32_t wrap_t, uint32_t mask_s, uint32_t mask_t, const uint32_t *texels) {
  const BuilderTexture t{uint16_t(width), uint16_t(height), uint8_t(wrap_s), uint8_t(wrap_t),
                         uint8_t(mask_s), uint8_t(mask_t), 0};
  // Sides are limited to 1..1024, so words is at most 1048576 and the byte counts below cannot
  // overflow.
  if (!b || !texels || t.width < 1 || t.width > 1024 || t.height < 1 || t.height > 1024) return -1;
  const uint32_t words = uint32_t(t.width) * t.height;
  // Deduplication: a texture matching in every parameter and every texel returns the existing
  // index. The scan is linear, and texels are compared only when the parameters match.
  for (uint32_t i = 0; i < b->textures.count; i++) {
    const BuilderTexture &e = b->textures.data[i];
    if (e.width == t.width && e.height == t.height && e.wrap_s == t.wrap_s && e.wrap_t == t.wrap_t &&
        e.mask_s == t.mask_s && e.mask_t == t.mask_t &&
        std::memcmp(b->texels.data + e.first_texel, texels, words * sizeof(uint32_t)) == 0)
      return int32_t(i);
  }
  // Both reservations come before any write, so a failure leaves counts and the pool unchanged.
  if (!reserve(*b, b->textures, 1, kHostMeshTextureRecordSize) || !reserve(*b, b->texels, words, 4)) return -1;
  BuilderTexture stored = t;
  stored.first_texel = b->texels.count;
  std::memcpy(b->texels.data + b->texels.count, texels, words * sizeof(uint32_t));
  b->texels.count += words;
  return append(b->textures, stored);
}

int32_t host_mesh_builder_add_material(HostMeshBuilder *b, uint32_t flags, int32_t texture, const uint8_t *color0,
                                       const uint8_t *color1) {
  if (!b) return -1;
  // A textured material must name a texture already added; untextured ones store -1 whatever was
  // passed, so they deduplicate regardless of the texture argument.
  if ((flags & kHostMeshTextured) && (texture < 0 || uint32_t(texture) >= b->textures.count)) return -1;
  HostMeshMaterial m{flags, (flags & kHostMeshTextured) ? texture : -1, {255, 255, 255, 255}, {255, 255, 255, 255}};
  // A null colour stays opaque white.
  if (color0) std::memcpy(m.color0, color0, 4);
  if (color1) std::memcpy(m.color1, color1, 4);
  for (uint32_t i = 0; i < b->materials.count; i++) {
    const HostMeshMaterial &e = b->materials.data[i];
    if (e.flags == m.flags && e.texture == m.texture && std::memcmp(e.color0, m.color0, 4) == 0 &&
        std::memcmp(e.color1, m.color1, 4) == 0)
      return int32_t(i);
  }
  if (!reserve(*b, b->materials, 1, kHostMeshMaterialRecordSize)) return -1;
  return append(b->materials, m);
}

int32_t host_mesh_builder_begin_display_list(HostMeshBuilder *b, const char *name) {
  // Names must be non-empty and unique among display lists.
  if (!b || !name || !name[0] || name_taken(b->display_lists, name)) return -1;
  if (!reserve(*b, b->display_lists, 1, kHostMeshDisplayListRecordSize)) return -1;
  BuilderDisplayList d{};
  copy_name(d.name, name);
  // The new list starts at the current end of the triangle array and receives every later
  // add_triangle. Earlier lists are never extended again, which keeps each list's triangles
  // contiguous.
  d.first = b->triangles.count;
  b->current_display_list = append(b->display_lists, d);
  return b->current_display_list;
}

int host_mesh_builder_add_triangle(HostMeshBuilder *b, uint32_t material, const HostMeshVertex *vertices) {
  // Refused before any display list is begun, and for a material not yet added.
  if (!b || !vertices || b->current_display_list < 0 || material >= b->materials.count) return 0;
  if (!reserve(*b, b->triangles, 1, kHostMeshTriangleRecordSize)) return 0;
  HostMeshTriangle t;
  t.material = material;
  std::memcpy(t.v, vertices, sizeof t.v);
  append(b->triangles, t);
  // The triangle went to the end of the array, so raising the current list's count extends its
  // contiguous range.
  b->display_lists.data[b->current_display_list].count++;
  return 1;
}

int32_t host_mesh_builder_add_limb(HostMeshBuilder *b, int32_t parent, int32_t display_list,
                                   const float *translation, const float *rotation) {
  // display_list may be -1 for a limb without geometry, or else an existing list; finish checks
  // the parent.
  if (!b || !translation || !rotation || display_list < -1 || display_list >= int64_t(b->display_lists.count))
    return -1;
  if (!reserve(*b, b->limbs, 1, kHostMeshLimbRecordSize)) return -1;
  HostMeshLimb l{parent, display_list, {translation[0], translation[1], translation[2]},
                 {rotation[0], rotation[1], rotation[2]}};
  return append(b->limbs, l);
}

int32_t host_mesh_builder_add_pose(HostMeshBuilder *b, const char *name, const float *vector, const float *rotations,
                                   uint32_t count) {
  if (!b || !name || !vector || !rotations || count == 0 || name_taken(b->poses, name)) return -1;
  // Three floats per limb rotation, counted in 64 bits; the size limit in reserve refuses counts
  // whose data could not fit in a blob.
  const uint64_t words = 3ull * count;
  if (!reserve(*b, b->poses, 1, kHostMeshPoseRecordSize) || !reserve(*b, b->pose_data, words, 4)) return -1;
  BuilderPose p{};
  copy_name(p.name, name);
  std::memcpy(p.vector, vector, sizeof p.vector);
  p.first_rotation_word = b->pose_data.count;
  // Must equal the final limb count, or finish refuses the mesh.
  p.rotation_count = count;
  std::memcpy(b->pose_data.data + b->pose_data.count, rotations, words * sizeof(float));
  b->pose_data.count += uint32_t(words);
  return append(b->poses, p);
}

void host_mesh_builder_set_model_scale(HostMeshBuilder *b, float scale) {
  // Zero, negative and NaN scales are ignored and the previous value is kept.
  if (b && scale > 0.0f) b->model_scale = scale;
}

int host_mesh_builder_finish(const HostMeshBuilder *b, uint8_t **blob, size_t *size, const char **message) {
  uint8_t *out = nullptr;
  size_t out_size = 0;
  // Argument errors and build errors come back through the same message; on success message is set
  // to null.
  const char *error = (!b || !blob || !size) ? "builder: bad arguments" : finish(*b, out, out_size);
  if (message) *message = error;
  // blob and size are written only on success.
  if (error) return 0;
  *blob = out;
  *size = out_size;
  return 1;
}

// A null builder reports zero.
uint32_t host_mesh_builder_texture_count(const HostMeshBuilder *b) { return b ? b->textures.count : 0; }
uint32_t host_mesh_builder_material_count(const HostMeshBuilder *b) { return b ? b->materials.count : 0; }
uint32_t host_mesh_builder_triangle_count(const HostMeshBuilder *b) { return b ? b->triangles.count : 0; }
uint32_t host_mesh_builder_display_list_count(const HostMeshBuilder *b) { return b ? b->display_lists.count : 0; }
uint32_t host_mesh_builder_limb_count(const HostMeshBuilder *b) { return b ? b->limbs.count : 0; }
