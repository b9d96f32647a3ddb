// Bank $C2 walking foe wait and walk sub-states: the timed wait ($0635),
// the walk to the approach range ($0664), the walk to the attack range
// ($06D5) and the timed wait with its choice of the next action ($074E).
// Each starts with the checks, which may end it; step 0 is its first frame.
//
// Yields name the stated block starts and the calls' return points; the
// other blocks keep their watchdog and charge only. Cycle totals and the
// instructions the descriptions leave open are derived from our
// reconstruction, which puts every stated address in place.
#include "game/bank_c2_walker.h"

namespace walker {

// JSR $0BE4 at site, then JSR $0C0B at site + 3 ($06D5 has only the
// ground check): either may end the routine.
bool run_checks(CpuState *cpu, uint16_t site, bool attack_range, uint32_t &r) {
  if (attack_range) {
    if (recomp_block_yields(cpu, site, 6, r)) return true;
    if (recomp_call_jsr(cpu, site, kVariants_bank_C2_0BE4, 0x0BE4, r)) return true;
    site = uint16_t(site + 3);
  }
  if (recomp_block_yields(cpu, site, 6, r)) return true;
  return recomp_call_jsr(cpu, site, kVariants_bank_C2_0C0B, 0x0C0B, r);
}

// LDA $03 / BNE later: whether this is the first frame.
bool first_frame(CpuState *cpu) {
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kStep));
  if (cpu->z) return true;
  recomp_charge_branch_taken(cpu);
  return false;
}

// INC $03 / LDA #animation / JSL $C01E8F at site.
bool start_animation(CpuState *cpu, uint16_t block, uint8_t animation, uint32_t &r) {
  if (recomp_block_yields(cpu, block, 15, r)) return true;
  cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kStep));
  cpu_op_lda_imm<8>(cpu, animation);
  return recomp_call_jsl(cpu, uint16_t(block + 4), kVariants_bank_C0_1E8F, 0xC01E8F, r);
}

Way probe_the_way(CpuState *cpu, uint16_t block, const Probe (&probes)[3], uint32_t &r) {
  if (recomp_block_yields(cpu, block, 7, r)) return Way::kLeft;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kContactFlags));
  cpu_op_bit_imm<8>(cpu, 0x0C);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
    return Way::kBlocked;
  }
  uint16_t probe_block = uint16_t(block + 6);
  for (const Probe &probe : probes) {
    if (recomp_block_yields(cpu, probe_block, 15, r)) return Way::kLeft;
    store_imm(cpu, kProbeY, probe.dy);
    cpu_op_lda_imm<8>(cpu, probe.dx);
    if (recomp_call_jsl(cpu, uint16_t(probe_block + 6), kVariants_bank_C1_06E6, 0xC106E6, r)) return Way::kLeft;
    if (recomp_block_yields(cpu, uint16_t(probe_block + 10), 4, r)) return Way::kLeft;
    cpu_op_tax<8>(cpu);
    if (!cpu->z) {
      if (&probe != &probes[2]) recomp_charge_branch_taken(cpu);
      return Way::kGround;
    }
    probe_block = uint16_t(probe_block + 13);
  }
  recomp_charge_branch_taken(cpu);
  return Way::kBlocked;
}

uint32_t walk_on(CpuState *cpu, const RecompFrame &frame, uint16_t block) {
  uint32_t r;
  if (recomp_block_yields(cpu, block, 8, r)) return r;
  if (recomp_call_jsl(cpu, block, kVariants_bank_C1_023F, 0xC1023F, r)) return r;
  if (recomp_block_yields(cpu, uint16_t(block + 4), 6, r)) return r;
  return recomp_rts(cpu, frame, uint16_t(block + 4));
}

// The next substate and RTS, in a block of its own at block.
uint32_t end_in(CpuState *cpu, const RecompFrame &frame, uint16_t block, uint8_t substate) {
  uint32_t r;
  if (recomp_block_yields(cpu, block, 14, r)) return r;
  next_substate(cpu, substate);
  return recomp_rts(cpu, frame, uint16_t(block + 6));
}

namespace {

// AND #mask / LDX $0B / CLC / ADC $9734,X / STA $3A: the wait, wrapping at 256.
void set_wait(CpuState *cpu, uint8_t mask) {
  cpu_op_and<8>(cpu, mask);
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, kSubtype));
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kWaitBase), cpu->X));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kTimer));
}

