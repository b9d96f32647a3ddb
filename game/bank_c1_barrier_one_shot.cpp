// Bank $C1 effect kinds called by interpreted bank $C1 code: the push-back
// barrier that keeps objects of one type from moving right past it, and the
// one-shot animation effect that plays once at the player's priority.
//
// The description states each routine's span, its returns and some block
// starts; our reconstruction fills the barrier and the effect's running
// frame exactly, while the effect's initialisation is longer in the
// cartridge than the steps it states: its calls are placed from the stated
// entry and the stated return at $6950, and a BRA after the random draw
// leads over the bytes the steps leave. Blocks the reconstruction alone
// places make no deadline test, unless they begin at a checked call.
#include "game/object_code.h"

using namespace object_code;

namespace {

constexpr uint8_t kPrevX = 0x23;
constexpr uint16_t kPlayerAttr = 0x0C14;
constexpr uint32_t kFoundList = 0x7F8000;

// $58E3, 16-bit registers, X = 2 x (count - 1): LDA $7F8000,X / TAY /
// LDA $0005,Y / SEC / SBC $05 / BEQ $5906; BCC $5906; CMP #$0020 /
// BCS $5906; LDA $0005,Y / CMP $0023,Y / BEQ $5906; BCC $5906; LDA $05 /
// STA $0005,Y; $5906 TXA / BEQ $590D; DEX / DEX / BRA $58E3.
void push_back_listed(CpuState *cpu, uint32_t &r) {
  r = 0;
  for (;;) {
    // The loop's block is stated; a yield there resumes with the index registers 16-bit.
    if (recomp_block_yields(cpu, 0x58E3, 22, r)) return;  // derived: the cycle totals of this loop
    cpu_op_lda<16>(cpu, cpu_ea_long_indexed(kFoundList, cpu->X));
    cpu_op_tay<16>(cpu);
    const uint16_t object = cpu->Y;
    cpu_op_lda<16>(cpu, cpu_ea_abs_indexed(cpu, kX, object));
    cpu_op_set_carry(cpu, 1);
    cpu_op_sbc_mem<16>(cpu, recomp_dp(cpu, kX));
    bool touch = false;
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
    } else {
      recomp_block_unnamed(cpu, kBranch);
      if (!cpu->c) {
        recomp_charge_branch_taken(cpu);
      } else {
        recomp_block_unnamed(cpu, 3 + kBranch);
        cpu_op_cmp<16>(cpu, 0x0020);
        if (cpu->c) {
          recomp_charge_branch_taken(cpu);
        } else {
          recomp_block_unnamed(cpu, 6 + 6 + kBranch);
          cpu_op_lda<16>(cpu, cpu_ea_abs_indexed(cpu, kX, object));
          cpu_op_cmp_mem<16>(cpu, cpu_ea_abs_indexed(cpu, kPrevX, object));
          if (cpu->z) {
            recomp_charge_branch_taken(cpu);
          } else {
            recomp_block_unnamed(cpu, kBranch);
            touch = cpu->c;
            if (!touch) recomp_charge_branch_taken(cpu);
          }
        }
      }
    }
    if (touch) {
      recomp_block_unnamed(cpu, 4 + 6);
      cpu_op_lda<16>(cpu, recomp_dp(cpu, kX));
      cpu_op_sta<16>(cpu, cpu_ea_abs_indexed(cpu, kX, object));
    }
    recomp_block_unnamed(cpu, 2 + kBranch);
    cpu_op_txa<16>(cpu);
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
      return;
    }
    recomp_block_unnamed(cpu, 2 + 2 + kBra);
    cpu_op_step_index<16>(cpu, cpu->X, -1);
    cpu_op_step_index<16>(cpu, cpu->X, -1);
  }
}

