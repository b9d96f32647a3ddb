// Bank $C2 emitter and flyer, one object type told apart by subtype: an
// emitter puts one flyer into attack_object_pool at its own position as
// soon as a record is free and deletes itself at its script's end frame; a
// flyer turns left, announces itself, flies 4 pixels a frame and hurts the
// player with every effect of the masked hit application, then vanishes.
//
// Our own reconstruction of the guest code fills each state's span up to
// the next entry exactly, so every block is named. Every cycle total is
// derived.
#include <initializer_list>

#include "game/object_code.h"

using namespace object_code;

namespace {

constexpr uint8_t kFlyerType = 0x1B, kFlyerSound = 0x18, kFullHitMask = 0x1F;

constexpr RecompTableEntry kEmitterStates[] = {{0xE67F, kVariants_bank_C2_E67F},
                                               {0xE6A7, kVariants_bank_C2_E6A7},
                                               {0xE6E0, kVariants_bank_C2_E6E0}};

// $E67F: LDA $0B / INC A / ASL A / STA $01 / LDA $7EFE56 / STA $15 /
// LDA $7EFED6 / AND #1 / ORA #$62 / STA $14 / LDA #$39 / STA $12 /
// LDA #4 / STA $0F / LDA $0B / CLC / ADC #4 / JSL $C01E8F at $E6A2;
// $E6A6: RTS.
uint32_t initialise(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE67F, 55, r)) return r;
  lda(cpu, kSubtype);
  cpu_op_inc_a<8>(cpu);
  cpu_op_asl_a<8>(cpu);
  sta(cpu, kState);
  load_tile_base(cpu, 0x56);
  load_set_attr(cpu, 0x56);
  cpu_op_and<8>(cpu, 0x01);
  cpu_op_ora<8>(cpu, 0x62);
  sta(cpu, kOamAttr);
  store_imm(cpu, kAnimSet, 0x39);
  store_imm(cpu, kDrawMode, 4);
  lda(cpu, kSubtype);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<8>(cpu, 4);
  if (jsl_then(cpu, 0xE6A2, kVariants_bank_C0_1E8F, 0xC01E8F, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xE6A6);
}

// $E6B1, in the free record X (index registers 16-bit): INC $0000,X /
// LDA #$1B / STA $000A,X / LDA #1 / STA $000B,X / REP #$20 / LDA $05 /
// STA $0005,X / LDA $08 / STA $0008,X / INC $02 (the word $02/$03).
void make_flyer(CpuState *cpu) {
  const uint16_t record = cpu->X;
  cpu_op_inc_mem<8>(cpu, cpu_ea_abs_indexed(cpu, kInUse, record));
  cpu_op_lda_imm<8>(cpu, kFlyerType);
  cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kType, record));
  cpu_op_lda_imm<8>(cpu, 1);
  cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kSubtype, record));
  cpu_op_rep<0x20>(cpu);
  for (const uint8_t word : {kX, kY}) {
    lda16(cpu, word);
    cpu_op_sta<16>(cpu, cpu_ea_abs_indexed(cpu, word, record));
  }
  cpu_op_inc_mem<16>(cpu, recomp_dp(cpu, kSubstate));
}

// $E6A7: LDA $02 / BNE $E6CE; $E6AB: JSL $C10826; $E6AF: BNE $E6CC;
// $E6B1: the flyer; $E6CC: SEP #$30; $E6CE: JSL $C01E6D; $E6D2: LDA $17 /
// BPL $E6DB; $E6D6: JSL $C1084E; $E6DA: RTS; $E6DB: JSL $C01F0A;
// $E6DF: RTS.
uint32_t emit(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE6A7, kLdaDp + kBranch, r)) return r;
  lda(cpu, kSubstate);
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xE6AB, kJsl, r)) return r;
    if (jsl_then(cpu, 0xE6AB, kVariants_bank_C1_0826, 0xC10826, kBranch, r)) return r;
    if (cpu->z) {
      if (recomp_block_yields(cpu, 0xE6B1, 51, r)) return r;
      make_flyer(cpu);
    } else {
      recomp_charge_branch_taken(cpu);
    }
    if (recomp_block_yields(cpu, 0xE6CC, kSepRep, r)) return r;
    cpu_op_sep<0x30>(cpu);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xE6CE, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE6CE, kVariants_bank_C0_1E6D, 0xC01E6D, kLdaDp + kBranch, r)) return r;
  lda(cpu, kFrameCtrl);
  if (cpu->n) return delete_then_return(cpu, frame, 0xE6D6);
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xE6DB, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE6DB, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xE6DF);
}

