// The game kit's bound on the guest work of one run. A translated loop that
// never meets its end (a record step that steps over the end, a list with
// no end marker) is left at its first block start past the budget through a
// long jump, as the frame watchdog leaves a frame, and the test fails naming
// the routines it was in; without it the run lasts until ctest's timeout
// while the store records fill memory. The frame watchdog cannot serve: it
// stays off until a frame has been counted, a count the sound bridge paces
// itself by and kit runs leave at 0, and it times wall-clock seconds.
// Interpreted code has the kit's step cap; a run that bounces from there into
// a runaway translated routine is left here too.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace run_budget {

// Guest cycles one run may take: a hundred times the longest run of any
// test (the boot's, some 50,000), so only a runaway meets it, and soon.
constexpr uint64_t kCycles = 5'000'000;

// Puts the budget's observer of translated block starts in place, beside
// the kit's others on the same hook (every runtime reset of the game kit does).
void observe();

// Runs guest_run with the budget armed: its result, or nothing when it met
// the budget, with the test failed and the runtime's nesting state put at
// rest. guest_run holds nothing with a destructor, as the runtime's frames
// do not: the jump crosses them.
std::optional<uint32_t> run(const std::function<uint32_t()> &guest_run);

}  // namespace run_budget
