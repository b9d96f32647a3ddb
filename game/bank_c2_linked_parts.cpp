// Bank $C2 linked parts: the anchored part with its three phases and the
// acceleration-linked part with its two. Both copy the parent's position
// (the record named by `link`) over the part's own on every call before
// anything else, then animate and draw by phase; neither checks that the
// parent is still alive.
//
// Our own reconstruction of the guest code. Together the routines fill
// $C2:D9DE-$C2:DA9D exactly, with the table call at $C2:DA4C where it is
// given, so their blocks are named; every cycle total is derived.
#include "game/game_routines.h"
#include "game/object_code.h"
#include "runtime/recomp_frame.h"

namespace {

using namespace object_code;

constexpr uint8_t kParentAccel = kXAccel;  // the parent's x_accel word, tested byte by byte

constexpr RecompTableEntry kAnchoredPhases[3] = {
    {0xD9F9, kVariants_bank_C2_D9F9}, {0xD9FA, kVariants_bank_C2_D9FA}, {0xDA17, kVariants_bank_C2_DA17}};
constexpr RecompTableEntry kLoopSteps[5] = {{0xDA26, kVariants_bank_C2_DA26},
                                            {0xDA31, kVariants_bank_C2_DA31},
                                            {0xDA3A, kVariants_bank_C2_DA3A},
                                            {0xDA3A, kVariants_bank_C2_DA3A},
                                            {0xDA3A, kVariants_bank_C2_DA3A}};
constexpr RecompTableEntry kAccelPhases[2] = {{0xDA58, kVariants_bank_C2_DA58}, {0xDA79, kVariants_bank_C2_DA79}};

// REP #$30 / LDX $0C / LDA $0005,X / STA $05 / LDA $0008,X / STA $08 /
// SEP #$30 / LDX $02: 3 + 4 + 6 + 4 + 6 + 4 + 3 + 3, the reads paying the
// 16-bit index's cycle. X is the phase's table index afterwards.
constexpr uint64_t kFollowParent = 33;  // derived

void follow_parent(CpuState *cpu) {
  cpu_op_rep<0x30>(cpu);
  cpu_op_ldx<16>(cpu, recomp_dp(cpu, kLink));
  cpu_op_lda<16>(cpu, cpu_ea_abs_indexed(cpu, kX, cpu->X));
  sta16(cpu, kX);
  cpu_op_lda<16>(cpu, cpu_ea_abs_indexed(cpu, kY, cpu->X));
  sta16(cpu, kY);
  cpu_op_sep<0x30>(cpu);
  ldx(cpu, kSubstate);
}

// REP #$10 / LDX $0C / LDA $001F,X / ORA $0020,X: Z set when both bytes of
// the parent's x_accel are 0. The caller's block charges it (3 + 4 + 5 + 5).
constexpr uint64_t kTestParentAccel = 17;  // derived

void test_parent_accel(CpuState *cpu) {
  cpu_op_rep<0x10>(cpu);
  cpu_op_ldx<16>(cpu, recomp_dp(cpu, kLink));
  cpu_op_lda<8>(cpu, cpu_ea_abs_indexed(cpu, kParentAccel, cpu->X));
  cpu_op_ora_mem<8>(cpu, cpu_ea_abs_indexed(cpu, uint16_t(kParentAccel + 1), cpu->X));
}

// entry: LDA $03 / BNE entry + $0C; entry + 4: LDA #animation / JSL
// $C01E8F at entry + 6; entry + $0A: INC $03. A phase's start on its first
// call; the caller goes on with the block at entry + $0C.
bool start_phase_once(CpuState *cpu, uint16_t entry, uint8_t animation, uint32_t &r) {
  if (recomp_block_yields(cpu, entry, kLdaDp + kBranch, r)) return true;
  lda(cpu, kStep);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
    return false;
  }
  if (recomp_block_yields(cpu, uint16_t(entry + 4), kLdaImm + kJsl, r)) return true;
  cpu_op_lda_imm<8>(cpu, animation);
  if (jsl_then(cpu, uint16_t(entry + 6), kVariants_bank_C0_1E8F, 0xC01E8F, kIncDp, r)) return true;
  inc(cpu, kStep);
  return false;
}

