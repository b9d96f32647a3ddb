#include "host/post_mortem.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "console/snes.h"
#include "host/host_report.h"
#include "host/ppu_dma_trace.h"
#include "host/report_writer.h"
#include "host/thread_answer_budget.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge_diag.h"
#include "runtime/program_module.h"
#include "runtime/recomp_stack.h"
#include "base/util.h"

namespace {

constexpr int kMaxThreads = 256;
constexpr int kMaxNativeFrames = 24;
constexpr int kReportLockWaitMs = 2000;

std::mutex s_report_lock;
PostMortemGameSection s_game_section = nullptr;
// Functions that print to a FILE write through this stream into the report.
std::FILE *s_bridge = nullptr;
ReportWriter *s_bridge_target = nullptr;
ReportWriter s_writer;
PlatformThread s_threads[kMaxThreads];
PlatformStack s_stack;

struct WramWindow {
  const char *key;
  uint32_t offset;  // into g_ram: $7E:0000 is 0, $7F:0000 is $10000
  uint32_t length;
};
constexpr WramWindow kWramWindows[] = {
    {"GameMode_0100", 0x0100, 16},     {"DP_0080", 0x0080, 32},
    {"DP_low_0000", 0x0000, 32},       {"sprite_type_009E", 0x009E, 12},
    {"sprite_status_14C8", 0x14C8, 12}, {"player_state_1925", 0x1925, 32},
    {"init_sig_7F8000", 0x18000, 4},
};

void bridge_write(void *, const char *data, uint64_t size) {
  if (s_bridge_target) report_put_bytes(s_bridge_target, data, size_t(size));
}

// Prints through a FILE function into the report, flushing the stream first.
template <typename Fn>
void via_bridge(ReportWriter *w, Fn print) {
  if (!s_bridge) return;
  s_bridge_target = w;
  print(s_bridge);
  std::fflush(s_bridge);
  s_bridge_target = nullptr;
}

void put_key_u64(ReportWriter *w, const char *key, uint64_t value) {
  report_put(w, key);
  report_put_u64(w, value);
}

void put_exception(ReportWriter *w, const PlatformCrashInfo *crash) {
  if (!crash) {
    report_put(w, "  \"seh\": null,\n");
    return;
  }
  put_key_u64(w, "  \"seh\": {\n    \"code\": ", uint64_t(crash->signal));
  put_key_u64(w, ",\n    \"address\": ", crash->ip);
  report_put(w, ",\n    \"last_recomp_func\": ");
  report_put_quoted(w, g_last_recomp_func ? g_last_recomp_func : "(none)", 256);
  if (crash->access != PlatformAccess::kNone) {
    report_put(w, ",\n    \"access\": \"");
    report_put(w, crash->access == PlatformAccess::kRead    ? "read"
                  : crash->access == PlatformAccess::kWrite ? "write"
                                                            : "execute");
    put_key_u64(w, "\",\n    \"fault_addr\": ", crash->fault_addr);
  }
  report_put(w, "\n  },\n");
}

void put_guest_state(ReportWriter *w) {
  put_key_u64(w, "  \"status\": {\n    \"frame\": ", snes_frame_counter);
  put_key_u64(w, ",\n    \"main_cycles\": ", g_main_cpu_cycles_estimate);
  report_put(w, ",\n    \"trace_write_idx\": 0,\n    \"dbpb_write_idx\": 0\n  },\n");

  const CpuState &c = g_cpu;
  put_key_u64(w, "  \"cpu\": {\n    \"A\": ", c.A);
  put_key_u64(w, ", \"X\": ", c.X);
  put_key_u64(w, ", \"Y\": ", c.Y);
  put_key_u64(w, ", \"S\": ", c.S);
  put_key_u64(w, ", \"D\": ", c.D);
  put_key_u64(w, ",\n    \"DB\": ", c.DB);
  put_key_u64(w, ", \"PB\": ", c.PB);
  put_key_u64(w, ", \"P\": ", c.P);
  put_key_u64(w, ",\n    \"m_flag\": ", c.m);
  put_key_u64(w, ", \"x_flag\": ", c.x);
  put_key_u64(w, ", \"emulation\": ", c.e);
  report_put(w, "\n  },\n");

  report_put(w, "  \"wram\": {\n");
  bool first = true;
  for (const WramWindow &window : kWramWindows) {
    report_put(w, first ? "    \"" : ",\n    \"");
    first = false;
    report_put(w, window.key);
    report_put(w, "\": [");
    for (uint32_t i = 0; i < window.length; ++i) {
      if (i) report_put(w, ",");
      report_put_u64(w, g_ram[window.offset + i]);
    }
    report_put(w, "]");
  }
  report_put(w, "\n  },\n");
}

void put_recomp_stack(ReportWriter *w) {
  // The real depth: frames pushed past the last slot are only counted.
  report_put(w, "  \"recomp_stack\": {\n    \"top\": ");
  report_put_i64(w, int64_t(g_recomp_stack_top) + g_recomp_stack_overflow);
  report_put(w, ",\n    \"last_func\": ");
  report_put_quoted(w, g_last_recomp_func ? g_last_recomp_func : "(none)", 256);
  report_put(w, ",\n    \"frames\": [");
  int top = g_recomp_stack_top;
  top = top < 0 ? 0 : top > kRecompStackSlots ? kRecompStackSlots : top;
  for (int slot = top - 1; slot >= 0; --slot) {
    if (slot != top - 1) report_put(w, ",");
    report_put_quoted(w, g_recomp_stack[slot] ? g_recomp_stack[slot] : "?", 256);
  }
  report_put(w, "]\n  },\n");
}

void put_interp_recent(ReportWriter *w) {
  const uint64_t total = g_itrace_recent_n;
  const uint64_t shown = total < kReportInterpSteps ? total : kReportInterpSteps;
  put_key_u64(w, "  \"interp_recent\": {\"total\": ", total);
  report_put(w, ", \"steps\": [");
  for (uint64_t i = total - shown; i < total; ++i) {
    const InterpRecentStep &step = g_itrace_recent[i & (kInterpRecentRingSize - 1)];
    report_put(w, i == total - shown ? "\n    " : ",\n    ");
    put_key_u64(w, "{\"frame\": ", step.frame);
    report_put(w, ", \"pc\": \"");
    report_put_hex(w, step.pc, 6);
    put_key_u64(w, "\", \"opcode\": ", step.opcode);
    put_key_u64(w, ", \"s\": ", step.s);
    report_put(w, "}");
  }
  report_put(w, shown ? "\n  ]},\n" : "]},\n");
}

// What the system shows of a thread that does not answer: where it waits
// in the kernel, the one frame known; else nothing.
void waiting_thread(uint64_t tid, PlatformStack *stack) {
  PlatformRegisters registers;
  *stack = PlatformStack{};
  if (!platform_thread_waiting_registers(tid, &registers)) return;
  stack->ip = registers.rip;
  stack->sp = registers.gpr[kPlatformRegisterRsp];
  stack->frames[0] = registers.rip;
  stack->frame_count = 1;
}

// The calling thread from the fault's context or from here; every other
// thread stopped briefly by the platform layer, or as the system shows it
// when it does not answer.
void capture_thread(const PlatformThread &thread, const PlatformCrashInfo *crash, const ThreadAnswerBudget &budget,
                    PlatformStack *stack) {
  if (thread.tid != platform_current_thread_id()) {
    if (!platform_capture_thread_stack(thread.tid, stack, kMaxNativeFrames, thread_answer_ms(budget))) {
      waiting_thread(thread.tid, stack);
    }
  } else if (crash) {
    platform_capture_crash_stack(crash, stack, kMaxNativeFrames);
  } else {
    platform_capture_current_stack(stack, kMaxNativeFrames);
  }
}

void put_thread(ReportWriter *w, const PlatformThread &thread, const PlatformStack &stack, bool in_fault) {
  put_key_u64(w, "    {\"tid\":", thread.tid);
  report_put(w, ",\"name\":");
  report_put_quoted(w, thread.name, 256);
  put_key_u64(w, ",\"rip\":", stack.ip);
  put_key_u64(w, ",\"rsp\":", stack.sp);
  put_key_u64(w, ",\"rbp\":", stack.bp);
  report_put(w, ",\"frames\":[");
  for (int i = 0; i < stack.frame_count; ++i) {
    PlatformSymbol symbol{"?", "?", 0};
    // Symbol lookup allocates and takes the loader's locks: never from the
    // fault handler. Past the first frame the address is a return address:
    // its call is the byte before.
    if (!in_fault) platform_symbolize(i ? stack.frames[i] - 1 : stack.frames[i], &symbol);
    put_key_u64(w, i ? ",{\"i\":" : "{\"i\":", uint64_t(i));
    put_key_u64(w, ",\"pc\":", stack.frames[i]);
    report_put(w, ",\"name\":");
    report_put_quoted(w, symbol.name, 256);
    report_put(w, ",\"file\":");
    report_put_quoted(w, symbol.file, 512);
    put_key_u64(w, ",\"line\":", symbol.line);
    report_put(w, "}");
  }
  report_put(w, "]}");
}

void put_threads(ReportWriter *w, const PlatformCrashInfo *crash, bool in_fault) {
  const int count = platform_thread_list(s_threads, kMaxThreads);
  if (count < 0) {
    report_put(w, "  \"threads\": [],\n  \"threads_error\": \"snapshot_failed\"\n");
    return;
  }
  report_put(w, "  \"threads\": [\n");
  const ThreadAnswerBudget budget = thread_answer_budget();
  for (int i = 0; i < count; ++i) {
    capture_thread(s_threads[i], crash, budget, &s_stack);
    if (i) report_put(w, ",\n");
    put_thread(w, s_threads[i], s_stack, in_fault);
  }
  report_put(w, "\n  ]\n");
}

void write_report(ReportWriter *w, const char *reason, const PlatformCrashInfo *crash, bool in_fault) {
  char stamp[32];
  ReportUtcText(stamp, true);
  report_put(w, "{\n  \"reason\": ");
  report_put_quoted(w, reason ? reason : "unknown", 128);
  report_put(w, ",\n  \"timestamp\": \"");
  report_put(w, stamp);
  report_put(w, "\",\n");
  host_report_dump_json(w, in_fault);
  put_exception(w, crash);
  put_guest_state(w);
  put_recomp_stack(w);
  if (s_game_section) via_bridge(w, s_game_section);
  via_bridge(w, [](std::FILE *out) {
    RecompStackBalDumpJson(out);
    CpuUnresolvedAbandonDumpJson(out);
    CpuDispatchLogDumpJson(out);
    ppudma_dump_json(out);
  });
  put_interp_recent(w);
  report_put(w,
             "  \"trace_recent\": {\"disabled\": true},\n  \"dbpb_recent\": {\"disabled\": true},\n"
             "  \"scoped_tripwire\": {\"disabled\": true},\n  \"px_tripwire\": {\"disabled\": true},\n");
  put_threads(w, crash, in_fault);
  report_put(w, "}\n");
}

// The system's text for an error number; null for none.
const char *error_text(int error) { return error ? platform_error_text(error) : nullptr; }

// why: the reason, or null.
void print_error(const char *what, const char *name, const char *why) {
  ReportWriter err;
  report_writer_attach(&err, kPlatformStderrFd);
  report_put(&err, what);
  report_put(&err, name);
  if (why) {
    report_put(&err, ": ");
    report_put(&err, why);
  }
  report_put(&err, "\n");
  report_flush(&err);
}

bool take_report_lock(bool in_fault) {
  if (!in_fault) {
    s_report_lock.lock();
    return true;
  }
  for (int waited = 0; waited < kReportLockWaitMs; waited += 10) {
    if (s_report_lock.try_lock()) return true;
    platform_sleep_ms(10);
  }
  return false;
}

// Written beside the old report under a name of this process's own and
// renamed over it, so a crash while writing, or another process writing its
// report at the same time, never leaves a damaged report behind. After a
// crash or a fatal error it is also kept under a name of its own: copied
// before the rename, as another process's report may take the name at any time.
void write_run_report(const char *reason, const PlatformCrashInfo *crash, bool in_fault, bool keep_copy) {
  static char s_report_path[768], s_temp_path[800];
  host_report_output_path(kRunReportName, "", s_report_path, sizeof s_report_path);
  if (!platform_temporary_path(s_report_path, s_temp_path, sizeof s_temp_path)) {
    print_error("[post_mortem] cannot write ", s_report_path, nullptr);
    return;
  }
  if (!report_writer_create(&s_writer, s_temp_path)) {
    print_error("[post_mortem] cannot write ", s_report_path, error_text(s_writer.error));
    return;
  }
  write_report(&s_writer, reason, crash, in_fault);
  if (!report_writer_finish(&s_writer)) {
    print_error("[post_mortem] cannot write ", s_report_path, error_text(s_writer.error));
    platform_file_remove(s_temp_path);
    return;
  }
  const char *copy = keep_copy ? host_report_preserve_crash_copy(s_temp_path) : nullptr;
  // A FIFO, a device or a link leading nowhere at the report's name stays as
  // it is: the report is not written there.
  if (!platform_output_path_allowed(s_report_path)) {
    print_error("[post_mortem] cannot write ", s_report_path, FileFailureText(s_report_path, platform_last_error()));
    platform_file_remove(s_temp_path);
  } else if (!platform_file_rename(s_temp_path, s_report_path)) {
    print_error("[post_mortem] cannot write ", s_report_path, error_text(platform_last_error()));
    platform_file_remove(s_temp_path);
  }
  if (copy) print_error("[post_mortem] crash report preserved: ", copy, nullptr);
}

}  // namespace

