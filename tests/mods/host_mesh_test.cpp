/*
 * Checks that host_mesh_load accepts a valid mesh blob and refuses each broken one with the
 * message for the first rule it breaks. It also checks the transform helpers on loaded meshes.
 * Blobs come from the builder through the mesh_test helpers, and single header fields or records
 * are then rewritten in place at addresses read back from the header. Limb origins are compared
 * against a double-precision product of the same translations and rotations. The mutation and
 * long-chain tests go beyond single-rule cases: random damage must always end in a known message,
 * and 2^20 limbs must load in parent-first order.
 */
#include "mods/host_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>

#include "mods/mesh_fixture.h"

namespace {

using namespace mesh_test;

// Each float field under test is poisoned with NaN, +infinity and -infinity in turn.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Record addresses inside a blob, from its header.
size_t texture_at(const Bytes &b, int i) { return get_u32(b, kTextureOffsetAt) + 12 * i; }
// Each helper reads a section offset from the header and adds a fixed record stride. Material
// records are 16 bytes, with the texture index at +4.
size_t material_at(const Bytes &b, int i) { return get_u32(b, kMaterialOffsetAt) + 16 * i; }
// Triangle records are 88 bytes: a 4-byte material index, then three 28-byte vertices. For
// example, vertex_at(b, 1, 2) is the triangle offset + 88 + 4 + 56, which is offset + 148.
size_t vertex_at(const Bytes &b, int tri, int k) { return get_u32(b, kTriangleOffsetAt) + 88 * tri + 4 + 28 * k; }
// Display list records are 40 bytes; the tests treat +32 as the first triangle and +36 as the
// triangle count.
size_t list_at(const Bytes &b, int i) { return get_u32(b, kDisplayListOffsetAt) + 40 * i; }
// Limb records are 32 bytes: the parent at +0, the display list at +4, then six floats from +8.
size_t limb_at(const Bytes &b, int i) { return get_u32(b, kLimbOffsetAt) + 32 * i; }
// Pose records are 48 bytes, with a three-float vector at +32 and the first rotation index at +44.
size_t pose_at(const Bytes &b, int i) { return get_u32(b, kPoseOffsetAt) + 48 * i; }

// Every message the loader may return. The mutation test fails on any refusal whose text is not
// listed here.
const std::set<std::string> kLoaderMessages = {
    "host_mesh: blob missing or implausible size",
    "host_mesh: out of memory",
    "host_mesh: bad magic",
    "host_mesh: unsupported version",
    "host_mesh: count out of range",
    "host_mesh: total_size mismatch",
    "host_mesh: bad model_scale",
    "host_mesh: section out of bounds",
    "host_mesh: empty mesh",
    "host_mesh: invalid texture record",
    "host_mesh: invalid material texture",
    "host_mesh: triangle material out of range",
    "host_mesh: non-finite vertex",
    "host_mesh: display list range out of bounds",
    "host_mesh: invalid limb record",
    "host_mesh: limb parent cycle",
    "host_mesh: invalid pose record",
    "host_mesh: non-finite pose rotation",
};

// One single-rule case: a label for failure output, an in-place edit and the exact message
// expected.
struct MalformedCase {
  const char *what;
  std::function<void(Bytes &)> change;
  const char *message;
};

// Each case edits its own copy of the base, so the edits never pile up across cases.
void check_cases(const Bytes &base, const std::vector<MalformedCase> &cases) {
  for (const MalformedCase &c : cases) {
    Bytes b = base;
    c.change(b);
    EXPECT_EQ(load_error(b), c.message) << c.what;
  }
}

TEST(HostMeshLoad, EachRuleGivesItsMessage) {
  const Bytes base = small_valid_blob();
  // The base must load first; otherwise every case would be compared against a failure its edit
  // did not cause.
  ASSERT_EQ(load_error(base), "loaded");
  check_cases(
      base,
      {
          {"rule 1: 83 bytes", [](Bytes &b) { b.resize(83); }, "host_mesh: blob missing or implausible size"},
          {"rule 2: magic", [](Bytes &b) { b[7] = 'C'; }, "host_mesh: bad magic"},
          {"rule 2: version", [](Bytes &b) { b[kVersionAt] = 2; }, "host_mesh: unsupported version"},
          {"rule 3: count", [](Bytes &b) { put_u32(b, kPoseCountAt, 0x100001); }, "host_mesh: count out of range"},
          {"rule 4: total", [](Bytes &b) { b[kTotalAt] += 4; }, "host_mesh: total_size mismatch"},
          {"rule 5: zero scale", [](Bytes &b) { put_f32(b, kScaleAt, 0); }, "host_mesh: bad model_scale"},
          {"rule 5: negative scale", [](Bytes &b) { put_f32(b, kScaleAt, -1); }, "host_mesh: bad model_scale"},
          {"rule 6: misaligned offset", [](Bytes &b) { b[kLimbOffsetAt] += 2; }, "host_mesh: section out of bounds"},
          {"rule 6: section past the end", [](Bytes &b) { put_u32(b, kLimbOffsetAt, uint32_t(b.size() - 32)); },
           "host_mesh: section out of bounds"},
          {"rule 6: texel size 6 inside the blob", [](Bytes &b) { put_u32(b, kTexelSizeAt, 6); },
           "host_mesh: section out of bounds"},
          {"rule 7: no display list", [](Bytes &b) { put_u32(b, kDisplayListCountAt, 0); }, "host_mesh: empty mesh"},
          {"rule 7: no material", [](Bytes &b) { put_u32(b, kMaterialCountAt, 0); }, "host_mesh: empty mesh"},
          {"rule 8: width 0", [](Bytes &b) { b[texture_at(b, 0)] = 0; }, "host_mesh: invalid texture record"},
          {"rule 8: height 1025", [](Bytes &b) { put_u32(b, texture_at(b, 0), 0x04010002); },
           "host_mesh: invalid texture record"},
          {"rule 8: wrap 3", [](Bytes &b) { b[texture_at(b, 0) + 5] = 3; }, "host_mesh: invalid texture record"},
          {"rule 8: mask 11", [](Bytes &b) { b[texture_at(b, 0) + 6] = 11; }, "host_mesh: invalid texture record"},
          {"rule 8: texels past the section", [](Bytes &b) { b[texture_at(b, 0) + 8] = 1; },
           "host_mesh: invalid texture record"},
          {"rule 9: texture = count", [](Bytes &b) { b[material_at(b, 0) + 4] = 1; },
           "host_mesh: invalid material texture"},
          {"rule 9: texture -2", [](Bytes &b) { put_u32(b, material_at(b, 1) + 4, uint32_t(-2)); },
           "host_mesh: invalid material texture"},
          {"rule 9: flags 0x3 without texture", [](Bytes &b) { b[material_at(b, 1)] = 3; },
           "host_mesh: invalid material texture"},
          {"rule 10: material = count", [](Bytes &b) { b[vertex_at(b, 1, 0) - 4] = 2; },
           "host_mesh: triangle material out of range"},
          {"rule 10: coordinate past 1e6", [](Bytes &b) { put_f32(b, vertex_at(b, 1, 2) + 16, 1000000.1f); },
           "host_mesh: non-finite vertex"},
          {"rule 11: list past the triangles", [](Bytes &b) { b[list_at(b, 1) + 36] = 2; },
           "host_mesh: display list range out of bounds"},
          {"rule 12: own parent", [](Bytes &b) { b[limb_at(b, 1)] = 1; }, "host_mesh: invalid limb record"},
          {"rule 12: parent = count", [](Bytes &b) { b[limb_at(b, 1)] = 2; }, "host_mesh: invalid limb record"},
          {"rule 12: parent -2", [](Bytes &b) { put_u32(b, limb_at(b, 0), uint32_t(-2)); },
           "host_mesh: invalid limb record"},
          {"rule 12: display list = count", [](Bytes &b) { b[limb_at(b, 0) + 4] = 2; },
           "host_mesh: invalid limb record"},
          {"rule 13: limbs naming each other", [](Bytes &b) { put_u32(b, limb_at(b, 0), 1); },
           "host_mesh: limb parent cycle"},
          {"rule 14: first rotation not a multiple of 3", [](Bytes &b) { b[pose_at(b, 0) + 44] = 1; },
           "host_mesh: invalid pose record"},
          {"rule 14: rotations past the section", [](Bytes &b) { b[pose_at(b, 0) + 44] = 3; },
           "host_mesh: invalid pose record"},
          {"two rules broken: the earlier one reports",
           [](Bytes &b) {
             // 0x200000 is past the count limit (0x100001 already fails rule 3). The version 0
             // written next fails rule 2, and rule 2 is the one reported, so checks run in rule
             // order.
             put_u32(b, kTriangleCountAt, 0x200000);
             b[kVersionAt] = 0;
           },
           "host_mesh: unsupported version"},
      });
}

TEST(HostMeshLoad, BoundaryCases) {
  // Exactly 84 bytes: a plausible size, refused later for want of sections.
  Bytes header(84, 0);
  // A header-only blob: magic, version 1, scale 1, all counts zero, and every section offset
  // pointing at byte 84, the end of the header.
  std::memcpy(header.data(), "N64MESHB", 8);
  header[kVersionAt] = 1;
  put_f32(header, kScaleAt, 1.0f);
  // Walks offsets 40 through 72 in steps of 4 and skips 68, which holds a size rather than an
  // offset.
  for (size_t at = kTextureOffsetAt; at <= kPoseDataOffsetAt; at += 4)
    if (at != kTexelSizeAt) put_u32(header, at, 84);
  put_u32(header, kTotalAt, 84);
  // The blob passes the size, magic, count and total checks and is stopped by rule 7 because it
  // has no display list or material.
  EXPECT_EQ(load_error(header), "host_mesh: empty mesh");

  // 64 MiB + 1 byte: refused by size whatever it holds.
  Bytes huge = small_valid_blob();
  // 64 MiB + 1 = 67108865 bytes. The total field is updated to match, so only the size limit can
  // refuse the blob.
  huge.resize((64u << 20) + 1);
  put_u32(huge, kTotalAt, uint32_t(huge.size()));
  EXPECT_EQ(load_error(huge), "host_mesh: blob missing or implausible size");
  // Null data must fail even when no message pointer is given.
  EXPECT_EQ(host_mesh_load(nullptr, 100, nullptr), nullptr);
  const char *message = nullptr;
  EXPECT_EQ(host_mesh_load(nullptr, 100, &message), nullptr);
  EXPECT_STREQ(message, "host_mesh: blob missing or implausible size");

  // Texture -1 with vertex colour only is valid.
  Bytes plain = small_valid_blob();
  // Flags 0x2 on the untextured material still load, while the rule 9 case with flags 0x3 is
  // refused. Among these cases, only the 0x1 bit needs a valid texture.
  plain[material_at(plain, 1)] = 0x2;
  EXPECT_EQ(load_error(plain), "loaded");

  // Mask 10 on a 1024-texel side is the largest accepted.
  BuilderPtr b = make_builder();
  std::vector<uint32_t> texels(1024);
  // A 1024 x 1 texture whose mask byte (+6 in the record) holds 10.
  host_mesh_builder_add_texture(b.get(), 1024, 1, 0, 0, 10, 0, texels.data());
  host_mesh_builder_add_material(b.get(), kHostMeshTextured, 0, nullptr, nullptr);
  // "empty" is begun and closed with no triangles, so display list 0 has a count of 0, and the
  // limb below draws it.
  host_mesh_builder_begin_display_list(b.get(), "empty");
  host_mesh_builder_begin_display_list(b.get(), "body");
  add_quad(b.get(), 0, 0, 0, 1, 1, 1);
  host_mesh_builder_add_limb(b.get(), -1, 0, kZero3, kZero3);
  Bytes masked = finish(b.get());
  MeshPtr mesh = load(masked);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->display_lists[0].count, 0u) << "an empty display list loads";
  // Raising the mask to 11 fails, which pins 10 as the largest value accepted.
  masked[texture_at(masked, 0) + 6] = 11;
  EXPECT_EQ(load_error(masked), "host_mesh: invalid texture record");
}

