#include "runtime/common_rtl_sram.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "console/cart.h"
#include "console/snes.h"
#include "platform/host_contract.h"
#include "platform/platform.h"
#include "runtime/cart_identity_file.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl_savestate.h"
#include "runtime/common_rtl.h"
#include "base/util.h"

namespace {

constexpr char kDefaultRoot[] = "saves";
constexpr size_t kSlotPathMax = 128;
constexpr size_t kSramPathMax = 140;
constexpr size_t kLinkTargetMax = 4096;
constexpr size_t kLegacyTitleMax = 63;
// Names a battery file that cannot be read is kept under: ".unreadable",
// then ".unreadable2" and on.
constexpr char kSetAsideSuffix[] = ".unreadable";
constexpr int kSetAsideNamesMax = 99;
// Battery RAM is at most 1 MiB; a legacy file beyond this is not one.
constexpr uint64_t kMaxLegacySize = 16u << 20;

char s_save_root[kSaveRootMax + 1] = "saves";
char s_quick_root[kSaveRootMax + 1] = "";
// The last failure of a battery write that was told: the autosave tries
// again every second, and says the same failure only once.
std::string s_failure_told;
// What was in the way of battery writes, told once a run, and the short
// form of the latest for the host's screen until it takes it.
std::vector<std::string> s_notices_told;
std::string s_screen_notice;
// Battery files whose replacement the system refused this run (another
// user's in a shared folder), with why: read, but never written again.
std::vector<std::pair<std::string, std::string>> s_not_replaceable;
constexpr char kPlayerFileName[] = "save.srm";

// False when the text does not fit: a path is refused, never cut.
bool format_path(char *buf, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
bool format_path(char *buf, size_t size, const char *format, ...) {
  if (!buf || size == 0) return false;
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, size, format, args);
  va_end(args);
  if (n < 0 || size_t(n) >= size) {
    buf[0] = '\0';
    return false;
  }
  return true;
}

void set_root(char *root, const char *dir, const char *fallback) {
  if (!dir || !*dir) {
    std::strcpy(root, fallback);
    return;
  }
  size_t length = std::strlen(dir);
  while (length > 1 && (dir[length - 1] == '/' || dir[length - 1] == '\\')) --length;
  if (length > kSaveRootMax) {
    std::fprintf(stderr, "[saves] save directory of %zu characters refused (at most %zu); keeping \"%s\"\n", length,
                 kSaveRootMax, root);
    return;
  }
  std::memcpy(root, dir, length);
  root[length] = '\0';
}

const char *quick_root() { return s_quick_root[0] ? s_quick_root : s_save_root; }

bool has_battery_ram() { return g_sram && g_sram_size > 0; }

// Reads up to bytes.size() bytes of the file; the bytes read, and when
// they fall short, why, when asked.
size_t read_battery_file(const char *path, std::vector<uint8_t> &bytes, std::string *why = nullptr) {
  std::FILE *file = platform_open_regular_file(path);
  if (!file) {
    if (why) *why = FileFailureText(path, platform_last_error());
    return 0;
  }
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  const bool failed = std::ferror(file);
  const int error = platform_last_error();
  std::fclose(file);
  if (why && got < bytes.size())
    *why = failed ? platform_error_text(error)
                  : "it holds " + std::to_string(got) + " of " + std::to_string(bytes.size()) + " bytes";
  return got;
}

// True when the file holds exactly the battery RAM's size and was read whole.
bool read_whole_battery_file(const char *path, std::vector<uint8_t> &bytes) {
  uint64_t size = 0;
  return RegularFileSize(path, &size) && size == bytes.size() && read_battery_file(path, bytes) == bytes.size();
}

// ---- Whose battery file it is ----------------------------------------------
//
// Beside a battery file F, F.cart names the cartridge whose battery RAM F
// holds. A file without one was written before cartridges were told apart:
// it is taken as the running cartridge's when its size fits, and claimed.

// Writes the running cartridge's identity beside the battery file, unless
// something that is no regular file has its name (the choice told of it).
void claim_for_running(const std::string &battery_file) {
  const CartIdentity *id = rtl_running_cartridge();
  const std::string path = rtl_cart_identity_path(battery_file);
  if (!id || NonRegularFileKind(path.c_str())) return;
  if (!rtl_write_cart_claim(battery_file, *id, "battery RAM"))
    std::fprintf(stderr, "[saves] Unable to write %s: %s\n", path.c_str(),
                 FileFailureText(path.c_str(), platform_last_error()));
}

// This run's own battery file name, after the cartridge.
std::string own_file_name(const std::string &player_file, const CartIdentity &id) {
  return player_file + "." + rtl_cart_file_tag(id.title, id.mapMode, id.checksum);
}

// kNotAFile: the name leads to something that is no regular file (a FIFO,
// a device), or is a link that goes round or through a file, which is never
// read, copied or replaced. kRecordUnreadable: its identity cannot be read,
// so it may be another cartridge's. kUnreadable: a file this user may not
// read that could not be set aside either. kNotReplaceable: this run's
// write to it was refused. kNotRead: it holds bytes this run did not read,
// which a detour never writes over.
enum class Owner {
  kFree,
  kRunning,
  kUnclaimed,
  kOtherSize,
  kOtherCartridge,
  kNotAFile,
  kRecordUnreadable,
  kUnreadable,
  kNotReplaceable,
  kNotRead
};

// What owner_of found at a name, beyond whose it is.
struct Found {
  std::string other_title;
  uint64_t size = 0;
  // Why the identity is damaged, or cannot be read.
  std::string damage;
  // Why the file itself cannot be read, when it cannot: its size is not
  // known, and its bytes are never dropped.
  std::string unreadable;
  // Why it could not be set aside (Owner::kUnreadable).
  std::string set_aside_failure;
  // Why it could not be replaced (Owner::kNotReplaceable).
  std::string replace_failure;
  // Owner::kNotRead: it holds this cartridge's battery RAM, older than the
  // file read, as the run said at start.
  bool older_holder = false;
};

// Whose battery RAM the file holds. named_for_run: the file's name was made
// for this run's battery RAM (its size or its identity), so any content of
// this cartridge, or without an identity beside it, is taken as its own.
// Otherwise content of another size is never this run's: another image with
// the same header, or a damaged file. A damaged identity counts as none.
// A file that cannot be read is taken as this run's (it is set aside, never
// replaced) unless its identity names another cartridge.
Owner owner_of(const std::string &path, bool named_for_run, Found *found) {
  for (const auto &[refused, why] : s_not_replaceable) {
    if (refused != path) continue;
    found->replace_failure = why;
    return Owner::kNotReplaceable;
  }
  // A link into a missing file is written through, made where it leads.
  const PlatformDeadLink dead = platform_dead_link(path.c_str());
  if (NonRegularFileKind(path.c_str()) || (dead != PlatformDeadLink::kNone && dead != PlatformDeadLink::kNowhere))
    return Owner::kNotAFile;
  CartClaim claim = CartClaim::kNone;
  CartRecord record;
  if (const CartIdentity *id = rtl_running_cartridge()) claim = rtl_read_cart_claim(path, *id, &record, &found->damage);
  found->other_title = record.title;
  if (claim == CartClaim::kOther) return Owner::kOtherCartridge;
  if (claim == CartClaim::kUnreadable) return Owner::kRecordUnreadable;
  const Owner own = claim == CartClaim::kRunning ? Owner::kRunning : Owner::kUnclaimed;
  if (!RegularFileSize(path.c_str(), &found->size)) {
    const int error = platform_last_error();
    if (platform_file_kind(path.c_str()) != PlatformFileKind::kRegular)
      return claim == CartClaim::kRunning ? Owner::kRunning : Owner::kFree;
    found->unreadable = FileFailureText(path.c_str(), error);
    return own;
  }
  if (!named_for_run && found->size != uint64_t(g_sram_size)) return Owner::kOtherSize;
  return own;
}

struct BatteryFile {
  std::string path;
  Owner owner;
  // Whether the run said already that this file is read.
  bool read_told;
  // The player's save.srm.bak may stand in for a damaged file of this run:
  // save.srm holds another size, or cannot be read, and names no other
  // cartridge (it may be this one's).
  bool players_backup_usable;
  // Where a file this user could not read was set aside this run: the new
  // file takes its mode.
  std::string kept_as;
};

// Why a file was passed over, for the one line that tells the player.
std::string passed_over(const std::string &path, Owner owner, const Found &found) {
  char line[768];
  if (owner == Owner::kRecordUnreadable)
    std::snprintf(line, sizeof line, "%s is not known to be this cartridge's, as %s cannot be read (%s)", path.c_str(),
                  rtl_cart_identity_path(path).c_str(), found.damage.c_str());
  else if (owner == Owner::kUnreadable)
    std::snprintf(line, sizeof line, "%s cannot be read (%s) nor be set aside (%s)", path.c_str(),
                  found.unreadable.c_str(), found.set_aside_failure.c_str());
  else if (owner == Owner::kNotAFile)
    std::snprintf(line, sizeof line, "%s %s", path.c_str(), UnreadableFileText(path.c_str()));
  else if (owner == Owner::kNotReplaceable)
    std::snprintf(line, sizeof line, "%s cannot be replaced (%s)", path.c_str(), found.replace_failure.c_str());
  else if (owner == Owner::kNotRead)
    std::snprintf(line, sizeof line,
                  found.older_holder ? "%s is older and left as it is" : "%s holds bytes this run did not read",
                  path.c_str());
  else if (owner == Owner::kOtherSize)
    std::snprintf(line, sizeof line, "%s holds %llu bytes, not this cartridge's %d bytes of battery RAM", path.c_str(),
                  static_cast<unsigned long long>(found.size), int(g_sram_size));
  else
    std::snprintf(line, sizeof line, "%s holds the battery RAM of another cartridge, \"%s\"", path.c_str(),
                  found.other_title.c_str());
  return line;
}

std::string file_name_of(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// Moves a battery file this user may not read (for a link, the file it leads
// to) to a name beside it that no write replaces, so its bytes stay until
// the player makes them readable; false, with platform_last_error, when no
// such name could be had.
bool set_aside(const std::string &path, std::string *kept_as) {
  char target[kLinkTargetMax];
  if (!platform_link_target(path.c_str(), target, sizeof target)) return false;
  for (int n = 1; n <= kSetAsideNamesMax; ++n) {
    const std::string name = target + std::string(kSetAsideSuffix) + (n > 1 ? std::to_string(n) : "");
    if (platform_file_rename_new(target, name.c_str())) {
      platform_sync_directory_of(target);
      *kept_as = name;
      return true;
    }
    if (platform_last_error() != EEXIST) return false;
  }
  return false;
}

// What the player is told on screen, once: the first such text since the
// host last took it, which is the cause of what follows, unless a failure
// to read or write the battery save comes after it.
void show_on_screen(const std::string &text, bool failure = false) {
  if (s_screen_notice.empty() || failure) s_screen_notice = text;
}

std::string goes_to_notice(const std::string &name) { return "Battery save goes to " + name; }

// Which file was read, when it is not save.srm, on screen too: it replaces
// the notice of where the session goes, which it says more than, and
// follows any other.
void show_read_on_screen(const std::string &name) {
  const std::string read = "read from " + name;
  if (s_screen_notice.empty() || s_screen_notice == goes_to_notice(name))
    s_screen_notice = "Battery save " + read;
  else
    s_screen_notice += "; " + read;
}

// A battery write's failure, "what: why": told unless it is the one told
// last, and false. words: the few the screen has room for.
bool write_failed(const std::string &what, const char *why, const char *words) {
  const std::string line = what + ": " + why + "\n";
  if (s_failure_told != line) {
    std::fputs(line.c_str(), stderr);
    show_on_screen(std::string("Battery save failed: ") + words, true);
  }
  s_failure_told = line;
  return false;
}

// After a failure was told, that the battery save is written again.
void tell_written(const std::string &path) {
  if (s_failure_told.empty()) return;
  s_failure_told.clear();
  std::fprintf(stderr, "[saves] %s is written again\n", path.c_str());
}

// What a battery write went on without, told once a run on standard output
// and in a short form on the screen; true when told now.
bool tell_once(const std::string &line, const std::string &screen) {
  if (std::find(s_notices_told.begin(), s_notices_told.end(), line) != s_notices_told.end()) return false;
  s_notices_told.push_back(line);
  std::fputs(line.c_str(), stdout);
  if (!screen.empty()) show_on_screen(screen);
  return true;
}

// The first candidate that holds this cartridge's battery RAM, else the
// first that is free or names none; count when there is none.
size_t first_usable(const std::vector<Owner> &owners) {
  const auto is = [&](std::initializer_list<Owner> kinds) {
    return std::find_first_of(owners.begin(), owners.end(), kinds.begin(), kinds.end()) - owners.begin();
  };
  const size_t running = is({Owner::kRunning});
  return running < owners.size() ? running : is({Owner::kFree, Owner::kUnclaimed});
}

// Whether the candidate holds this cartridge's battery RAM: a whole file of
// its size that its record names as this cartridge's (a record alone holds
// none).
bool holds_battery_ram(Owner owner, const Found &found) {
  return owner == Owner::kRunning && found.unreadable.empty() && found.size == uint64_t(g_sram_size);
}

std::filesystem::file_time_type modified(const std::string &path) {
  std::error_code error;
  const auto time = std::filesystem::last_write_time(path, error);
  return error ? std::filesystem::file_time_type::min() : time;
}

// The newest of the holders; of equals, the first.
size_t newest_of(const std::vector<std::string> &candidates, const std::vector<size_t> &holders) {
  size_t newest = holders.front();
  auto newest_time = modified(candidates[newest]);
  for (const size_t i : holders) {
    const auto time = modified(candidates[i]);
    if (time <= newest_time) continue;
    newest = i;
    newest_time = time;
  }
  return newest;
}

// Where more than one file holds this cartridge's battery RAM (a session
// went beside save.srm while it could not be used), which one is read.
void tell_newest(const std::vector<std::string> &candidates, const std::vector<size_t> &holders, size_t newest) {
  std::string older, older_names;
  for (const size_t i : holders) {
    if (i == newest) continue;
    older += (older.empty() ? "" : " and ") + candidates[i];
    older_names += (older_names.empty() ? "" : ", ") + file_name_of(candidates[i]);
  }
  const bool one = holders.size() == 2;
  tell_once("[saves] " + candidates[newest] +
                " is the newest of this cartridge's battery saves: it is read, and this run's battery RAM goes to it; " +
                older + (one ? " is older and left as it is\n" : " are older and left as they are\n"),
            "Battery save read from " + file_name_of(candidates[newest]) + "; older " + older_names + " left");
}

// The battery file of this run: of save.srm, save.srm.<size> and the
// cartridge's own name, the newest that holds this cartridge's battery RAM,
// else the one that names this cartridge, else the first that is free or
// names none. A file of another cartridge or another size is never written,
// rotated or claimed. One this user may not read is set aside first, else
// passed over.
bool choose_battery_file(BatteryFile *out) {
  char player[kSramPathMax];
  if (!RtlSramFilePath(player, sizeof player)) return false;
  std::vector<std::string> candidates = {player, std::string(player) + "." + std::to_string(g_sram_size)};
  if (const CartIdentity *id = rtl_running_cartridge()) candidates.push_back(own_file_name(player, *id));
  const size_t count = candidates.size();
  std::vector<Owner> owners(count);
  std::vector<Found> found(count);
  for (size_t i = 0; i < count; ++i) owners[i] = owner_of(candidates[i], i > 0, &found[i]);
  // A detour from a file whose replacement was refused goes only where no
  // bytes are: those there were not read this run, and the detour's writes
  // would rotate them away.
  if (!s_not_replaceable.empty())
    for (size_t i = 0; i < count; ++i) {
      const bool own = owners[i] == Owner::kRunning || owners[i] == Owner::kUnclaimed;
      if (!own || (found[i].size == 0 && found[i].unreadable.empty())) continue;
      found[i].older_holder = holds_battery_ram(owners[i], found[i]);
      owners[i] = Owner::kNotRead;
    }
  std::string kept_as;
  size_t chosen = first_usable(owners);
  while (chosen < count && !found[chosen].unreadable.empty() && !set_aside(candidates[chosen], &kept_as)) {
    found[chosen].set_aside_failure = platform_error_text(platform_last_error());
    owners[chosen] = Owner::kUnreadable;
    chosen = first_usable(owners);
  }
  // The one set aside, if any: the file chosen may yet move to the newest.
  const size_t kept_from = chosen < count && !found[chosen].unreadable.empty() ? chosen : count;
  std::vector<size_t> holders;
  for (size_t i = 0; i < count; ++i)
    if (holds_battery_ram(owners[i], found[i])) holders.push_back(i);
  if (!holders.empty()) chosen = newest_of(candidates, holders);
  if (holders.size() > 1) tell_newest(candidates, holders, chosen);
  std::string told;
  int passed = 0;
  for (size_t i = 0; i < std::min(chosen, count); ++i) {
    if (owners[i] == Owner::kFree || owners[i] == Owner::kUnclaimed || owners[i] == Owner::kRunning) continue;
    told += (told.empty() ? "" : "; ") + passed_over(candidates[i], owners[i], found[i]);
    ++passed;
  }
  if (!told.empty()) {
    if (chosen == count) {
      std::fprintf(stderr, "[saves] %s: each is kept as it is, and this run's battery RAM is not saved\n", told.c_str());
      show_on_screen("Battery save not kept this run");
    } else {
      std::fprintf(stderr, "[saves] %s: %s, and this run's battery RAM goes to %s\n", told.c_str(),
                   passed == 1 ? "it is kept as it is" : "each is kept as it is", candidates[chosen].c_str());
      show_on_screen(goes_to_notice(file_name_of(candidates[chosen])));
    }
  }
  if (chosen == count) return false;
  if (kept_from < count)
    tell_once("[saves] " + candidates[kept_from] + " cannot be read (" + found[kept_from].unreadable +
                  "): its bytes are kept in " + kept_as + ", and this run's battery RAM goes to " + candidates[chosen] +
                  "\n",
              "Battery save kept aside: " + file_name_of(kept_as));
  // One of this cartridge's that this user may not read, beside the file
  // chosen: it may be the newest, so it is named, never passed over unsaid.
  for (size_t i = 0; i < count; ++i) {
    const bool own = owners[i] == Owner::kRunning || owners[i] == Owner::kUnclaimed;
    if (i == chosen || i == kept_from || !own || found[i].unreadable.empty()) continue;
    tell_once("[saves] " + candidates[i] + " cannot be read (" + found[i].unreadable +
                  "): it is left as it is, and this run's battery RAM goes to " + candidates[chosen] + "\n",
              "Battery save not read: " + file_name_of(candidates[i]));
  }
  if (!found[chosen].damage.empty())
    std::fprintf(stderr, "[saves] %s is damaged (%s): %s is taken as this cartridge's battery save and claimed\n",
                 rtl_cart_identity_path(candidates[chosen]).c_str(), found[chosen].damage.c_str(),
                 candidates[chosen].c_str());
  *out = {candidates[chosen], owners[chosen], holders.size() > 1,
          owners[0] == Owner::kOtherSize || owners[0] == Owner::kUnreadable, kept_as};
  return true;
}

// The battery file is chosen once a run (the save root's change chooses
// again), so its identity files are read once and what it says is said once.
struct BatteryFileChoice {
  bool made = false;
  bool found = false;
  BatteryFile file;
};
BatteryFileChoice s_choice;

// This run's battery file, or null when every name is another's.
BatteryFile *battery_file() {
  if (!s_choice.made) {
    s_choice.made = true;
    s_choice.found = choose_battery_file(&s_choice.file);
  }
  return s_choice.found ? &s_choice.file : nullptr;
}

// Writes the running cartridge's identity beside a battery file not yet
// known as its own; once a run, whether or not the write succeeds.
void claim(BatteryFile *file) {
  if (file->owner == Owner::kRunning) return;
  file->owner = Owner::kRunning;
  claim_for_running(file->path);
}

// Something of another's at a name the battery write would make a file at
// (its temporary or its backup), which stays: the write goes on without it.
void tell_in_the_way(const std::string &odd, int error, const std::string &outcome, const char *screen) {
  tell_once("[saves] " + odd + " is in the way (" + FileFailureText(odd.c_str(), error) +
                "): it is left as it is, and " + outcome + "\n",
            screen + file_name_of(odd) + " is in the way");
}

// The backup of the battery file at target could not be made. The write
// goes on without it, unless the file itself could be neither linked nor
// read: replacing it would lose its bytes.
bool go_on_without_backup(const BatteryFile &file, const char *target, PlatformBackupFault fault, int error) {
  const std::string backup = file.path + ".bak", outcome = file.path + " is written without a backup";
  if (fault == PlatformBackupFault::kSource)
    return write_failed("Unable to rotate " + file.path + " to " + backup, FileFailureText(target, error),
                        WriteFailureWords(target, error));
  if (fault == PlatformBackupFault::kCopy)
    tell_once("[saves] No backup of " + file.path + " could be made at " + backup + " (" +
                  platform_error_text(error) + "): " + outcome + "\n",
              std::string("No backup made: ") + platform_error_text(error));
  else
    tell_in_the_way(fault == PlatformBackupFault::kBackupName ? backup : backup + ".tmp", error, outcome,
                    "No backup made: ");
  return true;
}

bool link_fault(const std::string &path, PlatformLinkFault fault) {
  const bool loop = fault == PlatformLinkFault::kLoop, no_folder = fault == PlatformLinkFault::kMissingFolder;
  const char *why = loop                                        ? "its links go round in a loop"
                    : no_folder                                 ? "the folder its link leads into is missing"
                    : fault == PlatformLinkFault::kThroughFile ? "its link passes through a file"
                                                                : "the link leads nowhere";
  return write_failed("Unable to write " + path, why, loop ? "looping link" : no_folder ? "no folder" : "broken link");
}

// save.srm, or save.srm.X with a name X of its own (a size or a cartridge's).
bool is_battery_file_name(const std::string &name) {
  const std::string player = kPlayerFileName;
  if (name.compare(0, player.size(), player) != 0) return false;
  const std::string rest = name.substr(player.size());
  return rest.empty() || (rest.size() > 1 && rest[0] == '.' && rest.find('.', 1) == std::string::npos);
}

bool ends_with(const std::string &text, const char *suffix, std::string *stem) {
  const size_t length = std::strlen(suffix);
  if (text.size() < length || text.compare(text.size() - length, length, suffix) != 0) return false;
  *stem = text.substr(0, text.size() - length);
  return true;
}

// A battery write's own temporaries: F.tmp and F.bak.tmp of a battery file F.
bool is_battery_temporary(const std::string &name) {
  std::string stem, file;
  if (!ends_with(name, ".tmp", &stem)) return false;
  return is_battery_file_name(ends_with(stem, ".bak", &file) ? file : stem);
}

// Battery files and their identities, for the temporaries a replacing write
// names after them.
bool is_battery_or_identity_name(void *, const char *name) {
  std::string file;
  return is_battery_file_name(ends_with(name, kCartIdentitySuffix, &file) ? file : name);
}

void list_names(void *names, const char *name) { static_cast<std::vector<std::string> *>(names)->push_back(name); }

}  // namespace

void RtlSetSaveRoot(const char *dir) {
  set_root(s_save_root, dir, kDefaultRoot);
  s_choice = {};
}

const char *RtlSaveRoot() { return s_save_root; }

void RtlSetQuickSaveRoot(const char *dir) { set_root(s_quick_root, dir, ""); }

void RtlEnsureSaveDir() {
  if (std::strncmp(s_save_root, "saves/", 6) == 0 || std::strncmp(s_save_root, "saves\\", 6) == 0)
    platform_make_directory(kDefaultRoot);
  platform_make_directory(s_save_root);
  if (s_quick_root[0] && std::strcmp(s_quick_root, s_save_root) != 0) platform_make_directory(s_quick_root);
}

bool RtlSaveSlotPath(int slot, char *buf, size_t size) {
  const RtlGameInfo *t = g_rtl_game_info;
  const char *prefix = t ? t->save_prefix : nullptr;
  const char *title = t ? t->title : nullptr;
  if (slot == kQuickSaveSlot) {
    if (prefix) return format_path(buf, size, "%s/%squick.sav", quick_root(), prefix);
    if (title) return format_path(buf, size, "%s/%s_quick.sav", quick_root(), title);
    return format_path(buf, size, "%s/quick.sav", quick_root());
  }
  if (prefix) return format_path(buf, size, "%s/%s%d.sav", s_save_root, prefix, slot);
  if (title) return format_path(buf, size, "%s/%s_save%d.sav", s_save_root, title, slot);
  return format_path(buf, size, "%s/save%d.sav", s_save_root, slot);
}

RtlSlotState RtlSaveSlotState(int slot) {
  char path[kSlotPathMax];
  if (!RtlSaveSlotPath(slot, path, sizeof path)) return RtlSlotState::kEmpty;
  if (NonRegularFileKind(path) || platform_link_leads_nowhere(path)) return RtlSlotState::kNotAFile;
  uint64_t size = 0;
  if (RegularFileSize(path, &size)) return size > 0 ? RtlSlotState::kFilled : RtlSlotState::kEmpty;
  // A file there that could not be opened.
  return platform_path_exists(path) ? RtlSlotState::kUnreadable : RtlSlotState::kEmpty;
}

bool RtlSaveLoad(int op, int slot) {
  RtlEnsureSaveDir();
  char path[kSlotPathMax];
  const bool save = op == 1;
  // Named as the player sees it in the browser and the on-screen messages.
  char name[24] = "quick slot";
  if (slot != kQuickSaveSlot) std::snprintf(name, sizeof name, "slot %d", slot + 1);
  if (!RtlSaveSlotPath(slot, path, sizeof path)) {
    std::printf("*** %s %s: the path is too long\n", save ? "Saving" : "Loading", name);
    return false;
  }
  if (save) {
    std::printf("*** Saving %s: %s\n", name, path);
    host_report_breadcrumb("savestate save: %s", path);
    return RtlSaveSnapshot(path);
  }
  // Told as a load only once the state is in; a slot with no file has
  // nothing to tell.
  if (!RtlLoadSnapshot(path)) {
    const char *why = RtlStateLoadRefusal();
    if (platform_name_exists(path))
      host_report_breadcrumb("savestate load refused (%s): %s", why ? why : "vetoed", path);
    return false;
  }
  std::printf("*** Loading %s: %s\n", name, path);
  host_report_breadcrumb("savestate load: %s", path);
  return true;
}

bool RtlSramFilePath(char *buf, size_t size) {
  return format_path(buf, size, "%s/%s", s_save_root, kPlayerFileName);
}

int RtlRemoveStaleSramTemporaries() {
  std::vector<std::string> names;
  platform_list_directory(s_save_root, list_names, &names);
  int removed = platform_remove_stale_temporaries(s_save_root, is_battery_or_identity_name, nullptr);
  for (const std::string &name : names) {
    const std::string path = std::string(s_save_root) + "/" + name;
    // Only a leftover of the program's own goes; anything else there stays.
    if (is_battery_temporary(name) && platform_temporary_name_usable(path.c_str()) &&
        platform_file_remove(path.c_str()))
      ++removed;
    // A battery file that is a link has its temporaries beside the link's target.
    char target[kLinkTargetMax];
    if (!is_battery_file_name(name) || !platform_link_target(path.c_str(), target, sizeof target) || path == target)
      continue;
    const std::string beside = std::string(target) + ".tmp";
    if (platform_temporary_name_usable(beside.c_str()) && platform_file_remove(beside.c_str())) ++removed;
    removed += platform_remove_stale_temporaries_of(path.c_str());
  }
  return removed;
}

void RtlReadSram() {
  if (!has_battery_ram()) return;
  const RtlGameInfo *t = g_rtl_game_info;
  RtlMigrateLegacySram(t ? t->title : nullptr);
  char player[kSramPathMax];
  BatteryFile *chosen = battery_file();
  if (!RtlSramFilePath(player, sizeof player) || !chosen) return;
  BatteryFile &file = *chosen;
  const char *path = file.path.c_str();
  const bool present = platform_path_exists(path);
  if (present) claim(&file);
  std::vector<uint8_t> bytes(static_cast<size_t>(g_sram_size));
  std::string why;
  const size_t got = present ? read_battery_file(path, bytes, &why) : 0;
  if (got == bytes.size()) {
    std::memcpy(g_sram, bytes.data(), got);
    if (file.path != player && !file.read_told) {
      if (tell_once("[saves] " + file.path +
                        " holds this cartridge's battery save: it is read, and this run's battery RAM goes to it\n",
                    ""))
        show_read_on_screen(file_name_of(file.path));
    }
    return;
  }
  if (present) {
    std::fprintf(stderr, "Error reading %s: %s\n", path, why.c_str());
    show_on_screen("Battery save not read: " + file_name_of(file.path), true);
  }
  // This run's backup, then, when it may be this cartridge's, the player's.
  std::vector<std::string> backups = {file.path + ".bak"};
  if (file.players_backup_usable) backups.push_back(std::string(player) + ".bak");
  std::vector<uint8_t> older(bytes.size());
  for (const std::string &candidate : backups) {
    if (!read_whole_battery_file(candidate.c_str(), older)) continue;
    std::fprintf(stderr, "[saves] battery save taken from %s\n", candidate.c_str());
    std::memcpy(g_sram, older.data(), older.size());
    return;
  }
  std::memcpy(g_sram, bytes.data(), got);  // what could be read stays
}

bool RtlWriteSram() {
  if (!has_battery_ram()) return true;
  RtlEnsureSaveDir();
  BatteryFile *file = battery_file();
  if (!file) return false;
  claim(file);
  // A link stays: its target is the file replaced (made there when it is not
  // yet), with the temporary file beside the target so the rename stays on
  // one file system.
  char target[kLinkTargetMax];
  PlatformLinkFault fault = PlatformLinkFault::kNone;
  if (!platform_link_target(file->path.c_str(), target, sizeof target, &fault)) return link_fault(file->path, fault);
  std::string temp_name = std::string(target) + ".tmp";
  // Something else at the temporary name stays, and another name serves.
  if (!platform_temporary_name_usable(temp_name.c_str())) {
    const int error = platform_last_error();
    char other[kLinkTargetMax + 64];
    if (!platform_temporary_path(target, other, sizeof other))
      return write_failed("Unable to write " + file->path, FileFailureText(temp_name.c_str(), error),
                          WriteFailureWords(temp_name.c_str(), error));
    tell_in_the_way(temp_name, error, file->path + " is written through another temporary name", "Battery save: ");
    temp_name = other;
  }
  const char *temp = temp_name.c_str();
  platform_file_remove(temp);  // a leftover of a write cut off
  std::FILE *out = std::fopen(temp, "wbx");
  if (!out) {
    const int error = platform_last_error();
    return write_failed("Unable to write " + file->path, platform_error_text(error), WriteFailureWords(temp, error));
  }
  const bool replacing = platform_path_exists(target);
  const char *mode_of = replacing || file->kept_as.empty() ? target : file->kept_as.c_str();
  bool ok = platform_keep_mode(mode_of, out) &&
            std::fwrite(g_sram, 1, size_t(g_sram_size), out) == size_t(g_sram_size) && platform_sync_file(out);
  int error = ok ? 0 : platform_last_error();
  if (std::fclose(out) != 0 && ok) {
    ok = false;
    error = platform_last_error();
  }
  if (!ok) {
    std::remove(temp);
    return write_failed("Unable to write " + file->path, platform_error_text(error), WriteFailureWords(temp, error));
  }
  // The previous file becomes the backup while it stays in place, so the
  // rename below replaces it in one step and save.srm is never missing.
  PlatformBackupFault backup_fault = PlatformBackupFault::kNone;
  if (replacing && !platform_backup_file(target, (file->path + ".bak").c_str(), &backup_fault) &&
      !go_on_without_backup(*file, target, backup_fault, platform_last_error())) {
    std::remove(temp);
    return false;
  }
  if (!platform_file_rename(temp, target)) {
    error = platform_last_error();
    std::remove(temp);
    // Another user's file in a shared folder: read, but not ours to
    // replace, so the session goes beside it, as for one we may not read.
    if (error == EPERM) {
      s_not_replaceable.emplace_back(file->path, platform_error_text(error));
      s_choice = {};
      return RtlWriteSram();
    }
    return write_failed("Unable to publish " + file->path, platform_error_text(error),
                        WriteFailureWords(target, error));
  }
  platform_sync_directory_of(target);
  tell_written(file->path);
  return true;
}

bool RtlTryWriteSram() { return RtlWriteSram(); }

std::string RtlTakeSramNotice() { return std::exchange(s_screen_notice, std::string()); }

void RtlMigrateLegacySram(const char *title) {
  if (!title || !*title || std::strcmp(s_save_root, kDefaultRoot) != 0) return;
  if (std::strlen(title) > kLegacyTitleMax) return;
  char path[kSramPathMax], legacy[kSramPathMax];
  if (!RtlSramFilePath(path, sizeof path) || !format_path(legacy, sizeof legacy, "saves/%s.srm", title)) return;
  // A save.srm.cart without save.srm still keeps the name for its cartridge.
  if (std::strcmp(path, legacy) == 0 || platform_path_exists(path) ||
      platform_name_exists(rtl_cart_identity_path(path).c_str()))
    return;
  if (const char *kind = NonRegularFileKind(legacy)) {
    std::fprintf(stderr, "[saves] %s is %s, not a regular file: it is not migrated\n", legacy, kind);
    return;
  }
  std::FILE *in = platform_open_regular_file(legacy);
  if (!in) return;
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  bool readable = platform_regular_file_size(in, &size) && size <= kMaxLegacySize;
  if (readable) {
    bytes.resize(size);
    readable = std::fread(bytes.data(), 1, size, in) == size;
  }
  std::fclose(in);
  if (!readable) return;
  RtlEnsureSaveDir();
  if (platform_write_file_replacing(path, bytes.data(), bytes.size()))
    std::fprintf(stderr, "[saves] migrated legacy %s -> %s\n", legacy, path);
}

void rtl_sram_reset() {
  std::strcpy(s_save_root, kDefaultRoot);
  s_quick_root[0] = '\0';
  s_failure_told.clear();
  s_notices_told.clear();
  s_screen_notice.clear();
  s_not_replaceable.clear();
  s_choice = {};
}
