// The frame every translated routine is built on: variant entry, body
// prologue, block preamble with its time charge, calls, tail calls, the
// hand-off of an unresolved indirect jump, the return decision of RTS and
// RTL, RTI and the flag-dispatching alias. Translated code calls these and
// nothing else of the call protocol, so each rule lives here once. A variant
// entry, a block preamble and a known call are each one call of an
// out-of-line helper, and so are yields, interpreter fallbacks, returns and
// reports: a translated routine's own code is its instructions.
//
// Helpers that may end the routine return true with the routine's result in
// `result` and its recomp-stack frame already closed. A complete routine, the
// guest code
//
//   $C0:8000  LDA $10        [block $8000: 3+2 = 5 cycles]
//             BEQ $800A
//   $C0:8004  JSR $9000      [block $8004: 6]
//   $C0:8007  INC $10        [block $8007: 5+6 = 11]
//             RTS
//   $C0:800A  RTS            [block $800A: 6]
//
// entered with 8-bit registers, reads:
//
//   constexpr RecompFunc kCallee[4] = {nullptr, nullptr, nullptr, bank_C0_9000_M1X1};
//   uint32_t bank_C0_8000_body(CpuState *cpu) {
//     const RecompFrame frame = recomp_prologue(cpu);
//     uint32_t r;
//     if (recomp_block_yields(cpu, 0x8000, 5, r)) return r;
//     cpu_op_lda<8>(cpu, recomp_dp(cpu, 0x10));
//     if (cpu->z) {                                  // BEQ taken
//       recomp_charge_branch_taken(cpu);
//       goto block_800A;
//     }
//     if (recomp_block_yields(cpu, 0x8004, 6, r)) return r;
//     if (recomp_call_jsr(cpu, 0x8004, kCallee, 0x9000, r)) return r;
//     if (recomp_block_yields(cpu, 0x8007, 11, r)) return r;   // return point
//     cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, 0x10));
//     return recomp_rts(cpu, frame, 0x8009);
//   block_800A:
//     if (recomp_block_yields(cpu, 0x800A, 6, r)) return r;
//     return recomp_rts(cpu, frame, 0x800A);
//   }
//   uint32_t bank_C0_8000_M1X1(CpuState *cpu) { return recomp_enter(cpu, bank_C0_8000_body, "bank_C0_8000_M1X1", 0x8000); }
//   constexpr RecompFunc kVariants[4] = {nullptr, nullptr, nullptr, bank_C0_8000_M1X1};
//   uint32_t bank_C0_8000(CpuState *cpu) { return recomp_alias(cpu, kVariants, 0xC08000, "bank_C0_8000"); }
//
// (The block after the conditional branch begins at $8004, so the call has a
// block of its own; the widths are known at every instruction, so each
// operation names its own.) The game declares each routine once, in
// game/game_routines.def, which gives it its variant entries, alias, variant
// table and dispatch row; its bank file only defines the body.
//
// A block address, call site or cycle total in translated code is the one
// the routine's description gives, unless the comment beside it says
// "derived": then it comes from our own reconstruction of the routine's guest
// code (a block the description does not list, a return site, a sum of
// instruction cycles), with the reason where it departs from a given figure.
//
// Everything here is plain functions over plain records: a watchdog trip
// long-jumps across these frames.
#pragma once

#include <cstdint>

#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl_watchdog.h"
#include "runtime/cpu_ops.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/interp_tier.h"
#include "runtime/program_module.h"
#include "runtime/recomp_hw.h"
#include "runtime/recomp_stack.h"

// Values a routine's body keeps for one activation.
struct RecompFrame {
  uint16_t entry_s;         // S at entry, or the tail caller's
  uint8_t hrv;              // return bytes the caller pushed (2, 3), else unknown
  int32_t expected_return;  // 24-bit address a normal return reaches; -1 none
};

// Variant index of the live register widths: (m << 1) | x.
inline int recomp_variant_index(const CpuState *cpu) { return cpu->m << 1 | cpu->x; }

