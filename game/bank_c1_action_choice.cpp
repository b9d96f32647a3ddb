// Bank $C1 action choice of the player: the two forms that start a special
// move from an armed motion command or the shortcut button, and the first
// form's attack and air attack. Only the entries and the return points of
// the checked calls are yield points; our reconstruction gives the rest.
#include <initializer_list>
#include <utility>

#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

constexpr uint8_t kSubstate = 0x02, kStep = 0x03, kFrameCtrl = 0x17, kContactFlags = 0x2B, kAirborne = 0x2D,
                  kHitTimer = 0x36, kHeld = 0x40, kPrevious = 0x41, kPressed = 0x42, kComboTimer = 0x4D,
                  kComboStep = 0x4E, kAttackCount = 0x4F, kStance = 0x50, kHeldFlag = 0x51, kCommandMove = 0x54,
                  kArmed1 = 0x59, kArmed2 = 0x5E, kArmed3 = 0x63, kAltAction = 0x64, kMoveId = 0x68;
constexpr uint16_t kDirectSpecial = 0x0B89;
constexpr uint8_t kAttackButton = 0x40, kShortcutButton = 0x20, kDown = 0x04, kFloorBit = 0x02;

uint8_t load(CpuState *cpu, uint8_t field) {
  cpu_op_lda<8>(cpu, recomp_dp(cpu, field));
  return uint8_t(cpu->A);
}

// LDA field / AND #mask: Z clear when a bit is set.
bool any_bit(CpuState *cpu, uint8_t field, uint8_t mask) {
  load(cpu, field);
  cpu_op_and<8>(cpu, mask);
  return !cpu->z;
}

// A branch taken or not at the end of an unnamed block: its extra cycle.
bool branch(CpuState *cpu, bool taken) {
  if (taken) recomp_charge_branch_taken(cpu);
  return taken;
}

// LDA $54 / ORA $51 / ORA $36: Z set when nothing blocks a choice.
bool blocked(CpuState *cpu) {
  load(cpu, kCommandMove);
  cpu_op_ora_mem<8>(cpu, recomp_dp(cpu, kHeldFlag));
  cpu_op_ora_mem<8>(cpu, recomp_dp(cpu, kHitTimer));
  return !cpu->z;
}

// LDA $40 / EOR $41 / AND #$40: Z clear when the attack button changed.
bool attack_button_changed(CpuState *cpu) {
  load(cpu, kHeld);
  cpu_op_eor_mem<8>(cpu, recomp_dp(cpu, kPrevious));
  cpu_op_and<8>(cpu, kAttackButton);
  return !cpu->z;
}

// STA $02 / STZ $03 / STZ the three armed countdowns / STZ $4E / STZ $4D /
// LDA #1 / STA $54, with the move's substate in A.
void start_special(CpuState *cpu) {
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kSubstate));
  for (const uint8_t cleared : {kStep, kArmed1, kArmed2, kArmed3, kComboStep, kComboTimer}) {
    cpu_op_stz<8>(cpu, recomp_dp(cpu, cleared));
  }
  cpu_op_lda_imm<8>(cpu, 0x01);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kCommandMove));
}

// First form: $25E9: the special move in A / INC $4F / STZ $50 / RTS.
uint32_t first_form_special(CpuState *cpu, const RecompFrame &frame, uint8_t substate) {
  cpu_op_lda_imm<8>(cpu, substate);
  recomp_block_unnamed(cpu, 40);
  start_special(cpu);
  cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kAttackCount));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kStance));
  return recomp_rts(cpu, frame, 0x25FF);
}

// $255E: the RTS of every path that starts nothing.
uint32_t first_form_nothing(CpuState *cpu, const RecompFrame &frame) {
  recomp_block_unnamed(cpu, 6);
  return recomp_rts(cpu, frame, 0x255E);
}

// LDA #$0A / JSL $C01631 at site (its block), then at site + 4 LDA #7 /
// STA $68: the start of either attack.
bool attack_sound_and_move(CpuState *cpu, uint16_t site, uint64_t next_cycles, uint32_t &r) {
  recomp_block_unnamed(cpu, 10);
  cpu_op_lda_imm<8>(cpu, 0x0A);
  if (recomp_call_jsl(cpu, site, kVariants_bank_C0_1631, 0xC01631, r)) return true;  // derived: call site
  if (recomp_block_yields(cpu, uint16_t(site + 4), next_cycles, r)) return true;
  cpu_op_lda_imm<8>(cpu, 0x07);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kMoveId));
  return false;
}

// $25DE: STA $02 / STZ $03 / INC $4F / STZ $4E / STZ $4D / RTS.
uint32_t start_attack(CpuState *cpu, const RecompFrame &frame) {
  recomp_block_unnamed(cpu, 23);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kSubstate));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kStep));
  cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kAttackCount));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kComboStep));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kComboTimer));
  return recomp_rts(cpu, frame, 0x25E8);
}