TEST(HostMeshLoad, ParentCyclesAreRefused) {
  struct Case {
    const char *what;
    std::vector<int32_t> parents;
    const char *message;
  };
  // Parents by limb index. A limb that is its own parent is an invalid record, not a cycle. In the
  // fourth case, limbs 2→3→4→2 form a cycle, limb 5 hangs from 3, and limbs 1 and 6 lead to the
  // root at limb 0. In the last case, 0→1→2→3→4 ends at root 4, with 5→4 and 6→5.
  const Case cases[] = {
      {"length 1", {-1, 1}, "host_mesh: invalid limb record"},
      {"length 2", {-1, 2, 1}, "host_mesh: limb parent cycle"},
      {"length 3", {2, 0, 1}, "host_mesh: limb parent cycle"},
      {"cycle beside a valid root, with limbs hanging below it", {-1, 0, 3, 4, 2, 3, 1}, "host_mesh: limb parent cycle"},
      {"deep valid tree listed child first", {1, 2, 3, 4, -1, 4, 5}, "loaded"},
  };
  for (const Case &c : cases) {
    Bytes b = small_valid_blob();
    // Rebuild the limb section in place with as many limbs as the case names.
    BuilderPtr builder = make_builder();
    host_mesh_builder_add_material(builder.get(), 0, -1, nullptr, nullptr);
    host_mesh_builder_begin_display_list(builder.get(), "body");
    add_quad(builder.get(), 0, 0, 0, 1, 1, 1);
    for (size_t i = 0; i < c.parents.size(); i++)
      host_mesh_builder_add_limb(builder.get(), int32_t(i) == c.parents[i] ? -1 : c.parents[i], 0, kZero3, kZero3);
    b = finish(builder.get());
    // The case's parents are then written straight into each limb record, so the loader sees
    // exactly the listed values, self-parents included.
    for (size_t i = 0; i < c.parents.size(); i++) put_u32(b, limb_at(b, int(i)), uint32_t(c.parents[i]));
    EXPECT_EQ(load_error(b), c.message) << c.what;
  }
}

