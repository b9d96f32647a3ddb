// Bank $C2 services of linked parts: contact with the player, placement at
// an offset from the parent, and the hit handling that refills the part's
// hit points, counts its lives down and tells the parent of the last one.
//
// Our own reconstruction of the guest code; the three routines fill
// $C2:DA9E-$C2:DB07 exactly, so their blocks are named; every cycle total is
// derived.
#include "game/game_routines.h"
#include "game/object_code.h"
#include "runtime/recomp_frame.h"

namespace {

using namespace object_code;

constexpr uint8_t kSavedY = 0x21, kSavedX = 0x27, kOffsetIndex = 0x2A, kLives = 0x2B, kPartLost = 0x3C;
constexpr uint16_t kOffsetTable = 0xAAE9;  // part_offset_table (X word, Y word), through the data bank
constexpr uint8_t kPartHitMask = 0x1F, kPartSound = 0x0F, kPartDamageMask = 0x1E, kRefill = 8, kNextPhase = 6,
                  kDestroyed = 8;

// $DA9E: JSR $F08D; $DAA1: BEQ $DAAE; $DAA3: LDA #$1F / JSR $F3B1 at $DAA5;
// $DAA8: LDA #$0F / JSL $C01606 at $DAAA; $DAAE: RTS.
uint32_t part_contact_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDA9E, kJsr, r)) return r;
  if (jsr_then(cpu, 0xDA9E, kVariants_bank_C2_F08D, 0xF08D, kBranch, r)) return r;
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0xDAA3, kLdaImm + kJsr, r)) return r;
    cpu_op_lda_imm<8>(cpu, kPartHitMask);
    if (jsr_then(cpu, 0xDAA5, kVariants_bank_C2_F3B1, 0xF3B1, kLdaImm + kJsl, r)) return r;
    cpu_op_lda_imm<8>(cpu, kPartSound);
    if (recomp_call_jsl(cpu, 0xDAAA, kVariants_bank_C0_1606, 0xC01606, r)) return r;
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xDAAE, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xDAAE);
}

// LDA parent,Y / CLC / ADC offset,X / ADC saved / STA field: the second
// addition keeps the first one's carry, as the guest code has it.
void add_parent_offset(CpuState *cpu, uint8_t field, uint16_t offset, uint8_t saved) {
  cpu_op_lda<16>(cpu, cpu_ea_abs_indexed(cpu, field, cpu->Y));
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, cpu_ea_abs_indexed(cpu, offset, cpu->X));
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, saved));
  sta16(cpu, field);
}

// $DAAF: LDA $2A / ASL A / ASL A / TAX / REP #$30 / LDY $0C / LDA $05 /
// STA $27 / LDA $08 / STA $21, then x and y from the parent, the offset
// record and the saved words / SEP #$30 / RTS. One block.
uint32_t part_placement_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  // 3+2+2+2 + 3 + 4 + 4+4+4+4 + 2 x (6+2+6+4+4) + 3 + 6.
  if (recomp_block_yields(cpu, 0xDAAF, 85, r)) return r;  // derived
  lda(cpu, kOffsetIndex);
  cpu_op_asl_a<8>(cpu);
  cpu_op_asl_a<8>(cpu);
  cpu_op_tax<8>(cpu);
  cpu_op_rep<0x30>(cpu);
  cpu_op_ldy<16>(cpu, recomp_dp(cpu, kLink));
  lda16(cpu, kX);
  sta16(cpu, kSavedX);
  lda16(cpu, kY);
  sta16(cpu, kSavedY);
  add_parent_offset(cpu, kX, kOffsetTable, kSavedX);
  add_parent_offset(cpu, kY, kOffsetTable + 2, kSavedY);
  cpu_op_sep<0x30>(cpu);
  return recomp_rts(cpu, frame, 0xDAD8);
}

// $DAD9: JSR $EEDF; $DADC: BEQ $DAF5; $DADE: LDA #$1E / JSR $F292 at $DAE0;
// $DAE3: LDA $35 / BNE $DAF5; $DAE7: LDA #8 / STA $35 / DEC $2B / BEQ $DAF6;
// $DAEF: LDA #6 / STA $02 / STZ $03; $DAF5: RTS; $DAF6: LDA #8 / STA $01 /
// STZ $02 / REP #$10 / LDX $0C / LDA #1 / STA $003C,X / SEP #$10 / RTS.
uint32_t part_hit_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDAD9, kJsr, r)) return r;
  if (jsr_then(cpu, 0xDAD9, kVariants_bank_C2_EEDF, 0xEEDF, kBranch, r)) return r;
  bool emptied = false;
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0xDADE, kLdaImm + kJsr, r)) return r;
    cpu_op_lda_imm<8>(cpu, kPartDamageMask);
    if (jsr_then(cpu, 0xDAE0, kVariants_bank_C2_F292, 0xF292, kLdaDp + kBranch, r)) return r;
    lda(cpu, kHitPoints);
    emptied = cpu->z;
  }
  if (emptied) {
    if (recomp_block_yields(cpu, 0xDAE7, kLdaImm + kStaDp + 5 + kBranch, r)) return r;  // derived: DEC dp 5
    store_imm(cpu, kHitPoints, kRefill);
    dec(cpu, kLives);
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
      if (recomp_block_yields(cpu, 0xDAF6, 31, r)) return r;  // derived: 2+3+3 + 3+4 + 2+5 + 3 + 6
      store_imm(cpu, kState, kDestroyed);
      stz(cpu, kSubstate);
      cpu_op_rep<0x10>(cpu);
      cpu_op_ldx<16>(cpu, recomp_dp(cpu, kLink));
      cpu_op_lda_imm<8>(cpu, 1);
      cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kPartLost, cpu->X));
      cpu_op_sep<0x10>(cpu);
      return recomp_rts(cpu, frame, 0xDB07);
    }
    if (recomp_block_yields(cpu, 0xDAEF, kLdaImm + kStaDp + kStzDp, r)) return r;
    store_imm(cpu, kSubstate, kNextPhase);
    stz(cpu, kStep);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xDAF5, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xDAF5);
}

}  // namespace

uint32_t bank_C2_DA9E_body(CpuState *cpu) { return part_contact_body(cpu); }
uint32_t bank_C2_DAAF_body(CpuState *cpu) { return part_placement_body(cpu); }
uint32_t bank_C2_DAD9_body(CpuState *cpu) { return part_hit_body(cpu); }

// Call sites, checked against the image at start-up.
GAME_SITES(bank_C2_DA9E, {0xC2DA9E, RecompSiteForm::kJsr, 0xC2F08D}, {0xC2DAA5, RecompSiteForm::kJsr, 0xC2F3B1},
           {0xC2DAAA, RecompSiteForm::kJsl, 0xC01606})
GAME_SITES(bank_C2_DAD9, {0xC2DAD9, RecompSiteForm::kJsr, 0xC2EEDF}, {0xC2DAE0, RecompSiteForm::kJsr, 0xC2F292})
