// Bank $C0 reset routine with the cooperative task scheduler, and the two
// routines that queue a task for starting. Under the frame driver the
// interpreter runs the reset routine itself; the translated form serves an
// entry from outside the scheduler.
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

// Task slot fields, direct page 0 with X = $10 x slot.
constexpr uint8_t kSlotState = 0x30, kSlotWait = 0x31, kSlotEntry = 0x32, kSlotSaved = 0x34, kSlotStack = 0x36;
constexpr uint8_t kParamWord = 0x2C, kCurrentTask = 0xA0;
constexpr uint16_t kFrameCounter = 0x00D1, kFrameReady = 0x00D4, kRandomSeed = 0x00F5;
constexpr uint8_t kStatePending = 1, kStateWaiting = 2, kStateRunning = 3;
constexpr uint16_t kRegisterInitTable = 0x8000, kTaskStackTable = 0x8067;
constexpr uint16_t kSchedulerStack = 0x02FF;

// $0019-$0041: the console's registers from register_init_table. Per entry
// $0019: LDA $0000,X / BEQ $0043; $001E: LSR A / STA $00 / REP #$20 /
// LDA $0001,X / STA $10 / SEP #$20 / INX x3. Per register $002D:
// LDA $0000,X / STA ($10) / BCC $003A; $0034: INX / LDA $0000,X / STA ($10);
// $003A: INX / INC $10 / DEC $00 / BNE $002D; $0041: BRA $0019.
bool replay_register_table(CpuState *cpu, uint32_t &r) {
  for (;;) {
    if (recomp_block_yields(cpu, 0x0019, 7, r)) return true;
    cpu_op_lda<8>(cpu, cpu_ea_abs_indexed(cpu, 0x0000, cpu->X));
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
      return false;
    }
    if (recomp_block_yields(cpu, 0x001E, 27, r)) return true;  // derived: block start
    cpu_op_lsr_a<8>(cpu);
    cpu_op_sta<8>(cpu, recomp_dp(cpu, 0x00));
    cpu_op_rep<0x20>(cpu);
    cpu_op_lda<16>(cpu, cpu_ea_abs_indexed(cpu, 0x0001, cpu->X));
    cpu_op_sta<16>(cpu, recomp_dp(cpu, 0x10));
    cpu_op_sep<0x20>(cpu);
    for (int i = 0; i < 3; ++i) cpu_op_step_index<16>(cpu, cpu->X, 1);
    do {
      if (recomp_block_yields(cpu, 0x002D, 12, r)) return true;
      cpu_op_lda<8>(cpu, cpu_ea_abs_indexed(cpu, 0x0000, cpu->X));
      cpu_op_sta<8>(cpu, recomp_dp_indirect(cpu, 0x10));
      if (cpu->c) {
        if (recomp_block_yields(cpu, 0x0034, 12, r)) return true;
        cpu_op_step_index<16>(cpu, cpu->X, 1);
        cpu_op_lda<8>(cpu, cpu_ea_abs_indexed(cpu, 0x0000, cpu->X));
        cpu_op_sta<8>(cpu, recomp_dp_indirect(cpu, 0x10));
      } else {
        recomp_charge_branch_taken(cpu);
      }
      if (recomp_block_yields(cpu, 0x003A, 14, r)) return true;
      cpu_op_step_index<16>(cpu, cpu->X, 1);
      cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, 0x10));
      cpu_op_dec_mem<8>(cpu, recomp_dp(cpu, 0x00));
      if (!cpu->z) recomp_charge_branch_taken(cpu);
    } while (!cpu->z);
    if (recomp_block_yields(cpu, 0x0041, 3, r)) return true;
  }
}

// The task at X takes over: state running, current_task, then 16-bit
// registers, S from the given slot field, the rest after it.
void switch_to_task(CpuState *cpu, uint8_t stack_field) {
  cpu_op_lda_imm<8>(cpu, kStateRunning);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kSlotState, cpu->X));
  cpu_op_stx<8>(cpu, recomp_dp(cpu, kCurrentTask));
  cpu_op_rep<0x30>(cpu);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, stack_field, cpu->X));
  cpu->S = cpu->A;  // TCS
}

// $00E5: LDA #$03 / STA $30,X / STX $A0 / REP #$30 / LDA $36,X / TCS /
// LDA $32,X / DEC A / PHA / SEP #$30 / RTS: on at the slot's entry.
uint32_t start_task(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0x00E5, 39, r)) return r;
  switch_to_task(cpu, kSlotStack);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kSlotEntry, cpu->X));
  cpu_op_dec_a<16>(cpu);
  cpu_op_pha<16>(cpu);
  cpu_op_sep<0x30>(cpu);
  return recomp_rts(cpu, frame, 0x00F6);
}

