/*
 * Keeps the process's diagnostic state and turns it into report pieces. Breadcrumbs go into a
 * fixed ring under s_lock and are each echoed on standard error; host_report_dump_json writes that
 * ring, together with system, SDL and module data, as JSON through a ReportWriter. Crash files
 * share a stem chosen by choose_stem. host_report_claim_crash_files reserves a stem by creating
 * the copy's file exclusively, the minidump and copy writers fill files under it or pick a stem of
 * their own when none is claimed, and host_report_release_crash_files ends the claim. Code
 * reachable from the fault handler formats text by hand and only tries the lock.
 */
#include "host/host_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string_view>

#include "platform/host_contract.h"
#include "platform/platform.h"
#include "host/minidump_writer.h"
#include "host/sdl_version.h"

Breadcrumb g_bc_ring[kBreadcrumbRingSize];
uint32_t g_bc_write_idx = 0;
char g_fatal_msg[512];
bool g_has_fatal = false;
// These starting values are the same ones host_report_reset restores.
char g_game_name[64] = "unknown";
char g_build_version[64] = "dev";
char g_output_directory[512] = ".";

namespace {

// The drill fires on this call of host_report_crash_test_tick, counting only while armed.
constexpr int kCrashDrillFiringCall = 120;
constexpr int kMaxModules = 256;
constexpr char kMinidumpPrefix[] = "crash_minidump_", kMinidumpSuffix[] = ".dmp";
constexpr char kCrashCopyPrefix[] = "crash_report_", kCrashCopySuffix[] = ".json";
// Crashes within one second that one directory can tell apart.
constexpr int kMaxCrashStems = 1000;

// Guards the ring, the write index and the fatal message. A std::mutex needs
// no run-time creation, so the first thread to take it cannot race its setup.
std::mutex s_lock;
// The first breadcrumb's tick becomes the base that every t_ms is measured from.
bool s_have_base = false;
uint64_t s_base_ms = 0;

enum class DrillState { kUnread, kDisarmed, kArmed };
// The environment is read on the first tick only; after that the state stays disarmed or armed.
DrillState s_drill = DrillState::kUnread;
int s_drill_calls = 0;
char s_drill_mode[64];

// The crash files' stem ("" when none is chosen), and whether its copy's
// file was claimed and then filled.
char s_crash_stem[32];
// claimed is set when choose_stem(true) created the copy's file, and filled only when a copy was
// written whole; release uses both to decide whether to remove the file.
bool s_copy_claimed = false, s_copy_filled = false;
char s_crash_copy_path[768];
char s_minidump_path[768];
PlatformModule s_modules[kMaxModules];

void copy_cut(char *out, size_t size, const char *text) {
  // size must be at least 1; strncpy leaves a cut text unterminated, so the last byte is set here.
  // For example, 70 characters stored into g_game_name keep 63.
  std::strncpy(out, text, size - 1);
  out[size - 1] = 0;
}

// The texts one after another, cut to size - 1; by hand for the fault handler.
const char *join_cut(char *out, size_t size, std::initializer_list<const char *> parts) {
  size_t used = 0;
  for (const char *part : parts) {
    // Copying stops at size - 1 bytes across all parts; parts after that point are dropped.
    for (; *part && used + 1 < size; ++part) out[used++] = *part;
  }
  out[used] = 0;
  return out;
}

// The machine as the report's readers number processor architectures.
uint32_t architecture_number(const char *machine) {
  struct Architecture {
    const char *machine;
    uint32_t number;
  };
  static constexpr Architecture kArchitectures[] = {
      {"x86_64", 9}, {"aarch64", 12}, {"i386", 0}, {"i486", 0}, {"i586", 0}, {"i686", 0},
  };
  for (const Architecture &a : kArchitectures) {
    if (std::strcmp(machine, a.machine) == 0) return a.number;
  }
  // Exact machine names are tried first, then any name beginning with "arm"; everything else
  // reports 0xFFFF.
  return std::strncmp(machine, "arm", 3) == 0 ? 5 : 0xFFFF;  // 0xFFFF: unknown
}

void put_version(ReportWriter *w, const unsigned version[3]) {
  for (int i = 0; i < 3; ++i) {
    // Example: {5, 15, 0} is written as 5.15.0.
    if (i) report_put(w, ".");
    report_put_u64(w, version[i]);
  }
}

void put_breadcrumbs(ReportWriter *w) {
  // One reading: without the lock another thread may still be adding.
  const uint32_t end = g_bc_write_idx;
  report_put(w, "  \"breadcrumbs\": {\"write_idx\": ");
  report_put_u64(w, end);
  report_put(w, ", \"events\": [");
  // Example: end 200 gives kept 160, and i runs from 40 to 199, covering slots 40..159 and then
  // 0..39, oldest first; end 5 covers slots 0..4.
  const uint32_t kept = end < kBreadcrumbRingSize ? end : kBreadcrumbRingSize;
  for (uint32_t i = end - kept; i != end; ++i) {
    const Breadcrumb &crumb = g_bc_ring[i % kBreadcrumbRingSize];
    char message[sizeof crumb.msg];
    std::memcpy(message, crumb.msg, sizeof message);  // bounded even if a writer was cut short
    message[sizeof message - 1] = 0;
    // A comma precedes every entry but the first.
    report_put(w, i == end - kept ? "\n    {\"t_ms\": " : ",\n    {\"t_ms\": ");
    report_put_u64(w, crumb.t_ms);
    report_put(w, ", \"msg\": ");
    report_put_quoted(w, message, 384);
    report_put(w, "}");
  }
  report_put(w, "\n  ]},\n");
  // The fatal key appears only after host_report_fatal has run.
  if (g_has_fatal) {
    report_put(w, "  \"fatal\": ");
    report_put_quoted(w, g_fatal_msg, 1024);
    report_put(w, ",\n");
  }
}

// The stem's crash file: "<output directory>/<prefix><stem><suffix>".
void crash_file_path(const char *prefix, const char *suffix, char *out, size_t size) {
  char name[64];
  host_report_output_path(join_cut(name, sizeof name, {prefix, static_cast<const char *>(s_crash_stem)}), suffix,
                          out, size);
}

// The first stem of this second whose crash files are both free, its copy's
// file created exclusively when claim is set (else only seen free); false,
// with no stem, when none can be had.
bool choose_stem(bool claim) {
  char stamp[24], number[8];
  // One stamp serves every candidate, so all stems tried belong to the same second.
  ReportUtcText(stamp, false);
  for (int n = 1; n <= kMaxCrashStems; ++n) {
    int digits = 0;
    // Digits are produced by hand: n = 12 counts 2 digits and fills "12", giving the stem
    // "<stamp>_12".
    for (int rest = n; rest; rest /= 10) ++digits;
    number[digits] = 0;
    for (int rest = n; rest; rest /= 10) number[--digits] = char('0' + rest % 10);
    join_cut(s_crash_stem, sizeof s_crash_stem, {stamp, n > 1 ? "_" : "", n > 1 ? number : ""});
    crash_file_path(kCrashCopyPrefix, kCrashCopySuffix, s_crash_copy_path, sizeof s_crash_copy_path);
    crash_file_path(kMinidumpPrefix, kMinidumpSuffix, s_minidump_path, sizeof s_minidump_path);
    // A link there that leads nowhere is taken too: the dump is never written through it.
    if (platform_name_exists(s_minidump_path)) continue;
    if (!claim) {
      // Without a claim both names must be free, and nothing is created.
      if (platform_name_exists(s_crash_copy_path)) continue;
      return true;
    }
    bool taken = false;
    // The file is created exclusively; taken reports that the name already existed, which moves on
    // to the next n.
    const int fd = platform_file_create_new(s_crash_copy_path, &taken);
    if (fd >= 0) {
      platform_file_close(fd);
      s_copy_claimed = true;
      s_copy_filled = false;
      return true;
    }
    // Any other failure ends the search.
    if (!taken) break;
  }
  // An empty stem means that no stem is chosen, the case host_report_write_minidump and
  // host_report_preserve_crash_copy test.
  s_crash_stem[0] = 0;
  return false;
}

// The format attribute lets the compiler check arguments against the format text.
void breadcrumbf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void breadcrumbf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  host_report_vbreadcrumb(format, args);
  va_end(args);
}

}  // namespace

