// Bank $C1 effect-object dispatch: the two near-call adapters that reach the
// long-call actors of bank $C0, and the five effect-kind state dispatchers.
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

constexpr uint8_t kState = 0x01;

// JSL actor at site, then the RTS four bytes on: 8 + 6 cycles, one block
// before the call and one at its return point.
uint32_t near_adapter(CpuState *cpu, uint16_t site, const RecompFunc *actor, uint32_t actor24) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, site, 8, r)) return r;
  if (recomp_call_jsl(cpu, site, actor, actor24, r)) return r;
  if (recomp_block_yields(cpu, uint16_t(site + 4), 6, r)) return r;
  return recomp_rts(cpu, frame, uint16_t(site + 4));
}

}  // namespace

uint32_t bank_C1_3E1A_body(CpuState *cpu) { return near_adapter(cpu, 0x3E1A, kVariants_bank_C0_6DF3, 0xC06DF3); }
uint32_t bank_C1_3E38_body(CpuState *cpu) { return near_adapter(cpu, 0x3E38, kVariants_bank_C0_6F83, 0xC06F83); }
uint32_t bank_C1_3EA5_body(CpuState *cpu) { return recomp_index_jump_stub(cpu, 0x3EA5, kState); }
uint32_t bank_C1_5557_body(CpuState *cpu) { return recomp_index_jump_stub(cpu, 0x5557, kState); }
uint32_t bank_C1_6963_body(CpuState *cpu) { return recomp_index_jump_stub(cpu, 0x6963, kState); }
uint32_t bank_C1_6C81_body(CpuState *cpu) { return recomp_index_jump_stub(cpu, 0x6C81, kState); }
uint32_t bank_C1_72DD_body(CpuState *cpu) { return recomp_index_jump_stub(cpu, 0x72DD, kState); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C1_3E1A, {0xC13E1A, RecompSiteForm::kJsl, 0xC06DF3})
GAME_SITES(bank_C1_3E38, {0xC13E38, RecompSiteForm::kJsl, 0xC06F83})
GAME_SITES(bank_C1_3EA5, {0xC13EA7, RecompSiteForm::kIndexedJump, kRecompSiteAnyOperand})
GAME_SITES(bank_C1_5557, {0xC15559, RecompSiteForm::kIndexedJump, kRecompSiteAnyOperand})
GAME_SITES(bank_C1_6963, {0xC16965, RecompSiteForm::kIndexedJump, kRecompSiteAnyOperand})
GAME_SITES(bank_C1_6C81, {0xC16C83, RecompSiteForm::kIndexedJump, kRecompSiteAnyOperand})
GAME_SITES(bank_C1_72DD, {0xC172DF, RecompSiteForm::kIndexedJump, kRecompSiteAnyOperand})
