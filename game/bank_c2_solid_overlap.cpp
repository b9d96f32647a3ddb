// Bank $C2 solid-object overlap: how far the solid box of the object at the
// direct page overlaps the player's ($F460) or that of the record at X
// ($F550). Results in dp_scratch: push_x, push_y, the solid's half-sizes,
// depth_x, depth_y, other_left, other_above, other_shape and the other's
// landing threshold.
//
// Only the entries and the exits are sure guest addresses (the no-overlap
// exit follows from its stated RTS and instructions); the blocks between
// them keep their watchdog and charge without a deadline test. Every
// instruction and cycle total below is derived: the reconstruction puts the
// stated RTS at $F54B/$F54F and $F63D/$F642.
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

constexpr uint8_t kX = 0x05, kY = 0x08, kAttrWord = 0x13, kCollisionShape = 0x27;
// dp_scratch, through the data bank before D is 0 and direct while it is.
constexpr uint8_t kPushX = 0x00, kPushY = 0x02, kHalfSizes = 0x04, kHalfHeight = 0x05, kDepthX = 0x08, kDepthY = 0x0A,
                  kOtherLeft = 0x0C, kOtherAbove = 0x0E, kOtherShape = 0x10, kLanding = 0x14;

// The player as the other object: its fields by absolute address, an
// 8-bit index, the side flags set and read through X.
struct PlayerOther {
  static constexpr int kIndexBits = 8;
  static constexpr uint16_t kEntry = 0xF460,
                            kNoOverlap = 0xF54C;  // derived: PLD / SEP #$32 before the RTS at $F54F
  // derived: cycles of the blocks that differ between the two routines
  static constexpr uint64_t kAfterFirstMirror = 27, kMiddle = 120, kOtherMirror = 7, kOtherSubtract = 15,
                            kMarkSide = 11, kOverlapExit = 20;
  static uint32_t field(CpuState *cpu, uint8_t offset) { return cpu_ea_abs(cpu, uint16_t(0x0C00 + offset)); }
  // SEP #$30 / REP #$21
  static void set_widths(CpuState *cpu) {
    cpu_op_sep<0x30>(cpu);
    cpu_op_rep<0x21>(cpu);
  }
  // LDX #$80 / STX flag + 1: the flag word becomes $8000.
  static void mark_side(CpuState *cpu, uint8_t flag) {
    cpu_op_set_index<8>(cpu, cpu->X, 0x80);
    cpu_op_stx<8>(cpu, cpu_ea_abs(cpu, uint16_t(flag + 1)));
  }
  // LDX flag + 1: N from the flag's high byte.
  static void load_side(CpuState *cpu, uint8_t flag) { cpu_op_ldx<8>(cpu, cpu_ea_abs(cpu, uint16_t(flag + 1))); }
  // SEP #$30 / LDA #$01 / RTS
  static uint32_t overlap_exit(CpuState *cpu, const RecompFrame &frame) {
    cpu_op_sep<0x30>(cpu);
    cpu_op_lda_imm<8>(cpu, 0x01);
    return recomp_rts(cpu, frame, 0xF54B);
  }
  // SEP #$32 / RTS: no load, Z set with the widths.
  static uint32_t no_overlap_exit(CpuState *cpu, const RecompFrame &frame) {
    cpu_op_sep<0x32>(cpu);
    return recomp_rts(cpu, frame, 0xF54F);
  }
};

// The record at X as the other object: 16-bit index, fields X-indexed, the
// side flags set and read through Y; X is kept.
struct IndexedOther {
  static constexpr int kIndexBits = 16;
  static constexpr uint16_t kEntry = 0xF550,
                            kNoOverlap = 0xF63E;  // derived: PLD / LDA #$0000 before the RTS at $F642
  static constexpr uint64_t kAfterFirstMirror = 29, kMiddle = 126, kOtherMirror = 8, kOtherSubtract = 16,
                            kMarkSide = 13, kOverlapExit = 18;
  static uint32_t field(CpuState *cpu, uint8_t offset) {
    return recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, offset), cpu->X);
  }
  // SEP #$20 / REP #$31
  static void set_widths(CpuState *cpu) {
    cpu_op_sep<0x20>(cpu);
    cpu_op_rep<0x31>(cpu);
  }
  // LDY #$8000 / STY flag
  static void mark_side(CpuState *cpu, uint8_t flag) {
    cpu_op_set_index<16>(cpu, cpu->Y, 0x8000);
    cpu_op_sty<16>(cpu, cpu_ea_abs(cpu, flag));
  }
  // LDY flag (direct, D = 0)
  static void load_side(CpuState *cpu, uint8_t flag) { cpu_op_ldy<16>(cpu, recomp_dp(cpu, flag)); }
  // LDA #$0001 / RTS
  static uint32_t overlap_exit(CpuState *cpu, const RecompFrame &frame) {
    cpu_op_lda_imm<16>(cpu, 0x0001);
    return recomp_rts(cpu, frame, 0xF63D);
  }
  // LDA #$0000 / RTS
  static uint32_t no_overlap_exit(CpuState *cpu, const RecompFrame &frame) {
    cpu_op_lda_imm<16>(cpu, 0x0000);
    return recomp_rts(cpu, frame, 0xF642);
  }
};

