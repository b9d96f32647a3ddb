// Bank $C2 parent-relative shot and falling object. The shot places itself
// by its subtype and facing relative to where its parent made it, flies
// straight, hurts the player without being used up and goes when it leaves
// its window or its parent signals. The falling object emerges, falls until
// a probe below it finds the ground, lands and vanishes, hurting the player
// throughout, and is removed first whenever it is far from the camera.
//
// The description gives both routines instruction by instruction with
// their blocks and call sites, so every block is named; cycle totals are
// summed from the instructions.
#include "game/hazard_code.h"

using namespace object_code;

namespace {

constexpr uint8_t kOamWord = 0x13;         // +$13/+$14 read by a 16-bit BIT: V is the facing
constexpr uint16_t kParentSignal = 0x003A;  // the parent's byte, bit 6 = go

// $E47E: JSR $F08D; $E481: BEQ $E486; $E483: JSR $F367; $E486:
// JSL $C01E6D; $E48A: JSL $C01F0A; $E48E: BCC $E494; $E490: JSL $C1084E;
// $E494: RTS. The caller's preamble of $E47E has run.
uint32_t shot_tail(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (jsr_then(cpu, 0xE47E, kVariants_bank_C2_F08D, 0xF08D, kBranch, r)) return r;
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xE483, kJsr, r)) return r;
    if (recomp_call_jsr(cpu, 0xE483, kVariants_bank_C2_F367, 0xF367, r)) return r;
  }
  if (recomp_block_yields(cpu, 0xE486, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE486, kVariants_bank_C0_1E6D, 0xC01E6D, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE48A, kVariants_bank_C0_1F0A, 0xC01F0A, kBranch, r)) return r;
  if (!cpu->c) {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0xE494, kRts, r)) return r;
    return recomp_rts(cpu, frame, 0xE494);
  }
  return delete_then_return(cpu, frame, 0xE490);
}

// BIT $13 with a 16-bit accumulator: V = bit 6 of oam_attr.
void test_facing(CpuState *cpu) { cpu_op_bit_mem<16>(cpu, recomp_dp(cpu, kOamWord)); }

