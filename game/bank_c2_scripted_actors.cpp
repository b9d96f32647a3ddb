// Bank $C2 map-changing scripted actors: routines an object's interpreted
// code calls once a frame while the object plays a fixed sequence. They
// start and tick its animations, count calls or end-frame passes in
// `script_counter`, switch the stage background between maps $13 and $14
// and write $0A into `substate` when the sequence ends. The dispatching
// actors jump on `step`; their step 0 runs on into step 2 in the same call.
// Every step is entered through its variant entry, $C2:D809 (which the
// cartridge keeps apart from $C2:D781-$C2:D7E9) like the others, so the
// split changes no call and both sets live here.
//
// Our own reconstruction of the guest code fills every span up to the next
// entry exactly, so its blocks are named; every cycle total is derived.
#include "game/game_routines.h"
#include "game/object_code.h"
#include "runtime/recomp_frame.h"

namespace {

using namespace object_code;

// frame_timer; script_counter and alt_map_flag, in the bytes of probe_offset.
constexpr uint8_t kFrameTimer = 0x16, kScriptCounter = 0x29, kAltMapFlag = 0x2A;
constexpr uint8_t kFirstMap = 0x13, kSecondMap = 0x14, kHandBack = 0x0A;
constexpr uint64_t kDecDp = 5, kLdaAbs = 4, kAluImm = 2;  // DEC dp, LDA abs; CLC, INC A, AND #, CMP # and the like

// LDA #script at block; JSL $C01E8F at block + 2. Then the block at its return point of `cycles`.
bool start_animation_then(CpuState *cpu, uint16_t block, uint8_t script, uint64_t cycles, uint32_t &r) {
  cpu_op_lda_imm<8>(cpu, script);
  return jsl_then(cpu, uint16_t(block + 2), kVariants_bank_C0_1E8F, 0xC01E8F, cycles, r);
}

// LDA #map at block; JSL $C02B70 at block + 2. Then the block at its return point of `cycles`.
bool build_map_then(CpuState *cpu, uint16_t block, uint8_t map, uint64_t cycles, uint32_t &r) {
  cpu_op_lda_imm<8>(cpu, map);
  return jsl_then(cpu, uint16_t(block + 2), kVariants_bank_C0_2B70, 0xC02B70, cycles, r);
}

// How an actor tests the frame timer for 1: LDA $16 / DEC A / BNE (5
// bytes) or LDA $16 / CMP #1 / BNE (6 bytes); 7 cycles either way.
enum class TimerTest : uint8_t { kDecrement, kCompare };

// The tick and the end-frame pass count: site JSL $C01E6D; site + 4:
// LDA $17 / BPL done; site + 8: the timer test / BNE done; then DEC $29 /
// BNE done. `expired` when the pass took script_counter to 0 (the block
// after the count follows); otherwise every way out branched to the
// routine's RTS. Returns true when the routine ends there, with r.
bool tick_and_count_pass(CpuState *cpu, uint16_t site, TimerTest test, bool &expired, uint32_t &r) {
  expired = false;
  if (recomp_block_yields(cpu, site, kJsl, r)) return true;
  if (jsl_then(cpu, site, kVariants_bank_C0_1E6D, 0xC01E6D, kLdaDp + kBranch, r)) return true;
  lda(cpu, kFrameCtrl);
  if (!cpu->n) {
    recomp_charge_branch_taken(cpu);
    return false;
  }
  const uint16_t timer_block = uint16_t(site + 8);
  if (recomp_block_yields(cpu, timer_block, kLdaDp + kAluImm + kBranch, r)) return true;
  lda(cpu, kFrameTimer);
  if (test == TimerTest::kDecrement) {
    cpu_op_dec_a<8>(cpu);
  } else {
    cpu_op_cmp<8>(cpu, 1);
  }
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
    return false;
  }
  const uint16_t count_block = uint16_t(timer_block + (test == TimerTest::kDecrement ? 5 : 6));
  if (recomp_block_yields(cpu, count_block, kDecDp + kBranch, r)) return true;
  dec(cpu, kScriptCounter);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
    return false;
  }
  expired = true;
  return false;
}

// The RTS at site, a block of its own.
uint32_t return_at(CpuState *cpu, const RecompFrame &frame, uint16_t site) {
  uint32_t r;
  if (recomp_block_yields(cpu, site, kRts, r)) return r;
  return recomp_rts(cpu, frame, site);
}

