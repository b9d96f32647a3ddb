// The run report written in process: after a watchdog trip in a test program
// module it holds the translated call stack, the interpreter's recent steps
// and the guest registers; deep stacks, long reasons, fault details and a
// report that cannot be written.
#include "host/post_mortem.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>

#include "console/snes.h"
#include "host/host_report.h"
#include "host/host_fixture.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl_watchdog.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/interp_bridge_diag.h"
#include "runtime/recomp_stack.h"
#include "support/host_contract_double.h"
#include "support/special_files.h"
#include "support/stepping_clock.h"
#include "support/test_program_module.h"
#include "support/thread_waits.h"

namespace {

// Interpreted code called a translated routine, which called another that
// never returns. Holds nothing with a destructor (the watchdog jumps out).
uint32_t stuck_routine(CpuState *cpu) {
  RecompStackPush("bank_C0_1000_M1X1");
  for (uint32_t i = 0; i < 70; ++i) interp_recent_step_note(0xC08000 + i, uint8_t(0xA9 + (i & 1)), 0x01F0);
  RecompStackPush("bank_C0_2000_M1X1");
  cpu->A = 0xBEEF;
  cpu->X = 0x0102;
  cpu->Y = 0x0304;
  cpu->S = 0x01EB;
  cpu->DB = 0x7E;
  cpu->PB = 0xC0;
  for (;;) WatchdogCheck();
}

std::atomic<bool> s_release{false};
std::atomic<uint64_t> s_worker_tid{0};

class PostMortemTest : public host_test::HostFilesTest {
 protected:
  void SetUp() override {
    HostFilesTest::SetUp();
    std::memset(g_ram, 0, sizeof g_ram);
    cpu_state_init(&g_cpu, g_ram);
    host_report_reset();
    host_double_reset();
    test_program_reset();
    RecompStackReset();
    g_itrace_recent_n = 0;
    snes_frame_counter = 9;
  }
  void TearDown() override {
    watchdog_set_clock(nullptr);
    g_watchdog_enabled = 0;
    g_watchdog_tripped = 0;
    snes_frame_counter = 0;
    RecompStackReset();
    g_interp_bridge_lle = InterpBridgeLleState{};
    g_itrace_recent_n = 0;
    host_report_reset();
    HostFilesTest::TearDown();
  }

  nlohmann::json dump(const char *reason, const PlatformCrashInfo *crash = nullptr) {
    testing::internal::CaptureStderr();
    recomp_post_mortem_dump(reason, crash);
    err_ = testing::internal::GetCapturedStderr();
    const std::string text = host_test::read_file(root_ / kRunReportName);
    EXPECT_TRUE(nlohmann::json::accept(text)) << text;
    return nlohmann::json::parse(text, nullptr, false);
  }

  // The report's entry of another thread while it runs body, which publishes
  // its id once it is set to run (and then answers the capture) or, with
  // at_gate, to wait at the gate; null when the report leaves it out.
  nlohmann::json worker_entry(void (*body)(ThreadGate *gate), bool at_gate) {
    ThreadGate gate;
    s_release = false;
    s_worker_tid = 0;
    std::thread worker(body, &gate);
    while (s_worker_tid == 0) std::this_thread::yield();
    const bool waits = !at_gate || wait_until_thread_waits_at_gate(s_worker_tid);
    const nlohmann::json report = waits ? dump("atexit") : nlohmann::json();
    s_release = true;
    gate.open();
    worker.join();
    if (!waits) {
      ADD_FAILURE() << "it never reached its wait";
      return nullptr;
    }
    for (const nlohmann::json &thread : report["threads"]) {
      if (thread["tid"] == s_worker_tid.load()) return thread;
    }
    ADD_FAILURE() << "not listed: " << report["threads"].dump();
    return nullptr;
  }

  // The first match of pattern in text (empty when none).
  static std::smatch match(const std::string &text, const char *pattern) {
    std::smatch found;
    std::regex_search(text, found, std::regex(pattern));
    return found;
  }