// DEC $3A / BNE: whether the wait ran out.
bool wait_ran_out(CpuState *cpu) {
  cpu_op_dec_mem<8>(cpu, recomp_dp(cpu, kTimer));
  if (cpu->z) return true;
  recomp_charge_branch_taken(cpu);
  return false;
}

// $0676/$06E7: REP #$20 / LDA $41 / BIT $13 / BVS keep / EOR #$FFFF /
// INC A / STA $1A / STZ $1C / SEP #$20 / STZ $1E / RTS: the walk's speed,
// away from the flip bit's side, set once in its first frame.
uint32_t start_walking(CpuState *cpu, const RecompFrame &frame, uint16_t block) {
  uint32_t r;
  if (recomp_block_yields(cpu, block, 13, r)) return r;
  cpu_op_rep<0x20>(cpu);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kWalkSpeed));
  cpu_op_bit_mem<16>(cpu, recomp_dp(cpu, kAttrWord));
  if (cpu->v) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, 5);
    cpu_op_eor<16>(cpu, 0xFFFF);
    cpu_op_inc_a<16>(cpu);
  }
  recomp_block_unnamed(cpu, 20);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kXSpeed));
  cpu_op_stz<16>(cpu, recomp_dp(cpu, kYSpeed));
  cpu_op_sep<0x20>(cpu);
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kGravity));
  return recomp_rts(cpu, frame, uint16_t(block + 0x14));
}

// JSR $0167 at site, then LDX range / JSR $01B8 at site + 5; the carry
// after it at site + 8 (BCC move).
bool face_and_measure(CpuState *cpu, uint16_t site, uint8_t range, uint32_t &r) {
  if (recomp_block_yields(cpu, site, 6, r)) return true;
  if (recomp_call_jsr(cpu, site, kFaceThePlayer, 0x0167, r)) return true;
  if (recomp_block_yields(cpu, uint16_t(site + 3), 9, r)) return true;
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, range));
  if (recomp_call_jsr(cpu, uint16_t(site + 5), kHorizontalDistanceTest, 0x01B8, r)) return true;
  return recomp_block_yields(cpu, uint16_t(site + 8), 2, r);
}

// The walks' ground probes: behind the foe's front, at its front, farther behind.
constexpr Probe kWalkProbes[] = {{0x29, 0xF6}, {0x28, 0x04}, {0x29, 0xF0}};

uint32_t timed_wait_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (run_checks(cpu, 0x0635, true, r)) return r;
  if (recomp_block_yields(cpu, 0x063B, 5, r)) return r;
  if (first_frame(cpu)) {
    if (start_animation(cpu, 0x063F, 0x00, r)) return r;
    if (recomp_block_yields(cpu, 0x0647, 6, r)) return r;
    if (recomp_call_jsr(cpu, 0x0647, kFaceThePlayer, 0x0167, r)) return r;
    if (recomp_block_yields(cpu, 0x064A, 8, r)) return r;
    if (recomp_call_jsl(cpu, 0x064A, kVariants_bank_C1_01D3, 0xC101D3, r)) return r;
    if (recomp_block_yields(cpu, 0x064E, 20, r)) return r;
    set_wait(cpu, 0x07);
    return recomp_rts(cpu, frame, 0x0658);
  }
  if (recomp_block_yields(cpu, 0x0659, 7, r)) return r;
  if (wait_ran_out(cpu)) {
    if (recomp_block_yields(cpu, 0x065D, 8, r)) return r;
    next_substate(cpu, 0x02);
  }
  recomp_block_unnamed(cpu, 6);
  return recomp_rts(cpu, frame, 0x0663);
}

uint32_t approach_walk_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (run_checks(cpu, 0x0664, true, r)) return r;
  if (recomp_block_yields(cpu, 0x066A, 5, r)) return r;
  if (first_frame(cpu)) {
    if (start_animation(cpu, 0x066E, 0x02, r)) return r;
    return start_walking(cpu, frame, 0x0676);
  }
  switch (probe_the_way(cpu, 0x068B, kWalkProbes, r)) {
    case Way::kLeft:
      return r;
    case Way::kBlocked:
      return end_in(cpu, frame, 0x06CE, 0x08);
    case Way::kGround:
      break;
  }
  if (face_and_measure(cpu, 0x06B8, kApproachRangeX, r)) return r;
  if (!cpu->c) {
    recomp_charge_branch_taken(cpu);
    return walk_on(cpu, frame, 0x06C9);
  }
  return end_in(cpu, frame, 0x06C2, 0x06);
}

