// Bank $C2 solid-object push-out and standing: the object at the direct page
// pushes the player ($F643) or the record at X ($F72C) out of its box by at
// most 8 pixels, or lets the record at X land on top ($F7DE), and sets the
// side bit in the other's solid_contact; the long entry $F8AE runs the
// player's overlap test for the animation bank's code.
//
// Sure block starts: the entries, the calls and their return points, and
// the exits fixed by their stated RTS and instructions. Every instruction
// and cycle total below is derived from our reconstruction, which puts the
// stated calls and RTS where the routines' descriptions have them.
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

constexpr uint8_t kX = 0x05, kY = 0x08, kYSpeed = 0x1C, kSolidContact = 0x2C, kAirborne = 0x2D;
// dp_scratch after the overlap test, through the data bank.
constexpr uint16_t kPushX = 0x0000, kPushY = 0x0002, kDepthX = 0x0008, kDepthY = 0x000A, kLanding = 0x0014;
constexpr uint16_t kPlayer = 0x0C00;
constexpr uint16_t kMaxPush = 8, kMaxPushNegated = 0xFFF8;

// Conditional branch on a flag: the taken cycle, and whether it was taken.
bool branch(CpuState *cpu, bool taken) {
  if (taken) recomp_charge_branch_taken(cpu);
  return taken;
}

// The clamp of a push word: push >= $FFF9 or push < 9 keeps it, else the limit.
// LDA push / CMP #bound / Bcc keep / LDA #limit / STA push, the first three
// in the caller's block.
void clamp_push(CpuState *cpu, uint16_t push, bool upward) {
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, push));
  cpu_op_cmp<16>(cpu, upward ? 0xFFF9 : 0x0009);
  if (branch(cpu, upward ? cpu->c : !cpu->c)) return;
  recomp_block_unnamed(cpu, 8);
  cpu_op_lda_imm<16>(cpu, upward ? kMaxPushNegated : kMaxPush);
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, push));
}

// LDA position / CLC / ADC push / STA position: the other moved by the push.
void move_by_push(CpuState *cpu, uint32_t position, uint16_t push) {
  cpu_op_lda<16>(cpu, position);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, cpu_ea_abs(cpu, push));
  cpu_op_sta<16>(cpu, position);
}

// ---- the player: $F643 ------------------------------------------------------

uint32_t player_not_pushed(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0xF6A6, 11, r)) return r;  // derived: SEP #$30 / LDA #$00 before the RTS at $F6AA
  cpu_op_sep<0x30>(cpu);
  cpu_op_lda_imm<8>(cpu, 0x00);
  return recomp_rts(cpu, frame, 0xF6AA);
}

// A = the side bit: TSB $0C2C / SEP #$30 / REP #$02 / RTS.
uint32_t player_pushed(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0xF6E5, 20, r)) return r;  // derived: the stated TSB before the RTS at $F6EC
  cpu_op_tsb<16>(cpu, cpu_ea_abs(cpu, kPlayer + kSolidContact));
  cpu_op_sep<0x30>(cpu);
  cpu_op_rep<0x02>(cpu);
  return recomp_rts(cpu, frame, 0xF6EC);
}

// The vertical push of the player; false when a rising player is let through.
bool push_player_vertically(CpuState *cpu) {
  const uint32_t y = cpu_ea_abs(cpu, kPlayer + kY);
  recomp_block_unnamed(cpu, 6);
  cpu_op_ldx<8>(cpu, cpu_ea_abs(cpu, kPushY + 1));
  if (branch(cpu, !cpu->n)) {
    recomp_block_unnamed(cpu, 10);
    clamp_push(cpu, kPushY, false);
    recomp_block_unnamed(cpu, 23);
    move_by_push(cpu, y, kPushY);
    cpu_op_lda_imm<16>(cpu, 0x0001);
    return true;
  }
  recomp_block_unnamed(cpu, 10);
  clamp_push(cpu, kPushY, true);
  recomp_block_unnamed(cpu, 7);
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kPlayer + kYSpeed));
  if (!branch(cpu, cpu->z)) {
    recomp_block_unnamed(cpu, 2);
    if (branch(cpu, !cpu->n)) return false;
  }
  // y + push_y + 1: the player ends one pixel inside the top.
  recomp_block_unnamed(cpu, 25);
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kPushY));
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, y);
  cpu_op_inc_a<16>(cpu);
  cpu_op_sta<16>(cpu, y);
  cpu_op_lda_imm<16>(cpu, 0x0002);
  return true;
}

void push_player_horizontally(CpuState *cpu) {
  const uint32_t x = cpu_ea_abs(cpu, kPlayer + kX);
  recomp_block_unnamed(cpu, 6);
  cpu_op_ldx<8>(cpu, cpu_ea_abs(cpu, kPushX + 1));
  if (branch(cpu, !cpu->n)) {
    recomp_block_unnamed(cpu, 10);
    clamp_push(cpu, kPushX, false);
    recomp_block_unnamed(cpu, 20);
    move_by_push(cpu, x, kPushX);
    cpu_op_lda_imm<16>(cpu, 0x0004);
    return;
  }
  recomp_block_unnamed(cpu, 10);
  clamp_push(cpu, kPushX, true);
  recomp_block_unnamed(cpu, 18);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, x);
  cpu_op_sta<16>(cpu, x);
  cpu_op_lda_imm<16>(cpu, 0x0008);
}

