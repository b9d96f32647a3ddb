/*
 * Turns a mesh blob into a HostMesh. load copies the blob, check_header validates the header
 * against the blob size, and fill_mesh allocates every array, copies the texel words and pose
 * floats, then runs the section loaders so that each one checks indices only against sections
 * already loaded. The first failing step returns a constant text; host_mesh_load then frees the
 * partial mesh. A mesh that loads fully gets rest-pose bounds from host_mesh_place_limbs, which
 * walks limb_order so each parent's world matrix is ready before a child reads it.
 */
#include "mods/host_mesh.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Limb and pose rotations are stored in degrees; local_matrix converts them with this factor.
constexpr float kDegreesToRadians = 0.017453292f;
// Vertex components above this magnitude are rejected; the negated comparison in load_triangles
// also rejects NaN and infinities.
constexpr float kMaxCoordinate = 1000000.0f;

// Little-endian whatever the host byte order.
uint32_t read_u32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t read_u16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
int32_t read_i32(const uint8_t *p) { return int32_t(read_u32(p)); }
// memcpy reinterprets the bits without breaking aliasing rules.
float read_f32(const uint8_t *p) {
  uint32_t bits = read_u32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
void read_f32s(const uint8_t *p, float *out, int n) {
  for (int i = 0; i < n; i++) out[i] = read_f32(p + 4 * i);
}
// Used for limb and pose values, which have no magnitude limit, unlike vertex components.
bool all_finite(const float *v, int n) {
  for (int i = 0; i < n; i++)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// Header offsets of the six counts and the six record sections, in the same order.
enum Section { kTextures, kMaterials, kTriangles, kDisplayLists, kLimbs, kPoses, kSectionCount };
// Indexed by Section, both for the containment check in check_header and for addressing in
// record().
constexpr uint32_t kRecordSize[kSectionCount] = {kHostMeshTextureRecordSize,  kHostMeshMaterialRecordSize,
                                                 kHostMeshTriangleRecordSize, kHostMeshDisplayListRecordSize,
                                                 kHostMeshLimbRecordSize,     kHostMeshPoseRecordSize};

// Blob layout: counts at bytes 12 to 35, model_scale at 36, section offsets at 40 to 63, texel
// offset and size at 64 and 68, pose data offset and size at 72 and 76, total size at 80.
struct Header {
  uint32_t count[kSectionCount];
  float model_scale;
  uint32_t offset[kSectionCount];
  uint32_t texel_offset, texel_size, pose_data_offset, pose_data_size;
};

// Rules 2 to 7, on the header alone.
const char *check_header(const uint8_t *b, uint64_t size, Header &h) {
  // load has already ensured at least 84 bytes, so every header read up to byte 83 is in range.
  if (std::memcmp(b, "N64MESHB", 8) != 0) return "host_mesh: bad magic";
  if (read_u32(b + 8) != 1) return "host_mesh: unsupported version";
  for (int s = 0; s < kSectionCount; s++) {
    h.count[s] = read_u32(b + 12 + 4 * s);
    if (h.count[s] > kHostMeshMaxCount) return "host_mesh: count out of range";
  }
  // The stored total must equal the exact byte count given to load; trailing bytes fail too.
  if (read_u32(b + 80) != size) return "host_mesh: total_size mismatch";
  h.model_scale = read_f32(b + 36);
  // Zero, negative, NaN and infinite scales are all refused.
  if (!std::isfinite(h.model_scale) || !(h.model_scale > 0.0f)) return "host_mesh: bad model_scale";
  for (int s = 0; s < kSectionCount; s++) h.offset[s] = read_u32(b + 40 + 4 * s);
  h.texel_offset = read_u32(b + 64);
  h.texel_size = read_u32(b + 68);
  h.pose_data_offset = read_u32(b + 72);
  h.pose_data_size = read_u32(b + 76);
  // The low two bits of an OR are zero only when they are zero in every operand, so one test
  // covers all four values.
  bool aligned = (h.texel_offset | h.texel_size | h.pose_data_offset | h.pose_data_size) % 4 == 0;
  // Sums are widened to 64 bits so a large offset plus size cannot wrap. Only containment in the
  // blob is tested here; sections are not checked against each other.
  bool inside = uint64_t(h.texel_offset) + h.texel_size <= size &&
                uint64_t(h.pose_data_offset) + h.pose_data_size <= size;
  for (int s = 0; s < kSectionCount; s++) {
    aligned = aligned && h.offset[s] % 4 == 0;
    inside = inside && uint64_t(h.offset[s]) + uint64_t(h.count[s]) * kRecordSize[s] <= size;
  }
  if (!aligned || !inside) return "host_mesh: section out of bounds";
  // Textures and poses may be absent, but a mesh needs at least one material, triangle, display
  // list and limb.
  if (h.count[kDisplayLists] == 0 || h.count[kTriangles] == 0 || h.count[kLimbs] == 0 ||
      h.count[kMaterials] == 0)
    return "host_mesh: empty mesh";
  return nullptr;
}

// Valid only after check_header proved the section lies inside the blob, and only for i below its
// count.
const uint8_t *record(const uint8_t *b, const Header &h, Section s, uint32_t i) {
  return b + h.offset[s] + uint64_t(i) * kRecordSize[s];
}

template <typename T>
T *allocate_array(uint64_t count) {
  // At least one zeroed element, so a zero count still gives a non-null pointer and fill_mesh
  // reads null only as allocation failure.
  return static_cast<T *>(std::calloc(count ? count : 1, sizeof(T)));
}

const char *load_textures(HostMesh &m, const uint8_t *b, const Header &h) {
  // texel_size was checked to be a multiple of 4.
  uint64_t words = h.texel_size / 4;
  for (uint32_t i = 0; i < m.texture_count; i++) {
    const uint8_t *r = record(b, h, kTextures, i);
    HostMeshTexture &t = m.textures[i];
    t.width = read_u16(r);
    t.height = read_u16(r + 2);
    t.wrap_s = r[4];
    t.wrap_t = r[5];
    t.mask_s = r[6];
    t.mask_t = r[7];
    uint32_t first = read_u32(r + 8);
    // Example: first = 10 with a 4 x 4 texture uses words 10 to 25, so at least 26 words are
    // needed.
    if (t.width < 1 || t.width > 1024 || t.height < 1 || t.height > 1024 || t.wrap_s > 2 || t.wrap_t > 2 ||
        t.mask_s > 10 || t.mask_t > 10 || uint64_t(first) + uint64_t(t.width) * t.height > words)
      return "host_mesh: invalid texture record";
    // Points into the mesh's own texel copy, valid until host_mesh_free.
    t.texels = m.texels + first;
  }
  return nullptr;
}

const char *load_materials(HostMesh &m, const uint8_t *b, const Header &h) {
  for (uint32_t i = 0; i < m.material_count; i++) {
    const uint8_t *r = record(b, h, kMaterials, i);
    HostMeshMaterial &mat = m.materials[i];
    mat.flags = read_u32(r);
    mat.texture = read_i32(r + 4);
    std::memcpy(mat.color0, r + 8, 4);
    std::memcpy(mat.color1, r + 12, 4);
    // -1 is allowed only without the textured flag; with no textures every material must use -1.
    if (mat.texture < -1 || mat.texture >= int64_t(m.texture_count) ||
        ((mat.flags & kHostMeshTextured) && mat.texture == -1))
      return "host_mesh: invalid material texture";
  }
  return nullptr;
}

const char *load_triangles(HostMesh &m, const uint8_t *b, const Header &h) {
  for (uint32_t i = 0; i < m.triangle_count; i++) {
    const uint8_t *r = record(b, h, kTriangles, i);
    HostMeshTriangle &tri = m.triangles[i];
    tri.material = read_u32(r);
    // Materials are already loaded, so material_count is final here.
    if (tri.material >= m.material_count) return "host_mesh: triangle material out of range";
    for (int k = 0; k < 3; k++) {
      // Each vertex is 28 bytes from record offset 4: five floats, three signed normal bytes, one
      // skipped byte, four colour bytes; 4 + 3 * 28 gives the 88-byte record.
      const uint8_t *p = r + 4 + 28 * k;
      HostMeshVertex &v = tri.v[k];
      float coords[5];
      read_f32s(p, coords, 5);
      for (float c : coords)
        if (!(std::fabs(c) <= kMaxCoordinate)) return "host_mesh: non-finite vertex";
      v.x = coords[0];
      v.y = coords[1];
      v.z = coords[2];
      v.u = coords[3];
      v.v = coords[4];
      v.nx = int8_t(p[20]);
      v.ny = int8_t(p[21]);
      v.nz = int8_t(p[22]);
      v.r = p[24];
      v.g = p[25];
      v.b = p[26];
      v.a = p[27];
      // Zeroed rather than taken from the skipped blob byte.
      v.spare = 0;
    }
  }
  return nullptr;
}

const char *load_display_lists(HostMesh &m, const uint8_t *b, const Header &h) {
  for (uint32_t i = 0; i < m.display_list_count; i++) {
    const uint8_t *r = record(b, h, kDisplayLists, i);
    HostMeshDisplayList &dl = m.display_lists[i];
    // The last byte is forced to NUL, so a name filling all 32 bytes keeps 31 characters.
    std::memcpy(dl.name, r, kHostMeshNameSize);
    dl.name[kHostMeshNameSize - 1] = '\0';
    dl.first = read_u32(r + 32);
    dl.count = read_u32(r + 36);
    // An empty list is allowed, and its first may then equal triangle_count.
    if (uint64_t(dl.first) + dl.count > m.triangle_count) return "host_mesh: display list range out of bounds";
  }
  return nullptr;
}

const char *load_limbs(HostMesh &m, const uint8_t *b, const Header &h) {
  for (uint32_t i = 0; i < m.limb_count; i++) {
    const uint8_t *r = record(b, h, kLimbs, i);
    HostMeshLimb &limb = m.limbs[i];
    limb.parent = read_i32(r);
    limb.display_list = read_i32(r + 4);
    read_f32s(r + 8, limb.translation, 3);
    read_f32s(r + 20, limb.rotation, 3);
    // A limb naming itself as parent fails here; longer parent cycles are caught in order_limbs.
    if (limb.parent < -1 || limb.parent >= int64_t(m.limb_count) || limb.parent == int64_t(i) ||
        limb.display_list < -1 || limb.display_list >= int64_t(m.display_list_count) ||
        !all_finite(limb.translation, 3) || !all_finite(limb.rotation, 3))
      return "host_mesh: invalid limb record";
  }
  return nullptr;
}

// The order of repeated passes in index order, each taking every limb whose
// parent is a root or already taken: a limb lands in its parent's pass when
// the parent has the lower index, else in the pass after. Computed from that
// rule in linear time, so long chains listed child first stay cheap.
const char *order_limbs(HostMesh &m) {
  const uint32_t n = m.limb_count;
  // Both markers lie above any real pass number, which is always below n.
  constexpr uint32_t kUnknown = 0xFFFFFFFF, kVisiting = 0xFFFFFFFE;
  uint32_t *pass = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * n));
  uint32_t *path = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * (n + 1)));
  if (!pass || !path) {
    std::free(pass);
    std::free(path);
    return "host_mesh: out of memory";
  }
  for (uint32_t i = 0; i < n; i++) pass[i] = kUnknown;
  const char *error = nullptr;
  // Walks up parents from each limb until a root or an already numbered limb, stacking the path,
  // then numbers the path on the way back down; each limb is walked up through only once, so the
  // whole loop is linear.
  for (uint32_t start = 0; start < n && !error; start++) {
    uint32_t depth = 0;
    uint32_t at = start;
    while (pass[at] == kUnknown && m.limbs[at].parent >= 0) {
      pass[at] = kVisiting;
      path[depth++] = at;
      at = uint32_t(m.limbs[at].parent);
    }
    // A limb still marked visiting means the walk came back onto its own path.
    if (pass[at] == kVisiting) {
      error = "host_mesh: limb parent cycle";
      break;
    }
    if (pass[at] == kUnknown) pass[at] = 0;  // a root
    while (depth > 0) {
      uint32_t child = path[--depth];
      // Example: limb 0 with parent 1, and limb 1 a root. The walk from 0 reaches 1 with pass 0,
      // and since 1 > 0 limb 0 gets pass 1, giving order 1, 0. If instead limb 0 is the root and
      // limb 1 its child, limb 1 shares pass 0 and the order is 0, 1.
      pass[child] = pass[at] + (at > child ? 1 : 0);
      at = child;
    }
  }
  if (!error) {
    // Counting sort by pass; index order within a pass. `path` counts limbs per pass.
    for (uint32_t i = 0; i <= n; i++) path[i] = 0;
    for (uint32_t i = 0; i < n; i++) path[pass[i] + 1]++;
    for (uint32_t p = 1; p <= n; p++) path[p] += path[p - 1];
    // Filling in increasing i keeps index order within each pass.
    for (uint32_t i = 0; i < n; i++) m.limb_order[path[pass[i]]++] = i;
  }
  std::free(pass);
  std::free(path);
  return error;
}

