// Bank $C2 long entry of the body-overlap test against the player, for the
// animation bank's code: JSR $F460 / RTL.
//
// The routines' descriptions give no block starts or cycle totals: every
// block start, return site and cycle total here is derived.
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

// The overlap test itself is not translated here: it runs in the interpreter.
uint32_t body_overlap_long_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xF8AE, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0xF8AE, nullptr, 0xF460, r)) return r;
  if (recomp_block_yields(cpu, 0xF8B1, 6, r)) return r;
  return recomp_rtl(cpu, frame, 0xF8B1);
}

}  // namespace

uint32_t bank_C2_F8AE_body(CpuState *cpu) { return body_overlap_long_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_F8AE, {0xC2F8AE, RecompSiteForm::kJsr, 0xC2F460})
