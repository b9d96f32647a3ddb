// Bank $C2 composite enemy: the type handler over its three roles, the
// initialisation that gives each role its state (the aimed shot its vector
// toward the player), and the two routines the parts share: taking the
// parent's position and spawning one debris piece.
//
// Every call site is given; blocks between them are our reconstruction of
// the guest code, which fills each routine's span exactly. Cycle totals are
// derived from it.
#include "game/composite_enemy.h"
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

using namespace composite;

constexpr uint8_t kSpriteSet = 0x7D, kCleared18 = 0x18, kSpilledWord = 0x1F;

constexpr RecompTableEntry kRoles[4] = {{0xE8BE, kVariants_bank_C2_E8BE},
                                        {0xE929, kVariants_bank_C2_E929},
                                        {0xE9EF, kVariants_bank_C2_E9EF},
                                        {0xEB1E, kVariants_bank_C2_EB1E}};

// $E8B1: LDX $01 / JMP ($E8B6,X) at $E8B3.
uint32_t composite_handler_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  return foe_state_jump(cpu, frame, 0xE8B1, 0xE8B3, 0xE8B6, kRoles, 4);
}

// LDA #state / STA $01 / RTS at site: the role's state, the pass ends.
uint32_t set_role_state(CpuState *cpu, const RecompFrame &frame, uint8_t state, uint16_t site) {
  store_imm(cpu, kState, state);
  return recomp_rts(cpu, frame, site);
}

// $E8BE: LDA #1 / STA $35 / LDA #$54 / STA $12 / LDA #6 / STA $0F /
// LDA $7EFEFD / ORA #$36 / STA $14 / LDA $7EFE7D / STA $15 / STZ $37 /
// STZ $18 / LDA #0 / STA $02 / STA $03 / LDA $0B / BNE $E8F1; $E8E6: LDA #1 /
// JSL $C01E8F; $E8EC: LDA #2 / STA $01 / RTS; $E8F1: DEC A / BNE $E8F9;
// $E8F4: LDA #4 / STA $01 / RTS; $E8F9: LDA #6 / STA $0F / JSR $0167;
// $E900: JSR $0000; $E903: ASL A / ASL A / TAX / REP #$20 / LDA $C2A3,X /
// STA $1A / LDA $C2A5,X / STA $1C / SEP #$20 / LDA $14 / ORA #8 / STA $14 /
// STZ $29 / STZ $2A / LDA #6 / JSL $C01E8F; $E924: LDA #6 / STA $01 / RTS.
uint32_t composite_init_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE8BE, 52, r)) return r;
  store_imm(cpu, kHitPoints, 1);
  store_imm(cpu, kAnimSet, 0x54);
  store_imm(cpu, kDrawMode, 6);
  load_set_attr(cpu, kSpriteSet);
  cpu_op_ora<8>(cpu, 0x36);
  sta(cpu, kOamAttr);
  load_tile_base(cpu, kSpriteSet);
  stz(cpu, kDamageClass);
  stz(cpu, kCleared18);
  cpu_op_lda_imm<8>(cpu, 0);
  sta(cpu, kSubstate);
  sta(cpu, kStep);
  lda(cpu, kSubtype);
  if (cpu->z) {  // bursting part
    if (recomp_block_yields(cpu, 0xE8E6, kLdaImm + kJsl, r)) return r;
    cpu_op_lda_imm<8>(cpu, 1);
    if (jsl_then(cpu, 0xE8E8, kVariants_bank_C0_1E8F, 0xC01E8F, kLdaImm + kStaDp + kRts, r)) return r;
    return set_role_state(cpu, frame, 2, 0xE8F0);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xE8F1, 4, r)) return r;
  cpu_op_dec_a<8>(cpu);
  if (cpu->z) {  // firing part
    if (recomp_block_yields(cpu, 0xE8F4, kLdaImm + kStaDp + kRts, r)) return r;
    return set_role_state(cpu, frame, 4, 0xE8F8);
  }
  recomp_charge_branch_taken(cpu);
  // The aimed shot: the carry $0167 leaves goes into $0000's first subtraction.
  if (recomp_block_yields(cpu, 0xE8F9, kLdaImm + kStaDp + kJsr, r)) return r;
  store_imm(cpu, kDrawMode, 6);
  if (recomp_call_jsr(cpu, 0xE8FD, kVariants_bank_C2_0167, 0x0167, r)) return r;
  if (recomp_block_yields(cpu, 0xE900, kJsr, r)) return r;
  if (recomp_call_jsr(cpu, 0xE900, kVariants_bank_C2_0000, 0x0000, r)) return r;
  if (recomp_block_yields(cpu, 0xE903, 54, r)) return r;
  cpu_op_asl_a<8>(cpu);
  cpu_op_asl_a<8>(cpu);
  cpu_op_tax<8>(cpu);
  speeds_from_direction_table(cpu);
  lda(cpu, kOamAttr);
  cpu_op_ora<8>(cpu, 0x08);
  sta(cpu, kOamAttr);
  stz(cpu, kProbeX);
  stz(cpu, kProbeY);
  cpu_op_lda_imm<8>(cpu, 6);
  if (jsl_then(cpu, 0xE920, kVariants_bank_C0_1E8F, 0xC01E8F, kLdaImm + kStaDp + kRts, r)) return r;
  return set_role_state(cpu, frame, 6, 0xE928);
}

