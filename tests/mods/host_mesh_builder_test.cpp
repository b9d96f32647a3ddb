/*
 * Tests a builder that collects textures, materials, triangles grouped in named display lists, a
 * limb hierarchy and poses, then packs them into one blob. The blob starts with the magic
 * "N64MESHB" and a header of counts and offsets. Most add calls return the index of the new or
 * matching record, or -1 on refusal; add_triangle instead returns 1 or 0. Equal textures and
 * materials share their first index. Limb parents and pose sizes are checked only by finish, and a
 * refused finish leaves the builder open to further calls. The mesh_test helpers (make_builder,
 * finish, load, get_u32 and the k*At header offsets) read blobs back, and the last test
 * round-trips random models through the loader.
 */
#include "mods/host_mesh_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "mods/mesh_fixture.h"

namespace {

using namespace mesh_test;

// The four texel words of a 2x2 texture.
const uint32_t kTexels2x2[4] = {1, 2, 3, 4};

// Material, display list, triangle and limb: the least a blob needs.
void add_minimal_model(HostMeshBuilder *b) {
  // Flags 0 with texture -1 is untextured, so no texture is needed. On an empty builder the
  // material gets index 0.
  int32_t material = host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "body");
  const HostMeshVertex tri[3] = {vertex(0, 0, 1), vertex(1, 0, 1), vertex(0, 1, 1)};
  host_mesh_builder_add_triangle(b, uint32_t(material), tri);
  // A root limb (parent -1) that draws display list 0, with zero translation and rotation.
  host_mesh_builder_add_limb(b, -1, 0, kZero3, kZero3);
}

// Completes the model and returns the texel section size from the header in 32-bit words, so
// deduplication can be seen in the bytes actually stored.
uint32_t finished_texel_words(HostMeshBuilder *b) {
  add_minimal_model(b);
  return get_u32(finish(b), kTexelSizeAt) / 4;
}

// Each case runs on its own fresh builder and returns the values to compare, in order, with
// expected.
struct IndexCase {
  const char *what;
  std::function<std::vector<int64_t>(HostMeshBuilder *)> run;
  std::vector<int64_t> expected;
};

