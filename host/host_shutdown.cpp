/*
 * Performs the last steps of a normal exit: breadcrumbs that summarise the run, the restart
 * requested through g_relaunch, and the exit code. tarvix_shutdown_relaunch turns the request into
 * arguments with tarvix_relaunch_arguments and starts the new process. tarvix_exit_code then ranks
 * a non-zero relaunch result above a save failure, and a save failure above the script's code.
 */
#include "host/host_shutdown.h"

#include "platform/host_contract.h"

void tarvix_exit_breadcrumbs(const ExitStatistics &stats) {
  host_report_breadcrumb("exit: %s after %u frames", stats.reason ? stats.reason : "?", stats.frames);
  host_report_breadcrumb("video totals: simulations=%u presentations=%llu seconds=%.3f", stats.frames,
                         static_cast<unsigned long long>(stats.presentations), stats.seconds);
  // Example: 3600 frames over 60 seconds gives 60 fps; zero seconds gives 0 instead of a division.
  const double fps = stats.seconds > 0 ? stats.frames / stats.seconds : 0.0;
  // A negative start value, or a clock that went backwards, prints -1.
  const bool cpu_valid = stats.cpu_at_start >= 0 && stats.cpu_now >= stats.cpu_at_start;
  host_report_breadcrumb("frame service: implementation=%s seconds=%.9f fps=%.3f cpu_seconds=%.9f", "HLE",
                         stats.seconds, fps, cpu_valid ? stats.cpu_now - stats.cpu_at_start : -1.0);
}

int tarvix_relaunch_arguments(const RelaunchRequest &request, const char *config_path,
                              char *out[kRelaunchMaxArguments]) {
  // The arrays are static so the pointers stay valid after return, and writable because the vector
  // holds char pointers.
  static char launcher[] = "--launcher", no_launcher[] = "--no-launcher", config[] = "--config",
              resume[] = "--resume-state", rom[] = "--rom";
  // At most seven entries are filled: the launcher flag, the config pair, the resume pair and the
  // rom pair.
  int n = 0;
  out[n++] = request.launcher_mode ? launcher : no_launcher;
  if (config_path && *config_path) {
    out[n++] = config;
    out[n++] = const_cast<char *>(config_path);
  }
  if (request.with_resume_state) {
    out[n++] = resume;
    out[n++] = const_cast<char *>(request.resume_state_path);
  }
  // --rom always comes last, even when rom_path is empty.
  out[n++] = rom;
  out[n++] = const_cast<char *>(request.rom_path);
  return n;
}

int tarvix_shutdown_relaunch(const char *config_path) {
  if (!g_relaunch.requested) return 0;
  char *arguments[kRelaunchMaxArguments];
  const int count = tarvix_relaunch_arguments(g_relaunch, config_path, arguments);
  if (!tarvix_host_relaunch(count, arguments)) {
    host_report_breadcrumb("in-game launcher: restart FAILED; start the game again");
    // Returning 1 lets tarvix_exit_code report the failed restart.
    return 1;
  }
  host_report_breadcrumb("in-game launcher: restarted");
  return 0;
}

int tarvix_exit_code(int relaunch, bool saves_written, int script) {
  if (relaunch != 0) return relaunch;
  // The script's code is used only when every save was written.
  if (saves_written) return script;
  host_report_breadcrumb("exit: not every save could be written (exit code %d)", kExitSaveFailed);
  return kExitSaveFailed;
}
