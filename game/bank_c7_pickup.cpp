// Bank $C7: the pickup actor that raises a reserve count for every third
// pickup collected, the condition test some foes call to learn whether to
// finish themselves off, and the display object placed by its substate.
//
// The routines' descriptions give no block starts or cycle totals: every
// block start, return site and cycle total here is derived.
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

constexpr uint8_t kState = 0x01, kSubstate = 0x02, kStep = 0x03, kX = 0x05, kY = 0x08, kSubtype = 0x0B,
                  kDrawMode = 0x0F, kAnimSet = 0x12, kOamAttr = 0x14, kTileBase = 0x15, kCollisionShape = 0x27,
                  kHitPoints = 0x35;
constexpr uint16_t kPickupTally = 0x0BA0, kReserveIndex = 0x0B77, kReserveCounts = 0x0B7E, kStageMode = 0x0B72,
                   kReferenceObject = 0x0BA3, kYPositionTable = 0xB46C;

void store_dp_imm(CpuState *cpu, uint8_t offset, uint8_t value) {
  cpu_op_lda_imm<8>(cpu, value);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, offset));
}

// LDA #sound / JSL $C01631 at site, then (site + 4) what follows / JML $C1084E.
uint32_t collected(CpuState *cpu, const RecompFrame &frame, uint8_t sound, uint16_t block, uint64_t cycles,
                   uint16_t site, uint16_t return_block, bool clears_tally) {
  uint32_t r;
  if (recomp_block_yields(cpu, block, cycles, r)) return r;
  cpu_op_lda_imm<8>(cpu, sound);
  if (recomp_call_jsl(cpu, site, kVariants_bank_C0_1631, 0xC01631, r)) return r;
  if (recomp_block_yields(cpu, return_block, clears_tally ? 8 : 4, r)) return r;
  if (clears_tally) cpu_op_stz<8>(cpu, cpu_ea_abs(cpu, kPickupTally));
  const uint16_t jump = clears_tally ? return_block + 3 : return_block;
  return recomp_tail_call(cpu, frame, jump, kVariants_bank_C1_084E, 0xC1084E);
}

// $58BD: LDA $01 / BNE $58E0; $58C1: INC $01 / LDA #$06 / STA $12 /
// STZ $15 / LDA #$22 / STA $14 / LDA #$0B / JSL $C01E8F; $58D3: LDA #$0A /
// STA $0F / REP #$20 / LDA #$A9DD / STA $27 / SEP #$20.
// $58E0: JSL $C100FE; $58E4: BCC $58EA; $58E6: JML $C1083F.
// $58EA: JSL $C2F8AE; $58EE: BNE $58F8; $58F0: JSL $C01E6D; $58F4:
// JML $C01F0A. $58F8: INC $0BA0 / LDA $0BA0 / CMP #$03 / BCC $591D;
// $5902: LDX $0B77 / LDA $0B7E,X / INC A / CMP #$09 / BCS $5910;
// $590D: STA $0B7E,X; $5910: LDA #$34 / JSL $C01631; $5916: STZ $0BA0 /
// JML $C1084E. $591D: LDA #$30 / JSL $C01631; $5923: JML $C1084E.
uint32_t pickup_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x58BD, 5, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kState));
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0x58C1, 28, r)) return r;
    cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kState));
    store_dp_imm(cpu, kAnimSet, 0x06);
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kTileBase));
    store_dp_imm(cpu, kOamAttr, 0x22);
    cpu_op_lda_imm<8>(cpu, 0x0B);
    if (recomp_call_jsl(cpu, 0x58CF, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
    if (recomp_block_yields(cpu, 0x58D3, 18, r)) return r;
    store_dp_imm(cpu, kDrawMode, 0x0A);
    cpu_op_rep<0x20>(cpu);
    cpu_op_lda_imm<16>(cpu, 0xA9DD);
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kCollisionShape));
    cpu_op_sep<0x20>(cpu);
  }
  if (recomp_block_yields(cpu, 0x58E0, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0x58E0, kVariants_bank_C1_00FE, 0xC100FE, r)) return r;
  if (recomp_block_yields(cpu, 0x58E4, 2, r)) return r;
  if (cpu->c) {
    if (recomp_block_yields(cpu, 0x58E6, 4, r)) return r;
    return recomp_tail_call(cpu, frame, 0x58E6, kVariants_bank_C1_083F, 0xC1083F);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0x58EA, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0x58EA, kVariants_bank_C2_F8AE, 0xC2F8AE, r)) return r;
  if (recomp_block_yields(cpu, 0x58EE, 2, r)) return r;
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0x58F0, 8, r)) return r;
    if (recomp_call_jsl(cpu, 0x58F0, kVariants_bank_C0_1E6D, 0xC01E6D, r)) return r;
    if (recomp_block_yields(cpu, 0x58F4, 4, r)) return r;
    return recomp_tail_call(cpu, frame, 0x58F4, kVariants_bank_C0_1F0A, 0xC01F0A);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0x58F8, 14, r)) return r;
  cpu_op_inc_mem<8>(cpu, cpu_ea_abs(cpu, kPickupTally));
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kPickupTally));
  cpu_op_cmp<8>(cpu, 0x03);
  if (!cpu->c) {
    recomp_charge_branch_taken(cpu);
    return collected(cpu, frame, 0x30, 0x591D, 10, 0x591F, 0x5923, false);
  }
  if (recomp_block_yields(cpu, 0x5902, 14, r)) return r;
  cpu_op_ldx<8>(cpu, cpu_ea_abs(cpu, kReserveIndex));
  cpu_op_lda<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kReserveCounts), cpu->X));
  cpu_op_inc_a<8>(cpu);
  cpu_op_cmp<8>(cpu, 0x09);
  if (cpu->c) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0x590D, 5, r)) return r;
    cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kReserveCounts, cpu->X));
  }
  return collected(cpu, frame, 0x34, 0x5910, 10, 0x5912, 0x5916, true);
}