TEST(HostMeshLoad, NonFiniteFloatsAreRefused) {
  const Bytes base = small_valid_blob();
  struct Field {
    const char *what;
    // The field address is a function because section offsets are read from each blob's header.
    std::function<size_t(const Bytes &)> at;
    const char *message;
  };
  std::vector<Field> fields = {{"model scale", [](const Bytes &) { return size_t(kScaleAt); },
                                "host_mesh: bad model_scale"}};
  // The first five 4-byte fields of each of the three vertices of triangle 1 must all be finite.
  for (int k = 0; k < 3; k++)
    for (int f = 0; f < 5; f++)
      fields.push_back({"vertex coordinate", [k, f](const Bytes &b) { return vertex_at(b, 1, k) + 4 * f; },
                        "host_mesh: non-finite vertex"});
  // The six floats after a limb's parent and display list are its translation and rotation.
  for (int f = 0; f < 6; f++)
    fields.push_back({"limb translation or rotation", [f](const Bytes &b) { return limb_at(b, 1) + 8 + 4 * f; },
                      "host_mesh: invalid limb record"});
  for (int f = 0; f < 3; f++)
    fields.push_back({"pose vector", [f](const Bytes &b) { return pose_at(b, 0) + 32 + 4 * f; },
                      "host_mesh: invalid pose record"});
  // The first six floats of pose data hold the rotations of pose "wave", three for each of its two
  // limbs.
  for (int f = 0; f < 6; f++)
    fields.push_back({"pose rotation",
                      [f](const Bytes &b) { return size_t(get_u32(b, kPoseDataOffsetAt)) + 4 * f; },
                      "host_mesh: non-finite pose rotation"});
  // 31 fields times 3 bad values give 93 loads, each of which must be refused with the field's own
  // message.
  for (const Field &field : fields) {
    for (float bad : {kNaN, kInf, -kInf}) {
      Bytes b = base;
      put_f32(b, field.at(b), bad);
      EXPECT_EQ(load_error(b), field.message) << field.what << " at " << field.at(b) << " = " << bad;
    }
  }
}