const char *load_poses(HostMesh &m, const uint8_t *b, const Header &h) {
  uint64_t words = h.pose_data_size / 4;
  for (uint32_t i = 0; i < m.pose_count; i++) {
    const uint8_t *r = record(b, h, kPoses, i);
    HostMeshPose &pose = m.poses[i];
    std::memcpy(pose.name, r, kHostMeshNameSize);
    pose.name[kHostMeshNameSize - 1] = '\0';
    read_f32s(r + 32, pose.vector, 3);
    uint32_t first = read_u32(r + 44);
    // first and 3 * limb_count are both multiples of 3, so passing this check also keeps the range
    // inside the whole triples copied into pose_data. Example: 2 limbs with first = 3 need at
    // least 9 words.
    if (first % 3 != 0 || uint64_t(first) + 3ull * m.limb_count > words || !all_finite(pose.vector, 3))
      return "host_mesh: invalid pose record";
    // Rotations read the mesh's pose_data copy, not the blob.
    pose.rotations = m.pose_data + first;
    if (!all_finite(pose.rotations, int(3 * m.limb_count))) return "host_mesh: non-finite pose rotation";
  }
  return nullptr;
}

// Bounds stay zero when placement memory fails or no limb is visible.
void compute_bounds(HostMesh &m) {
  for (int k = 0; k < 3; k++) m.bounds_min[k] = m.bounds_max[k] = 0.0f;
  HostMeshLimbPlacement *placed =
      static_cast<HostMeshLimbPlacement *>(std::malloc(sizeof(HostMeshLimbPlacement) * m.limb_count));
  if (!placed) return;
  // Defaults mean no pose, the identity model and no callback, so this is the rest pose, and only
  // limbs with a display list are visible.
  HostMeshDrawParams params;
  host_mesh_draw_params_init(&params);
  params.mesh = &m;
  host_mesh_place_limbs(params, placed);
  bool any = false;
  float lo[3], hi[3];
  for (uint32_t i = 0; i < m.limb_count; i++) {
    if (!placed[i].visible) continue;
    const HostMeshDisplayList &dl = m.display_lists[placed[i].display_list];
    for (uint32_t t = dl.first; t < dl.first + dl.count; t++) {
      for (const HostMeshVertex &v : m.triangles[t].v) {
        float p[3] = {v.x, v.y, v.z}, w[3];
        host_mesh_matrix_apply(placed[i].world, p, w);
        for (int k = 0; k < 3; k++) {
          // The first vertex seeds lo and hi, so no infinity sentinels are needed.
          lo[k] = any ? std::fmin(lo[k], w[k]) : w[k];
          hi[k] = any ? std::fmax(hi[k], w[k]) : w[k];
        }
        any = true;
      }
    }
  }
  std::free(placed);
  if (!any) return;
  for (int k = 0; k < 3; k++) {
    m.bounds_min[k] = lo[k];
    m.bounds_max[k] = hi[k];
  }
}

