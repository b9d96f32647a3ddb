// Bank $C2 hit tests: the box-overlap core over the hitbox tables of bank
// $C7, the re-arming of the player's last_attacker record, the body hit
// test that runs the overlap test for the player's attack and each live pool
// attacker against the object whose record is the direct page, and that
// object's attack against the player's body.
//
// The body hit test's block starts, call sites and returns are given, and
// the object attack's skip tail, call site and returns; in the overlap test
// only the entries and the returns ($F139, $F1B5, $F236). Every
// other block start and every cycle total is derived from our own
// reconstruction of the guest code, and those blocks make no deadline test.
#include <initializer_list>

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
constexpr uint32_t kHitboxDirectory = 0xC79D69;

// The body hit test: dp_scratch through the data bank while D is a record.
constexpr uint16_t kHitResultAbs = 0x0000, kAttackerKindAbs = 0x0002, kAttackerXAbs = 0x0004,
                   kAttackerYAbs = 0x0006, kDefenderXAbs = 0x0008, kDefenderYAbs = 0x000A,
                   kAttackerAttrAbs = 0x000C, kDefenderAttrAbs = 0x000E, kAttackBoxPtrAbs = 0x0010,
                   kAttackBoxIdAbs = 0x0024, kHitTestModeAbs = 0x0026, kDefenderPtrAbs = 0x002C,
                   kAttackerPtrAbs = 0x002E;
constexpr uint8_t kDirectoryPtr = 0x18, kDirectoryBank = 0x1A, kAttackBoxId = 0x24, kAttackerAttr = 0x0C,
                  kDefenderAttr = 0x0E;
// game_object fields.
constexpr uint8_t kInUse = 0x00, kX = 0x05, kY = 0x08, kVisible = 0x0E, kAnimSet = 0x12, kOamAttr = 0x14,
                  kAttackBox = 0x33, kBodyBox = 0x34, kHitPoints = 0x35, kHitsLanded = 0x39;
constexpr uint16_t kAuxPoolFirst = 0x0C80, kAttackPoolFirst = 0x0E80;
constexpr uint16_t kAttackBlockFlags = 0x0BA7, kAttackBlockFlags2 = 0x0BA9, kPlayerHitResult = 0x0C4A,
                   kPlayerCooldown = 0x0C4C, kPlayerBodyBox = 0x0C34, kPlayerHitPoints = 0x0C35;
constexpr uint16_t kPlayer = 0x0C00, kPlayerX = 0x0C05, kPlayerY = 0x0C08, kPlayerAnimSet = 0x0C12,
                   kPlayerOamAttr = 0x0C14, kPlayerAttackBox = 0x0C33, kPlayerHitsLanded = 0x0C49;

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

// Defender checks of the body hit test: LDA field / BEQ to the early exit
// for visible, hit_points and body_box, each a block of 5 (derived); the
// first is named when first_block is not 0. True when one is 0.
bool defender_unhittable(CpuState *cpu, uint16_t first_block, uint32_t &r, bool &left) {
  left = false;
  for (const uint8_t f : {kVisible, kHitPoints, kBodyBox}) {
    if (f == kVisible && first_block) {
      if (recomp_block_yields(cpu, first_block, 5, r)) return left = true;
    } else {
      recomp_block_unnamed(cpu, 5);  // derived: LDA 3, BEQ 2
    }
    cpu_op_lda<8>(cpu, recomp_dp(cpu, f));
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
      return true;
    }
  }
  return false;
}

// LDA $05 / STA x / LDA $08 / STA y / LDA $14 / AND #$00FF / STA attr /
// TDC / STA ptr: the record at D into dp_scratch, 16-bit accumulator.
void record_into_scratch(CpuState *cpu, uint16_t x_abs, uint16_t y_abs, uint16_t attr_abs, uint16_t ptr_abs) {
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kX));
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, x_abs));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kY));
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, y_abs));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kOamAttr));
  cpu_op_and<16>(cpu, 0x00FF);
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, attr_abs));
  cpu_op_tdc(cpu);
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, ptr_abs));
}

// LDA $12 / AND #$007F / ASL / ASL: the record's hitbox_directory offset.
void directory_offset(CpuState *cpu) {
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kAnimSet));
  cpu_op_and<16>(cpu, 0x007F);
  cpu_op_asl_a<16>(cpu);
  cpu_op_asl_a<16>(cpu);
}