// AND #$00FF / CMP #$0080 / BCC over / ORA #$FF00: the box byte loaded into
// A's low half, sign-extended.
void sign_extend_box_byte(CpuState *cpu) {
  cpu_op_and<16>(cpu, 0x00FF);
  cpu_op_cmp<16>(cpu, 0x0080);
  if (!cpu->c) {
    recomp_charge_branch_taken(cpu);
    return;
  }
  recomp_block_unnamed(cpu, 3);
  cpu_op_ora<16>(cpu, 0xFF00);
}

// EOR #$FFFF / INC A
void negate_a(CpuState *cpu) {
  cpu_op_eor<16>(cpu, 0xFFFF);
  cpu_op_inc_a<16>(cpu);
}

// BVC over / EOR #$FFFF / INC A, after a BIT of the facing word.
void negate_when_flipped(CpuState *cpu) {
  if (!cpu->v) {
    recomp_charge_branch_taken(cpu);
    return;
  }
  recomp_block_unnamed(cpu, 5);
  negate_a(cpu);
}

// BPL over / EOR #$FFFF / INC A, after loading a side flag.
void negate_unless_plus(CpuState *cpu) {
  if (!cpu->n) {
    recomp_charge_branch_taken(cpu);
    return;
  }
  recomp_block_unnamed(cpu, 5);
  negate_a(cpu);
}

// The other's centre on one axis minus the solid's: SEC / SBC centre /
// BCS over / EOR / INC / the side flag; then CMP sum / BCS none. True when
// the distance is below the sum of the half-sizes, with it in A.
template <class Other>
bool axis_overlaps(CpuState *cpu, uint8_t centre, uint8_t side_flag, uint8_t sum) {
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<16>(cpu, recomp_dp(cpu, centre));
  if (cpu->c) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, Other::kMarkSide);
    negate_a(cpu);
    Other::mark_side(cpu, side_flag);
  }
  recomp_block_unnamed(cpu, 6);
  cpu_op_cmp_mem<16>(cpu, recomp_dp(cpu, sum));
  return !cpu->c;
}

template <class Other>
uint32_t no_overlap(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, Other::kNoOverlap, 14, r)) return r;
  cpu_op_pld(cpu);
  return Other::no_overlap_exit(cpu, frame);
}

// A box byte of the other's shape (D = 0): LDY #n / LDA ($10),Y.
template <class Other>
void load_other_box_byte(CpuState *cpu, uint8_t n) {
  cpu_op_set_index<Other::kIndexBits>(cpu, cpu->Y, n);
  cpu_op_lda<16>(cpu, recomp_dp_indirect_y_read(cpu, kOtherShape));
}

// The 8-bit sum of the two half-sizes at one of $04/$05 into $08/$0A:
// INY / LDA ($10),Y / CLC / ADC half / STA sum (the first uses LDY #2).
template <class Other>
void add_half_size(CpuState *cpu, uint8_t half, uint8_t sum) {
  cpu_op_lda<8>(cpu, recomp_dp_indirect_y_read(cpu, kOtherShape));
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<8>(cpu, recomp_dp(cpu, half));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, sum));
}

