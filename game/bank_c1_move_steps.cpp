// Bank $C1 move steps of the player: the overhead probe and the four steps
// of the slide move (start, wind-up, dash with its trail of small objects,
// recovery).
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

constexpr uint8_t kSubstate = 0x02, kStep = 0x03, kY = 0x08, kOamAttr = 0x14, kFrameCtrl = 0x17, kXSpeed = 0x1A,
                  kYSpeed = 0x1C, kGravity = 0x1E, kXAccel = 0x1F, kProbeX = 0x29, kProbeY = 0x2A,
                  kAttackCount = 0x4F, kStance = 0x50, kCommandMove = 0x54, kMoveId = 0x68;
constexpr uint16_t kPhaseByte = 0x00D2;
constexpr uint8_t kSolidTile = 0x30, kOpenAboveTile = 0x3D;

// $2674: STZ $29 / LDA #$D0 / STA $2A / JSL $C1070D; $267E: CMP #$30 /
// BCS $269F; $2682: LDA #$D4 / STA $2A / LDA #$12 / BIT $14 / BVS $268E;
// $268C: LDA #$EE; $268E: STA $29 / JSL $C1070D; $2694: CMP #$3D /
// BEQ $269F; $2698: CMP #$30 / BCC $269F; $269C: LDA #1 / RTS;
// $269F: LDA #0 / RTS.
uint32_t overhead_probe_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x2674, 16, r)) return r;  // derived: cycles
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kProbeX));
  cpu_op_lda_imm<8>(cpu, 0xD0);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kProbeY));
  if (recomp_call_jsl(cpu, 0x267A, kVariants_bank_C1_070D, 0xC1070D, r)) return r;
  if (recomp_block_yields(cpu, 0x267E, 4, r)) return r;  // derived: cycles
  cpu_op_cmp<8>(cpu, kSolidTile);
  bool open = !cpu->c;
  if (open) {
    if (recomp_block_yields(cpu, 0x2682, 12, r)) return r;  // derived: cycles
    cpu_op_lda_imm<8>(cpu, 0xD4);
    cpu_op_sta<8>(cpu, recomp_dp(cpu, kProbeY));
    cpu_op_lda_imm<8>(cpu, 0x12);
    cpu_op_bit_mem<8>(cpu, recomp_dp(cpu, kOamAttr));
    if (!cpu->v) {
      if (recomp_block_yields(cpu, 0x268C, 2, r)) return r;  // derived: cycles
      cpu_op_lda_imm<8>(cpu, 0xEE);
    } else {
      recomp_charge_branch_taken(cpu);
    }
    if (recomp_block_yields(cpu, 0x268E, 11, r)) return r;  // derived: cycles
    cpu_op_sta<8>(cpu, recomp_dp(cpu, kProbeX));
    if (recomp_call_jsl(cpu, 0x2690, kVariants_bank_C1_070D, 0xC1070D, r)) return r;
    if (recomp_block_yields(cpu, 0x2694, 4, r)) return r;  // derived: cycles
    cpu_op_cmp<8>(cpu, kOpenAboveTile);
    if (!cpu->z) {
      if (recomp_block_yields(cpu, 0x2698, 4, r)) return r;  // derived: cycles
      cpu_op_cmp<8>(cpu, kSolidTile);
      if (cpu->c) {
        if (recomp_block_yields(cpu, 0x269C, 8, r)) return r;  // derived: cycles
        cpu_op_lda_imm<8>(cpu, 0x01);
        return recomp_rts(cpu, frame, 0x269E);
      }
    }
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0x269F, 8, r)) return r;  // derived: cycles
  cpu_op_lda_imm<8>(cpu, 0x00);
  return recomp_rts(cpu, frame, 0x26A1);
}