// SEP #$30 / LDA #answer / RTL at $5D62 (0) or $5D67 (1).
uint32_t answer(CpuState *cpu, const RecompFrame &frame, bool yes) {
  uint32_t r;
  const uint16_t block = yes ? 0x5D67 : 0x5D62;
  if (recomp_block_yields(cpu, block, 11, r)) return r;
  cpu_op_sep<0x30>(cpu);
  cpu_op_lda_imm<8>(cpu, yes ? 1 : 0);
  return recomp_rtl(cpu, frame, block + 4);
}

// $5D2D: LDA $0B72 / CMP #$03 / BNE $5D62; $5D34: LDA $35 / BEQ $5D62;
// $5D38: REP #$10 / LDX $0BA3 / LDA $0001,X / BEQ $5D62; $5D42: CMP #$02 /
// BNE $5D51; $5D46: REP #$20 / LDA $08 / CMP #$0738 / BCS $5D67;
// $5D4F: BRA $5D62. $5D51: CMP #$06 / BCC $5D62; $5D55: REP #$20 /
// LDA $0008,X / SEC / SBC #$0004 / CMP $08 / BCC $5D67; then the answers.
uint32_t condition_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  // Each test's block ends with a branch to the answer, taken when true.
  auto branch = [&](bool taken) {
    if (taken) recomp_charge_branch_taken(cpu);
    return taken;
  };
  if (recomp_block_yields(cpu, 0x5D2D, 8, r)) return r;
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kStageMode));
  cpu_op_cmp<8>(cpu, 0x03);
  if (branch(!cpu->z)) return answer(cpu, frame, false);
  if (recomp_block_yields(cpu, 0x5D34, 5, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kHitPoints));
  if (branch(cpu->z)) return answer(cpu, frame, false);
  if (recomp_block_yields(cpu, 0x5D38, 15, r)) return r;
  cpu_op_rep<0x10>(cpu);
  cpu_op_ldx<16>(cpu, cpu_ea_abs(cpu, kReferenceObject));
  cpu_op_lda<8>(cpu, cpu_ea_abs_indexed(cpu, 0x0001, cpu->X));
  if (branch(cpu->z)) return answer(cpu, frame, false);
  if (recomp_block_yields(cpu, 0x5D42, 4, r)) return r;
  cpu_op_cmp<8>(cpu, 0x02);
  if (!branch(!cpu->z)) {
    if (recomp_block_yields(cpu, 0x5D46, 12, r)) return r;
    cpu_op_rep<0x20>(cpu);
    cpu_op_lda<16>(cpu, recomp_dp(cpu, kY));
    cpu_op_cmp<16>(cpu, 0x0738);
    if (branch(cpu->c)) return answer(cpu, frame, true);
    if (recomp_block_yields(cpu, 0x5D4F, 3, r)) return r;
    return answer(cpu, frame, false);
  }
  if (recomp_block_yields(cpu, 0x5D51, 4, r)) return r;
  cpu_op_cmp<8>(cpu, 0x06);
  if (branch(!cpu->c)) return answer(cpu, frame, false);
  if (recomp_block_yields(cpu, 0x5D55, 20, r)) return r;
  cpu_op_rep<0x20>(cpu);
  cpu_op_lda<16>(cpu, cpu_ea_abs_indexed(cpu, 0x0008, cpu->X));
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc<16>(cpu, 0x0004);
  cpu_op_cmp_mem<16>(cpu, recomp_dp(cpu, kY));
  return answer(cpu, frame, branch(!cpu->c));
}

