// Bank $C1 floor, landing and ground movement of the player: the fall
// start, the landing check and the horizontal control (fall-speed limit,
// acceleration toward the walk speed, braking to a stop).
#include <initializer_list>

#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

constexpr uint8_t kSubstate = 0x02, kStep = 0x03, kOamAttr = 0x14, kXSpeed = 0x1A, kYSpeed = 0x1C, kGravity = 0x1E,
                  kXAccel = 0x1F, kContactFlags = 0x2B, kAirborne = 0x2D, kWalkSpeed = 0x43, kWalkAccel = 0x45,
                  kBrakeAccel = 0x47, kAttackCount = 0x4F, kStance = 0x50, kCommandMove = 0x54;
constexpr uint8_t kFloorBit = 0x02;
constexpr uint16_t kFallLimit = 0xFA00;

// LDA $2B / AND #2: the floor bit, Z clear when standing.
void test_floor(CpuState *cpu) {
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kContactFlags));
  cpu_op_and<8>(cpu, kFloorBit);
}

// $16B5: LDA $2B / AND #2 / BNE $16D5; $16BB: REP #$20 / STZ $1C /
// SEP #$20 / LDA #$40 / STA $1E / LDA #6 / STA $02 / STZ $03 / STZ $4F /
// STZ $54 / STZ $50 / LDA #$FF / STA $2D; $16D5: RTS.
uint32_t fall_start_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x16B5, 7, r)) return r;  // derived: cycles
  test_floor(cpu);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0x16BB, 37, r)) return r;  // derived: cycles
    cpu_op_rep<0x20>(cpu);
    cpu_op_stz<16>(cpu, recomp_dp(cpu, kYSpeed));
    cpu_op_sep<0x20>(cpu);
    cpu_op_lda_imm<8>(cpu, 0x40);
    cpu_op_sta<8>(cpu, recomp_dp(cpu, kGravity));
    cpu_op_lda_imm<8>(cpu, 0x06);
    cpu_op_sta<8>(cpu, recomp_dp(cpu, kSubstate));
    for (const uint8_t cleared : {kStep, kAttackCount, kCommandMove, kStance}) cpu_op_stz<8>(cpu, recomp_dp(cpu, cleared));
    cpu_op_lda_imm<8>(cpu, 0xFF);
    cpu_op_sta<8>(cpu, recomp_dp(cpu, kAirborne));
  }
  if (recomp_block_yields(cpu, 0x16D5, 6, r)) return r;  // derived: cycles
  return recomp_rts(cpu, frame, 0x16D5);
}

// $16D6: LDA $2B / AND #2 / BEQ $1709; $16DC: LDA #2 / JSL $C01E8F;
// $16E2: REP #$20 / STZ $1A / STZ $1C / STZ $1F / SEP #$20 / STZ $1E /
// LDA #8 / STA $02 / STZ $03 / STZ $2D / STZ $4F / JSR $1785; $16FB: BCC
// $1701; $16FD: LDA #2 / STA $02; $1701: LDA #$0C / JSL $C01631; $1707:
// SEC / RTS; $1709: CLC / RTS.
uint32_t landing_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x16D6, 7, r)) return r;  // derived: cycles
  test_floor(cpu);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0x1709, 8, r)) return r;  // derived: cycles
    cpu_op_set_carry(cpu, 0);
    return recomp_rts(cpu, frame, 0x170A);
  }
  if (recomp_block_yields(cpu, 0x16DC, 10, r)) return r;  // derived: cycles
  cpu_op_lda_imm<8>(cpu, 0x02);
  if (recomp_call_jsl(cpu, 0x16DE, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
  if (recomp_block_yields(cpu, 0x16E2, 41, r)) return r;  // derived: cycles
  cpu_op_rep<0x20>(cpu);
  for (const uint8_t word : {kXSpeed, kYSpeed, kXAccel}) cpu_op_stz<16>(cpu, recomp_dp(cpu, word));
  cpu_op_sep<0x20>(cpu);
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kGravity));
  cpu_op_lda_imm<8>(cpu, 0x08);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kSubstate));
  for (const uint8_t cleared : {kStep, kAirborne, kAttackCount}) cpu_op_stz<8>(cpu, recomp_dp(cpu, cleared));
  if (recomp_call_jsr(cpu, 0x16F8, kVariants_bank_C1_1785, 0x1785, r)) return r;
  if (recomp_block_yields(cpu, 0x16FB, 2, r)) return r;  // derived: cycles
  if (cpu->c) {
    if (recomp_block_yields(cpu, 0x16FD, 5, r)) return r;  // derived: cycles
    cpu_op_lda_imm<8>(cpu, 0x02);
    cpu_op_sta<8>(cpu, recomp_dp(cpu, kSubstate));
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x1701, 10, r)) return r;  // derived: cycles
  cpu_op_lda_imm<8>(cpu, 0x0C);
  if (recomp_call_jsl(cpu, 0x1703, kVariants_bank_C0_1631, 0xC01631, r)) return r;
  if (recomp_block_yields(cpu, 0x1707, 8, r)) return r;  // derived: cycles
  cpu_op_set_carry(cpu, 1);
  return recomp_rts(cpu, frame, 0x1708);
}