// $00F7: LDA #$03 / STA $30,X / STX $A0 / REP #$30 / LDA $34,X / TCS /
// PLD / PLP / PLY / PLX / RTS: back where the task began to wait. The pulls
// of Y and X take the width the pulled P sets.
uint32_t resume_task(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0x00F7, 42, r)) return r;  // derived: cycles with byte pulls of Y and X
  switch_to_task(cpu, kSlotSaved);
  cpu_op_pld(cpu);
  cpu_op_plp(cpu);
  if (!cpu->x) {
    recomp_charge_extra_cycle(cpu);  // PLY and PLX of words
    recomp_charge_extra_cycle(cpu);
  }
  cpu_op_ply<16>(cpu);
  cpu_op_plx<16>(cpu);
  return recomp_rts(cpu, frame, 0x0106);
}

enum class SlotOutcome : uint8_t { kStart, kResume, kNone };

// The state test of the slot at X: $00B5 (or $00D1 for slot 6, which also
// clears frame_ready_flag) LDA $30,X / CMP #$01 / BEQ start; CMP #$02 /
// BNE on; DEC $31,X / BEQ resume, 8 cycles for either slot (derived: the
// 7 given for slots 0 to 5 leave out a cycle of DEC $31,X).
bool serve_slot(CpuState *cpu, uint16_t head, uint16_t waiting_test, uint16_t decrement, uint64_t head_cycles,
                SlotOutcome &outcome, uint32_t &r) {
  if (recomp_block_yields(cpu, head, head_cycles, r)) return true;
  if (head == 0x00D1) cpu_op_stz<8>(cpu, cpu_ea_abs(cpu, kFrameReady));
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kSlotState, cpu->X));
  cpu_op_cmp<8>(cpu, kStatePending);
  outcome = SlotOutcome::kStart;
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    return false;
  }
  if (recomp_block_yields(cpu, waiting_test, 4, r)) return true;
  cpu_op_cmp<8>(cpu, kStateWaiting);
  outcome = SlotOutcome::kNone;
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
    return false;
  }
  if (recomp_block_yields(cpu, decrement, 8, r)) return true;
  cpu_op_dec_mem<8>(cpu, recomp_dp(cpu, kSlotWait, cpu->X));
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    outcome = SlotOutcome::kResume;
  }
  return false;
}