// $5F3A: LDA $0B / CMP #$02 / BNE $5F45; $5F40: JSL $C01F0A; $5F44: RTS.
// $5F45: LDX $02 / LDA $03 / BEQ $5F58; $5F4B: STZ $03 / LDA #$01 /
// JSL $C01E8F; $5F53: JSL $C01F0A; $5F57: RTS. $5F58: LDA $B46C,X /
// STA $08 / JSL $C01E6D; $5F61: JSL $C01F0A; $5F65: RTS.
uint32_t display_frame(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  // JSL $C01F0A at site, then the RTS after it.
  auto draw_and_return = [&](uint16_t site) {
    if (recomp_block_yields(cpu, site, 8, r)) return r;
    if (recomp_call_jsl(cpu, site, kVariants_bank_C0_1F0A, 0xC01F0A, r)) return r;
    if (recomp_block_yields(cpu, site + 4, 6, r)) return r;
    return recomp_rts(cpu, frame, site + 4);
  };
  if (recomp_block_yields(cpu, 0x5F3A, 7, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kSubtype));
  cpu_op_cmp<8>(cpu, 0x02);
  if (cpu->z) return draw_and_return(0x5F40);
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0x5F45, 8, r)) return r;
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, kSubstate));
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kStep));
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0x5F4B, 13, r)) return r;
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kStep));
    cpu_op_lda_imm<8>(cpu, 0x01);
    if (recomp_call_jsl(cpu, 0x5F4F, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
    return draw_and_return(0x5F53);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0x5F58, 15, r)) return r;
  cpu_op_lda<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kYPositionTable), cpu->X));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kY));
  if (recomp_call_jsl(cpu, 0x5F5D, kVariants_bank_C0_1E6D, 0xC01E6D, r)) return r;
  return draw_and_return(0x5F61);
}

uint32_t display_frame_body(CpuState *cpu) { return display_frame(cpu, recomp_prologue(cpu)); }

// $5F11: LDA #$02 / STA $01 / STA $0F / LDA #$79 / STA $12 / LDA $0B /
// BNE $5F2E; $5F1F: LDA #$2A / STA $14 / LDA #$48 / STA $05 / STZ $06 /
// STZ $09 / JMP $5F32; $5F2E: LDA #$2C / STA $14; $5F32: STZ $15 / LDA $0B /
// JSL $C01E8F, returning into $5F3A.
uint32_t display_init_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x5F11, 18, r)) return r;
  cpu_op_lda_imm<8>(cpu, 0x02);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kState));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kDrawMode));
  store_dp_imm(cpu, kAnimSet, 0x79);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kSubtype));
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0x5F1F, 19, r)) return r;
    store_dp_imm(cpu, kOamAttr, 0x2A);
    store_dp_imm(cpu, kX, 0x48);
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kX + 1));
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kY + 1));
  } else {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0x5F2E, 5, r)) return r;
    store_dp_imm(cpu, kOamAttr, 0x2C);
  }
  if (recomp_block_yields(cpu, 0x5F32, 14, r)) return r;
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kTileBase));
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kSubtype));
  if (recomp_call_jsl(cpu, 0x5F36, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
  return display_frame(cpu, frame);
}

}  // namespace

uint32_t bank_C7_58BD_body(CpuState *cpu) { return pickup_body(cpu); }
uint32_t bank_C7_5D2D_body(CpuState *cpu) { return condition_body(cpu); }
uint32_t bank_C7_5F11_body(CpuState *cpu) { return display_init_body(cpu); }
uint32_t bank_C7_5F3A_body(CpuState *cpu) { return display_frame_body(cpu); }


// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C7_58BD, {0xC758CF, RecompSiteForm::kJsl, 0xC01E8F}, {0xC758E0, RecompSiteForm::kJsl, 0xC100FE},
           {0xC758E6, RecompSiteForm::kJml, 0xC1083F}, {0xC758EA, RecompSiteForm::kJsl, 0xC2F8AE},
           {0xC758F0, RecompSiteForm::kJsl, 0xC01E6D}, {0xC758F4, RecompSiteForm::kJml, 0xC01F0A},
           {0xC75912, RecompSiteForm::kJsl, 0xC01631}, {0xC75919, RecompSiteForm::kJml, 0xC1084E},
           {0xC7591F, RecompSiteForm::kJsl, 0xC01631}, {0xC75923, RecompSiteForm::kJml, 0xC1084E})
GAME_SITES(bank_C7_5F11, {0xC75F36, RecompSiteForm::kJsl, 0xC01E8F})
GAME_SITES(bank_C7_5F3A, {0xC75F40, RecompSiteForm::kJsl, 0xC01F0A}, {0xC75F4F, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC75F53, RecompSiteForm::kJsl, 0xC01F0A}, {0xC75F5D, RecompSiteForm::kJsl, 0xC01E6D},
           {0xC75F61, RecompSiteForm::kJsl, 0xC01F0A})
