// Bank $C2 crashing flyer: it flies down at a slant until the ground is 4
// pixels below, shows its impact for 8 frames and removes itself; heavy ones
// start the timed effect and throw a fragment when they land, and harmful
// ones hurt the player on contact.
//
// The description states the routines' entries; our reconstruction fills
// the initialisation and the impact state exactly, while the flight state
// is a byte longer in the cartridge than its steps as we write them, so
// its landing calls may not sit where we place them (the start-up site
// check then leaves the routine to the interpreter). Blocks the
// reconstruction alone places make no deadline test, unless they begin at
// or after a checked call.
#include "game/object_code.h"

using namespace object_code;

namespace {

constexpr uint8_t kCountdown = 0x0C;
constexpr uint16_t kFragmentSubtypes = 0xAA6C;

// $CDA4 LDA #2 / STA state / LDA #$FF / STA $35 / LDA #2 / STA $0F /
// LDA #$0E / STA $12 / LDA $7EFE1B / STA $15 / BIT $14 / REP #$20 /
// LDA #$FA00 / BVC $CDC6; $CDC3 LDA #$0600; $CDC6 STA $1A / LDA #$FD00 /
// STA $1C / SEP #$20 / JSR $F12C at $CDCF; $CDD2 LDA #$0A /
// JSL $C01E8F at $CDD4; $CDD8 JSL $C01F0A; $CDDC RTS.
uint32_t initialise(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCDA4, 39, r)) return r;  // derived: the cycle totals of this routine
  store_imm(cpu, kState, 2);
  store_imm(cpu, kHitPoints, 0xFF);
  store_imm(cpu, kDrawMode, 2);
  store_imm(cpu, kAnimSet, 0x0E);
  load_tile_base(cpu, 0x1B);
  cpu_op_bit_mem<8>(cpu, recomp_dp(cpu, kOamAttr));
  cpu_op_rep<0x20>(cpu);
  cpu_op_lda_imm<16>(cpu, 0xFA00);
  if (cpu->v) {
    recomp_block_unnamed(cpu, kLdaImm16);
    cpu_op_lda_imm<16>(cpu, 0x0600);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  recomp_block_unnamed(cpu, kStaDp16 + kLdaImm16 + kStaDp16 + kSepRep + kJsr);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kXSpeed));
  store_imm16(cpu, kYSpeed, 0xFD00);
  cpu_op_sep<0x20>(cpu);
  if (jsr_then(cpu, 0xCDCF, kVariants_bank_C2_F12C, 0xF12C, kLdaImm + kJsl, r)) return r;
  cpu_op_lda_imm<8>(cpu, 0x0A);
  if (jsl_then(cpu, 0xCDD4, kVariants_bank_C0_1E8F, 0xC01E8F, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCDD8, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xCDDC);
}

