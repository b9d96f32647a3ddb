// Mesh blobs: the byte format's rules, loading, lookups by name, limb
// placement and the record through which a caller describes one drawing.
// Nothing here prints; failures come back as constant "host_mesh: " texts.
#pragma once

#include <cstddef>
#include <cstdint>

// Loader limits shared with the builder.
inline constexpr uint64_t kHostMeshMaxBlobSize = 64ull << 20;
inline constexpr uint32_t kHostMeshMaxCount = 0x100000;
inline constexpr uint32_t kHostMeshHeaderSize = 84;
inline constexpr uint32_t kHostMeshTextureRecordSize = 12;
inline constexpr uint32_t kHostMeshMaterialRecordSize = 16;
inline constexpr uint32_t kHostMeshTriangleRecordSize = 88;
inline constexpr uint32_t kHostMeshDisplayListRecordSize = 40;
inline constexpr uint32_t kHostMeshLimbRecordSize = 32;
inline constexpr uint32_t kHostMeshPoseRecordSize = 48;
inline constexpr uint32_t kHostMeshNameSize = 32;

// Material flags.
enum : uint32_t {
  kHostMeshTextured = 0x1,
  kHostMeshVertexColor = 0x2,
  kHostMeshLit = 0x4,
  kHostMeshColor0Rgb = 0x8,
  kHostMeshColor0Alpha = 0x10,
  kHostMeshColor1Rgb = 0x20,
  kHostMeshColor1Alpha = 0x40,
  kHostMeshAlphaBlend = 0x80,
  kHostMeshAlphaTest = 0x100,
  kHostMeshCullA = 0x200,
  kHostMeshCullB = 0x400,
  kHostMeshBilinear = 0x800,
  kHostMeshNoDepthWrite = 0x1000,
  kHostMeshNoDepthTest = 0x2000,
  kHostMeshAdditive = 0x4000,
  kHostMeshColorLerp = 0x8000,
};

// In-memory vertex; in the blob one zero byte sits between normal and colour.
struct HostMeshVertex {
  float x, y, z;
  float u, v;  // texels
  int8_t nx, ny, nz;  // scaled by 127
  uint8_t r, g, b, a;
  uint8_t spare;
};

struct HostMeshTexture {
  uint16_t width, height;
  uint8_t wrap_s, wrap_t;  // 0 repeat, 1 mirror, 2 clamp
  uint8_t mask_s, mask_t;  // period 2^mask when non-zero
  const uint32_t *texels;  // width * height words, 0xAARRGGBB, row by row
};

struct HostMeshMaterial {
  uint32_t flags;
  int32_t texture;  // -1 for none
  uint8_t color0[4];  // red, green, blue, alpha
  uint8_t color1[4];
};

struct HostMeshTriangle {
  uint32_t material;
  HostMeshVertex v[3];
};

struct HostMeshDisplayList {
  char name[kHostMeshNameSize];
  uint32_t first;
  uint32_t count;
};

struct HostMeshLimb {
  int32_t parent;  // -1 for a root
  int32_t display_list;  // -1 for none
  float translation[3];
  float rotation[3];  // rest rotation, degrees
};

struct HostMeshPose {
  char name[kHostMeshNameSize];
  float vector[3];
  const float *rotations;  // limb count triples, degrees
};

struct HostMesh {
  uint32_t texture_count, material_count, triangle_count, display_list_count, limb_count, pose_count;
  HostMeshTexture *textures;
  HostMeshMaterial *materials;
  HostMeshTriangle *triangles;
  HostMeshDisplayList *display_lists;
  HostMeshLimb *limbs;
  HostMeshPose *poses;
  uint32_t *limb_order;  // every parent before its children
  float model_scale;  // kept for the caller; drawing does not apply it
  float bounds_min[3], bounds_max[3];  // rest pose
  uint8_t *blob;
  uint64_t blob_size;
  uint32_t *texels;
  float *pose_data;
};

// 3 x 4 row-major affine matrix: m00 m01 m02 tx, m10 m11 m12 ty, m20 m21 m22 tz.
struct HostMeshMatrix {
  float m[12];
};

struct HostMeshLimbPlacement {
  HostMeshMatrix world;
  int32_t display_list;  // after the limb callback
  uint32_t visible;
};

struct HostMeshInstance {
  int32_t display_list;
  HostMeshMatrix matrix;  // list positions straight into view space
  float alpha;  // multiplies the tint's alpha
};

struct HostMeshDrawStats {
  int32_t limbs_drawn;
  int32_t triangles_submitted;
  int32_t triangles_rasterised;
  int32_t pixels_written;
  int32_t min_x, min_y, max_x, max_y;
};

// Maps a view-space point to target pixels.
typedef void (*HostMeshProjectFn)(void *user, float x, float y, float z, float *out_x, float *out_y);
// May change a limb's display list, translation and rotation; non-zero draws it.
typedef int (*HostMeshLimbFn)(void *user, uint32_t limb, int32_t *display_list, float *translation,
                              float *rotation);

inline constexpr int kHostMeshMaxInstances = 8;

struct HostMeshDrawParams {
  const HostMesh *mesh;
  int32_t pose_index;
  HostMeshMatrix model;
  HostMeshProjectFn project;
  void *project_user;
  float near_z;
  HostMeshLimbFn limb_callback;
  void *limb_user;
  uint32_t *target;  // 0xAARRGGBB
  int64_t target_pitch;  // bytes
  int32_t target_width, target_height;
  int32_t clip_x, clip_y, clip_width, clip_height;
  int32_t supersample;
  uint32_t winding;
  float light_dir[3];
  float ambient, diffuse;
  float tint[4];
  uint32_t empty_target;
  const HostMeshInstance *instances;
  int32_t instance_count;
  HostMeshDrawStats *stats;
};

// Loads a private copy of the blob; null with *message set on the first broken rule.
HostMesh *host_mesh_load(const void *blob, uint64_t size, const char **message);
void host_mesh_free(HostMesh *mesh);

int32_t host_mesh_find_display_list(const HostMesh *mesh, const char *name);
int32_t host_mesh_find_pose(const HostMesh *mesh, const char *name);
int host_mesh_display_list_bounds(const HostMesh *mesh, int32_t display_list, float *min_out, float *max_out);

HostMeshMatrix *host_mesh_matrix_compose(HostMeshMatrix *out, const float *rotation3x3, float scale,
                                         const float *translation);
HostMeshMatrix host_mesh_matrix_identity();
HostMeshMatrix host_mesh_matrix_multiply(const HostMeshMatrix &a, const HostMeshMatrix &b);
void host_mesh_matrix_apply(const HostMeshMatrix &m, const float *p, float *out);

void host_mesh_draw_params_init(HostMeshDrawParams *params);

// Places every limb of params->mesh in its limb order into `out` (limb count entries).
void host_mesh_place_limbs(const HostMeshDrawParams &params, HostMeshLimbPlacement *out);

int host_mesh_limb_origin(const HostMeshDrawParams *params, int32_t limb, float *out);