// SEP #$30 / RTS at site, the end of every path but the first.
uint32_t narrow_and_return(CpuState *cpu, const RecompFrame &frame, uint16_t site) {
  cpu_op_sep<0x30>(cpu);
  return recomp_rts(cpu, frame, site);
}

// LDA word / EOR #$FFFF / INC A, with the accumulator 16-bit.
void load_negated(CpuState *cpu, uint8_t word) {
  cpu_op_lda<16>(cpu, recomp_dp(cpu, word));
  cpu_op_eor<16>(cpu, 0xFFFF);
  cpu_op_inc_a<16>(cpu);
}

// Facing left, from $172B with A and X 16-bit: LDA $45 negated / LDX $1A /
// BMI $173B; $1735: LDA $47 negated; $173B: STA $1F / LDA $43 negated /
// CMP $1A / BMI $1749; $1747: STA $1A; $1749: SEP #$30 / RTS.
uint32_t accelerate_left(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0x172B, 15, r)) return r;  // derived: cycles
  load_negated(cpu, kWalkAccel);
  cpu_op_ldx<16>(cpu, recomp_dp(cpu, kXSpeed));
  if (!cpu->n) {
    if (recomp_block_yields(cpu, 0x1735, 9, r)) return r;  // derived: cycles
    load_negated(cpu, kBrakeAccel);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x173B, 19, r)) return r;  // derived: cycles
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kXAccel));
  load_negated(cpu, kWalkSpeed);
  cpu_op_cmp_mem<16>(cpu, recomp_dp(cpu, kXSpeed));
  if (!cpu->n) {
    if (recomp_block_yields(cpu, 0x1747, 4, r)) return r;  // derived: cycles
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kXSpeed));
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x1749, 9, r)) return r;  // derived: cycles
  return narrow_and_return(cpu, frame, 0x174B);
}

// Facing right, $174C: LDX $45 / LDA $1A / BPL $1754; $1752: LDX $47;
// $1754: STX $1F / LDA $43 / CMP $1A / BPL $175E; $175C: STA $1A;
// $175E: SEP #$30 / RTS.
uint32_t accelerate_right(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0x174C, 10, r)) return r;  // derived: cycles
  cpu_op_ldx<16>(cpu, recomp_dp(cpu, kWalkAccel));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kXSpeed));
  if (cpu->n) {
    if (recomp_block_yields(cpu, 0x1752, 4, r)) return r;  // derived: cycles
    cpu_op_ldx<16>(cpu, recomp_dp(cpu, kBrakeAccel));
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x1754, 14, r)) return r;  // derived: cycles
  cpu_op_stx<16>(cpu, recomp_dp(cpu, kXAccel));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kWalkSpeed));
  cpu_op_cmp_mem<16>(cpu, recomp_dp(cpu, kXSpeed));
  if (cpu->n) {
    if (recomp_block_yields(cpu, 0x175C, 4, r)) return r;  // derived: cycles
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kXSpeed));
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x175E, 9, r)) return r;  // derived: cycles
  return narrow_and_return(cpu, frame, 0x1760);
}