// $2A2F: LDA #2 / STA $03 / LDA #$1A / JSL $C01E8F; $2A39: LDA #$47 /
// STA $68 / LDA #$23 / JSL $C01631; $2A43: LDA #1 / STA $50 / RTS.
uint32_t slide_start_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x2A2F, 15, r)) return r;  // derived: cycles
  cpu_op_lda_imm<8>(cpu, 0x02);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kStep));
  cpu_op_lda_imm<8>(cpu, 0x1A);
  if (recomp_call_jsl(cpu, 0x2A35, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
  if (recomp_block_yields(cpu, 0x2A39, 15, r)) return r;  // derived: cycles
  cpu_op_lda_imm<8>(cpu, 0x47);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kMoveId));
  cpu_op_lda_imm<8>(cpu, 0x23);
  if (recomp_call_jsl(cpu, 0x2A3F, kVariants_bank_C0_1631, 0xC01631, r)) return r;
  if (recomp_block_yields(cpu, 0x2A43, 11, r)) return r;  // derived: cycles
  cpu_op_lda_imm<8>(cpu, 0x01);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kStance));
  return recomp_rts(cpu, frame, 0x2A47);
}

// JSL $C01E6D at site, then the block after it: the animation tick that
// begins three of the steps.
bool tick_animation(CpuState *cpu, uint16_t site, uint64_t next_cycles, uint32_t &r) {
  if (recomp_block_yields(cpu, site, 8, r)) return true;  // derived: cycles
  if (recomp_call_jsl(cpu, site, kVariants_bank_C0_1E6D, 0xC01E6D, r)) return true;
  return recomp_block_yields(cpu, uint16_t(site + 4), next_cycles, r);  // derived: cycles
}

// $2A48: JSL $C01E6D; $2A4C: LDA $17 / BNE $2A6A; $2A50: LDA #4 / STA $03 /
// BIT $14 / REP #$20 / LDA #$0300 / BVS $2A60; $2A5D: LDA #$FD00; $2A60:
// STA $1A / STZ $1C / STZ $1F / SEP #$20 / STZ $1E; $2A6A: RTS.
uint32_t slide_windup_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (tick_animation(cpu, 0x2A48, 5, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kFrameCtrl));
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0x2A50, 16, r)) return r;  // derived: cycles
    cpu_op_lda_imm<8>(cpu, 0x04);
    cpu_op_sta<8>(cpu, recomp_dp(cpu, kStep));
    cpu_op_bit_mem<8>(cpu, recomp_dp(cpu, kOamAttr));
    cpu_op_rep<0x20>(cpu);
    cpu_op_lda_imm<16>(cpu, 0x0300);
    if (!cpu->v) {
      if (recomp_block_yields(cpu, 0x2A5D, 3, r)) return r;  // derived: cycles
      cpu_op_lda_imm<16>(cpu, 0xFD00);
    } else {
      recomp_charge_branch_taken(cpu);
    }
    if (recomp_block_yields(cpu, 0x2A60, 18, r)) return r;  // derived: cycles
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kXSpeed));
    cpu_op_stz<16>(cpu, recomp_dp(cpu, kYSpeed));
    cpu_op_stz<16>(cpu, recomp_dp(cpu, kXAccel));
    cpu_op_sep<0x20>(cpu);
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kGravity));
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x2A6A, 6, r)) return r;  // derived: cycles
  return recomp_rts(cpu, frame, 0x2A6A);
}

// $2A7A: REP #$30 / LDA #3 / JSL $C101AB; $2A83: BCS $2A8E; $2A85: LDA $08 /
// CLC / ADC #$20 / STA $0008,X; $2A8E: SEP #$30.
bool spawn_trail(CpuState *cpu, uint32_t &r) {
  if (recomp_block_yields(cpu, 0x2A7A, 14, r)) return true;  // derived: cycles
  cpu_op_rep<0x30>(cpu);
  cpu_op_lda_imm<16>(cpu, 0x0003);
  if (recomp_call_jsl(cpu, 0x2A7F, kVariants_bank_C1_01AB, 0xC101AB, r)) return true;
  if (recomp_block_yields(cpu, 0x2A83, 2, r)) return true;  // derived: cycles
  if (!cpu->c) {
    if (recomp_block_yields(cpu, 0x2A85, 15, r)) return true;  // derived: cycles
    cpu_op_lda<16>(cpu, recomp_dp(cpu, kY));
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc<16>(cpu, 0x0020);
    cpu_op_sta<16>(cpu, cpu_ea_abs_indexed(cpu, kY, cpu->X));
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x2A8E, 3, r)) return true;  // derived: cycles
  cpu_op_sep<0x30>(cpu);
  return false;
}