// The axis: vertical for an other above (the caller's sign test, whose
// BPL skips the first compare) that is less than its landing threshold
// deep, else the smaller depth, a tie horizontal. LDA depth_y / CMP
// threshold / BCC vertical; LDA depth_y / CMP depth_x / BCC vertical
// ($F72C) or BCS horizontal ($F643).
bool vertical_axis(CpuState *cpu, bool other_above, bool last_branch_to_vertical) {
  if (!branch(cpu, !other_above)) {
    recomp_block_unnamed(cpu, 12);
    cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kDepthY));
    cpu_op_cmp_mem<16>(cpu, cpu_ea_abs(cpu, kLanding));
    if (branch(cpu, !cpu->c)) return true;
  }
  recomp_block_unnamed(cpu, 12);
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kDepthY));
  cpu_op_cmp_mem<16>(cpu, cpu_ea_abs(cpu, kDepthX));
  const bool vertical = !cpu->c;
  if (vertical == last_branch_to_vertical) recomp_charge_branch_taken(cpu);
  return vertical;
}

// $F643: JSR $F460; $F646: BEQ not pushed; REP #$20 / LDX $0003 / BPL ...
uint32_t push_player_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xF643, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0xF643, kVariants_bank_C2_F460, 0xF460, r)) return r;
  if (recomp_block_yields(cpu, 0xF646, 2, r)) return r;
  if (branch(cpu, cpu->z)) return player_not_pushed(cpu, frame);
  recomp_block_unnamed(cpu, 9);
  cpu_op_rep<0x20>(cpu);
  cpu_op_ldx<8>(cpu, cpu_ea_abs(cpu, kPushY + 1));
  if (!vertical_axis(cpu, cpu->n, false)) {
    push_player_horizontally(cpu);
  } else if (!push_player_vertically(cpu)) {
    return player_not_pushed(cpu, frame);
  }
  return player_pushed(cpu, frame);
}

// ---- the record at X: $F72C and $F7DE
// ----------------------------------------

// REP #$30 / LDA #$0000 / RTS
uint32_t f72c_not_pushed(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0xF792, 12, r)) return r;  // derived: before the RTS at $F797
  cpu_op_rep<0x30>(cpu);
  cpu_op_lda_imm<16>(cpu, 0x0000);
  return recomp_rts(cpu, frame, 0xF797);
}

// A = the side bit ORed into the record's solid_contact word, Z clear:
// ORA $002C,X / STA $002C,X / REP #$02 / RTS, after the block's preamble.
uint32_t record_pushed(CpuState *cpu, const RecompFrame &frame, uint16_t rts) {
  const uint32_t contact = cpu_ea_abs_indexed(cpu, kSolidContact, cpu->X);
  cpu_op_ora_mem<16>(cpu, contact);
  cpu_op_sta<16>(cpu, contact);
  cpu_op_rep<0x02>(cpu);
  return recomp_rts(cpu, frame, rts);
}

bool push_record_vertically(CpuState *cpu) {
  const uint32_t y = cpu_ea_abs_indexed(cpu, kY, cpu->X);
  recomp_block_unnamed(cpu, 7);
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kPushY));
  if (branch(cpu, !cpu->n)) {
    recomp_block_unnamed(cpu, 10);
    clamp_push(cpu, kPushY, false);
    recomp_block_unnamed(cpu, 25);
    move_by_push(cpu, y, kPushY);
    cpu_op_lda_imm<16>(cpu, 0x0001);
    return true;
  }
  recomp_block_unnamed(cpu, 10);
  clamp_push(cpu, kPushY, true);
  recomp_block_unnamed(cpu, 8);
  cpu_op_lda<16>(cpu, cpu_ea_abs_indexed(cpu, kYSpeed, cpu->X));
  if (!branch(cpu, cpu->z)) {
    recomp_block_unnamed(cpu, 2);
    if (branch(cpu, !cpu->n)) return false;
  }
  recomp_block_unnamed(cpu, 27);
  cpu_op_lda<16>(cpu, y);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, cpu_ea_abs(cpu, kPushY));
  cpu_op_inc_a<16>(cpu);
  cpu_op_sta<16>(cpu, y);
  cpu_op_lda_imm<16>(cpu, 0x0002);
  return true;
}

void push_record_horizontally(CpuState *cpu) {
  const uint32_t x = cpu_ea_abs_indexed(cpu, kX, cpu->X);
  recomp_block_unnamed(cpu, 7);
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kPushX));
  const bool left = cpu->n;
  if (branch(cpu, !left)) {
    recomp_block_unnamed(cpu, 10);
    clamp_push(cpu, kPushX, false);
    recomp_block_unnamed(cpu, 22);
  } else {
    recomp_block_unnamed(cpu, 10);
    clamp_push(cpu, kPushX, true);
    recomp_block_unnamed(cpu, 25);
  }
  move_by_push(cpu, x, kPushX);
  cpu_op_lda_imm<16>(cpu, left ? 0x0008 : 0x0004);
}