// $58D0 JSL $C202C2; $58D4 BCS $5910; $58D6 LDA $0B / JSL $C1005E at $58D8;
// $58DC TXA / BEQ $590F; $58DF REP #$30 / DEX / DEX; $58E3 the scan;
// $590D SEP #$30; $590F RTS; $5910 JSL $C1083F; $5914 RTS.
uint32_t barrier(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x58D0, kJsl, r)) return r;
  if (jsl_then(cpu, 0x58D0, kVariants_bank_C2_02C2, 0xC202C2, kBranch, r)) return r;  // derived: site
  if (cpu->c) {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0x5910, kJsl, r)) return r;
    if (jsl_then(cpu, 0x5910, kVariants_bank_C1_083F, 0xC1083F, kRts, r)) return r;
    return recomp_rts(cpu, frame, 0x5914);
  }
  recomp_block_unnamed(cpu, kLdaDp + kJsl);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kSubtype));
  if (jsl_then(cpu, 0x58D8, kVariants_bank_C1_005E, 0xC1005E, 2 + kBranch, r)) return r;  // derived: site
  cpu_op_txa<8>(cpu);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, kSepRep + 2 + 2);
    cpu_op_rep<0x30>(cpu);
    cpu_op_step_index<16>(cpu, cpu->X, -1);
    cpu_op_step_index<16>(cpu, cpu->X, -1);
    push_back_listed(cpu, r);
    if (r) return r;
    recomp_block_unnamed(cpu, kSepRep);
    cpu_op_sep<0x30>(cpu);
  }
  if (recomp_block_yields(cpu, 0x590F, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0x590F);
}

// $6909 LDA state / BNE $6951; $690D JSL $C101D3; BRA $692B; $692B INC
// state / LDA #2 / STA $0F / LDA #6 / STA $12 / LDA $0C14 / AND #$30 /
// ORA #2 / STA $14 / STZ $15 / LDA #0 / LDX $0B / BNE +2; LDA #4; JSL $C01E8F at $6948;
// $694C JSL $C01F0A; $6950 RTS. $6951 JSL $C01E6D; $6955 LDA $17 /
// BMI $695E; $6959 JSL $C01F0A; $695D RTS; $695E JSL $C1084E; $6962 RTS.
uint32_t one_shot(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x6909, kLdaDp + kBranch, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kState));
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0x690D, kJsl, r)) return r;
    if (recomp_call_jsl(cpu, 0x690D, kVariants_bank_C1_01D3, 0xC101D3, r)) return r;
    recomp_block_unnamed(cpu, 39);  // derived: the cycle totals of the initialisation
    cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kState));
    store_imm(cpu, kDrawMode, 2);
    store_imm(cpu, kAnimSet, 6);
    cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kPlayerAttr));
    cpu_op_and<8>(cpu, 0x30);
    cpu_op_ora<8>(cpu, 0x02);
    cpu_op_sta<8>(cpu, recomp_dp(cpu, kOamAttr));
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kTileBase));
    cpu_op_lda_imm<8>(cpu, 0);
    cpu_op_ldx<8>(cpu, recomp_dp(cpu, kSubtype));
    if (cpu->z) {
      recomp_block_unnamed(cpu, kLdaImm);
      cpu_op_lda_imm<8>(cpu, 4);
    } else {
      recomp_charge_branch_taken(cpu);
    }
    if (recomp_block_yields(cpu, 0x6948, kJsl, r)) return r;
    if (jsl_then(cpu, 0x6948, kVariants_bank_C0_1E8F, 0xC01E8F, kJsl, r)) return r;  // derived: site
    if (jsl_then(cpu, 0x694C, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;  // derived: site
    return recomp_rts(cpu, frame, 0x6950);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0x6951, kJsl, r)) return r;
  if (jsl_then(cpu, 0x6951, kVariants_bank_C0_1E6D, 0xC01E6D, kLdaDp + kBranch, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kFrameCtrl));
  if (cpu->n) {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0x695E, kJsl, r)) return r;
    if (jsl_then(cpu, 0x695E, kVariants_bank_C1_084E, 0xC1084E, kRts, r)) return r;
    return recomp_rts(cpu, frame, 0x6962);
  }
  if (recomp_block_yields(cpu, 0x6959, kJsl, r)) return r;
  if (jsl_then(cpu, 0x6959, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0x695D);
}

}  // namespace

uint32_t bank_C1_58D0_body(CpuState *cpu) { return barrier(cpu); }
uint32_t bank_C1_6909_body(CpuState *cpu) { return one_shot(cpu); }

GAME_SITES(bank_C1_58D0, {0xC158D0, RecompSiteForm::kJsl, 0xC202C2}, {0xC158D8, RecompSiteForm::kJsl, 0xC1005E},
           {0xC15910, RecompSiteForm::kJsl, 0xC1083F})
GAME_SITES(bank_C1_6909, {0xC1690D, RecompSiteForm::kJsl, 0xC101D3}, {0xC16948, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC1694C, RecompSiteForm::kJsl, 0xC01F0A}, {0xC16951, RecompSiteForm::kJsl, 0xC01E6D},
           {0xC16959, RecompSiteForm::kJsl, 0xC01F0A}, {0xC1695E, RecompSiteForm::kJsl, 0xC1084E})