void host_report_vbreadcrumb(const char *format, va_list args) {
  char message[sizeof g_bc_ring[0].msg];
  // vsnprintf cuts the message to 191 characters plus its NUL.
  std::vsnprintf(message, sizeof message, format, args);
  host_report_add_breadcrumb(message);
}

void host_report_add_breadcrumb(const char *message) {
  // The fault may have struck while this very thread held the lock.
  const bool in_fault = platform_active_crash() != nullptr;
  char text[sizeof g_bc_ring[0].msg];
  copy_cut(text, sizeof text, message ? message : "(null)");
  // When the try fails, the entry is written without the lock.
  const bool locked = in_fault ? s_lock.try_lock() : (s_lock.lock(), true);
  const uint64_t now = platform_tick_ms();
  if (!s_have_base) {
    s_have_base = true;
    s_base_ms = now;
  }
  // A 32-bit count of milliseconds wraps after about 49.7 days of run time.
  const uint32_t t_ms = static_cast<uint32_t>(now - s_base_ms);
  Breadcrumb &crumb = g_bc_ring[g_bc_write_idx % kBreadcrumbRingSize];
  crumb.t_ms = t_ms;
  std::memcpy(crumb.msg, text, sizeof text);
  // The index counts every breadcrumb and is reset only by host_report_reset; the slot is the
  // index modulo 160.
  ++g_bc_write_idx;
  if (locked) s_lock.unlock();
  // "[host +%u.%03us] %s\n", formatted by hand for the fault handler.
  ReportWriter err;
  report_writer_attach(&err, kPlatformStderrFd);
  report_put(&err, "[host +");
  report_put_u64(&err, t_ms / 1000);
  // Milliseconds are zero-padded to three digits: 65 ms prints "+0.065s" and 1500 ms prints
  // "+1.500s".
  report_put(&err, t_ms % 1000 < 10 ? ".00" : t_ms % 1000 < 100 ? ".0" : ".");
  report_put_u64(&err, t_ms % 1000);
  report_put(&err, "s] ");
  report_put(&err, text);
  report_put(&err, "\n");
  // Both streams may be fully buffered: what they hold was written before
  // this line and must come out before it.
  if (in_fault) {
    // In a fault the platform's try-flush is used instead of fflush.
    platform_try_flush_stdio();
  } else {
    std::fflush(stdout);
    std::fflush(stderr);
  }
  // The writer's own buffer is flushed after stdio, so earlier output comes out before this line.
  report_flush(&err);
}

