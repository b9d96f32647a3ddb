// Guarded code patches: every operation's status, writes and counters, the
// registry's limits and order, and nested suspension.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "runtime/guarded_patch.h"

namespace {

// The bytes a site holds before patching. kPatched is what apply writes, and kForeign stands for
// bytes that match neither.
constexpr std::array<uint8_t, 4> kOriginal = {0xA9, 0x01, 0x8D, 0x00};
constexpr std::array<uint8_t, 4> kPatched = {0xEA, 0xEA, 0xEA, 0xEA};
constexpr std::array<uint8_t, 4> kForeign = {0x11, 0x22, 0x33, 0x44};

class GuardedPatchTest : public ::testing::Test {
 protected:
  // The registry is module-wide state, so it is cleared before and after each test.
  void SetUp() override { guarded_patch_registry_reset(); }
  void TearDown() override { guarded_patch_registry_reset(); }

  // Each Site's record writes through a pointer to its own memory array. Sites are therefore built
  // in place, as the sized vector below does, and are not copied after init.
  struct Site {
    std::array<uint8_t, 4> memory = kOriginal;
    GuardedPatch patch{};
    Site() { guarded_patch_init(&patch, "site", memory.data(), memory.size(), kOriginal.data(), kPatched.data()); }
  };
};

// Statuses 0-6 have their own names; 7 and any larger value, such as 0xFFFFFFFF, read as
// "unknown".
TEST_F(GuardedPatchTest, StatusNames) {
  const char *names[] = {"ok", "already-applied", "not-applied", "expected-mismatch", "patch-mismatch", "invalid",
                         "registry-full", "unknown"};
  for (uint32_t status = 0; status < 8; ++status) EXPECT_STREQ(guarded_patch_status_name(status), names[status]);
  EXPECT_STREQ(guarded_patch_status_name(0xFFFFFFFF), "unknown");
}

// One operation on a record in a given state: its result, what the memory
// then holds and the record's flags and counters.
TEST_F(GuardedPatchTest, OperationsOnEachRecordState) {
  // A failed apply leaves memory and the applied flag alone and counts a mismatch. A revert over
  // overwritten bytes still restores kOriginal and clears applied. Verify only reports and changes
  // no bytes or flags.
  enum Op { kApply, kRevert, kVerify };
  enum Start { kFresh, kApplied, kAppliedThenOverwritten, kForeignMemory };
  const struct {
    const char *name;
    Start start;
    Op op;
    uint32_t status;
    std::array<uint8_t, 4> memory;
    uint32_t applied, apply_count, mismatch_count;
  } cases[] = {
      {"apply", kFresh, kApply, kGuardedPatchOk, kPatched, 1, 1, 0},
      {"apply twice", kApplied, kApply, kGuardedPatchAlreadyApplied, kPatched, 1, 1, 0},
      {"apply over other bytes", kForeignMemory, kApply, kGuardedPatchExpectedMismatch, kForeign, 0, 0, 1},
      {"revert", kApplied, kRevert, kGuardedPatchOk, kOriginal, 0, 1, 0},
      {"revert unapplied", kFresh, kRevert, kGuardedPatchNotApplied, kOriginal, 0, 0, 0},
      {"revert overwritten", kAppliedThenOverwritten, kRevert, kGuardedPatchPatchMismatch, kOriginal, 0, 1, 1},
      {"verify unapplied", kFresh, kVerify, kGuardedPatchOk, kOriginal, 0, 0, 0},
      {"verify applied", kApplied, kVerify, kGuardedPatchOk, kPatched, 1, 1, 0},
      {"verify overwritten", kAppliedThenOverwritten, kVerify, kGuardedPatchPatchMismatch, kForeign, 1, 1, 1},
      {"verify drifted", kForeignMemory, kVerify, kGuardedPatchExpectedMismatch, kForeign, 0, 0, 1},
  };
  for (const auto &c : cases) {
    Site site;
    if (c.start == kForeignMemory) site.memory = kForeign;
    if (c.start == kApplied || c.start == kAppliedThenOverwritten) {
      // Status 0 is kGuardedPatchOk, as the name table maps it to "ok".
      ASSERT_EQ(guarded_patch_apply(&site.patch), 0u);
    }
    // Overwriting after a successful apply separates patch-mismatch (patched bytes lost) from
    // expected-mismatch (original bytes never there).
    if (c.start == kAppliedThenOverwritten) site.memory = kForeign;
    const uint32_t status = c.op == kApply    ? guarded_patch_apply(&site.patch)
                            : c.op == kRevert ? guarded_patch_revert(&site.patch)
                                              : guarded_patch_verify(&site.patch);
    EXPECT_EQ(status, c.status) << c.name;
    // last_status must mirror the returned status in every case.
    EXPECT_EQ(site.patch.last_status, c.status) << c.name;
    EXPECT_EQ(site.memory, c.memory) << c.name;
    EXPECT_EQ(site.patch.applied, c.applied) << c.name;
    EXPECT_EQ(site.patch.apply_count, c.apply_count) << c.name;
    EXPECT_EQ(site.patch.mismatch_count, c.mismatch_count) << c.name;
  }
}

TEST_F(GuardedPatchTest, InitRefusesBadArgumentsWithTheRecordCleared) {
  uint8_t memory[300] = {};
  GuardedPatch patch;
  // Filling the record with 0xCC shows that a refused init clears the whole record, leaving only
  // last_status set to invalid.
  std::memset(&patch, 0xCC, sizeof patch);
  // Length 257 is refused while 256 is accepted further down, so 256 is the largest patch.
  EXPECT_EQ(guarded_patch_init(&patch, "long", memory, 257, memory, memory), kGuardedPatchInvalid);
  GuardedPatch cleared{};
  cleared.last_status = kGuardedPatchInvalid;
  EXPECT_EQ(std::memcmp(&patch, &cleared, sizeof patch), 0);
  EXPECT_EQ(guarded_patch_init(&patch, "null", nullptr, 4, memory, memory), kGuardedPatchInvalid);
  EXPECT_EQ(guarded_patch_init(&patch, "empty", memory, 0, memory, memory), kGuardedPatchInvalid);
  EXPECT_EQ(guarded_patch_init(nullptr, "none", memory, 4, memory, memory), kGuardedPatchInvalid);
  // The cleared record stays unusable: apply and register both refuse it.
  EXPECT_EQ(guarded_patch_apply(&patch), kGuardedPatchInvalid);
  EXPECT_EQ(guarded_patch_register(&patch), kGuardedPatchInvalid);
  // A null name falls back to "guarded_patch".
  EXPECT_EQ(guarded_patch_init(&patch, nullptr, memory, 256, memory, memory), kGuardedPatchOk);
  EXPECT_STREQ(patch.name, "guarded_patch");
}

// Registering a record already present succeeds without taking a second slot; once 64 distinct
// records are held, the 65th is refused.
TEST_F(GuardedPatchTest, RegistryKeepsOneEntryPerRecordAndSixtyFourAtMost) {
  std::vector<Site> sites(65);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(guarded_patch_register(&sites[i].patch), kGuardedPatchOk);
  EXPECT_EQ(guarded_patch_register(&sites[3].patch), kGuardedPatchOk);  // already there
  EXPECT_EQ(guarded_patch_registered_count(), 64);
  EXPECT_EQ(guarded_patch_register(&sites[64].patch), kGuardedPatchRegistryFull);

  guarded_patch_registry_reset();
  for (int i = 0; i < 3; ++i) guarded_patch_register(&sites[i].patch);
  // Unregistering fills the gap with the last entry instead of shifting. After removing the first
  // of three, the order is third, second, and slots past the count read null.
  guarded_patch_unregister(&sites[0].patch);
  EXPECT_EQ(guarded_patch_registered_count(), 2);
  EXPECT_EQ(guarded_patch_registered_at(0), &sites[2].patch);  // the last moves into the gap
  EXPECT_EQ(guarded_patch_registered_at(1), &sites[1].patch);
  EXPECT_EQ(guarded_patch_registered_at(2), nullptr);
  guarded_patch_unregister(&sites[40].patch);  // not registered: nothing
  EXPECT_EQ(guarded_patch_registered_count(), 2);
}

// Suspension nests by depth. Only the first suspend restores kOriginal in registered, applied
// sites, and only the resume that brings the depth back to 0 reapplies them.
TEST_F(GuardedPatchTest, SuspendNestsAndResumeDropsPatchesWhoseBytesChanged) {
  Site kept, dropped, unregistered;
  for (Site *s : {&kept, &dropped, &unregistered}) ASSERT_EQ(guarded_patch_apply(&s->patch), 0u);
  guarded_patch_register(&kept.patch);
  guarded_patch_register(&dropped.patch);

  guarded_patch_suspend_all();
  guarded_patch_suspend_all();
  EXPECT_EQ(kept.memory, kOriginal);
  EXPECT_EQ(kept.patch.suspended, 1u);
  EXPECT_EQ(unregistered.memory, kPatched);  // never touched by the registry
  guarded_patch_resume_all();
  EXPECT_EQ(kept.memory, kOriginal);  // still one level deep
  // Changing a suspended site's bytes makes the final resume find kOriginal missing. It then
  // leaves the bytes, drops applied and counts one expected-mismatch.
  dropped.memory = kForeign;
  guarded_patch_resume_all();
  EXPECT_EQ(kept.memory, kPatched);
  EXPECT_EQ(kept.patch.suspended, 0u);
  EXPECT_EQ(dropped.memory, kForeign);
  EXPECT_EQ(dropped.patch.applied, 0u);
  EXPECT_EQ(dropped.patch.last_status, kGuardedPatchExpectedMismatch);
  EXPECT_EQ(dropped.patch.mismatch_count, 1u);
  guarded_patch_resume_all();  // at depth 0: nothing

  // A suspended patch applied again is back in force.
  guarded_patch_suspend_all();
  // Applying a site during suspension clears its suspended flag and writes the patch at once,
  // without waiting for the resume.
  EXPECT_EQ(guarded_patch_apply(&kept.patch), kGuardedPatchOk);
  EXPECT_EQ(kept.patch.suspended, 0u);
  EXPECT_EQ(kept.memory, kPatched);
  EXPECT_EQ(guarded_patch_revert(&kept.patch), kGuardedPatchOk);
  guarded_patch_resume_all();
}

// Suspending a patched site whose bytes were overwritten still restores kOriginal, but records
// patch-mismatch and counts it.
TEST_F(GuardedPatchTest, SuspendCountsOverwrittenPatchesAndRevertAllClearsEveryRecord) {
  Site overwritten, suspended, plain;
  for (Site *s : {&overwritten, &suspended, &plain}) {
    ASSERT_EQ(guarded_patch_apply(&s->patch), 0u);
    guarded_patch_register(&s->patch);
  }
  overwritten.memory = kForeign;
  guarded_patch_suspend_all();
  EXPECT_EQ(overwritten.patch.last_status, kGuardedPatchPatchMismatch);
  EXPECT_EQ(overwritten.memory, kOriginal);
  EXPECT_EQ(overwritten.patch.mismatch_count, 1u);
  guarded_patch_resume_all();

  suspended.patch.suspended = 1;  // as if left suspended by an unbalanced caller
  suspended.memory = kOriginal;
  plain.memory = kForeign;
  guarded_patch_suspend_all();  // depth 1; revert_all puts it back to 0
  // revert_all restores kOriginal in every registered site whatever its applied or suspended
  // state, clears both flags and keeps all three registered. It also resets the suspension depth,
  // so the resume that follows does nothing.
  guarded_patch_revert_all();
  for (Site *s : {&overwritten, &suspended, &plain}) {
    EXPECT_EQ(s->memory, kOriginal);
    EXPECT_EQ(s->patch.applied | s->patch.suspended, 0u);
  }
  EXPECT_EQ(guarded_patch_registered_count(), 3);
  guarded_patch_resume_all();  // depth is 0 after revert_all
  EXPECT_EQ(plain.memory, kOriginal);
}

}  // namespace
