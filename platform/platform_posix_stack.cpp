// Threads' registers and native stacks, and what the symbols say of a code
// address: the run report's view of the process.
#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include "platform/platform.h"

namespace {

#define TARVIX_TEXT(x) #x
#define TARVIX_SYMBOL_TEXT(x) TARVIX_TEXT(x)

// The walker's entry points, looked up in a library loaded into a scope of
// its own: linked normally, its copies of the language's unwinding entry
// points would replace the compiler's for every exception in the program.
struct Walker {
  int (*init)(unw_cursor_t *, unw_context_t *, int);
  int (*step)(unw_cursor_t *);
  int (*get_reg)(unw_cursor_t *, unw_regnum_t, unw_word_t *);
};
Walker s_walker;
bool s_prepared = false;

// A capture request: the reporter names the thread and raises the state to
// kRequested; the thread's handler copies its context (kCaptured) and stays
// in the handler while s_holding is set, so its stack stays as captured.
// The reporter reads the copy and returns the state to kIdle for the next
// request; the threads held are counted in s_held.
enum CaptureState : int { kIdle, kRequested, kCapturing, kCaptured };
std::atomic<int> s_capture_state{kIdle};
std::atomic<long> s_capture_tid{0};
std::atomic<bool> s_holding{false};
std::atomic<int> s_held{0};
ucontext_t s_capture_context;
int s_capture_signal = 0;
// How long a held thread waits to be let go before it goes on anyway.
constexpr int kHoldLimitMs = 2000;

long current_tid() { return long(syscall(SYS_gettid)); }

// Polls every 100 microseconds until done() holds, for timeout_ms by the
// clock (a loaded machine stretches every pause); signal-safe.
template <typename Done>
bool wait_until(Done done, int timeout_ms) {
  const timespec pause{0, 100000};
  const uint64_t end =
      platform_perf_counter() + uint64_t(timeout_ms > 0 ? timeout_ms : 0) * platform_perf_frequency() / 1000;
  while (!done()) {
    if (platform_perf_counter() >= end) return done();
    nanosleep(&pause, nullptr);
  }
  return true;
}

bool wait_for_state(int wanted, int timeout_ms) {
  return wait_until([wanted] { return s_capture_state.load() == wanted; }, timeout_ms);
}

// Byte by byte and uninstrumented: the source is the signal frame the kernel
// built, which the address checker knows nothing of.
__attribute__((no_sanitize("address"))) void copy_context(ucontext_t *to, const void *from) {
  const volatile unsigned char *in = static_cast<const volatile unsigned char *>(from);
  unsigned char *out = reinterpret_cast<unsigned char *>(to);
  for (size_t i = 0; i < sizeof *to; ++i) out[i] = in[i];
}

void on_capture_signal(int, siginfo_t *, void *context) {
  const int saved_errno = errno;
  int expected = kRequested;
  if (context && current_tid() == s_capture_tid.load() &&
      s_capture_state.compare_exchange_strong(expected, kCapturing)) {
    copy_context(&s_capture_context, context);
    s_held.fetch_add(1);
    s_capture_state.store(kCaptured);
    wait_until([] { return !s_holding.load(); }, kHoldLimitMs);
    s_held.fetch_sub(1);
  }
  errno = saved_errno;
}

// Walks from a context; the registers are those of the first frame kept.
void walk(unw_context_t *context, int flags, int skip, PlatformStack *out, int max_frames) {
  out->frame_count = 0;
  if (!s_walker.init) return;
  unw_cursor_t cursor;
  if (s_walker.init(&cursor, context, flags) < 0) return;
  const int limit = max_frames < kPlatformMaxStackFrames ? max_frames : kPlatformMaxStackFrames;
  for (int depth = 0; out->frame_count < limit; ++depth) {
    unw_word_t ip = 0;
    if (s_walker.get_reg(&cursor, UNW_REG_IP, &ip) < 0 || ip == 0) break;
    if (depth == skip) {
      unw_word_t sp = 0, bp = 0;
      s_walker.get_reg(&cursor, UNW_REG_SP, &sp);
      s_walker.get_reg(&cursor, UNW_X86_64_RBP, &bp);
      out->ip = ip;
      out->sp = sp;
      out->bp = bp;
    }
    if (depth >= skip) out->frames[out->frame_count++] = ip;
    if (s_walker.step(&cursor) <= 0) break;
  }
}

void registers_from(const ucontext_t &context, PlatformStack *out) {
  const mcontext_t &m = context.uc_mcontext;
  out->ip = uint64_t(m.gregs[REG_RIP]);
  out->sp = uint64_t(m.gregs[REG_RSP]);
  out->bp = uint64_t(m.gregs[REG_RBP]);
}

// The floating-point state lives beside the context, in the signal frame or
// in getcontext's own buffer; read uninstrumented as copy_context is.
__attribute__((no_sanitize("address"))) void full_registers_from(const ucontext_t &context, PlatformRegisters *out) {
  const mcontext_t &m = context.uc_mcontext;
  static constexpr int kOrder[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                                     REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
  for (int i = 0; i < 16; ++i) out->gpr[i] = uint64_t(m.gregs[kOrder[i]]);
  out->rip = uint64_t(m.gregs[REG_RIP]);
  out->eflags = uint32_t(m.gregs[REG_EFL]);
  // cs, gs, fs and ss, sixteen bits each from the low end.
  const uint64_t segments = uint64_t(m.gregs[REG_CSGSFS]);
  out->cs = uint16_t(segments);
  out->gs = uint16_t(segments >> 16);
  out->fs = uint16_t(segments >> 32);
  out->ss = uint16_t(segments >> 48);
  out->has_fp = m.fpregs != nullptr;
  const volatile unsigned char *fp = reinterpret_cast<const volatile unsigned char *>(m.fpregs);
  for (size_t i = 0; i < sizeof out->fp; ++i) out->fp[i] = fp ? fp[i] : 0;
}

// Waits for a requested thread's copy of its context; false when it did not
// come in time (the request is then withdrawn).
bool await_capture(int timeout_ms) {
  if (wait_for_state(kCaptured, timeout_ms)) return true;
  int expected = kRequested;
  // A thread that answers later finds the request withdrawn.
  if (s_capture_state.compare_exchange_strong(expected, kIdle) || !wait_for_state(kCaptured, timeout_ms)) {
    s_capture_tid.store(0);
    return false;
  }
  return true;
}

// Stops the thread in the capture handler; s_capture_context holds its
// context until the next request.
bool hold(uint64_t tid, int timeout_ms) {
  // A thread that blocks the signal would only be waited for in vain.
  if (!s_capture_signal || platform_thread_blocks_signal(tid, s_capture_signal)) return false;
  s_holding.store(true);
  s_capture_tid.store(long(tid));
  s_capture_state.store(kRequested);
  if (syscall(SYS_tgkill, getpid(), pid_t(tid), s_capture_signal) != 0) {
    s_capture_state.store(kIdle);
    return false;
  }
  if (!await_capture(timeout_ms)) return false;
  s_capture_tid.store(0);
  return true;
}

void copy_cut(char *out, size_t size, const char *text) {
  std::strncpy(out, text, size - 1);
  out[size - 1] = 0;
}

Dwfl *s_symbols = nullptr;

// The process's mapped modules, read again when an address falls outside
// them (a library loaded since).
bool report_modules() {
  static const Dwfl_Callbacks callbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr,
                                           nullptr};
  if (!s_symbols) s_symbols = dwfl_begin(&callbacks);
  if (!s_symbols) return false;
  dwfl_report_begin(s_symbols);
  const bool reported = dwfl_linux_proc_report(s_symbols, getpid()) == 0;
  return dwfl_report_end(s_symbols, nullptr, nullptr) == 0 && reported;
}

Dwfl_Module *module_of(uint64_t pc) {
  if (!s_symbols && !report_modules()) return nullptr;
  if (Dwfl_Module *module = dwfl_addrmodule(s_symbols, pc)) return module;
  return report_modules() ? dwfl_addrmodule(s_symbols, pc) : nullptr;
}

}  // namespace

