// A scratch directory for host tests that touch files: the test runs inside
// it, the executable seems to live in its "bin" directory, dialogs are
// suppressed as in a headless run, and every module-level state of the host
// is back at program start before and after.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/audio_trace.h"
#include "host/dulm_config.h"
#include "host/host_env.h"
#include "host/host_report.h"
#include "host/keybinds.h"
#include "platform/platform.h"
#include "support/host_contract_double.h"
#include "support/output_capture.h"
#include "support/temp_path.h"

namespace host_test {

namespace fs = std::filesystem;

// Sets or clears environment variables and puts the old values back.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  void set(const char *name, const char *value) {
    remember(name);
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  void remember(const char *name) {
    const char *old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

inline std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const fs::path &path, const std::string &text) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Dialogs made possible (a display, no CI) with PATH holding only
// root/tools, so a real zenity or kdialog on the machine never answers; the
// stand-ins name every other program by its full path.
inline void use_stand_in_dialogs(ScopedEnv &env, const fs::path &root) {
  fs::create_directories(root / "tools");
  env.set("PATH", (root / "tools").string().c_str());
  env.set("DISPLAY", ":99");
  env.set("SDL_VIDEODRIVER", nullptr);
  env.set("SDL_VIDEO_DRIVER", nullptr);
  env.set("CI", nullptr);
  env.set("CHOOSER_ARGS", (root / "args.txt").string().c_str());
}

// A stand-in chooser in root/tools: it writes its arguments to root/args.txt,
// so its run shows, prints the answer and exits with the status.
inline void install_stand_in(const fs::path &root, const char *name, const std::string &answer, int status) {
  const fs::path tool = root / "tools" / name;
  write_file(tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$CHOOSER_ARGS\"\nprintf '%s\\n' '" + answer + "'\nexit " +
                       std::to_string(status) + "\n");
  fs::permissions(tool, fs::perms::owner_all);
}

class HostFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "bin");
    old_cwd_ = fs::current_path();
    fs::current_path(root_);
    exe_ = (root_ / "bin" / "tarvix").string();
    platform_set_exe_path_override(exe_.c_str());
    env_.set("SDL_VIDEODRIVER", "dummy");
    reset_modules();
  }
  void TearDown() override {
    reset_modules();
    platform_set_exe_path_override(nullptr);
    fs::current_path(old_cwd_);
  }
  static void reset_modules() {
    ConfigReset();
    keybinds_reset();
    host_report_reset();
    host_env_set_prefix(nullptr);
    audio_trace_reset();
    host_double_reset();
    platform_set_utc_seconds_source(nullptr);
  }
  fs::path bin() const { return root_ / "bin"; }
  // Files in the scratch directory whose names start with prefix.
  std::vector<fs::path> files_starting(const std::string &prefix) const {
    std::vector<fs::path> found;
    for (const auto &entry : fs::directory_iterator(root_)) {
      if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
    }
    return found;
  }

  TestTempDir temp_;
  fs::path root_ = temp_.path();
  fs::path old_cwd_;
  std::string exe_;
  ScopedEnv env_;
};

// Standard output and standard error of one call.
struct Captured {
  std::string out, err;
};
template <typename F>
Captured capture(F &&body) {
  StdoutCapture out;
  StderrCapture err;
  body();
  return {out.take(), err.take()};
}

}  // namespace host_test
