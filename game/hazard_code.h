// The contact step that foes and stage hazards share: this object's attack
// against the player, and on a hit the damage under a mask followed by the
// knockback side, in guest code
//
//   site      JSR $F08D
//   site + 3  BEQ (no hit; the target is the caller's)
//   site + 5  LDA #mask / JSR $F3B1 at site + 7
//   site + 10 JSR $0235
//
// with the block starts its call sites fix.
#pragma once

#include "game/object_code.h"

namespace object_code {

// Runs the step after the caller's block that holds the first JSR; `hit`
// tells which way it went. On no hit the branch's taken cycle is already
// charged, so the caller's next block preamble comes straight after.
inline bool contact_hurts_player(CpuState *cpu, uint16_t site, uint8_t mask, bool &hit, uint32_t &r) {
  hit = false;
  if (jsr_then(cpu, site, kVariants_bank_C2_F08D, 0xF08D, kBranch, r)) return true;
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    return false;
  }
  if (recomp_block_yields(cpu, uint16_t(site + 5), kLdaImm + kJsr, r)) return true;
  cpu_op_lda_imm<8>(cpu, mask);
  if (jsr_then(cpu, uint16_t(site + 7), kVariants_bank_C2_F3B1, 0xF3B1, kJsr, r)) return true;
  if (recomp_call_jsr(cpu, uint16_t(site + 10), kVariants_bank_C2_0235, 0x0235, r)) return true;
  hit = true;
  return false;
}

}  // namespace object_code
