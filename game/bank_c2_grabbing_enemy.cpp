// Bank $C2 grabbing enemy: seizes the player in its first pass, holds it
// beside itself, drains a hit point every 16 passes and lets go after
// sixteen drains, 31 input events or the player's defeat; then it removes
// itself and counts one up in enemy_tally.
//
// Our own reconstruction of the guest code: the type handler (up to its
// state table at $E77E), the waiting, struggle and removal states fill their
// spans exactly, so their blocks are named; the catch does not fill its span,
// so only its entry and the return points of its checked calls are. Every
// cycle total is derived.
#include "game/object_code.h"

using namespace object_code;

namespace {

constexpr uint8_t kDrainTimer = 0x1A, kEscapeCount = 0x1B, kDrainCount = 0x1E;
constexpr uint8_t kHolding = 4, kRemoval = 6, kWaiting = 2;
constexpr uint16_t kPlayerX = 0x0C05, kPlayerType = 0x0C0A, kPlayerAttr = 0x0C14, kPlayerHitPoints = 0x0C35,
                   kKnockbackDir = 0x0C4B, kHoldMarker = 0x0C6A, kFirstMainHitPoints = 0x17B5, kEnemyTally = 0x0BAD;
// hold_offset_table rows and grabber_shift_table words, read through DB.
constexpr uint16_t kHoldXFacingRight = 0xABC9, kHoldY = 0xABCB, kHoldXFacingLeft = 0xABDD, kShiftRight = 0xABF1,
                   kShiftLeft = 0xABF7;

constexpr RecompTableEntry kGrabberStates[] = {{0xE786, kVariants_bank_C2_E786},
                                               {0xE870, kVariants_bank_C2_E870},
                                               {0xE87D, kVariants_bank_C2_E87D},
                                               {0xE8A9, kVariants_bank_C2_E8A9}};

// LDA #6 / STA $01, and STZ $02 / STZ $03 unless kept; then
// LDA $0C14 / AND #$40 / STA $0C4B.
void to_removal(CpuState *cpu, bool clear_substate) {
  store_imm(cpu, kState, kRemoval);
  if (clear_substate) {
    stz(cpu, kSubstate);
    stz(cpu, kStep);
  }
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kPlayerAttr));
  cpu_op_and<8>(cpu, 0x40);
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kKnockbackDir));
}

// The hold step, $E715-$E76F: true with r when the routine ends.
// $E715: LDA $01 / CMP #4 / BNE $E770; $E71B: LDA $0C6A / BNE $E734;
// $E720: the removal without a release, LDA #3 / JSL $C01E8F at $E72E;
// $E732: BRA $E770; $E734: LDA $1A / AND #$0F / DEC A / STA $1A /
// BNE $E770; $E73D: LDA $17B5 / CMP #$40 / BPL $E747; $E744: INC $17B5;
// $E747: LDA #$2A / JSL $C01606; $E74D: LDA #1 / JSL $C11B9E; $E753:
// LDA $0C35 / BEQ $E760; $E758: DEC $1E / BNE $E770; $E75C: JSL $C11B54;
// $E760: the removal.
bool hold_step(CpuState *cpu, uint32_t &r) {
  if (recomp_block_yields(cpu, 0xE715, kLdaDp + kLdaImm + kBranch, r)) return true;
  lda(cpu, kState);
  cpu_op_cmp<8>(cpu, kHolding);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
    return false;
  }
  if (recomp_block_yields(cpu, 0xE71B, 6, r)) return true;
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kHoldMarker));
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xE720, 25, r)) return true;
    to_removal(cpu, false);
    cpu_op_lda_imm<8>(cpu, 3);
    if (jsl_then(cpu, 0xE72E, kVariants_bank_C0_1E8F, 0xC01E8F, kBra, r)) return true;
    return false;
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xE734, 12, r)) return true;
  lda(cpu, kDrainTimer);
  cpu_op_and<8>(cpu, 0x0F);
  cpu_op_dec_a<8>(cpu);
  sta(cpu, kDrainTimer);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
    return false;
  }
  if (recomp_block_yields(cpu, 0xE73D, 8, r)) return true;
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kFirstMainHitPoints));
  cpu_op_cmp<8>(cpu, 0x40);
  if (cpu->n) {
    if (recomp_block_yields(cpu, 0xE744, 6, r)) return true;
    cpu_op_inc_mem<8>(cpu, cpu_ea_abs(cpu, kFirstMainHitPoints));
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xE747, kLdaImm + kJsl, r)) return true;
  cpu_op_lda_imm<8>(cpu, 0x2A);
  if (jsl_then(cpu, 0xE749, kVariants_bank_C0_1606, 0xC01606, kLdaImm + kJsl, r)) return true;
  cpu_op_lda_imm<8>(cpu, 1);
  if (jsl_then(cpu, 0xE74F, kVariants_bank_C1_1B9E, 0xC11B9E, 6, r)) return true;
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kPlayerHitPoints));
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0xE758, kIncDp + kBranch, r)) return true;
    dec(cpu, kDrainCount);
    if (!cpu->z) {
      recomp_charge_branch_taken(cpu);
      return false;
    }
    if (recomp_block_yields(cpu, 0xE75C, kJsl, r)) return true;
    if (recomp_call_jsl(cpu, 0xE75C, kVariants_bank_C1_1B54, 0xC11B54, r)) return true;
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xE760, 21, r)) return true;
  to_removal(cpu, true);
  return false;
}

