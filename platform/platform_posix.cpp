#include "platform/platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

extern char **environ;

uint64_t platform_perf_counter() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

uint64_t platform_perf_frequency() { return 1000000000u; }

namespace {
PlatformTickMsSource s_tick_ms_source = nullptr;
}

uint64_t platform_tick_ms() {
  if (s_tick_ms_source) return s_tick_ms_source();
  return platform_perf_counter() / 1000000u;
}

void platform_set_tick_ms_source(PlatformTickMsSource source) { s_tick_ms_source = source; }

bool platform_regular_file_size(std::FILE *file, uint64_t *size) {
  struct stat info{};
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return false;
  *size = uint64_t(info.st_size);
  return true;
}

namespace {
PlatformFileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return PlatformFileKind::kRegular;
  if (S_ISDIR(mode)) return PlatformFileKind::kDirectory;
  if (S_ISFIFO(mode)) return PlatformFileKind::kFifo;
  if (S_ISSOCK(mode)) return PlatformFileKind::kSocket;
  return PlatformFileKind::kDevice;
}

// The error number a refusal of something that is no regular file leaves.
int not_regular_error(PlatformFileKind kind) { return kind == PlatformFileKind::kDirectory ? EISDIR : EINVAL; }

// Whether a regular file or nothing is at path, which a replacement may then
// take the place of; errno says why not.
bool replaceable(const char *path) {
  const PlatformFileKind kind = platform_file_kind(path);
  if (kind == PlatformFileKind::kNone || kind == PlatformFileKind::kRegular) return true;
  errno = not_regular_error(kind);
  return false;
}

// A stream in mode over fd, opened without waiting, once fd shows a regular
// file (one swapped for something else since the path was looked at is
// refused as well): made blocking again, and emptied when asked. Otherwise
// fd is closed, and errno says why.
std::FILE *regular_stream(int fd, const char *mode, bool empty) {
  struct stat info{};
  int error = 0;
  if (fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error = not_regular_error(kind_of(info.st_mode));
  } else {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 && (!empty || ftruncate(fd, 0) == 0))
      if (std::FILE *file = fdopen(fd, mode)) return file;
    error = errno;
  }
  close(fd);
  errno = error;
  return nullptr;
}
}  // namespace

PlatformFileKind platform_file_kind(const char *path) {
  struct stat info{};
  if (path == nullptr || stat(path, &info) != 0) return PlatformFileKind::kNone;
  return kind_of(info.st_mode);
}

std::FILE *platform_open_regular_file(const char *path) {
  const PlatformFileKind kind = platform_file_kind(path);
  if (kind != PlatformFileKind::kRegular) {
    if (kind != PlatformFileKind::kNone) errno = not_regular_error(kind);
    return nullptr;
  }
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  return fd < 0 ? nullptr : regular_stream(fd, "rb", false);
}

PlatformDeadLink platform_dead_link(const char *path) {
  struct stat info{};
  if (path == nullptr || lstat(path, &info) != 0 || !S_ISLNK(info.st_mode) || stat(path, &info) == 0)
    return PlatformDeadLink::kNone;
  switch (errno) {
    case ENOENT: return PlatformDeadLink::kNowhere;
    case ELOOP: return PlatformDeadLink::kLoop;
    case ENOTDIR: return PlatformDeadLink::kThroughFile;
    default: return PlatformDeadLink::kOther;
  }
}

bool platform_link_leads_nowhere(const char *path) { return platform_dead_link(path) != PlatformDeadLink::kNone; }

namespace {
// platform_output_path_allowed, telling what is there as well.
bool output_path_allowed(const char *path, PlatformFileKind *kind) {
  *kind = platform_file_kind(path);
  if (*kind == PlatformFileKind::kRegular) return true;
  if (*kind != PlatformFileKind::kNone) {
    errno = not_regular_error(*kind);
    return false;
  }
  return !platform_link_leads_nowhere(path);
}
}  // namespace

bool platform_output_path_allowed(const char *path) {
  PlatformFileKind kind;
  return output_path_allowed(path, &kind);
}

std::FILE *platform_open_output_file(const char *path, const char *mode) {
  const bool append = mode && mode[0] == 'a';
  if (!mode || (mode[0] != 'w' && !append)) {
    errno = EINVAL;
    return nullptr;
  }
  PlatformFileKind kind;
  if (!output_path_allowed(path, &kind)) return nullptr;
  int flags = (std::strchr(mode, '+') ? O_RDWR : O_WRONLY) | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (append) flags |= O_APPEND;
  // Where nothing was, a link put there meanwhile is not followed.
  if (kind == PlatformFileKind::kNone) flags |= O_NOFOLLOW;
  const int fd = open(path, flags, 0666);
  // Emptied only once it is known to be a regular file.
  return fd < 0 ? nullptr : regular_stream(fd, mode, !append);
}

