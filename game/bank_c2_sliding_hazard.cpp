// Bank $C2 sliding hazard: the type handler with its camera-range removal,
// the initialisation beside the source, the wait for the source's release,
// the slide with its contact test and the burst. The wait and the burst
// share the deletion at $C2:DDBD.
//
// Our own reconstruction of the guest code fills every routine's span
// exactly, so their blocks are named; every cycle total is derived.
#include "game/game_routines.h"
#include "game/object_code.h"
#include "runtime/recomp_frame.h"

namespace {

using namespace object_code;

constexpr uint8_t kCleared18 = 0x18, kSliderSource = 0x1C;
constexpr uint16_t kSliderSpeeds = 0xABA5, kSliderOffsets = 0xABA9;  // through DB, a word per subtype
constexpr uint16_t kSourceState = 0x0001, kSourceFrameCtrl = 0x0017;  // source record fields, through DB
constexpr uint32_t kSpriteSetTile = 0x7EFE53, kSpriteSetAttr = 0x7EFED3;  // sprite set $53

constexpr RecompTableEntry kSliderStates[4] = {{0xDD20, kVariants_bank_C2_DD20},
                                               {0xDD6B, kVariants_bank_C2_DD6B},
                                               {0xDD9C, kVariants_bank_C2_DD9C},
                                               {0xDDB7, kVariants_bank_C2_DDB7}};

// $DDBD: SEP #$30 / JSL $C1084E; $DDC3: RTS. The wait reaches it with a 16-bit index.
uint32_t slider_delete(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDDBD, kSepRep + kJsl, r)) return r;
  cpu_op_sep<0x30>(cpu);
  if (jsl_then(cpu, 0xDDBF, kVariants_bank_C1_084E, 0xC1084E, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xDDC3);
}

// $DD04: LDA $01 / BEQ $DD0E; $DD08: JSL $C202C2; $DD0C: BCS $DD1B;
// $DD0E: LDX $01 / JMP ($DD13,X); $DD1B: JSL $C1084E; $DD1F: RTS.
uint32_t slider_handler_body(CpuState *cpu) {
  return foe_ranged_handler(cpu, 0xDD04, kVariants_bank_C2_02C2, 0xC202C2, kSliderStates, 4);
}

// $DD20: JSR $F12C; $DD23: LDA #2 / STA $01 / STZ $02 / LDA #2 / STA $0F /
// LDA #$37 / STA $12 / STZ $18 / LDA $7EFE53 / STA $15 / LDA $7EFED3 /
// LDX $0B / BEQ $DD43; $DD41: ORA #$40; $DD43: ORA #$20 / STA $14 / LDA #1 /
// JSL $C01E8F; $DD4D: REP #$20 / LDA $0B / ASL A / TAX / LDA $ABA5,X /
// STA $1A / LDA $05 / CLC / ADC $ABA9,X / STA $05 / LDA $08 / CLC /
// ADC #$000A / STA $08 / SEP #$20 / RTS.
uint32_t slider_init_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDD20, kJsr, r)) return r;
  if (jsr_then(cpu, 0xDD20, kVariants_bank_C2_F12C, 0xF12C, 39, r)) return r;
  store_imm(cpu, kState, 2);
  stz(cpu, kSubstate);
  store_imm(cpu, kDrawMode, 2);
  store_imm(cpu, kAnimSet, 0x37);
  stz(cpu, kCleared18);
  lda_long(cpu, kSpriteSetTile);
  sta(cpu, kTileBase);
  lda_long(cpu, kSpriteSetAttr);
  ldx(cpu, kSubtype);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xDD41, 2, r)) return r;
    cpu_op_ora<8>(cpu, 0x40);
  }
  if (recomp_block_yields(cpu, 0xDD43, 15, r)) return r;
  cpu_op_ora<8>(cpu, 0x20);
  sta(cpu, kOamAttr);
  cpu_op_lda_imm<8>(cpu, 1);
  if (jsl_then(cpu, 0xDD49, kVariants_bank_C0_1E8F, 0xC01E8F, 57, r)) return r;
  cpu_op_rep<0x20>(cpu);
  lda16(cpu, kSubtype);
  cpu_op_asl_a<16>(cpu);
  cpu_op_tax<8>(cpu);  // the index keeps the low byte: 2 x subtype modulo 256
  lda_abs_x<16>(cpu, kSliderSpeeds);
  sta16(cpu, kXSpeed);
  lda16(cpu, kX);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kSliderOffsets), cpu->X));
  sta16(cpu, kX);
  lda16(cpu, kY);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<16>(cpu, 0x000A);
  sta16(cpu, kY);
  cpu_op_sep<0x20>(cpu);
  return recomp_rts(cpu, frame, 0xDD6A);
}