const char *fill_mesh(HostMesh &m, const uint8_t *b, const Header &h) {
  m.texture_count = h.count[kTextures];
  m.material_count = h.count[kMaterials];
  m.triangle_count = h.count[kTriangles];
  m.display_list_count = h.count[kDisplayLists];
  m.limb_count = h.count[kLimbs];
  m.pose_count = h.count[kPoses];
  m.model_scale = h.model_scale;
  uint64_t texel_words = h.texel_size / 4;
  // Truncates to whole triples; a size of 16 bytes keeps 3 floats.
  uint64_t pose_triples = h.pose_data_size / 12;
  m.textures = allocate_array<HostMeshTexture>(m.texture_count);
  m.materials = allocate_array<HostMeshMaterial>(m.material_count);
  m.triangles = allocate_array<HostMeshTriangle>(m.triangle_count);
  m.display_lists = allocate_array<HostMeshDisplayList>(m.display_list_count);
  m.limbs = allocate_array<HostMeshLimb>(m.limb_count);
  m.poses = allocate_array<HostMeshPose>(m.pose_count);
  m.limb_order = allocate_array<uint32_t>(m.limb_count);
  m.texels = allocate_array<uint32_t>(texel_words);
  m.pose_data = allocate_array<float>(pose_triples * 3);
  if (!m.textures || !m.materials || !m.triangles || !m.display_lists || !m.limbs || !m.poses || !m.limb_order ||
      !m.texels || !m.pose_data)
    return "host_mesh: out of memory";
  for (uint64_t i = 0; i < texel_words; i++) m.texels[i] = read_u32(b + h.texel_offset + 4 * i);
  // The blob is at most 64 MiB, so the float count fits an int.
  read_f32s(b + h.pose_data_offset, m.pose_data, int(pose_triples * 3));

  // Materials index textures, triangles index materials, display lists index triangles, and limbs
  // index display lists, so this order is required; order_limbs needs every parent already
  // validated.
  const char *error = load_textures(m, b, h);
  if (!error) error = load_materials(m, b, h);
  if (!error) error = load_triangles(m, b, h);
  if (!error) error = load_display_lists(m, b, h);
  if (!error) error = load_limbs(m, b, h);
  if (!error) error = order_limbs(m);
  if (!error) error = load_poses(m, b, h);
  return error;
}

