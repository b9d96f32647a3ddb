// Bank $C2 composite enemy, bursting part: it hangs 60 pixels below its
// parent, waits for the parent's signal, counts down on the odd phase
// passes, then bursts into four children and four debris pieces with a
// sound and deletes itself on the next pass.
//
// Every block and call site is given; cycle totals are derived from the
// guest code the steps name.
#include "game/composite_enemy.h"
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

using namespace composite;

constexpr uint16_t kHangBelow = 60;

constexpr RecompTableEntry kSubstates[4] = {{0xE937, kVariants_bank_C2_E937},
                                            {0xE961, kVariants_bank_C2_E961},
                                            {0xE98F, kVariants_bank_C2_E98F},
                                            {0xE9EA, kVariants_bank_C2_E9EA}};

// At site: JSR $EC58; site + 3: REP #$21 / LDA $08 / ADC #$003C / STA $08 /
// SEP #$20 / JSL $C01F0A at site + $0E; site + $12: RTS.
uint32_t follow_hang_draw(CpuState *cpu, const RecompFrame &frame, uint16_t site) {
  uint32_t r;
  if (recomp_block_yields(cpu, site, kJsr, r)) return r;
  if (jsr_then(cpu, site, kVariants_bank_C2_EC58, 0xEC58, 17 + kJsl, r)) return r;
  hang_below<0x21>(cpu, kHangBelow);
  return draw_then_return(cpu, frame, uint16_t(site + 0x0E));
}

// $E929: LDX $02 / JSR ($E92F,X) at $E92B; $E92E: RTS.
uint32_t bursting_part_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (substate_call(cpu, 0xE929, 0xE92F, kSubstates, 4, r)) return r;
  if (recomp_block_yields(cpu, 0xE92E, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xE92E);
}

// $E937: JSL $C01E6D; $E93B: JSR $EC58; $E93E: the hang and the signal /
// BPL $E95C; $E952: LDA #2 / STA $02 / STZ $03 / LDA #$30 / STA $21;
// $E95C: JSL $C01F0A; $E960: RTS.
uint32_t wait_for_signal_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE937, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE937, kVariants_bank_C0_1E6D, 0xC01E6D, kJsr, r)) return r;
  if (jsr_then(cpu, 0xE93B, kVariants_bank_C2_EC58, 0xEC58, kHangAndSignal, r)) return r;
  hang_and_read_signal(cpu, kHangBelow);
  if (cpu->n) {
    if (recomp_block_yields(cpu, 0xE952, 13, r)) return r;
    enter_substate(cpu, 2);
    store_imm(cpu, kPartTimer, 0x30);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xE95C, kJsl, r)) return r;
  return draw_then_return(cpu, frame, 0xE95C);
}

// $E961: LDA $00D2 / AND #1 / BEQ $E97C; $E968: JSL $C01E6D; $E96C: DEC $21 /
// BNE $E97C; $E970: LDA #4 / STA $02 / STZ $03 / INC $21 / LDA #3 / STA $1C;
// $E97C: follow, hang and draw.
uint32_t countdown_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE961, 4 + kLdaImm + kBranch, r)) return r;
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kPhaseByte));
  cpu_op_and<8>(cpu, 1);
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0xE968, kJsl, r)) return r;
    if (jsl_then(cpu, 0xE968, kVariants_bank_C0_1E6D, 0xC01E6D, 5 + kBranch, r)) return r;
    dec(cpu, kPartTimer);
    if (cpu->z) {
      if (recomp_block_yields(cpu, 0xE970, 18, r)) return r;
      enter_substate(cpu, 4);
      inc(cpu, kPartTimer);
      store_imm(cpu, kYSpeed, 3);
    } else {
      recomp_charge_branch_taken(cpu);
    }
  } else {
    recomp_charge_branch_taken(cpu);
  }
  return follow_hang_draw(cpu, frame, 0xE97C);
}