// LDX $03 / JMP (entry + 5,X) at entry + 2: an actor's step jump, 9 cycles.
uint32_t step_jump(CpuState *cpu, uint16_t entry, const RecompTableEntry *steps, uint16_t count) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, entry, 9, r)) return r;
  ldx(cpu, kStep);
  return recomp_resolved_jump(cpu, frame, uint16_t(entry + 2), uint16_t(entry + 5), steps, count);
}

// ---- timed pose actor ---------------------------------------------------------

// $D781: LDA $03 / BNE $D793; $D785: LDA #1 / JSL $C01E8F; $D78B: STZ $2A /
// LDA #$40 / STA $29 / INC $03; $D793: JSL $C01E6D; $D797: DEC $29 /
// BNE $D79F; $D79B: LDA #$0A / STA $02; $D79F: RTS.
uint32_t timed_pose_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD781, kLdaDp + kBranch, r)) return r;
  lda(cpu, kStep);
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xD785, kLdaImm + kJsl, r)) return r;
    if (start_animation_then(cpu, 0xD785, 1, kStzDp + kLdaImm + kStaDp + kIncDp, r)) return r;
    stz(cpu, kAltMapFlag);
    store_imm(cpu, kScriptCounter, 0x40);
    inc(cpu, kStep);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xD793, kJsl, r)) return r;
  if (jsl_then(cpu, 0xD793, kVariants_bank_C0_1E6D, 0xC01E6D, kDecDp + kBranch, r)) return r;
  dec(cpu, kScriptCounter);
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xD79B, kLdaImm + kStaDp, r)) return r;
    store_imm(cpu, kSubstate, kHandBack);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  return return_at(cpu, frame, 0xD79F);
}

// ---- alternating-map actor ----------------------------------------------------

constexpr RecompTableEntry kAlternatingSteps[4] = {{0xD7AD, kVariants_bank_C2_D7AD},
                                                   {0xD7C5, kVariants_bank_C2_D7C5},
                                                   {0xD7E9, kVariants_bank_C2_D7E9},
                                                   {0xD809, kVariants_bank_C2_D809}};

// $D7C5: the tick and pass count (DEC A); $D7D6: LDA #4 / STA $03 /
// LDA $00D2 / AND #2 / INC A (animation 1 or 3) / JSL $C01E8F; $D7E4:
// LDA #8 / STA $29; $D7E8: RTS.
uint32_t alternating_passes(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  bool expired;
  if (tick_and_count_pass(cpu, 0xD7C5, TimerTest::kDecrement, expired, r)) return r;
  if (expired) {
    if (recomp_block_yields(cpu, 0xD7D6, kLdaImm + kStaDp + kLdaAbs + kAluImm + kAluImm + kJsl, r)) return r;
    store_imm(cpu, kStep, 4);
    cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kPhaseByte));
    cpu_op_and<8>(cpu, 0x02);
    cpu_op_inc_a<8>(cpu);
    if (jsl_then(cpu, 0xD7E0, kVariants_bank_C0_1E8F, 0xC01E8F, kLdaImm + kStaDp, r)) return r;
    store_imm(cpu, kScriptCounter, 8);
  }
  return return_at(cpu, frame, 0xD7E8);
}

// $D7AD: LDA #3 / JSL $C01E8F; $D7B3: LDA #0 / STA $2A / LDA #$13 /
// JSL $C02B70; $D7BD: LDA #4 / STA $29 / LDA #2 / STA $03; on into $D7C5.
uint32_t alternating_start_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD7AD, kLdaImm + kJsl, r)) return r;
  if (start_animation_then(cpu, 0xD7AD, 3, kLdaImm + kStaDp + kLdaImm + kJsl, r)) return r;
  store_imm(cpu, kAltMapFlag, 0);
  if (build_map_then(cpu, 0xD7B7, kFirstMap, kLdaImm + kStaDp + kLdaImm + kStaDp, r)) return r;
  store_imm(cpu, kScriptCounter, 4);
  store_imm(cpu, kStep, 2);
  return alternating_passes(cpu, frame);
}

uint32_t alternating_passes_body(CpuState *cpu) { return alternating_passes(cpu, recomp_prologue(cpu)); }