TEST(HostMeshLoad, SumsPastThirtyTwoBitsAreRefused) {
  // Each case makes a 32-bit sum wrap to a small in-range value. For the display list, 0xFFFFFFFF
  // + 2 becomes 1. For the texture, 0xFFFFFFFD + 2 x 2 becomes 1. For the pose, 0xFFFFFFFF + 3 x 2
  // becomes 5. The loader must still refuse each one.
  check_cases(small_valid_blob(),
              {
                  {"display list first + count wraps",
                   [](Bytes &b) {
                     put_u32(b, list_at(b, 1) + 32, 0xFFFFFFFF);
                     put_u32(b, list_at(b, 1) + 36, 2);
                   },
                   "host_mesh: display list range out of bounds"},
                  {"texture first texel + width x height wraps",
                   [](Bytes &b) { put_u32(b, texture_at(b, 0) + 8, 0xFFFFFFFD); }, "host_mesh: invalid texture record"},
                  {"pose first rotation + 3 x limbs wraps", [](Bytes &b) { put_u32(b, pose_at(b, 0) + 44, 0xFFFFFFFF); },
                   "host_mesh: invalid pose record"},
                  {"section offset + count x size wraps", [](Bytes &b) { put_u32(b, kTriangleOffsetAt, 0xFFFFFFF0); },
                   "host_mesh: section out of bounds"},
                  {"texel offset + size wraps", [](Bytes &b) { put_u32(b, kTexelOffsetAt, 0xFFFFFFF0); },
                   "host_mesh: section out of bounds"},
              });
}

TEST(HostMeshLoad, CutsAtSectionBoundariesAreRefused) {
  const Bytes base = small_valid_blob();
  // Cut points are the end of the header and each section start, skipping the texel size field.
  std::set<size_t> cuts = {84};
  for (size_t at = kTextureOffsetAt; at <= kPoseDataOffsetAt; at += 4)
    if (at != kTexelSizeAt) cuts.insert(get_u32(base, at));
  // A cut at the full length would be the whole blob, which loads.
  cuts.erase(base.size());
  for (size_t cut : cuts) {
    Bytes b(base.begin(), base.begin() + long(cut));
    // The header still states the full size, so the total check fires before any section check.
    EXPECT_EQ(load_error(b), "host_mesh: total_size mismatch") << cut;
    put_u32(b, kTotalAt, uint32_t(cut));
    // Once the total matches the cut, a section that reached past the cut now runs off the end.
    EXPECT_EQ(load_error(b), "host_mesh: section out of bounds") << cut;
  }
}