// $E400: LDA #3 / STA $00 / LDA #2 / STA state / STA $0F / LDA #$3A /
// STA $12 / LDA $7EFE57 / STA $15 / LDA $7EFED7 / AND #$0F / ORA #$20 /
// ORA $14 / STA $14 / REP #$21 / LDA #$FFE7 / LDX $0B / BEQ $E42C; $E429:
// LDA #$FFE3; $E42C: ADC $08 / STA $08 / LDA #2 / LDX $0B / BEQ $E43A;
// $E437: LDA #$FFF1; $E43A: BIT $13 / BVC $E444; $E43E: EOR #$FFFF / INC A /
// LDY #$30; $E444: CLC / ADC $05 / STA $05 / STZ $1A / LDA #$FA00 / DEX /
// BMI $E460; $E451: LDA #$FBC2 / BIT $13 / BVC $E45B; $E458: LDA #$043E;
// $E45B: STA $1A / LDA #$FBC2; $E460: STA $1C / SEP #$20 / LDA $0B /
// JSL $C01E8F; $E46A: JSR $F12C; $E46D: BRA $E47E.
uint32_t shot_initialise(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE400, 52, r)) return r;
  store_imm(cpu, kInUse, 3);
  store_imm(cpu, kState, 2);
  sta(cpu, kDrawMode);
  store_imm(cpu, kAnimSet, 0x3A);
  load_tile_base(cpu, 0x57);
  load_set_attr(cpu, 0x57);
  cpu_op_and<8>(cpu, 0x0F);
  cpu_op_ora<8>(cpu, 0x20);
  cpu_op_ora_mem<8>(cpu, recomp_dp(cpu, kOamAttr));
  sta(cpu, kOamAttr);
  cpu_op_rep<0x21>(cpu);
  // Y word += 25 or 29 up, then the X offset: 2 or 15 back, mirrored by the facing.
  cpu_op_lda_imm<16>(cpu, 0xFFE7);
  ldx(cpu, kSubtype);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xE429, kLdaImm16, r)) return r;
    cpu_op_lda_imm<16>(cpu, 0xFFE3);
  }
  if (recomp_block_yields(cpu, 0xE42C, 4 + kStaDp16 + kLdaImm16 + kLdaDp + kBranch, r)) return r;
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kY));
  sta16(cpu, kY);
  cpu_op_lda_imm<16>(cpu, 0x0002);
  ldx(cpu, kSubtype);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xE437, kLdaImm16, r)) return r;
    cpu_op_lda_imm<16>(cpu, 0xFFF1);
  }
  if (recomp_block_yields(cpu, 0xE43A, 4 + kBranch, r)) return r;
  test_facing(cpu);
  if (!cpu->v) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xE43E, 3 + 2 + 2, r)) return r;
    cpu_op_eor<16>(cpu, 0xFFFF);
    cpu_op_inc_a<16>(cpu);
    cpu_op_set_index<8>(cpu, cpu->Y, 0x30);
  }
  if (recomp_block_yields(cpu, 0xE444, 2 + 4 + kStaDp16 + 4 + kLdaImm16 + 2 + kBranch, r)) return r;
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kX));
  sta16(cpu, kX);
  stz16(cpu, kXSpeed);
  // Straight down; only a subtype from 1 to $80 flies diagonally forward.
  cpu_op_lda_imm<16>(cpu, 0xFA00);
  cpu_op_step_index<8>(cpu, cpu->X, -1);
  if (cpu->n) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xE451, kLdaImm16 + 4 + kBranch, r)) return r;
    cpu_op_lda_imm<16>(cpu, 0xFBC2);
    test_facing(cpu);
    if (!cpu->v) {
      recomp_charge_branch_taken(cpu);
    } else {
      if (recomp_block_yields(cpu, 0xE458, kLdaImm16, r)) return r;
      cpu_op_lda_imm<16>(cpu, 0x043E);
    }
    if (recomp_block_yields(cpu, 0xE45B, kStaDp16 + kLdaImm16, r)) return r;
    sta16(cpu, kXSpeed);
    cpu_op_lda_imm<16>(cpu, 0xFBC2);
  }
  if (recomp_block_yields(cpu, 0xE460, kStaDp16 + kSepRep + kLdaDp + kJsl, r)) return r;
  sta16(cpu, kYSpeed);
  cpu_op_sep<0x20>(cpu);
  lda(cpu, kSubtype);
  if (jsl_then(cpu, 0xE466, kVariants_bank_C0_1E8F, 0xC01E8F, kJsr, r)) return r;
  if (jsr_then(cpu, 0xE46A, kVariants_bank_C2_F12C, 0xF12C, kBra, r)) return r;
  if (recomp_block_yields(cpu, 0xE47E, kJsr, r)) return r;
  return shot_tail(cpu, frame);
}

// $E46F: REP #$10 / LDX link / BIT $003A,X / SEP #$10 / BVS $E490; $E47A:
// JSL $C10263; $E47E: the tail. The parent's byte is read whatever the
// record at link holds.
uint32_t shot_flight(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  // BIT abs,X with 16-bit index registers: 5 cycles
  if (recomp_block_yields(cpu, 0xE46F, kSepRep + 4 + 5 + kSepRep + kBranch, r)) return r;
  cpu_op_rep<0x10>(cpu);
  cpu_op_ldx<16>(cpu, recomp_dp(cpu, kLink));
  cpu_op_bit_mem<8>(cpu, cpu_ea_abs_indexed(cpu, kParentSignal, cpu->X));
  cpu_op_sep<0x10>(cpu);
  if (cpu->v) {
    recomp_charge_branch_taken(cpu);
    return delete_then_return(cpu, frame, 0xE490);
  }
  if (recomp_block_yields(cpu, 0xE47A, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE47A, kVariants_bank_C1_0263, 0xC10263, kJsr, r)) return r;
  return shot_tail(cpu, frame);
}

