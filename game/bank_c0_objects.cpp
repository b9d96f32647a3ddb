// Bank $C0 object services: animation start and tick, and the visibility
// tests that hand an object inside its window to the sprite drawing.
//
// The routines' descriptions give no block starts or cycle totals: every
// block start, return site and cycle total here is derived.
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

// ---- animation --------------------------------------------------------------

constexpr uint8_t kAnimPtr = 0x10, kAnimSet = 0x12, kFrame = 0x13, kFrameTimer = 0x16, kFrameCtrl = 0x17,
                  kFrameFlip = 0x19, kAttackBox = 0x33, kBodyBox = 0x34;
constexpr uint32_t kAnimSetTable = 0xC76087;
constexpr uint32_t kObjectLoopActive = 0x000B99;

// LDA ($10),Y with the accumulator's width: the current frame's byte Y.
void load_frame_byte(CpuState *cpu) {
  cpu_op_lda(cpu, recomp_dp_indirect_y_read(cpu, kAnimPtr));
}

void store_dp(CpuState *cpu, uint8_t offset) { cpu_op_sta(cpu, recomp_dp(cpu, offset)); }

// The frame load at $C0:1EAC, shared by start and tick: SEP #$20 / LDY #0 /
// the frame's bytes into +$13, +$16, +$19 (flip bits), the box ids while
// object_loop_active is set, LDY #4 / the control byte into +$17 /
// LDA #$80 / TSB $12 / PLB / RTL.
uint32_t anim_frame_load(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0x1EAC, 42, r)) return r;
  cpu_op_sep<0x20>(cpu);
  cpu_op_set_index<8>(cpu, cpu->Y, 0);
  load_frame_byte(cpu);
  store_dp(cpu, kFrame);
  cpu_op_step_index<8>(cpu, cpu->Y, 1);
  load_frame_byte(cpu);
  store_dp(cpu, kFrameTimer);
  cpu_op_step_index<8>(cpu, cpu->Y, 1);
  load_frame_byte(cpu);
  cpu_op_and<8>(cpu, 0xC0);
  store_dp(cpu, kFrameFlip);
  cpu_op_lda<8>(cpu, kObjectLoopActive);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0x1EC6, 20, r)) return r;
    load_frame_byte(cpu);
    cpu_op_and<8>(cpu, 0x3F);
    store_dp(cpu, kAttackBox);
    cpu_op_step_index<8>(cpu, cpu->Y, 1);
    load_frame_byte(cpu);
    store_dp(cpu, kBodyBox);
  }
  if (recomp_block_yields(cpu, 0x1ED1, 27, r)) return r;
  cpu_op_set_index<8>(cpu, cpu->Y, 4);
  load_frame_byte(cpu);
  store_dp(cpu, kFrameCtrl);
  cpu_op_lda_imm<8>(cpu, 0x80);
  cpu_op_tsb<8>(cpu, recomp_dp(cpu, kAnimSet));
  cpu_op_plb(cpu);
  return recomp_rtl(cpu, frame, 0x1EDC);
}

// $C0:1E8F: PHB / SEP #$30 / LDX #$C7 / PHX / PLB / ASL A / PHA / REP #$20 /
// LDA $12 / AND #$007F / ASL A / TAX / LDA $C76087,X / STA $10 / PLY /
// LDA ($10),Y / STA $10, then the frame load.
uint32_t anim_start_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x1E8F, 58, r)) return r;
  cpu_op_phb(cpu);
  cpu_op_sep<0x30>(cpu);
  cpu_op_set_index<8>(cpu, cpu->X, 0xC7);
  cpu_op_phx<8>(cpu);
  cpu_op_plb(cpu);
  cpu_op_asl_a<8>(cpu);
  cpu_op_pha<8>(cpu);
  cpu_op_rep<0x20>(cpu);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kAnimSet));
  cpu_op_and<16>(cpu, 0x007F);
  cpu_op_asl_a<16>(cpu);
  cpu_op_tax<8>(cpu);
  cpu_op_lda<16>(cpu, cpu_ea_long_indexed(kAnimSetTable, cpu->X));
  store_dp(cpu, kAnimPtr);
  cpu_op_ply<8>(cpu);
  load_frame_byte(cpu);
  store_dp(cpu, kAnimPtr);
  return anim_frame_load(cpu, frame);
}

// $C0:1E6D: SEP #$30 / DEC $16 / BEQ / RTL; $1E74: PHB / LDA #$C7 / PHA /
// PLB / REP #$21 / LDA $10 / ADC #5 / STA $10 / LDX $17 / BPL load;
// $1E86: LDA ($10) / CLC / ADC $10 / STA $10 / BRA load.
uint32_t anim_tick_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x1E6D, 10, r)) return r;
  cpu_op_sep<0x30>(cpu);
  cpu_op_dec_mem<8>(cpu, recomp_dp(cpu, kFrameTimer));
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0x1E73, 6, r)) return r;
    return recomp_rtl(cpu, frame, 0x1E73);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0x1E74, 31, r)) return r;
  cpu_op_phb(cpu);
  cpu_op_lda_imm<8>(cpu, 0xC7);
  cpu_op_pha<8>(cpu);
  cpu_op_plb(cpu);
  cpu_op_rep<0x21>(cpu);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kAnimPtr));
  cpu_op_adc<16>(cpu, 5);
  store_dp(cpu, kAnimPtr);
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, kFrameCtrl));
  if (cpu->n) {
    if (recomp_block_yields(cpu, 0x1E86, 19, r)) return r;
    cpu_op_lda<16>(cpu, recomp_dp_indirect(cpu, kAnimPtr));
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kAnimPtr));
    store_dp(cpu, kAnimPtr);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  return anim_frame_load(cpu, frame);
}