template <class Other>
uint32_t overlap_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, Other::kEntry, 20, r)) return r;
  Other::set_widths(cpu);
  // The solid's centre X, its offset mirrored by its facing.
  cpu_op_lda<16>(cpu, recomp_dp_indirect(cpu, kCollisionShape));
  sign_extend_box_byte(cpu);
  recomp_block_unnamed(cpu, 6);
  cpu_op_bit_mem<16>(cpu, recomp_dp(cpu, kAttrWord));
  negate_when_flipped(cpu);
  recomp_block_unnamed(cpu, Other::kAfterFirstMirror);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kX));
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, kPushX));
  // The solid's centre Y, never mirrored.
  cpu_op_set_index<Other::kIndexBits>(cpu, cpu->Y, 1);
  cpu_op_lda<16>(cpu, recomp_dp_indirect_y_read(cpu, kCollisionShape));
  sign_extend_box_byte(cpu);
  recomp_block_unnamed(cpu, Other::kMiddle);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kY));
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, kPushY));
  cpu_op_step_index<Other::kIndexBits>(cpu, cpu->Y, 1);
  cpu_op_lda<16>(cpu, recomp_dp_indirect_y_read(cpu, kCollisionShape));
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, kHalfSizes));
  // PHD / LDA #0 / TCD: the scratch words directly from here.
  cpu_op_phd(cpu);
  cpu_op_lda_imm<16>(cpu, 0x0000);
  cpu_op_tcd(cpu);
  cpu_op_lda<16>(cpu, Other::field(cpu, kCollisionShape));
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, kOtherShape));
  cpu_op_sep<0x20>(cpu);
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kDepthX + 1));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kDepthY + 1));
  cpu_op_set_index<Other::kIndexBits>(cpu, cpu->Y, 2);
  add_half_size<Other>(cpu, kHalfSizes, kDepthX);
  cpu_op_step_index<Other::kIndexBits>(cpu, cpu->Y, 1);
  add_half_size<Other>(cpu, kHalfHeight, kDepthY);
  cpu_op_step_index<Other::kIndexBits>(cpu, cpu->Y, 1);
  cpu_op_lda<8>(cpu, recomp_dp_indirect_y_read(cpu, kOtherShape));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kLanding));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kLanding + 1));
  cpu_op_rep<0x20>(cpu);
  cpu_op_stz<16>(cpu, recomp_dp(cpu, kOtherLeft));
  cpu_op_stz<16>(cpu, recomp_dp(cpu, kOtherAbove));
  // The other's centre X, mirrored by its own facing.
  cpu_op_lda<16>(cpu, recomp_dp_indirect(cpu, kOtherShape));
  sign_extend_box_byte(cpu);
  recomp_block_unnamed(cpu, Other::kOtherMirror);
  cpu_op_bit_mem<16>(cpu, Other::field(cpu, kAttrWord));
  negate_when_flipped(cpu);
  recomp_block_unnamed(cpu, Other::kOtherSubtract);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, Other::field(cpu, kX));
  if (!axis_overlaps<Other>(cpu, kPushX, kOtherLeft, kDepthX)) return no_overlap<Other>(cpu, frame);
  recomp_block_unnamed(cpu, Other::kIndexBits == 8 ? 26 : 28);
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<16>(cpu, recomp_dp(cpu, kDepthX));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kDepthX));
  // The other's centre Y.
  load_other_box_byte<Other>(cpu, 1);
  sign_extend_box_byte(cpu);
  recomp_block_unnamed(cpu, Other::kOtherSubtract);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, Other::field(cpu, kY));
  if (!axis_overlaps<Other>(cpu, kPushY, kOtherAbove, kDepthY)) return no_overlap<Other>(cpu, frame);
  // Overlap: the depths positive, the pushes signed by the side flags.
  recomp_block_unnamed(cpu, 21);
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<16>(cpu, recomp_dp(cpu, kDepthY));
  negate_a(cpu);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kDepthY));
  Other::load_side(cpu, kOtherAbove);
  negate_unless_plus(cpu);
  recomp_block_unnamed(cpu, 23);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kPushY));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kDepthX));
  negate_a(cpu);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kDepthX));
  Other::load_side(cpu, kOtherLeft);
  negate_unless_plus(cpu);
  recomp_block_unnamed(cpu, Other::kOverlapExit);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kPushX));
  cpu_op_pld(cpu);
  return Other::overlap_exit(cpu, frame);
}

}  // namespace

uint32_t bank_C2_F460_body(CpuState *cpu) { return overlap_body<PlayerOther>(cpu); }
uint32_t bank_C2_F550_body(CpuState *cpu) { return overlap_body<IndexedOther>(cpu); }