// $CE1E, in the free record X (index registers 16-bit): INC $0000,X /
// LDA #$0D / STA $000A,X / JSL $C101D3 at $CE26; $CE2A REP #$20 /
// AND #$000F / TAY / SEP #$20 / LDA $AA6C,Y / STA $000B,X / LDA #$40 /
// STA $001E,X / JSL $C101D3 at $CE3D; $CE41 LSR A / LDA $14 / BCC +;
// ORA #$40 / BRA ++; + AND #$BF; ++ STA $0014,X / REP #$20 / LDA $05 /
// STA $0005,X / LDA $08 / SEC / SBC #$0008 / STA $0008,X /
// JSL $C101D3 at $CE5F; $CE63 AND #$01FF / CLC / ADC #$0100 / BIT $13 /
// BVS +; EOR #$FFFF / INC A; + STA $001A,X / JSL $C101D3 at $CE75; $CE79
// AND #$03FF / ADC #$0100 / STA $001C,X / SEP #$20.
bool throw_fragment(CpuState *cpu, uint32_t &r) {
  const uint16_t fragment = cpu->X;
  recomp_block_unnamed(cpu, 7 + kLdaImm + 5 + kJsl);
  cpu_op_inc_mem<8>(cpu, cpu_ea_abs_indexed(cpu, 0x0000, fragment));
  cpu_op_lda_imm<8>(cpu, 0x0D);
  cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kType, fragment));
  if (jsl_then(cpu, 0xCE26, kVariants_bank_C1_01D3, 0xC101D3, 36, r)) return true;
  cpu_op_rep<0x20>(cpu);
  cpu_op_and<16>(cpu, 0x000F);
  cpu_op_tay<16>(cpu);
  cpu_op_sep<0x20>(cpu);
  cpu_op_lda<8>(cpu, cpu_ea_abs_indexed(cpu, kFragmentSubtypes, cpu->Y));
  cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kSubtype, fragment));
  cpu_op_lda_imm<8>(cpu, 0x40);
  cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kGravity, fragment));
  if (jsl_then(cpu, 0xCE3D, kVariants_bank_C1_01D3, 0xC101D3, 2 + kLdaDp + kBranch, r)) return true;
  cpu_op_lsr_a<8>(cpu);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kOamAttr));
  if (cpu->c) {
    recomp_block_unnamed(cpu, 2 + kBra);
    cpu_op_ora<8>(cpu, 0x40);
  } else {
    recomp_charge_branch_taken(cpu);
    recomp_block_unnamed(cpu, 2);
    cpu_op_and<8>(cpu, 0xBF);
  }
  recomp_block_unnamed(cpu, 5 + kSepRep + 4 + 6 + 4 + 2 + 3 + 6 + kJsl);
  cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kOamAttr, fragment));
  cpu_op_rep<0x20>(cpu);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kX));
  cpu_op_sta<16>(cpu, cpu_ea_abs_indexed(cpu, kX, fragment));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kY));
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc<16>(cpu, 0x0008);
  cpu_op_sta<16>(cpu, cpu_ea_abs_indexed(cpu, kY, fragment));
  if (jsl_then(cpu, 0xCE5F, kVariants_bank_C1_01D3, 0xC101D3, 3 + 2 + 3 + 4 + kBranch, r)) return true;
  cpu_op_and<16>(cpu, 0x01FF);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<16>(cpu, 0x0100);
  cpu_op_bit_mem<16>(cpu, recomp_dp(cpu, kOamAttr - 1));
  if (!cpu->v) {
    recomp_block_unnamed(cpu, 3 + 2);
    cpu_op_eor<16>(cpu, 0xFFFF);
    cpu_op_inc_a<16>(cpu);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  recomp_block_unnamed(cpu, 6 + kJsl);
  cpu_op_sta<16>(cpu, cpu_ea_abs_indexed(cpu, kXSpeed, fragment));
  if (jsl_then(cpu, 0xCE75, kVariants_bank_C1_01D3, 0xC101D3, 3 + 3 + 6 + kSepRep, r)) return true;
  cpu_op_and<16>(cpu, 0x03FF);
  cpu_op_adc<16>(cpu, 0x0100);
  cpu_op_sta<16>(cpu, cpu_ea_abs_indexed(cpu, kYSpeed, fragment));
  cpu_op_sep<0x20>(cpu);
  return false;
}

// $CE0A LDA $0B / CMP #2 / BCC $CE86; $CE10 LDA #$20 / LDX #2 /
// JSL $C063FD at $CE14; $CE18 JSL $C107B5; $CE1C BNE $CE84; $CE1E the
// fragment, which ends with the accumulator 8-bit; $CE84 SEP #$10, where
// a full pool joins it; $CE86 LDA #4 / STA state / STZ substate /
// JSL $C01F0A at $CE8C; $CE90 RTS.
uint32_t land(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  recomp_block_unnamed(cpu, kLdaDp + 2 + kBranch);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kSubtype));
  cpu_op_cmp<8>(cpu, 2);
  if (cpu->c) {
    recomp_block_unnamed(cpu, kLdaImm + 2 + kJsl);
    cpu_op_lda_imm<8>(cpu, 0x20);
    cpu_op_set_index<8>(cpu, cpu->X, 2);  // LDX #2
    if (jsl_then(cpu, 0xCE14, kVariants_bank_C0_63FD, 0xC063FD, kJsl, r)) return r;
    if (jsl_then(cpu, 0xCE18, kVariants_bank_C1_07B5, 0xC107B5, kBranch, r)) return r;
    if (cpu->z) {
      if (throw_fragment(cpu, r)) return r;
    } else {
      recomp_charge_branch_taken(cpu);
    }
    recomp_block_unnamed(cpu, kSepRep);
    cpu_op_sep<0x10>(cpu);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  recomp_block_unnamed(cpu, kLdaImm + kStaDp + kStzDp + kJsl);
  store_imm(cpu, kState, 4);
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kSubstate));
  if (jsl_then(cpu, 0xCE8C, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xCE90);
}