inline uint32_t recomp_address24(uint8_t bank, uint16_t addr) { return static_cast<uint32_t>(bank) << 16 | addr; }

// Closes the frame and arms the unwind that resumes interpretation at addr in
// the program bank.
uint32_t recomp_yield(CpuState *cpu, uint16_t addr);

// ---- entry and prologue -----------------------------------------------------

// A variant entry: names the routine, opens its recomp-stack frame and
// passes the debug hook, yields at entry_addr once the deadline is reached,
// hands the whole routine to the interpreter when the start-up site check
// refused it (a balanced hand-off of its own address), else runs the body. Out of line, so each variant entry is one call:
// `uint32_t f(CpuState *cpu) { return recomp_enter(cpu, f_body, "f", 0x8000); }`.
uint32_t recomp_enter(CpuState *cpu, RecompFunc body, const char *name, uint16_t entry_addr);

// Body prologue: the frame values, taken over from a tail caller when one
// handed its context, and the running frame's entry S. The expected return
// address is read at E + 1.
RecompFrame recomp_prologue(CpuState *cpu);

// ---- blocks and time --------------------------------------------------------

// Master clocks per CPU cycle: 6 in FastROM banks ($80 and up) once FastROM is latched, else 8.
inline uint64_t recomp_clocks_per_cycle(const CpuState *cpu) { return (g_memsel && cpu->PB >= 0x80) ? 6 : 8; }

// The block's static cycle total, with the block-start clock noted.
inline void recomp_charge_block(CpuState *cpu, uint64_t cycles) {
  cpu->cycles += cycles;
  cpu->block_master_clock = cpu->master_clock;
  cpu->master_clock += cycles * recomp_clocks_per_cycle(cpu);
}

// One run-time extra cycle, charged where it arises. Out of line: translated
// code has thousands of these sites, and the call costs less than its copies.
void recomp_charge_extra_cycle(CpuState *cpu);

// At an instruction with a direct-page operand: one more while D's low byte
// is not 0. A record at $1780 pays it like one at $0C80; only D with a zero
// low byte ($0C00, $1A00) does not.
inline void recomp_charge_direct_page(CpuState *cpu) {
  if (cpu->D & 0xFF) recomp_charge_extra_cycle(cpu);
}

// At an indexed read with 8-bit index registers whose address left the base's page.
inline void recomp_charge_page_cross(CpuState *cpu, uint32_t base24, uint32_t effective24) {
  if (cpu->x && (base24 >> 8) != (effective24 >> 8)) recomp_charge_extra_cycle(cpu);
}

// A direct-page operand's address (bank 0, D + offset + index, wrapping),
// charging the extra cycle while D's low byte is not 0.
inline uint32_t recomp_dp(CpuState *cpu, uint8_t offset, uint16_t index = 0) {
  recomp_charge_direct_page(cpu);
  return cpu_ea_dp(cpu, offset, index);
}

// (dp): the pointer from the direct page, in DB; [dp]: a 24-bit pointer
// from the direct page. Both charge the direct-page cycle.
inline uint32_t recomp_dp_indirect(CpuState *cpu, uint8_t offset) {
  recomp_charge_direct_page(cpu);
  return cpu_ea_dp_indirect(cpu, offset);
}
inline uint32_t recomp_dp_long(CpuState *cpu, uint8_t offset) {
  recomp_charge_direct_page(cpu);
  return cpu_ea_dp_long(cpu, offset);
}

// The address of an indexed read (abs,X, abs,Y, (dp),Y) from its 24-bit
// base, charging the page-cross cycle.
inline uint32_t recomp_indexed_read_ea(CpuState *cpu, uint32_t base24, uint16_t index) {
  const uint32_t ea = (base24 + index) & 0xFFFFFF;
  recomp_charge_page_cross(cpu, base24, ea);
  return ea;
}

