// Runs a shell command the way a user would type it and keeps what it
// printed, for the tests that run the project's programs end to end.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct CommandResult {
  int code;  // the exit status; -1 when the command did not exit (a signal) or could not start
  std::string output;  // its standard output (standard error too, when the command sends it there)
};

inline CommandResult run_command(const std::string &command) {
  CommandResult result{-1, {}};
  std::FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[512];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}