// $D7E9: DEC $29 / BEQ $D7EE; $D7ED: RTS; $D7EE: LDA $2A / CLC / ADC #1 /
// AND #1 / STA $2A / LDA #$13 / CLC / ADC $2A / JSL $C02B70; $D800: LDA #4 /
// STA $29 / LDA #2 / STA $03 / RTS.
uint32_t alternating_hold_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD7E9, kDecDp + kBranch, r)) return r;
  dec(cpu, kScriptCounter);
  if (!cpu->z) return return_at(cpu, frame, 0xD7ED);
  recomp_charge_branch_taken(cpu);
  // LDA, CLC, ADC #, AND #, STA; LDA #, CLC, ADC dp; JSL.
  if (recomp_block_yields(cpu, 0xD7EE, kLdaDp + 3 * kAluImm + kStaDp + kLdaImm + kAluImm + kLdaDp + kJsl, r)) return r;
  lda(cpu, kAltMapFlag);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<8>(cpu, 1);
  cpu_op_and<8>(cpu, 0x01);
  sta(cpu, kAltMapFlag);
  cpu_op_lda_imm<8>(cpu, kFirstMap);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<8>(cpu, recomp_dp(cpu, kAltMapFlag));
  if (jsl_then(cpu, 0xD7FC, kVariants_bank_C0_2B70, 0xC02B70, 2 * (kLdaImm + kStaDp) + kRts, r)) return r;
  store_imm(cpu, kScriptCounter, 4);
  store_imm(cpu, kStep, 2);
  return recomp_rts(cpu, frame, 0xD808);
}

// $D809: LDA #$13 / JSL $C02B70; $D80F: LDA #0 / STA $2A / LDA #$0A /
// STA $02 / STZ $03 / RTS.
uint32_t alternating_end_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD809, kLdaImm + kJsl, r)) return r;
  if (build_map_then(cpu, 0xD809, kFirstMap, 2 * (kLdaImm + kStaDp) + kStzDp + kRts, r)) return r;
  store_imm(cpu, kAltMapFlag, 0);
  store_imm(cpu, kSubstate, kHandBack);
  stz(cpu, kStep);
  return recomp_rts(cpu, frame, 0xD819);
}

// ---- map-flash actor ----------------------------------------------------------

constexpr RecompTableEntry kFlashSteps[3] = {{0xD825, kVariants_bank_C2_D825},
                                             {0xD83D, kVariants_bank_C2_D83D},
                                             {0xD867, kVariants_bank_C2_D867}};

// B: LDA #$13 / JSL $C02B70; B + 6: LDA #0 / STA $2A / LDA #3 /
// JSL $C01E8F; B + 16: LDA #$0A / STA $02 / STZ $03; B + 22: RTS. The end
// of the map-flash and long pose actors: map $13 back, animation 3, hand-back.
uint32_t finish_on_first_map(CpuState *cpu, const RecompFrame &frame, uint16_t block) {
  uint32_t r;
  if (recomp_block_yields(cpu, block, kLdaImm + kJsl, r)) return r;
  if (build_map_then(cpu, block, kFirstMap, kLdaImm + kStaDp + kLdaImm + kJsl, r)) return r;
  store_imm(cpu, kAltMapFlag, 0);
  if (start_animation_then(cpu, uint16_t(block + 10), 3, kLdaImm + kStaDp + kStzDp, r)) return r;
  store_imm(cpu, kSubstate, kHandBack);
  stz(cpu, kStep);
  return return_at(cpu, frame, uint16_t(block + 22));
}

// $D83D: the tick and pass count (DEC A); $D84E: LDA #1 / STA $29 / LDA #1 /
// JSL $C01E8F; $D858: LDA #$14 / JSL $C02B70; $D85E: LDA #1 / STA $2A /
// LDA #4 / STA $03; $D866: RTS.
uint32_t flash_passes(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  bool expired;
  if (tick_and_count_pass(cpu, 0xD83D, TimerTest::kDecrement, expired, r)) return r;
  if (expired) {
    if (recomp_block_yields(cpu, 0xD84E, kLdaImm + kStaDp + kLdaImm + kJsl, r)) return r;
    store_imm(cpu, kScriptCounter, 1);
    if (start_animation_then(cpu, 0xD852, 1, kLdaImm + kJsl, r)) return r;
    if (build_map_then(cpu, 0xD858, kSecondMap, 2 * (kLdaImm + kStaDp), r)) return r;
    store_imm(cpu, kAltMapFlag, 1);
    store_imm(cpu, kStep, 4);
  }
  return return_at(cpu, frame, 0xD866);
}