// (dp),Y and [dp],Y: the pointer plus Y as a 24-bit sum; a read through
// (dp),Y also charges its page cross.
inline uint32_t recomp_dp_indirect_y_read(CpuState *cpu, uint8_t offset) {
  return recomp_indexed_read_ea(cpu, recomp_dp_indirect(cpu, offset), cpu->Y);
}
inline uint32_t recomp_dp_indirect_y_write(CpuState *cpu, uint8_t offset) {
  return cpu_ea_long_indexed(recomp_dp_indirect(cpu, offset), cpu->Y);
}
inline uint32_t recomp_dp_long_y(CpuState *cpu, uint8_t offset) {
  return cpu_ea_long_indexed(recomp_dp_long(cpu, offset), cpu->Y);
}

// On the taken path of a conditional branch, before the target block's preamble.
inline void recomp_charge_branch_taken(CpuState *cpu) { recomp_charge_extra_cycle(cpu); }

// Block preamble: watchdog, deadline test naming the block, then its charge.
// Out of line: at a block start translated code only calls it.
bool recomp_block_yields(CpuState *cpu, uint16_t block_addr, uint64_t cycles, uint32_t &result);

// Told of every entry and block start a yield could name, before its deadline test;
// null (the game's setting) tells no one. Tests learn from it which of a
// routine's yield points their runs pass.
using RecompBlockObserver = void (*)(const CpuState *cpu, uint16_t block_addr);
extern RecompBlockObserver g_recomp_block_observer;

// Preamble of a block whose guest address is not sure (the routine's
// description leaves it open): watchdog and charge, but no deadline test, as
// a yield there could resume the interpreter at a wrong instruction. A loop
// of such blocks is still cut by the frame watchdog.
void recomp_block_unnamed(CpuState *cpu, uint64_t cycles);

// ---- calls ------------------------------------------------------------------

// A callee's result: non-zero closes the caller's frame and hands one level less outward.
inline bool recomp_leaves_after_call(uint32_t callee_result, uint32_t &result) {
  if (callee_result == 0) return false;
  RecompStackPop();
  result = callee_result - 1;
  return true;
}

// A call whose callee has no variant for the live widths runs in the interpreter.
uint32_t recomp_call_interpreted(CpuState *cpu, uint32_t target24, uint32_t site24, uint8_t hrv);

// JSR absolute at site to target in the program bank. variants is the
// callee's table by (m << 1) | x (null entries, or a null table, run the call
// in the interpreter).
bool recomp_call_jsr(CpuState *cpu, uint16_t site, const RecompFunc *variants, uint16_t target, uint32_t &result);

// JSL at site to a 24-bit target; the caller's bank is back afterwards, whatever the callee left.
bool recomp_call_jsl(CpuState *cpu, uint16_t site, const RecompFunc *variants, uint32_t target24, uint32_t &result);

// JSR (absolute,X) through a table in the program bank: the live word is
// read and dispatched.
bool recomp_call_indexed(CpuState *cpu, uint16_t site, uint16_t table, uint32_t &result);

// JMP or JML at site to another routine's entry: the target takes over this
// activation's return context, and its result passes through unchanged.
// variants are the target's entries by (m << 1) | x, chosen by the widths at
// this point; a target without one goes to the interpreter as a tail jump.
uint32_t recomp_tail_call(CpuState *cpu, const RecompFrame &frame, uint16_t site, const RecompFunc *variants,
                          uint32_t target24);

// An indirect jump at jump_addr that the translation does not resolve: the
// interpreter executes it and runs on until this frame is left, its stack
// balance judged by the frame's entry S and return bytes.
uint32_t recomp_jump_unresolved(CpuState *cpu, const RecompFrame &frame, uint16_t jump_addr);

// A whole stub routine at entry_addr, LDX dp / JMP (table,X), run as a
// body after its variant entry: one block, X = the byte at D + index_offset,
// then the jump at entry_addr + 2 handed to the interpreter; the table is
// never read here. The block charges the LDX (3, and D's extra cycle) and
// the interpreter the jump it executes (6): the stub's 9 cycles, each once.
uint32_t recomp_index_jump_stub(CpuState *cpu, uint16_t entry_addr, uint8_t index_offset);

