/*
 * Handles crashes and the post-mortem dump. tarvix_install_crash_handlers prepares the
 * post-mortem, routes platform faults to on_platform_crash and registers a dump at exit. A fault
 * or signal first claims s_crash_owner so that one thread reports, then writes the guest CPU
 * registers and the recomp call stack to standard error through a ReportWriter, dumps the
 * post-mortem and exits with 128 plus the signal number. g_window_title also lives here, for the
 * fatal message box.
 */
#include "host/host_exit.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "platform/platform.h"
#include "host/post_mortem.h"
#include "host/report_writer.h"
#include "runtime/cpu_state.h"
#include "runtime/recomp_stack.h"

char g_window_title[256] = "";

namespace {

// The thread inside the crash path, 0 when none: a second fault on that
// thread ends the process at once; another thread waits for it to finish.
std::atomic<uint64_t> s_crash_owner{0};

void put_hex_field(ReportWriter *w, const char *label, uint64_t value, int digits) {
  report_put(w, label);
  report_put_hex(w, value, digits);
}

// Everything printed from here on goes through write(2): stdio may be
// locked by the code the signal interrupted.
void print_guest_state(ReportWriter *err) {
  const CpuState &c = g_cpu;
  put_hex_field(err, "  CpuState: A=", c.A, 4);
  put_hex_field(err, " X=", c.X, 4);
  put_hex_field(err, " Y=", c.Y, 4);
  put_hex_field(err, " S=", c.S, 4);
  put_hex_field(err, " D=", c.D, 4);
  put_hex_field(err, " DB=", c.DB, 2);
  put_hex_field(err, " PB=", c.PB, 2);
  put_hex_field(err, " P=", c.P, 2);
  report_put(err, " m=");
  report_put_u64(err, c.m);
  report_put(err, " x=");
  report_put_u64(err, c.x);
  report_put(err, " e=");
  report_put_u64(err, c.e);
  report_put(err, "\nRecomp call stack (");
  report_put_i64(err, g_recomp_stack_top);
  report_put(err, " deep):\n");
  // Entries print newest first, numbered from 0; the loop runs only while the index lies within
  // 0..kRecompStackSlots-1.
  for (int i = g_recomp_stack_top - 1, n = 0; i >= 0 && i < kRecompStackSlots; --i, ++n) {
    report_put(err, "  [");
    report_put_u64(err, uint64_t(n));
    report_put(err, "] ");
    report_put(err, g_recomp_stack[i] ? g_recomp_stack[i] : "(null)");
    report_put(err, "\n");
  }
  report_flush(err);
}

const char *last_func_or(const char *none) { return g_last_recomp_func ? g_last_recomp_func : none; }

void enter_crash_path(int signal) {
  const uint64_t self = platform_current_thread_id();
  uint64_t expected = 0;
  // The first thread to swap 0 for its own id owns the crash path and goes on to report.
  if (s_crash_owner.compare_exchange_strong(expected, self)) return;
  // A fault inside this thread's own report exits at once; signal 11 gives exit code 139.
  if (expected == self) platform_exit_now(128 + signal);
  for (;;) platform_sleep_ms(1000);  // the first crash ends the process
}

[[noreturn]] void finish_crash(const char *reason, const PlatformCrashInfo *crash, int signal) {
  recomp_post_mortem_dump(reason, crash);
  platform_try_flush_stdio();
  platform_exit_now(128 + signal);
}

void on_platform_crash(const PlatformCrashInfo *crash) {
  // An abort is reported in crash_handler's signal format, which never comes back here since it
  // ends in finish_crash.
  if (crash->signal == SIGABRT) crash_handler(crash->signal);
  enter_crash_path(crash->signal);
  platform_try_flush_stdio();
  ReportWriter err;
  report_writer_attach(&err, kPlatformStderrFd);
  report_put(&err, "\n*** SEH CRASH code=0x");
  report_put_hex(&err, uint64_t(crash->signal), 8);
  report_put(&err, " at 0x");
  report_put_hex(&err, crash->ip, 1);
  report_put(&err, ", last recomp func: ");
  report_put(&err, last_func_or("(unknown)"));
  report_put(&err, " ***\n");
  if (crash->access != PlatformAccess::kNone) {
    report_put(&err, "    access violation: ");
    report_put(&err, crash->access == PlatformAccess::kRead    ? "read"
                     : crash->access == PlatformAccess::kWrite ? "write"
                                                               : "execute");
    report_put(&err, " at 0x");
    report_put_hex(&err, crash->fault_addr, 1);
    report_put(&err, "\n");
  }
  print_guest_state(&err);
  finish_crash("seh", crash, crash->signal);
}

}  // namespace

void crash_handler(int signal) {
  enter_crash_path(signal);
  platform_try_flush_stdio();
  ReportWriter err;
  report_writer_attach(&err, kPlatformStderrFd);
  report_put(&err, "\n*** CRASH (signal ");
  report_put_i64(&err, signal);
  report_put(&err, ") in recomp func: ");
  report_put(&err, last_func_or("(unknown)"));
  report_put(&err, " ***\n");
  print_guest_state(&err);
  finish_crash("signal", nullptr, signal);
}

// Runs on a normal exit as well, with the reason "atexit".
void post_mortem_atexit() { recomp_post_mortem_dump("atexit", nullptr); }

void tarvix_install_crash_handlers() {
  // The post-mortem is prepared before the handlers that dump it are installed.
  post_mortem_prepare();
  platform_install_crash_handler(on_platform_crash);
  std::atexit(post_mortem_atexit);
}