// $EC58: REP #$30 / LDX $0C / LDA $0005,X / STA $05 / LDA $0008,X / STA $08 /
// SEP #$30 / RTS at $EC68. The parent is read whatever it holds now.
uint32_t follow_parent_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xEC58, 36, r)) return r;
  cpu_op_rep<0x30>(cpu);
  cpu_op_ldx<16>(cpu, recomp_dp(cpu, kLink));
  lda_abs_x<16>(cpu, kX);
  sta16(cpu, kX);
  lda_abs_x<16>(cpu, kY);
  sta16(cpu, kY);
  cpu_op_sep<0x30>(cpu);
  return recomp_rts(cpu, frame, 0xEC68);
}

// $EC81: REP #$10 / JSL $C107B5 at $EC83; $EC87: BNE $ECCB; $EC89: INC $0000,X /
// LDA #$1A / STA $000A,X / LDA $14 / STA $0014,X / LDA $1E / STA $000B,X /
// LDA #$40 / STA $001E,X / REP #$20 / LDA $05 / STA $0005,X / LDA $08 /
// STA $0008,X / JSL $C101D3 at $ECAC; $ECB0: AND #$03FF / SBC #$0200 /
// STA $001A,X / JSL $C101D3 at $ECB9; $ECBD: AND #$03FF / ADC #$0100 /
// STA $001C,X / STZ $001F,X / SEP #$20; $ECCB: SEP #$10 / RTS at $ECCD.
// Neither SBC nor ADC sets its carry first: the search's carry and then the
// subtraction's go into the speeds, and the zero word at +$1F spills into
// the next small record (or $1680), as the guest's stores do.
uint32_t debris_piece_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xEC81, kSepRep + kJsl, r)) return r;
  cpu_op_rep<0x10>(cpu);
  if (jsl_then(cpu, 0xEC83, kVariants_bank_C1_07B5, 0xC107B5, kBranch, r)) return r;
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xEC89, 68, r)) return r;
    cpu_op_inc_mem<8>(cpu, cpu_ea_abs_indexed(cpu, kInUse, cpu->X));
    cpu_op_lda_imm<8>(cpu, 0x1A);
    sta_x<8>(cpu, kType);
    lda(cpu, kOamAttr);
    sta_x<8>(cpu, kOamAttr);
    lda(cpu, kDebrisSubtype);
    sta_x<8>(cpu, kSubtype);
    cpu_op_lda_imm<8>(cpu, 0x40);
    sta_x<8>(cpu, kGravity);
    cpu_op_rep<0x20>(cpu);
    lda16(cpu, kX);
    sta_x<16>(cpu, kX);
    lda16(cpu, kY);
    sta_x<16>(cpu, kY);
    if (jsl_then(cpu, 0xECAC, kVariants_bank_C1_01D3, 0xC101D3, 20, r)) return r;
    cpu_op_and<16>(cpu, 0x03FF);
    cpu_op_sbc<16>(cpu, 0x0200);
    sta_x<16>(cpu, kXSpeed);
    if (jsl_then(cpu, 0xECB9, kVariants_bank_C1_01D3, 0xC101D3, 21, r)) return r;
    cpu_op_and<16>(cpu, 0x03FF);
    cpu_op_adc<16>(cpu, 0x0100);
    sta_x<16>(cpu, kYSpeed);
    cpu_op_stz<16>(cpu, cpu_ea_abs_indexed(cpu, kSpilledWord, cpu->X));
    cpu_op_sep<0x20>(cpu);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xECCB, kSepRep + kRts, r)) return r;
  cpu_op_sep<0x10>(cpu);
  return recomp_rts(cpu, frame, 0xECCD);
}

}  // namespace

uint32_t bank_C2_E8B1_body(CpuState *cpu) { return composite_handler_body(cpu); }
uint32_t bank_C2_E8BE_body(CpuState *cpu) { return composite_init_body(cpu); }
uint32_t bank_C2_EC58_body(CpuState *cpu) { return follow_parent_body(cpu); }
uint32_t bank_C2_EC81_body(CpuState *cpu) { return debris_piece_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_E8B1, {0xC2E8B3, RecompSiteForm::kIndexedJump, 0xC2E8B6})
GAME_SITES(bank_C2_E8BE, {0xC2E8E8, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2E8FD, RecompSiteForm::kJsr, 0xC20167},
           {0xC2E900, RecompSiteForm::kJsr, 0xC20000}, {0xC2E920, RecompSiteForm::kJsl, 0xC01E8F})
GAME_SITES(bank_C2_EC81, {0xC2EC83, RecompSiteForm::kJsl, 0xC107B5}, {0xC2ECAC, RecompSiteForm::kJsl, 0xC101D3},
           {0xC2ECB9, RecompSiteForm::kJsl, 0xC101D3})