// $E715: the hold step; $E770: LDX $01 / JSR ($E77E,X) at $E772; $E775:
// JSL $C01E6D; $E779: JSL $C01F0A; $E77D: RTS.
uint32_t handler(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (hold_step(cpu, r)) return r;
  if (recomp_block_yields(cpu, 0xE770, kLdaDp + 8, r)) return r;
  ldx(cpu, kState);
  if (recomp_resolved_call(cpu, 0xE772, 0xE77E, kGrabberStates, 4, r)) return r;
  if (recomp_block_yields(cpu, 0xE775, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE775, kVariants_bank_C0_1E6D, 0xC01E6D, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE779, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xE77D);
}

// One placement, 16-bit accumulator: LDA $05 / CLC (SEC) / ADC shift
// (SBC) / STA $05, the shift a word of grabber_shift_table at shift_table +
// Y or an immediate; CLC / ADC hold_x,X / STA $0C05.
void place_horizontally(CpuState *cpu, uint16_t shift, bool from_table, bool subtract, uint16_t hold_x) {
  lda16(cpu, kX);
  cpu_op_set_carry(cpu, subtract);
  const uint16_t amount =
      from_table ? cpu_bus_read16(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, shift), cpu->Y)) : shift;
  cpu_op_add<16>(cpu, amount, subtract);
  sta16(cpu, kX);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, hold_x), cpu->X));
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, kPlayerX));
}

// LDA $08 / CLC (SEC) / ADC #7 (SBC #$2F) / STA $08 / CLC /
// ADC $ABCB,X / STA $0C08, 16-bit.
void place_vertically(CpuState *cpu, bool table_placement) {
  lda16(cpu, kY);
  cpu_op_set_carry(cpu, !table_placement);
  cpu_op_add<16>(cpu, table_placement ? 7 : 0x2F, !table_placement);
  sta16(cpu, kY);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kHoldY), cpu->X));
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, kPlayerY));
}

// $E786: LDA #$10 / STA $1E / JSL $C11B31 at $E78A; $E78E: LDA #2 /
// STA $01 / STZ $02 / STZ $03 / STA $0F / LDA #$53 / STA $12 /
// LDA $7EFE7C / STA $15 / LDA $7EFEFC / ORA #$20 / ORA $14 / STA $14 /
// AND #$40 / BEQ; LDA #$40 / TRB $0C14 / BRA; LDA #$40 / TSB $0C14;
// LDA $0C0A / ASL A / ASL A / TAX / LDY $0B / LDA $35 / BNE fixed; table
// and fixed placements: BIT $14 / BVC, REP #$20 and one horizontal
// placement per facing, then the vertical one; SEP #$20 / LDA #2 /
// JSL $C01E8F at $E83C; $E840: RTS.
uint32_t catch_player(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE786, kLdaImm + kStaDp + kJsl, r)) return r;
  store_imm(cpu, kDrainCount, 0x10);
  if (jsl_then(cpu, 0xE78A, kVariants_bank_C1_1B31, 0xC11B31, 44, r)) return r;
  store_imm(cpu, kState, kWaiting);
  stz(cpu, kSubstate);
  stz(cpu, kStep);
  sta(cpu, kDrawMode);
  store_imm(cpu, kAnimSet, 0x53);
  load_tile_base(cpu, 0x7C);
  load_set_attr(cpu, 0x7C);
  cpu_op_ora<8>(cpu, 0x20);
  cpu_op_ora_mem<8>(cpu, recomp_dp(cpu, kOamAttr));
  sta(cpu, kOamAttr);
  cpu_op_and<8>(cpu, 0x40);
  const bool enemy_faces_right = !cpu->z;
  if (!enemy_faces_right) recomp_charge_branch_taken(cpu);
  recomp_block_unnamed(cpu, enemy_faces_right ? 11 : 8);
  cpu_op_lda_imm<8>(cpu, 0x40);
  if (enemy_faces_right) {
    cpu_op_trb<8>(cpu, cpu_ea_abs(cpu, kPlayerAttr));
  } else {
    cpu_op_tsb<8>(cpu, cpu_ea_abs(cpu, kPlayerAttr));
  }
  recomp_block_unnamed(cpu, 18);
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kPlayerType));
  cpu_op_asl_a<8>(cpu);
  cpu_op_asl_a<8>(cpu);
  cpu_op_tax<8>(cpu);
  cpu_op_ldy<8>(cpu, recomp_dp(cpu, kSubtype));
  lda(cpu, kHitPoints);
  const bool table_placement = cpu->z;
  if (!table_placement) recomp_charge_branch_taken(cpu);
  recomp_block_unnamed(cpu, 5);
  cpu_op_bit_mem<8>(cpu, recomp_dp(cpu, kOamAttr));
  const bool facing_right = cpu->v;
  if (!facing_right) recomp_charge_branch_taken(cpu);
  recomp_block_unnamed(cpu, facing_right ? (table_placement ? 33 : 31) : (table_placement ? 30 : 28));
  cpu_op_rep<0x20>(cpu);
  place_horizontally(cpu, table_placement ? (facing_right ? kShiftRight : kShiftLeft) : 10, table_placement,
                     !table_placement && !facing_right, facing_right ? kHoldXFacingRight : kHoldXFacingLeft);
  recomp_block_unnamed(cpu, table_placement ? 28 : 25);
  place_vertically(cpu, table_placement);
  recomp_block_unnamed(cpu, 13);
  cpu_op_sep<0x20>(cpu);
  cpu_op_lda_imm<8>(cpu, 2);
  if (jsl_then(cpu, 0xE83C, kVariants_bank_C0_1E8F, 0xC01E8F, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xE840);
}

