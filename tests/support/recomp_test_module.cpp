/*
 * Hand-written translated routines for a dozen guest addresses, each an M1X1 entry that hands its
 * body to recomp_enter. Every body opens a frame with recomp_prologue, starts each guest block
 * with recomp_block_yields and that block's cycle charge, and leaves by returning whatever a
 * yield, call, return, tail call or interpreter hand-off gives back. The bodies record what they
 * observe in g_recomp_test_probe, while the counter and marker live in direct-page RAM.
 * recomp_test_module_select clears the probe and installs kTable as the program's dispatch table.
 */
#include "support/recomp_test_module.h"

#include "runtime/recomp_frame.h"

#include <iterator>

// Written only by the leaf, the far leaf and the descender, and reset to all zeros by
// recomp_test_module_select.
RecompTestProbe g_recomp_test_probe;

namespace {

constexpr uint16_t kCounter = 0x10;
constexpr uint16_t kMarker = 0x11;

// Direct-page access adds the offset to D and wraps the sum to 16 bits in bank 0, so D = $FFF8
// with offset $10 reaches $0008.
uint8_t dp_read(CpuState *cpu, uint16_t offset) { return cpu_read8(cpu, 0, static_cast<uint16_t>(cpu->D + offset)); }
void dp_write(CpuState *cpu, uint16_t offset, uint8_t value) {
  cpu_write8(cpu, 0, static_cast<uint16_t>(cpu->D + offset), value);
}

// Writes N and Z both to the separate n/z fields and to P bits $80 and $02, leaving the other P
// bits alone; a value of $80 sets N and clears Z.
void set_nz8(CpuState *cpu, uint8_t value) {
  cpu->n = value >> 7;
  cpu->z = value == 0;
  cpu->P = static_cast<uint8_t>((cpu->P & ~0x82) | (value & 0x80) | (value == 0 ? 0x02 : 0));
}

// The high byte of A is kept, as an 8-bit accumulator write does.
void set_a8(CpuState *cpu, uint8_t value) {
  cpu->A = static_cast<uint16_t>((cpu->A & 0xFF00) | value);
  set_nz8(cpu, value);
}

// CMP #imm with 8-bit A.
void compare8(CpuState *cpu, uint8_t operand) {
  const uint8_t a = static_cast<uint8_t>(cpu->A);
  // Carry means no borrow. With A = $05 against $05, C is set and the zero difference sets Z; with
  // A = $04, C is cleared and N is set from $FF.
  cpu->c = a >= operand;
  cpu->P = static_cast<uint8_t>((cpu->P & ~0x01) | cpu->c);
  set_nz8(cpu, static_cast<uint8_t>(a - operand));
}

uint8_t pull8(CpuState *cpu) {
  // Increments S before reading in bank 0, as PLA does.
  cpu->S = static_cast<uint16_t>(cpu->S + 1);
  return cpu_read8(cpu, 0, cpu->S);
}

// Variant tables for the calls below. Only the fourth slot is filled, with the M1X1 entry, because
// that is the only variant these routines have.
constexpr RecompFunc kLeaf[4] = {nullptr, nullptr, nullptr, bank_C0_8000_M1X1};
constexpr RecompFunc kFarLeaf[4] = {nullptr, nullptr, nullptr, bank_C1_9000_M1X1};
constexpr RecompFunc kDiscarder[4] = {nullptr, nullptr, nullptr, bank_C0_8400_M1X1};
constexpr RecompFunc kSkipCaller[4] = {nullptr, nullptr, nullptr, bank_C0_8480_M1X1};
constexpr RecompFunc kLooper[4] = {nullptr, nullptr, nullptr, bank_C0_8500_M1X1};

uint32_t leaf_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  // When the block start yields, r is what must be passed up, so the body returns it without
  // touching guest state.
  if (recomp_block_yields(cpu, 0x8000, 12, r)) return r;
  recomp_charge_direct_page(cpu);
  set_a8(cpu, dp_read(cpu, kCounter));
  set_a8(cpu, static_cast<uint8_t>(cpu->A + 1));
  recomp_charge_direct_page(cpu);
  dp_write(cpu, kCounter, static_cast<uint8_t>(cpu->A));
  // The counter wraps at five. From 4 it becomes 5, CMP sets Z and the $800A block stores 0; from
  // 1 it becomes 2 and the taken BNE is charged instead.
  compare8(cpu, 0x05);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0x800A, 3, r)) return r;
    recomp_charge_direct_page(cpu);
    dp_write(cpu, kCounter, 0);
  }
  if (recomp_block_yields(cpu, 0x800C, 6, r)) return r;
  // Captured in the return block, before recomp_rts. It records the depth and the tail-call flag
  // of the top slot (index top-1), or 0 when the stack is empty, so tests can tell a tail-called
  // leaf from a called one.
  g_recomp_test_probe.leaf_depth = g_recomp_stack_top;
  g_recomp_test_probe.leaf_tail = g_recomp_stack_top > 0 ? g_cpu_entry_tailcall[g_recomp_stack_top - 1] : 0;
  g_recomp_test_probe.leaf_entry_s = frame.entry_s;
  g_recomp_test_probe.leaf_expected = frame.expected_return;
  return recomp_rts(cpu, frame, 0x800C);
}