// $E98F: LDA $03 / BNE $E9A1; $E993: LDA #3 / STA $21 / LDA #$12 / STA $1E /
// LDA #$10 / STA $1F / INC $03; $E9A1: LDA $1F / BEQ $E9A9; $E9A5: DEC $1F /
// BRA $E9D7; $E9A9: LDA $21 / ASL A x4 / REP #$21 / AND #$0030 / ADC $05 /
// SEC / SBC #$0020 / STA $05 / SEP #$20 / LDA #5 / JSL $C1011F at $E9C0;
// $E9C4: JSR $EC81; $E9C7: DEC $21 / BPL $E9A1; $E9CB: LDA #6 / STA $02 /
// STZ $03 / LDA #$1F / JSL $C01606 at $E9D3; $E9D7: follow, hang and draw.
uint32_t delay_and_burst_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE98F, kLdaDp + kBranch, r)) return r;
  lda(cpu, kStep);
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xE993, 20, r)) return r;
    store_imm(cpu, kPartTimer, 3);
    store_imm(cpu, kDebrisSubtype, 0x12);
    store_imm(cpu, kBurstDelay, 0x10);
    inc(cpu, kStep);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  for (;;) {
    if (recomp_block_yields(cpu, 0xE9A1, kLdaDp + kBranch, r)) return r;
    lda(cpu, kBurstDelay);
    if (!cpu->z) {
      if (recomp_block_yields(cpu, 0xE9A5, 5 + kBra, r)) return r;
      dec(cpu, kBurstDelay);
      return follow_hang_draw(cpu, frame, 0xE9D7);
    }
    recomp_charge_branch_taken(cpu);
    // Each repetition moves X by ((count AND 3) x 16) - 32 from where the last one left it.
    if (recomp_block_yields(cpu, 0xE9A9, 43, r)) return r;
    lda(cpu, kPartTimer);
    for (int shift = 0; shift < 4; ++shift) cpu_op_asl_a<8>(cpu);
    cpu_op_rep<0x21>(cpu);
    cpu_op_and<16>(cpu, 0x0030);
    cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kX));
    cpu_op_set_carry(cpu, 1);
    cpu_op_sbc<16>(cpu, 0x0020);
    sta16(cpu, kX);
    cpu_op_sep<0x20>(cpu);
    cpu_op_lda_imm<8>(cpu, 5);
    if (jsl_then(cpu, 0xE9C0, kVariants_bank_C1_011F, 0xC1011F, kJsr, r)) return r;
    if (jsr_then(cpu, 0xE9C4, kVariants_bank_C2_EC81, 0xEC81, 5 + kBranch, r)) return r;
    dec(cpu, kPartTimer);
    if (cpu->n) break;
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xE9CB, 18, r)) return r;
  enter_substate(cpu, 6);
  cpu_op_lda_imm<8>(cpu, 0x1F);
  if (recomp_call_jsl(cpu, 0xE9D3, kVariants_bank_C0_1606, 0xC01606, r)) return r;
  return follow_hang_draw(cpu, frame, 0xE9D7);
}

// $E9EA: JSL $C1084E; $E9EE: RTS. Neither the parent nor the drawing is called.
uint32_t delete_part_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  return delete_then_return(cpu, frame, 0xE9EA);
}

}  // namespace

uint32_t bank_C2_E929_body(CpuState *cpu) { return bursting_part_body(cpu); }
uint32_t bank_C2_E937_body(CpuState *cpu) { return wait_for_signal_body(cpu); }
uint32_t bank_C2_E961_body(CpuState *cpu) { return countdown_body(cpu); }
uint32_t bank_C2_E98F_body(CpuState *cpu) { return delay_and_burst_body(cpu); }
uint32_t bank_C2_E9EA_body(CpuState *cpu) { return delete_part_body(cpu); }

// Call sites, checked against the image at start-up.
GAME_SITES(bank_C2_E929, {0xC2E92B, RecompSiteForm::kIndexedCall, 0xC2E92F})
GAME_SITES(bank_C2_E937, {0xC2E937, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2E93B, RecompSiteForm::kJsr, 0xC2EC58},
           {0xC2E95C, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_E961, {0xC2E968, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2E97C, RecompSiteForm::kJsr, 0xC2EC58},
           {0xC2E98A, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_E98F, {0xC2E9C0, RecompSiteForm::kJsl, 0xC1011F}, {0xC2E9C4, RecompSiteForm::kJsr, 0xC2EC81},
           {0xC2E9D3, RecompSiteForm::kJsl, 0xC01606}, {0xC2E9D7, RecompSiteForm::kJsr, 0xC2EC58},
           {0xC2E9E5, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_E9EA, {0xC2E9EA, RecompSiteForm::kJsl, 0xC1084E})