TEST(HostMeshBuilder, AddOperationsDeduplicateAndRefuse) {
  const IndexCase cases[] = {
      {"same texture twice: one index, texels once",
       [](HostMeshBuilder *b) {
         // The arguments after the size are wrap_s, wrap_t, mask_s and mask_t. Equal values and
         // texels give index 0 twice, and 4 words means the 2x2 texels are stored once.
         int64_t a = host_mesh_builder_add_texture(b, 2, 2, 1, 2, 3, 4, kTexels2x2);
         int64_t c = host_mesh_builder_add_texture(b, 2, 2, 1, 2, 3, 4, kTexels2x2);
         return std::vector<int64_t>{a, c, host_mesh_builder_texture_count(b), finished_texel_words(b)};
       },
       {0, 0, 1, 4}},
      {"one texel changed: new texture",
       [](HostMeshBuilder *b) {
         // Differing only in the last texel gives index 1, and the section holds 8 words, 4 for
         // each texture.
         const uint32_t other[4] = {1, 2, 3, 5};
         host_mesh_builder_add_texture(b, 2, 2, 0, 0, 0, 0, kTexels2x2);
         return std::vector<int64_t>{host_mesh_builder_add_texture(b, 2, 2, 0, 0, 0, 0, other),
                                     finished_texel_words(b)};
       },
       {1, 8}},
      {"mask changed: new texture",
       [](HostMeshBuilder *b) {
         // Only mask_s differs (0 against 1), and that alone makes a second texture.
         host_mesh_builder_add_texture(b, 2, 2, 0, 0, 0, 0, kTexels2x2);
         return std::vector<int64_t>{host_mesh_builder_add_texture(b, 2, 2, 0, 0, 1, 0, kTexels2x2)};
       },
       {1}},
      {"texture sizes are taken as 16 bits and must be 1 to 1024",
       [](HostMeshBuilder *b) {
         // Width 0 and width 1025 are out of range, and null texels are refused. 0x10002 keeps its
         // low 16 bits, 2, and is accepted as the first texture, index 0.
         return std::vector<int64_t>{host_mesh_builder_add_texture(b, 0, 2, 0, 0, 0, 0, kTexels2x2),
                                     host_mesh_builder_add_texture(b, 1025, 1, 0, 0, 0, 0, kTexels2x2),
                                     host_mesh_builder_add_texture(b, 2, 2, 0, 0, 0, 0, nullptr),
                                     host_mesh_builder_add_texture(b, 0x10002, 2, 0, 0, 0, 0, kTexels2x2)};
       },
       {-1, -1, -1, 0}},
      {"untextured material with texture 7 and -1 is one material",
       [](HostMeshBuilder *b) {
         // Without the textured flag the texture argument is ignored, so 7 and -1 match as one
         // material.
         return std::vector<int64_t>{host_mesh_builder_add_material(b, 0x2, 7, nullptr, nullptr),
                                     host_mesh_builder_add_material(b, 0x2, -1, nullptr, nullptr),
                                     host_mesh_builder_material_count(b)};
       },
       {0, 0, 1}},
      {"null colour equals 255 in every byte",
       [](HostMeshBuilder *b) {
         // A null colour compares equal to all-255 bytes. Grey differs from white, so it becomes
         // material 1.
         const uint8_t white[4] = {255, 255, 255, 255}, grey[4] = {128, 128, 128, 255};
         return std::vector<int64_t>{host_mesh_builder_add_material(b, 0x8, -1, nullptr, nullptr),
                                     host_mesh_builder_add_material(b, 0x8, -1, white, white),
                                     host_mesh_builder_add_material(b, 0x8, -1, grey, nullptr)};
       },
       {0, 0, 1}},
      {"textured material needs an existing texture",
       [](HostMeshBuilder *b) {
         // Only texture 0 exists, so a textured material naming texture 1 or -1 is refused.
         host_mesh_builder_add_texture(b, 2, 2, 0, 0, 0, 0, kTexels2x2);
         return std::vector<int64_t>{host_mesh_builder_add_material(b, 0x1, 1, nullptr, nullptr),
                                     host_mesh_builder_add_material(b, 0x1, -1, nullptr, nullptr),
                                     host_mesh_builder_add_material(b, 0x1, 0, nullptr, nullptr)};
       },
       {-1, -1, 0}},
      {"triangle before any display list, or with an unknown material",
       [](HostMeshBuilder *b) {
         // A triangle before any display list and one with material 1 (never added) both return 0;
         // only the valid one is counted.
         const HostMeshVertex tri[3] = {vertex(0, 0, 1), vertex(1, 0, 1), vertex(0, 1, 1)};
         host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
         int64_t before = host_mesh_builder_add_triangle(b, 0, tri);
         host_mesh_builder_begin_display_list(b, "body");
         return std::vector<int64_t>{before, host_mesh_builder_add_triangle(b, 1, tri),
                                     host_mesh_builder_add_triangle(b, 0, tri),
                                     host_mesh_builder_triangle_count(b)};
       },
       {0, 0, 1, 1}},
      {"display list names: duplicate, empty and null refused",
       [](HostMeshBuilder *b) {
         // Display list names must be unique and non-empty; a refusal does not use up an index, so
         // "arm" gets 1.
         return std::vector<int64_t>{host_mesh_builder_begin_display_list(b, "body"),
                                     host_mesh_builder_begin_display_list(b, "body"),
                                     host_mesh_builder_begin_display_list(b, ""),
                                     host_mesh_builder_begin_display_list(b, nullptr),
                                     host_mesh_builder_begin_display_list(b, "arm"),
                                     host_mesh_builder_display_list_count(b)};
       },
       {0, -1, -1, -1, 1, 2}},
      {"limb display list must be -1 to count - 1",
       [](HostMeshBuilder *b) {
         // With one list, display list 1 and -2 are refused, as is a null translation. Parent 5 is
         // accepted here because parents are checked only by finish.
         host_mesh_builder_begin_display_list(b, "body");
         return std::vector<int64_t>{host_mesh_builder_add_limb(b, -1, 1, kZero3, kZero3),
                                     host_mesh_builder_add_limb(b, -1, -2, kZero3, kZero3),
                                     host_mesh_builder_add_limb(b, -1, 0, nullptr, kZero3),
                                     host_mesh_builder_add_limb(b, 5, -1, kZero3, kZero3),
                                     host_mesh_builder_add_limb(b, -1, 0, kZero3, kZero3)};
       },
       {-1, -1, -1, 0, 1}},
      {"pose names and counts",
       [](HostMeshBuilder *b) {
         // An empty pose name is accepted once and refused the second time as a duplicate. A pose
         // with 0 limbs or a null translation is refused.
         const float rot[3] = {1, 2, 3};
         return std::vector<int64_t>{host_mesh_builder_add_pose(b, "", kZero3, rot, 1),
                                     host_mesh_builder_add_pose(b, "", kZero3, rot, 1),
                                     host_mesh_builder_add_pose(b, "idle", kZero3, rot, 0),
                                     host_mesh_builder_add_pose(b, "idle", nullptr, rot, 1),
                                     host_mesh_builder_add_pose(b, "idle", kZero3, rot, 1)};
       },
       {0, -1, -1, -1, 1}},
  };
  for (const IndexCase &c : cases) {
    BuilderPtr b = make_builder();
    EXPECT_EQ(c.run(b.get()), c.expected) << c.what;
  }
}

