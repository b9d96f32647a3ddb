// Bank $C2 hit tests: the box-overlap core over the hitbox tables of bank
// $C7 and the re-arming of the player's last_attacker record.
//
// Only the entries and the returns ($F139, $F1B5, $F236) are given; every
// other block start and every cycle total is derived from our own
// reconstruction of the guest code, and those blocks make no deadline test.
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

// dp_scratch of the hit tests (D = 0 in the overlap test).
constexpr uint8_t kHitResult = 0x00, kAttackerX = 0x04, kAttackerY = 0x06, kDefenderX = 0x08, kDefenderY = 0x0A,
                  kAttackBoxPtr = 0x10, kBodyListPtr = 0x12, kAttackHalfW = 0x14, kAttackHalfH = 0x16,
                  kSumHalfW = 0x18, kSumHalfH = 0x1A, kAttackCx = 0x1C, kAttackCy = 0x1E, kBodyCx = 0x20,
                  kBodyCy = 0x22, kOverlapX = 0x28, kOverlapY = 0x2A, kDefenderPtr = 0x2C, kAttackerPtr = 0x2E;
// BIT $0B and BIT $0D, 16-bit: N and V are bits 7 and 6 of attacker_attr
// ($0C) and defender_attr ($0E), without reading $0D or $0F as attributes.
constexpr uint8_t kAttackerAttrWord = 0x0B, kDefenderAttrWord = 0x0D;
// game_object fields of the defender, through the caller's data bank.
constexpr uint8_t kHitAttackId = 0x30, kLastAttacker = 0x31;
constexpr uint16_t kPlayerLastAttacker = 0x0C31;
constexpr uint8_t kHitboxBank = 0xC7;

// LDA (ptr),Y / AND #$00FF: one record byte, zero-extended.
void load_record_byte(CpuState *cpu, uint8_t ptr) {
  cpu_op_lda<16>(cpu, recomp_dp_indirect_y_read(cpu, ptr));
  cpu_op_and<16>(cpu, 0x00FF);
}

// A BVC, BPL or BCS over EOR #$FFFF / INC A, the negation a block of its own.
void negate_unless_branch(CpuState *cpu, bool branch_taken) {
  if (branch_taken) {
    recomp_charge_branch_taken(cpu);
    return;
  }
  recomp_block_unnamed(cpu, 5);  // derived: EOR # 3, INC A 2
  cpu_op_eor<16>(cpu, 0xFFFF);
  cpu_op_inc_a<16>(cpu);
}

// PHB / LDX #$C7 / PHX / PLB: the hitbox bank, the caller's on the stack.
void enter_hitbox_bank(CpuState *cpu) {
  cpu_op_phb(cpu);
  cpu_op_set_index<8>(cpu, cpu->X, kHitboxBank);
  cpu_op_phx<8>(cpu);
  cpu_op_plb(cpu);
}

// BIT #$0080 / BEQ over ORA #$FF00: the byte sign-extended without touching the carry.
void sign_extend_keeping_carry(CpuState *cpu) {
  cpu_op_bit_imm<16>(cpu, 0x0080);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    return;
  }
  recomp_block_unnamed(cpu, 3);  // derived: ORA # 3
  cpu_op_ora<16>(cpu, 0xFF00);
}

// One axis of a body rectangle from its mirror test on: the mirrored offset
// plus the defender's position is the centre; the centre distance to the
// attack box less the half-size sum is negative on an overlap. True on a miss.
struct RectangleAxis {
  uint8_t defender_pos, body_centre, attack_centre, sum_half;
};
bool rectangle_axis_misses(CpuState *cpu, bool mirrored, const RectangleAxis &axis) {
  negate_unless_branch(cpu, !mirrored);
  recomp_block_unnamed(cpu, 18);  // derived: CLC 2, ADC 4, STA 4, SEC 2, SBC 4, BCS 2
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, axis.defender_pos));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, axis.body_centre));
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<16>(cpu, recomp_dp(cpu, axis.attack_centre));
  negate_unless_branch(cpu, cpu->c);
  recomp_block_unnamed(cpu, 8);  // derived: SEC 2, SBC 4, BCS 2
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<16>(cpu, recomp_dp(cpu, axis.sum_half));
  if (!cpu->c) return false;
  recomp_charge_branch_taken(cpu);
  return true;
}

}  // namespace

