// Bank $C2 shooter foe: its type handler ($0CA8) with the stage condition,
// the off-screen deletion and the hit stop before the interpreted state
// jump; its aiming ($0D2B) and firing ($0D69) phases, the latter putting
// shots into the attack pool.
//
// Block starts and call sites are the stated ones; cycle totals and the
// instructions the description leaves open are derived from our
// reconstruction, which puts every stated address in place.
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

constexpr uint8_t kState = 0x01, kSubstate = 0x02, kStep = 0x03, kX = 0x05, kY = 0x08, kSubtype = 0x0B,
                  kAttrWord = 0x13, kAttr = 0x14, kFrameCtrl = 0x17, kHitPoints = 0x35, kHitTimer = 0x36,
                  kFireDelay = 0x3A, kShotKind = 0x3B;
constexpr uint8_t kShotType = 0x0A, kShotSubtype = 0x0B, kShotFacing = 0x0C;

// A conditional branch: the taken cycle, and whether it was taken.
bool branch(CpuState *cpu, bool taken) {
  if (taken) recomp_charge_branch_taken(cpu);
  return taken;
}

// $0CA8: LDA $01 / BEQ state; $0CAC: LDA $35 / BEQ timer; $0CB0: JSL
// $C75D2D; $0CB4: BEQ off-screen; $0CB6: defeat; $0CC2: JSL $C100FE;
// $0CC6: BCS delete; $0CC8: LDA $36 / BNE hit; $0CCC: LDX $01 / JMP
// (table,X); $0CD1: JSL $C1083F; $0CD5: RTS; $0CD6: DEC $36 / JSR $0E7E;
// $0CDB: JSL $C01F0A; $0CDF: RTS.
uint32_t shooter_handler_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0CA8, 5, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kState));
  if (!branch(cpu, cpu->z)) {
    if (recomp_block_yields(cpu, 0x0CAC, 5, r)) return r;
    cpu_op_lda<8>(cpu, recomp_dp(cpu, kHitPoints));
    if (!branch(cpu, cpu->z)) {
      if (recomp_block_yields(cpu, 0x0CB0, 8, r)) return r;
      if (recomp_call_jsl(cpu, 0x0CB0, kVariants_bank_C7_5D2D, 0xC75D2D, r)) return r;
      if (recomp_block_yields(cpu, 0x0CB4, 2, r)) return r;
      if (!branch(cpu, cpu->z)) {
        if (recomp_block_yields(cpu, 0x0CB6, 16, r)) return r;
        cpu_op_stz<8>(cpu, recomp_dp(cpu, kHitPoints));
        cpu_op_lda_imm<8>(cpu, 0x04);
        cpu_op_sta<8>(cpu, recomp_dp(cpu, kState));
        cpu_op_lda_imm<8>(cpu, 0x02);
        cpu_op_sta<8>(cpu, recomp_dp(cpu, kSubstate));
        cpu_op_stz<8>(cpu, recomp_dp(cpu, kStep));
      }
      if (recomp_block_yields(cpu, 0x0CC2, 8, r)) return r;
      if (recomp_call_jsl(cpu, 0x0CC2, kVariants_bank_C1_00FE, 0xC100FE, r)) return r;
      if (recomp_block_yields(cpu, 0x0CC6, 2, r)) return r;
      if (branch(cpu, cpu->c)) {
        if (recomp_block_yields(cpu, 0x0CD1, 8, r)) return r;
        if (recomp_call_jsl(cpu, 0x0CD1, kVariants_bank_C1_083F, 0xC1083F, r)) return r;
        if (recomp_block_yields(cpu, 0x0CD5, 6, r)) return r;
        return recomp_rts(cpu, frame, 0x0CD5);
      }
    }
    if (recomp_block_yields(cpu, 0x0CC8, 5, r)) return r;
    cpu_op_lda<8>(cpu, recomp_dp(cpu, kHitTimer));
    if (branch(cpu, !cpu->z)) {
      if (recomp_block_yields(cpu, 0x0CD6, 11, r)) return r;
      cpu_op_dec_mem<8>(cpu, recomp_dp(cpu, kHitTimer));
      if (recomp_call_jsr(cpu, 0x0CD8, kVariants_bank_C2_0E7E, 0x0E7E, r)) return r;
      if (recomp_block_yields(cpu, 0x0CDB, 8, r)) return r;
      if (recomp_call_jsl(cpu, 0x0CDB, kVariants_bank_C0_1F0A, 0xC01F0A, r)) return r;
      if (recomp_block_yields(cpu, 0x0CDF, 6, r)) return r;
      return recomp_rts(cpu, frame, 0x0CDF);
    }
  }
  // The block charges the LDX; the interpreter charges the jump it executes.
  if (recomp_block_yields(cpu, 0x0CCC, 3, r)) return r;  // derived: LDX dp 3
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, kState));
  return recomp_jump_unresolved(cpu, frame, 0x0CCE);
}

