// How the real program ends: a driver over the host library and the real host
// contract is run in a scratch directory, and its exit code, its standard
// error and the report files it leaves are checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "host/host_fixture.h"

namespace {

struct DriverRun {
  int exit_code;
  std::string err;
  nlohmann::json report;
};

class HostExitTest : public host_test::HostFilesTest {
 protected:
  DriverRun run(const std::string &mode, const std::string &environment = "") {
    const std::string command =
        environment + " '" + TARVIX_HOST_CRASH_DRIVER + "' " + mode + " >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    DriverRun result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, host_test::read_file(root_ / "err.txt"), {}};
    const std::string text = host_test::read_file(root_ / "last_run_report.json");
    EXPECT_TRUE(nlohmann::json::accept(text)) << text;
    if (nlohmann::json::accept(text)) result.report = nlohmann::json::parse(text);
    EXPECT_TRUE(files_starting("last_run_report.json.tmp").empty()) << "the temporary file is renamed away";
    return result;
  }

  static void expect_guest_state(const nlohmann::json &report) {
    EXPECT_EQ(report["cpu"]["A"], 0x1234);
    EXPECT_EQ(report["cpu"]["PB"], 0xC0);
    EXPECT_EQ(report["recomp_stack"]["frames"], nlohmann::json({"bank_C0_2000_M1X1", "bank_C0_1000_M1X1"}));
    ASSERT_FALSE(report["threads"].empty());
    EXPECT_FALSE(report["threads"][0]["frames"].empty()) << "the crashing thread's native frames";
  }
};

TEST_F(HostExitTest, DieExitsOneWithTheFatalTextInOneCrashCopy) {
  const DriverRun run_ = run("die");
  EXPECT_EQ(run_.exit_code, 1);
  EXPECT_NE(run_.err.find("Error: driver fatal: \"quoted\" \\ path\n"), std::string::npos) << run_.err;
  EXPECT_EQ(run_.report["reason"], "atexit");
  EXPECT_EQ(run_.report["fatal"], "driver fatal: \"quoted\" \\ path");
  EXPECT_TRUE(run_.report["seh"].is_null());
  EXPECT_EQ(run_.report["build"]["game"], "Driver");
  expect_guest_state(run_.report);
  const auto copies = files_starting("crash_report_");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(host_test::read_file(copies[0]), host_test::read_file(root_ / "last_run_report.json"));
  EXPECT_NE(run_.err.find("[post_mortem] crash report preserved: ./crash_report_"), std::string::npos);
}

TEST_F(HostExitTest, AbortExitsWithSignalPlus128AndKeepsACopy) {
  const DriverRun run_ = run("abort");
  EXPECT_EQ(run_.exit_code, 134);
  EXPECT_NE(run_.err.find("*** CRASH (signal 6) in recomp func: bank_C0_2000_M1X1 ***\n"
                          "  CpuState: A=1234 X=0042 Y=0000 S=01F0 D=0000 DB=00 PB=C0 P=00 m=0 x=0 e=0\n"
                          "Recomp call stack (2 deep):\n  [0] bank_C0_2000_M1X1\n  [1] bank_C0_1000_M1X1\n"),
            std::string::npos)
      << run_.err;
  EXPECT_EQ(run_.report["reason"], "signal");
  EXPECT_TRUE(run_.report["seh"].is_null());
  EXPECT_FALSE(run_.report.contains("fatal"));
  expect_guest_state(run_.report);
  EXPECT_EQ(files_starting("crash_report_").size(), 1u);
}

TEST_F(HostExitTest, SegmentationFaultNamesTheAddressAndTheAccess) {
  const DriverRun run_ = run("segv");
  EXPECT_EQ(run_.exit_code, 139);
  EXPECT_EQ(run_.report["reason"], "seh");
  const nlohmann::json &fault = run_.report["seh"];
  EXPECT_EQ(fault["code"], 11);
  EXPECT_EQ(fault["access"], "write");
  EXPECT_EQ(fault["fault_addr"], 0x40);
  EXPECT_NE(fault["address"], 0);
  EXPECT_EQ(fault["last_recomp_func"], "bank_C0_2000_M1X1");
  EXPECT_NE(run_.err.find("    access violation: write at 0x40\n"), std::string::npos) << run_.err;
  expect_guest_state(run_.report);
  EXPECT_EQ(files_starting("crash_report_").size(), 1u);
}

TEST_F(HostExitTest, StackOverflowIsReportedFromTheAlternateStack) {
  const DriverRun run_ = run("overflow");
  EXPECT_EQ(run_.exit_code, 139);
  EXPECT_EQ(run_.report["reason"], "seh");
  EXPECT_EQ(run_.report["seh"]["access"], "write");
  EXPECT_EQ(files_starting("crash_report_").size(), 1u);
}

TEST_F(HostExitTest, CrashDrillFiresOnThe120thIteration) {
  struct Case {
    const char *mode;
    int exit_code;
    const char *reason;
  };
  const Case cases[] = {{"die", 1, "atexit"}, {"abort", 134, "signal"}, {"x", 134, "signal"}};
  for (const Case &c : cases) {
    const DriverRun run_ = run("drill", std::string("TARVIX_CRASH_TEST=") + c.mode);
    EXPECT_EQ(run_.exit_code, c.exit_code) << c.mode;
    EXPECT_EQ(run_.report["reason"], c.reason) << c.mode;
    const nlohmann::json &events = run_.report["breadcrumbs"]["events"];
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[1]["msg"], std::string("TARVIX_CRASH_TEST firing (mode=") + c.mode + ")");
    EXPECT_EQ(run_.report.contains("fatal"), std::string(c.mode) == "die");
  }
  EXPECT_EQ(run("drill", "TARVIX_CRASH_TEST=").exit_code, 0) << "set empty: never fires";
}

TEST_F(HostExitTest, TwoHundredBreadcrumbsKeepTheLast160AsValidJson) {
  const DriverRun run_ = run("breadcrumbs");
  EXPECT_EQ(run_.exit_code, 0);
  EXPECT_EQ(run_.report["reason"], "atexit");
  const nlohmann::json &crumbs = run_.report["breadcrumbs"];
  EXPECT_EQ(crumbs["write_idx"], 200);
  ASSERT_EQ(crumbs["events"].size(), 160u);
  for (int i = 0; i < 160; ++i) {
    // The bytes that are not UTF-8 read back as their Latin-1 characters.
    EXPECT_EQ(crumbs["events"][i]["msg"],
              "crumb " + std::to_string(40 + i) + " quote\" backslash\\ newline\n bytes \u00ff\u00c3(");
  }
  EXPECT_TRUE(files_starting("crash_report_").empty()) << "no crash and no fatal error";
}

}  // namespace
