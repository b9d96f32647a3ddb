// Bank $C2 damage exchange and hit sparks: after a hit test found a hit,
// the facing, the damage from the tables of bank $C7, the spark between
// the two boxes, the hit sound and the hit timers of both records, for hits
// on an object and for an object's hits on the player, completely or by a
// mask of effects.
//
// The entries, call sites and returns are given; every other block start
// and every cycle total is derived from our own reconstruction of the guest
// code, and those blocks make no deadline test.
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

// dp_scratch, through the data bank while D is a record.
constexpr uint16_t kMaskAbs = 0x0000, kSparkDamageAbs = 0x0002, kAttackerAttrAbs = 0x000C,
                   kDefenderAttrAbs = 0x000E, kAttackerPtrAbs = 0x002E;
// dp_scratch with D = 0.
constexpr uint8_t kMask = 0x00, kSparkDamage = 0x02, kAttackerAttr = 0x0C, kRowPtr = 0x10, kRowBank = 0x12,
                  kAttackHalfW = 0x14, kAttackHalfH = 0x16, kAttackCx = 0x1C, kAttackCy = 0x1E, kBodyCx = 0x20,
                  kBodyCy = 0x22, kOverlapX = 0x28, kOverlapY = 0x2A, kAttackerPtr = 0x2E;
// game_object fields.
constexpr uint8_t kX = 0x05, kOamAttr = 0x14, kHitAttackId = 0x30, kHitPoints = 0x35, kHitTimer = 0x36,
                  kDamageClass = 0x37, kHitsLanded = 0x39;
constexpr uint16_t kXAbs = 0x0005, kYAbs = 0x0008, kInUseAbs = 0x0000, kTypeAbs = 0x000A, kSubtypeAbs = 0x000B,
                   kHitsLandedAbs = 0x0039;
constexpr uint16_t kPlayerDrawMode = 0x0C0F, kPlayerHitAttackId = 0x0C30, kPlayerHitPoints = 0x0C35,
                   kPlayerHitTimer = 0x0C36, kPlayerDamageClass = 0x0C37, kPlayerKnockbackDir = 0x0C4B,
                   kPlayerHitSound = 0x0C68;
constexpr uint32_t kDamageTable = 0xC7A768, kObjectDamageTable = 0xC7A7B3;
constexpr uint8_t kDamageBank = 0xC7, kFacing = 0x40, kHitTime = 6, kPoolHitSound = 0x10, kHurtRequest = 2;

// LDA $000C / EOR $000E / AND #$40 / BNE, then LDA $14 / EOR #$40 / STA $14:
// two records facing the same way end up facing each other. The first block
// is charged by the caller.
void facing_toggle(CpuState *cpu) {
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kAttackerAttrAbs));
  cpu_op_eor_mem<8>(cpu, cpu_ea_abs(cpu, kDefenderAttrAbs));
  cpu_op_and<8>(cpu, kFacing);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
    return;
  }
  recomp_block_unnamed(cpu, 8);  // derived: LDA 3, EOR 2, STA 3
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kOamAttr));
  cpu_op_eor<8>(cpu, kFacing);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kOamAttr));
}

// PHD / PEA $0000 / PLD.
void direct_page_zero(CpuState *cpu) {
  cpu_op_phd(cpu);
  cpu_op_push16(cpu, 0x0000);
  cpu_op_pld(cpu);
}

// LDA row / STA $10 / SEP #$20 / LDA #$C7 / STA $12: the damage row as a
// long pointer, the accumulator 16-bit on entry.
void damage_row_pointer(CpuState *cpu, uint32_t row_ea) {
  cpu_op_lda<16>(cpu, row_ea);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kRowPtr));
  cpu_op_sep<kFlagM>(cpu);
  cpu_op_lda_imm<8>(cpu, kDamageBank);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kRowBank));
}

// LDA $30 / AND #$7F / TAY / REP #$20: the damage column.
void damage_column(CpuState *cpu, uint32_t hit_attack_id_ea) {
  cpu_op_lda<8>(cpu, hit_attack_id_ea);
  cpu_op_and<8>(cpu, 0x7F);
  cpu_op_tay<8>(cpu);
  cpu_op_rep<kFlagM>(cpu);
}