TEST(HostMeshLoad, HugeCountsThatDoNotFitAreRefused) {
  const Bytes base = small_valid_blob();
  // 0x100000 passes the count limit, which 0x100001 fails, but that many records of any kind
  // cannot fit in the small blob, so rule 6 reports.
  for (size_t at = kTextureCountAt; at <= kPoseCountAt; at += 4) {
    Bytes b = base;
    put_u32(b, at, 0x100000);
    EXPECT_EQ(load_error(b), "host_mesh: section out of bounds") << at;
  }
}

// Mutations of a valid blob: every load either succeeds or names one of the
// loader's own messages. Run under the sanitizers, nothing may leak or overrun.
TEST(HostMeshLoad, MutatedBlobsLoadOrGiveAKnownMessage) {
  const Bytes base = small_valid_blob();
  // Words chosen to land on limits: zero and small values, sign boundaries, all-ones values, the
  // count limit and one past it, the blob's own size, 1024 and 1025 texture sides, and a few other
  // fixed bit patterns.
  const uint32_t boundary[] = {0,          1,          3,          4,          0x7FFFFFFF, 0x80000000,
                               0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0x100000,   0x100001,   uint32_t(base.size()),
                               1024,       1025,       0x7F800000, 0xFF800000, 0x7FC00000, 0x49742400};
  // A fixed seed keeps any failing mutation repeatable.
  std::mt19937 rng(99);
  int loaded = 0;
  for (int i = 0; i < 4000; i++) {
    Bytes b = base;
    switch (rng() % 4) {
      case 0:
        // Flips 1 to 4 random bytes. The XOR value is never 0, so each touched byte changes.
        for (int n = 1 + int(rng() % 4); n > 0; n--) b[rng() % b.size()] ^= uint8_t(1 + rng() % 255);
        break;
      case 1:
        // Overwrites one 4-byte-aligned word anywhere in the blob, the header included.
        put_u32(b, (rng() % (b.size() / 4)) * 4, boundary[rng() % std::size(boundary)]);
        break;
      case 2:
        // Truncates the blob, possibly to zero. When at least a header remains, half the time the
        // total is fixed so the loader gets past the total check.
        b.resize(rng() % b.size());
        if (b.size() >= 84 && rng() % 2) put_u32(b, kTotalAt, uint32_t(b.size()));
        break;
      default:
        // Appends 4 to 256 bytes of one random value, with the total fixed half the time.
        b.resize(b.size() + 4 * (1 + rng() % 64), uint8_t(rng()));
        if (rng() % 2) put_u32(b, kTotalAt, uint32_t(b.size()));
        break;
    }
    // The message starts non-null so the test can see the loader clear it on success.
    const char *message = "unset";
    MeshPtr mesh = load(b, &message);
    if (mesh) {
      EXPECT_EQ(message, nullptr);
      loaded++;
    } else {
      ASSERT_NE(message, nullptr);
      EXPECT_TRUE(kLoaderMessages.count(message)) << message;
    }
  }
  // Some mutations must still load, so the run cannot pass by refusing everything early.
  EXPECT_GT(loaded, 0);
}