// Defender set-up, 102 cycles of the caller's block (derived): REP #$30,
// its x, y, oam_attr and address into dp_scratch, Y = 2 x body_box,
// X = its directory offset, PEA $0000 / PLD, the long pointer to its body
// list table at $18-$1B and body_list_ptr = [$18],Y.
void defender_setup(CpuState *cpu) {
  cpu_op_rep<kFlagM | kFlagX>(cpu);
  record_into_scratch(cpu, kDefenderXAbs, kDefenderYAbs, kDefenderAttrAbs, kDefenderPtrAbs);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kBodyBox));
  cpu_op_and<16>(cpu, 0x00FF);
  cpu_op_asl_a<16>(cpu);
  cpu_op_tay<16>(cpu);
  directory_offset(cpu);
  cpu_op_tax<16>(cpu);
  cpu_op_push16(cpu, 0x0000);
  cpu_op_pld(cpu);
  cpu_op_lda<16>(cpu, cpu_ea_long_indexed(kHitboxDirectory + 2, cpu->X));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kDirectoryPtr));
  cpu_op_lda_imm<16>(cpu, kHitboxBank);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kDirectoryBank));
  cpu_op_lda<16>(cpu, recomp_dp_long_y(cpu, kDirectoryPtr));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kBodyListPtr));
}

// attack_box_ptr = 5 x attack_box_id + word +0 of the directory entry at X,
// the additions chained on the carry the shifts left: ASL / ASL / ADC box /
// ADC $C79D69,X / STA. box is the id's operand, dp or absolute.
void attack_box_pointer(CpuState *cpu, uint32_t box, uint32_t pointer) {
  cpu_op_asl_a<16>(cpu);
  cpu_op_asl_a<16>(cpu);
  cpu_op_adc_mem<16>(cpu, box);
  cpu_op_adc_mem<16>(cpu, cpu_ea_long_indexed(kHitboxDirectory, cpu->X));
  cpu_op_sta<16>(cpu, pointer);
}

// $EECA: PLD / SEP #$32 / STZ $31 / STZ $32 / STZ $0000 / RTS: the defender
// cannot be hit now, and its record of the last attacker is dropped.
uint32_t early_exit(CpuState *cpu, const RecompFrame &frame) {
  recomp_block_unnamed(cpu, 24);  // derived: PLD 5, SEP 3, STZ 3, STZ 3, STZ 4, RTS 6
  cpu_op_pld(cpu);
  cpu_op_sep<kFlagM | kFlagX | kFlagZ>(cpu);
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kLastAttacker));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kLastAttacker + 1));
  cpu_op_stz<8>(cpu, cpu_ea_abs(cpu, kHitResultAbs));
  return recomp_rts(cpu, frame, 0xEED4);
}

// PLD / SEP #$32 / STZ $0000 / RTS from block: no hit (Z set), the caller's
// D back and hit_result's low byte cleared.
uint32_t no_hit_exit(CpuState *cpu, const RecompFrame &frame, uint16_t block, uint16_t rts) {
  uint32_t r;
  if (recomp_block_yields(cpu, block, 18, r)) return r;  // derived: PLD 5, SEP 3, STZ 4, RTS 6
  cpu_op_pld(cpu);
  cpu_op_sep<kFlagM | kFlagX | kFlagZ>(cpu);
  cpu_op_stz<8>(cpu, cpu_ea_abs(cpu, kHitResultAbs));
  return recomp_rts(cpu, frame, rts);
}

// The scan of one pool: loop head, the call of the overlap test, the block
// after it and the next slot.
struct PoolScan {
  uint16_t loop_head, call_site, after_call, next_slot, end;
  bool attack_pool;  // in_use compared with 2 rather than tested for 0
};
constexpr PoolScan kAuxScan = {0xEF7D, 0xEFCC, 0xEFCF, 0xEFDB, 0x0E80, false};
constexpr PoolScan kAttackScan = {0xEFF0, 0xF042, 0xF045, 0xF04E, 0x1080, true};

enum class ScanEnd : uint8_t { kNoHit, kHit, kLeft };