struct FinishCase {
  const char *what;
  std::function<void(HostMeshBuilder *)> build;
  const char *message;
};

TEST(HostMeshBuilder, FinishRefusesIncompleteModels) {
  // Every case must finish into an empty blob with the exact message. "No limb" reports the same
  // message as an empty builder.
  const FinishCase cases[] = {
      {"empty builder", [](HostMeshBuilder *) {}, "builder: empty mesh"},
      {"no limb",
       [](HostMeshBuilder *b) {
         host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
         host_mesh_builder_begin_display_list(b, "body");
         const HostMeshVertex tri[3] = {vertex(0, 0, 1), vertex(1, 0, 1), vertex(0, 1, 1)};
         host_mesh_builder_add_triangle(b, 0, tri);
       },
       "builder: empty mesh"},
      {"5 rotations on 6 limbs",
       [](HostMeshBuilder *b) {
         add_minimal_model(b);
         // Limbs 1 to 5 each hang under the one before, giving 6 limbs in all, while the pose
         // carries 15 floats, that is 3 rotations for 5 limbs.
         for (int i = 1; i < 6; i++) host_mesh_builder_add_limb(b, i - 1, -1, kZero3, kZero3);
         const float rotations[15] = {};
         host_mesh_builder_add_pose(b, "p", kZero3, rotations, 5);
       },
       "builder: pose limb count mismatch"},
      {"self-parented limb",
       [](HostMeshBuilder *b) {
         add_minimal_model(b);
         // Limb 1 naming itself as parent is refused like an index past the end.
         host_mesh_builder_add_limb(b, 1, -1, kZero3, kZero3);
       },
       "builder: limb parent out of range"},
      {"parent past the last limb",
       [](HostMeshBuilder *b) {
         add_minimal_model(b);
         host_mesh_builder_add_limb(b, 2, -1, kZero3, kZero3);
       },
       "builder: limb parent out of range"},
  };
  for (const FinishCase &c : cases) {
    BuilderPtr b = make_builder();
    c.build(b.get());
    const char *message = nullptr;
    EXPECT_TRUE(finish(b.get(), &message).empty()) << c.what;
    EXPECT_STREQ(message, c.message) << c.what;
  }
  uint8_t *blob = nullptr;
  size_t size = 0;
  const char *message = nullptr;
  // A null builder or a null blob pointer is refused with a message. A null message pointer is
  // allowed, and that call succeeds.
  EXPECT_EQ(host_mesh_builder_finish(nullptr, &blob, &size, &message), 0);
  EXPECT_STREQ(message, "builder: bad arguments");
  BuilderPtr b = make_builder();
  add_minimal_model(b.get());
  EXPECT_EQ(host_mesh_builder_finish(b.get(), nullptr, &size, &message), 0);
  EXPECT_STREQ(message, "builder: bad arguments");
  EXPECT_EQ(host_mesh_builder_finish(b.get(), &blob, &size, nullptr), 1);  // silent form
  // The blob returned by finish is released with std::free.
  std::free(blob);
}

