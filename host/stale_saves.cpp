#include "host/stale_saves.h"

#include <cstdio>
#include <string>

#include "host/snes_savestate_menu.h"
#include "host/state_autosave.h"
#include "platform/platform.h"
#include "runtime/cart_identity_file.h"
#include "runtime/common_rtl_sram.h"

namespace {

// The Load and Save keys reach slots 0-19, the quick slot among them.
constexpr int kSlotsWithKeys = 20;
constexpr size_t kSlotPathSize = 160;

}  // namespace

int host_remove_stale_save_temporaries() {
  int removed = RtlRemoveStaleSramTemporaries();
  for (int slot = 0; slot < kSlotsWithKeys; ++slot) {
    char path[kSlotPathSize];
    if (!RtlSaveSlotPath(slot, path, sizeof path)) continue;
    // Beside a slot file that is a link, and the file it leads to, too.
    removed += platform_remove_stale_temporaries_of(path);
    for (const char *suffix : {kSavestateThumbSuffix, kCartIdentitySuffix})
      removed += platform_remove_stale_temporaries_of((std::string(path) + suffix).c_str());
  }
  // Those of the autosave's states set aside, their thumbnails and records.
  removed += platform_remove_stale_temporaries(
      RtlSaveRoot(), [](void *, const char *name) { return host_state_autosave_set_aside_name(name); }, nullptr);
  if (removed > 0)
    std::fprintf(stderr, "[saves] removed %d temporary file%s left by saves that were cut off\n", removed,
                 removed == 1 ? "" : "s");
  return removed;
}