// A chain of 2^20 limbs listed child first: each limb's parent is the next
// one. The limb section is last in a one-limb blob, so the rest is appended.
TEST(HostMeshLoad, LongChainListedChildFirstLoadsInParentOrder) {
  constexpr uint32_t kLimbs = 1u << 20;
  BuilderPtr builder = make_builder();
  host_mesh_builder_add_material(builder.get(), 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(builder.get(), "body");
  add_quad(builder.get(), 0, 0, 0, 1, 1, 1);
  host_mesh_builder_add_limb(builder.get(), -1, -1, kZero3, kZero3);
  Bytes blob = finish(builder.get());
  const size_t limbs_at = get_u32(blob, kLimbOffsetAt);
  ASSERT_EQ(limbs_at + 32, blob.size());
  // 2^20 limbs x 32 bytes = 32 MiB, which is under the 64 MiB size limit.
  blob.resize(limbs_at + size_t(32) * kLimbs);
  for (uint32_t i = 0; i < kLimbs; i++) {
    // Limb i's parent is i + 1, and the last limb is the root. Every display list is -1.
    put_u32(blob, limbs_at + 32 * size_t(i), i + 1 < kLimbs ? i + 1 : uint32_t(-1));
    put_u32(blob, limbs_at + 32 * size_t(i) + 4, uint32_t(-1));
  }
  put_u32(blob, kLimbCountAt, kLimbs);
  // The empty pose, texel and pose data sections move to the new end, and the total is updated to
  // match.
  for (size_t at : {kPoseOffsetAt, kTexelOffsetAt, kPoseDataOffsetAt, kTotalAt}) put_u32(blob, at, uint32_t(blob.size()));
  MeshPtr mesh = load(blob);
  ASSERT_TRUE(mesh);
  bool ordered = true;
  // Parents come before children, so the root 2^20 - 1 is first and limb_order[k] must be 2^20 - 1
  // - k.
  for (uint32_t k = 0; k < kLimbs; k++) ordered = ordered && mesh->limb_order[k] == kLimbs - 1 - k;
  EXPECT_TRUE(ordered);
  // Giving the root parent 0 closes one cycle through all 2^20 limbs.
  put_u32(blob, limbs_at + 32 * size_t(kLimbs - 1), 0);  // the root now hangs from the last child
  EXPECT_EQ(load_error(blob), "host_mesh: limb parent cycle");
}

// --- Loaded meshes and transforms -------------------------------------------

// Column-major reference: T * Rz * Ry * Rx in double precision.
struct Ref {
  // Three rows of a 3 x 4 affine transform; column 3 holds the translation.
  double m[3][4];
};
Ref ref_identity() { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}; }
// Multiplies the 3 x 3 parts. The j = 3 pass gives a's rotation applied to b's translation, and
// a's own translation is then added.
Ref ref_multiply(const Ref &a, const Ref &b) {
  Ref r{};
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 4; j++)
      for (int k = 0; k < 3; k++) r.m[i][j] += a.m[i][k] * b.m[k][j];
    r.m[i][3] += a.m[i][3];
  }
  return r;
}
// Builds the local transform from a translation and three angles in degrees.
Ref ref_local(const float *t, const float *deg) {
  auto rot = [](int axis, double d) {
    const double a = d * M_PI / 180, c = std::cos(a), s = std::sin(a);
    Ref r = ref_identity();
    // Axis 0 turns the y-z plane and axis 2 turns the x-y plane. At 90 degrees about z, c = 0 and
    // s = 1, so m[1][0] = 1 and x maps to y.
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;  // the plane the axis turns
    r.m[i][i] = c, r.m[i][j] = -s, r.m[j][i] = s, r.m[j][j] = c;
    return r;
  };
  // Applied to a point, the x rotation acts first, then y, then z.
  Ref r = ref_multiply(rot(2, deg[2]), ref_multiply(rot(1, deg[1]), rot(0, deg[0])));
  for (int i = 0; i < 3; i++) r.m[i][3] = t[i];
  return r;
}

// After the blob is filled with 0xEE, the mesh must still show the original vertex, the fourth
// texel (0xFFFFFFFF in small_valid_blob) and display list "arm" at index 1.
TEST(HostMeshTransform, LoadedMeshKeepsItsOwnCopy) {
  Bytes b = small_valid_blob();
  MeshPtr mesh = load(b);
  ASSERT_TRUE(mesh);
  const float x = mesh->triangles[0].v[1].x;
  std::fill(b.begin(), b.end(), 0xEE);
  EXPECT_EQ(mesh->triangles[0].v[1].x, x);
  EXPECT_EQ(mesh->textures[0].texels[3], 0xFFFFFFFFu);
  EXPECT_EQ(host_mesh_find_display_list(mesh.get(), "arm"), 1);
}

TEST(HostMeshTransform, BoundsAndOrder) {
  BuilderPtr b = make_builder();
  host_mesh_builder_add_material(b.get(), 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b.get(), "body");
  // The quad spans x -1..3 and y -2..4 at z 5. The root's translation is 10 and the child adds 10,
  // so the world x range is 19..23.
  add_quad(b.get(), 0, -1, -2, 3, 4, 5);
  const float t[3] = {10, 0, 0};
  host_mesh_builder_add_limb(b.get(), 1, 0, t, kZero3);  // child listed first
  // The root has display list -1, so only the child contributes to the bounds.
  host_mesh_builder_add_limb(b.get(), -1, -1, t, kZero3);
  MeshPtr mesh = load(finish(b.get()));
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->limb_order[0], 1u);
  EXPECT_EQ(mesh->limb_order[1], 0u);
  // Rest bounds are world positions: the child sits 20 along x.
  EXPECT_EQ(std::vector<float>(mesh->bounds_min, mesh->bounds_min + 3), std::vector<float>({19, -2, 5}));
  EXPECT_EQ(std::vector<float>(mesh->bounds_max, mesh->bounds_max + 3), std::vector<float>({23, 4, 5}));
  // A display list's bounds are untransformed.
  float lo[3] = {}, hi[3] = {};
  EXPECT_EQ(host_mesh_display_list_bounds(mesh.get(), 0, lo, hi), 1);
  EXPECT_EQ(std::vector<float>(lo, lo + 3), std::vector<float>({-1, -2, 5}));
  EXPECT_EQ(std::vector<float>(hi, hi + 3), std::vector<float>({3, 4, 5}));
  // Index 1 is out of range because the mesh has a single display list.
  EXPECT_EQ(host_mesh_display_list_bounds(mesh.get(), 1, lo, hi), 0);
  EXPECT_EQ(host_mesh_display_list_bounds(nullptr, 0, lo, hi), 0);

  BuilderPtr hidden = make_builder();
  host_mesh_builder_add_material(hidden.get(), 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(hidden.get(), "body");
  add_quad(hidden.get(), 0, 1, 2, 3, 4, 5);
  host_mesh_builder_add_limb(hidden.get(), -1, -1, t, kZero3);
  mesh = load(finish(hidden.get()));
  ASSERT_TRUE(mesh);
  // No limb shows a display list, so both rest bounds stay at zero.
  EXPECT_EQ(std::vector<float>(mesh->bounds_min, mesh->bounds_max + 3), std::vector<float>(6, 0.0f));
}

