// Bank $C2 flying projectile: the type handler, the initialisation of both
// variants from the projectile record, the burst variant and the flying
// variant (its two player tests are the first share's).
//
// Our own reconstruction of the guest code: the handler and both running
// states fill their spans exactly, so their blocks are named; in the
// initialisation only the entry and the return points are. Every cycle total
// is derived.
#include "game/game_routines.h"
#include "game/object_code.h"
#include "runtime/recomp_frame.h"

namespace {

using namespace object_code;

constexpr uint8_t kCleared18 = 0x18;
constexpr uint16_t kRecords = 0xAA86;  // projectile_variant_table, 16-byte records through DB
constexpr uint32_t kSpriteSetTile = 0x7EFE46, kSpriteSetAttr = 0x7EFEC6;  // sprite set $46

constexpr RecompTableEntry kProjectileStates[3] = {
    {0xD33D, kVariants_bank_C2_D33D}, {0xD3CD, kVariants_bank_C2_D3CD}, {0xD3E1, kVariants_bank_C2_D3E1}};

// $D332: LDX $01 / JMP ($D337,X).
uint32_t projectile_handler_body(CpuState *cpu) { return foe_table_handler(cpu, 0xD332, kProjectileStates, 3); }

// EOR #$FFFF / INC A when the BIT before left V (oam_attr bit 6) set.
void negate_when_facing_right(CpuState *cpu) {
  if (!cpu->v) {
    recomp_charge_branch_taken(cpu);
    return;
  }
  recomp_block_unnamed(cpu, 5);
  cpu_op_eor<16>(cpu, 0xFFFF);
  cpu_op_inc_a<16>(cpu);
}

// $D33D: LDA $0B / AND #$10 / BNE burst; LDA #$2D / STA $12 / LDA $14 /
// AND #$F0 / ORA $7EFEC6 / STA $14 / LDA $7EFE46 / STA $15 / STZ $18 /
// LDA #2 / STA $0F / LDA $0B / ASL A x4 / TAX / BIT $14 / REP #$20 /
// LDA $AA86,X / BVC; EOR #$FFFF / INC A; STA $1A / LDA $AA88,X / STA $1C /
// LDA $AA8A,X / BVC; EOR #$FFFF / INC A; CLC / ADC $05 / STA $05 /
// LDA $AA8C,X / CLC / ADC $08 / STA $08 / SEP #$20 / LDA $AA8E,X / STA $29 /
// LDA $AA8F,X / STA $2A / LDA $AA90,X / JSL $C01E8F; JSL $C01F0A; LDA #4 /
// STA $01 / STZ $02 / RTS. burst: LDA #$28 / STA $12 / LDA #1 / STA $35 /
// STZ $37 / STZ $18 / LDA #2 / STA $0F / LDA #5 / JSL $C01E8F; LDA #2 /
// STA $01 / STZ $02 / RTS.
uint32_t projectile_init_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD33D, 7, r)) return r;
  lda(cpu, kSubtype);
  cpu_op_and<8>(cpu, 0x10);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
    recomp_block_unnamed(cpu, 31);
    store_imm(cpu, kAnimSet, 0x28);
    store_imm(cpu, kHitPoints, 1);
    stz(cpu, kDamageClass);
    stz(cpu, kCleared18);
    store_imm(cpu, kDrawMode, 2);
    cpu_op_lda_imm<8>(cpu, 5);
    if (recomp_call_jsl(cpu, 0xD3BE, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
    if (recomp_block_yields(cpu, 0xD3C2, 14, r)) return r;
    store_imm(cpu, kState, 2);
    stz(cpu, kSubstate);
    return recomp_rts(cpu, frame, 0xD3C8);
  }
  recomp_block_unnamed(cpu, 60);
  store_imm(cpu, kAnimSet, 0x2D);
  lda(cpu, kOamAttr);
  cpu_op_and<8>(cpu, 0xF0);
  cpu_op_ora_mem<8>(cpu, kSpriteSetAttr);
  sta(cpu, kOamAttr);
  lda_long(cpu, kSpriteSetTile);
  sta(cpu, kTileBase);
  stz(cpu, kCleared18);
  store_imm(cpu, kDrawMode, 2);
  lda(cpu, kSubtype);
  for (int i = 0; i < 4; ++i) cpu_op_asl_a<8>(cpu);
  cpu_op_tax<8>(cpu);
  cpu_op_bit_mem<8>(cpu, recomp_dp(cpu, kOamAttr));
  cpu_op_rep<0x20>(cpu);
  lda_abs_x<16>(cpu, kRecords);
  negate_when_facing_right(cpu);
  recomp_block_unnamed(cpu, 20);
  sta16(cpu, kXSpeed);
  lda_abs_x<16>(cpu, kRecords + 2);
  sta16(cpu, kYSpeed);
  lda_abs_x<16>(cpu, kRecords + 4);
  negate_when_facing_right(cpu);
  recomp_block_unnamed(cpu, 54);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kX));
  sta16(cpu, kX);
  lda_abs_x<16>(cpu, kRecords + 6);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kY));
  sta16(cpu, kY);
  cpu_op_sep<0x20>(cpu);
  lda_abs_x<8>(cpu, kRecords + 8);
  sta(cpu, kProbeX);
  lda_abs_x<8>(cpu, kRecords + 9);
  sta(cpu, kProbeY);
  lda_abs_x<8>(cpu, kRecords + 10);
  if (recomp_call_jsl(cpu, 0xD39D, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
  if (recomp_block_yields(cpu, 0xD3A1, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xD3A1, kVariants_bank_C0_1F0A, 0xC01F0A, r)) return r;
  if (recomp_block_yields(cpu, 0xD3A5, 14, r)) return r;
  store_imm(cpu, kState, 4);
  stz(cpu, kSubstate);
  return recomp_rts(cpu, frame, 0xD3AB);
}

// $D3CD: JSL $C01E6D; $D3D1: LDA $17 / BPL $D3D9; $D3D5: JSL $C1084E;
// $D3D9: JSL $C01F0A; $D3DD: JSR $D423; $D3E0: RTS.
uint32_t projectile_burst_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD3CD, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xD3CD, kVariants_bank_C0_1E6D, 0xC01E6D, r)) return r;
  if (recomp_block_yields(cpu, 0xD3D1, 5, r)) return r;
  lda(cpu, kFrameCtrl);
  if (!cpu->n) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xD3D5, 8, r)) return r;
    if (recomp_call_jsl(cpu, 0xD3D5, kVariants_bank_C1_084E, 0xC1084E, r)) return r;
  }
  if (recomp_block_yields(cpu, 0xD3D9, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xD3D9, kVariants_bank_C0_1F0A, 0xC01F0A, r)) return r;
  if (recomp_block_yields(cpu, 0xD3DD, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0xD3DD, kVariants_bank_C2_D423, 0xD423, r)) return r;
  if (recomp_block_yields(cpu, 0xD3E0, 6, r)) return r;
  return recomp_rts(cpu, frame, 0xD3E0);
}