// The boot, then the scheduler loop; it leaves only by a task switch (or a
// yield).
uint32_t reset_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  // $0000: LDA #$00 / STA $7EFFFF / LDA #$80 / STA $2100 / LDA #$01 /
  // STA $420D / LDA #$80 / PHA / PLB / REP #$10 / LDX #$8000.
  if (recomp_block_yields(cpu, 0x0000, 34, r)) return r;
  cpu_op_lda_imm<8>(cpu, 0x00);
  cpu_op_sta<8>(cpu, 0x7EFFFF);
  cpu_op_lda_imm<8>(cpu, 0x80);
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, 0x2100));
  cpu_op_lda_imm<8>(cpu, 0x01);
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, 0x420D));
  cpu_op_lda_imm<8>(cpu, 0x80);
  cpu_op_pha<8>(cpu);
  cpu_op_plb(cpu);
  cpu_op_rep<0x10>(cpu);
  cpu_op_set_index<16>(cpu, cpu->X, kRegisterInitTable);
  if (replay_register_table(cpu, r)) return r;
  // $0043: REP #$30 / LDX #$1FFE; $0048: STZ $00,X / DEX / DEX / BPL $0048.
  if (recomp_block_yields(cpu, 0x0043, 6, r)) return r;  // derived: cycles
  cpu_op_rep<0x30>(cpu);
  cpu_op_set_index<16>(cpu, cpu->X, 0x1FFE);
  for (;;) {
    if (recomp_block_yields(cpu, 0x0048, 11, r)) return r;
    cpu_op_stz<16>(cpu, recomp_dp(cpu, 0x00, cpu->X));
    cpu_op_step_index<16>(cpu, cpu->X, -2);
    if (cpu->n) break;
    recomp_charge_branch_taken(cpu);
  }
  // $004E: LDX #$0090 / LDY #$000C; $0054: LDA $8067,Y / STA $06,X / DEY /
  // DEY / TXA / SEC / SBC #$0010 / TAX / CMP #$0030 / BCS $0054.
  if (recomp_block_yields(cpu, 0x004E, 6, r)) return r;  // derived: cycles
  cpu_op_set_index<16>(cpu, cpu->X, 0x0090);
  cpu_op_set_index<16>(cpu, cpu->Y, 0x000C);
  for (;;) {
    if (recomp_block_yields(cpu, 0x0054, 29, r)) return r;
    cpu_op_lda<16>(cpu, cpu_ea_abs_indexed(cpu, kTaskStackTable, cpu->Y));
    cpu_op_sta<16>(cpu, recomp_dp(cpu, 0x06, cpu->X));  // X runs $30 above the slot offset
    cpu_op_step_index<16>(cpu, cpu->Y, -2);
    cpu_op_txa<16>(cpu);
    cpu_op_set_carry(cpu, 1);
    cpu_op_sbc<16>(cpu, 0x0010);
    cpu_op_tax<16>(cpu);
    cpu_op_cmp<16>(cpu, 0x0030);
    if (!cpu->c) break;
    recomp_charge_branch_taken(cpu);
  }
  // $0066: LDA #$02FF / TCS / LDA #$0539 / STA $2C / LDX #$0000 / JSR $0159.
  if (recomp_block_yields(cpu, 0x0066, 21, r)) return r;  // derived: cycles
  cpu_op_lda_imm<16>(cpu, kSchedulerStack);
  cpu->S = cpu->A;
  cpu_op_lda_imm<16>(cpu, 0x0539);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kParamWord));
  cpu_op_set_index<16>(cpu, cpu->X, 0x0000);
  if (recomp_call_jsr(cpu, 0x0072, kVariants_bank_C0_0159, 0x0159, r)) return r;
  // $0075: LDX #$0D37 / STX $00F5 / SEP #$30 / JSR $1C2B; $0080: JSR $1C4F.
  if (recomp_block_yields(cpu, 0x0075, 17, r)) return r;  // derived: cycles
  cpu_op_set_index<16>(cpu, cpu->X, 0x0D37);
  cpu_op_stx<16>(cpu, cpu_ea_abs(cpu, kRandomSeed));
  cpu_op_sep<0x30>(cpu);
  if (recomp_call_jsr(cpu, 0x007D, kVariants_bank_C0_1C2B, 0x1C2B, r)) return r;
  if (recomp_block_yields(cpu, 0x0080, 6, r)) return r;  // derived: cycles
  if (recomp_call_jsr(cpu, 0x0080, kVariants_bank_C0_1C4F, 0x1C4F, r)) return r;
  // $0083: STZ $00D6 / STZ $00D7 / LDA #$90 / STA $4207 / LDA #$DF /
  // STA $4209 / LDA #$80 / STA $AD / LDA #$B1 / STA $4200 / CLI / JMP $00A0.
  if (recomp_block_yields(cpu, 0x0083, 36, r)) return r;
  cpu_op_stz<8>(cpu, cpu_ea_abs(cpu, 0x00D6));
  cpu_op_stz<8>(cpu, cpu_ea_abs(cpu, 0x00D7));
  cpu_op_lda_imm<8>(cpu, 0x90);
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, 0x4207));
  cpu_op_lda_imm<8>(cpu, 0xDF);
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, 0x4209));
  cpu_op_lda_imm<8>(cpu, 0x80);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, 0xAD));
  cpu_op_lda_imm<8>(cpu, 0xB1);
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, 0x4200));
  cpu_op_set_flag<kFlagI>(cpu, 0);
  for (;;) {
    // $00A0: REP #$10 / LDX #$02FF / TXS / SEP #$30.
    if (recomp_block_yields(cpu, 0x00A0, 11, r)) return r;
    cpu_op_rep<0x10>(cpu);
    cpu_op_set_index<16>(cpu, cpu->X, kSchedulerStack);
    cpu->S = cpu->X;
    cpu_op_sep<0x30>(cpu);
    // $00A8: LDA $00D4 / BEQ $00A8.
    for (;;) {
      if (recomp_block_yields(cpu, 0x00A8, 6, r)) return r;
      cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kFrameReady));
      if (!cpu->z) break;
      recomp_charge_branch_taken(cpu);
    }
    if (recomp_block_yields(cpu, 0x00AD, 6, r)) return r;  // derived: cycles
    if (recomp_call_jsr(cpu, 0x00AD, kVariants_bank_C0_1586, 0x1586, r)) return r;
    // $00B0: INC $00D1 / LDX #$00.
    if (recomp_block_yields(cpu, 0x00B0, 8, r)) return r;  // derived: cycles
    cpu_op_inc_mem<8>(cpu, cpu_ea_abs(cpu, kFrameCounter));
    cpu_op_set_index<8>(cpu, cpu->X, 0x00);
    SlotOutcome outcome;
    for (;;) {
      if (serve_slot(cpu, 0x00B5, 0x00BB, 0x00BF, 8, outcome, r)) return r;  // derived: $00BB
      if (outcome != SlotOutcome::kNone) break;
      // $00C3: TXA / CLC / ADC #$10 / TAX / CPX #$60 / BNE $00B5.
      if (recomp_block_yields(cpu, 0x00C3, 12, r)) return r;
      cpu_op_txa<8>(cpu);
      cpu_op_set_carry(cpu, 0);
      cpu_op_adc<8>(cpu, 0x10);
      cpu_op_tax<8>(cpu);
      cpu_op_cpx<8>(cpu, 0x60);
      if (cpu->z) {
        // $00D1: slot 6, once frame_ready_flag is cleared.
        if (serve_slot(cpu, 0x00D1, 0x00DA, 0x00DE, 12, outcome, r)) return r;  // derived: all but $00D1
        break;
      }
      recomp_charge_branch_taken(cpu);
    }
    if (outcome == SlotOutcome::kStart) return start_task(cpu, frame);
    if (outcome == SlotOutcome::kResume) return resume_task(cpu, frame);
    // $00E2: JMP $00A0.
    if (recomp_block_yields(cpu, 0x00E2, 3, r)) return r;  // derived: cycles
  }
}