// The phase's start, then JSL $C01E6D at entry + $0C and the block at its
// return point (entry + $10) of `after_tick` cycles.
bool start_phase_once_and_tick(CpuState *cpu, uint16_t entry, uint8_t animation, uint64_t after_tick, uint32_t &r) {
  const uint16_t tick = uint16_t(entry + 0x0C);
  return start_phase_once(cpu, entry, animation, r) || recomp_block_yields(cpu, tick, kJsl, r) ||
         jsl_then(cpu, tick, kVariants_bank_C0_1E6D, 0xC01E6D, after_tick, r);
}

// block: JSL $C01F0A (visibility test and drawing); block + 4: RTS.
uint32_t draw_then_return(CpuState *cpu, const RecompFrame &frame, uint16_t block) {
  uint32_t r;
  if (recomp_block_yields(cpu, block, kJsl, r)) return r;
  if (jsl_then(cpu, block, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
  return recomp_rts(cpu, frame, uint16_t(block + 4));
}

// $D9DE: the parent's position, then LDX $02 / JMP ($D9F3,X) at $D9F0.
uint32_t anchored_part_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD9DE, kFollowParent + 6, r)) return r;
  follow_parent(cpu);
  return recomp_resolved_jump(cpu, frame, 0xD9F0, 0xD9F3, kAnchoredPhases, 3);
}

// $D9F9: RTS. Hidden: nothing drawn.
uint32_t hidden_phase_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD9F9, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xD9F9);
}

// $D9FA: animation 0 started once; $DA06: JSL $C01E6D; $DA0A: LDA $17 /
// BPL $DA12; $DA0E: STZ $02 / STZ $03; $DA12: JSL $C01F0A; $DA16: RTS. The
// end frame ends the phase on the tick that loads it and is drawn once.
uint32_t one_shot_phase_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (start_phase_once_and_tick(cpu, 0xD9FA, 0, kLdaDp + kBranch, r)) return r;
  lda(cpu, kFrameCtrl);
  if (cpu->n) {
    if (recomp_block_yields(cpu, 0xDA0E, 2 * kStzDp, r)) return r;
    stz(cpu, kSubstate);
    stz(cpu, kStep);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  return draw_then_return(cpu, frame, 0xDA12);
}

// $DA17: LDX $03 / JMP ($DA1C,X) at $DA19.
uint32_t looping_phase_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDA17, kLdaDp + 6, r)) return r;
  ldx(cpu, kStep);
  return recomp_resolved_jump(cpu, frame, 0xDA19, 0xDA1C, kLoopSteps, 5);
}

// $DA26: LDA #6 / JSL $C01E8F at $DA28; $DA2C: LDA #2 / STA $03 / RTS.
// Started, not drawn.
uint32_t loop_start_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDA26, kLdaImm + kJsl, r)) return r;
  cpu_op_lda_imm<8>(cpu, 6);
  if (jsl_then(cpu, 0xDA28, kVariants_bank_C0_1E8F, 0xC01E8F, kLdaImm + kStaDp + kRts, r)) return r;
  store_imm(cpu, kStep, 2);
  return recomp_rts(cpu, frame, 0xDA30);
}

// $DA31: JSL $C01E6D; $DA35: JSL $C01F0A; $DA39: RTS.
uint32_t loop_run_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDA31, kJsl, r)) return r;
  if (recomp_call_jsl(cpu, 0xDA31, kVariants_bank_C0_1E6D, 0xC01E6D, r)) return r;
  return draw_then_return(cpu, frame, 0xDA35);
}