const char *load(HostMesh *&mesh, const void *blob, uint64_t size) {
  if (!blob || size < kHostMeshHeaderSize || size > kHostMeshMaxBlobSize)
    return "host_mesh: blob missing or implausible size";
  // mesh is set as soon as it exists so host_mesh_load can free a partial mesh; its zeroed
  // pointers make freeing never-allocated arrays harmless.
  mesh = static_cast<HostMesh *>(std::calloc(1, sizeof(HostMesh)));
  if (!mesh) return "host_mesh: out of memory";
  mesh->blob = static_cast<uint8_t *>(std::malloc(size));
  if (!mesh->blob) return "host_mesh: out of memory";
  // Every section is read from this private copy, which the mesh keeps until host_mesh_free.
  std::memcpy(mesh->blob, blob, size);
  mesh->blob_size = size;
  Header h;
  const char *error = check_header(mesh->blob, size, h);
  if (!error) error = fill_mesh(*mesh, mesh->blob, h);
  // Only a fully validated mesh gets bounds, since placement indexes limbs, lists and triangles
  // freely.
  if (!error) compute_bounds(*mesh);
  return error;
}

template <typename Record>
int32_t find_named(const Record *records, uint32_t count, const char *name) {
  // The first record whose name matches within 32 bytes wins.
  if (!records || !name) return -1;
  for (uint32_t i = 0; i < count; i++)
    if (std::strncmp(records[i].name, name, kHostMeshNameSize) == 0) return int32_t(i);
  return -1;
}

