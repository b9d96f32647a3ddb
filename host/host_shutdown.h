// The end of an orderly run: the exit statistics breadcrumbs and the
// relaunch a launcher may have asked for.
#pragma once

#include <cstdint>

#include "host/host_relaunch.h"

struct ExitStatistics {
  const char *reason;
  uint32_t frames;  // simulated
  uint64_t presentations;
  double seconds;  // since the run started
  // Processor seconds at start-up and now; a reading that failed is negative.
  double cpu_at_start, cpu_now;
};

// "exit: ...", "video totals: ..." and "frame service: ..." breadcrumbs.
void tarvix_exit_breadcrumbs(const ExitStatistics &stats);

// The new process's arguments for a relaunch request: --launcher or
// --no-launcher, then --config, --resume-state (when asked) and --rom; the count.
constexpr int kRelaunchMaxArguments = 7;
int tarvix_relaunch_arguments(const RelaunchRequest &request, const char *config_path,
                              char *out[kRelaunchMaxArguments]);
// Relaunches when g_relaunch asks for it, with a breadcrumb either way; the
// exit code a failed relaunch gives (1), else 0.
int tarvix_shutdown_relaunch(const char *config_path);

// A save at exit (the battery save, the autosave) that could not be written;
// each says why in its own line.
constexpr int kExitSaveFailed = 4;
// The exit code of an orderly run: a failed relaunch's (1) first, as the
// player is left without the game; then kExitSaveFailed when not every save
// at exit was written, with a breadcrumb, as that loses play; then the
// script's (3 after a failure, else 0).
int tarvix_exit_code(int relaunch, bool saves_written, int script);