// INC $03 / LDA #animation / JSL $C01E8F at block + 4: a phase's first call.
bool start_phase(CpuState *cpu, uint16_t block, uint8_t animation, uint32_t &r) {
  if (recomp_block_yields(cpu, block, 15, r)) return true;
  cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kStep));
  cpu_op_lda_imm<8>(cpu, animation);
  return recomp_call_jsl(cpu, uint16_t(block + 4), kVariants_bank_C0_1E8F, 0xC01E8F, r);
}

// $0D2B: LDA $03 / BNE later; $0D2F: animation 0; $0D37: LDA #$80 /
// LDX $0B / BEQ; $0D3D: LDA #$40; $0D3F: STA $3A / STZ $3B / RTS.
// $0D44: JSR $0167; $0D47: DEC $3A / BNE wait; $0D4B: LDX #$80 / LDY #$A0 /
// JSR $018D; $0D52: BCC fail; $0D54: LDA $0000 / CMP #$60 / BCS; $0D5B:
// INC $3B; $0D5D: substate 2 / RTS; $0D64: LDA #$80 / STA $3A; $0D68: RTS.
uint32_t aiming_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0D2B, 5, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kStep));
  if (!branch(cpu, !cpu->z)) {
    if (start_phase(cpu, 0x0D2F, 0x00, r)) return r;
    if (recomp_block_yields(cpu, 0x0D37, 7, r)) return r;
    cpu_op_lda_imm<8>(cpu, 0x80);
    cpu_op_ldx<8>(cpu, recomp_dp(cpu, kSubtype));
    if (!branch(cpu, cpu->z)) {
      recomp_block_unnamed(cpu, 2);
      cpu_op_lda_imm<8>(cpu, 0x40);
    }
    recomp_block_unnamed(cpu, 12);
    cpu_op_sta<8>(cpu, recomp_dp(cpu, kFireDelay));
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kShotKind));
    return recomp_rts(cpu, frame, 0x0D43);
  }
  if (recomp_block_yields(cpu, 0x0D44, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0x0D44, kVariants_bank_C2_0167, 0x0167, r)) return r;
  if (recomp_block_yields(cpu, 0x0D47, 7, r)) return r;
  cpu_op_dec_mem<8>(cpu, recomp_dp(cpu, kFireDelay));
  if (!branch(cpu, !cpu->z)) {
    if (recomp_block_yields(cpu, 0x0D4B, 10, r)) return r;
    cpu_op_set_index<8>(cpu, cpu->X, 0x80);
    cpu_op_set_index<8>(cpu, cpu->Y, 0xA0);
    if (recomp_call_jsr(cpu, 0x0D4F, kVariants_bank_C2_018D, 0x018D, r)) return r;
    if (recomp_block_yields(cpu, 0x0D52, 2, r)) return r;
    if (!branch(cpu, !cpu->c)) {
      recomp_block_unnamed(cpu, 8);
      cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, 0x0000));
      cpu_op_cmp<8>(cpu, 0x60);
      if (!branch(cpu, cpu->c)) {
        recomp_block_unnamed(cpu, 5);
        cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, kShotKind));
      }
      recomp_block_unnamed(cpu, 14);
      cpu_op_lda_imm<8>(cpu, 0x02);
      cpu_op_sta<8>(cpu, recomp_dp(cpu, kSubstate));
      cpu_op_stz<8>(cpu, recomp_dp(cpu, kStep));
      return recomp_rts(cpu, frame, 0x0D63);
    }
    recomp_block_unnamed(cpu, 5);
    cpu_op_lda_imm<8>(cpu, 0x80);
    cpu_op_sta<8>(cpu, recomp_dp(cpu, kFireDelay));
  }
  recomp_block_unnamed(cpu, 6);
  return recomp_rts(cpu, frame, 0x0D68);
}

