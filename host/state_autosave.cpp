#include "host/state_autosave.h"

#include <cstdio>
#include <string>

#include "base/util.h"
#include "host/snes_savestate_menu.h"
#include "platform/platform.h"
#include "runtime/cart_identity_file.h"
#include "runtime/common_rtl_savestate.h"
#include "runtime/common_rtl_sram.h"
#include "runtime/state_owner.h"

namespace {

constexpr int kAutosaveSlot = 0;
constexpr int kSetAsideNames = 100;
constexpr size_t kSlotPathSize = 160;
constexpr const char *kCompanions[] = {kSavestateThumbSuffix, kCartIdentitySuffix};

// Set when a refused autosave stayed under the slot's name.
bool s_save_withheld = false;

// NAME.MARK.EXT for the file NAME.EXT.
std::string marked_name(const std::string &path, const std::string &mark) {
  const size_t slash = path.find_last_of('/'), dot = path.find_last_of('.');
  const size_t cut = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : path.size();
  return path.substr(0, cut) + "." + mark + path.substr(cut);
}

// Where an autosave of the cartridge named goes aside: one name per
// cartridge, so a newer one replaces the older.
std::string cartridge_name(const std::string &path, const std::string &title, int map_mode, int checksum) {
  return marked_name(path, rtl_cart_file_tag(title.c_str(), map_mode, checksum));
}

// Another image's autosave, whole as its record names it, goes aside under
// that image's name, unless something there is no regular file.
bool other_images_name(const std::string &path, std::string *out) {
  const StateOwnership owner = rtl_state_owner_of(path.c_str(), rtl_read_state_file(path.c_str()));
  if (owner.claim != CartClaim::kOther || owner.bytes != StateBytes::kThese) return false;
  *out = cartridge_name(path, owner.record.title, owner.record.map_mode, owner.record.checksum);
  if (NonRegularFileKind(out->c_str())) return false;
  for (const char *suffix : kCompanions)
    if (NonRegularFileKind((*out + suffix).c_str())) return false;
  return true;
}

// NAME.refused.EXT for NAME.EXT, then NAME.refused-2.EXT and on: the first
// name not taken, so no autosave set aside before is replaced.
bool numbered_name(const std::string &path, std::string *out) {
  for (int n = 1; n <= kSetAsideNames; ++n) {
    *out = marked_name(path, n == 1 ? std::string("refused") : "refused-" + std::to_string(n));
    if (!platform_path_exists(out->c_str())) return true;
  }
  return false;
}

// Moves the refused autosave at path aside; false when it stays.
bool set_aside(const char *path, const std::string &refusal) {
  // A FIFO or a device under the slot's name stays where it is.
  if (NonRegularFileKind(path)) {
    std::printf("%s, and this run's autosave is not saved\n", refusal.c_str());
    return false;
  }
  std::string aside;
  const bool per_cartridge = other_images_name(path, &aside);
  if ((per_cartridge || numbered_name(path, &aside)) && platform_file_rename(path, aside.c_str())) {
    // The state first, its record last: cut off between, the state aside
    // has no record and is never resumed, and the slot holds no state.
    // Its thumbnail goes with it (the browser would show it for the next
    // autosave), and so does the record of its cartridge, which still tells
    // whose it is; an older one's that is not replaced goes.
    for (const char *suffix : kCompanions) {
      const std::string companion = std::string(path) + suffix, moved = aside + suffix;
      if (platform_path_exists(companion.c_str()))
        platform_file_rename(companion.c_str(), moved.c_str());
      else if (per_cartridge && platform_path_exists(moved.c_str()))
        platform_file_remove(moved.c_str());
    }
    std::printf("%s; the autosave %s is set aside as %s, so the autosave at exit does not replace it\n",
                refusal.c_str(), path, aside.c_str());
    return true;
  }
  std::printf("%s; the autosave %s could not be set aside: it is kept, and this run's autosave is not saved\n",
              refusal.c_str(), path);
  return false;
}

// This cartridge's own autosave, set aside by another image's run, is
// loaded where it lies: only when its record names this cartridge and the
// state's bytes, so nothing else set aside is ever taken.
void resume_own_set_aside(const char *path) {
  const CartIdentity *id = rtl_running_cartridge();
  if (!id) return;
  const std::string own = cartridge_name(path, id->title, id->mapMode, id->checksum);
  if (!platform_path_exists(own.c_str())) return;
  const StateOwnership owner = rtl_state_owner_of(own.c_str(), rtl_read_state_file(own.c_str()));
  if (owner.claim != CartClaim::kRunning || owner.bytes != StateBytes::kThese) return;
  if (RtlLoadSnapshot(own.c_str()))
    std::printf("[saves] this cartridge's autosave, set aside by another image's run, is resumed from %s\n",
                own.c_str());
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
  if (!RtlSaveSlotPath(kAutosaveSlot, path, sizeof path)) return;
  if (platform_path_exists(path)) {
    const std::string refusal = held.empty() ? std::string("[saves] autosave refused") : "[savestate] " + held;
    if (!set_aside(path, refusal)) {
      s_save_withheld = true;
      return;
    }
  }
  resume_own_set_aside(path);
}

bool host_state_autosave_save() {
  if (s_save_withheld) return false;
  snes_savestate_menu_drop_thumbnail(kAutosaveSlot);
  return RtlSaveLoad(1, kAutosaveSlot);
}

void host_state_autosave_reset() { s_save_withheld = false; }