// Layout: an 84-byte header, then 16 bytes per material (84 to 100), 88 per triangle (100 to 188),
// 40 per display list (188 to 228) and 32 per limb (228 to 260). The empty sections all start at
// the total, 260, with size 0.
TEST(HostMeshBuilder, MinimalModelFinishesInto260Bytes) {
  BuilderPtr b = make_builder();
  add_minimal_model(b.get());
  // The message starts non-null so the check below proves finish clears it on success.
  const char *message = "unset";
  Bytes blob = finish(b.get(), &message);
  EXPECT_EQ(message, nullptr);
  ASSERT_EQ(blob.size(), 260u);
  EXPECT_EQ(std::string(blob.begin(), blob.begin() + 8), "N64MESHB");
  const std::pair<size_t, uint32_t> fields[] = {
      {kVersionAt, 1},           {kTextureCountAt, 0},      {kMaterialCountAt, 1},   {kTriangleCountAt, 1},
      {kDisplayListCountAt, 1},  {kLimbCountAt, 1},         {kPoseCountAt, 0},       {kTextureOffsetAt, 84},
      {kMaterialOffsetAt, 84},   {kTriangleOffsetAt, 100},  {kDisplayListOffsetAt, 188},
      {kLimbOffsetAt, 228},      {kPoseOffsetAt, 260},      {kTexelOffsetAt, 260},   {kTexelSizeAt, 0},
      {kPoseDataOffsetAt, 260},  {kPoseDataSizeAt, 0},      {kTotalAt, 260}};
  for (auto [at, value] : fields) EXPECT_EQ(get_u32(blob, at), value) << "header byte " << at;
  EXPECT_EQ(get_f32(blob, kScaleAt), 1.0f);
  // finish does not consume the builder: a second call yields identical bytes.
  EXPECT_EQ(finish(b.get()), blob) << "finishing again gives the same bytes";
  EXPECT_EQ(load_error(blob), "loaded");
}

// Parent 2 is out of range while only two limbs exist. Once a third limb is added it is valid even
// though it is a later limb, so the second finish succeeds with 260 + 2 × 32 bytes.
TEST(HostMeshBuilder, FailedFinishLeavesBuilderUsable) {
  BuilderPtr b = make_builder();
  add_minimal_model(b.get());
  host_mesh_builder_add_limb(b.get(), 2, -1, kZero3, kZero3);  // names a limb not yet added
  const char *message = nullptr;
  EXPECT_TRUE(finish(b.get(), &message).empty());
  EXPECT_STREQ(message, "builder: limb parent out of range");
  host_mesh_builder_add_limb(b.get(), 0, -1, kZero3, kZero3);
  Bytes blob = finish(b.get(), &message);
  EXPECT_EQ(message, nullptr);
  EXPECT_EQ(blob.size(), 260u + 2 * 32);
  EXPECT_EQ(load_error(blob), "loaded");
}

// The default scale is 1. Zero, negative and NaN values are ignored, so 2.5 stays.
TEST(HostMeshBuilder, ModelScaleTakesOnlyPositiveValues) {
  BuilderPtr b = make_builder();
  add_minimal_model(b.get());
  host_mesh_builder_set_model_scale(b.get(), 2.5f);
  host_mesh_builder_set_model_scale(b.get(), 0.0f);
  host_mesh_builder_set_model_scale(b.get(), -1.0f);
  host_mesh_builder_set_model_scale(b.get(), std::nanf(""));
  EXPECT_EQ(get_f32(finish(b.get()), kScaleAt), 2.5f);
}

TEST(HostMeshBuilder, GrowthStopsAtTheBlobLimit) {
  BuilderPtr b = make_builder();
  add_minimal_model(b.get());
  // Four 4 MiB textures per 16 MiB: the 17th texture would put the texel words past 64 MiB.
  std::vector<uint32_t> texels(1024 * 1024);
  int32_t last = 0;
  for (uint32_t i = 0; i < 17 && last >= 0; i++) {
    // Changing the first texel keeps each texture distinct, so deduplication does not merge them.
    texels[0] = i;
    last = host_mesh_builder_add_texture(b.get(), 1024, 1024, 0, 0, 0, 0, texels.data());
  }
  // The loop stops at the first refusal; 16 textures are kept and finish reports the construction
  // failure.
  EXPECT_EQ(last, -1);
  EXPECT_EQ(host_mesh_builder_texture_count(b.get()), 16u);
  const char *message = nullptr;
  EXPECT_TRUE(finish(b.get(), &message).empty());
  EXPECT_STREQ(message, "builder: out of memory during construction");
}