// The damage subtraction from its BCS on: a borrow leaves 0. STA target is
// the next block's first instruction, charged by the caller.
void clamp_on_borrow(CpuState *cpu) {
  if (cpu->c) {
    recomp_charge_branch_taken(cpu);
    return;
  }
  recomp_block_unnamed(cpu, 2);  // derived: LDA # 2
  cpu_op_lda_imm<8>(cpu, 0x00);
}

// PLD / LDA $35 / SEC / SBC $0002 / BCS / LDA #0, then STA $35 in a block
// of its own: the object's hit_points less the damage byte.
void object_takes_damage(CpuState *cpu) {
  cpu_op_pld(cpu);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kHitPoints));
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<8>(cpu, cpu_ea_abs(cpu, kSparkDamageAbs));
  clamp_on_borrow(cpu);
}

// A mask routine's object damage step (bits 1 and 6): the column, [LDX
// $37], PHD / PEA / PLD, the row, LDA [$10],Y / STA $02 and the subtraction.
void object_damage_step(CpuState *cpu, bool by_class) {
  recomp_block_unnamed(cpu, by_class ? 70 : 67);  // derived: 14 + 3+2+2+3+(3)+6+4+3+2+3+6+3+5+3+2+4+2
  damage_column(cpu, recomp_dp(cpu, kHitAttackId));
  if (by_class) cpu_op_ldx<8>(cpu, recomp_dp(cpu, kDamageClass));
  direct_page_zero(cpu);
  damage_row_pointer(cpu, by_class ? cpu_ea_long_indexed(kObjectDamageTable, cpu->X) : kDamageTable);
  cpu_op_lda<8>(cpu, recomp_dp_long_y(cpu, kRowPtr));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kSparkDamage));
  object_takes_damage(cpu);
  recomp_block_unnamed(cpu, 3);  // derived: STA 3
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kHitPoints));
}

// The player's damage from damage_table's row of its damage_class: LDA
// $0C30 / AND #$7F / TAY / REP #$20 / LDX $0C37 / LDA $C7A768,X / STA $10 /
// SEP #$21 / LDA #$C7 / STA $12 / LDA $0C35 / SBC [$10],Y / BCS / LDA #0,
// then STA $0C35 in a block of its own (4 cycles, charged by the caller).
// The block of 45 cycles is charged by the caller.
void player_takes_damage(CpuState *cpu) {
  damage_column(cpu, cpu_ea_abs(cpu, kPlayerHitAttackId));
  cpu_op_ldx<8>(cpu, cpu_ea_abs(cpu, kPlayerDamageClass));
  cpu_op_lda<16>(cpu, cpu_ea_long_indexed(kDamageTable, cpu->X));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kRowPtr));
  cpu_op_sep<kFlagM | kFlagC>(cpu);
  cpu_op_lda_imm<8>(cpu, kDamageBank);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kRowBank));
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kPlayerHitPoints));
  cpu_op_sbc_mem<8>(cpu, recomp_dp_long_y(cpu, kRowPtr));
  clamp_on_borrow(cpu);
}

// LDA $0C / AND #$40 / EOR #$40 / STA $0C4B (D = 0): the player is knocked
// away from the attacker's facing.
void knockback_from_facing(CpuState *cpu) {
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kAttackerAttr));
  cpu_op_and<8>(cpu, kFacing);
  cpu_op_eor<8>(cpu, kFacing);
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kPlayerKnockbackDir));
}

// From the BEQ on the attacker's hits_landed: LDA #$10 / BRA, or LDA $0C68;
// then JSL $C01631 at site and its return block.
bool hit_sound(CpuState *cpu, uint16_t site, uint32_t &r) {
  if (!cpu->z) {
    recomp_block_unnamed(cpu, 5);  // derived: LDA # 2, BRA 3
    cpu_op_lda_imm<8>(cpu, kPoolHitSound);
  } else {
    recomp_charge_branch_taken(cpu);
    recomp_block_unnamed(cpu, 4);  // derived: LDA 4
    cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kPlayerHitSound));
  }
  if (recomp_block_yields(cpu, site, 8, r)) return true;  // derived: JSL 8
  return recomp_call_jsl(cpu, site, kVariants_bank_C0_1631, 0xC01631, r);
}

