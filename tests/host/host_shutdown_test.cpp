// The end of an orderly run: exit statistics breadcrumbs and the arguments
// of a relaunch.
#include "host/host_shutdown.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/host_contract_double.h"

namespace {

TEST(HostShutdownTest, ExitStatisticsBreadcrumbs) {
  struct Case {
    ExitStatistics stats;
    const char *service;
  };
  const Case cases[] = {
      {{"quit", 600, 590, 10.0, 0.25, 2.75},
       "frame service: implementation=HLE seconds=10.000000000 fps=60.000 cpu_seconds=2.500000000"},
      {{"quit", 0, 0, 0.0, 0.25, 0.25},  // no time passed: 0 fps
       "frame service: implementation=HLE seconds=0.000000000 fps=0.000 cpu_seconds=0.000000000"},
      {{"quit", 60, 60, 1.0, 2.0, 1.0},  // the processor time went backwards
       "frame service: implementation=HLE seconds=1.000000000 fps=60.000 cpu_seconds=-1.000000000"},
      {{"quit", 60, 60, 1.0, -1.0, 1.0},  // a reading failed
       "frame service: implementation=HLE seconds=1.000000000 fps=60.000 cpu_seconds=-1.000000000"},
  };
  for (const Case &c : cases) {
    host_double_reset();
    tarvix_exit_breadcrumbs(c.stats);
    const std::vector<std::string> &crumbs = host_double().breadcrumbs;
    ASSERT_EQ(crumbs.size(), 3u);
    EXPECT_EQ(crumbs[0], "exit: quit after " + std::to_string(c.stats.frames) + " frames");
    EXPECT_EQ(crumbs[2], c.service);
  }
  EXPECT_EQ(host_double().breadcrumbs[1], "video totals: simulations=60 presentations=60 seconds=1.000");
  host_double_reset();
}

TEST(HostShutdownTest, RelaunchArgumentsInOrder) {
  RelaunchRequest request{};
  std::snprintf(request.rom_path, sizeof request.rom_path, "%s", "game.sfc");
  std::snprintf(request.resume_state_path, sizeof request.resume_state_path, "%s", "saves/resume.sav");
  struct Case {
    uint8_t launcher, resume;
    const char *config;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {1, 0, nullptr, {"--launcher", "--rom", "game.sfc"}},
      {0, 0, "", {"--no-launcher", "--rom", "game.sfc"}},
      {0, 1, "my.ini",
       {"--no-launcher", "--config", "my.ini", "--resume-state", "saves/resume.sav", "--rom", "game.sfc"}},
  };
  for (const Case &c : cases) {
    request.launcher_mode = c.launcher;
    request.with_resume_state = c.resume;
    char *arguments[kRelaunchMaxArguments];
    const int n = tarvix_relaunch_arguments(request, c.config, arguments);
    EXPECT_EQ(std::vector<std::string>(arguments, arguments + n), c.expected);
  }
  // Nothing raises the request in this build: shut-down does not relaunch.
  host_double_reset();
  EXPECT_EQ(tarvix_shutdown_relaunch(nullptr), 0);
  EXPECT_TRUE(host_double().breadcrumbs.empty());
}

// A save at exit that could not be written used to end with 0, which a
// script takes as success. A failed relaunch still comes first (the player
// has no game left), then the lost save, then the script's failure.
TEST(HostShutdownTest, ExitCodeOrder) {
  const struct {
    int relaunch;
    bool saved;
    int script, code;
  } cases[] = {{0, true, 0, 0}, {0, true, 3, 3}, {0, false, 0, kExitSaveFailed}, {0, false, 3, kExitSaveFailed},
               {1, false, 3, 1}, {1, true, 0, 1}};
  for (const auto &c : cases) {
    host_double_reset();
    EXPECT_EQ(tarvix_exit_code(c.relaunch, c.saved, c.script), c.code);
    const std::vector<std::string> &crumbs = host_double().breadcrumbs;
    EXPECT_EQ(crumbs.size(), c.code == kExitSaveFailed ? 1u : 0u);
    if (!crumbs.empty()) {
      EXPECT_EQ(crumbs[0], "exit: not every save could be written (exit code 4)");
    }
  }
  host_double_reset();
}

}  // namespace