void platform_prepare_stack_capture() {
  if (s_prepared) return;
  s_prepared = true;
  if (void *library = dlopen("libunwind.so.8", RTLD_NOW | RTLD_LOCAL)) {
    s_walker.init = reinterpret_cast<decltype(s_walker.init)>(dlsym(library, TARVIX_SYMBOL_TEXT(unw_init_local2)));
    s_walker.step = reinterpret_cast<decltype(s_walker.step)>(dlsym(library, TARVIX_SYMBOL_TEXT(unw_step)));
    s_walker.get_reg =
        reinterpret_cast<decltype(s_walker.get_reg)>(dlsym(library, TARVIX_SYMBOL_TEXT(unw_get_reg)));
    if (!s_walker.init || !s_walker.step || !s_walker.get_reg) s_walker = Walker{};
  }
  s_capture_signal = SIGRTMIN;
  struct sigaction action{};
  action.sa_sigaction = on_capture_signal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(s_capture_signal, &action, nullptr);
}

__attribute__((noinline)) void platform_capture_current_stack(PlatformStack *out, int max_frames) {
  *out = PlatformStack{};
  ucontext_t context;
  if (getcontext(&context) != 0) return;
  registers_from(context, out);
  walk(&context, 0, 1, out, max_frames);
}

void platform_capture_crash_stack(const PlatformCrashInfo *crash, PlatformStack *out, int max_frames) {
  *out = PlatformStack{};
  out->ip = crash->ip;
  out->sp = crash->sp;
  out->bp = crash->bp;
  if (!crash->context) return;
  ucontext_t context;
  copy_context(&context, crash->context);
  walk(&context, UNW_INIT_SIGNAL_FRAME, 0, out, max_frames);
}