void post_mortem_prepare() {
  if (!s_bridge) s_bridge = platform_callback_stream(nullptr, bridge_write);
  platform_prepare_stack_capture();
}

int post_mortem_remove_unfinished_reports() {
  char path[768];
  const int removed =
      platform_remove_stale_temporaries_of(host_report_output_path(kRunReportName, "", path, sizeof path));
  if (removed > 0) {
    std::fprintf(stderr, "[post_mortem] removed %d unfinished run report%s left by a run that was cut off\n", removed,
                 removed == 1 ? "" : "s");
  }
  return removed;
}

void recomp_post_mortem_set_game_section(PostMortemGameSection hook) { s_game_section = hook; }

void recomp_post_mortem_dump(const char *reason, const PlatformCrashInfo *crash) {
  const bool in_fault = reason && (std::strcmp(reason, "seh") == 0 || std::strcmp(reason, "signal") == 0);
  if (!in_fault) post_mortem_prepare();
  if (!take_report_lock(in_fault)) {
    print_error("[post_mortem] report busy, not written: ", kRunReportName, nullptr);
    return;
  }
  // A write past the file-size limit fails as one on a full disk does,
  // rather than ending the process before the other files are written.
  platform_ignore_file_size_signal();
  // The report comes first and the minidump, the largest file and the
  // likeliest to fail, last; the crash files are named before the report so
  // that it can name the dump.
  const bool keep_copy = in_fault || host_report_has_fatal();
  if (keep_copy) host_report_claim_crash_files(in_fault);
  write_run_report(reason, crash, in_fault, keep_copy);
  if (in_fault) host_report_write_minidump(crash);
  host_report_release_crash_files();
  platform_restore_file_size_signal();
  s_report_lock.unlock();
}
