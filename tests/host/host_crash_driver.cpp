// A small program over the host library and the real host contract, so tests
// can watch how it ends: run as "host_crash_driver MODE" in a scratch directory.
//   die          a fatal error through Die
//   abort        the abort signal inside a translated routine
//   segv         a write to an unmapped address
//   overflow     unbounded recursion until the stack runs out
//   dump_limit   segv, with a file-size limit that the reports fit in and
//                the minidump outgrows
//   dump_fault   the same, with a second fault where the limit is reached
//   drill        200 main-loop iterations of the crash drill, beside a second
//                thread parked in driver_parked_thread and 12 that block
//                every signal (as a GPU driver's threads do) and wait in the
//                kernel, after the line "driver: N threads before the drill"
//                on standard error
//   breadcrumbs  200 breadcrumbs with awkward texts, then a normal exit
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <thread>

#include "platform/host_contract.h"
#include "host/host_exit.h"
#include "host/host_report.h"
#include "runtime/cpu_state.h"
#include "runtime/recomp_stack.h"
#include "support/thread_waits.h"

namespace {

constexpr int kBreadcrumbs = 200;
constexpr int kStdioBufferSize = 4096;
constexpr int kBlockingThreads = 12;
// An address in the first page, which is never mapped.
constexpr uintptr_t kUnmappedAddress = 0x40;
// Well over the run report (some 9 KiB), far less than any minidump (one of
// a single thread is some 35 KiB).
constexpr rlim_t kFileSizeLimit = 24 * 1024;

void set_guest_state() {
  g_cpu.A = 0x1234;
  g_cpu.X = 0x0042;
  g_cpu.S = 0x01F0;
  g_cpu.PB = 0xC0;
  RecompStackPush("bank_C0_1000_M1X1");
  RecompStackPush("bank_C0_2000_M1X1");
}

// Each level keeps a kilobyte live so the recursion really uses the stack;
// the limit is far beyond any stack.
int recurse(int depth) {
  if (depth == 1 << 30) return 0;
  volatile char frame[1024];
  frame[depth % sizeof frame] = char(depth);
  return recurse(depth + 1) + frame[(depth + 1) % sizeof frame];
}

std::atomic<bool> s_parked{false};
std::atomic<uint64_t> s_blocking_tids[kBlockingThreads];
// Opened only as the program ends (by its destructor): the threads wait there till then.
ThreadGate s_never;

// Waits for ever in a frame of its own, so a dump shows this name.
__attribute__((noinline)) void driver_parked_thread() {
  s_parked = true;
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Waits for ever with every signal blocked: no signal can stop it.
__attribute__((noinline)) void driver_blocking_thread(int index) {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  s_blocking_tids[index] = platform_current_thread_id();
  s_never.wait();
}

void write_unmapped() {
  volatile uintptr_t address = kUnmappedAddress;
  *reinterpret_cast<volatile int *>(address) = 1;
}

long thread_count() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return long(std::distance(begin(tasks), end(tasks)));
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  tarvix_install_crash_handlers();
  // Buffered as the program buffers them.
  std::setvbuf(stdout, nullptr, _IOFBF, kStdioBufferSize);
  std::setvbuf(stderr, nullptr, _IOFBF, kStdioBufferSize);
  // The breadcrumb drill counts its own breadcrumbs only.
  if (std::strcmp(argv[1], "breadcrumbs") != 0) host_report_init("Driver", "test");
  set_guest_state();
  const char *mode = argv[1];
  if (std::strcmp(mode, "die") == 0) Die("driver fatal: \"quoted\" \\ path");
  if (std::strcmp(mode, "abort") == 0) std::abort();
  if (std::strcmp(mode, "segv") == 0) {
    write_unmapped();
    return 0;
  }
  if (std::strcmp(mode, "dump_limit") == 0 || std::strcmp(mode, "dump_fault") == 0) {
    const rlimit limit{kFileSizeLimit, kFileSizeLimit}, no_core{0, 0};
    setrlimit(RLIMIT_FSIZE, &limit);
    setrlimit(RLIMIT_CORE, &no_core);
    if (std::strcmp(mode, "dump_fault") == 0) signal(SIGXFSZ, [](int) { write_unmapped(); });
    write_unmapped();
    return 0;
  }
  if (std::strcmp(mode, "overflow") == 0) return recurse(0);
  if (std::strcmp(mode, "drill") == 0) {
    std::thread(driver_parked_thread).detach();
    while (!s_parked) std::this_thread::yield();
    for (int i = 0; i < kBlockingThreads; ++i) std::thread(driver_blocking_thread, i).detach();
    for (const std::atomic<uint64_t> &tid : s_blocking_tids) {
      while (tid == 0) std::this_thread::yield();
      if (!wait_until_thread_waits_at_gate(tid)) return 2;
    }
    std::fprintf(stderr, "driver: %ld threads before the drill\n", thread_count());
    for (int i = 0; i < kBreadcrumbs; ++i) host_report_crash_test_tick();
    return 0;
  }
  if (std::strcmp(mode, "breadcrumbs") == 0) {
    for (int i = 0; i < kBreadcrumbs; ++i) {
      host_report_breadcrumb("crumb %d quote\" backslash\\ newline\n bytes \xff\xc3(", i);
    }
    return 0;
  }
  return 2;
}