bool platform_capture_thread_stack(uint64_t tid, PlatformStack *out, int max_frames, int timeout_ms) {
  *out = PlatformStack{};
  if (!hold(tid, timeout_ms)) return false;
  registers_from(s_capture_context, out);
  walk(&s_capture_context, UNW_INIT_SIGNAL_FRAME, 0, out, max_frames);
  s_capture_state.store(kIdle);
  platform_release_threads(timeout_ms);
  return true;
}

bool platform_hold_thread(uint64_t tid, PlatformRegisters *out, int timeout_ms) {
  *out = PlatformRegisters{};
  if (!hold(tid, timeout_ms)) return false;
  full_registers_from(s_capture_context, out);
  s_capture_state.store(kIdle);
  return true;
}

void platform_release_threads(int timeout_ms) {
  s_holding.store(false);
  wait_until([] { return s_held.load() == 0; }, timeout_ms);
}

void platform_crash_registers(const PlatformCrashInfo *crash, PlatformRegisters *out) {
  *out = PlatformRegisters{};
  if (crash->context) {
    full_registers_from(*static_cast<const ucontext_t *>(crash->context), out);
    return;
  }
  out->rip = crash->ip;
  out->gpr[kPlatformRegisterRsp] = crash->sp;
  out->gpr[kPlatformRegisterRbp] = crash->bp;
}

void platform_current_registers(PlatformRegisters *out) {
  *out = PlatformRegisters{};
  ucontext_t context;
  if (getcontext(&context) == 0) full_registers_from(context, out);
}

bool platform_symbolize(uint64_t pc, PlatformSymbol *out) {
  copy_cut(out->name, sizeof out->name, "?");
  copy_cut(out->file, sizeof out->file, "?");
  out->line = 0;
  Dwfl_Module *module = module_of(pc);
  if (!module) return false;
  const char *symbol = dwfl_module_addrname(module, Dwarf_Addr(pc));
  if (symbol) {
    int status = 0;
    char *readable = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
    copy_cut(out->name, sizeof out->name, status == 0 && readable ? readable : symbol);
    std::free(readable);
  }
  if (Dwfl_Line *line = dwfl_module_getsrc(module, Dwarf_Addr(pc))) {
    int number = 0;
    const char *file = dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr);
    copy_cut(out->file, sizeof out->file, file ? file : "");
    out->line = number > 0 ? uint32_t(number) : 0;
  }
  return symbol != nullptr;
}