// $DD6B: REP #$10 / LDX $1C / LDA $0001,X / CMP #4 / BNE $DDBD; $DD76:
// LDA $0017,X / SEP #$10 / BEQ $DD93; $DD7D: LDA #0 / JSL $C01E8F; $DD83:
// LDA #4 / STA $01 / REP #$20 / LDA $08 / CLC / ADC #$0005 / STA $08 /
// SEP #$20; $DD93: JSL $C01E6D; $DD97: JSL $C01F0A; $DD9B: RTS.
// The source is read through a 16-bit index, which pays its cycle.
uint32_t slider_wait_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDD6B, 16, r)) return r;
  cpu_op_rep<0x10>(cpu);
  cpu_op_ldx<16>(cpu, recomp_dp(cpu, kSliderSource));
  cpu_op_lda<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kSourceState), cpu->X));
  cpu_op_cmp<8>(cpu, 0x04);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
    return slider_delete(cpu, frame);
  }
  if (recomp_block_yields(cpu, 0xDD76, 10, r)) return r;
  cpu_op_lda<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kSourceFrameCtrl), cpu->X));
  cpu_op_sep<0x10>(cpu);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xDD7D, kLdaImm + kJsl, r)) return r;
    cpu_op_lda_imm<8>(cpu, 0);
    if (jsl_then(cpu, 0xDD7F, kVariants_bank_C0_1E8F, 0xC01E8F, 24, r)) return r;
    store_imm(cpu, kState, 4);
    cpu_op_rep<0x20>(cpu);
    lda16(cpu, kY);
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc<16>(cpu, 0x0005);
    sta16(cpu, kY);
    cpu_op_sep<0x20>(cpu);
  }
  if (recomp_block_yields(cpu, 0xDD93, kJsl, r)) return r;
  return tick_draw_return(cpu, frame, 0xDD93);
}

// $DD9C: JSL $C101ED; $DDA0: JSL $C01E6D; $DDA4: JSL $C01F0A; $DDA8:
// JSR $F08D; $DDAB: BEQ $DDB6; $DDAD: JSR $F367; $DDB0: LDA #6 / STA $01 /
// STZ $02; $DDB6: RTS.
uint32_t slider_slide_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDD9C, kJsl, r)) return r;
  if (jsl_then(cpu, 0xDD9C, kVariants_bank_C1_01ED, 0xC101ED, kJsl, r)) return r;
  if (jsl_then(cpu, 0xDDA0, kVariants_bank_C0_1E6D, 0xC01E6D, kJsl, r)) return r;
  if (jsl_then(cpu, 0xDDA4, kVariants_bank_C0_1F0A, 0xC01F0A, kJsr, r)) return r;
  if (jsr_then(cpu, 0xDDA8, kVariants_bank_C2_F08D, 0xF08D, kBranch, r)) return r;
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xDDAD, kJsr, r)) return r;
    if (jsr_then(cpu, 0xDDAD, kVariants_bank_C2_F367, 0xF367, 8, r)) return r;
    store_imm(cpu, kState, 6);
    stz(cpu, kSubstate);
  }
  if (recomp_block_yields(cpu, 0xDDB6, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xDDB6);
}

// $DDB7: LDA #0 / JSL $C1011F, then the deletion at $DDBD.
uint32_t slider_burst_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDDB7, kLdaImm + kJsl, r)) return r;
  cpu_op_lda_imm<8>(cpu, 0);
  if (recomp_call_jsl(cpu, 0xDDB9, kVariants_bank_C1_011F, 0xC1011F, r)) return r;
  return slider_delete(cpu, frame);
}

}  // namespace

uint32_t bank_C2_DD04_body(CpuState *cpu) { return slider_handler_body(cpu); }
uint32_t bank_C2_DD20_body(CpuState *cpu) { return slider_init_body(cpu); }
uint32_t bank_C2_DD6B_body(CpuState *cpu) { return slider_wait_body(cpu); }
uint32_t bank_C2_DD9C_body(CpuState *cpu) { return slider_slide_body(cpu); }
uint32_t bank_C2_DDB7_body(CpuState *cpu) { return slider_burst_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_DD04, {0xC2DD08, RecompSiteForm::kJsl, 0xC202C2},
           {0xC2DD10, RecompSiteForm::kIndexedJump, 0xC2DD13}, {0xC2DD1B, RecompSiteForm::kJsl, 0xC1084E})
GAME_SITES(bank_C2_DD20, {0xC2DD20, RecompSiteForm::kJsr, 0xC2F12C}, {0xC2DD49, RecompSiteForm::kJsl, 0xC01E8F})
GAME_SITES(bank_C2_DD6B, {0xC2DD7F, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2DD93, RecompSiteForm::kJsl, 0xC01E6D},
           {0xC2DD97, RecompSiteForm::kJsl, 0xC01F0A}, {0xC2DDBF, RecompSiteForm::kJsl, 0xC1084E})
GAME_SITES(bank_C2_DD9C, {0xC2DD9C, RecompSiteForm::kJsl, 0xC101ED}, {0xC2DDA0, RecompSiteForm::kJsl, 0xC01E6D},
           {0xC2DDA4, RecompSiteForm::kJsl, 0xC01F0A}, {0xC2DDA8, RecompSiteForm::kJsr, 0xC2F08D},
           {0xC2DDAD, RecompSiteForm::kJsr, 0xC2F367})
GAME_SITES(bank_C2_DDB7, {0xC2DDB9, RecompSiteForm::kJsl, 0xC1011F}, {0xC2DDBF, RecompSiteForm::kJsl, 0xC1084E})
