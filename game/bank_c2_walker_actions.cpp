// Bank $C2 walking foe back-off walk ($07B7), attack ($0850) and fall
// ($0906). The first two start with the ground check and may hand their
// end to the range randomiser by a tail jump; the fall puts back what the
// ground check saved once the foe stands again.
//
// Yields name the stated block starts and the calls' return points; the
// other blocks keep their watchdog and charge only. Cycle totals and the
// instructions the descriptions leave open are derived from our
// reconstruction, which puts every stated address in place.
#include <initializer_list>

#include "game/bank_c2_walker.h"

namespace walker {
namespace {

// The back-off walk's ground probes: ahead of the foe, behind it, farther ahead.
constexpr Probe kBackOffProbes[] = {{0x29, 0x0A}, {0x28, 0xFC}, {0x29, 0x10}};

// A conditional branch: the taken cycle, and whether it was taken.
bool branch(CpuState *cpu, bool taken) {
  if (taken) recomp_charge_branch_taken(cpu);
  return taken;
}

// $07C9: BIT $14 / REP #$20 / LDA $41 / BVC keep / EOR #$FFFF / INC A;
// $07D5: STA $1A / STZ $1C / SEP #$30 / STZ $1E / range_check_delay $10 /
// walker_timer $48 / RTS. The speed points away from the approach walks'.
uint32_t start_backing_off(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0x07C9, 12, r)) return r;
  cpu_op_bit_mem<8>(cpu, recomp_dp(cpu, kAttr));
  cpu_op_rep<0x20>(cpu);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kWalkSpeed));
  if (!branch(cpu, !cpu->v)) {
    if (recomp_block_yields(cpu, 0x07D1, 5, r)) return r;
    cpu_op_eor<16>(cpu, 0xFFFF);
    cpu_op_inc_a<16>(cpu);
  }
  if (recomp_block_yields(cpu, 0x07D5, 30, r)) return r;
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kXSpeed));
  cpu_op_stz<16>(cpu, recomp_dp(cpu, kYSpeed));
  cpu_op_sep<0x30>(cpu);
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kGravity));
  store_imm(cpu, kRangeCheckDelay, 0x10);
  store_imm(cpu, kTimer, 0x48);
  return recomp_rts(cpu, frame, 0x07E5);
}

// $07E6: LDA $3B / BNE $07EF; $07EA: JSR $0BE4; $07ED: BRA $07F1;
// $07EF: DEC $3B. True when the check ended the routine or a yield came.
bool count_down_or_check(CpuState *cpu, uint32_t &r) {
  if (recomp_block_yields(cpu, 0x07E6, 5, r)) return true;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kRangeCheckDelay));
  if (branch(cpu, !cpu->z)) {
    if (recomp_block_yields(cpu, 0x07EF, 5, r)) return true;
    cpu_op_dec_mem<8>(cpu, recomp_dp(cpu, kRangeCheckDelay));
    return false;
  }
  if (recomp_block_yields(cpu, 0x07EA, 6, r)) return true;
  if (recomp_call_jsr(cpu, 0x07EA, kVariants_bank_C2_0BE4, 0x0BE4, r)) return true;
  return recomp_block_yields(cpu, 0x07ED, 3, r);
}

// $0844: STZ $02 / STZ $03 / RTS.
uint32_t back_off_timed_out(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0844, 12, r)) return r;
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kSubstate));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kStep));
  return recomp_rts(cpu, frame, 0x0848);
}

// $083B: LDA #$00 / STA $02 / STA $03 / JMP $0C2E: new ranges end the routine.
uint32_t back_off_far(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0x083B, 11, r)) return r;
  cpu_op_lda_imm<8>(cpu, 0x00);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kSubstate));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kStep));
  return recomp_tail_call(cpu, frame, 0x0841, kVariants_bank_C2_0C2E, 0xC20C2E);
}

