/*
 * Guards byte patches over caller-owned memory: each patch keeps copies of the unpatched and
 * replacement bytes and writes one only while the target holds the other. Apply, revert and verify
 * each record their result in `last_status` and count mismatches. A registry of up to 64 patch
 * pointers lets `suspend_all`/`resume_all` take every patch in force out and back, nesting by
 * depth, and `revert_all` drops them all. The registry stores pointers, so each registered patch
 * must outlive its registration.
 */
#include "runtime/guarded_patch.h"

#include <cstring>
#include <iterator>

namespace {

GuardedPatch *s_registry[kGuardedPatchRegistrySize];
int s_registered = 0;
// Only the outermost suspend and the matching last resume touch memory; inner calls just move this
// count.
uint32_t s_suspend_depth = 0;

constexpr const char *kStatusNames[] = {"ok",         "already-applied", "not-applied",  "expected-mismatch",
                                        "patch-mismatch", "invalid",      "registry-full"};

bool invalid(const GuardedPatch *p) {
  return !p || !p->target || p->length == 0 || p->length > kGuardedPatchMaxLength;
}

bool target_holds(const GuardedPatch *p, const uint8_t *bytes) {
  return std::memcmp(p->target, bytes, p->length) == 0;
}

void write_target(GuardedPatch *p, const uint8_t *bytes) { std::memcpy(p->target, bytes, p->length); }

// Records the status on the patch as well, so `last_status` always holds the latest result.
uint32_t finish(GuardedPatch *p, uint32_t status) {
  p->last_status = status;
  return status;
}

// Puts the unpatched bytes back over a patch in force: ok, or a patch mismatch
// (counted) when someone else changed the patched bytes meanwhile.
uint32_t restore_expected(GuardedPatch *p) {
  uint32_t status = kGuardedPatchOk;
  if (!target_holds(p, p->replacement)) {
    ++p->mismatch_count;
    status = kGuardedPatchPatchMismatch;
  }
  write_target(p, p->expected);
  return status;
}

int registry_index(const GuardedPatch *p) {
  for (int i = 0; i < s_registered; ++i)
    if (s_registry[i] == p) return i;
  return -1;
}

}  // namespace

uint32_t guarded_patch_init(GuardedPatch *patch, const char *name, uint8_t *target, uint64_t length,
                            const uint8_t *unpatched, const uint8_t *replacement) {
  if (!patch) return kGuardedPatchInvalid;
  // The patch is zeroed before validation, so after a failed init its null target makes every
  // later call return invalid.
  std::memset(patch, 0, sizeof *patch);
  if (!target || !unpatched || !replacement || length == 0 || length > kGuardedPatchMaxLength)
    return finish(patch, kGuardedPatchInvalid);
  patch->name = name ? name : "guarded_patch";
  patch->target = target;
  patch->length = length;
  std::memcpy(patch->expected, unpatched, length);
  std::memcpy(patch->replacement, replacement, length);
  return finish(patch, kGuardedPatchOk);
}

uint32_t guarded_patch_apply(GuardedPatch *patch) {
  if (invalid(patch)) return kGuardedPatchInvalid;
  // A suspended patch may be applied again: its target then holds the unpatched bytes, and apply
  // rewrites the replacement and clears `suspended`.
  if (patch->applied && !patch->suspended) return finish(patch, kGuardedPatchAlreadyApplied);
  if (!target_holds(patch, patch->expected)) {
    ++patch->mismatch_count;
    return finish(patch, kGuardedPatchExpectedMismatch);
  }
  write_target(patch, patch->replacement);
  ++patch->apply_count;
  patch->applied = 1;
  patch->suspended = 0;
  return finish(patch, kGuardedPatchOk);
}

