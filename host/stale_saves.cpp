#include "host/stale_saves.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/snes_savestate_menu.h"
#include "platform/platform.h"
#include "runtime/common_rtl_sram.h"

namespace {

// The Load and Save keys reach slots 0-19, the quick slot among them.
constexpr int kSlotsWithKeys = 20;
constexpr size_t kSlotPathSize = 160;

bool is_save_file(void *context, const char *name) {
  for (const std::string &slot : *static_cast<const std::vector<std::string> *>(context))
    if (slot == name || slot + kSavestateThumbSuffix == name) return true;
  return false;
}

}  // namespace

int host_remove_stale_save_temporaries() {
  std::map<std::string, std::vector<std::string>> slot_names_by_directory;
  for (int slot = 0; slot < kSlotsWithKeys; ++slot) {
    char path[kSlotPathSize];
    if (!RtlSaveSlotPath(slot, path, sizeof path)) continue;
    const char *slash = std::strrchr(path, '/');
    const std::string directory = slash ? std::string(path, size_t(slash - path)) : ".";
    slot_names_by_directory[directory].push_back(slash ? slash + 1 : path);
  }
  int removed = RtlRemoveStaleSramTemporaries();
  for (auto &[directory, names] : slot_names_by_directory)
    removed += platform_remove_stale_temporaries(directory.c_str(), is_save_file, &names);
  if (removed > 0)
    std::fprintf(stderr, "[saves] removed %d temporary file%s left by saves that were cut off\n", removed,
                 removed == 1 ? "" : "s");
  return removed;
}