// $E870: LDA $17 / BPL $E87C; $E874: LDA #4 / STA $01 / STZ $02 /
// STZ $03; $E87C: RTS.
uint32_t wait_for_catch(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE870, kLdaDp + kBranch, r)) return r;
  lda(cpu, kFrameCtrl);
  if (cpu->n) {
    if (recomp_block_yields(cpu, 0xE874, 11, r)) return r;
    store_imm(cpu, kState, kHolding);
    stz(cpu, kSubstate);
    stz(cpu, kStep);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xE87C, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xE87C);
}

// $E87D: LDA $03 / BNE $E889; $E881: INC $03 / LDA #$1F / STA $1B /
// STA $1A; $E889: JSL $C10788; $E88D: BEQ $E893; $E88F: DEC $1B /
// BEQ $E894; $E893: RTS; $E894: the removal, JSL $C11B54 at $E8A4;
// $E8A8: RTS.
uint32_t struggle(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE87D, kLdaDp + kBranch, r)) return r;
  lda(cpu, kStep);
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xE881, 13, r)) return r;
    inc(cpu, kStep);
    cpu_op_lda_imm<8>(cpu, 0x1F);
    sta(cpu, kEscapeCount);
    sta(cpu, kDrainTimer);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xE889, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE889, kVariants_bank_C1_0788, 0xC10788, kBranch, r)) return r;
  const auto stay = [&] {
    if (recomp_block_yields(cpu, 0xE893, kRts, r)) return r;
    return recomp_rts(cpu, frame, 0xE893);
  };
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    return stay();
  }
  if (recomp_block_yields(cpu, 0xE88F, kIncDp + kBranch, r)) return r;
  dec(cpu, kEscapeCount);
  if (!cpu->z) return stay();
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xE894, 29, r)) return r;
  to_removal(cpu, true);
  if (jsl_then(cpu, 0xE8A4, kVariants_bank_C1_1B54, 0xC11B54, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xE8A8);
}

// $E8A9: INC $0BAD / JSL $C1084E at $E8AC; $E8B0: RTS.
uint32_t remove(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE8A9, 6 + kJsl, r)) return r;
  cpu_op_inc_mem<8>(cpu, cpu_ea_abs(cpu, kEnemyTally));
  if (jsl_then(cpu, 0xE8AC, kVariants_bank_C1_084E, 0xC1084E, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xE8B0);
}

}  // namespace

uint32_t bank_C2_E715_body(CpuState *cpu) { return handler(cpu); }
uint32_t bank_C2_E786_body(CpuState *cpu) { return catch_player(cpu); }
uint32_t bank_C2_E870_body(CpuState *cpu) { return wait_for_catch(cpu); }
uint32_t bank_C2_E87D_body(CpuState *cpu) { return struggle(cpu); }
uint32_t bank_C2_E8A9_body(CpuState *cpu) { return remove(cpu); }

GAME_SITES(bank_C2_E715, {0xC2E72E, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2E749, RecompSiteForm::kJsl, 0xC01606},
           {0xC2E74F, RecompSiteForm::kJsl, 0xC11B9E}, {0xC2E75C, RecompSiteForm::kJsl, 0xC11B54},
           {0xC2E772, RecompSiteForm::kIndexedCall, 0xC2E77E}, {0xC2E775, RecompSiteForm::kJsl, 0xC01E6D},
           {0xC2E779, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_E786, {0xC2E78A, RecompSiteForm::kJsl, 0xC11B31}, {0xC2E83C, RecompSiteForm::kJsl, 0xC01E8F})
GAME_SITES(bank_C2_E87D, {0xC2E889, RecompSiteForm::kJsl, 0xC10788}, {0xC2E8A4, RecompSiteForm::kJsl, 0xC11B54})
GAME_SITES(bank_C2_E8A9, {0xC2E8AC, RecompSiteForm::kJsl, 0xC1084E})
