// The kit's check of entry flags. A routine's callers (interpreted object
// code, most of them) leave the carry and overflow as their own last
// instructions did, while a fixture enters with whatever its P holds (C = V =
// 0 after a reset), so a dropped CLC or SEC, or a dropped BIT before a BVC,
// would pass. Each plain entry of a test is run once more from the state it
// was entered with, C and V flipped, and must end as the test's own run did.
// The other flags are not flipped: N and Z come from the load or compare
// before every branch on them, and the game never sets the decimal flag.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "runtime/cpu_ops.h"
#include "runtime/cpu_state.h"
#include "runtime/program_module.h"

namespace entry_flags {

constexpr uint8_t kFlipped = kFlagC | kFlagV;

// How a run of the entry ended: its result, the guest registers, work RAM
// (the stack page with it) and the work-RAM bytes it stored to.
struct RunEnd {
  uint32_t result;
  CpuState cpu;
  std::span<const uint8_t> ram;
  std::vector<uint32_t> written;
};

// Whether the running test has not yet checked an entry of the variant with
// this P that took as many cycles and stored to the same bytes (`stores`,
// their hash): a loop of calls down one path is checked once.
bool path_is_new(RecompFunc variant, uint8_t entry_p, uint64_t cycles, uint64_t stores);

// The rerun, entered with P = entry_p ^ kFlipped, ended as the test's run,
// entered with entry_p, did. A flipped flag is compared only where the
// routine does more than pass it through (each run ending with its own
// entry value); below the end S lie pushes pulled again, its own P among
// them, so those bytes are not compared.
void expect_same_end(RecompFunc variant, uint8_t entry_p, const RunEnd &test_run, const RunEnd &rerun);

}  // namespace entry_flags
