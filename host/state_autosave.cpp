#include "host/state_autosave.h"

#include <cstdio>
#include <string>

#include "host/snes_savestate_menu.h"
#include "platform/platform.h"
#include "runtime/common_rtl_sram.h"

namespace {

constexpr int kAutosaveSlot = 0;
constexpr int kSetAsideNames = 100;
constexpr size_t kSlotPathSize = 160;

// Set when a refused autosave stayed under the slot's name.
bool s_save_withheld = false;

// NAME.refused.EXT for NAME.EXT, then NAME.refused-2.EXT and on: the first
// name not taken, so no autosave set aside before is replaced.
bool set_aside_name(const std::string &path, std::string *out) {
  const size_t slash = path.find_last_of('/'), dot = path.find_last_of('.');
  const size_t cut = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : path.size();
  for (int n = 1; n <= kSetAsideNames; ++n) {
    std::string mark = ".refused";
    if (n > 1) mark += '-' + std::to_string(n);
    *out = path.substr(0, cut) + mark + path.substr(cut);
    if (!platform_path_exists(out->c_str())) return true;
  }
  return false;
}

}  // namespace

void host_state_autosave_load() {
  if (RtlSaveLoad(2, kAutosaveSlot)) return;
  char path[kSlotPathSize];
  if (!RtlSaveSlotPath(kAutosaveSlot, path, sizeof path) || !platform_path_exists(path)) return;
  std::string aside;
  if (set_aside_name(path, &aside) && platform_file_rename(path, aside.c_str())) {
    // Its thumbnail goes with it: the browser would show it for the next autosave.
    const std::string thumbnail = std::string(path) + kSavestateThumbSuffix;
    if (platform_path_exists(thumbnail.c_str()))
      platform_file_rename(thumbnail.c_str(), (aside + kSavestateThumbSuffix).c_str());
    std::printf("[saves] autosave %s refused: set aside as %s, so the autosave at exit does not replace it\n", path,
                aside.c_str());
    return;
  }
  s_save_withheld = true;
  std::printf("[saves] autosave %s refused and not set aside: it is kept, and this run's autosave is not saved\n",
              path);
}

void host_state_autosave_save() {
  if (!s_save_withheld) RtlSaveLoad(1, kAutosaveSlot);
}

void host_state_autosave_reset() { s_save_withheld = false; }