constexpr RecompTableEntry kShotStates[] = {{0xE400, kVariants_bank_C2_E400}, {0xE46F, kVariants_bank_C2_E46F}};

// $E53E: the contact step under mask $12; $E54B: JSL $C01E6D; $E54F:
// JSL $C01F0A; $E553: RTS. The caller's preamble of $E53E has run.
uint32_t falling_tail(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  bool hit;
  if (contact_hurts_player(cpu, 0xE53E, 0x12, hit, r)) return r;
  if (recomp_block_yields(cpu, 0xE54B, kJsl, r)) return r;
  return tick_draw_return(cpu, frame, 0xE54B);
}

// A JMP $E53E at site: its own block, then the tail's.
uint32_t jump_to_falling_tail(CpuState *cpu, const RecompFrame &frame, uint16_t site) {
  uint32_t r;
  if (recomp_block_yields(cpu, site, 3, r)) return r;
  if (recomp_block_yields(cpu, 0xE53E, kJsr, r)) return r;
  return falling_tail(cpu, frame);
}

// $E4E9: LDA $02 / BNE $E4FC; $E4ED: LDA $17 / BPL $E4F9; $E4F1: LDA #1 /
// JSL $C01E8F; $E4F7: INC $02; $E4F9: JMP $E53E. $E4FC: JSL $C1023F;
// $E500: LDA #$1A / STA $2A / LDA #0 / JSL $C106E6; $E50A: CMP #$20 /
// BCC $E514; $E50E: LDA #4 / STA state / STZ $02; $E514: JMP $E53E.
uint32_t emerge_or_fall(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE4E9, kLdaDp + kBranch, r)) return r;
  lda(cpu, kSubstate);
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xE4ED, kLdaDp + kBranch, r)) return r;
    lda(cpu, kFrameCtrl);
    if (!cpu->n) {
      recomp_charge_branch_taken(cpu);
    } else {
      if (recomp_block_yields(cpu, 0xE4F1, kLdaImm + kJsl, r)) return r;
      cpu_op_lda_imm<8>(cpu, 1);
      if (jsl_then(cpu, 0xE4F3, kVariants_bank_C0_1E8F, 0xC01E8F, kIncDp, r)) return r;
      inc(cpu, kSubstate);
    }
    return jump_to_falling_tail(cpu, frame, 0xE4F9);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xE4FC, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE4FC, kVariants_bank_C1_023F, 0xC1023F, kLdaImm + kStaDp + kLdaImm + kJsl, r)) return r;
  store_imm(cpu, kProbeY, 0x1A);
  cpu_op_lda_imm<8>(cpu, 0);
  if (jsl_then(cpu, 0xE506, kVariants_bank_C1_06E6, 0xC106E6, 2 + kBranch, r)) return r;
  cpu_op_cmp<8>(cpu, 0x20);
  if (!cpu->c) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xE50E, kLdaImm + kStaDp + kStzDp, r)) return r;
    store_imm(cpu, kState, 4);
    stz(cpu, kSubstate);
  }
  return jump_to_falling_tail(cpu, frame, 0xE514);
}