// One pool slot that passed its in_use test, D = the slot; the index width
// is whatever the last overlap test left. True when its attack box hits.
bool slot_hits(CpuState *cpu, const PoolScan &scan, uint32_t &r, bool &left) {
  left = false;
  recomp_block_unnamed(cpu, 59);  // derived: 4+5+4+5+4+3+5+2+5+4+3+2+2+2+4+3+2
  record_into_scratch(cpu, kAttackerXAbs, kAttackerYAbs, kAttackerAttrAbs, kAttackerPtrAbs);
  directory_offset(cpu);
  cpu_op_tax(cpu);  // 8 bits after an earlier miss: the offset AND $FF
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kAttackBox));
  cpu_op_and<16>(cpu, 0x00FF);
  if (cpu->z) {
    // No attack box: the defender's record of this attacker is dropped,
    // addressed through X's width.
    recomp_block_unnamed(cpu, cpu->x ? 13 : 15);  // derived: TDC 2, LDX 4/5, CMP 5/6, BNE 2
    cpu_op_tdc(cpu);
    cpu_op_ldx(cpu, cpu_ea_abs(cpu, kDefenderPtrAbs));
    cpu_op_cmp_mem<16>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kLastAttacker), cpu->X));
    if (!cpu->z) {
      recomp_charge_branch_taken(cpu);
      return false;
    }
    recomp_block_unnamed(cpu, 9);  // derived: STZ 6, BRA 3
    cpu_op_stz<16>(cpu, cpu_ea_abs_indexed(cpu, kLastAttacker, cpu->X));
    return false;
  }
  recomp_charge_branch_taken(cpu);
  recomp_block_unnamed(cpu, 45);  // derived: STA 5, ASL 2, ASL 2, ADC 5, ADC 6, STA 5, PHD 4, PEA 5, PLD 5, JSR 6
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, kAttackBoxIdAbs));
  attack_box_pointer(cpu, cpu_ea_abs(cpu, kAttackBoxIdAbs), cpu_ea_abs(cpu, kAttackBoxPtrAbs));
  cpu_op_phd(cpu);
  cpu_op_push16(cpu, 0x0000);
  cpu_op_pld(cpu);
  if (recomp_call_jsr(cpu, scan.call_site, kVariants_bank_C2_F13A, 0xF13A, r)) return left = true;
  // LDA $0000 / PLD / AND #$00FF: the slot's D back, the result's low byte.
  if (recomp_block_yields(cpu, scan.after_call, 15, r)) return left = true;  // derived: 5+5+3+2
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kHitResultAbs));
  cpu_op_pld(cpu);
  cpu_op_and<16>(cpu, 0x00FF);
  // The attack pool's BNE to its hit exit; the auxiliary pool's BEQ to the
  // next slot, else JMP $F05F.
  const bool hit = !cpu->z;
  if (hit == scan.attack_pool) recomp_charge_branch_taken(cpu);
  if (hit && !scan.attack_pool) recomp_block_unnamed(cpu, 3);  // derived: JMP 3
  return hit;
}

// A pool scan from A = its first slot: the first slot whose attack hits ends it.
ScanEnd scan_pool(CpuState *cpu, const PoolScan &scan, uint32_t &r) {
  for (;;) {
    // TCD / LDA $00 / AND #$00FF / BEQ next, or CMP #$0002 / BCC next.
    if (recomp_block_yields(cpu, scan.loop_head, scan.attack_pool ? 14 : 11, r)) return ScanEnd::kLeft;  // derived
    cpu_op_tcd(cpu);
    cpu_op_lda<16>(cpu, recomp_dp(cpu, kInUse));
    cpu_op_and<16>(cpu, 0x00FF);
    if (scan.attack_pool) cpu_op_cmp<16>(cpu, 0x0002);
    if (scan.attack_pool ? !cpu->c : cpu->z) {
      recomp_charge_branch_taken(cpu);
    } else {
      bool left;
      const bool hit = slot_hits(cpu, scan, r, left);
      if (left) return ScanEnd::kLeft;
      if (hit) return ScanEnd::kHit;
    }
    // TDC / CLC / ADC #$0040 / CMP #end / BCC head.
    if (recomp_block_yields(cpu, scan.next_slot, 12, r)) return ScanEnd::kLeft;  // derived: 2+2+3+3+2
    cpu_op_tdc(cpu);
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc<16>(cpu, 0x0040);
    cpu_op_cmp<16>(cpu, scan.end);
    if (cpu->c) return ScanEnd::kNoHit;
    recomp_charge_branch_taken(cpu);
  }
}