// $D825: LDA #4 / JSL $C01E8F; $D82B: LDA #$13 / JSL $C02B70; $D831: LDA #0 /
// STA $2A / LDA #$0B / STA $29 / LDA #2 / STA $03; on into $D83D.
uint32_t flash_start_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD825, kLdaImm + kJsl, r)) return r;
  if (start_animation_then(cpu, 0xD825, 4, kLdaImm + kJsl, r)) return r;
  if (build_map_then(cpu, 0xD82B, kFirstMap, 3 * (kLdaImm + kStaDp), r)) return r;
  store_imm(cpu, kAltMapFlag, 0);
  store_imm(cpu, kScriptCounter, 0x0B);
  store_imm(cpu, kStep, 2);
  return flash_passes(cpu, frame);
}

uint32_t flash_passes_body(CpuState *cpu) { return flash_passes(cpu, recomp_prologue(cpu)); }

// $D867: the tick and pass count (CMP #1); then the end at $D879.
uint32_t flash_end_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  bool expired;
  if (tick_and_count_pass(cpu, 0xD867, TimerTest::kCompare, expired, r)) return r;
  if (expired) return finish_on_first_map(cpu, frame, 0xD879);
  return return_at(cpu, frame, 0xD88F);
}

// ---- long pose actor -------------------------------------------------------------

// $D890: LDA $03 / BNE $D8AA; $D894: LDA #2 / JSL $C01E8F; $D89A: LDA #$13 /
// JSL $C02B70; $D8A0: LDA #0 / STA $2A / LDA #$28 / STA $29 / INC $03;
// $D8AA: the tick and pass count (CMP #1); $D8BC: JSR $F12C; then the end
// at $D8BF.
uint32_t long_pose_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD890, kLdaDp + kBranch, r)) return r;
  lda(cpu, kStep);
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xD894, kLdaImm + kJsl, r)) return r;
    if (start_animation_then(cpu, 0xD894, 2, kLdaImm + kJsl, r)) return r;
    if (build_map_then(cpu, 0xD89A, kFirstMap, 2 * (kLdaImm + kStaDp) + kIncDp, r)) return r;
    store_imm(cpu, kAltMapFlag, 0);
    store_imm(cpu, kScriptCounter, 40);
    inc(cpu, kStep);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  bool expired;
  if (tick_and_count_pass(cpu, 0xD8AA, TimerTest::kCompare, expired, r)) return r;
  if (!expired) return return_at(cpu, frame, 0xD8D5);
  if (recomp_block_yields(cpu, 0xD8BC, kJsr, r)) return r;
  if (recomp_call_jsr(cpu, 0xD8BC, kVariants_bank_C2_F12C, 0xF12C, r)) return r;
  return finish_on_first_map(cpu, frame, 0xD8BF);
}

// ---- slide-back actor ----------------------------------------------------------

constexpr uint8_t kXSpeedHigh = kXSpeed + 1, kXHigh = kX + 1;

constexpr RecompTableEntry kSlideSteps[4] = {{0xD8E3, kVariants_bank_C2_D8E3},
                                             {0xD90A, kVariants_bank_C2_D90A},
                                             {0xD918, kVariants_bank_C2_D918},
                                             {0xD926, kVariants_bank_C2_D926}};

// site: JSL $C10225 (speeds, then position); site + 4: RTS.
uint32_t move_and_return(CpuState *cpu, const RecompFrame &frame, uint16_t site) {
  uint32_t r;
  if (recomp_block_yields(cpu, site, kJsl, r)) return r;
  if (jsl_then(cpu, site, kVariants_bank_C1_0225, 0xC10225, kRts, r)) return r;
  return recomp_rts(cpu, frame, uint16_t(site + 4));
}