uint32_t caller_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x8100, 6, r)) return r;
  // A true result means the callee's outcome has to be returned from here instead of continuing
  // into the $8103 block.
  if (recomp_call_jsr(cpu, 0x8100, kLeaf, 0x8000, r)) return r;
  if (recomp_block_yields(cpu, 0x8103, 6, r)) return r;
  return recomp_rts(cpu, frame, 0x8103);
}

uint32_t far_leaf_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x9000, 6, r)) return r;
  // PB as seen inside the long call.
  g_recomp_test_probe.far_leaf_pb = cpu->PB;
  // Returns with RTL, matching the three-byte return address that JSL pushes.
  return recomp_rtl(cpu, frame, 0x9000);
}

uint32_t long_caller_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x8200, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0x8200, kFarLeaf, 0xC19000, r)) return r;
  if (recomp_block_yields(cpu, 0x8204, 6, r)) return r;
  return recomp_rts(cpu, frame, 0x8204);
}

uint32_t tail_jumper_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x8300, 3, r)) return r;
  // JMP $8000 ends this routine. The leaf runs in its place, so its return goes to this routine's
  // caller.
  return recomp_tail_call(cpu, frame, 0x8300, kLeaf, 0xC08000);
}

uint32_t discarder_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x8400, 14, r)) return r;
  // The two PLAs pull the return address that the JSR from $8480 pushed, so the RTS at $8402 uses
  // whatever lies beneath it.
  set_a8(cpu, pull8(cpu));
  set_a8(cpu, pull8(cpu));
  return recomp_rts(cpu, frame, 0x8402);
}

uint32_t skip_caller_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x8480, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0x8480, kDiscarder, 0x8400, r)) return r;
  if (recomp_block_yields(cpu, 0x8483, 11, r)) return r;
  recomp_charge_direct_page(cpu);
  // The marker counts runs of the $8483 block, letting a test see whether control came back here
  // after the discarder.
  const uint8_t marker = static_cast<uint8_t>(dp_read(cpu, kMarker) + 1);
  dp_write(cpu, kMarker, marker);
  set_nz8(cpu, marker);
  return recomp_rts(cpu, frame, 0x8485);
}

uint32_t tail_to_skip_caller_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x84C0, 3, r)) return r;
  return recomp_tail_call(cpu, frame, 0x84C0, kSkipCaller, 0xC08480);
}

uint32_t looper_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  for (;;) {
    if (recomp_block_yields(cpu, 0x8500, 4, r)) return r;
    // X is 8-bit. Starting at 3 gives three passes through $8500, each charged 4 cycles, with a
    // taken branch on every pass but the last; starting at 0 wraps to $FF and gives 256 passes.
    cpu->X = static_cast<uint8_t>(cpu->X - 1);
    set_nz8(cpu, static_cast<uint8_t>(cpu->X));
    if (cpu->z) break;
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x8503, 6, r)) return r;
  return recomp_rts(cpu, frame, 0x8503);
}

uint32_t looper_caller_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x8580, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0x8580, kLooper, 0x8500, r)) return r;
  if (recomp_block_yields(cpu, 0x8583, 6, r)) return r;
  return recomp_rts(cpu, frame, 0x8583);
}

uint32_t indirect_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x8600, 6, r)) return r;
  // JMP ($9000,X) has no fixed target, so the frame is handed on through recomp_jump_unresolved.
  return recomp_jump_unresolved(cpu, frame, 0x8600);
}

constexpr RecompFunc kDescender[4] = {nullptr, nullptr, nullptr, bank_C0_8700_M1X1};

uint32_t descender_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x8700, 4, r)) return r;
  cpu->X = static_cast<uint8_t>(cpu->X - 1);
  set_nz8(cpu, static_cast<uint8_t>(cpu->X));
  // BEQ to $8706 is taken when X reaches 0; otherwise the routine recurses, so X = 3 nests three
  // frames of this routine.
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0x8703, 6, r)) return r;
    if (recomp_call_jsr(cpu, 0x8703, kDescender, 0x8700, r)) return r;
  }
  if (recomp_block_yields(cpu, 0x8706, 6, r)) return r;
  int32_t &returns = g_recomp_test_probe.descender_returns;
  // Depths past the 80 slots are dropped, but returns still counts every return. Adding
  // g_recomp_stack_overflow counts frames the slot stack had no room for.
  if (returns < static_cast<int32_t>(std::size(g_recomp_test_probe.descender_depths))) {
    g_recomp_test_probe.descender_depths[returns] = g_recomp_stack_top + g_recomp_stack_overflow;
  }
  ++returns;
  return recomp_rts(cpu, frame, 0x8706);
}