// No direction, $1761: REP #$20 / LDA $1A / BPL $176B; $1767: EOR #$FFFF /
// INC A; $176B: CMP $47 / BCS $1776; $176F: STZ $1A / STZ $1F / SEP #$30 /
// RTS; $1776: LDA $47 / LDX $1A / BMI $1780; $177C: EOR #$FFFF / INC A;
// $1780: STA $1F / SEP #$30 / RTS.
uint32_t brake(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0x1761, 9, r)) return r;  // derived: cycles
  cpu_op_rep<0x20>(cpu);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kXSpeed));
  if (cpu->n) {
    if (recomp_block_yields(cpu, 0x1767, 5, r)) return r;  // derived: cycles
    cpu_op_eor<16>(cpu, 0xFFFF);
    cpu_op_inc_a<16>(cpu);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x176B, 6, r)) return r;  // derived: cycles
  cpu_op_cmp_mem<16>(cpu, recomp_dp(cpu, kBrakeAccel));
  if (!cpu->c) {
    if (recomp_block_yields(cpu, 0x176F, 17, r)) return r;  // derived: cycles
    cpu_op_stz<16>(cpu, recomp_dp(cpu, kXSpeed));
    cpu_op_stz<16>(cpu, recomp_dp(cpu, kXAccel));
    return narrow_and_return(cpu, frame, 0x1775);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0x1776, 10, r)) return r;  // derived: cycles
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kBrakeAccel));
  cpu_op_ldx<16>(cpu, recomp_dp(cpu, kXSpeed));
  if (!cpu->n) {
    if (recomp_block_yields(cpu, 0x177C, 5, r)) return r;  // derived: cycles
    cpu_op_eor<16>(cpu, 0xFFFF);
    cpu_op_inc_a<16>(cpu);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x1780, 13, r)) return r;  // derived: cycles
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kXAccel));
  return narrow_and_return(cpu, frame, 0x1784);
}

// $170C: REP #$10 / LDX $1C / CPX #$FA00 / BPL $171A; $1715: LDX #$FA00 /
// STX $1C; $171A: LDX $1A / PHX / JSR $1785; $1720: PLX / STX $1A /
// BCC $1761; $1725: BIT $14 / REP #$20 / BVS $174C; then left, right or none.
uint32_t horizontal_control_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x170C, 12, r)) return r;  // derived: cycles
  cpu_op_rep<0x10>(cpu);
  cpu_op_ldx<16>(cpu, recomp_dp(cpu, kYSpeed));
  cpu_op_cpx<16>(cpu, kFallLimit);
  if (cpu->n) {
    if (recomp_block_yields(cpu, 0x1715, 7, r)) return r;  // derived: cycles
    cpu_op_set_index<16>(cpu, cpu->X, kFallLimit);
    cpu_op_stx<16>(cpu, recomp_dp(cpu, kYSpeed));
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x171A, 14, r)) return r;  // derived: cycles
  cpu_op_ldx<16>(cpu, recomp_dp(cpu, kXSpeed));
  cpu_op_phx(cpu);
  if (recomp_call_jsr(cpu, 0x171D, kVariants_bank_C1_1785, 0x1785, r)) return r;
  if (recomp_block_yields(cpu, 0x1720, 11, r)) return r;  // derived: cycles
  cpu_op_plx(cpu);
  cpu_op_stx<16>(cpu, recomp_dp(cpu, kXSpeed));
  if (!cpu->c) {
    recomp_charge_branch_taken(cpu);
    return brake(cpu, frame);
  }
  if (recomp_block_yields(cpu, 0x1725, 8, r)) return r;  // derived: cycles
  cpu_op_bit_mem<8>(cpu, recomp_dp(cpu, kOamAttr));
  cpu_op_rep<0x20>(cpu);
  if (!cpu->v) return accelerate_left(cpu, frame);
  recomp_charge_branch_taken(cpu);
  return accelerate_right(cpu, frame);
}

}  // namespace

uint32_t bank_C1_16B5_body(CpuState *cpu) { return fall_start_body(cpu); }
uint32_t bank_C1_16D6_body(CpuState *cpu) { return landing_body(cpu); }
uint32_t bank_C1_170C_body(CpuState *cpu) { return horizontal_control_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C1_16D6, {0xC116DE, RecompSiteForm::kJsl, 0xC01E8F}, {0xC116F8, RecompSiteForm::kJsr, 0xC11785},
           {0xC11703, RecompSiteForm::kJsl, 0xC01631})
GAME_SITES(bank_C1_170C, {0xC1171D, RecompSiteForm::kJsr, 0xC11785})
