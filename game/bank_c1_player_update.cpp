// Bank $C1 player update: the fields kept around the type handler's call
// (contact merge, previous position, blink while the collision cooldown is
// high), and the five player-state dispatchers that hand their jump on.
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

constexpr uint16_t kPlayer = 0x0C00, kLoopActive = 0x0B99, kTypeTable = 0x0F4F;
constexpr uint32_t kPlayerRam = 0x7E0C00;  // the record through its long address
constexpr uint8_t kContactFlags = 0x2B, kSolidContact = 0x2C, kX = 0x05, kY = 0x08, kPrevX = 0x23, kPrevY = 0x25,
                  kType = 0x0A, kVisible = 0x0E, kCooldown = 0x4C;
constexpr uint8_t kSubstate = 0x02;

// $0EFE: PHD / REP #$20 / LDA #$0C00 / TCD / SEP #$20 / LDA #1 /
// STA $0B99 / LDA $7E0C2B / ORA $7E0C2C / STA $7E0C2B / JSL $C101D3.
// $0F1C: REP #$20 / LDA $7E0C05 / STA $7E0C23 / LDA $7E0C08 /
// STA $7E0C25 / SEP #$20 / LDA $0C0A / ASL A / TAX / JSR ($0F4F,X).
// $0F38: STZ $2C / LDA $4C / CMP #8 / BCC $0F4A; $0F40: STZ $0E /
// AND #3 / CMP #3 / BEQ $0F4A; $0F48: INC $0E; $0F4A: PLD / STZ $0B99 /
// RTL. Derived: the instructions up to the stated site $0F35 fill the
// span from the entry exactly; the JSL site and every cycle count with them.
uint32_t player_update_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0EFE, 44, r)) return r;  // derived: cycles
  cpu_op_phd(cpu);
  cpu_op_rep<0x20>(cpu);
  cpu_op_lda_imm<16>(cpu, kPlayer);
  cpu_op_tcd(cpu);
  cpu_op_sep<0x20>(cpu);
  cpu_op_lda_imm<8>(cpu, 1);
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kLoopActive));
  cpu_op_lda<8>(cpu, kPlayerRam + kContactFlags);
  cpu_op_ora_mem<8>(cpu, kPlayerRam + kSolidContact);
  cpu_op_sta<8>(cpu, kPlayerRam + kContactFlags);
  if (recomp_call_jsl(cpu, 0x0F18, kVariants_bank_C1_01D3, 0xC101D3, r)) return r;  // derived: call site
  if (recomp_block_yields(cpu, 0x0F1C, 46, r)) return r;                           // derived: cycles
  cpu_op_rep<0x20>(cpu);
  cpu_op_lda<16>(cpu, kPlayerRam + kX);
  cpu_op_sta<16>(cpu, kPlayerRam + kPrevX);
  cpu_op_lda<16>(cpu, kPlayerRam + kY);
  cpu_op_sta<16>(cpu, kPlayerRam + kPrevY);
  cpu_op_sep<0x20>(cpu);
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kPlayer + kType));
  cpu_op_asl_a<8>(cpu);
  cpu_op_tax(cpu);
  if (recomp_call_indexed(cpu, 0x0F35, kTypeTable, r)) return r;
  if (recomp_block_yields(cpu, 0x0F38, 10, r)) return r;  // derived: cycles
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kSolidContact));
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kCooldown));
  cpu_op_cmp<8>(cpu, 0x08);
  if (cpu->c) {
    if (recomp_block_yields(cpu, 0x0F40, 9, r)) return r;  // derived: cycles
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kVisible));
    cpu_op_and<8>(cpu, 0x03);
    cpu_op_cmp<8>(cpu, 0x03);
    if (!cpu->z) {
      if (recomp_block_yields(cpu, 0x0F48, 5, r)) return r;  // derived: cycles
      cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kVisible));
    } else {
      recomp_charge_branch_taken(cpu);
    }
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x0F4A, 15, r)) return r;  // derived: cycles
  cpu_op_pld(cpu);
  cpu_op_stz<8>(cpu, cpu_ea_abs(cpu, kLoopActive));
  return recomp_rtl(cpu, frame, 0x0F4E);  // derived: return site
}

}  // namespace

uint32_t bank_C1_0EFE_body(CpuState *cpu) { return player_update_body(cpu); }
uint32_t bank_C1_12CC_body(CpuState *cpu) { return recomp_index_jump_stub(cpu, 0x12CC, kSubstate); }
uint32_t bank_C1_1FBF_body(CpuState *cpu) { return recomp_index_jump_stub(cpu, 0x1FBF, kSubstate); }
uint32_t bank_C1_212B_body(CpuState *cpu) { return recomp_index_jump_stub(cpu, 0x212B, kSubstate); }
uint32_t bank_C1_27BB_body(CpuState *cpu) { return recomp_index_jump_stub(cpu, 0x27BB, kSubstate); }
uint32_t bank_C1_294B_body(CpuState *cpu) { return recomp_index_jump_stub(cpu, 0x294B, kSubstate); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C1_0EFE, {0xC10F18, RecompSiteForm::kJsl, 0xC101D3},
           {0xC10F35, RecompSiteForm::kIndexedCall, 0xC10F4F})
GAME_SITES(bank_C1_12CC, {0xC112CE, RecompSiteForm::kIndexedJump, kRecompSiteAnyOperand})
GAME_SITES(bank_C1_1FBF, {0xC11FC1, RecompSiteForm::kIndexedJump, kRecompSiteAnyOperand})
GAME_SITES(bank_C1_212B, {0xC1212D, RecompSiteForm::kIndexedJump, kRecompSiteAnyOperand})
GAME_SITES(bank_C1_27BB, {0xC127BD, RecompSiteForm::kIndexedJump, kRecompSiteAnyOperand})
GAME_SITES(bank_C1_294B, {0xC1294D, RecompSiteForm::kIndexedJump, kRecompSiteAnyOperand})