uint32_t back_off_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (run_checks(cpu, 0x07B7, false, r)) return r;
  if (recomp_block_yields(cpu, 0x07BA, 5, r)) return r;
  if (first_frame(cpu)) {
    if (start_animation(cpu, 0x07BE, 0x03, r)) return r;
    if (recomp_block_yields(cpu, 0x07C6, 6, r)) return r;
    if (recomp_call_jsr(cpu, 0x07C6, kFaceThePlayer, 0x0167, r)) return r;
    return start_backing_off(cpu, frame);
  }
  if (count_down_or_check(cpu, r)) return r;
  switch (probe_the_way(cpu, 0x07F1, kBackOffProbes, r)) {
    case Way::kLeft:
      return r;
    case Way::kBlocked:
      return end_in(cpu, frame, 0x0849, 0x02);
    case Way::kGround:
      break;
  }
  if (recomp_block_yields(cpu, 0x081E, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0x081E, kFaceThePlayer, 0x0167, r)) return r;
  // $0821: LDA $0E / BEQ blocked; $0825: DEC $3A / BEQ timed out;
  // $0829: LDA $3A / CMP #$20 / BCS move.
  if (recomp_block_yields(cpu, 0x0821, 5, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kVisible));
  if (branch(cpu, cpu->z)) return end_in(cpu, frame, 0x0849, 0x02);
  if (recomp_block_yields(cpu, 0x0825, 7, r)) return r;
  cpu_op_dec_mem<8>(cpu, recomp_dp(cpu, kTimer));
  if (branch(cpu, cpu->z)) return back_off_timed_out(cpu, frame);
  if (recomp_block_yields(cpu, 0x0829, 7, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kTimer));
  cpu_op_cmp<8>(cpu, 0x20);
  if (!branch(cpu, cpu->c)) {
    // $082F: LDX #$60 / JSR $01B8; $0834: BCC far.
    if (recomp_block_yields(cpu, 0x082F, 8, r)) return r;
    cpu_op_set_index<8>(cpu, cpu->X, 0x60);
    if (recomp_call_jsr(cpu, 0x0831, kHorizontalDistanceTest, 0x01B8, r)) return r;
    if (recomp_block_yields(cpu, 0x0834, 2, r)) return r;
    if (branch(cpu, !cpu->c)) return back_off_far(cpu, frame);
  }
  return walk_on(cpu, frame, 0x0836);
}

// $086D: LDA #$01 / JSL $C01E8F; $0873: LDA $0B / ASL A x3 / STA $0000 /
// JSL random; $087F: AND #$07 / CLC / ADC $0000 / TAX / LDA $96B6,X /
// STA $3C / LDX #$00 / CMP #$03 / BNE; $0891: DEX; $0892: STX $46 / RTS.
uint32_t start_looped_attack(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0x086D, 10, r)) return r;
  cpu_op_lda_imm<8>(cpu, 0x01);
  if (recomp_call_jsl(cpu, 0x086F, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
  if (recomp_block_yields(cpu, 0x0873, 21, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kSubtype));
  for (int shift = 0; shift < 3; ++shift) cpu_op_asl_a<8>(cpu);
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, 0x0000));
  if (recomp_call_jsl(cpu, 0x087B, kVariants_bank_C1_01D3, 0xC101D3, r)) return r;
  if (recomp_block_yields(cpu, 0x087F, 23, r)) return r;
  cpu_op_and<8>(cpu, 0x07);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<8>(cpu, cpu_ea_abs(cpu, 0x0000));
  cpu_op_tax<8>(cpu);
  cpu_op_lda<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kAttackLoopTable), cpu->X));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kAttackLoops));
  cpu_op_set_index<8>(cpu, cpu->X, 0x00);
  cpu_op_cmp<8>(cpu, 0x03);
  if (!branch(cpu, !cpu->z)) {
    if (recomp_block_yields(cpu, 0x0891, 2, r)) return r;
    cpu_op_step_index<8>(cpu, cpu->X, -1);
  }
  if (recomp_block_yields(cpu, 0x0892, 9, r)) return r;
  cpu_op_stx<8>(cpu, recomp_dp(cpu, kFinalLoopFlag));
  return recomp_rts(cpu, frame, 0x0894);
}

// $0895: LDA #$09 / JSL $C01E8F; $089B: STZ $46 / LDA #$01 / STA $3C /
// STA $39 / RTS: one loop, its hit counted in advance.
uint32_t start_single_attack(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0895, 10, r)) return r;
  cpu_op_lda_imm<8>(cpu, 0x09);
  if (recomp_call_jsl(cpu, 0x0897, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
  if (recomp_block_yields(cpu, 0x089B, 17, r)) return r;
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kFinalLoopFlag));
  cpu_op_lda_imm<8>(cpu, 0x01);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kAttackLoops));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kHitsLanded));
  return recomp_rts(cpu, frame, 0x08A3);
}