// $0159: PHP / PHD / REP #$20 / LDA #$0000 / TCD / LDA $2C / STA $32,X /
// SEP #$20 / LDA #$01 / STA $30,X / PLD / PLP / RTS.
uint32_t queue_task_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0159, 48, r)) return r;
  cpu_op_php(cpu);
  cpu_op_phd(cpu);
  cpu_op_rep<0x20>(cpu);
  cpu_op_lda_imm<16>(cpu, 0x0000);
  cpu_op_tcd(cpu);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kParamWord));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kSlotEntry, cpu->X));
  cpu_op_sep<0x20>(cpu);
  cpu_op_lda_imm<8>(cpu, kStatePending);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kSlotState, cpu->X));
  cpu_op_pld(cpu);
  cpu_op_plp(cpu);
  return recomp_rts(cpu, frame, 0x016D);
}

// $127E: PHP / REP #$20 / PHD / LDA #$0000 / TCD / LDA #$1293 / STA $2C /
// LDX #$20 / JSR $0159; $1290: PLD / PLP / RTL.
uint32_t restart_task_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x127E, 30, r)) return r;
  cpu_op_php(cpu);
  cpu_op_rep<0x20>(cpu);
  cpu_op_phd(cpu);
  cpu_op_lda_imm<16>(cpu, 0x0000);
  cpu_op_tcd(cpu);
  cpu_op_lda_imm<16>(cpu, 0x1293);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kParamWord));
  cpu_op_set_index<8>(cpu, cpu->X, 0x20);
  if (recomp_call_jsr(cpu, 0x128D, kVariants_bank_C0_0159, 0x0159, r)) return r;
  if (recomp_block_yields(cpu, 0x1290, 15, r)) return r;
  cpu_op_pld(cpu);
  cpu_op_plp(cpu);
  return recomp_rtl(cpu, frame, 0x1292);
}

}  // namespace

// The interpreter's scheduler runs the reset routine itself: entered under
// it, the routine yields at once.
uint32_t bank_C0_0000_body(CpuState *cpu) {
  if (interp_bridge_in_lle_scheduler()) return recomp_yield(cpu, 0x0000);
  return reset_body(cpu);
}

uint32_t bank_C0_0159_body(CpuState *cpu) { return queue_task_body(cpu); }
uint32_t bank_C0_127E_body(CpuState *cpu) { return restart_task_body(cpu); }


// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C0_0000, {0xC00072, RecompSiteForm::kJsr, 0xC00159}, {0xC0007D, RecompSiteForm::kJsr, 0xC01C2B},
           {0xC00080, RecompSiteForm::kJsr, 0xC01C4F}, {0xC000AD, RecompSiteForm::kJsr, 0xC01586})
GAME_SITES(bank_C0_127E, {0xC0128D, RecompSiteForm::kJsr, 0xC00159})
