// How the real program ends: a driver over the host library and the real host
// contract is run in a scratch directory, and its exit code, its standard
// error and the report files it leaves are checked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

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

// The debugger the minidumps are opened with (tools/setup.sh installs it).
std::string find_lldb() {
  const char *path = std::getenv("PATH");
  for (const char *name : {"lldb-14", "lldb"}) {
    std::string directories = path ? path : "";
    for (size_t start = 0; start <= directories.size();) {
      size_t end = directories.find(':', start);
      if (end == std::string::npos) end = directories.size();
      const std::filesystem::path candidate = std::filesystem::path(directories.substr(start, end - start)) / name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
      start = end + 1;
    }
  }
  return "";
}

// The driver's own count of its threads ("driver: N threads before the drill").
size_t driver_threads(const std::string &err) {
  const std::string mark = "driver: ";
  const size_t at = err.find(mark);
  return at == std::string::npos ? 0 : size_t(std::strtoul(err.c_str() + at + mark.size(), nullptr, 10));
}

// The text from the line starting with from up to the next line starting with to.
std::string section(const std::string &text, const std::string &from, const std::string &to) {
  const size_t start = text.find(from);
  if (start == std::string::npos) return "";
  const size_t end = text.find(to, start + from.size());
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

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
  EXPECT_TRUE(files_starting("crash_minidump_").empty()) << "a fatal error is no crash";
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
    // The driver's streams are fully buffered, as the program's are.
    const size_t error_line = run_.err.find(" threads before the drill\n");
    const size_t firing = run_.err.find("] TARVIX_CRASH_TEST firing");
    ASSERT_NE(error_line, std::string::npos) << run_.err;
    EXPECT_LT(error_line, firing) << "standard error in the order it was written\n" << run_.err;
    EXPECT_EQ(run_.report["threads"].size(), driver_threads(run_.err)) << "every thread";
    EXPECT_EQ(run_.report.contains("fatal"), std::string(c.mode) == "die");
  }
  EXPECT_EQ(run("drill", "TARVIX_CRASH_TEST=").exit_code, 0) << "set empty: never fires";
}

// Where a thread that does not answer waits: shown by this system or not.
bool system_shows_waiting_threads() { return std::ifstream("/proc/self/syscall").good(); }

// The drill's twelve threads that block every signal, as a GPU driver's do,
// are listed without being waited for (each used to cost two waits, 14 s in
// all): with where they wait in the kernel, so every thread has registers.
TEST_F(HostExitTest, ACrashBesideThreadsThatBlockEverySignalListsThemWithoutWaiting) {
  const auto start = std::chrono::steady_clock::now();
  const DriverRun run_ = run("drill", "TARVIX_CRASH_TEST=abort");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "loosely: no thread waited for";
  EXPECT_EQ(run_.exit_code, 134);
  const nlohmann::json &threads = run_.report["threads"];
  EXPECT_GE(driver_threads(run_.err), 14u) << run_.err;
  ASSERT_EQ(threads.size(), driver_threads(run_.err));
  std::set<uint64_t> tids;
  for (const nlohmann::json &thread : threads) {
    tids.insert(thread["tid"].get<uint64_t>());
    if (system_shows_waiting_threads()) {
      EXPECT_NE(thread["rip"], 0) << thread.dump();
      EXPECT_NE(thread["rsp"], 0) << thread.dump();
      EXPECT_FALSE(thread["frames"].empty()) << thread.dump();
    }
  }
  EXPECT_EQ(tids.size(), threads.size()) << "each thread once";
}

// The crash's report, and its copy, named with the minidump's stem.
void expect_crash_report_before_the_dump(const DriverRun &run, const std::vector<std::filesystem::path> &copies) {
  EXPECT_EQ(run.report["reason"], "seh");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(host_test::read_file(copies[0]), host_test::read_file("last_run_report.json"));
  const std::string stem = copies[0].filename().string().substr(std::string("crash_report_").size());
  const std::string dump = "./crash_minidump_" + stem.substr(0, stem.size() - std::string(".json").size()) + ".dmp";
  bool named = false;
  for (const nlohmann::json &event : run.report["breadcrumbs"]["events"]) {
    named = named || event["msg"] == "minidump to follow: " + dump;
  }
  EXPECT_TRUE(named) << "the report names the dump that follows it\n" << run.report["breadcrumbs"].dump();
}

