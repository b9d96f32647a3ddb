// Bank $C0 actors without a sprite: the trigger that restarts a game task
// when the player changes sides, and the tile animation that queues VRAM
// transfer lists while the camera is in its range. Both delete themselves
// by a tail jump to the placed-object deletion.
//
// The routines' descriptions give no block starts or cycle totals: every
// block start, return site and cycle total here is derived.
#include <initializer_list>

#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

constexpr uint16_t kTriggerCode = 0x0B74, kPlayerX = 0x0C05, kCameraX = 0x1EB5, kUploadCount = 0x00D0;
constexpr uint8_t kX = 0x05, kSubtype = 0x0B;

// $6DF3: REP #$20 / LDA $05 / CMP $0C05 / SEP #$20 / BCS $6E04;
// $6DFE: LDA $0B / AND #$0F / BRA $6E0A; $6E04: LDA $0B / LSR A x4;
// $6E0A: CMP $0B74 / BEQ $6E16; $6E0F: STA $0B74 / JSL $C0127E;
// $6E16: JSL $C100FE; $6E1A: BCC $6E20; $6E1C: JML $C1083F; $6E20: RTL.
uint32_t trigger_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x6DF3, 17, r)) return r;
  cpu_op_rep<0x20>(cpu);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kX));
  cpu_op_cmp_mem<16>(cpu, cpu_ea_abs(cpu, kPlayerX));
  cpu_op_sep<0x20>(cpu);
  if (!cpu->c) {
    if (recomp_block_yields(cpu, 0x6DFE, 8, r)) return r;
    cpu_op_lda<8>(cpu, recomp_dp(cpu, kSubtype));
    cpu_op_and<8>(cpu, 0x0F);
  } else {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0x6E04, 11, r)) return r;
    cpu_op_lda<8>(cpu, recomp_dp(cpu, kSubtype));
    for (int i = 0; i < 4; ++i) cpu_op_lsr_a<8>(cpu);
  }
  if (recomp_block_yields(cpu, 0x6E0A, 6, r)) return r;
  cpu_op_cmp_mem<8>(cpu, cpu_ea_abs(cpu, kTriggerCode));
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0x6E0F, 12, r)) return r;
    cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kTriggerCode));
    if (recomp_call_jsl(cpu, 0x6E12, kVariants_bank_C0_127E, 0xC0127E, r)) return r;
  }
  if (recomp_block_yields(cpu, 0x6E16, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0x6E16, kVariants_bank_C1_00FE, 0xC100FE, r)) return r;
  if (recomp_block_yields(cpu, 0x6E1A, 2, r)) return r;
  if (cpu->c) {
    if (recomp_block_yields(cpu, 0x6E1C, 4, r)) return r;
    return recomp_tail_call(cpu, frame, 0x6E1C, kVariants_bank_C1_083F, 0xC1083F);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0x6E20, 6, r)) return r;
  return recomp_rtl(cpu, frame, 0x6E20);
}

// The tile-animation actor's record (mini_object_pool).
constexpr uint8_t kState = 0x01, kStepTimer = 0x02, kStepIndex = 0x03, kCameraMax = 0x04, kCameraMin = 0x06,
                  kStepFrames = 0x08, kStepCount = 0x09, kStepList = 0x0E;
constexpr uint16_t kParamTable = 0xAE6F;

// $6F93: INC $01 / REP #$30 / LDA $0B / AND #$00FF / ASL A / TAX /
// LDA $AE6F,X / TAX / CLC / ADC #$AE75 / STA $0E / LDA $AE71,X / STA $06 /
// LDA $AE73,X / STA $04 / SEP #$20 / LDA $AE6F,X / STA $09 / LDA $AE70,X /
// STA $08 / SEP #$10 / LDA #$01 / STA $02 / STZ $03.
void tile_anim_init(CpuState *cpu) {
  cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kState));
  cpu_op_rep<0x30>(cpu);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kSubtype));
  cpu_op_and<16>(cpu, 0x00FF);
  cpu_op_asl_a<16>(cpu);
  cpu_op_tax<16>(cpu);
  cpu_op_lda<16>(cpu, cpu_ea_abs_indexed(cpu, kParamTable, cpu->X));
  cpu_op_tax<16>(cpu);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<16>(cpu, kParamTable + 6);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kStepList));
  struct Copy {
    uint16_t from;
    uint8_t to;
  };
  for (const Copy c : {Copy{kParamTable + 2, kCameraMin}, Copy{kParamTable + 4, kCameraMax}}) {
    cpu_op_lda<16>(cpu, cpu_ea_abs_indexed(cpu, c.from, cpu->X));
    cpu_op_sta<16>(cpu, recomp_dp(cpu, c.to));
  }
  cpu_op_sep<0x20>(cpu);
  for (const Copy c : {Copy{kParamTable, kStepCount}, Copy{kParamTable + 1, kStepFrames}}) {
    cpu_op_lda<8>(cpu, cpu_ea_abs_indexed(cpu, c.from, cpu->X));
    cpu_op_sta<8>(cpu, recomp_dp(cpu, c.to));
  }
  cpu_op_sep<0x10>(cpu);
  cpu_op_lda_imm<8>(cpu, 0x01);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kStepTimer));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kStepIndex));
}

