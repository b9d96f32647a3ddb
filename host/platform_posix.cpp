#include "host/platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cxxabi.h>
#include <cstring>
#include <initializer_list>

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

// ---- crash path ------------------------------------------------------------

void platform_exit_now(int code) { _exit(code); }

int platform_file_create(const char *path) { return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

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

bool platform_file_remove(const char *path) { return unlink(path) == 0; }

bool platform_utc_seconds(int64_t *seconds) {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  *seconds = now.tv_sec;
  return true;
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
  if (s_crash_handler) s_crash_handler(&crash);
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

}  // namespace

void platform_install_crash_handler(PlatformCrashHandler handler) {
  s_crash_handler = handler;
  // The unwinder loads its support library on first use; do that now, not in a handler.
  void *warm[4];
  backtrace(warm, 4);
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

uint64_t platform_current_thread_id() { return uint64_t(syscall(SYS_gettid)); }

__attribute__((noinline)) void platform_current_registers(uint64_t *ip, uint64_t *sp, uint64_t *bp) {
  volatile char marker = 0;
  *ip = reinterpret_cast<uint64_t>(__builtin_return_address(0));
  *sp = reinterpret_cast<uint64_t>(&marker);
  *bp = reinterpret_cast<uint64_t>(__builtin_frame_address(0));
}

int platform_backtrace(uint64_t *pcs, int max) {
  void *frames[64];
  const int n = backtrace(frames, max < 64 ? max : 64);
  for (int i = 0; i < n; ++i) pcs[i] = reinterpret_cast<uint64_t>(frames[i]);
  return n;
}

bool platform_symbol_name(uint64_t pc, char *out, uint64_t size) {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void *>(pc), &info) || !info.dli_sname) return false;
  int status = 0;
  char *readable = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
  copy_text(out, size, status == 0 && readable ? readable : info.dli_sname);
  std::free(readable);
  return true;
}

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
      thread.name[0] = 0;
      char path[64];
      int used = append_text(path, 0, sizeof path, "/proc/self/task/");
      used = append_decimal(path, used, sizeof path, tid);
      append_text(path, used, sizeof path, "/comm");
      const int fd = platform_file_open_read(path);
      if (fd < 0) continue;
      LineReader reader(fd);
      read_line(reader, thread.name, sizeof thread.name);
      close(fd);
    }
  }
  close(dir);
  return count;
}

void platform_system_info(PlatformSystemInfo *info) {
  *info = PlatformSystemInfo{};
  struct utsname name{};
  if (uname(&name) == 0) {
    copy_text(info->os_release, sizeof info->os_release, name.release);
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

int platform_module_list(PlatformModule *out, int max) {
  const int fd = platform_file_open_read("/proc/self/maps");
  if (fd < 0) return -1;
  LineReader reader(fd);
  char line[1024];
  int count = 0;
  while (read_line(reader, line, sizeof line)) {
    // start-end perms offset dev inode path
    const char *cursor = line;
    const uint64_t start = parse_hex(&cursor);
    if (*cursor != '-') continue;
    ++cursor;
    const uint64_t end = parse_hex(&cursor);
    const char *path = std::strchr(cursor, '/');
    if (!path || end <= start) continue;
    int i = 0;
    while (i < count && std::strcmp(out[i].path, path) != 0) ++i;
    if (i == count) {
      if (count == max) continue;
      out[count].base = start;
      out[count].size = end - start;
      copy_text(out[count].path, sizeof out[count].path, path);
      ++count;
      continue;
    }
    PlatformModule &module = out[i];
    const uint64_t last = module.base + module.size > end ? module.base + module.size : end;
    if (start < module.base) module.base = start;
    module.size = last - module.base;
  }
  close(fd);
  return count;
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

bool platform_executable_path(char *out, uint64_t size) {
  if (size == 0) return false;
  const ssize_t n = readlink("/proc/self/exe", out, size - 1);
  if (n <= 0 || uint64_t(n) >= size - 1) return false;
  out[n] = 0;
  return true;
}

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