// $F05F (aux) and $F06D (attack pool): SEP #$30 / INC $39, the pool's
// attacker_kind (1, or the slot's in_use), PLD, A = hit_result's low byte.
uint32_t pool_hit_exit(CpuState *cpu, const RecompFrame &frame, bool attack_pool) {
  recomp_block_unnamed(cpu, attack_pool ? 30 : 29);  // derived: SEP 3, INC 5, LDA 3 or 2, PLD 5, STA 4, LDA 4, RTS 6
  cpu_op_sep<kFlagM | kFlagX>(cpu);
  cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kHitsLanded));
  if (attack_pool) {
    cpu_op_lda<8>(cpu, recomp_dp(cpu, kInUse));
    cpu_op_pld(cpu);
  } else {
    cpu_op_pld(cpu);
    cpu_op_lda_imm<8>(cpu, 1);
  }
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kAttackerKindAbs));
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kHitResultAbs));
  return recomp_rts(cpu, frame, attack_pool ? 0xF07A : 0xF06C);
}

// $EF78: REP #$30 / LDA #$0C80, the auxiliary pool; $EFE5: the mode test;
// $EFED: LDA #$0E80, the attack pool; $F058: the no-hit exit.
uint32_t pool_scans(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0xEF78, 6, r)) return r;  // derived: REP 3, LDA # 3
  cpu_op_rep<kFlagM | kFlagX>(cpu);
  cpu_op_lda_imm<16>(cpu, kAuxPoolFirst);
  switch (scan_pool(cpu, kAuxScan, r)) {
    case ScanEnd::kLeft: return r;
    case ScanEnd::kHit: return pool_hit_exit(cpu, frame, false);
    case ScanEnd::kNoHit: break;
  }
  if (recomp_block_yields(cpu, 0xEFE5, 10, r)) return r;  // derived: LDA 5, AND 3, BEQ 2
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kHitTestModeAbs));
  cpu_op_and<16>(cpu, 0x00FF);
  if (!cpu->z) {
    recomp_block_unnamed(cpu, 3);  // derived: LDA # 3
    cpu_op_lda_imm<16>(cpu, kAttackPoolFirst);
    switch (scan_pool(cpu, kAttackScan, r)) {
      case ScanEnd::kLeft: return r;
      case ScanEnd::kHit: return pool_hit_exit(cpu, frame, true);
      case ScanEnd::kNoHit: break;
    }
  } else {
    recomp_charge_branch_taken(cpu);
  }
  return no_hit_exit(cpu, frame, 0xF058, 0xF05E);
}

// $EEE5: LDA $0C33 / BEQ $EE76. The player attacking: $EEEA the defender
// checks, $EEF6 the defender and player set-up and JSR $F13A at $EF64;
// $EF67: SEP #$30 / LDA $00 / BEQ $EF78; $EF6D: the player's hit.
// The player not attacking: $EE76 the checks, $EE82 the record of the
// player cleared, $EE8D the set-up and JMP $EF78.
uint32_t body_hit_test(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  bool left;
  if (recomp_block_yields(cpu, 0xEEE5, 6, r)) return r;  // derived: LDA 4, BEQ 2
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kPlayerAttackBox));
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    if (defender_unhittable(cpu, 0xEE76, r, left)) return left ? r : early_exit(cpu, frame);
    recomp_block_unnamed(cpu, 12);  // derived: REP 3, LDA 4, CMP # 3, BNE 2
    cpu_op_rep<kFlagM>(cpu);
    cpu_op_lda<16>(cpu, recomp_dp(cpu, kLastAttacker));
    cpu_op_cmp<16>(cpu, kPlayer);
    if (cpu->z) {
      recomp_block_unnamed(cpu, 4);  // derived: STZ 4
      cpu_op_stz<16>(cpu, recomp_dp(cpu, kLastAttacker));
    } else {
      recomp_charge_branch_taken(cpu);
    }
    recomp_block_unnamed(cpu, 105);  // derived: the set-up 102, JMP 3
    defender_setup(cpu);
    return pool_scans(cpu, frame);
  }
  if (defender_unhittable(cpu, 0, r, left)) return early_exit(cpu, frame);
  recomp_block_unnamed(cpu, 193);  // derived: the set-up 102, the player's 85, JSR 6
  defender_setup(cpu);
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kPlayerAttackBox));
  cpu_op_and<16>(cpu, 0x00FF);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kAttackBoxId));
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kPlayerX));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kAttackerX));
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kPlayerY));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kAttackerY));
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kPlayerOamAttr));
  cpu_op_and<16>(cpu, 0x00FF);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kAttackerAttr));
  cpu_op_lda_imm<16>(cpu, kPlayer);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kAttackerPtr));
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kPlayerAnimSet));
  cpu_op_and<16>(cpu, 0x007F);
  cpu_op_asl_a<16>(cpu);
  cpu_op_asl_a<16>(cpu);
  cpu_op_tax<16>(cpu);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kAttackBoxId));
  attack_box_pointer(cpu, recomp_dp(cpu, kAttackBoxId), recomp_dp(cpu, kAttackBoxPtr));
  if (recomp_call_jsr(cpu, 0xEF64, kVariants_bank_C2_F13A, 0xF13A, r)) return r;
  if (recomp_block_yields(cpu, 0xEF67, 8, r)) return r;  // derived: SEP 3, LDA 3, BEQ 2
  cpu_op_sep<kFlagM | kFlagX>(cpu);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kHitResult));
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    return pool_scans(cpu, frame);
  }
  // INC $0C49 / PLD / STZ $0002 / LDA $0000 / RTS: the player's attack hit.
  recomp_block_unnamed(cpu, 25);  // derived: INC 6, PLD 5, STZ 4, LDA 4, RTS 6
  cpu_op_inc_mem<8>(cpu, cpu_ea_abs(cpu, kPlayerHitsLanded));
  cpu_op_pld(cpu);
  cpu_op_stz<8>(cpu, cpu_ea_abs(cpu, kAttackerKindAbs));
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kHitResultAbs));
  return recomp_rts(cpu, frame, 0xEF77);
}

}  // namespace

