/*
 * Implements the platform layer on POSIX. The clocks read CLOCK_MONOTONIC in nanoseconds, and
 * durable writes pair fsync with rename. Paths are worked out as text through split and copy_out.
 * Child programs start through posix_spawnp, with their standard output read from a pipe, and the
 * file chooser builds on that capture. Module state is the test tick source, the executable-path
 * override and the counter that numbers temporary files.
 */
#include "host/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

uint64_t platform_perf_counter() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Nanoseconds, so platform_perf_frequency is 1000000000 and a counter difference divided by it
  // gives seconds.
  return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

uint64_t platform_perf_frequency() { return 1000000000u; }

namespace {
PlatformTickMsSource s_tick_ms_source = nullptr;
}

uint64_t platform_tick_ms() {
  if (s_tick_ms_source) return s_tick_ms_source();
  // Nanoseconds to whole milliseconds: a counter of 2500000000 gives 2500.
  return platform_perf_counter() / 1000000u;
}

void platform_set_tick_ms_source(PlatformTickMsSource source) { s_tick_ms_source = source; }

bool platform_regular_file_size(std::FILE *file, uint64_t *size) {
  struct stat info{};
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return false;
  *size = uint64_t(info.st_size);
  return true;
}

// The flush must come first: fsync commits only what the kernel holds, and bytes still in the
// stdio buffer would be missed.
bool platform_sync_file(std::FILE *file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

bool platform_sync_directory_of(const char *path) {
  std::string dir(path);
  const size_t slash = dir.find_last_of('/');
  // The directory part of path: "save.dat" gives ".", "/save.dat" gives "/", "a/b/c" gives "a/b".
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

bool platform_replace_file(const char *from, const char *to) { return std::rename(from, to) == 0; }

bool platform_backup_file(const char *path, const char *backup) {
  // A hard link shares the file's data at no cost. When it fails (backup already present, another
  // file system, no link support), the bytes are copied instead, and "wb" truncates any existing
  // backup.
  if (link(path, backup) == 0) return true;
  std::FILE *in = std::fopen(path, "rb");
  if (!in) return false;
  std::FILE *out = std::fopen(backup, "wb");
  bool ok = out != nullptr;
  char block[4096];
  size_t got;
  while (ok && (got = std::fread(block, 1, sizeof block, in)) > 0) ok = std::fwrite(block, 1, got, out) == got;
  // ferror tells a read error apart from end of file, since both stop the loop; the copy must also
  // reach the disk before it counts as done.
  ok = ok && !std::ferror(in) && platform_sync_file(out);
  if (out && std::fclose(out) != 0) ok = false;
  std::fclose(in);
  if (!ok) std::remove(backup);
  return ok;
}

bool platform_make_directory(const char *path) {
  if (mkdir(path, 0777) == 0) return true;
  struct stat info{};
  // When mkdir fails because the name is taken, the call still succeeds if that name is a
  // directory; a regular file there gives false.
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool platform_file_exists(const char *path) {
  struct stat info{};
  return stat(path, &info) == 0;
}

// ---- Paths ---------------------------------------------------------------

namespace {
std::string s_exe_path_override;

bool copy_out(const std::string &text, char *out, size_t size) {
  // The text needs one byte beyond its length for the NUL: five characters need size 6 or more.
  if (out == nullptr || size == 0 || text.size() >= size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// Every piece between separators, empty ones included.
std::vector<std::string> split(const std::string &text, char separator) {
  // "/a//b" gives "", "a", "", "b"; an empty text gives one empty piece.
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return pieces;
    start = end + 1;
  }
}
}  // namespace

bool platform_exe_path(char *out, size_t size) {
  if (!s_exe_path_override.empty()) return copy_out(s_exe_path_override, out, size);
  char buffer[PATH_MAX + 1];
  const ssize_t length = readlink("/proc/self/exe", buffer, PATH_MAX);
  if (length <= 0) return false;
  return copy_out(std::string(buffer, size_t(length)), out, size);
}

void platform_set_exe_path_override(const char *path) { s_exe_path_override = path ? path : ""; }

bool platform_current_dir(char *out, size_t size) {
  if (out == nullptr || size == 0) return false;
  return getcwd(out, size) != nullptr;
}

bool platform_change_dir(const char *path) { return path && *path && chdir(path) == 0; }

bool platform_absolute_path(const char *path, char *out, size_t size) {
  if (path == nullptr || *path == 0) return false;
  std::string joined;
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (!platform_current_dir(cwd, sizeof cwd)) return false;
    joined = std::string(cwd) + "/";
  }
  joined += path;
  std::vector<std::string> parts;
  for (const std::string &part : split(joined, '/')) {
    // ".." drops the last kept part and stays at the root when none is left; "." and empty pieces
    // vanish. With cwd "/home/u", "../x/./y/" keeps home, x, y and yields "/home/x/y/".
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
  }
  std::string result;
  for (const std::string &part : parts) result += "/" + part;
  // A path that folds to nothing, such as "/..", becomes "/"; a trailing separator in the input is
  // kept.
  if (result.empty() || joined.back() == '/') result += "/";
  return copy_out(result, out, size);
}

// ---- Files ---------------------------------------------------------------

bool platform_write_file_replacing(const char *path, const void *bytes, size_t size, bool *create_failed) {
  if (create_failed) *create_failed = false;
  if (path == nullptr || *path == 0) return false;
  // A link is kept: the file it points at is the one replaced.
  std::string target = path;
  struct stat info{};
  const bool exists = lstat(path, &info) == 0;
  if (exists && S_ISLNK(info.st_mode)) {
    char resolved[PATH_MAX];
    // realpath resolves the whole chain of links; a link whose target is missing fails here and
    // nothing is written.
    if (realpath(path, resolved) == nullptr) return false;
    target = resolved;
    if (stat(resolved, &info) != 0) return false;
  }
  static unsigned s_counter = 0;
  // The name is unique per process and call, e.g. "save.srm.tmp4242_3", and sits in the target's
  // directory so the rename stays on one file system; O_EXCL refuses a file already there.
  const std::string temp = target + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(++s_counter);
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (create_failed) *create_failed = true;
    return false;
  }
  bool ok = true;
  // The replacement keeps the old file's permission bits; a new file gets 0666 narrowed by the
  // umask.
  if (exists) ok = fchmod(fd, info.st_mode & 07777) == 0;
  const auto *cursor = static_cast<const uint8_t *>(bytes);
  size_t left = size;
  while (ok && left > 0) {
    const ssize_t written = write(fd, cursor, left);
    // Interrupted writes are retried and short writes continue from the cursor; a zero-byte write
    // counts as failure so the loop cannot spin.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      ok = false;
      break;
    }
    cursor += written;
    left -= size_t(written);
  }
  // fsync comes before the rename, so the final name never points at data not yet on disk; any
  // failure below removes the temporary file and leaves the target as it was.
  if (ok) ok = fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok) ok = rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

// ---- Dialogs and external programs ---------------------------------------

namespace {
bool env_set(const char *name) {
  const char *value = getenv(name);
  return value && *value;
}

bool env_equals_no_case(const char *name, const char *word) {
  const char *value = getenv(name);
  return value && strcasecmp(value, word) == 0;
}

bool program_installed(const char *name) {
  const char *path = getenv("PATH");
  if (path == nullptr) return false;
  for (const std::string &directory : split(path, ':')) {
    // An empty PATH entry stands for the current directory; only an executable regular file
    // counts, so a directory named zenity does not.
    const std::string candidate = (directory.empty() ? std::string(".") : directory) + "/" + name;
    struct stat info{};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}
}  // namespace

bool platform_dialogs_possible() {
  if (!env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY")) return false;
  for (const char *name : {"SDL_VIDEODRIVER", "SDL_VIDEO_DRIVER"}) {
    if (env_equals_no_case(name, "dummy") || env_equals_no_case(name, "offscreen")) return false;
  }
  if (env_set("CI") && !isatty(STDIN_FILENO)) return false;
  return true;
}

bool platform_run_capture(const char *const *argv, char *out, size_t size) {
  if (argv == nullptr || argv[0] == nullptr || out == nullptr || size == 0) return false;
  out[0] = 0;
  int pipe_fds[2];
  // Both pipe ends are close-on-exec; dup2 gives the child a standard output without that flag, so
  // that is the only copy of the write end the child keeps.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input comes from /dev/null so the child can never wait on the terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, const_cast<char *const *>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so the read loop below sees end of file once the child exits.
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    return false;
  }
  std::string captured;
  char chunk[4096];
  // All output is read before waiting, so the child never blocks on a full pipe; output too long
  // for out makes the call false even after status 0.
  for (;;) {
    const ssize_t got = read(pipe_fds[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    captured.append(chunk, size_t(got));
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  return copy_out(captured, out, size);
}

bool platform_open_file_dialog(const char *title, const PlatformFileFilter *filters, size_t filter_count, char *out,
                               size_t size) {
  if (out == nullptr || size == 0) return false;
  // Emptied before any further check, so every false return from here on leaves it empty.
  out[0] = 0;
  if (!platform_dialogs_possible()) return false;
  std::vector<std::string> arguments;
  if (program_installed("zenity")) {
    // Each tool gets filters in its own form: {"ROMs", "*.sfc *.smc"} becomes "--file-filter=ROMs
    // | *.sfc *.smc" for zenity and the line "*.sfc *.smc|ROMs" for kdialog.
    arguments = {"zenity", "--file-selection", std::string("--title=") + title};
    for (size_t i = 0; i < filter_count; ++i)
      arguments.push_back(std::string("--file-filter=") + filters[i].label + " | " + filters[i].patterns);
  } else if (program_installed("kdialog")) {
    std::string filter_list;
    for (size_t i = 0; i < filter_count; ++i) {
      if (i) filter_list += "\n";
      filter_list += std::string(filters[i].patterns) + "|" + filters[i].label;
    }
    arguments = {"kdialog", "--title", title, "--getopenfilename", ".", filter_list};
  } else {
    return false;
  }
  std::vector<const char *> argv;
  // argv points into arguments, so arguments must stay alive until the run below returns.
  for (const std::string &argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  // One byte more than out, so a path that fits out plus a trailing newline still fits: with size
  // 10, "abcdefghi\n" needs 11 bytes.
  std::vector<char> captured(size + 1);
  if (!platform_run_capture(argv.data(), captured.data(), captured.size())) return false;
  // Trailing line ends are dropped, and an answer that is empty after that counts as nothing
  // chosen.
  std::string chosen = captured.data();
  while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
  if (chosen.empty()) return false;
  return copy_out(chosen, out, size);
}