// The minidump outgrows a file-size limit that the reports fit in: the
// process is not ended by the limit's signal, the dump is given up (no file
// left) and said so, and the report and its copy were written first.
TEST_F(HostExitTest, AMinidumpCutByTheFileSizeLimitLeavesTheReport) {
  const DriverRun run_ = run("dump_limit");
  EXPECT_EQ(run_.exit_code, 139) << "the crash path ran to its end";
  expect_crash_report_before_the_dump(run_, files_starting("crash_report_"));
  EXPECT_TRUE(files_starting("crash_minidump_").empty());
  EXPECT_TRUE(std::regex_search(run_.err, std::regex("minidump not written: \\./crash_minidump_[0-9]{8}_[0-9]{6}"
                                                     "(_[0-9]+)?\\.dmp \\(File too large\\)\n")))
      << run_.err;
}

// A second fault while the minidump is written ends the process there, the
// report and its copy already written: the dump's final name never appears,
// only its temporary, which a later start removes once the process that
// wrote it is gone.
TEST_F(HostExitTest, ASecondFaultWhileTheMinidumpIsWrittenLeavesOnlyItsTemporary) {
  const DriverRun run_ = run("dump_fault");
  EXPECT_NE(run_.exit_code, 0);
  EXPECT_NE(run_.err.find("*** SEH CRASH"), std::string::npos) << "the first fault";
  expect_crash_report_before_the_dump(run_, files_starting("crash_report_"));
  std::vector<std::string> dumps, temporaries;
  for (const auto &file : files_starting("crash_minidump_")) {
    (file.extension() == ".dmp" ? dumps : temporaries).push_back(file.filename().string());
  }
  EXPECT_EQ(dumps, std::vector<std::string>{});
  ASSERT_EQ(temporaries.size(), 1u);
  EXPECT_TRUE(std::regex_match(temporaries[0], std::regex("crash_minidump_[0-9]{8}_[0-9]{6}\\.dmp\\.tmp[0-9]+_[0-9]+")))
      << temporaries[0];

  const std::string other = "config.ini.tmp999999999_1";  // another file's, of a process that cannot exist
  host_test::write_file(root_ / other, "settings");
  testing::internal::CaptureStderr();
  EXPECT_EQ(host_report_remove_unfinished_minidumps(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[post_mortem] removed 1 unfinished minidump left by a crash that was cut off\n");
  EXPECT_TRUE(files_starting("crash_minidump_").empty());
  EXPECT_TRUE(std::filesystem::exists(root_ / other));
}

// lldb opens the crash's minidump with the program's symbols: the crashing
// thread comes first and is the one stopped, every other thread of the
// process is listed (those that block every signal too), and the backtraces
// name the program's functions.
TEST_F(HostExitTest, LldbOpensTheMinidumpAtTheCrash) {
  const std::string lldb = find_lldb();
  ASSERT_FALSE(lldb.empty()) << "lldb is missing: tools/setup.sh installs lldb-14";
  struct Case {
    const char *mode;
    const char *environment;
    const char *crashing_frame;  // in the crashing thread's backtrace
    const char *stop;            // in its line of the thread list, or null
    const char *other_frame;     // in the second thread's backtrace, or null
  };
  const Case cases[] = {
      {"drill", "TARVIX_CRASH_TEST=abort", "host_report_crash_test_tick", nullptr, "driver_parked_thread"},
      {"segv", "", "main", "stop reason = signal SIGSEGV", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    for (const auto &old : files_starting("crash_minidump_")) std::filesystem::remove(old);
    const DriverRun run_ = run(c.mode, c.environment);
    const auto dumps = files_starting("crash_minidump_");
    ASSERT_EQ(dumps.size(), 1u);
    const std::string name = dumps[0].filename().string();
    bool announced = false;
    for (const nlohmann::json &event : run_.report["breadcrumbs"]["events"]) {
      announced = announced || event["msg"] == "minidump to follow: ./" + name;
    }
    EXPECT_TRUE(announced) << run_.report["breadcrumbs"].dump();
    EXPECT_NE(run_.err.find("] minidump written: ./" + name + "\n"), std::string::npos) << run_.err;

    const std::string command = "'" + lldb + "' '" + TARVIX_HOST_CRASH_DRIVER + "' -c '" + name +
                                "' -b -o 'thread list' -o 'thread backtrace all' >lldb.txt 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string out = host_test::read_file(root_ / "lldb.txt");
    const size_t process = out.find("Process ");
    ASSERT_NE(process, std::string::npos) << out;
    const std::string pid = out.substr(process + 8, out.find(' ', process + 8) - process - 8);
    const std::string first = section(out, "* thread #1: tid = " + pid + ",", "\n");
    EXPECT_FALSE(first.empty()) << "the crashing thread, listed first\n" << out;
    if (c.stop) {
      EXPECT_NE(first.find(c.stop), std::string::npos) << out;
    }
    const std::string backtraces = section(out, "(lldb) thread backtrace all", "(lldb) ");
    EXPECT_NE(section(backtraces, "* thread #1", "  thread #2").find(c.crashing_frame), std::string::npos) << out;
    if (c.other_frame) {
      EXPECT_NE(section(backtraces, "  thread #2", "  thread #3").find(c.other_frame), std::string::npos) << out;
    }

    // Every thread of the process, as the report lists them, each where it was.
    const std::string list = section(out, "(lldb) thread list", "(lldb) ");
    const std::regex listed("thread #[0-9]+: tid = ([0-9]+), (0x[0-9a-f]+)");
    std::set<uint64_t> dumped, reported;
    for (std::sregex_iterator it(list.begin(), list.end(), listed), end; it != end; ++it) {
      dumped.insert(std::stoull((*it)[1]));
      if (system_shows_waiting_threads()) {
        EXPECT_NE((*it)[2], "0x0000000000000000") << out;
      }
    }
    for (const nlohmann::json &thread : run_.report["threads"]) reported.insert(thread["tid"].get<uint64_t>());
    EXPECT_EQ(dumped, reported) << out;
    if (std::string(c.mode) == "drill") {
      EXPECT_EQ(dumped.size(), driver_threads(run_.err)) << out;
    }
  }
}

// Three starts that end with a fatal error at the same moment, in the same
// directory: each keeps its own complete crash report (numbered after the
// time when they share a second), none writes over another's.
TEST_F(HostExitTest, FatalErrorsAtOnceKeepAReportEach) {
  constexpr int kRuns = 3;
  std::string command;
  for (int i = 0; i < kRuns; ++i) {
    command += std::string("'") + TARVIX_HOST_CRASH_DRIVER + "' die >out" + std::to_string(i) + ".txt 2>err" +
               std::to_string(i) + ".txt & ";
  }
  ASSERT_EQ(std::system((command + "wait").c_str()), 0);
  const auto copies = files_starting("crash_report_");
  ASSERT_EQ(copies.size(), size_t(kRuns));
  std::set<uint64_t> processes;
  for (const auto &copy : copies) {
    EXPECT_TRUE(std::regex_match(copy.filename().string(), std::regex("crash_report_[0-9]{8}_[0-9]{6}(_[23])?\\.json")))
        << copy;
    const std::string text = host_test::read_file(copy);
    ASSERT_TRUE(nlohmann::json::accept(text)) << copy << "\n" << text;
    const nlohmann::json report = nlohmann::json::parse(text);
    EXPECT_EQ(report["fatal"], "driver fatal: \"quoted\" \\ path");
    // Its main thread's id is its process's.
    processes.insert(report["threads"][0]["tid"].get<uint64_t>());
  }
  EXPECT_EQ(processes.size(), size_t(kRuns)) << "a report of each process";
  EXPECT_TRUE(files_starting("last_run_report.json.tmp").empty());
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
  EXPECT_TRUE(files_starting("crash_minidump_").empty());
}

}  // namespace