// A guard list holding only its terminator.
constexpr RamRoutineGuard kNoGuards[] = {{kRamRoutineGuardEnd, 0, 0}};

// Each routine's 24-bit address with its variant table; the alias bank_C0_8000 is not listed here.
const DispatchEntry kTable[] = {
    {0xC08000, {nullptr, nullptr, nullptr, bank_C0_8000_M1X1}, 0},
    {0xC08100, {nullptr, nullptr, nullptr, bank_C0_8100_M1X1}, 0},
    {0xC08200, {nullptr, nullptr, nullptr, bank_C0_8200_M1X1}, 0},
    {0xC08300, {nullptr, nullptr, nullptr, bank_C0_8300_M1X1}, 0},
    {0xC08400, {nullptr, nullptr, nullptr, bank_C0_8400_M1X1}, 0},
    {0xC08480, {nullptr, nullptr, nullptr, bank_C0_8480_M1X1}, 0},
    {0xC084C0, {nullptr, nullptr, nullptr, bank_C0_84C0_M1X1}, 0},
    {0xC08500, {nullptr, nullptr, nullptr, bank_C0_8500_M1X1}, 0},
    {0xC08580, {nullptr, nullptr, nullptr, bank_C0_8580_M1X1}, 0},
    {0xC08600, {nullptr, nullptr, nullptr, bank_C0_8600_M1X1}, 0},
    {0xC08700, {nullptr, nullptr, nullptr, bank_C0_8700_M1X1}, 0},
    {0xC19000, {nullptr, nullptr, nullptr, bank_C1_9000_M1X1}, 0},
};

}  // namespace

// Each entry passes its body, a name and its 16-bit address to recomp_enter.
uint32_t bank_C0_8000_M1X1(CpuState *cpu) { return recomp_enter(cpu, leaf_body, "bank_C0_8000_M1X1", 0x8000); }
uint32_t bank_C0_8100_M1X1(CpuState *cpu) { return recomp_enter(cpu, caller_body, "bank_C0_8100_M1X1", 0x8100); }
uint32_t bank_C1_9000_M1X1(CpuState *cpu) { return recomp_enter(cpu, far_leaf_body, "bank_C1_9000_M1X1", 0x9000); }
uint32_t bank_C0_8200_M1X1(CpuState *cpu) { return recomp_enter(cpu, long_caller_body, "bank_C0_8200_M1X1", 0x8200); }
uint32_t bank_C0_8300_M1X1(CpuState *cpu) { return recomp_enter(cpu, tail_jumper_body, "bank_C0_8300_M1X1", 0x8300); }
uint32_t bank_C0_8400_M1X1(CpuState *cpu) { return recomp_enter(cpu, discarder_body, "bank_C0_8400_M1X1", 0x8400); }
uint32_t bank_C0_8480_M1X1(CpuState *cpu) { return recomp_enter(cpu, skip_caller_body, "bank_C0_8480_M1X1", 0x8480); }
uint32_t bank_C0_84C0_M1X1(CpuState *cpu) {
  return recomp_enter(cpu, tail_to_skip_caller_body, "bank_C0_84C0_M1X1", 0x84C0);
}
uint32_t bank_C0_8500_M1X1(CpuState *cpu) { return recomp_enter(cpu, looper_body, "bank_C0_8500_M1X1", 0x8500); }
uint32_t bank_C0_8580_M1X1(CpuState *cpu) {
  return recomp_enter(cpu, looper_caller_body, "bank_C0_8580_M1X1", 0x8580);
}
uint32_t bank_C0_8600_M1X1(CpuState *cpu) { return recomp_enter(cpu, indirect_body, "bank_C0_8600_M1X1", 0x8600); }

uint32_t bank_C0_8700_M1X1(CpuState *cpu) { return recomp_enter(cpu, descender_body, "bank_C0_8700_M1X1", 0x8700); }

// Reaches the leaf through kLeaf at $C08000.
uint32_t bank_C0_8000(CpuState *cpu) { return recomp_alias(cpu, kLeaf, 0xC08000, "bank_C0_8000"); }

void recomp_test_module_select() {
  // Clearing the probe first makes descender_returns start at 0, so the depths fill
  // descender_depths from its first slot.
  g_recomp_test_probe = RecompTestProbe{};
  // The entry count comes from the array itself, 12 here.
  cpu_select_program(kTable, sizeof kTable / sizeof kTable[0], kNoGuards, 1);
}
