// A small translated program written by hand on the routine frame, as the
// generated code is: variant entries, prologues, block preambles with their
// charges, calls, tail calls, returns and a hand-off to the interpreter. Its
// dispatch table is selected for the tests that run it.
//
// Guest listing (bank $C0 unless said; every routine is M1X1; dp $10 is the
// counter, dp $11 a marker):
//   $8000 leaf           [12] LDA $10 / INC A / STA $10 / CMP #$05 / BNE $800C
//                        [3]  STZ $10
//         $800C          [6]  RTS
//   $8100 caller         [6]  JSR $8000      $8103 [6] RTS
//   $C1:9000 far leaf    [6]  RTL
//   $8200 long caller    [8]  JSL $C19000    $8204 [6] RTS
//   $8300 tail jumper    [3]  JMP $8000
//   $8400 discarder      [14] PLA / PLA / RTS   (returns through its caller's address)
//   $8480 skip caller    [6]  JSR $8400      $8483 [11] INC $11 / RTS
//   $84C0 tail to $8480  [3]  JMP $8480
//   $8500 looper         [4]  DEX / BNE $8500   $8503 [6] RTS
//   $8580 looper caller  [6]  JSR $8500      $8583 [6] RTS
//   $8600 indirect jump  [6]  JMP ($9000,X)
//   $8700 descender      [4]  DEX / BEQ $8706   $8703 [6] JSR $8700
//         $8706          [6]  RTS            (X levels deep)
#pragma once

#include <cstdint>

#include "runtime/program_module.h"

uint32_t bank_C0_8000_M1X1(CpuState *cpu);
uint32_t bank_C0_8100_M1X1(CpuState *cpu);
uint32_t bank_C1_9000_M1X1(CpuState *cpu);
uint32_t bank_C0_8200_M1X1(CpuState *cpu);
uint32_t bank_C0_8300_M1X1(CpuState *cpu);
uint32_t bank_C0_8400_M1X1(CpuState *cpu);
uint32_t bank_C0_8480_M1X1(CpuState *cpu);
uint32_t bank_C0_84C0_M1X1(CpuState *cpu);
uint32_t bank_C0_8500_M1X1(CpuState *cpu);
uint32_t bank_C0_8580_M1X1(CpuState *cpu);
uint32_t bank_C0_8600_M1X1(CpuState *cpu);
uint32_t bank_C0_8700_M1X1(CpuState *cpu);
// Flag-dispatching alias of the leaf.
uint32_t bank_C0_8000(CpuState *cpu);

// What the routines saw, for the tests to check.
struct RecompTestProbe {
  int32_t leaf_depth;     // recomp depth at the leaf's return block
  uint8_t leaf_tail;      // the leaf's slot was a tail frame
  uint16_t leaf_entry_s;  // the leaf's frame entry S
  int32_t leaf_expected;  // the leaf's expected return
  uint8_t far_leaf_pb;    // PB inside the far leaf
  // The descender's frame depth (slots + frames past the last) at each
  // return, innermost first.
  int32_t descender_depths[80];
  int32_t descender_returns;
};
extern RecompTestProbe g_recomp_test_probe;

// Makes the program's table the active dispatch table and clears the probe.
void recomp_test_module_select();