// $DA3A: the parent's position, then LDX $02 / JSR ($DA54,X) at $DA4C;
// $DA4F: JSL $C01F0A; $DA53: RTS.
uint32_t accel_part_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDA3A, kFollowParent + 8, r)) return r;
  follow_parent(cpu);
  if (recomp_resolved_call(cpu, 0xDA4C, 0xDA54, kAccelPhases, 2, r)) return r;
  return draw_then_return(cpu, frame, 0xDA4F);
}

// Phase end of the acceleration-linked part at block: SEP #$10 / RTS.
uint32_t accel_phase_return(CpuState *cpu, const RecompFrame &frame, uint16_t block) {
  uint32_t r;
  if (recomp_block_yields(cpu, block, kSepRep + kRts, r)) return r;
  cpu_op_sep<0x10>(cpu);
  return recomp_rts(cpu, frame, uint16_t(block + 2));
}

// $DA58: animation 4 started once, never ticked; $DA64: the parent's
// x_accel / BEQ $DA76; $DA70: LDA #2 / STA $02 / STZ $03; $DA76: SEP #$10 / RTS.
uint32_t accel_still_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (start_phase_once(cpu, 0xDA58, 4, r)) return r;
  if (recomp_block_yields(cpu, 0xDA64, kTestParentAccel + kBranch, r)) return r;
  test_parent_accel(cpu);
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0xDA70, kLdaImm + kStaDp + kStzDp, r)) return r;
    store_imm(cpu, kSubstate, 2);
    stz(cpu, kStep);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  return accel_phase_return(cpu, frame, 0xDA76);
}

// $DA79: animation 3 started once; $DA85: JSL $C01E6D; $DA89: the
// parent's x_accel / BNE $DA9B; $DA95: LDA #0 / STA $02 / STA $03;
// $DA9B: SEP #$10 / RTS.
uint32_t accel_running_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (start_phase_once_and_tick(cpu, 0xDA79, 3, kTestParentAccel + kBranch, r)) return r;
  test_parent_accel(cpu);
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xDA95, kLdaImm + 2 * kStaDp, r)) return r;
    store_imm(cpu, kSubstate, 0);
    sta(cpu, kStep);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  return accel_phase_return(cpu, frame, 0xDA9B);
}

}  // namespace

uint32_t bank_C2_D9DE_body(CpuState *cpu) { return anchored_part_body(cpu); }
uint32_t bank_C2_D9F9_body(CpuState *cpu) { return hidden_phase_body(cpu); }
uint32_t bank_C2_D9FA_body(CpuState *cpu) { return one_shot_phase_body(cpu); }
uint32_t bank_C2_DA17_body(CpuState *cpu) { return looping_phase_body(cpu); }
uint32_t bank_C2_DA26_body(CpuState *cpu) { return loop_start_body(cpu); }
uint32_t bank_C2_DA31_body(CpuState *cpu) { return loop_run_body(cpu); }
uint32_t bank_C2_DA3A_body(CpuState *cpu) { return accel_part_body(cpu); }
uint32_t bank_C2_DA58_body(CpuState *cpu) { return accel_still_body(cpu); }
uint32_t bank_C2_DA79_body(CpuState *cpu) { return accel_running_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_D9DE, {0xC2D9F0, RecompSiteForm::kIndexedJump, 0xC2D9F3})
GAME_SITES(bank_C2_D9FA, {0xC2DA00, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2DA06, RecompSiteForm::kJsl, 0xC01E6D},
           {0xC2DA12, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_DA17, {0xC2DA19, RecompSiteForm::kIndexedJump, 0xC2DA1C})
GAME_SITES(bank_C2_DA26, {0xC2DA28, RecompSiteForm::kJsl, 0xC01E8F})
GAME_SITES(bank_C2_DA31, {0xC2DA31, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2DA35, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_DA3A, {0xC2DA4C, RecompSiteForm::kIndexedCall, 0xC2DA54},
           {0xC2DA4F, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_DA58, {0xC2DA5E, RecompSiteForm::kJsl, 0xC01E8F})
GAME_SITES(bank_C2_DA79, {0xC2DA7F, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2DA85, RecompSiteForm::kJsl, 0xC01E6D})