TEST(HostMeshBuilder, TotalPastTheBlobLimitIsRefused) {
  BuilderPtr b = make_builder();
  add_minimal_model(b.get());
  // 16 textures fill exactly 64 MiB of texel words; the header and records push the total past it.
  std::vector<uint32_t> texels(1024 * 1024);
  for (uint32_t i = 0; i < 16; i++) {
    // Distinct first texels again, so the indices run 0 to 15.
    texels[0] = i;
    ASSERT_EQ(host_mesh_builder_add_texture(b.get(), 1024, 1024, 0, 0, 0, 0, texels.data()), int32_t(i));
  }
  const char *message = nullptr;
  EXPECT_TRUE(finish(b.get(), &message).empty());
  EXPECT_STREQ(message, "builder: size");
}

// Random models through the builder and the loader: every record comes back
// as it was added.
TEST(HostMeshBuilder, RandomModelsRoundTripThroughTheLoader) {
  std::mt19937 rng(1234);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  auto below = [&](uint32_t n) { return uint32_t(rng() % n); };
  for (int round = 0; round < 40; round++) {
    BuilderPtr b = make_builder();
    // Textures: every wrap and mask pair appears across the rounds.
    struct Tex {
      uint16_t w, h;
      uint8_t ws, wt, ms, mt;
      std::vector<uint32_t> texels;
    };
    std::vector<Tex> textures;
    for (uint32_t i = 0, n = 1 + below(4); i < n; i++) {
      // mask_s cycles through 0 to 10 as round and i advance, while the other wraps and masks are
      // random.
      Tex t{uint16_t(1 + below(8)), uint16_t(1 + below(8)), uint8_t(below(3)), uint8_t(below(3)),
            uint8_t((round * 4 + i) % 11), uint8_t(below(11)), {}};
      for (int k = 0; k < t.w * t.h; k++) t.texels.push_back(rng());
      ASSERT_EQ(host_mesh_builder_add_texture(b.get(), t.w, t.h, t.ws, t.wt, t.ms, t.mt, t.texels.data()),
                int32_t(i));
      textures.push_back(t);
    }
    // Materials: every flag bit across the rounds.
    std::vector<HostMeshMaterial> materials;
    for (uint32_t i = 0; i < 8; i++) {
      // The flag value repeats its byte, e.g. round 0, i 1 gives 0x0101, so each of the 16 bits
      // turns up across the rounds. Untextured materials use texture -1 so the loaded record can
      // be compared byte for byte.
      HostMeshMaterial m{(round * 8u + i) * 0x0101u & 0xFFFF, 0, {}, {}};
      m.texture = (m.flags & kHostMeshTextured) ? int32_t(below(uint32_t(textures.size()))) : -1;
      for (int k = 0; k < 4; k++) m.color0[k] = uint8_t(rng()), m.color1[k] = uint8_t(rng());
      int32_t index = host_mesh_builder_add_material(b.get(), m.flags, m.texture, m.color0, m.color1);
      // A material equal to an earlier one returns that old index; only a new index is added to
      // the expected list.
      if (index == int32_t(materials.size())) materials.push_back(m);
    }
    std::vector<std::string> names;
    std::vector<HostMeshTriangle> triangles;
    std::vector<uint32_t> list_sizes;
    for (uint32_t d = 0, n = 1 + below(4); d < n; d++) {
      std::string name = "list" + std::to_string(d) + std::string(below(40), 'x');
      ASSERT_EQ(host_mesh_builder_begin_display_list(b.get(), name.c_str()), int32_t(d));
      names.push_back(name.substr(0, 31));
      list_sizes.push_back(below(5));
      for (uint32_t t = 0; t < list_sizes.back(); t++) {
        // Material 0 (flags 0) is always accepted, so materials is never empty here.
        HostMeshTriangle tri{below(uint32_t(materials.size())), {}};
        for (HostMeshVertex &v : tri.v) {
          v = vertex(uniform(-1e6f, 1e6f), uniform(-100, 100), uniform(-5, 5), uniform(-64, 64), uniform(0, 8));
          v.nx = int8_t(rng()), v.ny = int8_t(rng()), v.nz = int8_t(rng());
          v.r = uint8_t(rng()), v.g = uint8_t(rng()), v.b = uint8_t(rng()), v.a = uint8_t(rng());
        }
        ASSERT_EQ(host_mesh_builder_add_triangle(b.get(), tri.material, tri.v), 1);
        triangles.push_back(tri);
      }
    }
    // Every list may have drawn zero triangles; one is then added to the last list, and that
    // list's expected size grows to match.
    if (triangles.empty()) {
      HostMeshTriangle tri{0, {vertex(0, 0, 1), vertex(1, 0, 1), vertex(0, 1, 1)}};
      host_mesh_builder_add_triangle(b.get(), 0, tri.v);
      triangles.push_back(tri);
      list_sizes.back()++;
    }
    // Hierarchy several levels deep: each limb hangs under any earlier one.
    std::vector<HostMeshLimb> limbs;
    for (uint32_t i = 0, n = 1 + below(10); i < n; i++) {
      // The parent is -1 to i-1, so each limb hangs under the root or an earlier limb. The display
      // list ranges from -1 to count-1.
      HostMeshLimb l{i == 0 ? -1 : int32_t(below(i + 1)) - 1, int32_t(below(uint32_t(names.size()) + 1)) - 1,
                     {uniform(-9, 9), uniform(-9, 9), uniform(-9, 9)},
                     {uniform(-180, 180), uniform(-180, 180), uniform(-180, 180)}};
      ASSERT_EQ(host_mesh_builder_add_limb(b.get(), l.parent, l.display_list, l.translation, l.rotation),
                int32_t(i));
      limbs.push_back(l);
    }
    std::vector<std::vector<float>> poses;
    for (uint32_t p = 0, n = below(3); p < n; p++) {
      // 0 to 2 poses, each with three rotation floats for every limb, as finish requires.
      std::vector<float> data(3 * limbs.size());
      for (float &f : data) f = uniform(-360, 360);
      const float vec[3] = {uniform(-1, 1), 2, 3};
      ASSERT_EQ(host_mesh_builder_add_pose(b.get(), ("pose" + std::to_string(p)).c_str(), vec, data.data(),
                                           uint32_t(limbs.size())),
                int32_t(p));
      poses.push_back(data);
    }
    const float scale = uniform(0.1f, 4.0f);
    host_mesh_builder_set_model_scale(b.get(), scale);

    const char *message = nullptr;
    MeshPtr mesh = load(finish(b.get()), &message);
    ASSERT_TRUE(mesh) << message;
    EXPECT_EQ(mesh->model_scale, scale);
    ASSERT_EQ(mesh->texture_count, textures.size());
    for (size_t i = 0; i < textures.size(); i++) {
      const HostMeshTexture &t = mesh->textures[i];
      const Tex &e = textures[i];
      EXPECT_EQ(std::vector<uint32_t>({t.width, t.height, t.wrap_s, t.wrap_t, t.mask_s, t.mask_t}),
                std::vector<uint32_t>({e.w, e.h, e.ws, e.wt, e.ms, e.mt}));
      EXPECT_EQ(std::vector<uint32_t>(t.texels, t.texels + e.w * e.h), e.texels);
    }
    ASSERT_EQ(mesh->material_count, materials.size());
    for (size_t i = 0; i < materials.size(); i++)
      EXPECT_EQ(std::memcmp(&mesh->materials[i], &materials[i], sizeof(HostMeshMaterial)), 0) << i;
    ASSERT_EQ(mesh->triangle_count, triangles.size());
    for (size_t i = 0; i < triangles.size(); i++)
      EXPECT_EQ(std::memcmp(&mesh->triangles[i], &triangles[i], sizeof(HostMeshTriangle)), 0) << i;
    ASSERT_EQ(mesh->display_list_count, names.size());
    // Display lists are consecutive triangle ranges in insertion order; for example, sizes 2, 0
    // and 3 give starts 0, 2 and 2.
    uint32_t first = 0;
    for (size_t i = 0; i < names.size(); i++) {
      EXPECT_EQ(mesh->display_lists[i].name, names[i]);
      EXPECT_EQ(mesh->display_lists[i].first, first);
      EXPECT_EQ(mesh->display_lists[i].count, list_sizes[i]);
      first += list_sizes[i];
    }
    ASSERT_EQ(mesh->limb_count, limbs.size());
    for (size_t i = 0; i < limbs.size(); i++)
      EXPECT_EQ(std::memcmp(&mesh->limbs[i], &limbs[i], sizeof(HostMeshLimb)), 0) << i;
    ASSERT_EQ(mesh->pose_count, poses.size());
    for (size_t p = 0; p < poses.size(); p++) {
      EXPECT_EQ(mesh->poses[p].name, "pose" + std::to_string(p));
      EXPECT_EQ(std::vector<float>(mesh->poses[p].rotations, mesh->poses[p].rotations + poses[p].size()),
                poses[p]);
    }
  }
}

}  // namespace
