/*
 * Restarts the program as a separate, detached process. AppendQuoted builds a quoted command line
 * used only in the failure message, while the platform spawn receives the raw argument vector with
 * the executable first and a null at the end.
 */
#include "host/host_relaunch.h"

#include <cstdio>
#include <cstring>

#include "host/host_paths.h"
#include "platform/platform.h"

// A global, so it starts zeroed and requested is 0 until something sets it.
RelaunchRequest g_relaunch;

namespace {

// The vector holds the executable, at most this many arguments and the terminating null.
constexpr int kMaxArguments = 16;

}  // namespace

bool AppendQuoted(char *line, size_t length, const char *argument) {
  if (!line || !argument || length == 0) return false;
  size_t used = std::strlen(line);
  const size_t start = used;
  auto put = [&](char c) {
    // Room for the NUL is always kept: put fails once used + 1 reaches length.
    if (used + 1 >= length) return false;
    line[used++] = c;
    return true;
  };
  auto put_run = [&](char c, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (!put(c)) return false;
    }
    return true;
  };
  // An empty line gets no leading blank.
  bool fits = (start == 0 || put(' ')) && put('"');
  for (const char *p = argument; fits && *p;) {
    size_t backslashes = 0;
    while (p[backslashes] == '\\') ++backslashes;
    // Example: a\"b becomes "a\\\"b", the single backslash before the quote turned into three plus
    // the escaped quote.
    if (p[backslashes] == '"') {
      fits = put_run('\\', 2 * backslashes + 1) && put('"');
      p += backslashes + 1;
    } else if (p[backslashes] == 0) {
      fits = put_run('\\', 2 * backslashes);
      p += backslashes;
    } else {
      fits = put_run('\\', backslashes) && put(p[backslashes]);
      p += backslashes + 1;
    }
  }
  fits = fits && put('"');
  if (!fits) {
    // Cutting at start undoes everything appended for this argument.
    line[start] = 0;
    return false;
  }
  line[used] = 0;
  return true;
}

bool tarvix_host_relaunch(int argc, char **argv) {
  char exe[1024];
  if (!tarvix_exe_path(exe, sizeof exe)) {
    std::fprintf(stderr, "[relaunch] cannot determine this executable's path\n");
    return false;
  }
  // The quoted line is what the process is reported as; the process itself
  // gets the argument vector, never a shell.
  char line[kRelaunchCommandLineSize] = "";
  // A negative argc or one above kMaxArguments is refused before any argument is read.
  if (!AppendQuoted(line, sizeof line, exe) || argc < 0 || argc > kMaxArguments) return false;
  char *arguments[kMaxArguments + 2] = {exe};
  for (int i = 0; i < argc; ++i) {
    if (!argv[i] || !AppendQuoted(line, sizeof line, argv[i])) return false;
    arguments[i + 1] = argv[i];
  }
  arguments[argc + 1] = nullptr;
  // A non-zero result is the platform's error code.
  if (const int error = platform_spawn_detached(exe, arguments)) {
    std::fprintf(stderr, "[relaunch] spawn failed (%d): %s\n", error, line);
    return false;
  }
  return true;
}
