/*
 * Exercises the content-variant registry through its C API. Builtin and declared (package) records
 * go into one table that holds 32 records; they can be looked up by id or index, cleared, bound to
 * game hooks, and turned into per-profile save roots and a remembered last selection. Each test
 * expects to start from an empty registry, and the VariantFixture helpers (declared, prepare,
 * write_file, base_, dir_) build records and directories. Diagnostics are single stderr lines, so
 * the tests capture stderr around a call and compare the exact text. The last test checks that
 * random selection files and random records leave every stored string terminated and every count
 * in range.
 */
#include "mods/content_variant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "mods/variant_fixture.h"
#include "support/output_capture.h"

namespace {

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

using ContentVariantTest = VariantFixture;

// prefix followed by the number (built in place: GCC 12 warns falsely about
// the temporary of a literal plus a string).
std::string numbered(const char *prefix, int n) {
  std::string text = prefix;
  text += std::to_string(n);
  return text;
}

// Registers a builtin with only id, group and order chosen. The null display and module names let
// the registry fill its defaults, as the first test checks. The last three arguments sit where the
// first test's 1 and 0x1234 come back as available and gate_offset.
ContentVariant *builtin(const char *id, const char *group = nullptr, int order = 0) {
  return snes_variant_register_builtin(id, nullptr, nullptr, group, order, 1, 0, 0);
}

// The first builtin becomes active on registration, and a second one does not displace it. save_id
// defaults to the id. A null id, index 2 in a two-record table, and an empty or null id all give
// null.
TEST_F(ContentVariantTest, BuiltinRecordsTakeTheirDefaultsAndTheFirstBecomesActive) {
  ContentVariant *first = builtin("base");
  ContentVariant *alt = snes_variant_register_builtin("alt", "Alt Mode", "other", "quests", 4, 1, 0x1234, 0x1FF);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(alt, nullptr);
  EXPECT_STREQ(first->display_name, "base");
  EXPECT_STREQ(first->module_name, "main");
  EXPECT_STREQ(first->group, "default");
  EXPECT_STREQ(alt->save_id, "alt");
  EXPECT_STREQ(alt->module_name, "other");
  EXPECT_EQ(alt->gate_offset, 0x1234u);
  EXPECT_EQ(alt->builtin, 1u);
  EXPECT_EQ(alt->available, 1u);
  EXPECT_EQ(snes_variant_active(), first);
  EXPECT_EQ(snes_variant_find("alt"), alt);
  EXPECT_EQ(snes_variant_find(nullptr), nullptr);
  EXPECT_EQ(snes_variant_at(2), nullptr);
  EXPECT_EQ(builtin(""), nullptr);
  EXPECT_EQ(builtin(nullptr), nullptr);
}

TEST_F(ContentVariantTest, RegistrationProblemsPrintOneLineAndReturnNull) {
  // Thirty-two registrations fill the table, so the 33rd is refused with a message that names the
  // capacity and the dropped id.
  for (int i = 0; i < 32; ++i) ASSERT_NE(builtin(numbered("v", i).c_str()), nullptr);
  CaptureStderr();
  EXPECT_EQ(builtin("extra"), nullptr);
  EXPECT_EQ(GetCapturedStderr(), "[variant] registry full (32); 'extra' dropped\n");
  // The reset empties the table, so the duplicate checks below start from a single record.
  snes_variant_reset();

  builtin("alt");
  CaptureStderr();
  EXPECT_EQ(builtin("alt"), nullptr);
  EXPECT_EQ(GetCapturedStderr(), "[variant] duplicate builtin id 'alt'\n");
  CaptureStderr();
  // A package record may not take a builtin's id either; it gets its own message and no slot.
  const ContentVariant alt = declared("alt");
  EXPECT_EQ(snes_variant_register_declared(&alt), nullptr);
  EXPECT_EQ(GetCapturedStderr(), "[variant] package variant 'alt' collides with the title's builtin variant; ignored\n");
}

// Re-declaring an id overwrites its slot rather than appending, even with another builtin
// registered in between.
TEST_F(ContentVariantTest, DeclaringTwiceReplacesTheRecordInItsSlot) {
  builtin("base");
  ContentVariant pack = declared("pack");
  // 99 is above the registry's limit and must come back as 8. The declaration byte must pass
  // through unchanged.
  pack.boot_policy.count = 99;
  pack.declaration[0] = 0x42;
  ContentVariant *first = snes_variant_register_declared(&pack);
  builtin("later");
  // Only the display name differs between the two registrations, so the slot must show the new
  // name while its status is reset to the unchecked text.
  std::snprintf(pack.display_name, sizeof pack.display_name, "Second");
  ContentVariant *second = snes_variant_register_declared(&pack);
  EXPECT_EQ(second, first);
  // The three records are base, pack and later; replacing pack must not add a fourth.
  EXPECT_EQ(snes_variant_count(), 3u);
  EXPECT_STREQ(second->display_name, "Second");
  EXPECT_STREQ(second->save_id, "pack");
  EXPECT_STREQ(second->group, "default");
  EXPECT_STREQ(second->status, "not yet checked");
  EXPECT_EQ(second->boot_policy.count, 8u);
  EXPECT_EQ(second->declaration[0], 0x42);
  EXPECT_EQ(second->builtin, 0u);
  EXPECT_EQ(second->available, 0u);
  EXPECT_EQ(snes_variant_active(), snes_variant_find("base")) << "declared variants never become active";
}

TEST_F(ContentVariantTest, DeclaredIdsThatCannotNameADirectoryAreRefused) {
  struct Case {
    const char *name;
    std::string id, save_id;
  };
  const Case cases[] = {
      {"separator", "a/b", ""},  {"parent", "..", ""},         {"dot first", ".hidden", ""},
      {"blank", "two words", ""}, {"newline", "x\ny", ""},     {"save id separator", "ok", "../up"},
      {"backslash", "a\\b", ""},  {"64 characters", std::string(64, 'a'), ""},
  };
  for (const Case &c : cases) {
    ContentVariant v{};
    // v is zero-initialised, so shorter ids keep a terminator and only the 64-character case fills
    // the field with none.
    std::memcpy(v.id, c.id.data(), std::min(c.id.size(), sizeof v.id));  // unterminated at 64
    std::snprintf(v.save_id, sizeof v.save_id, "%s", c.save_id.c_str());
    CaptureStderr();
    EXPECT_EQ(snes_variant_register_declared(&v), nullptr) << c.name;
    const std::string line = GetCapturedStderr();
    // rfind at position 0 tests for the prefix. The id between prefix and suffix is not compared
    // because it may hold a newline or lack a terminator.
    EXPECT_EQ(line.rfind("[variant] package variant '", 0), 0u) << c.name;
    EXPECT_NE(line.find("' has an unusable id; ignored\n"), std::string::npos) << c.name;
  }
  EXPECT_EQ(snes_variant_count(), 0u);
  // Letters, digits, '-', '_' and an inner '.' are all accepted in an id.
  const ContentVariant fine = declared("Mod-pack_2.1");
  EXPECT_NE(snes_variant_register_declared(&fine), nullptr);
}

// X sits between A and B. Clearing it moves B from index 2 to index 1, and the active pointer must
// move with B instead of staying on slot 2.
TEST_F(ContentVariantTest, ClearingDeclaredVariantsClosesUpAndFollowsTheActiveOne) {
  builtin("A");
  const ContentVariant x = declared("X");
  snes_variant_register_declared(&x);
  builtin("B");
  // prepare returns an empty string on success, and that makes B active with profile 1.
  ASSERT_EQ(prepare("B", 1), "");
  snes_variant_clear_declared();
  ASSERT_EQ(snes_variant_count(), 2u);
  EXPECT_STREQ(snes_variant_at(0)->id, "A");
  EXPECT_STREQ(snes_variant_at(1)->id, "B");
  EXPECT_EQ(snes_variant_active(), snes_variant_at(1));
}

// Profile 1 saves in the root itself, and profiles 2 and 3 go to root/variants/<save_id>/pN.
// Profile 7 is clamped to 3, and profile 0 acts as 1. A null or empty root falls back to "saves",
// and a null variant returns the root unchanged. A declared variant uses p1 under variants even
// for profile 1. The return value is the length written.
TEST_F(ContentVariantTest, SaveRootsPerProfile) {
  ContentVariant *alt = builtin("alt");
  const ContentVariant pack_record = declared("pack");
  ContentVariant *pack = snes_variant_register_declared(&pack_record);
  struct Case {
    const ContentVariant *variant;
    int profile;
    const char *root;
    const char *expected;
  };
  const Case cases[] = {
      {alt, 1, "saves", "saves"},           {alt, 2, "saves", "saves/variants/alt/p2"},
      {alt, 7, "saves", "saves/variants/alt/p3"}, {alt, 0, "", "saves"},
      {nullptr, 3, "root", "root"},         {pack, 0, nullptr, "saves/variants/pack/p1"},
  };
  for (const Case &c : cases) {
    char out[128];
    const int n = snes_variant_save_root(c.variant, c.profile, c.root, out, sizeof out);
    EXPECT_STREQ(out, c.expected);
    EXPECT_EQ(n, int(std::strlen(c.expected)));
  }
}

TEST_F(ContentVariantTest, LastSelectionIsRememberedAndReadBackBounded) {
  builtin("base");
  ContentVariant *alt = builtin("alt");
  const fs::path file = base_ / "variants" / "last-selection.txt";
  char id[64];
  int profile = 0;
  EXPECT_EQ(snes_variant_load_last_selection(base_.c_str(), id, sizeof id, &profile), 0) << "no file yet";

  write_file(file, "alt\r\n9\n");
  EXPECT_EQ(snes_variant_load_last_selection(base_.c_str(), id, sizeof id, &profile), 1);
  EXPECT_STREQ(id, "alt");
  EXPECT_EQ(profile, 1);

  ASSERT_EQ(snes_variant_store_last_selection(base_.c_str(), alt, 3), 1);
  EXPECT_EQ(snes_variant_load_last_selection(base_.c_str(), id, sizeof id, &profile), 1);
  EXPECT_EQ(profile, 3);
  // An id that does not fit the buffer is not cut into another one.
  char small[3];
  // "alt" plus its terminator needs 4 bytes, so a 3-byte buffer gets 0 and an empty string. A null
  // profile pointer is accepted.
  EXPECT_EQ(snes_variant_load_last_selection(base_.c_str(), small, sizeof small, nullptr), 0);
  EXPECT_STREQ(small, "");

  // An unknown id still fills id and profile; only the return value of 0 shows that nothing
  // matched.
  write_file(file, "gone\n2\n");
  EXPECT_EQ(snes_variant_load_last_selection(base_.c_str(), id, sizeof id, &profile), 0);
  EXPECT_STREQ(id, "gone");
  EXPECT_EQ(profile, 2);
  write_file(file, "\n2\n");
  EXPECT_EQ(snes_variant_load_last_selection(base_.c_str(), id, sizeof id, &profile), 0);
  write_file(file, std::string(300, 'a') + "\n2\n");
  EXPECT_EQ(snes_variant_load_last_selection(base_.c_str(), id, sizeof id, &profile), 0);
  EXPECT_EQ(profile, 2) << "the second line is still line 2";
  // A NUL byte used to end line 1 and lose the profile with it.
  write_file(file, std::string("al\0t\n3\n", 7));
  CaptureStderr();
  EXPECT_EQ(snes_variant_load_last_selection(base_.c_str(), id, sizeof id, &profile), 0);
  EXPECT_EQ(GetCapturedStderr(), file.string() + ":1: the line holds a NUL byte; it is skipped\n");
  EXPECT_EQ(profile, 3);
}

// Profile 0 activates profile 1, prints one line and sets the save root to base_ itself. Each
// later profile is built from base_, not from the root just set, and its directory is created on
// disk. The last choice is also written as the stored selection.
TEST_F(ContentVariantTest, PreparingPlacesSavesUnderTheBaseRootPerProfile) {
  builtin("base");
  builtin("alt");
  StderrCapture err;
  ASSERT_EQ(prepare("alt", 0), "");
  const std::string line = err.take();
  EXPECT_EQ(line, "[variant] active 'alt' (module main) profile 1 saves=" + base_.string() + "\n");
  EXPECT_EQ(snes_variant_active_profile(), 1);
  EXPECT_EQ(RtlSaveRoot(), base_.string());

  for (int profile : {2, 3}) {
    ASSERT_EQ(prepare("alt", profile), "");
    const fs::path expected = base_ / "variants" / "alt" / numbered("p", profile);
    EXPECT_EQ(RtlSaveRoot(), expected.string()) << "never inside the previous save root";
    EXPECT_TRUE(fs::is_directory(expected));
  }
  EXPECT_EQ(snes_variant_active(), snes_variant_find("alt"));
  EXPECT_EQ(snes_variant_active_profile(), 3);
  char id[64];
  int profile = 0;
  EXPECT_EQ(snes_variant_load_last_selection(base_.c_str(), id, sizeof id, &profile), 1);
  EXPECT_STREQ(id, "alt");
  EXPECT_EQ(profile, 3);
}

// A refused prepare reports its reason, writes 0 through the ok pointer and, for a declared
// variant, copies the reason into its status.
TEST_F(ContentVariantTest, PreparingRefusesWithAMessageAndChangesNothing) {
  builtin("base");
  const ContentVariant pack = declared("pack");
  snes_variant_register_declared(&pack);
  int ok = -1;
  EXPECT_EQ(prepare("pack", 1, &ok), "this build has no mod support");
  EXPECT_EQ(ok, 0);
  EXPECT_STREQ(snes_variant_find("pack")->status, "this build has no mod support");
  EXPECT_EQ(prepare("nobody", 1), "unknown variant");
  EXPECT_EQ(prepare(nullptr, 1), "invalid variant request");
  const uint8_t *image = nullptr;
  size_t length = 0;
  int owned = 0;
  char message[64];
  // A null ROM image with length 0 is refused even for a valid builtin.
  EXPECT_EQ(snes_variant_prepare("base", 1, nullptr, 0, &image, &length, &owned, message, sizeof message), 0);
  EXPECT_STREQ(message, "no launched ROM");

  // A save root that would not fit is refused, not cut: the base root of the
  // most characters, in the test's directory.
  const std::string long_base(kSaveRootMax, 'r');
  // Profile 2 would add /variants/wide/p2 to a root already at kSaveRootMax characters. So the
  // root, the active variant and the disk must all stay as they were.
  RtlSetSaveRoot(long_base.c_str());
  ASSERT_EQ(RtlSaveRoot(), long_base);
  ContentVariant *wide = builtin("wide");
  EXPECT_EQ(prepare(wide->id, 2, &ok), "save path too long");
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(RtlSaveRoot(), long_base);
  EXPECT_EQ(snes_variant_active(), snes_variant_find("base"));
  EXPECT_FALSE(fs::exists(long_base));
  // Profile 1 adds nothing to the root, so the same long root is accepted.
  EXPECT_EQ(prepare(wide->id, 1), "") << "profile 1 saves in the base root itself";
}

// mkdir_p creates each missing level and accepts one that already exists. An overlong path is
// refused before any level is made, which is why x must not exist afterwards.
TEST_F(ContentVariantTest, MakingDirectoriesCreatesEveryLevelAndRefusesOverlongPaths) {
  const fs::path deep = dir_ / "a" / "b" / "c";
  EXPECT_TRUE(mkdir_p(deep.c_str()));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(mkdir_p(deep.c_str())) << "an existing directory is no error";
  const std::string too_long = (dir_ / "x").string() + "/" + std::string(1100, 'y');
  EXPECT_FALSE(mkdir_p(too_long.c_str()));
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

// A variant's module name selects the hooks bound under that name. With no binding, a generic
// record titled by the variant id is used. Binding null removes the entry.
TEST_F(ContentVariantTest, BindingsChooseTheRegisteredHooks) {
  ContentVariant *alt = snes_variant_register_builtin("alt", nullptr, "special", nullptr, 0, 1, 0, 0);
  RtlGameInfo hooks{};
  hooks.title = "special hooks";
  EXPECT_STREQ(snes_variant_game_info_for(alt)->title, "alt") << "the generic driver's record, titled by the id";
  snes_variant_bind_game_info("special", &hooks);
  EXPECT_EQ(snes_variant_game_info_for(alt), &hooks);
  snes_variant_bind_game_info("special", nullptr);
  EXPECT_NE(snes_variant_game_info_for(alt), &hooks);
  // Twenty more module names are bound before 'special' is rebound below.
  for (int i = 0; i < 20; ++i) snes_variant_bind_game_info(numbered("m", i).c_str(), &hooks);
  snes_variant_bind_game_info("special", &hooks);
  EXPECT_EQ(snes_variant_game_info_for(alt), &hooks) << "an existing binding is updated even when full";
}

// refresh looks up each record's module by name. A missing module leaves the pointer null but
// keeps a builtin available. A declared variant is marked unavailable, with the no-mod-support
// status.
TEST_F(ContentVariantTest, RefreshBindsModulesAndSettlesAvailability) {
  ContentVariant *base = builtin("base");
  ContentVariant *missing = snes_variant_register_builtin("gone", nullptr, "no such module", nullptr, 0, 1, 0, 0);
  const ContentVariant pack_record = declared("pack");
  ContentVariant *pack = snes_variant_register_declared(&pack_record);
  snes_variant_refresh();
  EXPECT_EQ(base->module, snes_program_module_find("main"));
  EXPECT_EQ(missing->module, nullptr);
  EXPECT_EQ(missing->available, 1u);
  EXPECT_STREQ(base->status, "");
  EXPECT_EQ(pack->available, 0u);
  EXPECT_STREQ(pack->status, "this build has no mod support");
}

TEST_F(ContentVariantTest, FuzzedFilesAndRecordsNeverBreakBounds) {
  builtin("base");
  std::mt19937 random(3535);
  const fs::path file = base_ / "variants" / "last-selection.txt";
  for (int round = 0; round < 300; ++round) {
    // About one character in four is CR, LF, NUL or space; the index 0 to 3 never reaches the
    // literal's terminator. The rest are random bytes.
    std::string text(random() % 400, '\0');
    for (char &c : text) c = char(random() % 4 == 0 ? "\r\n\0 "[random() % 4] : random());
    write_file(file, text);
    char id[16];
    int profile = 0;
    // The buffer length varies from 1 to 16 bytes, so ids both fit and overflow. The profile must
    // stay 0 or in the range 1 to 3.
    snes_variant_load_last_selection(base_.c_str(), id, 1 + random() % sizeof id, &profile);
    EXPECT_TRUE(profile == 0 || (profile >= 1 && profile <= 3));
  }
  // Refusal messages from the random records are captured only to keep them out of the test
  // output.
  CaptureStderr();
  for (int round = 0; round < 500; ++round) {
    ContentVariant v{};
    uint8_t *bytes = reinterpret_cast<uint8_t *>(&v);
    // Most bytes come from letters and path characters, so many ids come close to valid names and
    // reach the separator and dot checks.
    for (size_t i = 0; i < sizeof v; ++i) bytes[i] = uint8_t(random() % 3 ? "abc/._-\\"[random() % 8] : random());
    // The pointer field is cleared so that only data bytes are random.
    v.module = nullptr;
    if (random() % 2) v.id[random() % sizeof v.id] = '\0';
    if (random() % 2) v.save_id[random() % sizeof v.save_id] = '\0';
    if (ContentVariant *r = snes_variant_register_declared(&v)) {
      EXPECT_LT(std::strlen(r->id), sizeof r->id);
      EXPECT_LT(std::strlen(r->display_name), sizeof r->display_name);
      EXPECT_LT(std::strlen(r->group), sizeof r->group);
      EXPECT_LT(std::strlen(r->status), sizeof r->status);
      EXPECT_LE(r->boot_policy.count, 8u);
      EXPECT_EQ(std::strpbrk(r->save_id, "/\\"), nullptr);
    }
    // Clearing every 50 rounds keeps the 32-slot table from filling, so later rounds still reach
    // the checks on accepted records.
    if (round % 50 == 0) snes_variant_clear_declared();
  }
  GetCapturedStderr();
}

}  // namespace