void host_report_init(const char *game, const char *version) {
  if (game) copy_cut(g_game_name, sizeof g_game_name, game);
  if (version) copy_cut(g_build_version, sizeof g_build_version, version);
  // When this is the first breadcrumb, it also fixes the time base.
  breadcrumbf("host_report: %s %s", g_game_name, g_build_version);
}

void host_report_fatal(const char *message) {
  {
    // The lock is released before breadcrumbf runs, because host_report_add_breadcrumb takes the
    // same non-recursive mutex.
    std::lock_guard<std::mutex> hold(s_lock);
    copy_cut(g_fatal_msg, sizeof g_fatal_msg, message ? message : "(null)");
    g_has_fatal = true;
  }
  breadcrumbf("FATAL: %s", message ? message : "(null)");
}

bool host_report_has_fatal() { return g_has_fatal; }

void host_report_set_output_directory(const char *dir) {
  // A null or empty directory keeps the previous one.
  if (dir && *dir) copy_cut(g_output_directory, sizeof g_output_directory, dir);
}

void host_report_dump_json(ReportWriter *w, bool in_fault_handler) {
  PlatformSystemInfo system;
  platform_system_info(&system);
  report_put(w, "  \"build\": {\"game\": ");
  report_put_quoted(w, g_game_name, 128);
  report_put(w, ", \"version\": ");
  report_put_quoted(w, g_build_version, 128);
  // The executable's time stamp stands where a link time would.
  report_put(w, ", \"pe_timestamp\": ");
  // The modification time is cut to 32 bits.
  report_put_u64(w, uint32_t(system.executable_mtime));
  report_put(w, "},\n  \"os\": {\"platform\": \"linux\", \"version\": \"");
  put_version(w, system.os_version);
  report_put(w, "\", \"arch\": ");
  report_put_u64(w, architecture_number(system.machine));
  report_put(w, ", \"cpus\": ");
  report_put_u64(w, system.cpus);
  report_put(w, ", \"cpu_brand\": ");
  report_put_quoted(w, system.cpu_brand, 128);
  report_put(w, ", \"ram_total_mb\": ");
  report_put_u64(w, system.ram_total_mb);
  report_put(w, ", \"ram_avail_mb\": ");
  report_put_u64(w, system.ram_avail_mb);
  report_put(w, "},\n");

  SdlVersions sdl;
  sdl_report_versions(&sdl);
  report_put(w, "  \"sdl\": {\"compiled\": \"");
  put_version(w, sdl.compiled);
  report_put(w, "\", \"linked\": \"");
  put_version(w, sdl.linked);
  report_put(w, "\", \"video_driver\": ");
  report_put_quoted(w, sdl.video_driver, 64);
  report_put(w, ", \"audio_driver\": ");
  report_put_quoted(w, sdl.audio_driver, 64);
  report_put(w, "},\n");

  // At most kMaxModules entries are listed; a count of zero or less writes an empty list.
  const int modules = platform_module_list(s_modules, kMaxModules);
  report_put(w, "  \"modules\": [");
  for (int i = 0; i < modules; ++i) {
    report_put(w, i ? ",\n    {\"base\": " : "\n    {\"base\": ");
    report_put_u64(w, s_modules[i].base);
    report_put(w, ", \"size\": ");
    report_put_u64(w, s_modules[i].size);
    report_put(w, ", \"path\": ");
    report_put_quoted(w, s_modules[i].path, 1024);
    report_put(w, "}");
  }
  report_put(w, modules > 0 ? "\n  ],\n" : "],\n");

  // The fault may have struck while this very thread held the lock: there
  // the ring is read without it (every message is copied bounded).
  const bool locked = in_fault_handler ? s_lock.try_lock() : (s_lock.lock(), true);
  put_breadcrumbs(w);
  if (locked) s_lock.unlock();
}

