// Bank $C2 falling-block tail states: the landed countdown, the still
// substate that draws and pushes the player, and the block's solid body,
// which pushes the player and up to three other type-$2B objects out of the
// block or lets them land on it. Their guest code is given instruction by
// instruction, so every block is named; cycle totals are summed from it.
#include "game/game_routines.h"
#include "game/object_code.h"
#include "runtime/recomp_frame.h"

namespace {

using namespace object_code;

constexpr uint8_t kCountdown = 0x0B, kPushPause = 0x1F, kFoundLeft = 0x21, kPlayerContact = 0x2E;
constexpr uint8_t kSolidType = 0x2B;
constexpr uint16_t kBothStill = 0x0404, kLandsOnTop = 0x0006;

// One found object's pass: where its list word is read, its blocks and call
// sites, the count block after it (none after the third) and its result byte.
struct FoundPass {
  uint16_t list_word;  // in bank $7F
  uint16_t state_test, platform_site, push_site, result_block, count_block;
  uint8_t result;
};
constexpr FoundPass kPasses[3] = {
    {0x8000, 0xE101, 0xE109, 0xE10E, 0xE111, 0xE116, 0x2F},
    {0x8002, 0xE129, 0xE131, 0xE136, 0xE139, 0xE13E, 0x29},
    {0x8004, 0xE151, 0xE159, 0xE15E, 0xE161, 0, 0x2A},
};
constexpr uint16_t kPassStarts[3] = {0xE0ED, 0xE11C, 0xE144};

// $E0BD: DEC $0B / BNE $E0C5; $E0C1: STZ $02 / STZ $03; $E0C5: JMP $E0CF.
uint32_t landed_countdown_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE0BD, 7, r)) return r;
  dec(cpu, kCountdown);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xE0C1, 6, r)) return r;
    stz(cpu, kSubstate);
    stz(cpu, kStep);
  }
  if (recomp_block_yields(cpu, 0xE0C5, 3, r)) return r;
  return recomp_tail_call(cpu, frame, 0xE0C5, kVariants_bank_C2_E0CF, 0xC2E0CF);
}

// $E0C8: JSL $C01F0A; $E0CC: JMP $F643, whose RTS ends this routine.
uint32_t still_block_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE0C8, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE0C8, kVariants_bank_C0_1F0A, 0xC01F0A, 3, r)) return r;
  return recomp_tail_call(cpu, frame, 0xE0CC, kVariants_bank_C2_F643, 0xC2F643);
}

// One found object, 16-bit registers: LDA $7F8000+2k / TAX / LDA $0001,X /
// CMP #$0404 / BEQ skip; AND #$00FF / CMP #6 / BNE push; JSR $F7DE / BRA;
// push: JSR $F72C; AND #$00FF / TSB result. Returns true with r when the
// routine ends.
bool found_object_pass(CpuState *cpu, const FoundPass &pass, uint32_t &r) {
  cpu_op_lda<16>(cpu, cpu_addr24(0x7F, pass.list_word));
  cpu_op_tax<16>(cpu);
  cpu_op_lda<16>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, 0x0001), cpu->X));
  cpu_op_cmp<16>(cpu, kBothStill);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    return false;
  }
  if (recomp_block_yields(cpu, pass.state_test, 8, r)) return true;
  cpu_op_and<16>(cpu, 0x00FF);
  cpu_op_cmp<16>(cpu, kLandsOnTop);
  if (cpu->z) {
    if (recomp_block_yields(cpu, pass.platform_site, kJsr, r)) return true;
    if (jsr_then(cpu, pass.platform_site, kVariants_bank_C2_F7DE, 0xF7DE, kBra, r)) return true;
  } else {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, pass.push_site, kJsr, r)) return true;
    if (recomp_call_jsr(cpu, pass.push_site, kVariants_bank_C2_F72C, 0xF72C, r)) return true;
  }
  if (recomp_block_yields(cpu, pass.result_block, 10, r)) return true;
  cpu_op_and<16>(cpu, 0x00FF);
  cpu_op_tsb<16>(cpu, recomp_dp(cpu, pass.result));
  return false;
}

