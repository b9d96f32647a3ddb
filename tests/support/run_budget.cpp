/*
 * Bounds a guest run by cycles: run() arms the budget, and the block-start observer long-jumps
 * back into run() once more than kCycles have passed, with a report already written.
 */
#include "support/run_budget.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>

#include "runtime/common_rtl_watchdog.h"
#include "runtime/cpu_state.h"
#include "runtime/recomp_frame.h"
#include "runtime/recomp_stack.h"

namespace run_budget {

namespace {

bool s_armed = false;
uint64_t s_cycles_at_start = 0;
std::jmp_buf s_jump;
// Written before the jump: nothing that owns memory may be left on the frames it crosses.
char s_report[512];

RecompBlockObserver s_next_block_observer = nullptr;

// "at $C11D7A in bank_C1_1CC1_M1X1 > bank_C1_1D5E_M0X0": the block start and
// the routines running, outermost first.
void write_report(uint32_t pc24) {
  int used = std::snprintf(s_report, sizeof s_report, "ran past the kit's budget of %llu guest cycles at $%06X in",
                           static_cast<unsigned long long>(kCycles), pc24);
  // snprintf returns the length it wanted, so used can pass the buffer size; the loop stops there.
  for (int i = 0; i < g_recomp_stack_top && used < int(sizeof s_report); ++i) {
    used += std::snprintf(s_report + used, sizeof s_report - size_t(used), "%s %s", i ? " >" : "",
                          g_recomp_stack[i] ? g_recomp_stack[i] : "?");
  }
}

void on_translated_block(const CpuState *cpu, uint16_t block_addr) {
  if (s_next_block_observer) s_next_block_observer(cpu, block_addr);
  // A run that starts at 1,000 cycles is left at the first block start past 5,001,000.
  if (!s_armed || cpu->cycles <= s_cycles_at_start + kCycles) return;
  // Disarmed before the jump, so later block starts never jump to an expired setjmp.
  s_armed = false;
  write_report(recomp_address24(cpu->PB, block_addr));
  std::longjmp(s_jump, 1);
}

}  // namespace

void observe() {
  // Keeps the observer from chaining to itself.
  if (g_recomp_block_observer == on_translated_block) return;
  s_next_block_observer = g_recomp_block_observer;
  g_recomp_block_observer = on_translated_block;
}

std::optional<uint32_t> run(const std::function<uint32_t()> &guest_run) {
  s_cycles_at_start = g_cpu.cycles;
  s_armed = true;
  if (setjmp(s_jump) != 0) {
    WatchdogRestAbandonedRun();
    ADD_FAILURE() << s_report;
    return std::nullopt;
  }
  const uint32_t result = guest_run();
  s_armed = false;
  return result;
}

}  // namespace run_budget