// $F72C: SEP #$20 / JSR $F550; $F731: BEQ not pushed; LDA $0002 / BPL ...
uint32_t push_record_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xF72C, 9, r)) return r;
  cpu_op_sep<0x20>(cpu);
  if (recomp_call_jsr(cpu, 0xF72E, kVariants_bank_C2_F550, 0xF550, r)) return r;
  if (recomp_block_yields(cpu, 0xF731, 2, r)) return r;
  if (branch(cpu, cpu->z)) return f72c_not_pushed(cpu, frame);
  recomp_block_unnamed(cpu, 7);
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kPushY));
  if (vertical_axis(cpu, cpu->n, true)) {
    if (!push_record_vertically(cpu)) return f72c_not_pushed(cpu, frame);
  } else {
    recomp_block_unnamed(cpu, 3);  // JMP to the horizontal push
    push_record_horizontally(cpu);
  }
  if (recomp_block_yields(cpu, 0xF7D5, 21, r)) return r;  // derived: the stated ORA / STA before the RTS at $F7DD
  return record_pushed(cpu, frame, 0xF7DD);
}

// LDA #$0000 / RTS
uint32_t platform_not_pushed(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0xF817, 9, r)) return r;  // derived: before the RTS at $F81A
  cpu_op_lda_imm<16>(cpu, 0x0000);
  return recomp_rts(cpu, frame, 0xF81A);
}

// $F7DE: REP #$30 / LDA $002D,X / AND #$00FF / BEQ test / LDA $001C,X /
// BEQ test / BPL not pushed; $F7EF: JSR $F550; $F7F2: BEQ not pushed;
// depth_y against the threshold, the sign of push_y, then the landing.
uint32_t platform_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xF7DE, 14, r)) return r;
  cpu_op_rep<0x30>(cpu);
  cpu_op_lda<16>(cpu, cpu_ea_abs_indexed(cpu, kAirborne, cpu->X));
  cpu_op_and<16>(cpu, 0x00FF);
  if (!branch(cpu, cpu->z)) {
    recomp_block_unnamed(cpu, 8);
    cpu_op_lda<16>(cpu, cpu_ea_abs_indexed(cpu, kYSpeed, cpu->X));
    if (!branch(cpu, cpu->z)) {
      recomp_block_unnamed(cpu, 2);
      if (branch(cpu, !cpu->n)) return platform_not_pushed(cpu, frame);
    }
  }
  if (recomp_block_yields(cpu, 0xF7EF, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0xF7EF, kVariants_bank_C2_F550, 0xF550, r)) return r;
  if (recomp_block_yields(cpu, 0xF7F2, 2, r)) return r;
  if (branch(cpu, cpu->z)) return platform_not_pushed(cpu, frame);
  recomp_block_unnamed(cpu, 12);
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kDepthY));
  cpu_op_cmp_mem<16>(cpu, cpu_ea_abs(cpu, kLanding));
  if (branch(cpu, cpu->c)) return platform_not_pushed(cpu, frame);
  recomp_block_unnamed(cpu, 7);
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kPushY));
  if (branch(cpu, !cpu->n)) return platform_not_pushed(cpu, frame);
  // y + push_y + 1, no clamp: LDA $0008,X / SEC / ADC $0002 / STA $0008,X.
  recomp_block_unnamed(cpu, 43);
  const uint32_t y = cpu_ea_abs_indexed(cpu, kY, cpu->X);
  cpu_op_lda<16>(cpu, y);
  cpu_op_set_carry(cpu, 1);
  cpu_op_adc_mem<16>(cpu, cpu_ea_abs(cpu, kPushY));
  cpu_op_sta<16>(cpu, y);
  cpu_op_lda_imm<16>(cpu, 0x0002);
  return record_pushed(cpu, frame, 0xF816);
}

// $F8AE: JSR $F460; $F8B1: RTL.
uint32_t player_overlap_long_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xF8AE, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0xF8AE, kVariants_bank_C2_F460, 0xF460, r)) return r;
  if (recomp_block_yields(cpu, 0xF8B1, 6, r)) return r;
  return recomp_rtl(cpu, frame, 0xF8B1);
}

}  // namespace

uint32_t bank_C2_F643_body(CpuState *cpu) { return push_player_body(cpu); }
uint32_t bank_C2_F72C_body(CpuState *cpu) { return push_record_body(cpu); }
uint32_t bank_C2_F7DE_body(CpuState *cpu) { return platform_body(cpu); }
uint32_t bank_C2_F8AE_body(CpuState *cpu) { return player_overlap_long_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_F643, {0xC2F643, RecompSiteForm::kJsr, 0xC2F460})
GAME_SITES(bank_C2_F72C, {0xC2F72E, RecompSiteForm::kJsr, 0xC2F550})
GAME_SITES(bank_C2_F7DE, {0xC2F7EF, RecompSiteForm::kJsr, 0xC2F550})
GAME_SITES(bank_C2_F8AE, {0xC2F8AE, RecompSiteForm::kJsr, 0xC2F460})