// $D3E1: JSL $C10263; $D3E5: JSR $D40D; $D3E8: LDA $29 / JSL $C106E6;
// $D3EE: TAX / BEQ $D402; $D3F1: LDA #0 / JSL $C1011F; $D3F7: LDA #$1F /
// JSL $C01606; $D3FD: JSL $C1084E; $D401: RTS; $D402: JSL $C01F0A;
// $D406: BCC $D40C; $D408: JSL $C1084E; $D40C: RTS.
uint32_t projectile_flying_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD3E1, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xD3E1, kVariants_bank_C1_0263, 0xC10263, r)) return r;
  if (recomp_block_yields(cpu, 0xD3E5, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0xD3E5, kVariants_bank_C2_D40D, 0xD40D, r)) return r;
  if (recomp_block_yields(cpu, 0xD3E8, 11, r)) return r;
  lda(cpu, kProbeX);
  if (recomp_call_jsl(cpu, 0xD3EA, kVariants_bank_C1_06E6, 0xC106E6, r)) return r;
  if (recomp_block_yields(cpu, 0xD3EE, 4, r)) return r;
  cpu_op_tax<8>(cpu);
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0xD3F1, 10, r)) return r;
    cpu_op_lda_imm<8>(cpu, 0);
    if (recomp_call_jsl(cpu, 0xD3F3, kVariants_bank_C1_011F, 0xC1011F, r)) return r;
    if (recomp_block_yields(cpu, 0xD3F7, 10, r)) return r;
    cpu_op_lda_imm<8>(cpu, 0x1F);
    if (recomp_call_jsl(cpu, 0xD3F9, kVariants_bank_C0_1606, 0xC01606, r)) return r;
    return delete_then_return(cpu, frame, 0xD3FD);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xD402, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xD402, kVariants_bank_C0_1F0A, 0xC01F0A, r)) return r;
  if (recomp_block_yields(cpu, 0xD406, 2, r)) return r;
  if (cpu->c) return delete_then_return(cpu, frame, 0xD408);
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xD40C, 6, r)) return r;
  return recomp_rts(cpu, frame, 0xD40C);
}

}  // namespace

uint32_t bank_C2_D332_body(CpuState *cpu) { return projectile_handler_body(cpu); }
uint32_t bank_C2_D33D_body(CpuState *cpu) { return projectile_init_body(cpu); }
uint32_t bank_C2_D3CD_body(CpuState *cpu) { return projectile_burst_body(cpu); }
uint32_t bank_C2_D3E1_body(CpuState *cpu) { return projectile_flying_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_D332, {0xC2D334, RecompSiteForm::kIndexedJump, 0xC2D337})
GAME_SITES(bank_C2_D33D, {0xC2D39D, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2D3A1, RecompSiteForm::kJsl, 0xC01F0A},
           {0xC2D3BE, RecompSiteForm::kJsl, 0xC01E8F})
GAME_SITES(bank_C2_D3CD, {0xC2D3CD, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2D3D5, RecompSiteForm::kJsl, 0xC1084E},
           {0xC2D3D9, RecompSiteForm::kJsl, 0xC01F0A}, {0xC2D3DD, RecompSiteForm::kJsr, 0xC2D423})
GAME_SITES(bank_C2_D3E1, {0xC2D3E1, RecompSiteForm::kJsl, 0xC10263}, {0xC2D3E5, RecompSiteForm::kJsr, 0xC2D40D},
           {0xC2D3EA, RecompSiteForm::kJsl, 0xC106E6}, {0xC2D3F3, RecompSiteForm::kJsl, 0xC1011F},
           {0xC2D3F9, RecompSiteForm::kJsl, 0xC01606}, {0xC2D3FD, RecompSiteForm::kJsl, 0xC1084E},
           {0xC2D402, RecompSiteForm::kJsl, 0xC01F0A}, {0xC2D408, RecompSiteForm::kJsl, 0xC1084E})