// $0D84 on, X the free slot (16-bit index): INC $0000,X / LDA #$01 /
// STA $000A,X / LDA $3B / ORA $0B / STA $000B,X / LDA $14 / AND #$40 /
// STA $000C,X / REP #$30 / LDA #$0020 / BIT $13 / BVS; LDA #$FFE0;
// ADC $05 (the search's carry) / STA $0005,X / LDA $08 / STA $0008,X /
// SEP #$30.
void write_shot(CpuState *cpu) {
  const auto shot = [cpu](uint8_t offset) { return cpu_ea_abs_indexed(cpu, offset, cpu->X); };
  recomp_block_unnamed(cpu, 47);
  cpu_op_inc_mem<8>(cpu, shot(0x00));
  cpu_op_lda_imm<8>(cpu, 0x01);
  cpu_op_sta<8>(cpu, shot(kShotType));
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kShotKind));
  cpu_op_ora_mem<8>(cpu, recomp_dp(cpu, kSubtype));
  cpu_op_sta<8>(cpu, shot(kShotSubtype));
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kAttr));
  cpu_op_and<8>(cpu, 0x40);
  cpu_op_sta<8>(cpu, shot(kShotFacing));
  cpu_op_rep<0x30>(cpu);
  cpu_op_lda_imm<16>(cpu, 0x0020);
  cpu_op_bit_mem<16>(cpu, recomp_dp(cpu, kAttrWord));
  if (!branch(cpu, cpu->v)) {
    recomp_block_unnamed(cpu, 3);
    cpu_op_lda_imm<16>(cpu, 0xFFE0);
  }
  recomp_block_unnamed(cpu, 23);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kX));
  cpu_op_sta<16>(cpu, shot(kX));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kY));
  cpu_op_sta<16>(cpu, shot(kY));
  cpu_op_sep<0x30>(cpu);
}

// $0D69: LDA $03 / BNE later; $0D6D: animation 1; $0D75: RTS. $0D76:
// LDA $17 / BMI end; BEQ return; STZ $17 / JSL $C10826; $0D82: BNE end;
// the shot; $0DB2: RTS. $0DB3: SEP #$30 / LDA #$00 / STA $02 / STA $03 / RTS.
uint32_t firing_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0D69, 5, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kStep));
  if (!branch(cpu, !cpu->z)) {
    if (start_phase(cpu, 0x0D6D, 0x01, r)) return r;
    if (recomp_block_yields(cpu, 0x0D75, 6, r)) return r;
    return recomp_rts(cpu, frame, 0x0D75);
  }
  recomp_block_unnamed(cpu, 5);
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kFrameCtrl));
  bool end = branch(cpu, cpu->n);
  if (!end) {
    recomp_block_unnamed(cpu, 2);
    if (branch(cpu, cpu->z)) {
      if (recomp_block_yields(cpu, 0x0DB2, 6, r)) return r;
      return recomp_rts(cpu, frame, 0x0DB2);
    }
    recomp_block_unnamed(cpu, 11);
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kFrameCtrl));
    if (recomp_call_jsl(cpu, 0x0D7E, kVariants_bank_C1_0826, 0xC10826, r)) return r;
    if (recomp_block_yields(cpu, 0x0D82, 2, r)) return r;
    end = branch(cpu, !cpu->z);
  }
  if (!end) {
    write_shot(cpu);
    if (recomp_block_yields(cpu, 0x0DB2, 6, r)) return r;
    return recomp_rts(cpu, frame, 0x0DB2);
  }
  recomp_block_unnamed(cpu, 17);
  cpu_op_sep<0x30>(cpu);
  cpu_op_lda_imm<8>(cpu, 0x00);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kSubstate));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kStep));
  return recomp_rts(cpu, frame, 0x0DBB);
}

}  // namespace

uint32_t bank_C2_0CA8_body(CpuState *cpu) { return shooter_handler_body(cpu); }
uint32_t bank_C2_0D2B_body(CpuState *cpu) { return aiming_body(cpu); }
uint32_t bank_C2_0D69_body(CpuState *cpu) { return firing_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_0CA8, {0xC20CB0, RecompSiteForm::kJsl, 0xC75D2D}, {0xC20CC2, RecompSiteForm::kJsl, 0xC100FE},
           {0xC20CCE, RecompSiteForm::kIndexedJump, kRecompSiteAnyOperand}, {0xC20CD1, RecompSiteForm::kJsl, 0xC1083F},
           {0xC20CD8, RecompSiteForm::kJsr, 0xC20E7E}, {0xC20CDB, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_0D2B, {0xC20D33, RecompSiteForm::kJsl, 0xC01E8F}, {0xC20D44, RecompSiteForm::kJsr, 0xC20167},
           {0xC20D4F, RecompSiteForm::kJsr, 0xC2018D})
GAME_SITES(bank_C2_0D69, {0xC20D71, RecompSiteForm::kJsl, 0xC01E8F}, {0xC20D7E, RecompSiteForm::kJsl, 0xC10826})