// Applied to a point: x rotation first, then y, then z, then the translation.
HostMeshMatrix local_matrix(const float *t, const float *r) {
  float sx = std::sin(r[0] * kDegreesToRadians), cx = std::cos(r[0] * kDegreesToRadians);
  float sy = std::sin(r[1] * kDegreesToRadians), cy = std::cos(r[1] * kDegreesToRadians);
  float sz = std::sin(r[2] * kDegreesToRadians), cz = std::cos(r[2] * kDegreesToRadians);
  // T * Rz * Ry * Rx
  return {{cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx, t[0],  //
           sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx, t[1],  //
           -sy, cy * sx, cy * cx, t[2]}};
}

}  // namespace

HostMesh *host_mesh_load(const void *blob, uint64_t size, const char **message) {
  HostMesh *mesh = nullptr;
  const char *error = load(mesh, blob, size);
  if (error) {
    host_mesh_free(mesh);
    mesh = nullptr;
  }
  // On success *message is set to null.
  if (message) *message = error;
  return mesh;
}

// Frees a partially loaded mesh as well as a full one.
void host_mesh_free(HostMesh *mesh) {
  if (!mesh) return;
  std::free(mesh->textures);
  std::free(mesh->materials);
  std::free(mesh->triangles);
  std::free(mesh->display_lists);
  std::free(mesh->limbs);
  std::free(mesh->poses);
  std::free(mesh->limb_order);
  std::free(mesh->texels);
  std::free(mesh->pose_data);
  std::free(mesh->blob);
  std::free(mesh);
}