// JMP (table,X) at site whose count words were resolved at translation
// (entries[i] are the variants of word i's target, in the program bank). Only
// an even X below twice the count with a variant for the live widths takes a
// translated entry; any other X goes to the interpreter, which reads the word
// live, misaligned or not, as the guest does.
uint32_t recomp_table_jump(CpuState *cpu, const RecompFrame &frame, uint16_t site, const RecompFunc *const *entries,
                           uint16_t count);

// One word of a table resolved at translation: its target in the program
// bank and the target's variants by (m << 1) | x (null: none translated).
struct RecompTableEntry {
  uint16_t target;
  const RecompFunc *variants;
};

// JMP (table,X) at site through count resolved words: an even X below
// 2 x count tail-calls its entry's variant for the live widths, or hands the
// entry's target to the interpreter as a tail jump; any other X sends the
// word read live at table + X there, misaligned or past the end, as the
// guest would, with this activation's level released first. Every hand-off
// carries the activation's own return kind in host_return_valid.
uint32_t recomp_resolved_jump(CpuState *cpu, const RecompFrame &frame, uint16_t site, uint16_t table,
                              const RecompTableEntry *entries, uint16_t count);

// JSR (table,X) at site through count resolved words: the same choice of
// target, called as a JSR to a routine (an odd or outside X runs the live
// word in the interpreter).
bool recomp_resolved_call(CpuState *cpu, uint16_t site, uint16_t table, const RecompTableEntry *entries,
                          uint16_t count, uint32_t &result);

// ---- returns ----------------------------------------------------------------

enum class RecompReturnPath : uint8_t {
  kNormal,           // the expected address at the entry S: back to the caller
  kContinuation,     // continue at the popped address through dispatch
  kRewrittenReturn,  // the interpreter runs the rewritten return target
  kPoppedReturn,     // the interpreter runs a popped target nothing translated
  kAncestorSkip,     // an ancestor's return address was popped: unwind levels
  kOwnerYield,       // the return lands in the interpreted code owning the bounce
};

struct RecompReturnDecision {
  RecompReturnPath path;
  int skip;  // levels, for kAncestorSkip
};

// The return decision of RTS (pulled 2) and RTL (pulled 3): s0 is S before the
// pull, target the pulled address + 1 in its bank. Stack addresses compare by
// the sign of their 16-bit difference.
RecompReturnDecision recomp_return_decide(CpuState *cpu, const RecompFrame &frame, uint8_t pulled, uint16_t s0,
                                          uint32_t target);

// Closes the frame and takes the decided path.
uint32_t recomp_return_take(CpuState *cpu, const RecompFrame &frame, uint8_t pulled, RecompReturnDecision decision,
                            uint32_t target, uint32_t site24);

// RTS (pulled 2) or RTL (pulled 3) at site in the program bank. The program
// bank stays as it is: a translated caller of RTL restores its own.
uint32_t recomp_return(CpuState *cpu, const RecompFrame &frame, uint8_t pulled, uint16_t site);

inline uint32_t recomp_rts(CpuState *cpu, const RecompFrame &frame, uint16_t site) {
  return recomp_return(cpu, frame, 2, site);
}

inline uint32_t recomp_rtl(CpuState *cpu, const RecompFrame &frame, uint16_t site) {
  return recomp_return(cpu, frame, 3, site);
}

// RTI: P with every flag byte, the return address dropped; whoever entered
// the handler continues the interrupted code.
uint32_t recomp_rti(CpuState *cpu);

// ---- flag-dispatching alias -------------------------------------------------

// Prints the leak and aborts: a skip or an unwind cannot pass an alias.
[[noreturn]] void recomp_alias_leaked(uint32_t result, const char *alias_name);

// Runs the variant for the live widths, else the interpreter from entry24;
// any result but 0 is fatal.
uint32_t recomp_alias(CpuState *cpu, const RecompFunc *variants, uint32_t entry24, const char *alias_name);