// LDA #6 / STA $36 / STA $0C36: the hit timers of the record and the player.
void both_hit_timers(CpuState *cpu) {
  cpu_op_lda_imm<8>(cpu, kHitTime);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kHitTimer));
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kPlayerHitTimer));
}

// LSR mask / BCC over the bit's step: true when the bit shifted out is set.
bool shift_mask_bit(CpuState *cpu, uint32_t mask_ea) {
  cpu_op_lsr_mem<8>(cpu, mask_ea);
  if (cpu->c) return true;
  recomp_charge_branch_taken(cpu);
  return false;
}

// One axis of the spark's position, from LDA overlap to the BCC: h =
// overlap / 2 (CMP #$8000 / ROR keeps the sign), d = h + the attack box's
// half size; Y = the attack centre compared with the body centre.
void spark_offset(CpuState *cpu, uint8_t overlap, uint8_t half, uint8_t attack_centre, uint8_t body_centre) {
  cpu_op_lda<16>(cpu, recomp_dp(cpu, overlap));
  cpu_op_cmp<16>(cpu, 0x8000);
  cpu_op_ror_a<16>(cpu);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, half));
  cpu_op_ldy<16>(cpu, recomp_dp(cpu, attack_centre));
  cpu_op_cpy_mem<16>(cpu, recomp_dp(cpu, body_centre));
}

// From the BCC: d negated when the attack centre is not below the body
// centre, then CLC / ADC centre / STA field,X opening a block of cycles.
void spark_place(CpuState *cpu, uint8_t attack_centre, uint16_t field, uint64_t cycles) {
  if (cpu->c) {
    recomp_block_unnamed(cpu, 5);  // derived: EOR # 3, INC A 2
    cpu_op_eor<16>(cpu, 0xFFFF);
    cpu_op_inc_a<16>(cpu);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  recomp_block_unnamed(cpu, cycles);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, attack_centre));
  cpu_op_sta<16>(cpu, cpu_ea_abs_indexed(cpu, field, cpu->X));
}

}  // namespace

// $F237: PHP / SEP #$30 / the facing toggle; the column, LDX $37, D = 0,
// the row of object_damage_table, the damage into $02, JSR $F414 at $F268;
// $F26B: LDY #$39 / LDA ($2E),Y / BEQ, the sound, JSL $C01631 at $F278;
// $F27C: PLD, the subtraction; the hit timers; PLP / RTS.
uint32_t bank_C2_F237_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xF237, 18, r)) return r;  // derived: PHP 3, SEP 3, LDA 4, EOR 4, AND 2, BNE 2
  cpu_op_php(cpu);
  cpu_op_sep<kFlagM | kFlagX>(cpu);
  facing_toggle(cpu);
  recomp_block_unnamed(cpu, 60);  // derived: 3+2+2+3+3+4+5+5+6+4+3+2+3+6+3+6
  damage_column(cpu, recomp_dp(cpu, kHitAttackId));
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, kDamageClass));
  direct_page_zero(cpu);
  damage_row_pointer(cpu, cpu_ea_long_indexed(kObjectDamageTable, cpu->X));
  cpu_op_lda<8>(cpu, recomp_dp_long_y(cpu, kRowPtr));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kSparkDamage));
  if (recomp_call_jsr(cpu, 0xF268, kVariants_bank_C2_F414, 0xF414, r)) return r;
  if (recomp_block_yields(cpu, 0xF26B, 9, r)) return r;  // derived: LDY # 2, LDA 5, BEQ 2
  cpu_op_set_index<8>(cpu, cpu->Y, kHitsLanded);
  cpu_op_lda<8>(cpu, recomp_dp_indirect_y_read(cpu, kAttackerPtr));
  if (hit_sound(cpu, 0xF278, r)) return r;
  if (recomp_block_yields(cpu, 0xF27C, 16, r)) return r;  // derived: PLD 5, LDA 3, SEC 2, SBC 4, BCS 2
  object_takes_damage(cpu);
  recomp_block_unnamed(cpu, 22);  // derived: STA 3, LDA # 2, STA 3, STA 4, PLP 4, RTS 6
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kHitPoints));
  both_hit_timers(cpu);
  cpu_op_plp(cpu);
  return recomp_rts(cpu, frame, 0xF291);
}