int32_t host_mesh_find_display_list(const HostMesh *mesh, const char *name) {
  return mesh ? find_named(mesh->display_lists, mesh->display_list_count, name) : -1;
}

int32_t host_mesh_find_pose(const HostMesh *mesh, const char *name) {
  return mesh ? find_named(mesh->poses, mesh->pose_count, name) : -1;
}

// Bounds are in the list's own coordinates, without any limb transform; 0 for a bad index or an
// empty list.
int host_mesh_display_list_bounds(const HostMesh *mesh, int32_t display_list, float *min_out, float *max_out) {
  if (!mesh || display_list < 0 || uint32_t(display_list) >= mesh->display_list_count) return 0;
  const HostMeshDisplayList &dl = mesh->display_lists[display_list];
  if (dl.count == 0) return 0;
  const HostMeshVertex &v0 = mesh->triangles[dl.first].v[0];
  float lo[3] = {v0.x, v0.y, v0.z}, hi[3] = {v0.x, v0.y, v0.z};
  for (uint32_t t = dl.first; t < dl.first + dl.count; t++) {
    for (const HostMeshVertex &v : mesh->triangles[t].v) {
      const float p[3] = {v.x, v.y, v.z};
      for (int k = 0; k < 3; k++) {
        lo[k] = std::fmin(lo[k], p[k]);
        hi[k] = std::fmax(hi[k], p[k]);
      }
    }
  }
  if (min_out) std::memcpy(min_out, lo, sizeof lo);
  if (max_out) std::memcpy(max_out, hi, sizeof hi);
  return 1;
}

HostMeshMatrix *host_mesh_matrix_compose(HostMeshMatrix *out, const float *rotation3x3, float scale,
                                         const float *translation) {
  // A null out or rotation returns out unchanged; a null translation gives a zero translation
  // column.
  if (!out || !rotation3x3) return out;
  for (int row = 0; row < 3; row++) {
    for (int col = 0; col < 3; col++) out->m[row * 4 + col] = rotation3x3[row * 3 + col] * scale;
    out->m[row * 4 + 3] = translation ? translation[row] : 0.0f;
  }
  return out;
}

HostMeshMatrix host_mesh_matrix_identity() { return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}}; }