// $0857: JSR $0167; $085A: INC $03 / LDX $0B / LDA $973D,X / BEQ looped;
// $0863: JSL random; $0867: AND #$0F / CMP #$09 / BCC single.
uint32_t start_attack(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0857, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0x0857, kFaceThePlayer, 0x0167, r)) return r;
  if (recomp_block_yields(cpu, 0x085A, 14, r)) return r;
  cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kStep));
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, kSubtype));
  cpu_op_lda<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kOneLoopAttack), cpu->X));
  if (branch(cpu, cpu->z)) return start_looped_attack(cpu, frame);
  if (recomp_block_yields(cpu, 0x0863, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0x0863, kVariants_bank_C1_01D3, 0xC101D3, r)) return r;
  if (recomp_block_yields(cpu, 0x0867, 6, r)) return r;
  cpu_op_and<8>(cpu, 0x0F);
  cpu_op_cmp<8>(cpu, 0x09);
  if (branch(cpu, !cpu->c)) return start_single_attack(cpu, frame);
  return start_looped_attack(cpu, frame);
}

// $08B8: STZ $39 / LDA #$08 / STA $02 / STZ $03 / LDA $3F / STA $40 /
// JMP $0C2E: the loops are done.
uint32_t attack_done(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0x08B8, 20, r)) return r;
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kHitsLanded));
  next_substate(cpu, 0x08);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kApproachRangeX));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kWalkParam));
  return recomp_tail_call(cpu, frame, 0x08C4, kVariants_bank_C2_0C2E, 0xC20C2E);
}

// $08D9: JSR $F08D; $08DC: BEQ done; $08DE: JSR $F367; $08E1: LDA #$10 /
// JSL $C01606; $08E7: RTS.
uint32_t attack_test(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0x08D9, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0x08D9, kVariants_bank_C2_F08D, 0xF08D, r)) return r;
  if (recomp_block_yields(cpu, 0x08DC, 2, r)) return r;
  if (!branch(cpu, cpu->z)) {
    if (recomp_block_yields(cpu, 0x08DE, 6, r)) return r;
    if (recomp_call_jsr(cpu, 0x08DE, kVariants_bank_C2_F367, 0xF367, r)) return r;
    if (recomp_block_yields(cpu, 0x08E1, 10, r)) return r;
    cpu_op_lda_imm<8>(cpu, 0x10);
    if (recomp_call_jsl(cpu, 0x08E3, kVariants_bank_C0_1606, 0xC01606, r)) return r;
  }
  if (recomp_block_yields(cpu, 0x08E7, 6, r)) return r;
  return recomp_rts(cpu, frame, 0x08E7);
}

// The later frames from $08A4: LDA $17 / BPL test; LDX $3F / JSR $01B8;
// $08AD: BCS loop; $08AF: STZ $02 / STZ $03 / RTS; $08B4: DEC $3C / BNE
// more; $08C7: JSR $0167; $08CA: LDA $46 / BEQ test; $08CE: LDA $3C /
// DEC A / BNE test; $08D3: LDA #$08 / JSL $C01E8F.
uint32_t attack_frame(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0x08A4, 5, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kFrameCtrl));
  if (branch(cpu, !cpu->n)) return attack_test(cpu, frame);
  if (recomp_block_yields(cpu, 0x08A8, 9, r)) return r;
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, kApproachRangeX));
  if (recomp_call_jsr(cpu, 0x08AA, kHorizontalDistanceTest, 0x01B8, r)) return r;
  if (recomp_block_yields(cpu, 0x08AD, 2, r)) return r;
  if (!branch(cpu, cpu->c)) {
    if (recomp_block_yields(cpu, 0x08AF, 12, r)) return r;
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kSubstate));
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kStep));
    return recomp_rts(cpu, frame, 0x08B3);
  }
  if (recomp_block_yields(cpu, 0x08B4, 7, r)) return r;
  cpu_op_dec_mem<8>(cpu, recomp_dp(cpu, kAttackLoops));
  if (!branch(cpu, !cpu->z)) return attack_done(cpu, frame);
  if (recomp_block_yields(cpu, 0x08C7, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0x08C7, kFaceThePlayer, 0x0167, r)) return r;
  if (recomp_block_yields(cpu, 0x08CA, 5, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kFinalLoopFlag));
  if (branch(cpu, cpu->z)) return attack_test(cpu, frame);
  recomp_block_unnamed(cpu, 7);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kAttackLoops));
  cpu_op_dec_a<8>(cpu);
  if (branch(cpu, !cpu->z)) return attack_test(cpu, frame);
  if (recomp_block_yields(cpu, 0x08D3, 10, r)) return r;
  cpu_op_lda_imm<8>(cpu, 0x08);
  if (recomp_call_jsl(cpu, 0x08D5, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
  return attack_test(cpu, frame);
}

uint32_t attack_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (run_checks(cpu, 0x0850, false, r)) return r;
  if (recomp_block_yields(cpu, 0x0853, 5, r)) return r;
  return first_frame(cpu) ? start_attack(cpu, frame) : attack_frame(cpu, frame);
}

