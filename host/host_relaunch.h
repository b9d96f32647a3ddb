// Starting a new instance of this program (the in-game launcher's restart).
#pragma once

#include <cstddef>

struct RelaunchRequest {
  unsigned char requested;
  unsigned char with_resume_state;
  unsigned char launcher_mode;  // 1: the new process gets --launcher, 0: --no-launcher
  char rom_path[1024];
  char resume_state_path[1024];
};
// Nothing in this build raises it; shut-down honours it.
extern RelaunchRequest g_relaunch;

constexpr size_t kRelaunchCommandLineSize = 8192;

// Appends one argument to a command line, quoted so that it reads back as
// the same argument: a blank first unless the line is empty; backslashes
// doubled before a double quote and at the end, the quote escaped. False
// (the line unchanged) when the result would not fit in length bytes.
bool AppendQuoted(char *line, size_t length, const char *argument);

// Starts this executable with argv[0..argc-1] as its arguments; the new
// process runs on its own. False with a "[relaunch]" line on failure.
bool tarvix_host_relaunch(int argc, char **argv);