// Treats both matrices as having an implicit last row 0 0 0 1.
HostMeshMatrix host_mesh_matrix_multiply(const HostMeshMatrix &a, const HostMeshMatrix &b) {
  HostMeshMatrix r;
  for (int row = 0; row < 3; row++) {
    const float *ar = a.m + row * 4;
    for (int col = 0; col < 4; col++)
      r.m[row * 4 + col] = ar[0] * b.m[col] + ar[1] * b.m[4 + col] + ar[2] * b.m[8 + col];
    // Only the translation column takes a's own translation on top of a's rotation applied to b's.
    r.m[row * 4 + 3] += ar[3];
  }
  return r;
}

void host_mesh_matrix_apply(const HostMeshMatrix &m, const float *p, float *out) {
  for (int row = 0; row < 3; row++)
    out[row] = m.m[row * 4] * p[0] + m.m[row * 4 + 1] * p[1] + m.m[row * 4 + 2] * p[2] + m.m[row * 4 + 3];
}

// Ambient 1 with a white tint leaves colours unchanged; the light points along negative z.
void host_mesh_draw_params_init(HostMeshDrawParams *params) {
  if (!params) return;
  std::memset(params, 0, sizeof *params);
  params->pose_index = -1;
  params->model = host_mesh_matrix_identity();
  params->near_z = 1.0f;
  params->supersample = 1;
  params->light_dir[2] = -1.0f;
  params->ambient = 1.0f;
  for (float &t : params->tint) t = 1.0f;
}

void host_mesh_place_limbs(const HostMeshDrawParams &params, HostMeshLimbPlacement *out) {
  const HostMesh &m = *params.mesh;
  // An out-of-range pose_index silently falls back to rest rotations.
  const bool posed = params.pose_index >= 0 && uint32_t(params.pose_index) < m.pose_count;
  for (uint32_t k = 0; k < m.limb_count; k++) {
    const uint32_t i = m.limb_order[k];
    const HostMeshLimb &limb = m.limbs[i];
    int32_t display_list = limb.display_list;
    float translation[3], rotation[3];
    std::memcpy(translation, limb.translation, sizeof translation);
    // Poses replace only rotations; translations always come from the limb record.
    std::memcpy(rotation, posed ? m.poses[params.pose_index].rotations + 3 * i : limb.rotation, sizeof rotation);
    bool visible;
    if (params.limb_callback) {
      int drawn = params.limb_callback(params.limb_user, i, &display_list, translation, rotation);
      // A display list set by the callback that is out of range hides the limb instead of failing.
      if (display_list < -1 || display_list >= int64_t(m.display_list_count)) {
        display_list = -1;
        visible = false;
      } else {
        visible = drawn != 0 && display_list != -1;
      }
    } else {
      visible = display_list >= 0;
    }
    // out[limb.parent] is already filled because limb_order puts every parent first.
    const HostMeshMatrix &parent = limb.parent >= 0 ? out[limb.parent].world : params.model;
    out[i].world = host_mesh_matrix_multiply(parent, local_matrix(translation, rotation));
    out[i].display_list = display_list;
    out[i].visible = visible ? 1 : 0;
  }
}

// Places every limb to read one of them, then returns that limb's world translation column; 0 for
// bad arguments or when placement memory fails.
int host_mesh_limb_origin(const HostMeshDrawParams *params, int32_t limb, float *out) {
  if (!params || !params->mesh || !out || limb < 0 || uint32_t(limb) >= params->mesh->limb_count) return 0;
  HostMeshLimbPlacement *placed =
      static_cast<HostMeshLimbPlacement *>(std::malloc(sizeof(HostMeshLimbPlacement) * params->mesh->limb_count));
  if (!placed) return 0;
  host_mesh_place_limbs(*params, placed);
  const HostMeshMatrix &w = placed[limb].world;
  out[0] = w.m[3];
  out[1] = w.m[7];
  out[2] = w.m[11];
  std::free(placed);
  return 1;
}
