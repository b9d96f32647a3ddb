// Bank $C2 routines of the timed contact hazard: the hidden pause that ends
// each cycle of its state 4, its empty state 6, and the drawing on
// alternate frames, off-screen deletion and contact damage its states call.
// Their descriptions state every block.
#include "game/hazard_code.h"

using namespace object_code;

namespace {

constexpr uint8_t kCountdown = 0x20;

// $D2F3 LDA step / BNE $D2FD; $D2F7 INC step / LDA #$62 / STA $20; $D2FD
// DEC $20 / BNE $D307; $D301 LDA #0 / STA substate / STA step; $D307 RTS.
uint32_t hidden_pause(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD2F3, kLdaDp + kBranch, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kStep));
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xD2F7, kIncDp + kLdaImm + kStaDp, r)) return r;
    cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kStep));
    store_imm(cpu, kCountdown, 0x62);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xD2FD, kIncDp + kBranch, r)) return r;
  cpu_op_dec_mem<8>(cpu, recomp_dp(cpu, kCountdown));
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xD301, kLdaImm + 2 * kStaDp, r)) return r;
    store_imm(cpu, kSubstate, 0);
    cpu_op_sta<8>(cpu, recomp_dp(cpu, kStep));
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xD307, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xD307);
}

// $D308 RTS.
uint32_t empty_state(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD308, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xD308);
}

// $D309 TDC / ROL A x3 / EOR $00D2 / AND #1 / BEQ $D318; $D314 JSL $C01F0A;
// $D318 RTS.
uint32_t draw_alternately(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD309, 2 + 3 * 2 + 4 + 2 + kBranch, r)) return r;
  cpu_op_tdc(cpu);
  for (int i = 0; i < 3; ++i) cpu_op_rol_a<8>(cpu);
  cpu_op_eor_mem<8>(cpu, cpu_ea_abs(cpu, kPhaseByte));
  cpu_op_and<8>(cpu, 0x01);
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0xD314, kJsl, r)) return r;
    if (recomp_call_jsl(cpu, 0xD314, kVariants_bank_C0_1F0A, 0xC01F0A, r)) return r;
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xD318, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xD318);
}

// $D319 JSL $C100FE; $D31D BCC $D323; $D31F JSL $C1084E; $D323 RTS.
uint32_t delete_off_screen(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD319, kJsl, r)) return r;
  if (jsl_then(cpu, 0xD319, kVariants_bank_C1_00FE, 0xC100FE, kBranch, r)) return r;
  if (cpu->c) {
    if (recomp_block_yields(cpu, 0xD31F, kJsl, r)) return r;
    if (recomp_call_jsl(cpu, 0xD31F, kVariants_bank_C1_084E, 0xC1084E, r)) return r;
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xD323, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xD323);
}

// $D324 JSR $F08D; $D327 BEQ $D331; $D329 LDA #$12 / JSR $F3B1 at $D32B;
// $D32E JSR $0235; $D331 RTS.
uint32_t contact_damage(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD324, kJsr, r)) return r;
  bool hit;
  if (contact_hurts_player(cpu, 0xD324, 0x12, hit, r)) return r;
  if (recomp_block_yields(cpu, 0xD331, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xD331);
}

}  // namespace

uint32_t bank_C2_D2F3_body(CpuState *cpu) { return hidden_pause(cpu); }
uint32_t bank_C2_D308_body(CpuState *cpu) { return empty_state(cpu); }
uint32_t bank_C2_D309_body(CpuState *cpu) { return draw_alternately(cpu); }
uint32_t bank_C2_D319_body(CpuState *cpu) { return delete_off_screen(cpu); }
uint32_t bank_C2_D324_body(CpuState *cpu) { return contact_damage(cpu); }

GAME_SITES(bank_C2_D309, {0xC2D314, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_D319, {0xC2D319, RecompSiteForm::kJsl, 0xC100FE}, {0xC2D31F, RecompSiteForm::kJsl, 0xC1084E})
GAME_SITES(bank_C2_D324, {0xC2D324, RecompSiteForm::kJsr, 0xC2F08D}, {0xC2D32B, RecompSiteForm::kJsr, 0xC2F3B1},
           {0xC2D32E, RecompSiteForm::kJsr, 0xC20235})