uint32_t attack_walk_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (run_checks(cpu, 0x06D5, false, r)) return r;
  if (recomp_block_yields(cpu, 0x06D8, 5, r)) return r;
  if (first_frame(cpu)) {
    if (start_animation(cpu, 0x06DC, 0x02, r)) return r;
    if (recomp_block_yields(cpu, 0x06E4, 6, r)) return r;
    if (recomp_call_jsr(cpu, 0x06E4, kFaceThePlayer, 0x0167, r)) return r;
    return start_walking(cpu, frame, 0x06E7);
  }
  uint8_t substate = 0x08;
  switch (probe_the_way(cpu, 0x06FC, kWalkProbes, r)) {
    case Way::kLeft:
      return r;
    case Way::kBlocked:
      if (recomp_block_yields(cpu, 0x0742, 2, r)) return r;  // LDA #$08
      break;
    case Way::kGround:
      if (face_and_measure(cpu, 0x0729, kAttackRangeX, r)) return r;
      if (!cpu->c) {
        recomp_charge_branch_taken(cpu);
        return walk_on(cpu, frame, 0x0749);
      }
      // LDY #$40 / JSR $01CF; BCC far; LDA #$0A / BRA; far: LDA #$10 / BRA.
      if (recomp_block_yields(cpu, 0x0733, 8, r)) return r;
      cpu_op_set_index<8>(cpu, cpu->Y, 0x40);
      if (recomp_call_jsr(cpu, 0x0735, kVerticalDistanceTest, 0x01CF, r)) return r;
      if (recomp_block_yields(cpu, 0x0738, 2, r)) return r;
      if (cpu->c) {
        if (recomp_block_yields(cpu, 0x073A, 5, r)) return r;
        substate = 0x0A;
      } else {
        recomp_charge_branch_taken(cpu);
        if (recomp_block_yields(cpu, 0x073E, 5, r)) return r;
        substate = 0x10;
      }
      cpu_op_lda_imm<8>(cpu, substate);
      break;
  }
  if (substate == 0x08) cpu_op_lda_imm<8>(cpu, substate);
  if (recomp_block_yields(cpu, 0x0744, 12, r)) return r;
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kSubstate));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kStep));
  return recomp_rts(cpu, frame, 0x0748);
}

// $0775 on: the threshold by the two flips (LDY $0B / LDX $9722,Y /
// LDA $0C14 / EOR $14 / AND #$40 / BNE; LDX $972B,Y; STX $0000), a draw
// against it, then 4 or $16 by the $9746 byte and a second draw against
// the high byte of y, or 8 with walk_param $60.
uint32_t choose_next(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0775, 18, r)) return r;
  cpu_op_ldy<8>(cpu, recomp_dp(cpu, kSubtype));
  cpu_op_ldx<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kOppositeThreshold), cpu->Y));
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, 0x0C00 + kAttr));
  cpu_op_eor_mem<8>(cpu, recomp_dp(cpu, kAttr));
  cpu_op_and<8>(cpu, 0x40);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0x0783, 4, r)) return r;
    cpu_op_ldx<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kSameThreshold), cpu->Y));
  }
  if (recomp_block_yields(cpu, 0x0786, 12, r)) return r;
  cpu_op_stx<8>(cpu, cpu_ea_abs(cpu, 0x0000));
  if (recomp_call_jsl(cpu, 0x0789, kVariants_bank_C1_01D3, 0xC101D3, r)) return r;
  if (recomp_block_yields(cpu, 0x078D, 8, r)) return r;
  cpu_op_and<8>(cpu, 0x0F);
  cpu_op_cmp_mem<8>(cpu, cpu_ea_abs(cpu, 0x0000));
  if (cpu->c) {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0x07AC, 13, r)) return r;
    next_substate(cpu, 0x08);
    store_imm(cpu, kWalkParam, 0x60);
    recomp_block_unnamed(cpu, 6);
    return recomp_rts(cpu, frame, 0x07B6);
  }
  if (recomp_block_yields(cpu, 0x0794, 6, r)) return r;
  cpu_op_lda<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kHigherApproachBase), cpu->Y));
  bool four = true;
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0x0799, 8, r)) return r;
    if (recomp_call_jsl(cpu, 0x0799, kVariants_bank_C1_01D3, 0xC101D3, r)) return r;
    if (recomp_block_yields(cpu, 0x079D, 9, r)) return r;
    cpu_op_and<8>(cpu, 0x0F);
    cpu_op_cmp_mem<8>(cpu, recomp_dp(cpu, kYHigh));
    cpu_op_lda_imm<8>(cpu, 0x16);
    four = cpu->c;
    if (!four) recomp_charge_branch_taken(cpu);
  }
  if (four) {
    recomp_block_unnamed(cpu, 2);
    cpu_op_lda_imm<8>(cpu, 0x04);
  }
  if (recomp_block_yields(cpu, 0x07A7, 12, r)) return r;
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kSubstate));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kStep));
  return recomp_rts(cpu, frame, 0x07AB);
}