// $D8E3: LDA #0 / JSL $C01E8F; $D8E9: LDA #0 / STA $2A / LDA #$13 /
// JSL $C02B70; $D8F3: REP #$20 / LDA #$FFF0 / STA $1F / LDA #$0300 /
// STA $1A / STZ $1C / SEP #$20 / STZ $1E / LDA #2 / STA $03 / RTS.
uint32_t slide_start_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD8E3, kLdaImm + kJsl, r)) return r;
  if (start_animation_then(cpu, 0xD8E3, 0, kLdaImm + kStaDp + kLdaImm + kJsl, r)) return r;
  store_imm(cpu, kAltMapFlag, 0);
  constexpr uint64_t kMotionSetUp =
      kSepRep + 2 * (kLdaImm16 + kStaDp16) + kStaDp16 + kSepRep + kStzDp + kLdaImm + kStaDp + kRts;
  if (build_map_then(cpu, 0xD8ED, kFirstMap, kMotionSetUp, r)) return r;
  cpu_op_rep<0x20>(cpu);
  store_imm16(cpu, kXAccel, 0xFFF0);
  store_imm16(cpu, kXSpeed, 0x0300);
  stz16(cpu, kYSpeed);
  cpu_op_sep<0x20>(cpu);
  stz(cpu, kGravity);
  store_imm(cpu, kStep, 2);
  return recomp_rts(cpu, frame, 0xD909);
}

// $D90A: LDA $1B / BMI $D913; $D90E: JSL $C10225; $D912: RTS; $D913: LDA #4 /
// STA $03 / RTS.
uint32_t slide_decay_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD90A, kLdaDp + kBranch, r)) return r;
  lda(cpu, kXSpeedHigh);
  if (!cpu->n) return move_and_return(cpu, frame, 0xD90E);
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xD913, kLdaImm + kStaDp + kRts, r)) return r;
  store_imm(cpu, kStep, 4);
  return recomp_rts(cpu, frame, 0xD917);
}

// $D918: REP #$20 / LDA #$FFD8 / STA $1F / SEP #$20 / LDA #6 / STA $03 / RTS.
uint32_t slide_turn_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD918, 2 * kSepRep + kLdaImm16 + kStaDp16 + kLdaImm + kStaDp + kRts, r)) return r;
  cpu_op_rep<0x20>(cpu);
  store_imm16(cpu, kXAccel, 0xFFD8);
  cpu_op_sep<0x20>(cpu);
  store_imm(cpu, kStep, 6);
  return recomp_rts(cpu, frame, 0xD925);
}

// $D926: LDA $05 / BMI $D92F; $D92A: JSL $C10225; $D92E: RTS; $D92F: STZ $05 /
// STZ $06 / LDA #1 / STA $2A / LDA #$14 / JSL $C02B70; $D93D: LDA #$0A /
// STA $02 / RTS. The end leaves step 6, so a further call moves on.
uint32_t slide_leave_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD926, kLdaDp + kBranch, r)) return r;
  lda(cpu, kX);
  if (!cpu->n) return move_and_return(cpu, frame, 0xD92A);
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xD92F, 2 * kStzDp + kLdaImm + kStaDp + kLdaImm + kJsl, r)) return r;
  stz(cpu, kX);
  stz(cpu, kXHigh);
  store_imm(cpu, kAltMapFlag, 1);
  if (build_map_then(cpu, 0xD937, kSecondMap, kLdaImm + kStaDp + kRts, r)) return r;
  store_imm(cpu, kSubstate, kHandBack);
  return recomp_rts(cpu, frame, 0xD941);
}

// ---- animation-only actor ------------------------------------------------------

// $D942: JSL $C01E6D; $D946: RTS.
uint32_t animation_only_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD942, kJsl, r)) return r;
  if (jsl_then(cpu, 0xD942, kVariants_bank_C0_1E6D, 0xC01E6D, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xD946);
}

}  // namespace

