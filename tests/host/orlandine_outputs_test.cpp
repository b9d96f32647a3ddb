// The game's program end to end with the files it writes by a name it is
// given (logs, traces, the screenshot, the run report) at paths that lead to
// no regular file. A FIFO there hung the program until killed, and the run
// report replaced a FIFO, a device or a link leading nowhere with a regular
// file. Every run is bounded in time and in the bytes it may write.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/program_fixture.h"
#include "support/special_files.h"

namespace {

namespace fs = std::filesystem;
using special_files::NodeCase;

using program_test::count_of;

class OrlandineOutputsTest : public program_test::ProgramTest {};

// Each output left as it is with one line naming it and what it is; the
// run itself goes on and ends as usual.
TEST_F(OrlandineOutputsTest, OutputsThatAreNoRegularFileAreLeftAsTheyAreWithOneLine) {
  write("config.ini", "[General]\nDisableFrameDelay = 1\n");
  const struct {
    const char *setting;  // the environment assignment naming it, empty for a fixed name
    const char *name;
    std::string told;  // the line before the reason
  } outputs[] = {
      {"TARVIX_FRAME_TIMING=timing.csv", "timing.csv", "could not write frame timing file: timing.csv: "},
      {"TARVIX_PRESENT_LOG=presents.csv", "presents.csv", "present log: cannot write presents.csv: "},
      {"TARVIX_STATE_TRACE=trace.csv", "trace.csv", "could not open state trace file: trace.csv: "},
      {"TARVIX_SCREENSHOT=shot.ppm", "shot.ppm", "screenshot: cannot open shot.ppm: "},
      {"TARVIX_WRAM_TRACE_FILE=wram.txt", "wram.txt", "[trace] cannot write wram.txt: "},
      {"TARVIX_DSPOUT=dspout.raw", "dspout.raw", "[trace] cannot write dspout.raw: "},
      {"TARVIX_WLOG_ADDR=0:ffff:wlog.txt", "wlog.txt", "[wlog_addr] cannot open wlog.txt: "},
      {"", "last_run_report.json", "/last_run_report.json: "},  // after the program's folder
  };
  std::string settings;
  for (const auto &output : outputs) settings += std::string(output.setting) + " ";
  for (const NodeCase &node : special_files::kOutputCases) {
    SCOPED_TRACE(node.name);
    fs::remove_all(dir_ / "nodes");
    std::vector<std::unique_ptr<special_files::FifoRelease>> guards;
    for (const auto &output : outputs) {
      fs::remove_all(dir_ / output.name);
      ASSERT_TRUE(special_files::make(node.node, dir_ / output.name, dir_ / "nodes"));
      guards.push_back(std::make_unique<special_files::FifoRelease>(node.node, dir_ / output.name));
    }
    const int code = shell("ulimit -f 65536; timeout -s KILL 60 env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "
                           "TARVIX_RUN_FRAMES=30 " + settings + "./orlandine cart.sfc >out.txt 2>err.txt");
    const std::string said = out() + err();
    EXPECT_EQ(code, 0) << said;
    for (size_t i = 0; i < std::size(outputs); ++i) {
      SCOPED_TRACE(outputs[i].name);
      EXPECT_EQ(count_of(said, outputs[i].told + node.reason + "\n"), 1u) << said;
      EXPECT_TRUE(special_files::unchanged(node.node, dir_ / outputs[i].name));
      EXPECT_FALSE(guards[i]->released()) << "the FIFO was opened";
    }
  }
}

}  // namespace