// The stored name is 35 characters. The test expects its first 31 to match alone, and a query
// differing at the 32nd character not to match.
TEST(HostMeshTransform, LookupsCompareThirtyTwoCharacters) {
  const std::string name31(31, 'n');
  BuilderPtr b = make_builder();
  host_mesh_builder_add_material(b.get(), 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b.get(), (name31 + "tail").c_str());
  add_quad(b.get(), 0, 0, 0, 1, 1, 1);
  host_mesh_builder_add_limb(b.get(), -1, 0, kZero3, kZero3);
  const float rot[3] = {};
  host_mesh_builder_add_pose(b.get(), "walk", kZero3, rot, 1);
  MeshPtr mesh = load(finish(b.get()));
  ASSERT_TRUE(mesh);
  EXPECT_EQ(host_mesh_find_display_list(mesh.get(), name31.c_str()), 0);
  EXPECT_EQ(host_mesh_find_display_list(mesh.get(), (name31 + std::string(9, 'x')).c_str()), -1);
  EXPECT_EQ(host_mesh_find_display_list(mesh.get(), nullptr), -1);
  EXPECT_EQ(host_mesh_find_display_list(nullptr, "walk"), -1);
  EXPECT_EQ(host_mesh_find_pose(mesh.get(), "walk"), 0);
  EXPECT_EQ(host_mesh_find_pose(mesh.get(), "run"), -1);
}

// Three limbs in a chain, with a pose and a model matrix.
struct ChainFixture {
  // Limb i has parent i - 1, forming the chain 0→1→2, and pose "posed" gives all three limbs new
  // rotations.
  MeshPtr mesh;
  const float t[3][3] = {{1, 2, 3}, {4, -1, 0.5f}, {0, 2, -3}};
  const float rest[3][3] = {{10, 0, 0}, {0, 30, 0}, {0, 0, 45}};
  const float posed[3][3] = {{0, 0, 90}, {15, -20, 5}, {60, 0, -30}};
  ChainFixture() {
    BuilderPtr b = make_builder();
    host_mesh_builder_add_material(b.get(), 0, -1, nullptr, nullptr);
    host_mesh_builder_begin_display_list(b.get(), "body");
    add_quad(b.get(), 0, 0, 0, 1, 1, 1);
    for (int i = 0; i < 3; i++) host_mesh_builder_add_limb(b.get(), i - 1, 0, t[i], rest[i]);
    host_mesh_builder_add_pose(b.get(), "posed", kZero3, &posed[0][0], 3);
    mesh = load(finish(b.get()));
  }
};

TEST(HostMeshTransform, LimbOriginIsTheProductOfTheChain) {
  ChainFixture chain;
  ASSERT_TRUE(chain.mesh);
  HostMeshDrawParams p;
  host_mesh_draw_params_init(&p);
  p.mesh = chain.mesh.get();
  // The twelve floats are given row by row, the same layout as the Ref below.
  p.model = {{0, -2, 0, 5, 2, 0, 0, -1, 0, 0, 2, 7}};
  Ref model{{{0, -2, 0, 5}, {2, 0, 0, -1}, {0, 0, 2, 7}}};
  for (int32_t pose : {-1, 0, 1}) {
    p.pose_index = pose;  // 1 equals the pose count: the rest pose
    Ref world = model;
    for (int limb = 0; limb < 3; limb++) {
      // Only pose 0 uses the posed angles; pose -1 and pose 1 both fall back to the rest
      // rotations. The 1e-4 tolerance covers float against double.
      world = ref_multiply(world, ref_local(chain.t[limb], pose == 0 ? chain.posed[limb] : chain.rest[limb]));
      float origin[3];
      ASSERT_EQ(host_mesh_limb_origin(&p, limb, origin), 1);
      for (int k = 0; k < 3; k++) EXPECT_NEAR(origin[k], world.m[k][3], 1e-4) << pose << " " << limb << " " << k;
    }
  }
  float origin[3];
  // Limb indices 3 and -1 and a null mesh each return 0.
  EXPECT_EQ(host_mesh_limb_origin(&p, 3, origin), 0);
  EXPECT_EQ(host_mesh_limb_origin(&p, -1, origin), 0);
  p.mesh = nullptr;
  EXPECT_EQ(host_mesh_limb_origin(&p, 0, origin), 0);
}

