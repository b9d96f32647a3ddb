// Bank $C2 wall-sticking dart: the type handler that draws before the state
// and removes the dart outside its window, the initialisation, the flight
// with its wall probe, the impact and the stuck state.
//
// Our own reconstruction of the guest code fills every routine's span
// exactly, so their blocks are named; every cycle total is derived.
#include "game/game_routines.h"
#include "game/object_code.h"
#include "runtime/recomp_frame.h"

namespace {

using namespace object_code;

constexpr uint8_t kCleared18 = 0x18;
// The dart's tables, through DB.
constexpr uint16_t kDartDirections = 0xAB8D, kDartProbes = 0xAB90, kDartLandingOffsets = 0xAB96, kDartAnimations = 0xABA2;
constexpr uint32_t kSpriteSetTile = 0x7EFE5F, kSpriteSetAttr = 0x7EFEDF;  // sprite set $5F

constexpr RecompTableEntry kDartStates[4] = {{0xDC2E, kVariants_bank_C2_DC2E},
                                             {0xDC5F, kVariants_bank_C2_DC5F},
                                             {0xDCC8, kVariants_bank_C2_DCC8},
                                             {0xDCD3, kVariants_bank_C2_DCD3}};

// $DC12: LDA $01 / BEQ $DC1C; $DC16: JSL $C01F0A; $DC1A: BCS $DC29;
// $DC1C: LDX $01 / JMP ($DC21,X); $DC29: JSL $C1084E; $DC2D: RTS.
uint32_t dart_handler_body(CpuState *cpu) {
  return foe_ranged_handler(cpu, 0xDC12, kVariants_bank_C0_1F0A, 0xC01F0A, kDartStates, 4);
}

// $DC2E: JSR $F12C; $DC31: LDA #2 / STA $01 / STZ $02 / LDA #6 / STA $0F /
// LDA #$3C / STA $12 / LDA #8 / STA $37 / STZ $18 / LDA $7EFE5F / STA $15 /
// LDA $7EFEDF / AND #$BF / ORA #$20 / STA $14 / LDX $0B / LDA $ABA2,X /
// JSL $C01E8F; $DC5E: RTS.
uint32_t dart_init_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDC2E, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0xDC2E, kVariants_bank_C2_F12C, 0xF12C, r)) return r;
  if (recomp_block_yields(cpu, 0xDC31, 61, r)) return r;
  store_imm(cpu, kState, 2);
  stz(cpu, kSubstate);
  store_imm(cpu, kDrawMode, 6);
  store_imm(cpu, kAnimSet, 0x3C);
  store_imm(cpu, kDamageClass, 8);
  stz(cpu, kCleared18);
  lda_long(cpu, kSpriteSetTile);
  sta(cpu, kTileBase);
  lda_long(cpu, kSpriteSetAttr);
  cpu_op_and<8>(cpu, 0xBF);
  cpu_op_ora<8>(cpu, 0x20);
  sta(cpu, kOamAttr);
  ldx(cpu, kSubtype);
  lda_abs_x<8>(cpu, kDartAnimations);
  if (recomp_call_jsl(cpu, 0xDC5A, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
  if (recomp_block_yields(cpu, 0xDC5E, 6, r)) return r;
  return recomp_rts(cpu, frame, 0xDC5E);
}

// LDA #state / STA $01 / STZ $02 in its own block.
bool enter_state(CpuState *cpu, uint16_t block, uint8_t state, uint32_t &r) {
  if (recomp_block_yields(cpu, block, 8, r)) return false;
  store_imm(cpu, kState, state);
  stz(cpu, kSubstate);
  return true;
}

// $DC5F: LDA $02 / BNE $DC99; $DC63: INC $02 / LDA #$12 / JSL $C01606;
// $DC6B: LDX $0B / LDA $AB8D,X / TAX / REP #$20 / LDA $C2A3,X / STA $1A /
// LDA $C2A5,X / STA $1C / SEP #$20 / LDA $1B / BEQ $DC8B; $DC83: BMI $DC8B;
// $DC85: LDA $14 / ORA #$40 / STA $14; $DC8B: LDA $0B / ASL A / TAX /
// LDA $AB90,X / STA $29 / LDA $AB91,X / STA $2A; $DC99: JSL $C10263;
// $DC9D: JSL $C01E6D; $DCA1: JSR $F08D; $DCA4: BEQ $DCB8; $DCA6: JSR $F367;
// $DCA9: LDA $0B / CMP #1 / BNE $DCB2; $DCAF: JSR $0235; $DCB2: LDA #4 /
// STA $01 / STZ $02; $DCB8: LDA $29 / JSL $C106E6; $DCBE: TAX / BEQ $DCC7;
// $DCC1: LDA #6 / STA $01 / STZ $02; $DCC7: RTS.
uint32_t dart_flight_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDC5F, 5, r)) return r;
  lda(cpu, kSubstate);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xDC63, 15, r)) return r;
    inc(cpu, kSubstate);
    cpu_op_lda_imm<8>(cpu, 0x12);
    if (recomp_call_jsl(cpu, 0xDC67, kVariants_bank_C0_1606, 0xC01606, r)) return r;
    if (recomp_block_yields(cpu, 0xDC6B, 38, r)) return r;
    ldx(cpu, kSubtype);
    lda_abs_x<8>(cpu, kDartDirections);
    cpu_op_tax<8>(cpu);
    speeds_from_direction_table(cpu);
    lda(cpu, kXSpeed + 1);
    bool flips = false;
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
    } else {
      if (recomp_block_yields(cpu, 0xDC83, 2, r)) return r;
      if (cpu->n) {
        recomp_charge_branch_taken(cpu);
      } else {
        flips = true;
      }
    }
    if (flips) {
      if (recomp_block_yields(cpu, 0xDC85, 8, r)) return r;
      lda(cpu, kOamAttr);
      cpu_op_ora<8>(cpu, 0x40);
      sta(cpu, kOamAttr);
    }
    if (recomp_block_yields(cpu, 0xDC8B, 21, r)) return r;
    lda(cpu, kSubtype);
    cpu_op_asl_a<8>(cpu);
    cpu_op_tax<8>(cpu);
    lda_abs_x<8>(cpu, kDartProbes);
    sta(cpu, kProbeX);
    lda_abs_x<8>(cpu, kDartProbes + 1);
    sta(cpu, kProbeY);
  }
  if (recomp_block_yields(cpu, 0xDC99, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xDC99, kVariants_bank_C1_0263, 0xC10263, r)) return r;
  if (recomp_block_yields(cpu, 0xDC9D, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xDC9D, kVariants_bank_C0_1E6D, 0xC01E6D, r)) return r;
  if (recomp_block_yields(cpu, 0xDCA1, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0xDCA1, kVariants_bank_C2_F08D, 0xF08D, r)) return r;
  if (recomp_block_yields(cpu, 0xDCA4, 2, r)) return r;
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xDCA6, 6, r)) return r;
    if (recomp_call_jsr(cpu, 0xDCA6, kVariants_bank_C2_F367, 0xF367, r)) return r;
    if (recomp_block_yields(cpu, 0xDCA9, 7, r)) return r;
    lda(cpu, kSubtype);
    cpu_op_cmp<8>(cpu, 0x01);
    if (!cpu->z) {
      recomp_charge_branch_taken(cpu);
    } else {
      if (recomp_block_yields(cpu, 0xDCAF, 6, r)) return r;
      if (recomp_call_jsr(cpu, 0xDCAF, kVariants_bank_C2_0235, 0x0235, r)) return r;
    }
    if (!enter_state(cpu, 0xDCB2, 4, r)) return r;
  }
  if (recomp_block_yields(cpu, 0xDCB8, 11, r)) return r;
  lda(cpu, kProbeX);
  if (recomp_call_jsl(cpu, 0xDCBA, kVariants_bank_C1_06E6, 0xC106E6, r)) return r;
  if (recomp_block_yields(cpu, 0xDCBE, 4, r)) return r;
  cpu_op_tax<8>(cpu);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else if (!enter_state(cpu, 0xDCC1, 6, r)) {
    return r;
  }
  if (recomp_block_yields(cpu, 0xDCC7, 6, r)) return r;
  return recomp_rts(cpu, frame, 0xDCC7);
}

