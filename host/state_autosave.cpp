#include "host/state_autosave.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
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

// Set when a refused autosave stayed under the slot's name.
bool s_save_withheld = false;

// Where a mark goes in the file NAME.EXT: after NAME.
size_t mark_place(const std::string &path) {
  const size_t slash = path.find_last_of('/'), dot = path.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : path.size();
}

// NAME.MARK.EXT for the file NAME.EXT.
std::string marked_name(const std::string &path, const std::string &mark) {
  const size_t cut = mark_place(path);
  return path.substr(0, cut) + "." + mark + path.substr(cut);
}

// Where an autosave of the cartridge named goes aside: one name per
// cartridge, so a newer one replaces the older.
std::string cartridge_name(const std::string &path, const std::string &title, int map_mode, int checksum) {
  return marked_name(path, rtl_cart_file_tag(title.c_str(), map_mode, checksum));
}

constexpr const char *kSetAsideSuffixes[] = {"", kSavestateThumbSuffix, kCartIdentitySuffix};

// Whether a file of the state set aside at aside (itself or a companion)
// would replace what is no regular file, a link that leads nowhere (a
// rename replaces the link) or a file that cannot be read: that file goes
// to *file, and why to *why.
bool blocked_file(const std::string &aside, std::string *file, std::string *why) {
  for (const char *suffix : kSetAsideSuffixes) {
    *file = aside + suffix;
    if (!platform_output_path_allowed(file->c_str())) {
      *why = FileFailureText(file->c_str(), platform_last_error());
      return true;
    }
    if (const char *text = UnreadableFileText(file->c_str())) {
      *why = std::string("it ") + text;
      return true;
    }
  }
  return false;
}

// NAME.refused.EXT for NAME.EXT, then NAME.refused-2.EXT and on: the first
// name none of whose files is there, so nothing set aside before is replaced.
bool numbered_name(const std::string &path, std::string *out) {
  for (int n = 1; n <= kSetAsideNames; ++n) {
    *out = marked_name(path, n == 1 ? std::string("refused") : "refused-" + std::to_string(n));
    std::string file, why;
    const bool taken = std::any_of(std::begin(kSetAsideSuffixes), std::end(kSetAsideSuffixes),
                                   [&](const char *suffix) { return platform_path_exists((*out + suffix).c_str()); });
    if (!taken && !blocked_file(*out, &file, &why)) return true;
  }
  return false;
}

// Moves the state at path to aside, the record first and the slot's record
// last, so a cut at any step leaves each state beside a record that names
// it. owner: the state as its record names it, for a name of its
// cartridge's (replacing an older one there); null: its record goes as it
// is.
bool move_state(const char *path, const std::string &aside, const RecordedState *owner) {
  StateRecordWrite record;
  const bool named = owner ? rtl_state_owner_claim(aside.c_str(), *owner, &record, nullptr)
                           : rtl_state_owner_copy(path, aside.c_str());
  if (!named) return false;
  if (!platform_file_rename(path, aside.c_str())) {
    if (owner) rtl_state_owner_failed(record);
    return false;
  }
  if (owner) rtl_state_owner_written(aside.c_str(), record);
  rtl_state_owner_forget(path);
  // Its thumbnail goes with it (the browser would show it for the next
  // autosave); an older one's there goes.
  const std::string thumb = std::string(path) + kSavestateThumbSuffix, moved = aside + kSavestateThumbSuffix;
  if (const char *kind = NonRegularFileKind(thumb.c_str()))
    std::printf("[saves] %s is %s, not a regular file: it is left as it is\n", thumb.c_str(), kind);
  else if (platform_path_exists(thumb.c_str()))
    platform_file_rename(thumb.c_str(), moved.c_str());
  else if (platform_path_exists(moved.c_str()))
    platform_file_remove(moved.c_str());
  return true;
}

// Moves the refused autosave at path aside; false when it stays.
bool set_aside(const char *path, const std::string &refusal) {
  // What cannot be read under the slot's name (a FIFO, a device, a file of
  // another's) stays where it is: whose it is cannot be told.
  if (UnreadableFileText(path)) {
    std::printf("%s, and this run's autosave is not saved\n", refusal.c_str());
    return false;
  }
  // Another image's autosave, whole as its record names it or named by an
  // older build's record, goes aside under that image's name. One whose
  // record cannot be read stays where its own image finds it again.
  const StateOwnership owner = rtl_state_owner_of(path, rtl_read_state_file(path));
  if (owner.claim == CartClaim::kUnreadable) {
    std::printf("%s, and this run's autosave is not saved\n", refusal.c_str());
    return false;
  }
  const bool per_cartridge = owner.claim == CartClaim::kOther && owner.bytes != StateBytes::kOthers;
  std::string aside;
  if (per_cartridge) {
    aside = cartridge_name(path, owner.entry.title, owner.entry.map_mode, owner.entry.checksum);
    std::string file, why;
    if (blocked_file(aside, &file, &why)) {
      std::printf("%s; the autosave %s is kept, and this run's autosave is not saved: it cannot be set aside over "
                  "%s, as %s\n",
                  refusal.c_str(), path, file.c_str(), why.c_str());
      return false;
    }
  }
  if ((per_cartridge || numbered_name(path, &aside)) &&
      move_state(path, aside, per_cartridge ? &owner.entry : nullptr)) {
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
  if (!platform_name_exists(own.c_str())) return;
  for (const std::string &file : {own, rtl_cart_identity_path(own)}) {
    if (const char *why = UnreadableFileText(file.c_str())) {
      std::printf("[saves] %s %s: it is left as it is, and this cartridge's autosave set aside as %s is not "
                  "resumed\n",
                  file.c_str(), why, own.c_str());
      return;
    }
  }
  const StateOwnership owner = rtl_state_owner_of(own.c_str(), rtl_read_state_file(own.c_str()));
  if (owner.claim == CartClaim::kUnreadable)
    std::printf("[saves] %s cannot be read (%s): it is left as it is, and this cartridge's autosave set aside as %s "
                "is not resumed\n",
                rtl_cart_identity_path(own).c_str(), owner.damage.c_str(), own.c_str());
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
  if (platform_name_exists(path)) {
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

bool host_state_autosave_set_aside_name(const char *name) {
  char path[kSlotPathSize];
  if (!name || !RtlSaveSlotPath(kAutosaveSlot, path, sizeof path)) return false;
  std::string file = name;
  for (const char *suffix : {kSavestateThumbSuffix, kCartIdentitySuffix}) {
    const size_t length = std::strlen(suffix);
    if (file.size() > length && file.compare(file.size() - length, length, suffix) == 0) {
      file.resize(file.size() - length);
      break;
    }
  }
  const char *slash = std::strrchr(path, '/');
  const std::string slot = slash ? slash + 1 : path;
  const size_t cut = mark_place(slot);
  const std::string head = slot.substr(0, cut) + ".", tail = slot.substr(cut);
  if (file.size() <= head.size() + tail.size() || file.compare(0, head.size(), head) != 0 ||
      file.compare(file.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  // A mark is a cartridge's tag, or "refused" with its number: no dots.
  return file.substr(head.size(), file.size() - head.size() - tail.size()).find('.') == std::string::npos;
}

void host_state_autosave_reset() { s_save_withheld = false; }