// $E4AB: JSR $F12C; $E4AE: LDA #$3F / JSL $C01606; $E4B4: LDA #2 / STA state
// / STZ $02 / LDA #4 / STA $0F / LDA #$4C / STA $12 / LDA #3 / STA $37 /
// STZ $18 / LDA $7EFE74 / STA $15 / LDA $7EFEF4 / ORA #$20 / STA $14 /
// LDA #0 / JSL $C01E8F; $E4DC: REP #$20 / STZ $1A / LDA #$F700 / STA $1C /
// SEP #$20 / STZ $1E; on into $E4E9.
uint32_t falling_initialise(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE4AB, kJsr, r)) return r;
  if (jsr_then(cpu, 0xE4AB, kVariants_bank_C2_F12C, 0xF12C, kLdaImm + kJsl, r)) return r;
  cpu_op_lda_imm<8>(cpu, 0x3F);
  if (jsl_then(cpu, 0xE4B0, kVariants_bank_C0_1606, 0xC01606, 54, r)) return r;
  store_imm(cpu, kState, 2);
  stz(cpu, kSubstate);
  store_imm(cpu, kDrawMode, 4);
  store_imm(cpu, kAnimSet, 0x4C);
  store_imm(cpu, kDamageClass, 3);
  stz(cpu, 0x18);
  load_tile_base(cpu, 0x74);
  load_set_attr(cpu, 0x74);
  cpu_op_ora<8>(cpu, 0x20);
  sta(cpu, kOamAttr);
  cpu_op_lda_imm<8>(cpu, 0);
  if (jsl_then(cpu, 0xE4D8, kVariants_bank_C0_1E8F, 0xC01E8F, kSepRep + 4 + kLdaImm16 + kStaDp16 + kSepRep + kStzDp, r))
    return r;
  cpu_op_rep<0x20>(cpu);
  stz16(cpu, kXSpeed);
  store_imm16(cpu, kYSpeed, 0xF700);
  cpu_op_sep<0x20>(cpu);
  stz(cpu, kGravity);
  return emerge_or_fall(cpu, frame);
}

// $E517: LDA $02 / BNE $E532; $E51B: LDA #2 / JSL $C01E8F; $E521: INC $02 /
// REP #$20 / CLC / LDA $08 / ADC #$10 / STA $08 / SEP #$20 / JMP $E53E.
// $E532: LDA $17 / BPL $E53B; $E536: JSL $C1084E; $E53A: RTS. $E53B:
// JMP $E53E.
uint32_t falling_landed(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE517, kLdaDp + kBranch, r)) return r;
  lda(cpu, kSubstate);
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xE51B, kLdaImm + kJsl, r)) return r;
    cpu_op_lda_imm<8>(cpu, 2);
    if (jsl_then(cpu, 0xE51D, kVariants_bank_C0_1E8F, 0xC01E8F,
                 kIncDp + kSepRep + 2 + 4 + kLdaImm16 + kStaDp16 + kSepRep + 3, r))
      return r;
    inc(cpu, kSubstate);
    cpu_op_rep<0x20>(cpu);
    cpu_op_set_carry(cpu, 0);
    lda16(cpu, kY);
    cpu_op_adc<16>(cpu, 0x0010);
    sta16(cpu, kY);
    cpu_op_sep<0x20>(cpu);
    if (recomp_block_yields(cpu, 0xE53E, kJsr, r)) return r;
    return falling_tail(cpu, frame);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xE532, kLdaDp + kBranch, r)) return r;
  lda(cpu, kFrameCtrl);
  if (cpu->n) return delete_then_return(cpu, frame, 0xE536);
  recomp_charge_branch_taken(cpu);
  return jump_to_falling_tail(cpu, frame, 0xE53B);
}

// $E495: JSL $C202C2; $E499: BCS $E4A0; $E49B: LDX state / JMP ($E4A5,X).
// $E4A0: JSL $C1084E; $E4A4: RTS.
uint32_t falling_handler(CpuState *cpu) {
  static constexpr RecompTableEntry kStates[] = {
      {0xE4AB, kVariants_bank_C2_E4AB}, {0xE4E9, kVariants_bank_C2_E4E9}, {0xE517, kVariants_bank_C2_E517}};
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE495, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE495, kVariants_bank_C2_02C2, 0xC202C2, kBranch, r)) return r;
  if (!cpu->c) return foe_state_jump(cpu, frame, 0xE49B, 0xE49D, 0xE4A5, kStates, 3);
  recomp_charge_branch_taken(cpu);
  return delete_then_return(cpu, frame, 0xE4A0);
}

uint32_t falling_state2(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  return emerge_or_fall(cpu, frame);
}

}  // namespace

