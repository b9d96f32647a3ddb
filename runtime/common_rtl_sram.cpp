#include "runtime/common_rtl_sram.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/host_contract.h"
#include "platform/platform.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl_savestate.h"
#include "runtime/common_rtl.h"
#include "base/util.h"

namespace {

constexpr char kDefaultRoot[] = "saves";
constexpr size_t kSlotPathMax = 128;
constexpr size_t kSramPathMax = 140;
constexpr size_t kLegacyTitleMax = 63;
// Battery RAM is at most 1 MiB; a legacy file beyond this is not one.
constexpr uint64_t kMaxLegacySize = 16u << 20;

char s_save_root[kSaveRootMax + 1] = "saves";
char s_quick_root[kSaveRootMax + 1] = "";
bool s_size_mismatch_told = false;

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

// Reads up to bytes.size() bytes of the file; the bytes read.
size_t read_battery_file(const char *path, std::vector<uint8_t> &bytes) {
  std::FILE *file = std::fopen(path, "rb");
  if (!file) return 0;
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return got;
}

// True when the file holds exactly the battery RAM's size and was read whole.
bool read_whole_battery_file(const char *path, std::vector<uint8_t> &bytes) {
  uint64_t size = 0;
  return RegularFileSize(path, &size) && size == bytes.size() && read_battery_file(path, bytes) == bytes.size();
}

// The battery file of this run. save.srm holding another size of battery RAM
// is another image's save (or a damaged one): it is never overwritten or
// rotated, and this run keeps its battery RAM beside it in save.srm.<size>.
bool battery_file_path(char *buf, size_t size) {
  char player[kSramPathMax];
  if (!RtlSramFilePath(player, sizeof player)) return false;
  uint64_t found = 0;
  if (!RegularFileSize(player, &found) || found == uint64_t(g_sram_size)) return format_path(buf, size, "%s", player);
  if (!format_path(buf, size, "%s.%d", player, int(g_sram_size))) return false;
  if (!s_size_mismatch_told) {
    s_size_mismatch_told = true;
    std::fprintf(stderr,
                 "[saves] %s holds %llu bytes, not this cartridge's %d bytes of battery RAM: it is kept as it is, and "
                 "this run's battery RAM goes to %s\n",
                 player, static_cast<unsigned long long>(found), int(g_sram_size), buf);
  }
  return true;
}

}  // namespace

void RtlSetSaveRoot(const char *dir) { set_root(s_save_root, dir, kDefaultRoot); }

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

bool RtlSaveSlotFilled(int slot) {
  char path[kSlotPathMax];
  uint64_t size = 0;
  return RtlSaveSlotPath(slot, path, sizeof path) && RegularFileSize(path, &size) && size > 0;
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
  std::printf("*** %s %s: %s\n", save ? "Saving" : "Loading", name, path);
  host_report_breadcrumb("savestate %s: %s", save ? "save" : "load", path);
  return save ? RtlSaveSnapshot(path) : RtlLoadSnapshot(path);
}

bool RtlSramFilePath(char *buf, size_t size) { return format_path(buf, size, "%s/save.srm", s_save_root); }

void RtlReadSram() {
  if (!has_battery_ram()) return;
  const RtlGameInfo *t = g_rtl_game_info;
  RtlMigrateLegacySram(t ? t->title : nullptr);
  char player[kSramPathMax], path[kSramPathMax], backup[kSramPathMax], player_backup[kSramPathMax];
  if (!RtlSramFilePath(player, sizeof player) || !battery_file_path(path, sizeof path) ||
      !format_path(backup, sizeof backup, "%s.bak", path) ||
      !format_path(player_backup, sizeof player_backup, "%s.bak", player))
    return;
  const bool present = platform_path_exists(path);
  std::vector<uint8_t> bytes(static_cast<size_t>(g_sram_size));
  const size_t got = present ? read_battery_file(path, bytes) : 0;
  if (got == bytes.size()) {
    std::memcpy(g_sram, bytes.data(), got);
    return;
  }
  if (present) std::fprintf(stderr, "Error reading %s\n", path);
  // This run's backup, then, for a run with a file of its own, the player's.
  std::vector<uint8_t> older(bytes.size());
  for (const char *candidate : {backup, player_backup}) {
    if (!read_whole_battery_file(candidate, older)) continue;
    std::fprintf(stderr, "[saves] battery save taken from %s\n", candidate);
    std::memcpy(g_sram, older.data(), older.size());
    return;
  }
  std::memcpy(g_sram, bytes.data(), got);  // what could be read stays
}

bool RtlWriteSram() {
  if (!has_battery_ram()) return true;
  RtlEnsureSaveDir();
  char path[kSramPathMax], backup[kSramPathMax], temp[kSramPathMax];
  if (!battery_file_path(path, sizeof path) || !format_path(backup, sizeof backup, "%s.bak", path) ||
      !format_path(temp, sizeof temp, "%s.tmp", path)) {
    std::fprintf(stderr, "Unable to write %s/save.srm: the path is too long\n", s_save_root);
    return false;
  }
  std::FILE *file = std::fopen(temp, "wb");
  if (!file) {
    std::fprintf(stderr, "Unable to write %s\n", temp);
    return false;
  }
  bool ok = std::fwrite(g_sram, 1, size_t(g_sram_size), file) == size_t(g_sram_size) && platform_sync_file(file);
  if (std::fclose(file) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "Unable to write %s\n", temp);
    std::remove(temp);
    return false;
  }
  // The previous file becomes the backup while it stays in place, so the
  // rename below replaces it in one step and save.srm is never missing.
  if (platform_path_exists(path) && !platform_backup_file(path, backup)) {
    std::fprintf(stderr, "Unable to rotate %s to %s\n", path, backup);
    std::remove(temp);
    return false;
  }
  if (!platform_file_rename(temp, path)) {
    std::fprintf(stderr, "Unable to publish %s\n", path);
    std::remove(temp);
    return false;
  }
  platform_sync_directory_of(path);
  return true;
}

bool RtlTryWriteSram() { return RtlWriteSram(); }

void RtlMigrateLegacySram(const char *title) {
  if (!title || !*title || std::strcmp(s_save_root, kDefaultRoot) != 0) return;
  if (std::strlen(title) > kLegacyTitleMax) return;
  char path[kSramPathMax], legacy[kSramPathMax];
  if (!RtlSramFilePath(path, sizeof path) || !format_path(legacy, sizeof legacy, "saves/%s.srm", title)) return;
  if (std::strcmp(path, legacy) == 0 || platform_path_exists(path)) return;
  std::FILE *in = std::fopen(legacy, "rb");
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
  s_size_mismatch_told = false;
}