// ---- visibility -------------------------------------------------------------

constexpr uint8_t kX = 0x05, kY = 0x08, kVisible = 0x0E, kDrawMode = 0x0F;
constexpr uint16_t kCameraX = 0x1EB5, kCameraY = 0x1EB8;
constexpr uint16_t kCommonExit = 0x1F2B, kHandOff = 0x1F51, kSpriteDrawing = 0x1F57;

struct Window {
  uint16_t margin;
  uint16_t limit;
};

// LDA pos / SEC / SBC camera / CLC / ADC #margin / CMP #limit: true when the
// window is passed (carry clear). The block's preamble is the caller's.
bool window_passes(CpuState *cpu, uint8_t position, uint16_t camera, Window w) {
  cpu_op_lda<16>(cpu, recomp_dp(cpu, position));
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<16>(cpu, cpu_ea_abs(cpu, camera));
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<16>(cpu, w.margin);
  cpu_op_cmp<16>(cpu, w.limit);
  return !cpu->c;
}

// SEP #$20 / STZ $0E / RTL at exit_addr.
uint32_t not_visible(CpuState *cpu, const RecompFrame &frame, uint16_t exit_addr) {
  uint32_t r;
  if (recomp_block_yields(cpu, exit_addr, 12, r)) return r;
  cpu_op_sep<0x20>(cpu);
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kVisible));
  return recomp_rtl(cpu, frame, exit_addr + 4);
}

// $C0:1F51: LDX #$81 / STX $0E / LDX $0F, then the sprite drawing at
// $C0:1F57 in the interpreter until this routine's return is taken.
uint32_t hand_to_drawing(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, kHandOff, 8, r)) return r;
  cpu_op_set_index<8>(cpu, cpu->X, 0x81);
  cpu_op_stx<8>(cpu, recomp_dp(cpu, kVisible));
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, kDrawMode));
  return recomp_jump_unresolved(cpu, frame, kSpriteDrawing);
}

// A routine's pair of window tests: REP #$20 / CLC / X test / BCS $1F2B,
// then the Y test at YAddr ending in BCC $1F51 (falling into FailExit), or,
// with YBranchesOnFail, in BCS $1F2B (falling into the hand-off).
template <uint16_t Entry, Window XWindow, uint16_t YAddr, Window YWindow, uint16_t FailExit, bool YBranchesOnFail>
uint32_t visibility_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, Entry, 26, r)) return r;
  cpu_op_rep<0x20>(cpu);
  cpu_op_set_carry(cpu, 0);
  if (!window_passes(cpu, kX, kCameraX, XWindow)) {
    recomp_charge_branch_taken(cpu);
    return not_visible(cpu, frame, kCommonExit);
  }
  if (recomp_block_yields(cpu, YAddr, 21, r)) return r;
  const bool passes = window_passes(cpu, kY, kCameraY, YWindow);
  if (passes != YBranchesOnFail) recomp_charge_branch_taken(cpu);
  if (!passes) return not_visible(cpu, frame, FailExit);
  return hand_to_drawing(cpu, frame);
}

constexpr Window kWindowX32{32, 320}, kWindowY32{32, 288}, kWindowX128{128, 512}, kWindowX64{64, 384},
    kWindowY96{96, 416};

constexpr auto kVisible1F0A = visibility_body<0x1F0A, kWindowX32, 0x1F1C, kWindowY32, kCommonExit, false>;
constexpr auto kVisible1EDE = visibility_body<0x1EDE, kWindowX128, 0x1EF0, kWindowY32, 0x1EFF, false>;
constexpr auto kVisible1F30 = visibility_body<0x1F30, kWindowX64, 0x1F42, kWindowY96, kCommonExit, true>;

}  // namespace

uint32_t bank_C0_1E6D_body(CpuState *cpu) { return anim_tick_body(cpu); }
uint32_t bank_C0_1E8F_body(CpuState *cpu) { return anim_start_body(cpu); }
uint32_t bank_C0_1EDE_body(CpuState *cpu) { return kVisible1EDE(cpu); }
uint32_t bank_C0_1F0A_body(CpuState *cpu) { return kVisible1F0A(cpu); }
uint32_t bank_C0_1F30_body(CpuState *cpu) { return kVisible1F30(cpu); }

// REP #$20 / JML $C01F51.
uint32_t bank_C0_1F04_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x1F04, 7, r)) return r;
  cpu_op_rep<0x20>(cpu);
  return hand_to_drawing(cpu, frame);
}


// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C0_1EDE, {0xC01F57, RecompSiteForm::kIndexedJump, kRecompSiteAnyOperand})
GAME_SITES(bank_C0_1F0A, {0xC01F57, RecompSiteForm::kIndexedJump, kRecompSiteAnyOperand})
GAME_SITES(bank_C0_1F30, {0xC01F57, RecompSiteForm::kIndexedJump, kRecompSiteAnyOperand})