// $EED5: PHD / SEP #$30 / LDA #$01 / STA $0026 / BRA $EEE5.
uint32_t bank_C2_EED5_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xEED5, 16, r)) return r;  // derived: PHD 4, SEP 3, LDA # 2, STA 4, BRA 3
  cpu_op_phd(cpu);
  cpu_op_sep<kFlagM | kFlagX>(cpu);
  cpu_op_lda_imm<8>(cpu, 1);
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kHitTestModeAbs));
  return body_hit_test(cpu, frame);
}

// $EEDF: PHD / SEP #$30 / STZ $0026.
uint32_t bank_C2_EEDF_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xEEDF, 11, r)) return r;  // derived: PHD 4, SEP 3, STZ 4
  cpu_op_phd(cpu);
  cpu_op_sep<kFlagM | kFlagX>(cpu);
  cpu_op_stz<8>(cpu, cpu_ea_abs(cpu, kHitTestModeAbs));
  return body_hit_test(cpu, frame);
}

// $F08D: PHD / SEP #$20 / REP #$10 / LDA $0BA9 / ORA $0BA7 / ORA $0C4C /
// BNE $F07B; $F09D: LDA $33 / BEQ $F07B; $F0A1: attack_box_id, LDA $0E /
// BEQ $F086; $F0AB: LDA $0C35 / BEQ $F086; $F0B0: the object as attacker,
// D = 0, LDA $0C34 / AND / BEQ $F086; $F0E8: the player as defender, JSR
// $F13A at $F118; $F11B: SEP #$30 / PLD / LDA $0000 / BEQ $F12B; $F123:
// STA $0C4A / LDX #$04 / STX $0C4C; $F12B: RTS.
// The skips: $F07B: REP #$30 / TDC / CMP $0C31 / BNE $F086 / STZ $0C31;
// $F086: PLD / SEP #$32 / STZ $0000 / RTS.
uint32_t bank_C2_F08D_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  bool clearing = true;
  if (recomp_block_yields(cpu, 0xF08D, 24, r)) return r;  // derived: PHD 4, SEP 3, REP 3, LDA 4, ORA 4, ORA 4, BNE 2
  cpu_op_phd(cpu);
  cpu_op_sep<kFlagM>(cpu);
  cpu_op_rep<kFlagX>(cpu);
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kAttackBlockFlags2));
  cpu_op_ora_mem<8>(cpu, cpu_ea_abs(cpu, kAttackBlockFlags));
  cpu_op_ora_mem<8>(cpu, cpu_ea_abs(cpu, kPlayerCooldown));
  if (!cpu->z) goto skip;
  recomp_block_unnamed(cpu, 5);  // derived: LDA 3, BEQ 2
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kAttackBox));
  if (cpu->z) goto skip;
  clearing = false;
  recomp_block_unnamed(cpu, 13);  // derived: STA 4, STZ 4, LDA 3, BEQ 2
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kAttackBoxIdAbs));
  cpu_op_stz<8>(cpu, cpu_ea_abs(cpu, kAttackBoxIdAbs + 1));
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kVisible));
  if (cpu->z) goto skip;
  recomp_block_unnamed(cpu, 6);  // derived: LDA 4, BEQ 2
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kPlayerHitPoints));
  if (cpu->z) goto skip;
  recomp_block_unnamed(cpu, 95);  // derived: 3+4+5+4+5+4+3+5+2+5+4+3+2+2+2+5+5+4+2+2+4+6+4+5+3+2
  cpu_op_rep<kFlagM>(cpu);
  record_into_scratch(cpu, kAttackerXAbs, kAttackerYAbs, kAttackerAttrAbs, kAttackerPtrAbs);
  directory_offset(cpu);
  cpu_op_tax<16>(cpu);
  cpu_op_push16(cpu, 0x0000);
  cpu_op_pld(cpu);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kAttackBoxId));
  attack_box_pointer(cpu, recomp_dp(cpu, kAttackBoxId), recomp_dp(cpu, kAttackBoxPtr));
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kPlayerBodyBox));
  cpu_op_and<16>(cpu, 0x00FF);
  if (cpu->z) goto skip;
  // The player as defender: its body list through the directory entry's word +2.
  recomp_block_unnamed(cpu, 90);  // derived: 2+2+5+4+5+4+5+4+3+4+5+3+2+2+2+2+2+6+4+3+4+7+4+6
  cpu_op_asl_a<16>(cpu);
  cpu_op_tay<16>(cpu);
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kPlayerX));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kDefenderX));
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kPlayerY));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kDefenderY));
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kPlayerOamAttr));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kDefenderAttr));
  cpu_op_lda_imm<16>(cpu, kPlayer);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kDefenderPtr));
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kPlayerAnimSet));
  cpu_op_and<16>(cpu, 0x007F);
  cpu_op_asl_a<16>(cpu);
  cpu_op_asl_a<16>(cpu);
  cpu_op_inc_a<16>(cpu);
  cpu_op_inc_a<16>(cpu);
  cpu_op_tax<16>(cpu);
  cpu_op_lda<16>(cpu, cpu_ea_long_indexed(kHitboxDirectory, cpu->X));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kDirectoryPtr));
  cpu_op_lda_imm<16>(cpu, kHitboxBank);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kDirectoryBank));
  cpu_op_lda<16>(cpu, recomp_dp_long_y(cpu, kDirectoryPtr));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kBodyListPtr));
  if (recomp_call_jsr(cpu, 0xF118, kVariants_bank_C2_F13A, 0xF13A, r)) return r;
  if (recomp_block_yields(cpu, 0xF11B, 14, r)) return r;  // derived: SEP 3, PLD 5, LDA 4, BEQ 2
  cpu_op_sep<kFlagM | kFlagX>(cpu);
  cpu_op_pld(cpu);
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kHitResultAbs));
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    // The player is hit: its hit result and a collision cooldown of 4.
    recomp_block_unnamed(cpu, 10);  // derived: STA 4, LDX # 2, STX 4
    cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kPlayerHitResult));
    cpu_op_set_index<8>(cpu, cpu->X, 4);
    cpu_op_stx<8>(cpu, cpu_ea_abs(cpu, kPlayerCooldown));
  }
  if (recomp_block_yields(cpu, 0xF12B, 6, r)) return r;  // derived: RTS 6
  return recomp_rts(cpu, frame, 0xF12B);