// $25BC: LDA $4F / BNE; LDA $42 / AND #$40 / BEQ; LDA $40 / AND #4 / BEQ;
// LDA $2B / AND #2 / BNE, each to the RTS; $25D2: the sound; $25D8:
// LDA #7 / STA $68 / LDA #$1C; the attack's fields.
uint32_t first_form_air(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  recomp_block_unnamed(cpu, 5);
  if (branch(cpu, load(cpu, kAttackCount) != 0)) return first_form_nothing(cpu, frame);
  recomp_block_unnamed(cpu, 7);
  if (branch(cpu, !any_bit(cpu, kPressed, kAttackButton))) return first_form_nothing(cpu, frame);
  recomp_block_unnamed(cpu, 7);
  if (branch(cpu, !any_bit(cpu, kHeld, kDown))) return first_form_nothing(cpu, frame);
  recomp_block_unnamed(cpu, 7);
  if (branch(cpu, any_bit(cpu, kContactFlags, kFloorBit))) return first_form_nothing(cpu, frame);
  if (attack_sound_and_move(cpu, 0x25D4, 7, r)) return r;
  cpu_op_lda_imm<8>(cpu, 0x1C);
  return start_attack(cpu, frame);
}

// $2556: LDA $54 / ORA $51 / ORA $36 / BEQ $255F; $255E: RTS. $255F:
// LDA $0B89 / BEQ chg; LDA $64 / BNE chg; LDA $2D / BNE chg; LDA $42 /
// AND #$20 / BEQ chg; LDA #$18 / BRA special. chg: LDA $40 / EOR $41 /
// AND #$40 / BEQ ret; LDA $2D / BNE air; LDA $64 / BNE gate; LDA $59 /
// BEQ; LDA #$18 / BRA special; LDA $5E / BEQ gate; LDA #$1A / BRA special;
// gate: LDA $4F / BEQ; BIT $17 / BVC ret; LDA $42 / AND #$40 / BEQ ret;
// LDA $64 / BEQ ret; LDA #$0A / JSL $C01631; LDA #7 / STA $68 / LDA #$26 /
// JSL $C01E8F; LDA #$14 / BRA attack. Derived: every cycle count.
uint32_t first_form_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x2556, 11, r)) return r;
  if (!branch(cpu, !blocked(cpu))) return first_form_nothing(cpu, frame);
  recomp_block_unnamed(cpu, 6);
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kDirectSpecial));
  bool shortcut = !branch(cpu, cpu->z);
  for (const uint8_t field : {kAltAction, kAirborne}) {
    if (!shortcut) break;
    recomp_block_unnamed(cpu, 5);
    shortcut = !branch(cpu, load(cpu, field) != 0);
  }
  if (shortcut) {
    recomp_block_unnamed(cpu, 7);
    shortcut = !branch(cpu, !any_bit(cpu, kPressed, kShortcutButton));
  }
  if (shortcut) {
    recomp_block_unnamed(cpu, 5);
    return first_form_special(cpu, frame, 0x18);
  }
  recomp_block_unnamed(cpu, 10);
  if (branch(cpu, !attack_button_changed(cpu))) return first_form_nothing(cpu, frame);
  recomp_block_unnamed(cpu, 5);
  if (branch(cpu, load(cpu, kAirborne) != 0)) return first_form_air(cpu, frame);
  recomp_block_unnamed(cpu, 5);
  if (!branch(cpu, load(cpu, kAltAction) != 0)) {
    for (const auto &[armed, move] : {std::pair<uint8_t, uint8_t>{kArmed1, 0x18}, {kArmed2, 0x1A}}) {
      recomp_block_unnamed(cpu, 5);
      if (branch(cpu, load(cpu, armed) == 0)) continue;
      recomp_block_unnamed(cpu, 5);
      return first_form_special(cpu, frame, move);
    }
  }
  recomp_block_unnamed(cpu, 5);
  if (!branch(cpu, load(cpu, kAttackCount) == 0)) {
    recomp_block_unnamed(cpu, 5);
    cpu_op_bit_mem<8>(cpu, recomp_dp(cpu, kFrameCtrl));
    if (branch(cpu, !cpu->v)) return first_form_nothing(cpu, frame);
  }
  recomp_block_unnamed(cpu, 7);
  if (branch(cpu, !any_bit(cpu, kPressed, kAttackButton))) return first_form_nothing(cpu, frame);
  recomp_block_unnamed(cpu, 5);
  if (branch(cpu, load(cpu, kAltAction) == 0)) return first_form_nothing(cpu, frame);
  if (attack_sound_and_move(cpu, 0x25AA, 15, r)) return r;
  cpu_op_lda_imm<8>(cpu, 0x26);
  if (recomp_call_jsl(cpu, 0x25B4, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;  // derived: call site
  if (recomp_block_yields(cpu, 0x25B8, 5, r)) return r;
  cpu_op_lda_imm<8>(cpu, 0x14);
  return start_attack(cpu, frame);
}

// Second form, $2B21: LDA $54 / ORA $51 / ORA $36 / BNE ret; LDA $0B89 /
// BEQ chg; LDA $42 / AND #$20 / BEQ chg; LDA $2D / BNE s18; LDA $40 /
// AND #4 / BNE s14; BRA s12; chg: LDA $40 / EOR $41 / AND #$40 / BEQ ret;
// LDA $2D / BEQ ground; LDA $59 / ORA $5E / BEQ ret; BRA s18; ground:
// LDA $59 / BNE s12; LDA $5E / BNE s14; LDA $63 / BNE s16; ret: RTS.
// The chosen move, or 0, with the cycles of the way there.
uint8_t second_form_choice(CpuState *cpu) {
  if (branch(cpu, blocked(cpu))) return 0;
  recomp_block_unnamed(cpu, 6);
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kDirectSpecial));
  bool shortcut = !branch(cpu, cpu->z);
  if (shortcut) {
    recomp_block_unnamed(cpu, 7);
    shortcut = !branch(cpu, !any_bit(cpu, kPressed, kShortcutButton));
  }
  if (shortcut) {
    recomp_block_unnamed(cpu, 5);
    if (branch(cpu, load(cpu, kAirborne) != 0)) return 0x18;
    recomp_block_unnamed(cpu, 7);
    if (branch(cpu, any_bit(cpu, kHeld, kDown))) return 0x14;
    recomp_block_unnamed(cpu, 3);
    return 0x12;
  }
  recomp_block_unnamed(cpu, 10);
  if (branch(cpu, !attack_button_changed(cpu))) return 0;
  recomp_block_unnamed(cpu, 5);
  if (!branch(cpu, load(cpu, kAirborne) == 0)) {
    recomp_block_unnamed(cpu, 8);
    load(cpu, kArmed1);
    cpu_op_ora_mem<8>(cpu, recomp_dp(cpu, kArmed2));
    if (branch(cpu, cpu->z)) return 0;
    recomp_block_unnamed(cpu, 3);
    return 0x18;
  }
  for (const auto &[armed, move] :
       {std::pair<uint8_t, uint8_t>{kArmed1, 0x12}, {kArmed2, 0x14}, {kArmed3, 0x16}}) {
    recomp_block_unnamed(cpu, 5);
    if (branch(cpu, load(cpu, armed) != 0)) return move;
  }
  return 0;
}