// $F292: PHP / SEP #$30 / STA $0000, then per bit 0 to 7 LSR $0000 / BCC
// over its step, each a block of 8 (derived); the spark's JSR at $F2E7 and
// its PLD at $F2EA, the sound's JSL at $F303, bit 4's test at $F307; PLP /
// RTS.
uint32_t bank_C2_F292_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  const uint32_t mask = cpu_ea_abs(cpu, kMaskAbs);
  if (recomp_block_yields(cpu, 0xF292, 18, r)) return r;  // derived: PHP 3, SEP 3, STA 4, LSR 6, BCC 2
  cpu_op_php(cpu);
  cpu_op_sep<kFlagM | kFlagX>(cpu);
  cpu_op_sta<8>(cpu, mask);
  if (shift_mask_bit(cpu, mask)) {
    recomp_block_unnamed(cpu, 12);  // derived: LDA 4, EOR 4, AND 2, BNE 2
    facing_toggle(cpu);
  }
  recomp_block_unnamed(cpu, 8);
  if (shift_mask_bit(cpu, mask)) object_damage_step(cpu, true);
  recomp_block_unnamed(cpu, 8);
  if (shift_mask_bit(cpu, mask)) {
    recomp_block_unnamed(cpu, 20);  // derived: PHD 4, PEA 5, PLD 5, JSR 6
    direct_page_zero(cpu);
    if (recomp_call_jsr(cpu, 0xF2E7, kVariants_bank_C2_F414, 0xF414, r)) return r;
    if (recomp_block_yields(cpu, 0xF2EA, 5, r)) return r;  // derived: PLD 5
    cpu_op_pld(cpu);
  }
  recomp_block_unnamed(cpu, 8);
  if (shift_mask_bit(cpu, mask)) {
    // The attacker's hits_landed through a 16-bit index; D stays the object's.
    recomp_block_unnamed(cpu, 18);  // derived: REP 3, LDX 5, LDA 5, SEP 3, BEQ 2
    cpu_op_rep<kFlagX>(cpu);
    cpu_op_ldx<16>(cpu, cpu_ea_abs(cpu, kAttackerPtrAbs));
    cpu_op_lda<8>(cpu, cpu_ea_abs_indexed(cpu, kHitsLandedAbs, cpu->X));
    cpu_op_sep<kFlagX>(cpu);
    if (hit_sound(cpu, 0xF303, r)) return r;
  }
  if (recomp_block_yields(cpu, 0xF307, 8, r)) return r;  // derived: LSR 6, BCC 2
  if (shift_mask_bit(cpu, mask)) {
    recomp_block_unnamed(cpu, 9);  // derived: LDA # 2, STA 3, STA 4
    both_hit_timers(cpu);
  }
  recomp_block_unnamed(cpu, 8);
  if (shift_mask_bit(cpu, mask)) {
    // Face the attacker by position: bit 6 set when the object lies to its left.
    recomp_block_unnamed(cpu, 25);  // derived: REP 3, LDX 5, LDA 4, CMP 6, SEP 3, LDA # 2, BCS 2
    cpu_op_rep<kFlagM | kFlagX>(cpu);
    cpu_op_ldx<16>(cpu, cpu_ea_abs(cpu, kAttackerPtrAbs));
    cpu_op_lda<16>(cpu, recomp_dp(cpu, kX));
    cpu_op_cmp_mem<16>(cpu, cpu_ea_abs_indexed(cpu, kXAbs, cpu->X));
    cpu_op_sep<kFlagM | kFlagX>(cpu);
    cpu_op_lda_imm<8>(cpu, kFacing);
    if (cpu->c) {
      recomp_charge_branch_taken(cpu);
      recomp_block_unnamed(cpu, 5);  // derived: TRB 5
      cpu_op_trb<8>(cpu, recomp_dp(cpu, kOamAttr));
    } else {
      recomp_block_unnamed(cpu, 8);  // derived: TSB 5, BRA 3
      cpu_op_tsb<8>(cpu, recomp_dp(cpu, kOamAttr));
    }
  }
  recomp_block_unnamed(cpu, 8);
  if (shift_mask_bit(cpu, mask)) object_damage_step(cpu, false);
  recomp_block_unnamed(cpu, 8);
  if (shift_mask_bit(cpu, mask)) {
    recomp_block_unnamed(cpu, 5);  // derived: LDA # 2, STA 3
    cpu_op_lda_imm<8>(cpu, kHitTime);
    cpu_op_sta<8>(cpu, recomp_dp(cpu, kHitTimer));
  }
  recomp_block_unnamed(cpu, 10);  // derived: PLP 4, RTS 6
  cpu_op_plp(cpu);
  return recomp_rts(cpu, frame, 0xF366);
}