const char *host_report_output_path(const char *name, const char *suffix, char *out, size_t size) {
  // Example: with the default "." the path is "./<name><suffix>".
  return join_cut(out, size, {static_cast<const char *>(g_output_directory), "/", name, suffix});
}

bool host_report_claim_crash_files(bool minidump_follows) {
  // The stem is claimed first so that the minidump path exists before the breadcrumb names it.
  if (!choose_stem(true)) return false;
  if (minidump_follows) {
    char message[sizeof g_bc_ring[0].msg];
    host_report_add_breadcrumb(
        join_cut(message, sizeof message, {"minidump to follow: ", static_cast<const char *>(s_minidump_path)}));
  }
  return true;
}

void host_report_release_crash_files() {
  // Only a claimed file that stayed empty is removed; a filled copy is kept.
  if (s_copy_claimed && !s_copy_filled) platform_file_remove(s_crash_copy_path);
  s_copy_claimed = s_copy_filled = false;
  s_crash_stem[0] = 0;
}

const char *host_report_write_minidump(const PlatformCrashInfo *info) {
  // Without a claim, a stem is picked without creating anything and cleared afterwards;
  // s_minidump_path still holds the path.
  const bool stem_of_its_own = !s_crash_stem[0];
  if (stem_of_its_own && !choose_stem(false)) return nullptr;
  int error = 0;
  const bool written = minidump_write(s_minidump_path, info, &error);
  if (stem_of_its_own) s_crash_stem[0] = 0;
  char message[sizeof g_bc_ring[0].msg];
  const char *path = s_minidump_path;
  if (written) {
    join_cut(message, sizeof message, {"minidump written: ", path});
  } else {
    join_cut(message, sizeof message,
             {"minidump not written: ", path, error ? " (" : "", error ? platform_error_text(error) : "", error ? ")" : ""});
  }
  host_report_add_breadcrumb(message);
  // The returned pointer is the static buffer, which the next choose_stem overwrites.
  return written ? s_minidump_path : nullptr;
}

