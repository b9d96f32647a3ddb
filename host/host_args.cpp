/*
 * Command-line handling. tarvix_host_args_parse removes the options it knows from argv, takes the
 * first bare argument as the ROM, and compacts every other argument to the front of argv for later
 * code. Path options are resolved to absolute form in buffers inside HostOptions, so the returned
 * pointers point into *out. tarvix_host_args_startup runs the parse, prints usage for --help, and
 * then rejects any dash argument left over. It returns 2 for an error, 0 after help, and
 * kHostArgsContinue to go on.
 */
#include "host/host_args.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/tier2_capture.h"

namespace {
struct UsageLine {
  const char *option;
  const char *help;
};

constexpr UsageLine kUsageLines[] = {
    {"<rom>", "ROM to run. Optional: the launcher or a cached rom.cfg supplies one otherwise."},
    {"--rom <path>", "the same thing under a flag, for callers that build a command line programmatically."},
    {"--no-launcher", "boot straight into the game."},
    {"--launcher", "force the launcher even with a ROM given."},
    {"--config <path>", "use this config.ini instead of anchoring to the executable's directory."},
    {"--expose-coverage-mod", "show the optional Coverage Capture mod."},
    {"--coverage-capture=on|off", "override capture for this run."},
    {"--paused", "start paused."},
    {"--script <path>", "run an input script."},
    {"--framedump <dir>", "write frames to this directory."},
    {"--resume-state <path>",
     "load this save state before the first frame, then delete it (the in-game launcher's restart)."},
    {"--help, -h", "this message."},
};
// Help text starts at this column and wraps before this width, leaving 55 characters per line.
constexpr size_t kHelpColumn = 25;
constexpr size_t kLineWidth = 80;

// Help text from kHelpColumn, words wrapped onto indented lines.
void print_help_text(const char *text) {
  std::string line;
  const std::string words = text;
  size_t start = 0;
  while (start < words.size()) {
    size_t end = words.find(' ', start);
    if (end == std::string::npos) end = words.size();
    const std::string word = words.substr(start, end - start);
    // Greedy wrap: with 50 characters on the line, a 6-character word needs 25 + 50 + 1 + 6 = 82
    // columns, so the line is flushed first. A word longer than 55 characters still gets a line of
    // its own.
    if (!line.empty() && kHelpColumn + line.size() + 1 + word.size() > kLineWidth) {
      std::fprintf(stderr, "%s\n%*s", line.c_str(), int(kHelpColumn), "");
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    start = end + 1;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

// The path field of an option: the absolute form when it can be had.
char *resolved_path(char *argument, char *buffer) {
  if (argument == nullptr) return nullptr;
  // When the path cannot be made absolute, the argument is kept as given.
  return tarvix_abspath(argument, buffer, kHostPathSize) ? buffer : argument;
}

bool fail_with_usage(const char *program) {
  tarvix_host_args_usage(program, nullptr);
  return false;
}
}  // namespace

void tarvix_host_args_usage(const char *program, const char *extra) {
  std::fprintf(stderr, "usage: %s [options] [<rom>]\n\n", program && *program ? program : "<game>");
  for (const UsageLine &line : kUsageLines) {
    // The width counts the two leading spaces. "--help, -h" is 12 wide and is padded by 13 to
    // reach the help column, while "--coverage-capture=on|off" is 27 wide and its help starts on
    // the next line.
    const size_t width = 2 + std::strlen(line.option);
    std::fprintf(stderr, "  %s", line.option);
    if (width + 1 > kHelpColumn) {
      std::fprintf(stderr, "\n%*s", int(kHelpColumn), "");
    } else {
      std::fprintf(stderr, "%*s", int(kHelpColumn - width), "");
    }
    print_help_text(line.help);
  }
  if (extra && *extra) std::fputs(extra, stderr);
}

bool tarvix_host_args_parse(int *argc, char ***argv, HostOptions *out) {
  if (argc == nullptr || argv == nullptr || *argv == nullptr || out == nullptr) return false;
  *out = HostOptions{};
  // -1 means no capture override was given.
  out->coverage_capture = -1;
  const int count = *argc;
  char **args = *argv;
  const char *program = count > 0 ? args[0] : nullptr;
  struct PathOption {
    const char *name;
    char **field;
  };
  const PathOption kPathOptions[] = {
      {"--rom", &out->rom},           {"--config", &out->config},
      {"--script", &out->script},     {"--framedump", &out->framedump},
      {"--resume-state", &out->resume_state},
  };
  char *positional = nullptr;
  // argv[0] stays first; kept counts the arguments left in argv.
  int kept = count > 0 ? 1 : 0;
  for (int i = 1; i < count; ++i) {
    char *arg = args[i];
    if (arg == nullptr) continue;
    if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
      out->help = 1;
    } else if (!std::strcmp(arg, "--no-launcher")) {
      out->no_launcher = 1;
    } else if (!std::strcmp(arg, "--launcher")) {
      out->launcher = 1;
    } else if (!std::strcmp(arg, "--paused")) {
      out->paused = 1;
    } else if (!std::strcmp(arg, "--expose-coverage-mod")) {
      out->expose_coverage_mod = 1;
    } else if (!std::strncmp(arg, "--coverage-capture=", 19)) {
      const char *value = arg + 19;
      if (!std::strcmp(value, "on")) {
        out->coverage_capture = 1;
      } else if (!std::strcmp(value, "off")) {
        out->coverage_capture = 0;
      } else {
        std::fprintf(stderr, "--coverage-capture requires on or off\n");
        return fail_with_usage(program);
      }
    } else {
      const PathOption *option = nullptr;
      for (const PathOption &candidate : kPathOptions)
        if (!std::strcmp(arg, candidate.name)) option = &candidate;
      if (option) {
        if (i + 1 >= count || args[i + 1] == nullptr) {
          std::fprintf(stderr, "%s requires a path\n\n", arg);
          return fail_with_usage(program);
        }
        *option->field = args[++i];
      } else if (arg[0] != '-' && arg[0] != 0 && positional == nullptr) {
        positional = arg;
      } else {
        // Unrecognised arguments stay for later code; tarvix_host_args_reject_unknown turns away
        // the dash ones.
        args[kept++] = arg;
      }
    }
  }
  // kept never exceeds count, so the null terminator lands no further than args[count].
  if (count > 0) args[kept] = nullptr;
  *argc = kept;
  // With --help, no conflict is checked and no path is resolved.
  if (out->help) return true;
  if (out->launcher && out->no_launcher) {
    std::fprintf(stderr, "--launcher and --no-launcher are mutually exclusive\n\n");
    return fail_with_usage(program);
  }
  if (out->rom && positional && std::strcmp(out->rom, positional) != 0)
    std::fprintf(stderr, "note: --rom %s overrides the positional ROM %s\n", out->rom, positional);
  // --rom wins over the positional ROM.
  if (out->rom == nullptr) out->rom = positional;
  out->rom = resolved_path(out->rom, out->rom_path);
  out->config = resolved_path(out->config, out->config_path);
  out->script = resolved_path(out->script, out->script_path);
  out->framedump = resolved_path(out->framedump, out->framedump_path);
  out->resume_state = resolved_path(out->resume_state, out->resume_state_path);
  tier2_capture_configure(out->expose_coverage_mod, -1, out->coverage_capture);
  return true;
}

bool tarvix_host_args_reject_unknown(int argc, char **argv, const char *program, const char *extra) {
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    // A bare "-" and arguments without a leading '-' pass; only the first unknown option is
    // reported.
    if (arg == nullptr || arg[0] != '-' || arg[1] == 0) continue;
    std::fprintf(stderr, "unknown option: %s\n\n", arg);
    tarvix_host_args_usage(program ? program : argv[0], extra);
    return false;
  }
  return true;
}

int tarvix_host_args_startup(int *argc, char ***argv, HostOptions *out) {
  const char *program = argc && *argc > 0 && argv && *argv ? (*argv)[0] : nullptr;
  if (!tarvix_host_args_parse(argc, argv, out)) return 2;
  if (out->help) {
    tarvix_host_args_usage(program, nullptr);
    return 0;
  }
  // This check runs after help, so --help with unknown options still prints usage and returns 0.
  if (!tarvix_host_args_reject_unknown(*argc, *argv, program, nullptr)) return 2;
  return kHostArgsContinue;
}