// $F367: PHP / SEP #$30, D = 0, the knockback direction, the hurt request,
// the player's damage; STA $0C35 / LDA #1 / STA $02 / JSR $F414 at $F3A4;
// $F3A7: PLD, the hit timers, PLP / RTS.
uint32_t bank_C2_F367_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xF367, 82, r)) return r;  // derived: 3+3+4+5+5+3+2+2+4+2+4, the damage 45
  cpu_op_php(cpu);
  cpu_op_sep<kFlagM | kFlagX>(cpu);
  direct_page_zero(cpu);
  knockback_from_facing(cpu);
  cpu_op_lda_imm<8>(cpu, kHurtRequest);
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kPlayerDrawMode));
  player_takes_damage(cpu);
  recomp_block_unnamed(cpu, 15);  // derived: STA 4, LDA # 2, STA 3, JSR 6
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kPlayerHitPoints));
  cpu_op_lda_imm<8>(cpu, 1);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kSparkDamage));
  if (recomp_call_jsr(cpu, 0xF3A4, kVariants_bank_C2_F414, 0xF414, r)) return r;
  if (recomp_block_yields(cpu, 0xF3A7, 24, r)) return r;  // derived: PLD 5, LDA # 2, STA 3, STA 4, PLP 4, RTS 6
  cpu_op_pld(cpu);
  both_hit_timers(cpu);
  cpu_op_plp(cpu);
  return recomp_rts(cpu, frame, 0xF3B0);
}

// $F3B1: PHP / SEP #$30, D = 0, STA $00, then per bit 0 to 4 LSR $00 / BCC
// over its step, each a block of 7 (derived); the spark's JSR at $F3F7, bit
// 3's test at $F3FA; bit 4: PLD, the hit timers, PLP / RTS at $F410; else
// PLD / PLP / RTS at $F413.
uint32_t bank_C2_F3B1_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xF3B1, 30, r)) return r;  // derived: 3+3+4+5+5+3, LSR 5, BCC 2
  cpu_op_php(cpu);
  cpu_op_sep<kFlagM | kFlagX>(cpu);
  direct_page_zero(cpu);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kMask));
  if (shift_mask_bit(cpu, recomp_dp(cpu, kMask))) {
    recomp_block_unnamed(cpu, 11);  // derived: LDA 3, AND 2, EOR 2, STA 4
    knockback_from_facing(cpu);
  }
  recomp_block_unnamed(cpu, 7);
  if (shift_mask_bit(cpu, recomp_dp(cpu, kMask))) {
    recomp_block_unnamed(cpu, 45);  // derived: 4+2+2+3+4+6+4+3+2+3+4+6+2
    player_takes_damage(cpu);
    recomp_block_unnamed(cpu, 4);  // derived: STA 4
    cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kPlayerHitPoints));
  }
  recomp_block_unnamed(cpu, 7);
  if (shift_mask_bit(cpu, recomp_dp(cpu, kMask))) {
    recomp_block_unnamed(cpu, 11);  // derived: LDA # 2, STA 3, JSR 6
    cpu_op_lda_imm<8>(cpu, 1);
    cpu_op_sta<8>(cpu, recomp_dp(cpu, kSparkDamage));
    if (recomp_call_jsr(cpu, 0xF3F7, kVariants_bank_C2_F414, 0xF414, r)) return r;
  }
  if (recomp_block_yields(cpu, 0xF3FA, 7, r)) return r;  // derived: LSR 5, BCC 2
  if (shift_mask_bit(cpu, recomp_dp(cpu, kMask))) {
    recomp_block_unnamed(cpu, 6);  // derived: LDA # 2, STA 4
    cpu_op_lda_imm<8>(cpu, kHurtRequest);
    cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kPlayerDrawMode));
  }
  recomp_block_unnamed(cpu, 7);
  if (shift_mask_bit(cpu, recomp_dp(cpu, kMask))) {
    recomp_block_unnamed(cpu, 24);  // derived: PLD 5, LDA # 2, STA 3, STA 4, PLP 4, RTS 6
    cpu_op_pld(cpu);
    both_hit_timers(cpu);
    cpu_op_plp(cpu);
    return recomp_rts(cpu, frame, 0xF410);
  }
  recomp_block_unnamed(cpu, 15);  // derived: PLD 5, PLP 4, RTS 6
  cpu_op_pld(cpu);
  cpu_op_plp(cpu);
  return recomp_rts(cpu, frame, 0xF413);
}