// $2A6B: JSL $C101ED; $2A6F: JSL $C01E6D; $2A73: LDA $00D2 / AND #3 /
// BNE $2A90; the trail; $2A90: LDA $17 / BEQ $2A98; $2A94: LDA #6 /
// STA $03; $2A98: RTS.
uint32_t slide_dash_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x2A6B, 8, r)) return r;  // derived: cycles
  if (recomp_call_jsl(cpu, 0x2A6B, kVariants_bank_C1_01ED, 0xC101ED, r)) return r;
  if (tick_animation(cpu, 0x2A6F, 8, r)) return r;
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kPhaseByte));
  cpu_op_and<8>(cpu, 0x03);
  if (cpu->z) {
    if (spawn_trail(cpu, r)) return r;
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x2A90, 5, r)) return r;  // derived: cycles
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kFrameCtrl));
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0x2A94, 5, r)) return r;  // derived: cycles
    cpu_op_lda_imm<8>(cpu, 0x06);
    cpu_op_sta<8>(cpu, recomp_dp(cpu, kStep));
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x2A98, 6, r)) return r;  // derived: cycles
  return recomp_rts(cpu, frame, 0x2A98);
}

// $2A99: JSL $C01E6D; $2A9D: LDA $17 / BPL $2AAB; $2AA1: LDA #$0A /
// STA $02 / STZ $03 / STZ $4F / STZ $54; $2AAB: RTS.
uint32_t slide_recovery_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (tick_animation(cpu, 0x2A99, 5, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kFrameCtrl));
  if (cpu->n) {
    if (recomp_block_yields(cpu, 0x2AA1, 14, r)) return r;  // derived: cycles
    cpu_op_lda_imm<8>(cpu, 0x0A);
    cpu_op_sta<8>(cpu, recomp_dp(cpu, kSubstate));
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kStep));
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kAttackCount));
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kCommandMove));
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x2AAB, 6, r)) return r;  // derived: cycles
  return recomp_rts(cpu, frame, 0x2AAB);
}

}  // namespace

uint32_t bank_C1_2674_body(CpuState *cpu) { return overhead_probe_body(cpu); }
uint32_t bank_C1_2A2F_body(CpuState *cpu) { return slide_start_body(cpu); }
uint32_t bank_C1_2A48_body(CpuState *cpu) { return slide_windup_body(cpu); }
uint32_t bank_C1_2A6B_body(CpuState *cpu) { return slide_dash_body(cpu); }
uint32_t bank_C1_2A99_body(CpuState *cpu) { return slide_recovery_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C1_2674, {0xC1267A, RecompSiteForm::kJsl, 0xC1070D}, {0xC12690, RecompSiteForm::kJsl, 0xC1070D})
GAME_SITES(bank_C1_2A2F, {0xC12A35, RecompSiteForm::kJsl, 0xC01E8F}, {0xC12A3F, RecompSiteForm::kJsl, 0xC01631})
GAME_SITES(bank_C1_2A48, {0xC12A48, RecompSiteForm::kJsl, 0xC01E6D})
GAME_SITES(bank_C1_2A6B, {0xC12A6B, RecompSiteForm::kJsl, 0xC101ED}, {0xC12A6F, RecompSiteForm::kJsl, 0xC01E6D},
           {0xC12A7F, RecompSiteForm::kJsl, 0xC101AB})
GAME_SITES(bank_C1_2A99, {0xC12A99, RecompSiteForm::kJsl, 0xC01E6D})
