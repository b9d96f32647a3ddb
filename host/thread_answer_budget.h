// How long the crash path waits for other threads to answer a capture: one
// budget for all the threads of the minidump and one for those of the run
// report, so that threads that do not answer never add up to a hang.
// Signal-safe.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Each of the two, so about a second in all.
constexpr int kThreadAnswerBudgetMs = 500;
// What every thread still gets once the budget is spent: time enough for a
// thread that can answer to be scheduled.
constexpr int kThreadAnswerFloorMs = 10;

struct ThreadAnswerBudget {
  uint64_t end;  // on the platform_perf_counter clock
};

inline ThreadAnswerBudget thread_answer_budget() {
  return {platform_perf_counter() + uint64_t(kThreadAnswerBudgetMs) * platform_perf_frequency() / 1000};
}

// How long the next thread may be waited for.
inline int thread_answer_ms(const ThreadAnswerBudget &budget) {
  const uint64_t now = platform_perf_counter();
  const uint64_t left_ms = budget.end > now ? (budget.end - now) * 1000 / platform_perf_frequency() : 0;
  return left_ms > uint64_t(kThreadAnswerFloorMs) ? int(left_ms) : kThreadAnswerFloorMs;
}