// $0906: LDA $03 / BNE later; $090A: INC $03 / LDA #$40 / STA $1E / RTS;
// $0911: LDA $2B / BIT #$02 / BEQ fall; $0917: the saved state back,
// STZ $2D / STZ $1E / STZ $1C / STZ $1D / RTS; $092C: JSL $C1023F; $0930: RTS.
uint32_t fall_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0906, 5, r)) return r;
  if (first_frame(cpu)) {
    if (recomp_block_yields(cpu, 0x090A, 16, r)) return r;
    cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kStep));
    store_imm(cpu, kGravity, 0x40);
    return recomp_rts(cpu, frame, 0x0910);
  }
  if (recomp_block_yields(cpu, 0x0911, 7, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kContactFlags));
  cpu_op_bit_imm<8>(cpu, 0x02);
  if (branch(cpu, cpu->z)) return walk_on(cpu, frame, 0x092C);
  if (recomp_block_yields(cpu, 0x0917, 36, r)) return r;
  for (uint8_t i = 0; i < 3; ++i) {
    cpu_op_lda<8>(cpu, recomp_dp(cpu, uint8_t(kSavedState + i)));
    cpu_op_sta<8>(cpu, recomp_dp(cpu, uint8_t(kState + i)));
  }
  for (const uint8_t field : {kAirborne, kGravity, kYSpeed, uint8_t(kYSpeed + 1)})
    cpu_op_stz<8>(cpu, recomp_dp(cpu, field));
  return recomp_rts(cpu, frame, 0x092B);
}

}  // namespace
}  // namespace walker

uint32_t bank_C2_07B7_body(CpuState *cpu) { return walker::back_off_body(cpu); }
uint32_t bank_C2_0850_body(CpuState *cpu) { return walker::attack_body(cpu); }
uint32_t bank_C2_0906_body(CpuState *cpu) { return walker::fall_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_07B7, {0xC207B7, RecompSiteForm::kJsr, 0xC20C0B}, {0xC207C2, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC207C6, RecompSiteForm::kJsr, 0xC20167}, {0xC207EA, RecompSiteForm::kJsr, 0xC20BE4},
           {0xC207FD, RecompSiteForm::kJsl, 0xC106E6}, {0xC2080A, RecompSiteForm::kJsl, 0xC106E6},
           {0xC20817, RecompSiteForm::kJsl, 0xC106E6}, {0xC2081E, RecompSiteForm::kJsr, 0xC20167},
           {0xC20831, RecompSiteForm::kJsr, 0xC201B8}, {0xC20836, RecompSiteForm::kJsl, 0xC1023F},
           {0xC20841, RecompSiteForm::kJmp, 0xC20C2E})
GAME_SITES(bank_C2_0850, {0xC20850, RecompSiteForm::kJsr, 0xC20C0B}, {0xC20857, RecompSiteForm::kJsr, 0xC20167},
           {0xC20863, RecompSiteForm::kJsl, 0xC101D3}, {0xC2086F, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC2087B, RecompSiteForm::kJsl, 0xC101D3}, {0xC20897, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC208AA, RecompSiteForm::kJsr, 0xC201B8}, {0xC208C4, RecompSiteForm::kJmp, 0xC20C2E},
           {0xC208C7, RecompSiteForm::kJsr, 0xC20167}, {0xC208D5, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC208D9, RecompSiteForm::kJsr, 0xC2F08D}, {0xC208DE, RecompSiteForm::kJsr, 0xC2F367},
           {0xC208E3, RecompSiteForm::kJsl, 0xC01606})
GAME_SITES(bank_C2_0906, {0xC2092C, RecompSiteForm::kJsl, 0xC1023F})