bool platform_sync_file(std::FILE *file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

namespace {
// The folder holding path ("." for a bare name) and the name in it.
std::string folder_of(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}
std::string name_of(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

bool platform_sync_directory_of(const char *path) {
  const int fd = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

namespace {
// A regular file this user may not open for reading; errno says why.
bool unreadable_file(const char *path) {
  if (platform_file_kind(path) != PlatformFileKind::kRegular) return false;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return true;
  close(fd);
  return false;
}

// A new file at to with the rest of in's bytes, committed to the disk.
bool copy_synced(std::FILE *in, const char *to) {
  std::FILE *out = std::fopen(to, "wbx");
  bool ok = out != nullptr;
  char block[4096];
  size_t got;
  while (ok && (got = std::fread(block, 1, sizeof block, in)) > 0) ok = std::fwrite(block, 1, got, out) == got;
  ok = ok && !std::ferror(in) && platform_sync_file(out);
  if (out && std::fclose(out) != 0) ok = false;
  return ok;
}

bool same_inode(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A new file at temp with the bytes of the file source describes, read from
// path; false with *source_failed set when that file cannot be read.
bool copy_of(const char *path, const struct stat &source, const char *temp, bool *source_failed) {
  std::FILE *in = platform_open_regular_file(path);
  struct stat opened{};
  if (in != nullptr && (fstat(fileno(in), &opened) != 0 || !same_inode(opened, source))) {
    std::fclose(in);
    in = nullptr;
    errno = EEXIST;  // swapped meanwhile
  }
  if (in == nullptr) {
    *source_failed = true;
    return false;
  }
  const bool ok = copy_synced(in, temp);
  *source_failed = !ok && std::ferror(in);
  std::fclose(in);
  return ok;
}
}  // namespace

bool platform_temporary_name_usable(const char *path) {
  struct stat info{};
  // Nothing there, or no folder to hold it (the write itself then says why).
  if (lstat(path, &info) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (!S_ISREG(info.st_mode)) {
    errno = S_ISLNK(info.st_mode) ? EEXIST : not_regular_error(kind_of(info.st_mode));
    return false;
  }
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool platform_backup_file(const char *path, const char *backup, PlatformBackupFault *fault) {
  PlatformBackupFault ignored;
  if (fault == nullptr) fault = &ignored;
  *fault = PlatformBackupFault::kBackupName;
  if (!replaceable(backup) || platform_link_leads_nowhere(backup) || unreadable_file(backup)) return false;
  *fault = PlatformBackupFault::kSource;
  struct stat source{};
  if (stat(path, &source) != 0) return false;
  if (!S_ISREG(source.st_mode)) {
    errno = not_regular_error(kind_of(source.st_mode));
    return false;
  }
  // Built under a fresh name and renamed: the old backup may be another link
  // to path itself (after a replace that failed), and writing into it would
  // empty path too.
  const std::string temp = std::string(backup) + ".tmp";
  *fault = PlatformBackupFault::kTemporaryName;
  if (!platform_temporary_name_usable(temp.c_str())) return false;
  unlink(temp.c_str());
  // A link needs no read access, so a file its owner may not read is kept too.
  bool made = link(path, temp.c_str()) == 0;
  // The name may lead elsewhere than the file looked at by now.
  struct stat linked{};
  if (made && (lstat(temp.c_str(), &linked) != 0 || !same_inode(linked, source))) {
    unlink(temp.c_str());
    made = false;
  }
  bool source_failed = false;
  if (!made) made = copy_of(path, source, temp.c_str(), &source_failed);
  const bool ok = made && rename(temp.c_str(), backup) == 0;
  const int error = errno;
  // Renaming onto another link of the same file does nothing and leaves temp.
  unlink(temp.c_str());
  errno = error;
  *fault = ok ? PlatformBackupFault::kNone : source_failed ? PlatformBackupFault::kSource : PlatformBackupFault::kCopy;
  return ok;
}

// ---- Paths ---------------------------------------------------------------

namespace {
std::string s_exe_path_override;

bool copy_out(const std::string &text, char *out, size_t size) {
  if (out == nullptr || size == 0 || text.size() >= size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// Every piece between separators, empty ones included.
std::vector<std::string> split(const std::string &text, char separator) {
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
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
  }
  std::string result;
  for (const std::string &part : parts) result += "/" + part;
  if (result.empty() || joined.back() == '/') result += "/";
  return copy_out(result, out, size);
}

// ---- Files ---------------------------------------------------------------

namespace {
// Between a replaced file's name and the writer's process id in its temporary's name.
constexpr char kTemporaryMark[] = ".tmp";
}  // namespace

namespace {
// Links followed before a chain counts as a loop, as the system's own limit.
constexpr int kMaxLinkHops = 40;

PlatformLinkFault link_fault(int error) {
  if (error == ELOOP) return PlatformLinkFault::kLoop;
  if (error == ENOENT) return PlatformLinkFault::kMissingFolder;
  if (error == ENOTDIR) return PlatformLinkFault::kThroughFile;
  return PlatformLinkFault::kOther;
}

// Where a chain of links that ends in a missing file leads: that file, in a
// folder that exists.
bool missing_link_end(const std::string &link, char *out, size_t size, PlatformLinkFault *fault) {
  std::string at = link;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    char text[PATH_MAX];
    const ssize_t length = readlink(at.c_str(), text, sizeof text - 1);
    if (length <= 0) {
      *fault = PlatformLinkFault::kOther;
      return false;
    }
    const std::string next(text, size_t(length));
    at = next[0] == '/' ? next : folder_of(at) + "/" + next;
    struct stat info{};
    if (lstat(at.c_str(), &info) == 0) {
      if (S_ISLNK(info.st_mode)) continue;
      *fault = PlatformLinkFault::kOther;  // there after all: it changed meanwhile
      return false;
    }
    const int missing = errno;
    const std::string name = name_of(at);
    if (missing != ENOENT || name.empty() || name == "." || name == "..") {
      *fault = link_fault(missing);
      return false;
    }
    char folder[PATH_MAX];
    if (!realpath(folder_of(at).c_str(), folder)) {
      *fault = link_fault(errno);
      return false;
    }
    const std::string end = std::string(folder) + (std::strcmp(folder, "/") == 0 ? "" : "/") + name;
    if (copy_out(end, out, size)) return true;
    *fault = PlatformLinkFault::kOther;
    return false;
  }
  *fault = PlatformLinkFault::kLoop;
  return false;
}

// The permission bits of the file a replacement takes the place of, so the
// replacement keeps them; a new file keeps those it was made with. The owner
// may always read and write it: the program reads back what it writes, and
// a file it replaced with one it cannot read would be lost to it.
bool keep_mode(const char *replaced, int fd) {
  struct stat info{};
  return stat(replaced, &info) != 0 || fchmod(fd, (info.st_mode & 07777) | S_IRUSR | S_IWUSR) == 0;
}
}  // namespace

bool platform_link_target(const char *path, char *out, size_t size, PlatformLinkFault *fault) {
  PlatformLinkFault ignored;
  if (fault == nullptr) fault = &ignored;
  *fault = PlatformLinkFault::kOther;
  if (path == nullptr) return false;
  struct stat info{};
  if (lstat(path, &info) != 0 || !S_ISLNK(info.st_mode)) {
    if (!copy_out(path, out, size)) return false;
  } else {
    char resolved[PATH_MAX];
    if (realpath(path, resolved) == nullptr) {
      if (errno != ENOENT) {
        *fault = link_fault(errno);
        return false;
      }
      if (!missing_link_end(path, out, size, fault)) return false;
    } else if (!copy_out(resolved, out, size)) {
      return false;
    }
  }
  *fault = PlatformLinkFault::kNone;
  return true;
}

bool platform_keep_mode(const char *replaced, std::FILE *replacement) {
  return keep_mode(replaced, fileno(replacement));
}

bool platform_write_file_replacing(const char *path, const void *bytes, size_t size, bool *create_failed) {
  if (create_failed) *create_failed = false;
  if (path == nullptr || *path == 0) return false;
  char resolved[PATH_MAX];
  if (!platform_link_target(path, resolved, sizeof resolved) || !replaceable(resolved)) return false;
  char temp[PATH_MAX + 64];
  if (!platform_temporary_path(resolved, temp, sizeof temp)) {
    errno = ENAMETOOLONG;  // the caller's line gives the reason
    return false;
  }
  const int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (create_failed) *create_failed = true;
    return false;
  }
  bool ok = keep_mode(resolved, fd);
  const auto *cursor = static_cast<const uint8_t *>(bytes);
  size_t left = size;
  while (ok && left > 0) {
    const ssize_t written = write(fd, cursor, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      ok = false;
      break;
    }
    cursor += written;
    left -= size_t(written);
  }
  if (ok) ok = fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok) ok = rename(temp, resolved) == 0;
  if (!ok) {
    const int error = errno;
    unlink(temp);
    errno = error;
  }
  return ok;
}

namespace {
// The file name a temporary of platform_write_file_replacing was made for, and
// the id of the process that made it; false for any other name.
bool parse_temporary_name(const std::string &name, std::string *target, long *pid) {
  const size_t mark = name.rfind(kTemporaryMark);
  if (mark == std::string::npos || mark == 0) return false;
  const char *digits = name.c_str() + mark + std::strlen(kTemporaryMark);
  char *end = nullptr;
  errno = 0;
  const long id = std::strtol(digits, &end, 10);
  if (end == digits || !std::isdigit(static_cast<unsigned char>(*digits)) || errno != 0 || id <= 0 || *end != '_')
    return false;
  const char *counter = end + 1;
  if (*counter == 0 || std::strspn(counter, "0123456789") != std::strlen(counter)) return false;
  *target = name.substr(0, mark);
  *pid = id;
  return true;
}

// A process this user may not signal exists all the same.
bool process_exists(long pid) { return kill(pid_t(pid), 0) == 0 || errno == EPERM; }
}  // namespace

int platform_remove_stale_temporaries(const char *directory, PlatformNameFilter ours, void *context) {
  std::vector<std::string> names;
  platform_list_directory(
      directory, [](void *list, const char *name) { static_cast<std::vector<std::string> *>(list)->push_back(name); },
      &names);
  int removed = 0;
  for (const std::string &name : names) {
    std::string target;
    long pid = 0;
    if (!parse_temporary_name(name, &target, &pid) || pid == long(getpid()) || !ours(context, target.c_str()) ||
        process_exists(pid))
      continue;
    const std::string path = std::string(directory) + "/" + name;
    struct stat info{};
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

int platform_remove_stale_temporaries_of(const char *path) {
  const auto remove_for = [](const std::string &file) {
    std::string name = name_of(file);
    const auto is_it = [](void *wanted, const char *candidate) {
      return *static_cast<std::string *>(wanted) == candidate;
    };
    return platform_remove_stale_temporaries(folder_of(file).c_str(), is_it, &name);
  };
  int removed = remove_for(path);
  char target[PATH_MAX];
  if (platform_link_target(path, target, sizeof target) && std::strcmp(path, target) != 0) removed += remove_for(target);
  return removed;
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
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, const_cast<char *const *>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    return false;
  }
  std::string captured;
  char chunk[4096];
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

bool platform_open_file_dialog_available() {
  return platform_dialogs_possible() && (program_installed("zenity") || program_installed("kdialog"));
}

bool platform_open_file_dialog(const char *title, const PlatformFileFilter *filters, size_t filter_count, char *out,
                               size_t size) {
  if (out == nullptr || size == 0) return false;
  out[0] = 0;
  if (!platform_open_file_dialog_available()) return false;
  std::vector<std::string> arguments;
  if (program_installed("zenity")) {
    arguments = {"zenity", "--file-selection", std::string("--title=") + title};
    for (size_t i = 0; i < filter_count; ++i)
      arguments.push_back(std::string("--file-filter=") + filters[i].label + " | " + filters[i].patterns);
  } else {
    std::string filter_list;
    for (size_t i = 0; i < filter_count; ++i) {
      if (i) filter_list += "\n";
      filter_list += std::string(filters[i].patterns) + "|" + filters[i].label;
    }
    arguments = {"kdialog", "--title", title, "--getopenfilename", ".", filter_list};
  }
  std::vector<const char *> argv;
  for (const std::string &argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  std::vector<char> captured(size + 1);
  if (!platform_run_capture(argv.data(), captured.data(), captured.size())) return false;
  std::string chosen = captured.data();
  while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
  if (chosen.empty()) return false;
  return copy_out(chosen, out, size);
}

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT};
volatile sig_atomic_t s_end_signal = 0;
void note_end_signal(int signal) { s_end_signal = signal; }

// While one lives, SIGTERM and SIGINT only note themselves (and interrupt a
// waiting call), so a wait can end and the caller decide; the handling before
// it is in force again once it is gone. Any thread may take the signal, so
// waits look at it at short intervals. kept_ignored leaves a signal this
// process ignores ignored, for a caller that only raises it again.
class EndSignalsNoted {
 public:
  explicit EndSignalsNoted(bool kept_ignored) {
    s_end_signal = 0;
    struct sigaction noting{};
    noting.sa_handler = note_end_signal;
    sigemptyset(&noting.sa_mask);
    for (size_t i = 0; i < kCount; ++i) {
      sigaction(kEndSignals[i], nullptr, &previous_[i]);
      const bool ignored = !(previous_[i].sa_flags & SA_SIGINFO) && previous_[i].sa_handler == SIG_IGN;
      if (!kept_ignored || !ignored) sigaction(kEndSignals[i], &noting, nullptr);
    }
  }
  ~EndSignalsNoted() {
    for (size_t i = 0; i < kCount; ++i) sigaction(kEndSignals[i], &previous_[i], nullptr);
  }
  EndSignalsNoted(const EndSignalsNoted &) = delete;
  EndSignalsNoted &operator=(const EndSignalsNoted &) = delete;
  // The signal that came, 0 while none did.
  int signal() const { return s_end_signal; }

 private:
  static constexpr size_t kCount = std::size(kEndSignals);
  struct sigaction previous_[kCount];
};

constexpr uint32_t kDialogPollMs = 10, kDialogGraceMs = 2000;

// True once the child has ended within ms. It is left unreaped, so that its
// id, and with it its process group's, cannot be taken by another process.
bool ended_within(pid_t child, uint32_t ms) {
  for (uint32_t waited = 0;; waited += kDialogPollMs) {
    siginfo_t info{};
    const int result = waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT);
    if (result == 0 && info.si_pid == child) return true;
    if (result < 0 && errno != EINTR) return true;
    if (waited >= ms) return false;
    platform_sleep_ms(kDialogPollMs);
  }
}

void reap(pid_t child, int *status) {
  while (waitpid(child, status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

PlatformDialogEnd platform_run_dialog(const char *const *argv, int (*show)(void *context), void *context) {
  PlatformDialogEnd end{-1, 0};
  const EndSignalsNoted noted(false);
  // Output still buffered would otherwise be written by the child as well.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    for (int signal : kEndSignals) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (argv) {
      execvp(argv[0], const_cast<char *const *>(argv));
      _exit(127);
    }
    _exit(show(context));
  }
  if (child > 0) {
    setpgid(child, child);  // also here, so the group exists before any kill
    int status = 0;
    while (!ended_within(child, kDialogPollMs)) {
      if (noted.signal() == 0) continue;
      end.signal = noted.signal();
      kill(-child, SIGTERM);
      if (!ended_within(child, kDialogGraceMs)) kill(-child, SIGKILL);
      break;
    }
    // What the box started may outlive it; its group goes with it.
    if (end.signal != 0) kill(-child, SIGKILL);
    reap(child, &status);
    if (end.signal == 0 && WIFEXITED(status)) end.status = WEXITSTATUS(status);
  }
  return end;
}

PlatformDialogEnd platform_message_box(PlatformBoxKind kind, const char *title, const char *text,
                                       int (*show)(void *context), void *context) {
  std::vector<std::string> arguments;
  if (program_installed("zenity")) {
    const char *option = kind == PlatformBoxKind::kError ? "--error" : kind == PlatformBoxKind::kWarning ? "--warning" : "--info";
    arguments = {"zenity", option, "--no-markup", std::string("--title=") + title, std::string("--text=") + text};
  } else if (program_installed("kdialog")) {
    const char *option = kind == PlatformBoxKind::kError ? "--error" : kind == PlatformBoxKind::kWarning ? "--sorry" : "--msgbox";
    arguments = {"kdialog", "--title", title, option, text};
  }
  if (arguments.empty()) return platform_run_dialog(nullptr, show, context);
  std::vector<const char *> argv;
  for (const std::string &argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  return platform_run_dialog(argv.data(), show, context);
}

void platform_raise_signal(int signal) { raise(signal); }

namespace {
constexpr int kFifoPollMs = 10;

// The read of platform_read_fifo while the end signals are noted: it stops
// once one came. The system's error, else 0.
int read_fifo_until_end(const char *path, uint64_t max, void *context, PlatformStreamWrite take) {
  // Opened without waiting for a writer, and read only when poll says so:
  // it reports no hang-up before a writer was seen, so an empty read is the
  // writers' end, never their absence.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  // Swapped for something else since the caller looked: refused.
  struct stat info{};
  int error = fstat(fd, &info) != 0 ? errno : S_ISFIFO(info.st_mode) ? 0 : EINVAL;
  char chunk[65536];
  for (uint64_t given = 0; error == 0 && given <= max && s_end_signal == 0;) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, kFifoPollMs);
    if (polled < 0 && errno != EINTR) error = errno;
    if (polled <= 0) continue;
    const uint64_t wanted = max + 1 - given;
    const ssize_t got = read(fd, chunk, wanted < sizeof chunk ? size_t(wanted) : sizeof chunk);
    if (got == 0) break;
    if (got > 0) {
      take(context, chunk, uint64_t(got));
      given += uint64_t(got);
    } else if (errno != EAGAIN && errno != EINTR) {
      error = errno;
    }
  }
  close(fd);
  return error;
}
}  // namespace

PlatformFifoRead platform_read_fifo(const char *path, uint64_t max, void *context, PlatformStreamWrite take) {
  PlatformFifoRead result{0, 0};
  {
    // Raised again by the caller, an ignored one would only lose the read.
    const EndSignalsNoted noted(true);
    result.error = read_fifo_until_end(path, max, context, take);
  }
  // Read once the handling is restored, so one that came after the read's
  // last look is not lost either.
  result.signal = s_end_signal;
  return result;
}

// ---- crash path ------------------------------------------------------------

void platform_exit_now(int code) { _exit(code); }

int platform_file_create(const char *path) { return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

int platform_file_create_new(const char *path, bool *taken) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  *taken = fd < 0 && errno == EEXIST;
  return fd;
}

int platform_file_open_read(const char *path) { return open(path, O_RDONLY | O_CLOEXEC); }

bool platform_file_write(int fd, const void *data, uint64_t size) {
  const char *bytes = static_cast<const char *>(data);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= uint64_t(n);
  }
  return true;
}

int64_t platform_file_read(int fd, void *data, uint64_t size) {
  for (;;) {
    const ssize_t n = read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool platform_file_sync_close(int fd) {
  const bool synced = fsync(fd) == 0;
  return close(fd) == 0 && synced;
}

void platform_file_close(int fd) {
  if (fd >= 0) close(fd);
}

bool platform_file_rename(const char *from, const char *to) { return rename(from, to) == 0; }

bool platform_file_rename_new(const char *from, const char *to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without it: look first (a name taken in between is replaced).
  struct stat info{};
  if (lstat(to, &info) == 0) {
    errno = EEXIST;
    return false;
  }
  return errno == ENOENT && rename(from, to) == 0;
}

bool platform_file_remove(const char *path) { return unlink(path) == 0; }

namespace {
PlatformUtcSecondsSource s_utc_seconds_source = nullptr;
bool s_file_size_signal_ignored = false;
}  // namespace

void platform_set_utc_seconds_source(PlatformUtcSecondsSource source) { s_utc_seconds_source = source; }

bool platform_utc_seconds(int64_t *seconds) {
  if (s_utc_seconds_source) return s_utc_seconds_source(seconds);
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  *seconds = now.tv_sec;
  return true;
}

void platform_ignore_file_size_signal() {
  struct sigaction current{};
  if (sigaction(SIGXFSZ, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) {
    return;
  }
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  s_file_size_signal_ignored = sigaction(SIGXFSZ, &ignore, nullptr) == 0;
}

void platform_restore_file_size_signal() {
  if (!s_file_size_signal_ignored) return;
  struct sigaction standard{};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(SIGXFSZ, &standard, nullptr);
  s_file_size_signal_ignored = false;
}

void platform_try_flush_stdio() {
  for (FILE *stream : {stdout, stderr}) {
    if (ftrylockfile(stream) != 0) continue;
    fflush_unlocked(stream);
    funlockfile(stream);
  }
}

namespace {

PlatformCrashHandler s_crash_handler = nullptr;
// The fault being handled and the thread handling it.
const PlatformCrashInfo *s_active_crash = nullptr;
long s_active_crash_tid = 0;
// Big enough for the report writer's frames; a stack overflow lands here.
alignas(16) char s_alt_stack[256 * 1024];

void on_crash_signal(int signal, siginfo_t *info, void *context) {
  PlatformCrashInfo crash{};
  crash.signal = signal;
  crash.access = PlatformAccess::kNone;
#if defined(__x86_64__)
  if (context) {
    const mcontext_t &m = static_cast<ucontext_t *>(context)->uc_mcontext;
    crash.ip = uint64_t(m.gregs[REG_RIP]);
    crash.sp = uint64_t(m.gregs[REG_RSP]);
    crash.bp = uint64_t(m.gregs[REG_RBP]);
    if (signal == SIGSEGV || signal == SIGBUS) {
      // Page-fault error code: bit 1 a write, bit 4 an instruction fetch.
      const uint64_t error = uint64_t(m.gregs[REG_ERR]);
      crash.access = (error & 0x10) ? PlatformAccess::kExecute
                     : (error & 0x2) ? PlatformAccess::kWrite
                                     : PlatformAccess::kRead;
    }
  }
#else
  (void)context;
  if (signal == SIGSEGV || signal == SIGBUS) crash.access = PlatformAccess::kRead;
#endif
  if (info && signal != SIGABRT) crash.fault_addr = reinterpret_cast<uint64_t>(info->si_addr);
  crash.context = context;
  s_active_crash = &crash;
  s_active_crash_tid = long(syscall(SYS_gettid));
  if (s_crash_handler) s_crash_handler(&crash);
  s_active_crash = nullptr;
  // A handler that returns: die of the signal itself.
  ::signal(signal, SIG_DFL);
  raise(signal);
}

int append_text(char *out, int used, int size, const char *text) {
  while (*text && used + 1 < size) out[used++] = *text++;
  out[used] = 0;
  return used;
}

int append_decimal(char *out, int used, int size, uint64_t value) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value);
  while (n > 0 && used + 1 < size) out[used++] = digits[--n];
  out[used] = 0;
  return used;
}

bool parse_decimal(const char *text, uint64_t *value) {
  if (*text < '0' || *text > '9') return false;
  uint64_t v = 0;
  for (; *text >= '0' && *text <= '9'; ++text) v = v * 10 + uint64_t(*text - '0');
  *value = v;
  return *text == 0 || *text == ' ' || *text == '\t' || *text == '\n';
}

uint64_t parse_hex(const char **cursor) {
  uint64_t v = 0;
  for (const char *p = *cursor;; ++p) {
    const char c = *p;
    const int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (digit < 0) {
      *cursor = p;
      return v;
    }
    v = v << 4 | uint64_t(digit);
  }
}

// Reads a text file line by line through a fixed buffer (no allocation).
struct LineReader {
  explicit LineReader(int file) : fd(file) {}
  int fd;
  char buffer[4096];
  int position = 0, length = 0;
};

// Copies the next line (cut to size - 1) without its newline; false at the end.
bool read_line(LineReader &reader, char *out, int size) {
  int used = 0;
  bool any = false;
  for (;;) {
    if (reader.position == reader.length) {
      const int64_t n = platform_file_read(reader.fd, reader.buffer, sizeof reader.buffer);
      if (n <= 0) {
        out[used] = 0;
        return any;
      }
      reader.position = 0;
      reader.length = int(n);
    }
    any = true;
    const char c = reader.buffer[reader.position++];
    if (c == '\n') break;
    if (used + 1 < size) out[used++] = c;
  }
  out[used] = 0;
  return true;
}

// The value after "key<spaces or tabs>:" on a line that starts with key, or null.
const char *field_value(const char *line, const char *key) {
  const size_t key_length = std::strlen(key);
  if (std::strncmp(line, key, key_length) != 0) return nullptr;
  const char *p = line + key_length;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != ':') return nullptr;
  ++p;
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

void copy_text(char *out, uint64_t size, const char *text) {
  uint64_t i = 0;
  for (; text[i] && i + 1 < size; ++i) out[i] = text[i];
  out[i] = 0;
}

// Opens /proc/self/task/<tid>/<name> for reading; -1 when it cannot.
int open_task_file(uint64_t tid, const char *name) {
  char path[64];
  int used = append_text(path, 0, sizeof path, "/proc/self/task/");
  used = append_decimal(path, used, sizeof path, tid);
  used = append_text(path, used, sizeof path, "/");
  append_text(path, used, sizeof path, name);
  return platform_file_open_read(path);
}

// The first line of a task's file; false when it cannot be read.
bool read_task_line(uint64_t tid, const char *name, char *out, int size) {
  const int fd = open_task_file(tid, name);
  if (fd < 0) return false;
  LineReader reader(fd);
  const bool read = read_line(reader, out, size);
  close(fd);
  return read;
}

}  // namespace

bool platform_temporary_path(const char *path, char *out, size_t size) {
  static std::atomic<unsigned> s_temporaries{0};
  const int limit = int(size);
  int used = append_text(out, 0, limit, path);
  used = append_text(out, used, limit, kTemporaryMark);
  used = append_decimal(out, used, limit, uint64_t(getpid()));
  used = append_text(out, used, limit, "_");
  used = append_decimal(out, used, limit, ++s_temporaries);
  // A name that filled the buffer may have been cut.
  return used + 1 < limit;
}

void platform_install_crash_handler(PlatformCrashHandler handler) {
  s_crash_handler = handler;
  stack_t stack{};
  stack.ss_sp = s_alt_stack;
  stack.ss_size = sizeof s_alt_stack;
  sigaltstack(&stack, nullptr);
  struct sigaction action{};
  action.sa_sigaction = on_crash_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(signal, &action, nullptr);
}

const PlatformCrashInfo *platform_active_crash() {
  return s_active_crash && s_active_crash_tid == long(syscall(SYS_gettid)) ? s_active_crash : nullptr;
}

uint64_t platform_current_thread_id() { return uint64_t(syscall(SYS_gettid)); }

int platform_thread_list(PlatformThread *out, int max) {
  const int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  alignas(8) char entries[4096];
  int count = 0;
  for (;;) {
    const long n = syscall(SYS_getdents64, dir, entries, sizeof entries);
    if (n <= 0) break;
    for (long offset = 0; offset < n;) {
      const auto *entry = reinterpret_cast<const dirent64 *>(entries + offset);
      offset += entry->d_reclen;
      uint64_t tid = 0;
      if (count >= max || !parse_decimal(entry->d_name, &tid)) continue;
      PlatformThread &thread = out[count++];
      thread.tid = tid;
      if (!read_task_line(tid, "comm", thread.name, sizeof thread.name)) thread.name[0] = 0;
    }
  }
  close(dir);
  return count;
}

bool platform_thread_blocks_signal(uint64_t tid, int signal) {
  const int fd = open_task_file(tid, "status");
  if (fd < 0) return false;
  LineReader reader(fd);
  char line[128];
  uint64_t blocked = 0;
  while (read_line(reader, line, sizeof line)) {
    if (const char *mask = field_value(line, "SigBlk")) {
      blocked = parse_hex(&mask);
      break;
    }
  }
  close(fd);
  return signal >= 1 && signal <= 64 && (blocked >> (signal - 1) & 1);
}

bool platform_thread_waiting_registers(uint64_t tid, PlatformRegisters *out) {
  *out = PlatformRegisters{};
  // "running", or the system call's number (-1 for none) and its arguments,
  // then the stack and instruction pointers.
  char line[256];
  if (!read_task_line(tid, "syscall", line, sizeof line)) return false;
  const char *tokens[9];
  int count = 0;
  for (char *p = line; *p && count < 9;) {
    while (*p == ' ') ++p;
    if (!*p) break;
    tokens[count++] = p;
    while (*p && *p != ' ') ++p;
  }
  if (count < 3 || std::strncmp(tokens[count - 2], "0x", 2) != 0 || std::strncmp(tokens[count - 1], "0x", 2) != 0)
    return false;
  const char *sp = tokens[count - 2] + 2, *pc = tokens[count - 1] + 2;
  out->gpr[kPlatformRegisterRsp] = parse_hex(&sp);
  out->rip = parse_hex(&pc);
  return out->rip != 0;
}

void platform_system_info(PlatformSystemInfo *info) {
  *info = PlatformSystemInfo{};
  struct utsname name{};
  if (uname(&name) == 0) {
    const char *cursor = name.release;
    for (uint32_t &number : info->os_version) {
      uint64_t value = 0;
      while (*cursor >= '0' && *cursor <= '9') value = value * 10 + uint64_t(*cursor++ - '0');
      number = uint32_t(value);
      if (*cursor != '.') break;
      ++cursor;
    }
    copy_text(info->machine, sizeof info->machine, name.machine);
  }
  char line[512];
  if (const int fd = platform_file_open_read("/proc/cpuinfo"); fd >= 0) {
    LineReader reader(fd);
    while (read_line(reader, line, sizeof line)) {
      if (field_value(line, "processor")) ++info->cpus;
      const char *brand = field_value(line, "model name");
      if (brand && !info->cpu_brand[0]) copy_text(info->cpu_brand, sizeof info->cpu_brand, brand);
    }
    close(fd);
  }
  if (const int fd = platform_file_open_read("/proc/meminfo"); fd >= 0) {
    LineReader reader(fd);
    while (read_line(reader, line, sizeof line)) {
      uint64_t kib = 0;
      if (const char *v = field_value(line, "MemTotal"); v && parse_decimal(v, &kib)) info->ram_total_mb = kib >> 10;
      if (const char *v = field_value(line, "MemAvailable"); v && parse_decimal(v, &kib)) info->ram_avail_mb = kib >> 10;
    }
    close(fd);
  }
  struct stat exe{};
  if (stat("/proc/self/exe", &exe) == 0) info->executable_mtime = exe.st_mtime;
}

namespace {

// One line of the kernel's map: "start-end perms offset dev inode path".
bool parse_map_line(const char *line, PlatformMapping *out) {
  const char *cursor = line;
  out->start = parse_hex(&cursor);
  if (*cursor++ != '-') return false;
  out->end = parse_hex(&cursor);
  if (*cursor++ != ' ' || out->end <= out->start) return false;
  if (std::strlen(cursor) < 4) return false;
  out->read = cursor[0] == 'r';
  out->write = cursor[1] == 'w';
  out->execute = cursor[2] == 'x';
  out->shared = cursor[3] == 's';
  cursor += 4;
  while (*cursor == ' ') ++cursor;
  out->offset = parse_hex(&cursor);
  // The device and the inode, then the path after blanks.
  for (int field = 0; field < 2; ++field) {
    while (*cursor == ' ') ++cursor;
    while (*cursor && *cursor != ' ') ++cursor;
  }
  while (*cursor == ' ') ++cursor;
  copy_text(out->path, sizeof out->path, cursor);
  return true;
}

// Calls visit for each mapping in the kernel's map; false when it cannot be read.
template <typename Visit>
bool visit_memory_map(Visit visit) {
  const int fd = platform_file_open_read("/proc/self/maps");
  if (fd < 0) return false;
  LineReader reader(fd);
  char line[1024];
  PlatformMapping mapping;
  while (read_line(reader, line, sizeof line)) {
    if (parse_map_line(line, &mapping)) visit(mapping);
  }
  close(fd);
  return true;
}

}  // namespace

int platform_memory_map(PlatformMapping *out, int max) {
  int count = 0;
  const bool read = visit_memory_map([&](const PlatformMapping &mapping) {
    if (count < max) out[count++] = mapping;
  });
  return read ? count : -1;
}

int platform_module_list(PlatformModule *out, int max) {
  int count = 0;
  const bool read = visit_memory_map([&](const PlatformMapping &mapping) {
    if (mapping.path[0] != '/') return;
    int i = 0;
    while (i < count && std::strcmp(out[i].path, mapping.path) != 0) ++i;
    if (i == count) {
      if (count == max) return;
      out[count].base = mapping.start;
      out[count].size = mapping.end - mapping.start;
      copy_text(out[count].path, sizeof out[count].path, mapping.path);
      ++count;
      return;
    }
    PlatformModule &module = out[i];
    const uint64_t last = module.base + module.size > mapping.end ? module.base + module.size : mapping.end;
    if (mapping.start < module.base) module.base = mapping.start;
    module.size = last - module.base;
  });
  return read ? count : -1;
}

bool platform_file_write_memory(int fd, uint64_t address, uint64_t size) {
  static const char kZeros[4096] = {};
  constexpr uint64_t kPage = 4096;
  while (size > 0) {
    // A page at a time: the kernel reads the memory and answers EFAULT for
    // a page that cannot be read, where a load would fault. The system call
    // itself, as the address checker's write() would object to its red zones.
    uint64_t piece = kPage - address % kPage;
    if (piece > size) piece = size;
    long n;
    do {
      n = syscall(SYS_write, fd, address, piece);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno != EFAULT) return false;
    const uint64_t done = n > 0 ? uint64_t(n) : 0;
    if (done < piece && !platform_file_write(fd, kZeros, piece - done)) return false;
    address += piece;
    size -= piece;
  }
  return true;
}

bool platform_file_write_at(int fd, uint64_t offset, const void *data, uint64_t size) {
  const char *bytes = static_cast<const char *>(data);
  while (size > 0) {
    const ssize_t n = pwrite(fd, bytes, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    offset += uint64_t(n);
    size -= uint64_t(n);
  }
  return true;
}

std::FILE *platform_callback_stream(void *context, PlatformStreamWrite write) {
  struct Sink {
    void *context;
    PlatformStreamWrite write;
  };
  static Sink s_sinks[4];
  static int s_sink_count = 0;
  if (s_sink_count == 4) return nullptr;
  Sink *sink = &s_sinks[s_sink_count++];
  *sink = Sink{context, write};
  cookie_io_functions_t functions{};
  functions.write = [](void *cookie, const char *data, size_t size) -> ssize_t {
    auto *s = static_cast<Sink *>(cookie);
    s->write(s->context, data, size);
    return ssize_t(size);
  };
  std::FILE *stream = fopencookie(sink, "w", functions);
  if (stream) setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

// ---- processes -----------------------------------------------------------

int platform_spawn_detached(const char *path, char *const argv[]) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, path, nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  return error;
}

int platform_last_error() { return errno; }

const char *platform_error_text(int error) {
  const char *text = strerrordesc_np(error);
  return text ? text : "unknown error";
}

bool platform_set_env(const char *name, const char *value) { return setenv(name, value, 1) == 0; }

void platform_sleep_ms(uint32_t ms) {
  timespec delay{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
  }
}

bool platform_process_cpu_seconds(double *seconds) {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return false;
  *seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
             double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return true;
}

bool platform_make_directory(const char *path) {
  if (mkdir(path, 0755) == 0) return true;
  struct stat info{};
  return errno == EEXIST && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool platform_path_exists(const char *path) {
  struct stat info{};
  return stat(path, &info) == 0;
}

bool platform_name_exists(const char *path) {
  struct stat info{};
  return lstat(path, &info) == 0;
}

bool platform_is_directory(const char *path) {
  struct stat info{};
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool platform_list_directory(const char *path, PlatformDirectoryVisitor visit, void *context) {
  DIR *dir = opendir(path);
  if (!dir) return false;
  while (const dirent *entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    visit(context, entry->d_name);
  }
  closedir(dir);
  return true;
}

long platform_process_id() { return static_cast<long>(getpid()); }