// $E6E0: LDA $02 / BNE $E6F9; $E6E4: REP #$20 / LDA #$FC00 / STA $1A /
// SEP #$20 / INC $02 / LDA #$18 / JSL $C01606 at $E6F1; $E6F5: LDA #$40 /
// TRB $14; $E6F9: JSL $C101ED; $E6FD: JSR $F08D; $E700: BEQ $E70C;
// $E702: LDA #$1F / JSR $F3B1 at $E704; $E707: JSL $C1084E; $E70B: RTS;
// $E70C: JSL $C01F0A; $E710: LDA $0E / BEQ $E707; $E714: RTS.
uint32_t fly(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE6E0, kLdaDp + kBranch, r)) return r;
  lda(cpu, kSubstate);
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xE6E4, 28, r)) return r;
    cpu_op_rep<0x20>(cpu);
    store_imm16(cpu, kXSpeed, 0xFC00);
    cpu_op_sep<0x20>(cpu);
    inc(cpu, kSubstate);
    cpu_op_lda_imm<8>(cpu, kFlyerSound);
    if (jsl_then(cpu, 0xE6F1, kVariants_bank_C0_1606, 0xC01606, 7, r)) return r;
    cpu_op_lda_imm<8>(cpu, 0x40);
    cpu_op_trb<8>(cpu, recomp_dp(cpu, kOamAttr));
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xE6F9, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE6F9, kVariants_bank_C1_01ED, 0xC101ED, kJsr, r)) return r;
  if (jsr_then(cpu, 0xE6FD, kVariants_bank_C2_F08D, 0xF08D, kBranch, r)) return r;
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0xE702, kLdaImm + kJsr, r)) return r;
    cpu_op_lda_imm<8>(cpu, kFullHitMask);
    if (recomp_call_jsr(cpu, 0xE704, kVariants_bank_C2_F3B1, 0xF3B1, r)) return r;
    return delete_then_return(cpu, frame, 0xE707);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xE70C, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE70C, kVariants_bank_C0_1F0A, 0xC01F0A, kLdaDp + kBranch, r)) return r;
  lda(cpu, kVisible);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    return delete_then_return(cpu, frame, 0xE707);
  }
  if (recomp_block_yields(cpu, 0xE714, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xE714);
}

}  // namespace

uint32_t bank_C2_E674_body(CpuState *cpu) { return foe_table_handler(cpu, 0xE674, kEmitterStates, 3); }
uint32_t bank_C2_E67F_body(CpuState *cpu) { return initialise(cpu); }
uint32_t bank_C2_E6A7_body(CpuState *cpu) { return emit(cpu); }
uint32_t bank_C2_E6E0_body(CpuState *cpu) { return fly(cpu); }

GAME_SITES(bank_C2_E674, {0xC2E676, RecompSiteForm::kIndexedJump, 0xC2E679})
GAME_SITES(bank_C2_E67F, {0xC2E6A2, RecompSiteForm::kJsl, 0xC01E8F})
GAME_SITES(bank_C2_E6A7, {0xC2E6AB, RecompSiteForm::kJsl, 0xC10826}, {0xC2E6CE, RecompSiteForm::kJsl, 0xC01E6D},
           {0xC2E6D6, RecompSiteForm::kJsl, 0xC1084E}, {0xC2E6DB, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_E6E0, {0xC2E6F1, RecompSiteForm::kJsl, 0xC01606}, {0xC2E6F9, RecompSiteForm::kJsl, 0xC101ED},
           {0xC2E6FD, RecompSiteForm::kJsr, 0xC2F08D}, {0xC2E704, RecompSiteForm::kJsr, 0xC2F3B1},
           {0xC2E707, RecompSiteForm::kJsl, 0xC1084E}, {0xC2E70C, RecompSiteForm::kJsl, 0xC01F0A})