// $6FD5: LDY $03 / LDA ($0E),Y / ASL A / TAY / JSR $1C9C; $6FDE: LDA $08 /
// STA $02 / LDA $03 / INC A / CMP $09 / BCC $6FEB; $6FE9: LDA #$00;
// $6FEB: STA $03.
bool tile_anim_step(CpuState *cpu, uint32_t &r) {
  if (recomp_block_yields(cpu, 0x6FD5, 18, r)) return true;
  cpu_op_ldy<8>(cpu, recomp_dp(cpu, kStepIndex));
  cpu_op_lda<8>(cpu, recomp_dp_indirect_y_read(cpu, kStepList));
  cpu_op_asl_a<8>(cpu);
  cpu_op_tay<8>(cpu);
  if (recomp_call_jsr(cpu, 0x6FDB, kVariants_bank_C0_1C9C, 0x1C9C, r)) return true;
  if (recomp_block_yields(cpu, 0x6FDE, 16, r)) return true;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kStepFrames));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kStepTimer));
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kStepIndex));
  cpu_op_inc_a<8>(cpu);
  cpu_op_cmp_mem<8>(cpu, recomp_dp(cpu, kStepCount));
  if (!cpu->c) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0x6FE9, 2, r)) return true;
    cpu_op_lda_imm<8>(cpu, 0x00);
  }
  if (recomp_block_yields(cpu, 0x6FEB, 3, r)) return true;
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kStepIndex));
  return false;
}

// $6F83: LDA $01 / BNE $6FC6; $6F87: JSL $C1001D; $6F8B: CPX #$00 /
// BEQ $6F93; $6F8F: JML $C1083F; $6F93: the initialisation.
// $6FC6: DEC $02 / BNE $6FED; $6FCA: LDA $00D0 / AND #$FC / BEQ $6FD5;
// $6FD1: INC $02 / BRA $6FED; $6FD5: the step.
// $6FED: REP #$20 / LDA $1EB5 / CMP $04 / BPL $6FFB; $6FF6: CMP $06 /
// BMI $6FFB; $6FFA: RTL; $6FFB: JML $C1083F.
uint32_t tile_anim_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x6F83, 5, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kState));
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0x6F87, 8, r)) return r;
    if (recomp_call_jsl(cpu, 0x6F87, kVariants_bank_C1_001D, 0xC1001D, r)) return r;
    if (recomp_block_yields(cpu, 0x6F8B, 4, r)) return r;
    cpu_op_cpx<8>(cpu, 0x00);
    if (!cpu->z) {
      if (recomp_block_yields(cpu, 0x6F8F, 4, r)) return r;
      return recomp_tail_call(cpu, frame, 0x6F8F, kVariants_bank_C1_083F, 0xC1083F);
    }
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0x6F93, 86, r)) return r;
    tile_anim_init(cpu);
  }
  if (recomp_block_yields(cpu, 0x6FC6, 7, r)) return r;
  cpu_op_dec_mem<8>(cpu, recomp_dp(cpu, kStepTimer));
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0x6FCA, 8, r)) return r;
    cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kUploadCount));
    cpu_op_and<8>(cpu, 0xFC);
    if (!cpu->z) {
      if (recomp_block_yields(cpu, 0x6FD1, 8, r)) return r;
      cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kStepTimer));
    } else {
      recomp_charge_branch_taken(cpu);
      if (tile_anim_step(cpu, r)) return r;
    }
  }
  if (recomp_block_yields(cpu, 0x6FED, 14, r)) return r;
  cpu_op_rep<0x20>(cpu);
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kCameraX));
  cpu_op_cmp_mem<16>(cpu, recomp_dp(cpu, kCameraMax));
  bool leaves = !cpu->n;
  if (!leaves) {
    if (recomp_block_yields(cpu, 0x6FF6, 6, r)) return r;
    cpu_op_cmp_mem<16>(cpu, recomp_dp(cpu, kCameraMin));
    leaves = cpu->n;
  }
  if (!leaves) {
    if (recomp_block_yields(cpu, 0x6FFA, 6, r)) return r;
    return recomp_rtl(cpu, frame, 0x6FFA);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0x6FFB, 4, r)) return r;
  return recomp_tail_call(cpu, frame, 0x6FFB, kVariants_bank_C1_083F, 0xC1083F);
}

}  // namespace

uint32_t bank_C0_6DF3_body(CpuState *cpu) { return trigger_body(cpu); }
uint32_t bank_C0_6F83_body(CpuState *cpu) { return tile_anim_body(cpu); }


// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C0_6DF3, {0xC06E12, RecompSiteForm::kJsl, 0xC0127E}, {0xC06E16, RecompSiteForm::kJsl, 0xC100FE},
           {0xC06E1C, RecompSiteForm::kJml, 0xC1083F})
GAME_SITES(bank_C0_6F83, {0xC06F87, RecompSiteForm::kJsl, 0xC1001D}, {0xC06F8F, RecompSiteForm::kJml, 0xC1083F},
           {0xC06FDB, RecompSiteForm::kJsr, 0xC01C9C}, {0xC06FFB, RecompSiteForm::kJml, 0xC1083F})