// $DCC8: LDA #0 / JSL $C1011F; $DCCE: JSL $C1084E; $DCD2: RTS.
uint32_t dart_impact_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDCC8, 10, r)) return r;
  cpu_op_lda_imm<8>(cpu, 0);
  if (recomp_call_jsl(cpu, 0xDCCA, kVariants_bank_C1_011F, 0xC1011F, r)) return r;
  return delete_then_return(cpu, frame, 0xDCCE);
}

// $DCD3: LDA $02 / BNE $DCF7; $DCD7: INC $02 / LDA #5 / JSL $C01E8F;
// $DCDF: LDA $0B / ASL A / ASL A / TAX / REP #$20 / LDA $05 / ADC $AB96,X /
// STA $05 / LDA $08 / CLC / ADC $AB98,X / STA $08 / SEP #$20; $DCF7:
// LDA $17 / BPL $DCFF; $DCFB: JSL $C1084E; $DCFF: JSL $C01E6D; $DD03: RTS.
uint32_t dart_stuck_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xDCD3, 5, r)) return r;
  lda(cpu, kSubstate);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xDCD7, 15, r)) return r;
    inc(cpu, kSubstate);
    cpu_op_lda_imm<8>(cpu, 5);
    if (recomp_call_jsl(cpu, 0xDCDB, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
    if (recomp_block_yields(cpu, 0xDCDF, 43, r)) return r;
    lda(cpu, kSubtype);
    cpu_op_asl_a<8>(cpu);
    cpu_op_asl_a<8>(cpu);  // the carry out is subtype bit 6, added to x below
    cpu_op_tax<8>(cpu);
    cpu_op_rep<0x20>(cpu);
    lda16(cpu, kX);
    cpu_op_adc_mem<16>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kDartLandingOffsets), cpu->X));
    sta16(cpu, kX);
    lda16(cpu, kY);
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc_mem<16>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kDartLandingOffsets + 2), cpu->X));
    sta16(cpu, kY);
    cpu_op_sep<0x20>(cpu);
  }
  if (recomp_block_yields(cpu, 0xDCF7, 5, r)) return r;
  lda(cpu, kFrameCtrl);
  if (!cpu->n) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xDCFB, 8, r)) return r;
    if (recomp_call_jsl(cpu, 0xDCFB, kVariants_bank_C1_084E, 0xC1084E, r)) return r;
  }
  if (recomp_block_yields(cpu, 0xDCFF, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xDCFF, kVariants_bank_C0_1E6D, 0xC01E6D, r)) return r;
  if (recomp_block_yields(cpu, 0xDD03, 6, r)) return r;
  return recomp_rts(cpu, frame, 0xDD03);
}

}  // namespace