skip:
  recomp_charge_branch_taken(cpu);
  if (clearing) {
    if (recomp_block_yields(cpu, 0xF07B, 12, r)) return r;  // derived: REP 3, TDC 2, CMP 5, BNE 2
    cpu_op_rep<kFlagM | kFlagX>(cpu);
    cpu_op_tdc(cpu);
    cpu_op_cmp_mem<16>(cpu, cpu_ea_abs(cpu, kPlayerLastAttacker));
    if (cpu->z) {
      recomp_block_unnamed(cpu, 5);  // derived: STZ 5
      cpu_op_stz<16>(cpu, cpu_ea_abs(cpu, kPlayerLastAttacker));
    } else {
      recomp_charge_branch_taken(cpu);
    }
  }
  return no_hit_exit(cpu, frame, 0xF086, 0xF08C);
}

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

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_EED5, {0xC2EF64, RecompSiteForm::kJsr, 0xC2F13A}, {0xC2EFCC, RecompSiteForm::kJsr, 0xC2F13A},
           {0xC2F042, RecompSiteForm::kJsr, 0xC2F13A})
GAME_SITES(bank_C2_EEDF, {0xC2EF64, RecompSiteForm::kJsr, 0xC2F13A}, {0xC2EFCC, RecompSiteForm::kJsr, 0xC2F13A})
GAME_SITES(bank_C2_F08D, {0xC2F118, RecompSiteForm::kJsr, 0xC2F13A})
