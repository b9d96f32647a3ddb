// Bank $C1 held state of the player: the long-call services that hold the
// player, release it and take hit points from it while it is held. Each
// writes the player record absolutely and keeps the caller's P. Only their
// entries are guest addresses the game's code names: every other block start
// is our reconstruction, charged without a deadline test.
#include <initializer_list>

#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

constexpr uint16_t kState = 0x0C01, kSubstate = 0x0C02, kStep = 0x0C03, kHitAttackId = 0x0C30, kBodyBox = 0x0C34,
                   kHitPoints = 0x0C35, kHitResult = 0x0C4A, kCooldown = 0x0C4C, kAttackCount = 0x0C4F,
                   kStance = 0x0C50, kHeldFlag = 0x0C51, kCommandMove = 0x0C54, kAltAction = 0x0C64,
                   kAltAction2 = 0x0C65, kHeldMarker = 0x0C6A, kHeldPlayer = 0x0B9A, kDamage = 0x0000;

void store_abs(CpuState *cpu, uint16_t addr) { cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, addr)); }
void clear_abs(CpuState *cpu, uint16_t addr) { cpu_op_stz<8>(cpu, cpu_ea_abs(cpu, addr)); }

// PHP / SEP #$30: every service's start.
void enter_8bit(CpuState *cpu) {
  cpu_op_php(cpu);
  cpu_op_sep<0x30>(cpu);
}

// PLP / RTL at site.
uint32_t leave(CpuState *cpu, const RecompFrame &frame, uint16_t site) {
  cpu_op_plp(cpu);
  return recomp_rtl(cpu, frame, site);
}

// $1B31: PHP / SEP #$30 / LDA #4 / STA $0C01 / LDA #8 / STA $0C02 /
// STZ $0C03 / STZ $0C34 / LDA #1 / STA $0C51 / STA $0C6A / STA $0B9A /
// STZ $0C50 / PLP / RTL. Derived: the cycle count.
uint32_t hold_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x1B31, 54, r)) return r;
  enter_8bit(cpu);
  cpu_op_lda_imm<8>(cpu, 0x04);
  store_abs(cpu, kState);
  cpu_op_lda_imm<8>(cpu, 0x08);
  store_abs(cpu, kSubstate);
  clear_abs(cpu, kStep);
  clear_abs(cpu, kBodyBox);
  cpu_op_lda_imm<8>(cpu, 0x01);
  for (const uint16_t marker : {kHeldFlag, kHeldMarker, kHeldPlayer}) store_abs(cpu, marker);
  clear_abs(cpu, kStance);
  return leave(cpu, frame, 0x1B52);
}

// $1B54: PHP / SEP #$30 / LDA #$80 / STA $0C30 / LDA #4 / STA $0C4C /
// STA $0C4A / STZ $0C03, $0C51, $0C6A, $0C4F, $0C54, $0C64, $0C65,
// $0B9A / PLP / RTL. Derived: the cycle count.
uint32_t release_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x1B54, 64, r)) return r;
  enter_8bit(cpu);
  cpu_op_lda_imm<8>(cpu, 0x80);
  store_abs(cpu, kHitAttackId);
  cpu_op_lda_imm<8>(cpu, 0x04);
  store_abs(cpu, kCooldown);
  store_abs(cpu, kHitResult);
  for (const uint16_t cleared :
       {kStep, kHeldFlag, kHeldMarker, kAttackCount, kCommandMove, kAltAction, kAltAction2, kHeldPlayer}) {
    clear_abs(cpu, cleared);
  }
  return leave(cpu, frame, 0x1B7D);
}

// $1B9E: PHP / SEP #$30 / STA $0000 / LDA #1 / STA $0C51 / LDA $0C35 /
// SEC / SBC $0000 / BEQ out; BCC out; STA $0C35 / PLP / RTL; out:
// STZ $0C35 / LDA #6 / STA $0C01 / STZ $0C02 / STZ $0C03 / STZ $0B9A /
// STZ $0C6A / PLP / RTL. Derived: every cycle count.
uint32_t damage_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x1B9E, 28, r)) return r;
  enter_8bit(cpu);
  store_abs(cpu, kDamage);
  cpu_op_lda_imm<8>(cpu, 0x01);
  store_abs(cpu, kHeldFlag);
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kHitPoints));
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<8>(cpu, cpu_ea_abs(cpu, kDamage));
  bool ran_out = cpu->z;
  if (!ran_out) {
    recomp_block_unnamed(cpu, 2);
    ran_out = !cpu->c;
  }
  if (!ran_out) {
    recomp_block_unnamed(cpu, 14);
    store_abs(cpu, kHitPoints);
    return leave(cpu, frame, 0x1BB8);
  }
  recomp_charge_branch_taken(cpu);
  recomp_block_unnamed(cpu, 36);
  clear_abs(cpu, kHitPoints);
  cpu_op_lda_imm<8>(cpu, 0x06);
  store_abs(cpu, kState);
  for (const uint16_t cleared : {kSubstate, kStep, kHeldPlayer, kHeldMarker}) clear_abs(cpu, cleared);
  return leave(cpu, frame, 0x1BCE);
}

}  // namespace

uint32_t bank_C1_1B31_body(CpuState *cpu) { return hold_body(cpu); }
uint32_t bank_C1_1B54_body(CpuState *cpu) { return release_body(cpu); }
uint32_t bank_C1_1B9E_body(CpuState *cpu) { return damage_body(cpu); }