// $F13A: SEP #$10 / LDY #$31 / LDA ($2C),Y / CMP $2E / BNE $F159.
// $F144: LDY #$30 / LDA ($2C),Y / hitbox bank / SEP #$20 / LDY #0 /
//        CMP ($10),Y / REP #$20 / BEQ $F1B2; $F157: BRA $F15E.
// $F159: hitbox bank. $F15E: the attack box's half sizes and centres
// (the X centre adds the carry the compare left); $F1A4: hit_result = 1,
// Y = 0, BRA $F1B6. $F1AC/$F1AD: the next rectangle. $F1B2: STZ $00 / PLB /
// RTS. $F1B6: the rectangle loop; $F21F: the hit.
uint32_t bank_C2_F13A_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xF13A, 17, r)) return r;  // derived: 3+2+6+4+2
  cpu_op_sep<kFlagX>(cpu);
  cpu_op_set_index<8>(cpu, cpu->Y, kLastAttacker);
  cpu_op_lda<16>(cpu, recomp_dp_indirect_y_read(cpu, kDefenderPtr));
  cpu_op_cmp_mem<16>(cpu, recomp_dp(cpu, kAttackerPtr));
  if (cpu->z) {
    recomp_block_unnamed(cpu, 35);  // derived: 2+6+3+2+3+4+3+2+5+3+2
    cpu_op_set_index<8>(cpu, cpu->Y, kHitAttackId);
    cpu_op_lda<16>(cpu, recomp_dp_indirect_y_read(cpu, kDefenderPtr));
    enter_hitbox_bank(cpu);
    cpu_op_sep<kFlagM>(cpu);
    cpu_op_set_index<8>(cpu, cpu->Y, 0);
    cpu_op_cmp<8>(cpu, cpu_bus_read8(cpu, recomp_dp_indirect_y_read(cpu, kAttackBoxPtr)));
    cpu_op_rep<kFlagM>(cpu);
    if (cpu->z) {
      // The same attack of the same attacker: a miss without geometry.
      recomp_charge_branch_taken(cpu);
      goto no_hit;
    }
    recomp_block_unnamed(cpu, 3);  // derived: BRA 3
  } else {
    recomp_charge_branch_taken(cpu);
    recomp_block_unnamed(cpu, 12);  // derived: PHB 3, LDX # 2, PHX 3, PLB 4
    enter_hitbox_bank(cpu);
  }
  recomp_block_unnamed(cpu, 46);  // derived: 2+6+3+4+2+6+3+4+2+6+3+3+2
  cpu_op_set_index<8>(cpu, cpu->Y, 1);
  load_record_byte(cpu, kAttackBoxPtr);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kAttackHalfW));
  cpu_op_step_index<8>(cpu, cpu->Y, 1);
  load_record_byte(cpu, kAttackBoxPtr);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kAttackHalfH));
  cpu_op_step_index<8>(cpu, cpu->Y, 1);
  load_record_byte(cpu, kAttackBoxPtr);
  sign_extend_keeping_carry(cpu);
  recomp_block_unnamed(cpu, 6);  // derived: BIT 4, BVC 2
  cpu_op_bit_mem<16>(cpu, recomp_dp(cpu, kAttackerAttrWord));
  negate_unless_branch(cpu, !cpu->v);
  recomp_block_unnamed(cpu, 24);  // derived: ADC 4, STA 4, INY 2, LDA 6, AND 3, BIT # 3, BEQ 2
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kAttackerX));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kAttackCx));
  cpu_op_step_index<8>(cpu, cpu->Y, 1);
  load_record_byte(cpu, kAttackBoxPtr);
  sign_extend_keeping_carry(cpu);
  recomp_block_unnamed(cpu, 6);  // derived: BIT 4, BPL 2
  cpu_op_bit_mem<16>(cpu, recomp_dp(cpu, kAttackerAttrWord));
  negate_unless_branch(cpu, !cpu->n);
  recomp_block_unnamed(cpu, 26);  // derived: CLC 2, ADC 4, STA 4, STZ 4, INC 7, LDY # 2, BRA 3
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kAttackerY));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kAttackCy));
  cpu_op_stz<16>(cpu, recomp_dp(cpu, kHitResult));
  cpu_op_inc_mem<16>(cpu, recomp_dp(cpu, kHitResult));
  cpu_op_set_index<8>(cpu, cpu->Y, 0);
  for (;;) {
    recomp_block_unnamed(cpu, 11);  // derived: LDA 6, AND 3, BEQ 2
    load_record_byte(cpu, kBodyListPtr);
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
      goto no_hit;
    }
    recomp_block_unnamed(cpu, 56);  // derived: 2+4+4+2+6+3+2+4+4+2+6+3+3+2+3+4+2
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kAttackHalfW));
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kSumHalfW));
    cpu_op_step_index<8>(cpu, cpu->Y, 1);
    load_record_byte(cpu, kBodyListPtr);
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kAttackHalfH));
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kSumHalfH));
    cpu_op_step_index<8>(cpu, cpu->Y, 1);
    load_record_byte(cpu, kBodyListPtr);
    // EOR #$0080 / SEC / SBC #$0080: sign-extended.
    cpu_op_eor<16>(cpu, 0x0080);
    cpu_op_set_carry(cpu, 1);
    cpu_op_sbc<16>(cpu, 0x0080);
    cpu_op_bit_mem<16>(cpu, recomp_dp(cpu, kDefenderAttrWord));
    bool missed = rectangle_axis_misses(cpu, cpu->v, {kDefenderX, kBodyCx, kAttackCx, kSumHalfW});
    if (missed) {
      recomp_block_unnamed(cpu, 2);  // derived: INY 2
      cpu_op_step_index<8>(cpu, cpu->Y, 1);
    } else {
      recomp_block_unnamed(cpu, 29);  // derived: STA 4, INY 2, LDA 6, AND 3, EOR 3, SEC 2, SBC 3, BIT 4, BPL 2
      cpu_op_sta<16>(cpu, recomp_dp(cpu, kOverlapX));
      cpu_op_step_index<8>(cpu, cpu->Y, 1);
      load_record_byte(cpu, kBodyListPtr);
      cpu_op_eor<16>(cpu, 0x0080);
      cpu_op_set_carry(cpu, 1);
      cpu_op_sbc<16>(cpu, 0x0080);
      cpu_op_bit_mem<16>(cpu, recomp_dp(cpu, kDefenderAttrWord));
      missed = rectangle_axis_misses(cpu, cpu->n, {kDefenderY, kBodyCy, kAttackCy, kSumHalfH});
    }
    if (!missed) break;
    recomp_block_unnamed(cpu, 12);  // derived: INY 2, INC 7, BRA 3
    cpu_op_step_index<8>(cpu, cpu->Y, 1);
    cpu_op_inc_mem<16>(cpu, recomp_dp(cpu, kHitResult));
  }
  // The hit: the attack recorded in the defender, through the caller's bank.
  recomp_block_unnamed(cpu, 49);  // derived: 4+3+2+5+4+3+4+5+3+4+6+6
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kOverlapY));
  cpu_op_sep<kFlagM | kFlagX>(cpu);
  cpu_op_set_index<8>(cpu, cpu->Y, 0);
  cpu_op_lda<8>(cpu, recomp_dp_indirect_y_read(cpu, kAttackBoxPtr));
  cpu_op_plb(cpu);
  cpu_op_rep<kFlagX>(cpu);
  cpu_op_ldx<16>(cpu, recomp_dp(cpu, kDefenderPtr));
  cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kHitAttackId, cpu->X));
  cpu_op_rep<kFlagM>(cpu);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kAttackerPtr));
  cpu_op_sta<16>(cpu, cpu_ea_abs_indexed(cpu, kLastAttacker, cpu->X));
  return recomp_rts(cpu, frame, 0xF236);