uint32_t bank_C2_D781_body(CpuState *cpu) { return timed_pose_body(cpu); }
uint32_t bank_C2_D7A0_body(CpuState *cpu) { return step_jump(cpu, 0xD7A0, kAlternatingSteps, 4); }
uint32_t bank_C2_D7AD_body(CpuState *cpu) { return alternating_start_body(cpu); }
uint32_t bank_C2_D7C5_body(CpuState *cpu) { return alternating_passes_body(cpu); }
uint32_t bank_C2_D7E9_body(CpuState *cpu) { return alternating_hold_body(cpu); }
uint32_t bank_C2_D809_body(CpuState *cpu) { return alternating_end_body(cpu); }
uint32_t bank_C2_D81A_body(CpuState *cpu) { return step_jump(cpu, 0xD81A, kFlashSteps, 3); }
uint32_t bank_C2_D825_body(CpuState *cpu) { return flash_start_body(cpu); }
uint32_t bank_C2_D83D_body(CpuState *cpu) { return flash_passes_body(cpu); }
uint32_t bank_C2_D867_body(CpuState *cpu) { return flash_end_body(cpu); }
uint32_t bank_C2_D890_body(CpuState *cpu) { return long_pose_body(cpu); }
uint32_t bank_C2_D8D6_body(CpuState *cpu) { return step_jump(cpu, 0xD8D6, kSlideSteps, 4); }
uint32_t bank_C2_D8E3_body(CpuState *cpu) { return slide_start_body(cpu); }
uint32_t bank_C2_D90A_body(CpuState *cpu) { return slide_decay_body(cpu); }
uint32_t bank_C2_D918_body(CpuState *cpu) { return slide_turn_body(cpu); }
uint32_t bank_C2_D926_body(CpuState *cpu) { return slide_leave_body(cpu); }
uint32_t bank_C2_D942_body(CpuState *cpu) { return animation_only_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
// A step 0 runs its step 2 as well, so it relies on that step's calls too.
GAME_SITES(bank_C2_D781, {0xC2D787, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2D793, RecompSiteForm::kJsl, 0xC01E6D})
GAME_SITES(bank_C2_D7A0, {0xC2D7A2, RecompSiteForm::kIndexedJump, 0xC2D7A5})
GAME_SITES(bank_C2_D7AD, {0xC2D7AF, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2D7B9, RecompSiteForm::kJsl, 0xC02B70},
           {0xC2D7C5, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2D7E0, RecompSiteForm::kJsl, 0xC01E8F})
GAME_SITES(bank_C2_D7C5, {0xC2D7C5, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2D7E0, RecompSiteForm::kJsl, 0xC01E8F})
GAME_SITES(bank_C2_D7E9, {0xC2D7FC, RecompSiteForm::kJsl, 0xC02B70})
GAME_SITES(bank_C2_D809, {0xC2D80B, RecompSiteForm::kJsl, 0xC02B70})
GAME_SITES(bank_C2_D81A, {0xC2D81C, RecompSiteForm::kIndexedJump, 0xC2D81F})
GAME_SITES(bank_C2_D825, {0xC2D827, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2D82D, RecompSiteForm::kJsl, 0xC02B70},
           {0xC2D83D, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2D854, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC2D85A, RecompSiteForm::kJsl, 0xC02B70})
GAME_SITES(bank_C2_D83D, {0xC2D83D, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2D854, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC2D85A, RecompSiteForm::kJsl, 0xC02B70})
GAME_SITES(bank_C2_D867, {0xC2D867, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2D87B, RecompSiteForm::kJsl, 0xC02B70},
           {0xC2D885, RecompSiteForm::kJsl, 0xC01E8F})
GAME_SITES(bank_C2_D890, {0xC2D896, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2D89C, RecompSiteForm::kJsl, 0xC02B70},
           {0xC2D8AA, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2D8BC, RecompSiteForm::kJsr, 0xC2F12C},
           {0xC2D8C1, RecompSiteForm::kJsl, 0xC02B70}, {0xC2D8CB, RecompSiteForm::kJsl, 0xC01E8F})
GAME_SITES(bank_C2_D8D6, {0xC2D8D8, RecompSiteForm::kIndexedJump, 0xC2D8DB})
GAME_SITES(bank_C2_D8E3, {0xC2D8E5, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2D8EF, RecompSiteForm::kJsl, 0xC02B70})
GAME_SITES(bank_C2_D90A, {0xC2D90E, RecompSiteForm::kJsl, 0xC10225})
GAME_SITES(bank_C2_D926, {0xC2D92A, RecompSiteForm::kJsl, 0xC10225}, {0xC2D939, RecompSiteForm::kJsl, 0xC02B70})
GAME_SITES(bank_C2_D942, {0xC2D942, RecompSiteForm::kJsl, 0xC01E6D})