uint32_t wait_and_choose_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (run_checks(cpu, 0x074E, true, r)) return r;
  if (recomp_block_yields(cpu, 0x0754, 5, r)) return r;
  if (first_frame(cpu)) {
    if (start_animation(cpu, 0x0758, 0x00, r)) return r;
    if (recomp_block_yields(cpu, 0x0760, 8, r)) return r;
    if (recomp_call_jsl(cpu, 0x0760, kVariants_bank_C1_01D3, 0xC101D3, r)) return r;
    if (recomp_block_yields(cpu, 0x0764, 17, r)) return r;
    set_wait(cpu, 0x0F);
    return recomp_tail_call(cpu, frame, 0x076E, kFaceThePlayer, 0xC20167);
  }
  if (recomp_block_yields(cpu, 0x0771, 7, r)) return r;
  if (!wait_ran_out(cpu)) {
    recomp_block_unnamed(cpu, 6);
    return recomp_rts(cpu, frame, 0x07B6);
  }
  return choose_next(cpu, frame);
}

}  // namespace
}  // namespace walker

uint32_t bank_C2_0635_body(CpuState *cpu) { return walker::timed_wait_body(cpu); }
uint32_t bank_C2_0664_body(CpuState *cpu) { return walker::approach_walk_body(cpu); }
uint32_t bank_C2_06D5_body(CpuState *cpu) { return walker::attack_walk_body(cpu); }
uint32_t bank_C2_074E_body(CpuState *cpu) { return walker::wait_and_choose_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_0635, {0xC20635, RecompSiteForm::kJsr, 0xC20BE4}, {0xC20638, RecompSiteForm::kJsr, 0xC20C0B},
           {0xC20643, RecompSiteForm::kJsl, 0xC01E8F}, {0xC20647, RecompSiteForm::kJsr, 0xC20167},
           {0xC2064A, RecompSiteForm::kJsl, 0xC101D3})
GAME_SITES(bank_C2_0664, {0xC20664, RecompSiteForm::kJsr, 0xC20BE4}, {0xC20667, RecompSiteForm::kJsr, 0xC20C0B},
           {0xC20672, RecompSiteForm::kJsl, 0xC01E8F}, {0xC20697, RecompSiteForm::kJsl, 0xC106E6},
           {0xC206A4, RecompSiteForm::kJsl, 0xC106E6}, {0xC206B1, RecompSiteForm::kJsl, 0xC106E6},
           {0xC206B8, RecompSiteForm::kJsr, 0xC20167}, {0xC206BD, RecompSiteForm::kJsr, 0xC201B8},
           {0xC206C9, RecompSiteForm::kJsl, 0xC1023F})
GAME_SITES(bank_C2_06D5, {0xC206D5, RecompSiteForm::kJsr, 0xC20C0B}, {0xC206E0, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC206E4, RecompSiteForm::kJsr, 0xC20167}, {0xC20708, RecompSiteForm::kJsl, 0xC106E6},
           {0xC20715, RecompSiteForm::kJsl, 0xC106E6}, {0xC20722, RecompSiteForm::kJsl, 0xC106E6},
           {0xC20729, RecompSiteForm::kJsr, 0xC20167}, {0xC2072E, RecompSiteForm::kJsr, 0xC201B8},
           {0xC20735, RecompSiteForm::kJsr, 0xC201CF}, {0xC20749, RecompSiteForm::kJsl, 0xC1023F})
GAME_SITES(bank_C2_074E, {0xC2074E, RecompSiteForm::kJsr, 0xC20BE4}, {0xC20751, RecompSiteForm::kJsr, 0xC20C0B},
           {0xC2075C, RecompSiteForm::kJsl, 0xC01E8F}, {0xC20760, RecompSiteForm::kJsl, 0xC101D3},
           {0xC2076E, RecompSiteForm::kJmp, 0xC20167}, {0xC20789, RecompSiteForm::kJsl, 0xC101D3},
           {0xC20799, RecompSiteForm::kJsl, 0xC101D3})