TEST(HostMeshTransform, RotationAboutZMapsXToY) {
  BuilderPtr b = make_builder();
  host_mesh_builder_add_material(b.get(), 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b.get(), "body");
  add_quad(b.get(), 0, 0, 0, 1, 1, 1);
  // Rotating (1, 0, 0) by 90 degrees about z gives (0, 1, 0), and adding the translation (1, 0, 0)
  // gives the expected (1, 1, 0).
  const float t[3] = {1, 0, 0}, r[3] = {0, 0, 90};
  host_mesh_builder_add_limb(b.get(), -1, 0, t, r);
  MeshPtr mesh = load(finish(b.get()));
  ASSERT_TRUE(mesh);
  HostMeshDrawParams p;
  host_mesh_draw_params_init(&p);
  p.mesh = mesh.get();
  HostMeshLimbPlacement placed;
  host_mesh_place_limbs(p, &placed);
  const float point[3] = {1, 0, 0};
  float out[3];
  host_mesh_matrix_apply(placed.world, point, out);
  EXPECT_NEAR(out[0], 1, 1e-6);
  EXPECT_NEAR(out[1], 1, 1e-6);
  EXPECT_NEAR(out[2], 0, 1e-6);
}

// For limb 0, replaces the display list with the int32 the user pointer names, and returns 1 for
// every limb.
int hide_with_count(void *user, uint32_t limb, int32_t *display_list, float *, float *) {
  if (limb == 0) *display_list = *static_cast<int32_t *>(user);
  return 1;
}

TEST(HostMeshTransform, LimbCallbackHidesButStillPlacesChildren) {
  ChainFixture chain;
  ASSERT_TRUE(chain.mesh);
  HostMeshDrawParams p;
  host_mesh_draw_params_init(&p);
  p.mesh = chain.mesh.get();
  HostMeshLimbPlacement plain[3], hidden[3];
  host_mesh_place_limbs(p, plain);
  // The display list count is one past the last valid index.
  int32_t count = int32_t(chain.mesh->display_list_count);
  p.limb_callback = hide_with_count;
  p.limb_user = &count;
  host_mesh_place_limbs(p, hidden);
  // The out-of-range list makes limb 0 hidden and resets it to -1.
  EXPECT_EQ(hidden[0].visible, 0u);
  EXPECT_EQ(hidden[0].display_list, -1);
  for (int i = 1; i < 3; i++) {
    EXPECT_EQ(hidden[i].visible, 1u);
    // Hiding a parent must not change its children's world matrices, down to the last bit.
    EXPECT_EQ(std::memcmp(&hidden[i].world, &plain[i].world, sizeof(HostMeshMatrix)), 0);
  }
}

TEST(HostMeshTransform, ComposeAndDefaults) {
  // Nine floats given row by row. The scale multiplies the rotation, and a null translation leaves
  // column 3 at zero.
  const float rot[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  const float t[3] = {4, 5, 6};
  HostMeshMatrix m;
  EXPECT_EQ(host_mesh_matrix_compose(&m, rot, 2.0f, nullptr), &m);
  EXPECT_EQ(std::vector<float>(m.m, m.m + 12), std::vector<float>({0, -2, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0}));
  host_mesh_matrix_compose(&m, rot, 1.0f, t);
  EXPECT_EQ(std::vector<float>(m.m, m.m + 12), std::vector<float>({0, -1, 0, 4, 1, 0, 0, 5, 0, 0, 1, 6}));

  HostMeshDrawParams p;
  // Filling with 0x55 first means every default checked below must actually be written by init.
  std::memset(&p, 0x55, sizeof p);
  host_mesh_draw_params_init(&p);
  EXPECT_EQ(p.mesh, nullptr);
  EXPECT_EQ(p.pose_index, -1);
  EXPECT_EQ(std::vector<float>(p.model.m, p.model.m + 12), std::vector<float>({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(p.near_z, 1.0f);
  EXPECT_EQ(p.supersample, 1);
  EXPECT_EQ(std::vector<float>(p.light_dir, p.light_dir + 3), std::vector<float>({0, 0, -1}));
  EXPECT_EQ(p.ambient, 1.0f);
  EXPECT_EQ(p.diffuse, 0.0f);
  EXPECT_EQ(std::vector<float>(p.tint, p.tint + 4), std::vector<float>(4, 1.0f));
  EXPECT_EQ(p.clip_width, 0);
  EXPECT_EQ(p.instance_count, 0);
  EXPECT_EQ(p.stats, nullptr);
  // Null must be accepted; the test only requires that the call returns.
  host_mesh_draw_params_init(nullptr);
}

}  // namespace
