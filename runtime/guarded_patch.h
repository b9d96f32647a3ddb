// Guarded code patches: a run of 1 to 256 bytes in caller-owned memory
// replaced only while it still holds the exact bytes the patch was made for,
// and put back on request. A registry of up to 64 patches can take all of them
// out (nestably) and put them back, or revert them for good; every operation
// reports a status and counts mismatches, so drift is always visible.
#pragma once

#include <cstdint>

inline constexpr uint64_t kGuardedPatchMaxLength = 256;
inline constexpr int kGuardedPatchRegistrySize = 64;

enum GuardedPatchStatus : uint32_t {
  kGuardedPatchOk = 0,
  kGuardedPatchAlreadyApplied = 1,
  kGuardedPatchNotApplied = 2,
  kGuardedPatchExpectedMismatch = 3,  // the target does not hold the unpatched bytes
  kGuardedPatchPatchMismatch = 4,     // the target does not hold the replacement bytes
  kGuardedPatchInvalid = 5,
  kGuardedPatchRegistryFull = 6,
};

struct GuardedPatch {
  const char *name;
  uint8_t *target;
  uint64_t length;
  uint8_t expected[kGuardedPatchMaxLength];
  uint8_t replacement[kGuardedPatchMaxLength];
  uint32_t applied;    // in force, also while suspended
  uint32_t suspended;  // applied, with the unpatched bytes back for now
  uint32_t apply_count;
  uint32_t mismatch_count;
  uint32_t last_status;
};

uint32_t guarded_patch_init(GuardedPatch *patch, const char *name, uint8_t *target, uint64_t length,
                            const uint8_t *unpatched, const uint8_t *replacement);
uint32_t guarded_patch_apply(GuardedPatch *patch);
uint32_t guarded_patch_revert(GuardedPatch *patch);
uint32_t guarded_patch_verify(GuardedPatch *patch);
uint32_t guarded_patch_register(GuardedPatch *patch);
void guarded_patch_unregister(GuardedPatch *patch);
void guarded_patch_suspend_all();
void guarded_patch_resume_all();
void guarded_patch_revert_all();
int guarded_patch_registered_count();
GuardedPatch *guarded_patch_registered_at(int index);
const char *guarded_patch_status_name(uint32_t status);

// Empties the registry and the suspend depth (tests).
void guarded_patch_registry_reset();
