#include "host/state_autosave.h"

#include <cstdio>
#include <string>

#include "base/util.h"
#include "host/snes_savestate_menu.h"
#include "platform/platform.h"
#include "runtime/cart_identity_file.h"
#include "runtime/common_rtl_savestate.h"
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
  // The refusal's own line is completed below with where the file went.
  RtlHoldStateRefusals(true);
  const bool loaded = RtlSaveLoad(2, kAutosaveSlot);
  const std::string held = RtlHeldStateRefusal();
  RtlHoldStateRefusals(false);
  if (loaded) return;
  char path[kSlotPathSize];
  if (!RtlSaveSlotPath(kAutosaveSlot, path, sizeof path) || !platform_path_exists(path)) return;
  const std::string refusal = held.empty() ? std::string("[saves] autosave refused") : "[savestate] " + held;
  // A FIFO or a device under the slot's name stays where it is.
  if (NonRegularFileKind(path)) {
    s_save_withheld = true;
    std::printf("%s, and this run's autosave is not saved\n", refusal.c_str());
    return;
  }
  std::string aside;
  if (set_aside_name(path, &aside) && platform_file_rename(path, aside.c_str())) {
    // Its thumbnail goes with it (the browser would show it for the next
    // autosave), and so does the record of its cartridge, which still tells
    // whose it is.
    for (const char *suffix : {kSavestateThumbSuffix, kCartIdentitySuffix}) {
      const std::string companion = std::string(path) + suffix;
      if (platform_path_exists(companion.c_str())) platform_file_rename(companion.c_str(), (aside + suffix).c_str());
    }
    std::printf("%s; the autosave %s is set aside as %s, so the autosave at exit does not replace it\n",
                refusal.c_str(), path, aside.c_str());
    return;
  }
  s_save_withheld = true;
  std::printf("%s; the autosave %s could not be set aside: it is kept, and this run's autosave is not saved\n",
              refusal.c_str(), path);
}

bool host_state_autosave_save() {
  if (s_save_withheld) return false;
  snes_savestate_menu_drop_thumbnail(kAutosaveSlot);
  return RtlSaveLoad(1, kAutosaveSlot);
}

void host_state_autosave_reset() { s_save_withheld = false; }