uint32_t bank_C2_E3F7_body(CpuState *cpu) { return foe_table_handler(cpu, 0xE3F7, kShotStates, 2); }
uint32_t bank_C2_E400_body(CpuState *cpu) { return shot_initialise(cpu); }
uint32_t bank_C2_E46F_body(CpuState *cpu) { return shot_flight(cpu); }
uint32_t bank_C2_E495_body(CpuState *cpu) { return falling_handler(cpu); }
uint32_t bank_C2_E4AB_body(CpuState *cpu) { return falling_initialise(cpu); }
uint32_t bank_C2_E4E9_body(CpuState *cpu) { return falling_state2(cpu); }
uint32_t bank_C2_E517_body(CpuState *cpu) { return falling_landed(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_E3F7, {0xC2E3F9, RecompSiteForm::kIndexedJump, 0xC2E3FC})
GAME_SITES(bank_C2_E400, {0xC2E466, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2E46A, RecompSiteForm::kJsr, 0xC2F12C},
           {0xC2E47E, RecompSiteForm::kJsr, 0xC2F08D}, {0xC2E483, RecompSiteForm::kJsr, 0xC2F367},
           {0xC2E486, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2E48A, RecompSiteForm::kJsl, 0xC01F0A},
           {0xC2E490, RecompSiteForm::kJsl, 0xC1084E})
GAME_SITES(bank_C2_E46F, {0xC2E47A, RecompSiteForm::kJsl, 0xC10263}, {0xC2E47E, RecompSiteForm::kJsr, 0xC2F08D},
           {0xC2E483, RecompSiteForm::kJsr, 0xC2F367}, {0xC2E486, RecompSiteForm::kJsl, 0xC01E6D},
           {0xC2E48A, RecompSiteForm::kJsl, 0xC01F0A}, {0xC2E490, RecompSiteForm::kJsl, 0xC1084E})
GAME_SITES(bank_C2_E495, {0xC2E495, RecompSiteForm::kJsl, 0xC202C2},
           {0xC2E49D, RecompSiteForm::kIndexedJump, 0xC2E4A5}, {0xC2E4A0, RecompSiteForm::kJsl, 0xC1084E})
GAME_SITES(bank_C2_E4AB, {0xC2E4AB, RecompSiteForm::kJsr, 0xC2F12C}, {0xC2E4B0, RecompSiteForm::kJsl, 0xC01606},
           {0xC2E4D8, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2E4F3, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC2E4FC, RecompSiteForm::kJsl, 0xC1023F}, {0xC2E506, RecompSiteForm::kJsl, 0xC106E6},
           {0xC2E53E, RecompSiteForm::kJsr, 0xC2F08D}, {0xC2E545, RecompSiteForm::kJsr, 0xC2F3B1},
           {0xC2E548, RecompSiteForm::kJsr, 0xC20235}, {0xC2E54B, RecompSiteForm::kJsl, 0xC01E6D},
           {0xC2E54F, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_E4E9, {0xC2E4F3, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2E4FC, RecompSiteForm::kJsl, 0xC1023F},
           {0xC2E506, RecompSiteForm::kJsl, 0xC106E6}, {0xC2E53E, RecompSiteForm::kJsr, 0xC2F08D},
           {0xC2E545, RecompSiteForm::kJsr, 0xC2F3B1}, {0xC2E548, RecompSiteForm::kJsr, 0xC20235},
           {0xC2E54B, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2E54F, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_E517, {0xC2E51D, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2E536, RecompSiteForm::kJsl, 0xC1084E},
           {0xC2E53E, RecompSiteForm::kJsr, 0xC2F08D}, {0xC2E545, RecompSiteForm::kJsr, 0xC2F3B1},
           {0xC2E548, RecompSiteForm::kJsr, 0xC20235}, {0xC2E54B, RecompSiteForm::kJsl, 0xC01E6D},
           {0xC2E54F, RecompSiteForm::kJsl, 0xC01F0A})