uint32_t guarded_patch_revert(GuardedPatch *patch) {
  if (invalid(patch)) return kGuardedPatchInvalid;
  // Reverting a suspended patch is refused, and it stays applied and suspended so resume can put
  // it back.
  if (!patch->applied || patch->suspended) return finish(patch, kGuardedPatchNotApplied);
  const uint32_t status = restore_expected(patch);
  patch->applied = patch->suspended = 0;
  return finish(patch, status);
}

uint32_t guarded_patch_verify(GuardedPatch *patch) {
  if (invalid(patch)) return kGuardedPatchInvalid;
  // In force means the target should hold the replacement; otherwise it should hold the unpatched
  // bytes.
  const bool patched_due = patch->applied && !patch->suspended;
  if (target_holds(patch, patched_due ? patch->replacement : patch->expected)) return finish(patch, kGuardedPatchOk);
  ++patch->mismatch_count;
  return finish(patch, patched_due ? kGuardedPatchPatchMismatch : kGuardedPatchExpectedMismatch);
}

uint32_t guarded_patch_register(GuardedPatch *patch) {
  if (invalid(patch)) return kGuardedPatchInvalid;
  // Registering twice is a no-op returning ok.
  if (registry_index(patch) >= 0) return kGuardedPatchOk;
  if (s_registered == kGuardedPatchRegistrySize) return kGuardedPatchRegistryFull;
  s_registry[s_registered++] = patch;
  return kGuardedPatchOk;
}

void guarded_patch_unregister(GuardedPatch *patch) {
  const int index = registry_index(patch);
  if (index < 0) return;
  // The last entry fills the hole, so registry order changes after an unregister.
  s_registry[index] = s_registry[--s_registered];
  s_registry[s_registered] = nullptr;
}

void guarded_patch_suspend_all() {
  // Example: suspend, suspend, resume leaves everything suspended; the second resume puts the
  // patches back.
  if (s_suspend_depth++ != 0) return;
  for (int i = 0; i < s_registered; ++i) {
    GuardedPatch *p = s_registry[i];
    if (!p->applied || p->suspended) continue;
    if (restore_expected(p) != kGuardedPatchOk) p->last_status = kGuardedPatchPatchMismatch;
    p->suspended = 1;
  }
}

void guarded_patch_resume_all() {
  // A resume with no suspend in force is ignored rather than driving the depth below zero.
  if (s_suspend_depth == 0 || --s_suspend_depth != 0) return;
  for (int i = 0; i < s_registered; ++i) {
    GuardedPatch *p = s_registry[i];
    if (!p->applied || !p->suspended) continue;
    // A patch whose target changed while suspended is dropped (no longer applied) rather than
    // written over foreign bytes.
    if (target_holds(p, p->expected)) {
      write_target(p, p->replacement);
      p->suspended = 0;
      p->last_status = kGuardedPatchOk;
    } else {
      ++p->mismatch_count;
      p->last_status = kGuardedPatchExpectedMismatch;
      p->applied = p->suspended = 0;
    }
  }
}

void guarded_patch_revert_all() {
  for (int i = 0; i < s_registered; ++i) {
    GuardedPatch *p = s_registry[i];
    // Suspended patches already hold their unpatched bytes, so only patches in force are written;
    // every patch's flags are cleared.
    if (p->applied && !p->suspended && !invalid(p)) p->last_status = restore_expected(p);
    p->applied = p->suspended = 0;
  }
  s_suspend_depth = 0;
}

int guarded_patch_registered_count() { return s_registered; }

GuardedPatch *guarded_patch_registered_at(int index) {
  return index >= 0 && index < s_registered ? s_registry[index] : nullptr;
}

const char *guarded_patch_status_name(uint32_t status) {
  // Out-of-range statuses get "unknown" instead of indexing past the table.
  return status < std::size(kStatusNames) ? kStatusNames[status] : "unknown";
}

void guarded_patch_registry_reset() {
  // Only forgets the pointers; no target bytes are restored.
  for (GuardedPatch *&p : s_registry) p = nullptr;
  s_registered = 0;
  s_suspend_depth = 0;
}