// s12: LDA #1 / STA $4F / STZ $50 / LDA #$12 / BRA common; s14: INC $4F /
// LDA #1 / STA $50 / LDA #$14 / BRA common; s16: LDA #1 / STA $4F /
// STA $50 / LDA #$16 / BRA common; s18: LDA #1 / STA $4F / STZ $50 /
// LDA #$18; common: the special move / RTS.
uint32_t second_form_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x2B21, 11, r)) return r;
  const uint8_t move = second_form_choice(cpu);
  if (move == 0) {
    recomp_block_unnamed(cpu, 6);
    return recomp_rts(cpu, frame, 0x2B60);
  }
  switch (move) {
    case 0x14:
      recomp_block_unnamed(cpu, 15);
      cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kAttackCount));
      cpu_op_lda_imm<8>(cpu, 0x01);
      cpu_op_sta<8>(cpu, recomp_dp(cpu, kStance));
      break;
    case 0x16:
      recomp_block_unnamed(cpu, 13);
      cpu_op_lda_imm<8>(cpu, 0x01);
      cpu_op_sta<8>(cpu, recomp_dp(cpu, kAttackCount));
      cpu_op_sta<8>(cpu, recomp_dp(cpu, kStance));
      break;
    default:  // $12 and $18
      recomp_block_unnamed(cpu, move == 0x12 ? 13 : 10);
      cpu_op_lda_imm<8>(cpu, 0x01);
      cpu_op_sta<8>(cpu, recomp_dp(cpu, kAttackCount));
      cpu_op_stz<8>(cpu, recomp_dp(cpu, kStance));
      break;
  }
  cpu_op_lda_imm<8>(cpu, move);
  recomp_block_unnamed(cpu, 32);
  start_special(cpu);
  return recomp_rts(cpu, frame, 0x2B99);
}

}  // namespace

uint32_t bank_C1_2556_body(CpuState *cpu) { return first_form_body(cpu); }
uint32_t bank_C1_2B21_body(CpuState *cpu) { return second_form_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C1_2556, {0xC125AA, RecompSiteForm::kJsl, 0xC01631}, {0xC125B4, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC125D4, RecompSiteForm::kJsl, 0xC01631})