  std::string err_;
};

TEST_F(PostMortemTest, ReportAfterAWatchdogTripHoldsStackStepsAndRegisters) {
  watchdog_set_clock(stepping_clock);
  g_ram[0x0100] = 0x11;
  g_ram[0x18000] = 0x5A;
  WatchdogFrameStart();
  testing::internal::CaptureStderr();
  if (setjmp(g_watchdog_jmp) == 0) stuck_routine(&g_cpu);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(g_watchdog_tripped, 1);

  const nlohmann::json report = dump("atexit");
  EXPECT_EQ(report["reason"], "atexit");
  EXPECT_TRUE(report["seh"].is_null());
  EXPECT_EQ(report["status"]["frame"], 9);
  const nlohmann::json &stack = report["recomp_stack"];
  EXPECT_EQ(stack["top"], 2);
  EXPECT_EQ(stack["last_func"], "bank_C0_2000_M1X1");
  EXPECT_EQ(stack["frames"], nlohmann::json({"bank_C0_2000_M1X1", "bank_C0_1000_M1X1"}));
  const nlohmann::json &steps = report["interp_recent"];
  EXPECT_EQ(steps["total"], 70);
  ASSERT_EQ(steps["steps"].size(), size_t(kReportInterpSteps));
  EXPECT_EQ(steps["steps"][0]["pc"], "C08006");
  EXPECT_EQ(steps["steps"][63]["pc"], "C08045");
  EXPECT_EQ(steps["steps"][63]["opcode"], 0xAA);
  EXPECT_EQ(steps["steps"][63]["s"], 0x01F0);
  EXPECT_EQ(steps["steps"][63]["frame"], 9);
  const nlohmann::json &cpu = report["cpu"];
  EXPECT_EQ(cpu["A"], 0xBEEF);
  EXPECT_EQ(cpu["X"], 0x0102);
  EXPECT_EQ(cpu["Y"], 0x0304);
  EXPECT_EQ(cpu["S"], 0x01EB);
  EXPECT_EQ(cpu["DB"], 0x7E);
  EXPECT_EQ(cpu["PB"], 0xC0);
  EXPECT_EQ(cpu["emulation"], 1);
  EXPECT_EQ(report["wram"]["GameMode_0100"][0], 0x11);
  EXPECT_EQ(report["wram"]["GameMode_0100"].size(), 16u);
  EXPECT_EQ(report["wram"]["init_sig_7F8000"], nlohmann::json({0x5A, 0, 0, 0}));
  // The runtime's sections and the fixed ones, and the threads last.
  EXPECT_EQ(report["stack_balance_disabled"], true);
  EXPECT_EQ(report["unresolved_abandons"]["total_hits"], 0);
  EXPECT_EQ(report["dispatch_log"]["disabled"], true);
  EXPECT_EQ(report["dma_events"]["disabled"], true);
  EXPECT_EQ(report["trace_recent"]["disabled"], true);
  ASSERT_FALSE(report["threads"].empty());
  EXPECT_NE(report["threads"][0]["rip"], 0);
  EXPECT_FALSE(report["threads"][0]["frames"].empty());
  EXPECT_LE(report["threads"][0]["frames"].size(), 24u);
  EXPECT_TRUE(files_starting("crash_report_").empty()) << "a normal exit keeps no copy";
}

TEST_F(PostMortemTest, DeepStackReportsItsDepthAndTheSlotNames) {
  for (int i = 0; i < 70; ++i) RecompStackPush(i < 64 ? "bank_C1_0000_M1X1" : "past_the_last_slot");
  const std::string long_reason(300, 'r');
  const nlohmann::json report = dump((long_reason + "\"\\\n").c_str());
  EXPECT_EQ(report["recomp_stack"]["top"], 70);
  EXPECT_EQ(report["recomp_stack"]["frames"].size(), 64u);
  EXPECT_EQ(report["reason"], std::string(122, 'r')) << "cut inside its 128-byte buffer";
}

// The report, then its copy and the minidump under a stem of this crash's
// own, which the report names as the dump to follow.
TEST_F(PostMortemTest, FaultDetailsAndTheCrashFiles) {
  struct Case {
    PlatformAccess access;
    const char *expected;  // null: no access member
  };
  const Case cases[] = {
      {PlatformAccess::kWrite, "write"},
      {PlatformAccess::kRead, "read"},
      {PlatformAccess::kExecute, "execute"},
      {PlatformAccess::kNone, nullptr},
  };
  for (const Case &c : cases) {
    const PlatformCrashInfo crash{11, 0x401000, 0x7FF0, 0x7FF8, 0xDEAD0, c.access, nullptr};
    const nlohmann::json report = dump("seh", &crash);
    EXPECT_EQ(report["reason"], "seh");
    EXPECT_EQ(report["seh"]["code"], 11);
    EXPECT_EQ(report["seh"]["address"], 0x401000);
    EXPECT_EQ(report["threads"][0]["rip"], 0x401000) << "the crashing thread's registers come from the fault";
    if (c.expected) {
      EXPECT_EQ(report["seh"]["access"], c.expected);
      EXPECT_EQ(report["seh"]["fault_addr"], 0xDEAD0);
    } else {
      EXPECT_FALSE(report["seh"].contains("access"));
      EXPECT_FALSE(report["seh"].contains("fault_addr"));
    }
    const std::smatch copy = match(err_, "\\[post_mortem\\] crash report preserved: \\./crash_report_(.*)\\.json\n");
    ASSERT_FALSE(copy.empty()) << err_;
    const std::string stem = copy[1];
    EXPECT_EQ(host_test::read_file(root_ / ("crash_report_" + stem + ".json")), host_test::read_file(root_ / kRunReportName));
    const std::string minidump = "./crash_minidump_" + stem + ".dmp";
    EXPECT_EQ(report["breadcrumbs"]["events"].back()["msg"], "minidump to follow: " + minidump);
    EXPECT_NE(err_.find("] minidump written: " + minidump + "\n"), std::string::npos) << err_;
    EXPECT_LT(err_.find("crash report preserved"), err_.find("minidump written")) << "the dump comes last";
  }
  EXPECT_EQ(files_starting("crash_report_").size(), std::size(cases)) << "none written over";
  EXPECT_EQ(files_starting("crash_minidump_").size(), std::size(cases));
}

// Two fatal errors within one second keep two complete crash reports, the
// second numbered after the time.
TEST_F(PostMortemTest, FatalErrorsWithinOneSecondKeepACopyEach) {
  platform_set_utc_seconds_source([](int64_t *seconds) {
    *seconds = 1797379757;  // 2026-12-16 00:09:17
    return true;
  });
  for (const char *reason : {"first", "second"}) {
    testing::internal::CaptureStderr();
    host_report_fatal(reason);
    testing::internal::GetCapturedStderr();
    dump(reason);
  }
  const std::pair<const char *, const char *> copies[] = {{"crash_report_20261216_000917.json", "first"},
                                                          {"crash_report_20261216_000917_2.json", "second"}};
  for (const auto &[name, reason] : copies) {
    const std::string text = host_test::read_file(root_ / name);
    ASSERT_TRUE(nlohmann::json::accept(text)) << name << ": " << text;
    const nlohmann::json report = nlohmann::json::parse(text);
    EXPECT_EQ(report["reason"], reason);
    EXPECT_EQ(report["fatal"], reason);
  }
  EXPECT_EQ(files_starting("crash_report_").size(), 2u);
  EXPECT_TRUE(files_starting("crash_minidump_").empty()) << "a fatal error is no crash";
}

// A report cut off by the file-size limit, as by a full disk: the limit's
// signal does not end the process, the previous report stays, and neither
// the temporary file nor the crash copy's claimed name is left.
TEST_F(PostMortemTest, AReportThatCannotBeWrittenLeavesThePreviousOne) {
  host_test::write_file(root_ / kRunReportName, "previous");
  testing::internal::CaptureStderr();
  host_report_fatal("a fatal error: a copy is due");
  testing::internal::GetCapturedStderr();
  rlimit unlimited{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  const rlimit limited{2048, unlimited.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  testing::internal::CaptureStderr();
  recomp_post_mortem_dump("atexit", nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  setrlimit(RLIMIT_FSIZE, &unlimited);
  EXPECT_EQ(err, "[post_mortem] cannot write ./last_run_report.json: File too large\n");
  EXPECT_EQ(host_test::read_file(root_ / kRunReportName), "previous");
  EXPECT_TRUE(files_starting("last_run_report.json.tmp").empty());
  EXPECT_TRUE(files_starting("crash_report_").empty());
}

// A report name that leads to no regular file stays as it is, in one line;
// the crash copy that was due is kept all the same, and no temporary file.
TEST_F(PostMortemTest, AReportNameThatIsNoRegularFileIsLeftAsItIs) {
  for (const special_files::NodeCase &node : special_files::kOutputCases) {
    SCOPED_TRACE(node.name);
    const host_test::fs::path report = root_ / kRunReportName;
    host_test::fs::remove_all(report);
    ASSERT_TRUE(special_files::make(node.node, report, root_ / ("nodes" + std::to_string(int(node.node)))));
    special_files::FifoRelease guard(node.node, report);
    testing::internal::CaptureStderr();
    host_report_fatal("a fatal error: a copy is due");
    testing::internal::GetCapturedStderr();
    const size_t copies = files_starting("crash_report_").size();
    testing::internal::CaptureStderr();
    recomp_post_mortem_dump("atexit", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(
                  std::string("[post_mortem] cannot write ./last_run_report.json: ") + node.reason + "\n", 0),
              0u);
    EXPECT_TRUE(special_files::unchanged(node.node, report));
    EXPECT_FALSE(guard.released()) << "the FIFO was opened";
    EXPECT_EQ(files_starting("crash_report_").size(), copies + 1);
    EXPECT_TRUE(files_starting("last_run_report.json.tmp").empty());
  }
}

// Temporary files of reports whose process is gone go; a live one's stays.
TEST_F(PostMortemTest, UnfinishedReportsOfGoneProcessesAreRemoved) {
  const std::string gone = "last_run_report.json.tmp999999999_1";
  const std::string live = "last_run_report.json.tmp" + std::to_string(getppid()) + "_1";
  host_test::write_file(root_ / gone, "{\n  \"reason\": ");
  host_test::write_file(root_ / live, "{\n  \"reason\": ");
  testing::internal::CaptureStderr();
  EXPECT_EQ(post_mortem_remove_unfinished_reports(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[post_mortem] removed 1 unfinished run report left by a run that was cut off\n");
  EXPECT_FALSE(std::filesystem::exists(root_ / gone));
  EXPECT_TRUE(std::filesystem::exists(root_ / live));
}

TEST_F(PostMortemTest, EveryThreadHasItsRegistersAndNamedFrames) {
  // A thread that can answer may still not be scheduled within the capture's
  // budget on a loaded machine; one of a few reports has it answer.
  nlohmann::json entry;
  for (int attempt = 0; attempt < 5 && (entry.is_null() || entry["rip"] == 0); ++attempt) {
    entry = worker_entry(
        [](ThreadGate *) {
          s_worker_tid = platform_current_thread_id();
          while (!s_release) std::this_thread::yield();
        },
        false);
  }
  ASSERT_FALSE(entry.is_null());
  EXPECT_NE(entry["rip"], 0);
  EXPECT_NE(entry["rsp"], 0);
  ASSERT_FALSE(entry["frames"].empty());
  EXPECT_LE(entry["frames"].size(), 24u);
  EXPECT_EQ(entry["frames"][0]["pc"], entry["rip"]);
  bool named = false;
  for (const nlohmann::json &frame : entry["frames"]) named = named || frame["name"] != "?";
  EXPECT_TRUE(named) << entry["frames"].dump();
}

// A thread that blocks every signal cannot be stopped: it is listed all the
// same, with where the system shows it waiting as its one frame.
TEST_F(PostMortemTest, AThreadThatBlocksEverySignalIsListedWhereItWaits) {
  const nlohmann::json entry = worker_entry(
      [](ThreadGate *gate) {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        s_worker_tid = platform_current_thread_id();
        gate->wait();
      },
      true);
  ASSERT_FALSE(entry.is_null());
  EXPECT_EQ(entry["rbp"], 0) << "not shown";
  if (!std::ifstream("/proc/self/syscall").good()) return;  // this system shows nothing
  EXPECT_NE(entry["rsp"], 0);
  ASSERT_EQ(entry["frames"].size(), 1u);
  EXPECT_EQ(entry["frames"][0]["pc"], entry["rip"]);
  const std::string name = entry["frames"][0]["name"];
  EXPECT_NE(name.find("read"), std::string::npos) << "the gate's read: " << name;
}

}  // namespace