int host_report_remove_unfinished_minidumps() {
  // Names are matched by prefix and suffix; the platform call decides which of them count as left
  // behind.
  const int removed = platform_remove_stale_temporaries(
      g_output_directory,
      [](void *, const char *name) {
        const std::string_view file = name;
        return file.starts_with(kMinidumpPrefix) && file.ends_with(kMinidumpSuffix);
      },
      nullptr);
  if (removed > 0) {
    std::fprintf(stderr, "[post_mortem] removed %d unfinished minidump%s left by a crash that was cut off\n", removed,
                 removed == 1 ? "" : "s");
  }
  return removed;
}

const char *host_report_preserve_crash_copy(const char *path) {
  const bool claim_of_its_own = !s_copy_claimed;
  if (claim_of_its_own && !choose_stem(true)) return nullptr;
  ReportWriter copy;
  const int in = platform_file_open_read(path);
  // A copy is attempted only when the source opens and the destination writer is created.
  if (in >= 0 && report_writer_create(&copy, s_crash_copy_path)) {
    char block[4096];
    int64_t n;
    while ((n = platform_file_read(in, block, sizeof block)) > 0) report_put_bytes(&copy, block, size_t(n));
    // Filled requires a successful finish and a read loop that ended on 0, end of file, rather
    // than on an error.
    s_copy_filled = report_writer_finish(&copy) && n == 0;
  }
  platform_file_close(in);
  const bool filled = s_copy_filled;
  // A claim taken here for this copy alone is released, which keeps a filled copy and removes an
  // empty one.
  if (claim_of_its_own) host_report_release_crash_files();
  return filled ? s_crash_copy_path : nullptr;
}

void host_report_crash_test_tick() {
  if (s_drill == DrillState::kDisarmed) return;
  if (s_drill == DrillState::kUnread) {
    // The variable is read only once, so later changes to it have no effect.
    const char *mode = std::getenv("TARVIX_CRASH_TEST");
    if (!mode || !*mode) {
      s_drill = DrillState::kDisarmed;
      return;
    }
    copy_cut(s_drill_mode, sizeof s_drill_mode, mode);
    s_drill = DrillState::kArmed;
  }
  if (++s_drill_calls != kCrashDrillFiringCall) return;
  breadcrumbf("TARVIX_CRASH_TEST firing (mode=%s)", s_drill_mode);
  // Mode "die" goes through Die; any other non-empty mode goes straight to std::abort.
  if (std::strcmp(s_drill_mode, "die") == 0) Die("TARVIX_CRASH_TEST=die drill");
  std::abort();
}

void host_report_reset() {
  std::lock_guard<std::mutex> hold(s_lock);
  // The ring contents are cleared as well, so old messages cannot appear in a later report.
  std::memset(g_bc_ring, 0, sizeof g_bc_ring);
  g_bc_write_idx = 0;
  g_fatal_msg[0] = 0;
  g_has_fatal = false;
  copy_cut(g_game_name, sizeof g_game_name, "unknown");
  copy_cut(g_build_version, sizeof g_build_version, "dev");
  copy_cut(g_output_directory, sizeof g_output_directory, ".");
  s_have_base = false;
  s_base_ms = 0;
  s_drill = DrillState::kUnread;
  s_drill_calls = 0;
  s_crash_stem[0] = 0;
  s_copy_claimed = s_copy_filled = false;
}
