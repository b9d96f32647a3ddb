// The run report written in process: after a watchdog trip in a test program
// module it holds the translated call stack, the interpreter's recent steps
// and the guest registers; deep stacks, long reasons, fault details and a
// report that cannot be written.
#include "host/post_mortem.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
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
#include "support/stepping_clock.h"
#include "support/test_program_module.h"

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
  // its id once it is set to wait; null when the report leaves it out.
  nlohmann::json worker_entry(void (*body)()) {
    s_release = false;
    s_worker_tid = 0;
    std::thread worker(body);
    while (s_worker_tid == 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // into its wait
    const nlohmann::json report = dump("atexit");
    s_release = true;
    worker.join();
    for (const nlohmann::json &thread : report["threads"]) {
      if (thread["tid"] == s_worker_tid.load()) return thread;
    }
    ADD_FAILURE() << "not listed: " << report["threads"].dump();
    return nullptr;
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

TEST_F(PostMortemTest, FaultDetailsAndTheCrashCopy) {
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
    EXPECT_NE(err_.find("[post_mortem] crash report preserved: ./crash_report_"), std::string::npos) << err_;
  }
  EXPECT_FALSE(files_starting("crash_report_").empty());
}

TEST_F(PostMortemTest, AReportThatCannotBeWrittenLeavesThePreviousOne) {
  {
    std::ofstream out(root_ / kRunReportName);
    out << "previous";
  }
  std::filesystem::create_directory(root_ / "last_run_report.json.tmp");
  testing::internal::CaptureStderr();
  recomp_post_mortem_dump("atexit", nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[post_mortem] cannot write ./last_run_report.json: Is a directory\n");
  EXPECT_EQ(host_test::read_file(root_ / kRunReportName), "previous");
  EXPECT_TRUE(files_starting("crash_report_").empty());
}

TEST_F(PostMortemTest, EveryThreadHasItsRegistersAndNamedFrames) {
  const nlohmann::json entry = worker_entry([] {
    s_worker_tid = platform_current_thread_id();
    while (!s_release) std::this_thread::yield();
  });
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
  const nlohmann::json entry = worker_entry([] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    s_worker_tid = platform_current_thread_id();
    while (!s_release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  ASSERT_FALSE(entry.is_null());
  EXPECT_EQ(entry["rbp"], 0) << "not shown";
  if (!std::ifstream("/proc/self/syscall").good()) return;  // this system shows nothing
  EXPECT_NE(entry["rsp"], 0);
  ASSERT_EQ(entry["frames"].size(), 1u);
  EXPECT_EQ(entry["frames"][0]["pc"], entry["rip"]);
  const std::string name = entry["frames"][0]["name"];
  EXPECT_NE(name.find("sleep"), std::string::npos) << name;
}

}  // namespace