// $F414: JSL $C107B5; $F418: BNE $F45D; $F41A: INC in_use,X / STZ type,X /
// LDA $02 / BEQ; LDA #1; $F426: STA subtype,X / REP #$20 and the X axis;
// the Y axis; $F45D: SEP #$30 / RTS.
uint32_t bank_C2_F414_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xF414, 8, r)) return r;  // derived: JSL 8
  if (recomp_call_jsl(cpu, 0xF414, kVariants_bank_C1_07B5, 0xC107B5, r)) return r;
  if (recomp_block_yields(cpu, 0xF418, 2, r)) return r;  // derived: BNE 2
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);  // the pool is full: no spark
  } else {
    recomp_block_unnamed(cpu, 17);  // derived: INC 7, STZ 5, LDA 3, BEQ 2
    cpu_op_inc_mem<8>(cpu, cpu_ea_abs_indexed(cpu, kInUseAbs, cpu->X));
    cpu_op_stz<8>(cpu, cpu_ea_abs_indexed(cpu, kTypeAbs, cpu->X));
    cpu_op_lda<8>(cpu, recomp_dp(cpu, kSparkDamage));
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
    } else {
      recomp_block_unnamed(cpu, 2);  // derived: LDA # 2
      cpu_op_lda_imm<8>(cpu, 1);
    }
    recomp_block_unnamed(cpu, 33);  // derived: STA 5, REP 3, LDA 4, CMP 3, ROR 2, CLC 2, ADC 4, LDY 4, CPY 4, BCC 2
    cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kSubtypeAbs, cpu->X));
    cpu_op_rep<kFlagM>(cpu);
    spark_offset(cpu, kOverlapX, kAttackHalfW, kAttackCx, kBodyCx);
    spark_place(cpu, kAttackCx, kXAbs, 37);  // derived: CLC 2, ADC 4, STA 6 and the Y axis to its BCC 25
    spark_offset(cpu, kOverlapY, kAttackHalfH, kAttackCy, kBodyCy);
    spark_place(cpu, kAttackCy, kYAbs, 12);  // derived: CLC 2, ADC 4, STA 6
  }
  recomp_block_unnamed(cpu, 9);  // derived: SEP 3, RTS 6
  cpu_op_sep<kFlagM | kFlagX>(cpu);
  return recomp_rts(cpu, frame, 0xF45F);
}

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_F237, {0xC2F268, RecompSiteForm::kJsr, 0xC2F414}, {0xC2F278, RecompSiteForm::kJsl, 0xC01631})
GAME_SITES(bank_C2_F292, {0xC2F2E7, RecompSiteForm::kJsr, 0xC2F414}, {0xC2F303, RecompSiteForm::kJsl, 0xC01631})
GAME_SITES(bank_C2_F367, {0xC2F3A4, RecompSiteForm::kJsr, 0xC2F414})
GAME_SITES(bank_C2_F3B1, {0xC2F3F7, RecompSiteForm::kJsr, 0xC2F414})
GAME_SITES(bank_C2_F414, {0xC2F414, RecompSiteForm::kJsl, 0xC107B5})