// $E0CF: LDA $1F / BEQ $E0D9; $E0D3: DEC $1F / LDA #0 / BRA $E0DC; $E0D9:
// JSR $F643; $E0DC: STA $2E / STZ $2F / STZ $29 / STZ $2A / LDA #$2B /
// JSL $C1005E; $E0EA: TXA / BEQ $E168; $E0ED: REP #$30 / AND #$00FF /
// STA $21, then the first found object; each later one after DEC $21 /
// DEC $21 / BEQ $E166; $E166: SEP #$30; $E168: RTS.
uint32_t solid_body_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE0CF, 5, r)) return r;
  lda(cpu, kPushPause);
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0xE0D3, 10, r)) return r;
    dec(cpu, kPushPause);
    cpu_op_lda_imm<8>(cpu, 0);
  } else {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0xE0D9, kJsr, r)) return r;
    if (recomp_call_jsr(cpu, 0xE0D9, kVariants_bank_C2_F643, 0xF643, r)) return r;
  }
  if (recomp_block_yields(cpu, 0xE0DC, 22, r)) return r;
  sta(cpu, kPlayerContact);
  stz(cpu, kPasses[0].result);
  stz(cpu, kPasses[1].result);
  stz(cpu, kPasses[2].result);
  cpu_op_lda_imm<8>(cpu, kSolidType);
  if (jsl_then(cpu, 0xE0DC + 10, kVariants_bank_C1_005E, 0xC1005E, 4, r)) return r;
  cpu_op_txa<8>(cpu);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0xE168, kRts, r)) return r;
    return recomp_rts(cpu, frame, 0xE168);
  }
  // The first pass's block also takes the count: 29 = REP 3, AND 3, STA 4 + the pass's 19.
  if (recomp_block_yields(cpu, kPassStarts[0], 29, r)) return r;
  cpu_op_rep<0x30>(cpu);
  cpu_op_and<16>(cpu, 0x00FF);
  sta16(cpu, kFoundLeft);
  for (int k = 0;; ++k) {
    if (found_object_pass(cpu, kPasses[k], r)) return r;
    if (k == 2) break;
    if (recomp_block_yields(cpu, kPasses[k].count_block, 16, r)) return r;
    cpu_op_dec_mem<16>(cpu, recomp_dp(cpu, kFoundLeft));
    cpu_op_dec_mem<16>(cpu, recomp_dp(cpu, kFoundLeft));
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
      break;
    }
    if (recomp_block_yields(cpu, kPassStarts[k + 1], 19, r)) return r;
  }
  if (recomp_block_yields(cpu, 0xE166, 3, r)) return r;
  cpu_op_sep<0x30>(cpu);
  if (recomp_block_yields(cpu, 0xE168, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xE168);
}

}  // namespace

uint32_t bank_C2_E0BD_body(CpuState *cpu) { return landed_countdown_body(cpu); }
uint32_t bank_C2_E0C8_body(CpuState *cpu) { return still_block_body(cpu); }
uint32_t bank_C2_E0CF_body(CpuState *cpu) { return solid_body_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_E0BD, {0xC2E0C5, RecompSiteForm::kJmp, 0xC2E0CF})
GAME_SITES(bank_C2_E0C8, {0xC2E0C8, RecompSiteForm::kJsl, 0xC01F0A}, {0xC2E0CC, RecompSiteForm::kJmp, 0xC2F643})
GAME_SITES(bank_C2_E0CF, {0xC2E0D9, RecompSiteForm::kJsr, 0xC2F643}, {0xC2E0E6, RecompSiteForm::kJsl, 0xC1005E},
           {0xC2E109, RecompSiteForm::kJsr, 0xC2F7DE}, {0xC2E10E, RecompSiteForm::kJsr, 0xC2F72C},
           {0xC2E131, RecompSiteForm::kJsr, 0xC2F7DE}, {0xC2E136, RecompSiteForm::kJsr, 0xC2F72C},
           {0xC2E159, RecompSiteForm::kJsr, 0xC2F7DE}, {0xC2E15E, RecompSiteForm::kJsr, 0xC2F72C})