no_hit:
  recomp_block_unnamed(cpu, 14);  // derived: STZ 4, PLB 4, RTS 6
  cpu_op_stz<16>(cpu, recomp_dp(cpu, kHitResult));
  cpu_op_plb(cpu);
  return recomp_rts(cpu, frame, 0xF1B5);
}

// $F12C: REP #$20 / TDC / CMP $0C31 / BNE $F137; $F134: STZ $0C31;
// $F137: SEP #$30 / RTS.
uint32_t bank_C2_F12C_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xF12C, 12, r)) return r;  // derived: REP 3, TDC 2, CMP 5, BNE 2
  cpu_op_rep<kFlagM>(cpu);
  cpu_op_tdc(cpu);
  cpu_op_cmp_mem<16>(cpu, cpu_ea_abs(cpu, kPlayerLastAttacker));
  if (cpu->z) {
    recomp_block_unnamed(cpu, 5);  // derived: STZ 5
    cpu_op_stz<16>(cpu, cpu_ea_abs(cpu, kPlayerLastAttacker));
  } else {
    recomp_charge_branch_taken(cpu);
  }
  recomp_block_unnamed(cpu, 9);  // derived: SEP 3, RTS 6
  cpu_op_sep<kFlagM | kFlagX>(cpu);
  return recomp_rts(cpu, frame, 0xF139);
}