// $CDDD STZ $29 / LDA #4 / STA $2A / JSL $C1070D at $CDE3; $CDE7 TAX /
// BNE $CE0A; $CDEA JSL $C10263; $CDEE JSL $C01F0A; $CDF2 LDA $0B / LSR A /
// BCS $CE09; $CDF7 JSR $F08D; $CDFA BEQ $CE09; $CDFC JSR $F367; $CDFF
// LDA #$10 / JSL $C01606 at $CE01; $CE05 JSL $C1084E; $CE09 RTS; $CE0A the
// landing.
uint32_t fly(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCDDD, kStzDp + kLdaImm + kStaDp + kJsl, r)) return r;
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kProbeX));
  store_imm(cpu, kProbeY, 4);
  if (jsl_then(cpu, 0xCDE3, kVariants_bank_C1_070D, 0xC1070D, 2 + kBranch, r)) return r;
  cpu_op_tax<8>(cpu);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
    return land(cpu, frame);
  }
  if (recomp_block_yields(cpu, 0xCDEA, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCDEA, kVariants_bank_C1_0263, 0xC10263, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCDEE, kVariants_bank_C0_1F0A, 0xC01F0A, kLdaDp + 2 + kBranch, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kSubtype));
  cpu_op_lsr_a<8>(cpu);
  if (!cpu->c) {
    if (recomp_block_yields(cpu, 0xCDF7, kJsr, r)) return r;
    if (jsr_then(cpu, 0xCDF7, kVariants_bank_C2_F08D, 0xF08D, kBranch, r)) return r;
    if (!cpu->z) {
      if (recomp_block_yields(cpu, 0xCDFC, kJsr, r)) return r;
      if (jsr_then(cpu, 0xCDFC, kVariants_bank_C2_F367, 0xF367, kLdaImm + kJsl, r)) return r;
      cpu_op_lda_imm<8>(cpu, 0x10);
      if (jsl_then(cpu, 0xCE01, kVariants_bank_C0_1606, 0xC01606, kJsl, r)) return r;
      if (jsl_then(cpu, 0xCE05, kVariants_bank_C1_084E, 0xC1084E, kRts, r)) return r;
      return recomp_rts(cpu, frame, 0xCE09);
    }
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xCE09, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xCE09);
}

// $CE92 LDA substate / BNE $CEA7; $CE96 INC substate / LDA #8 /
// JSL $C01E8F at $CE9A; $CE9E LDA #8 / STA $0C / JSL $C01F0A at $CEA2;
// $CEA6 RTS; $CEA7 DEC $0C / BNE $CEB0; $CEAB JSL $C1084E; $CEAF RTS;
// $CEB0 JSL $C01F0A; $CEB4 RTS.
uint32_t impact(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCE92, kLdaDp + kBranch, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kSubstate));
  if (cpu->z) {
    recomp_block_unnamed(cpu, kIncDp + kLdaImm + kJsl);
    cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kSubstate));
    cpu_op_lda_imm<8>(cpu, 8);
    if (jsl_then(cpu, 0xCE9A, kVariants_bank_C0_1E8F, 0xC01E8F, kLdaImm + kStaDp + kJsl, r)) return r;
    store_imm(cpu, kCountdown, 8);
    if (jsl_then(cpu, 0xCEA2, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
    return recomp_rts(cpu, frame, 0xCEA6);
  }
  recomp_charge_branch_taken(cpu);
  recomp_block_unnamed(cpu, kIncDp + kBranch);
  cpu_op_dec_mem<8>(cpu, recomp_dp(cpu, kCountdown));
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xCEAB, kJsl, r)) return r;
    if (jsl_then(cpu, 0xCEAB, kVariants_bank_C1_084E, 0xC1084E, kRts, r)) return r;
    return recomp_rts(cpu, frame, 0xCEAF);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xCEB0, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCEB0, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xCEB4);
}

}  // namespace

uint32_t bank_C2_CDA4_body(CpuState *cpu) { return initialise(cpu); }
uint32_t bank_C2_CDDD_body(CpuState *cpu) { return fly(cpu); }
uint32_t bank_C2_CE92_body(CpuState *cpu) { return impact(cpu); }

GAME_SITES(bank_C2_CDA4, {0xC2CDCF, RecompSiteForm::kJsr, 0xC2F12C}, {0xC2CDD4, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC2CDD8, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_CDDD, {0xC2CDE3, RecompSiteForm::kJsl, 0xC1070D}, {0xC2CDEA, RecompSiteForm::kJsl, 0xC10263},
           {0xC2CDEE, RecompSiteForm::kJsl, 0xC01F0A}, {0xC2CDF7, RecompSiteForm::kJsr, 0xC2F08D},
           {0xC2CDFC, RecompSiteForm::kJsr, 0xC2F367}, {0xC2CE01, RecompSiteForm::kJsl, 0xC01606},
           {0xC2CE05, RecompSiteForm::kJsl, 0xC1084E}, {0xC2CE14, RecompSiteForm::kJsl, 0xC063FD},
           {0xC2CE18, RecompSiteForm::kJsl, 0xC107B5}, {0xC2CE26, RecompSiteForm::kJsl, 0xC101D3},
           {0xC2CE3D, RecompSiteForm::kJsl, 0xC101D3}, {0xC2CE5F, RecompSiteForm::kJsl, 0xC101D3},
           {0xC2CE75, RecompSiteForm::kJsl, 0xC101D3}, {0xC2CE8C, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_CE92, {0xC2CE9A, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2CEA2, RecompSiteForm::kJsl, 0xC01F0A},
           {0xC2CEAB, RecompSiteForm::kJsl, 0xC1084E}, {0xC2CEB0, RecompSiteForm::kJsl, 0xC01F0A})