uint32_t bank_C2_DC12_body(CpuState *cpu) { return dart_handler_body(cpu); }
uint32_t bank_C2_DC2E_body(CpuState *cpu) { return dart_init_body(cpu); }
uint32_t bank_C2_DC5F_body(CpuState *cpu) { return dart_flight_body(cpu); }
uint32_t bank_C2_DCC8_body(CpuState *cpu) { return dart_impact_body(cpu); }
uint32_t bank_C2_DCD3_body(CpuState *cpu) { return dart_stuck_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_DC12, {0xC2DC16, RecompSiteForm::kJsl, 0xC01F0A},
           {0xC2DC1E, RecompSiteForm::kIndexedJump, 0xC2DC21}, {0xC2DC29, RecompSiteForm::kJsl, 0xC1084E})
GAME_SITES(bank_C2_DC2E, {0xC2DC2E, RecompSiteForm::kJsr, 0xC2F12C}, {0xC2DC5A, RecompSiteForm::kJsl, 0xC01E8F})
GAME_SITES(bank_C2_DC5F, {0xC2DC67, RecompSiteForm::kJsl, 0xC01606}, {0xC2DC99, RecompSiteForm::kJsl, 0xC10263},
           {0xC2DC9D, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2DCA1, RecompSiteForm::kJsr, 0xC2F08D},
           {0xC2DCA6, RecompSiteForm::kJsr, 0xC2F367}, {0xC2DCAF, RecompSiteForm::kJsr, 0xC20235},
           {0xC2DCBA, RecompSiteForm::kJsl, 0xC106E6})
GAME_SITES(bank_C2_DCC8, {0xC2DCCA, RecompSiteForm::kJsl, 0xC1011F}, {0xC2DCCE, RecompSiteForm::kJsl, 0xC1084E})
GAME_SITES(bank_C2_DCD3, {0xC2DCDB, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2DCFB, RecompSiteForm::kJsl, 0xC1084E},
           {0xC2DCFF, RecompSiteForm::kJsl, 0xC01E6D})
