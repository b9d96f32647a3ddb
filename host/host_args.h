// The command line: options into a HostOptions record, the usage text, and
// the refusal of options nobody knows.
#pragma once

#include <cstdint>

#include "host/host_paths.h"

struct HostOptions {
  char *rom;  // absolute when it could be resolved; null when none
  char *config;
  char *script;
  char *framedump;
  char *resume_state;
  int32_t paused;
  int32_t launcher;
  int32_t no_launcher;
  int32_t expose_coverage_mod;
  int32_t coverage_capture;  // -1 unset, 0 off, 1 on
  int32_t help;
  // Absolute forms of the five paths; a path field points into its buffer
  // when the conversion succeeded, else at the argument itself.
  char rom_path[kHostPathSize];
  char config_path[kHostPathSize];
  char script_path[kHostPathSize];
  char framedump_path[kHostPathSize];
  char resume_state_path[kHostPathSize];
};

// Parses the options and compacts argv to argv[0] and the arguments it did
// not take, null-terminated, with *argc their count. False on an error, after
// printing the message and the usage on standard error.
bool tarvix_host_args_parse(int *argc, char ***argv, HostOptions *out);
// "usage: ..." and the option list on standard error, then extra when given.
void tarvix_host_args_usage(const char *program, const char *extra);
// True when no argument after the first is an option ("-" and more); else
// reports the first with the usage and returns false.
bool tarvix_host_args_reject_unknown(int argc, char **argv, const char *program, const char *extra);

// Start-up's handling of the command line: parse, help, unknown options.
// Returns kHostArgsContinue to go on, else the process exit code (0 after
// the usage for --help, 2 for a bad command line).
constexpr int kHostArgsContinue = -1;
int tarvix_host_args_startup(int *argc, char ***argv, HostOptions *out);
