// The id of a process that has ended, for files named after their writer's
// process: a shell that printed its own id and was waited for.
#pragma once

#include <cstdio>

inline long gone_process_id() {
  std::FILE *shell = popen("echo $$", "r");
  long pid = 0;
  if (shell && std::fscanf(shell, "%ld", &pid) != 1) pid = 0;
  if (shell) pclose(shell);
  return pid;
}
