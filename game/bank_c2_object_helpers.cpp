// Bank $C2 helpers that object code shares: the direction from the object
// to the player, turning to the player, distance tests against limits in X
// and Y, the player's knockback side, the falling step, the camera-range
// tests, and the forwarding type handlers that run object routines of other
// banks from the object update loop.
//
// The entries, call sites and returns are given; every other block start
// and every cycle total is derived from our own reconstruction of the guest
// code, and those blocks make no deadline test.
#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

// game_object fields.
constexpr uint8_t kX = 0x05, kY = 0x08, kOamAttr = 0x14, kXSpeed = 0x1A, kYSpeed = 0x1C, kContactFlags = 0x2B;
constexpr uint16_t kPlayerX = 0x0C05, kPlayerY = 0x0C08, kPlayerKnockbackDir = 0x0C4B, kCameraX = 0x1EB5,
                   kCameraY = 0x1EB8;
// dp_scratch: absolute while D is the object, direct page in $C2:0000 after D = 0.
constexpr uint16_t kScratch0 = 0x0000, kScratch2 = 0x0002;
constexpr uint8_t kObjX = 0x00, kObjY = 0x02, kPlyX = 0x04, kPlyY = 0x06, kSmaller = 0x08, kLarger = 0x0A,
                  kSlopeStep = 0x0C;
constexpr uint16_t kDirectionLookupTable = 0x82D2;  // in the data bank
constexpr uint16_t kFallSpeedLimit = 0xFA00;
constexpr uint8_t kFacing = 0x40;

// From the BCS after a subtraction: the difference negated when it
// borrowed (EOR #$FFFF / INC A, a block of its own).
void absolute_difference(CpuState *cpu) {
  if (cpu->c) {
    recomp_charge_branch_taken(cpu);
    return;
  }
  recomp_block_unnamed(cpu, 5);  // derived: EOR # 3, INC A 2
  cpu_op_eor<16>(cpu, 0xFFFF);
  cpu_op_inc_a<16>(cpu);
}

// LDA pos / SEC / SBC player / BCS, and the negation: the distance.
void axis_distance(CpuState *cpu, uint8_t pos, uint16_t player) {
  cpu_op_lda<16>(cpu, recomp_dp(cpu, pos));
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<16>(cpu, cpu_ea_abs(cpu, player));
  absolute_difference(cpu);
}

// STA scratch / CPX or CPY scratch: carry = the limit >= the distance.
void compare_limit(CpuState *cpu, uint16_t scratch, bool by_x) {
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, scratch));
  if (by_x) {
    cpu_op_cpx_mem<16>(cpu, cpu_ea_abs(cpu, scratch));
  } else {
    cpu_op_cpy_mem<16>(cpu, cpu_ea_abs(cpu, scratch));
  }
}

// A camera-range window: the low margin added and the width compared with,
// as immediates (low_ea 0) or as the scratch words of $C2:0207.
struct CameraWindow {
  uint32_t low_ea, width_ea;
  uint16_t low, width;
};

// LDA pos / SEC / SBC camera / CLC / ADC low / CMP width: carry set when
// the offset lies outside the window.
void camera_axis(CpuState *cpu, uint8_t pos, uint16_t camera, const CameraWindow &window) {
  cpu_op_lda<16>(cpu, recomp_dp(cpu, pos));
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<16>(cpu, cpu_ea_abs(cpu, camera));
  cpu_op_set_carry(cpu, 0);
  if (window.low_ea) {
    cpu_op_adc_mem<16>(cpu, window.low_ea);
    cpu_op_cmp_mem<16>(cpu, window.width_ea);
  } else {
    cpu_op_adc<16>(cpu, window.low);
    cpu_op_cmp<16>(cpu, window.width);
  }
}

// From the horizontal BCS on: the vertical axis when the horizontal one
// passed, then SEP #$20 / RTS.
uint32_t camera_range_rest(CpuState *cpu, const RecompFrame &frame, uint16_t rts, uint64_t vertical_cycles,
                           const CameraWindow &window) {
  if (cpu->c) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, vertical_cycles);
    camera_axis(cpu, kY, kCameraY, window);
  }
  recomp_block_unnamed(cpu, 9);  // derived: SEP 3, RTS 6
  cpu_op_sep<kFlagM>(cpu);
  return recomp_rts(cpu, frame, rts);
}

// BIT #bits / BEQ over STZ speed / STZ speed + 1 (a block of its own): the
// speed stopped on that contact.
void stop_on_contact(CpuState *cpu, uint8_t bits, uint8_t speed) {
  cpu_op_bit_imm<8>(cpu, bits);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    return;
  }
  recomp_block_unnamed(cpu, 6);  // derived: STZ 3, STZ 3
  cpu_op_stz<8>(cpu, recomp_dp(cpu, speed));
  cpu_op_stz<8>(cpu, recomp_dp(cpu, speed + 1));
}

// JSL target at site, then RTS at site + 4: a type handler of another bank.
uint32_t forward(CpuState *cpu, uint16_t site, const RecompFunc *variants, uint32_t target24) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, site, 8, r)) return r;  // derived: JSL 8
  if (recomp_call_jsl(cpu, site, variants, target24, r)) return r;
  if (recomp_block_yields(cpu, site + 4, 6, r)) return r;  // derived: RTS 6
  return recomp_rts(cpu, frame, site + 4);
}

}  // namespace

// $0000: PHP / PHD / REP #$20 / SEC, the object's x and y into $0000 and
// $0002, D = 0, the player's into $0004 and $0006, LDX #0, player_x - x
// (BCS over the negation and LDX #$20), STA $08; y - player_y into $0A
// (BCS over the negation, STA $0A and X |= $10); the larger distance to $0A
// (X |= 8 on an exchange through the stack); $08 x 8, $0C = 2 x $0A, LDY #4;
// the slope search (LDA $0A / CMP $08 / BCS; CLC / ADC $0C / STA $0A / INX /
// DEY / BEQ; BRA); SEP #$30 / LDA $82D2,X / PLD / PLP / RTS at $0085.
uint32_t bank_C2_0000_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0000, 71, r)) return r;  // derived: 3+4+3+2+4+5+4+5+5+5+5+4+5+4+2+5+4+2
  cpu_op_php(cpu);
  cpu_op_phd(cpu);
  cpu_op_rep<kFlagM>(cpu);
  cpu_op_set_carry(cpu, 1);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kX));
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, kScratch0));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kY));
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, kScratch2));
  cpu_op_push16(cpu, 0x0000);
  cpu_op_pld(cpu);
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kPlayerX));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kPlyX));
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kPlayerY));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kPlyY));
  cpu_op_set_index<8>(cpu, cpu->X, 0);
  // The carry set above is the subtraction's: no borrow in.
  cpu_op_lda<16>(cpu, cpu_ea_abs(cpu, kPlayerX));
  cpu_op_sbc_mem<16>(cpu, recomp_dp(cpu, kObjX));
  if (cpu->c) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, 10);  // derived: EOR 3, CLC 2, ADC # 3, LDX # 2
    cpu_op_eor<16>(cpu, 0xFFFF);
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc<16>(cpu, 1);
    cpu_op_set_index<8>(cpu, cpu->X, 0x20);
  }
  recomp_block_unnamed(cpu, 20);  // derived: STA 4, LDA 4, SEC 2, SBC 4, STA 4, BCS 2
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kSmaller));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kObjY));
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<16>(cpu, recomp_dp(cpu, kPlyY));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kLarger));
  if (cpu->c) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, 19);  // derived: EOR 3, CLC 2, ADC # 3, STA 4, TXA 2, ORA # 3, TAX 2
    cpu_op_eor<16>(cpu, 0xFFFF);
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc<16>(cpu, 1);
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kLarger));
    cpu_op_txa<16>(cpu);
    cpu_op_ora<16>(cpu, 0x0010);
    cpu_op_tax<8>(cpu);
  }
  recomp_block_unnamed(cpu, 10);  // derived: LDA 4, CMP 4, BCS 2
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kLarger));
  cpu_op_cmp_mem<16>(cpu, recomp_dp(cpu, kSmaller));
  if (cpu->c) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, 32);  // derived: LDA 4, PHA 4, LDA 4, STA 4, PLA 5, STA 4, TXA 2, ORA # 3, TAX 2
    cpu_op_lda<16>(cpu, recomp_dp(cpu, kSmaller));
    cpu_op_pha<16>(cpu);
    cpu_op_lda<16>(cpu, recomp_dp(cpu, kLarger));
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kSmaller));
    cpu_op_pla<16>(cpu);
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kLarger));
    cpu_op_txa<16>(cpu);
    cpu_op_ora<16>(cpu, 0x0008);
    cpu_op_tax<8>(cpu);
  }
  recomp_block_unnamed(cpu, 30);  // derived: LDA 4, ASL 2 x 3, STA 4, LDA 4, CLC 2, ADC 4, STA 4, LDY # 2
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kSmaller));
  for (int i = 0; i < 3; ++i) cpu_op_asl_a<16>(cpu);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kSmaller));
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kLarger));
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kLarger));
  cpu_op_sta<16>(cpu, recomp_dp(cpu, kSlopeStep));
  cpu_op_set_index<8>(cpu, cpu->Y, 4);
  // The slope search: the smallest k <= 4 with b(1 + 2k) >= 8a.
  for (;;) {
    recomp_block_unnamed(cpu, 10);  // derived: LDA 4, CMP 4, BCS 2
    cpu_op_lda<16>(cpu, recomp_dp(cpu, kLarger));
    cpu_op_cmp_mem<16>(cpu, recomp_dp(cpu, kSmaller));
    if (cpu->c) {
      recomp_charge_branch_taken(cpu);
      break;
    }
    recomp_block_unnamed(cpu, 16);  // derived: CLC 2, ADC 4, STA 4, INX 2, DEY 2, BEQ 2
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kSlopeStep));
    cpu_op_sta<16>(cpu, recomp_dp(cpu, kLarger));
    cpu_op_step_index<8>(cpu, cpu->X, 1);
    cpu_op_step_index<8>(cpu, cpu->Y, -1);
    if (cpu->z) {
      recomp_charge_branch_taken(cpu);
      break;
    }
    recomp_block_unnamed(cpu, 3);  // derived: BRA 3
  }
  recomp_block_unnamed(cpu, 22);  // derived: SEP 3, LDA 4, PLD 5, PLP 4, RTS 6
  cpu_op_sep<kFlagM | kFlagX>(cpu);
  cpu_op_lda<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kDirectionLookupTable), cpu->X));
  cpu_op_pld(cpu);
  cpu_op_plp(cpu);
  return recomp_rts(cpu, frame, 0x0085);
}

// $0136: JSL $C1023F; $013A: REP #$20 / LDA $1C / BPL; CMP #$FA00 / BCS;
// LDA #$FA00 / STA $1C; SEP #$20 / JSL $C102B4 at $014C; $0150: the
// contacts (LDA $2B / BIT #1 / BEQ; STZ $1C / STZ $1D; BIT #$0C / BEQ;
// STZ $1A / STZ $1B; BIT #2 / BEQ); RTS at $0166.
uint32_t bank_C2_0136_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0136, 8, r)) return r;  // derived: JSL 8
  if (recomp_call_jsl(cpu, 0x0136, kVariants_bank_C1_023F, 0xC1023F, r)) return r;
  if (recomp_block_yields(cpu, 0x013A, 9, r)) return r;  // derived: REP 3, LDA 4, BPL 2
  cpu_op_rep<kFlagM>(cpu);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kYSpeed));
  if (!cpu->n) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, 5);  // derived: CMP # 3, BCS 2
    cpu_op_cmp<16>(cpu, kFallSpeedLimit);
    if (cpu->c) {
      recomp_charge_branch_taken(cpu);
    } else {
      recomp_block_unnamed(cpu, 7);  // derived: LDA # 3, STA 4
      cpu_op_lda_imm<16>(cpu, kFallSpeedLimit);
      cpu_op_sta<16>(cpu, recomp_dp(cpu, kYSpeed));
    }
  }
  recomp_block_unnamed(cpu, 11);  // derived: SEP 3, JSL 8
  cpu_op_sep<kFlagM>(cpu);
  if (recomp_call_jsl(cpu, 0x014C, kVariants_bank_C1_02B4, 0xC102B4, r)) return r;
  if (recomp_block_yields(cpu, 0x0150, 7, r)) return r;  // derived: LDA 3, BIT # 2, BEQ 2
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kContactFlags));
  stop_on_contact(cpu, 0x01, kYSpeed);  // the ceiling
  recomp_block_unnamed(cpu, 4);         // derived: BIT # 2, BEQ 2
  stop_on_contact(cpu, 0x0C, kXSpeed);  // a wall
  recomp_block_unnamed(cpu, 4);         // derived: BIT # 2, BEQ 2
  cpu_op_bit_imm<8>(cpu, 0x02);         // Z: no floor; both ways lead to the RTS
  if (cpu->z) recomp_charge_branch_taken(cpu);
  recomp_block_unnamed(cpu, 6);  // derived: RTS 6
  return recomp_rts(cpu, frame, 0x0166);
}

// $0167: REP #$30 / LDA $05 / CMP $0C05 / SEP #$30 / LDA #$40 / BCS; TSB $14 /
// RTS at $0176; TRB $14 / RTS at $0179.
uint32_t bank_C2_0167_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0167, 19, r)) return r;  // derived: REP 3, LDA 4, CMP 5, SEP 3, LDA # 2, BCS 2
  cpu_op_rep<kFlagM | kFlagX>(cpu);
  cpu_op_lda<16>(cpu, recomp_dp(cpu, kX));
  cpu_op_cmp_mem<16>(cpu, cpu_ea_abs(cpu, kPlayerX));
  cpu_op_sep<kFlagM | kFlagX>(cpu);
  cpu_op_lda_imm<8>(cpu, kFacing);
  if (cpu->c) {
    recomp_charge_branch_taken(cpu);
    recomp_block_unnamed(cpu, 11);  // derived: TRB 5, RTS 6
    cpu_op_trb<8>(cpu, recomp_dp(cpu, kOamAttr));
    return recomp_rts(cpu, frame, 0x0179);
  }
  recomp_block_unnamed(cpu, 11);  // derived: TSB 5, RTS 6
  cpu_op_tsb<8>(cpu, recomp_dp(cpu, kOamAttr));
  return recomp_rts(cpu, frame, 0x0176);
}

// $018D: REP #$30, the horizontal distance into $0000 / CPX $0000 / BCC to
// the end; the vertical one into $0002 / CPY $0002; SEP #$30 / RTS at $01B7.
uint32_t bank_C2_018D_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x018D, 16, r)) return r;  // derived: REP 3, LDA 4, SEC 2, SBC 5, BCS 2
  cpu_op_rep<kFlagM | kFlagX>(cpu);
  axis_distance(cpu, kX, kPlayerX);
  recomp_block_unnamed(cpu, 12);  // derived: STA 5, CPX 5, BCC 2
  compare_limit(cpu, kScratch0, true);
  if (!cpu->c) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, 13);  // derived: LDA 4, SEC 2, SBC 5, BCS 2
    axis_distance(cpu, kY, kPlayerY);
    recomp_block_unnamed(cpu, 10);  // derived: STA 5, CPY 5
    compare_limit(cpu, kScratch2, false);
  }
  recomp_block_unnamed(cpu, 9);  // derived: SEP 3, RTS 6
  cpu_op_sep<kFlagM | kFlagX>(cpu);
  return recomp_rts(cpu, frame, 0x01B7);
}

// $01B8 and $01CF: REP #$30, one distance into $0000 or $0002, CPX or CPY,
// SEP #$30 / RTS.
static uint32_t one_axis_test(CpuState *cpu, uint16_t entry, uint8_t pos, uint16_t player, uint16_t scratch, bool by_x) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, entry, 16, r)) return r;  // derived: REP 3, LDA 4, SEC 2, SBC 5, BCS 2
  cpu_op_rep<kFlagM | kFlagX>(cpu);
  axis_distance(cpu, pos, player);
  recomp_block_unnamed(cpu, 19);  // derived: STA 5, CPX/CPY 5, SEP 3, RTS 6
  compare_limit(cpu, scratch, by_x);
  cpu_op_sep<kFlagM | kFlagX>(cpu);
  return recomp_rts(cpu, frame, entry + 0x16);
}
uint32_t bank_C2_01B8_body(CpuState *cpu) { return one_axis_test(cpu, 0x01B8, kX, kPlayerX, kScratch0, true); }
uint32_t bank_C2_01CF_body(CpuState *cpu) { return one_axis_test(cpu, 0x01CF, kY, kPlayerY, kScratch2, false); }

// $01E6: REP #$20, x - camera_x + $100 against $300 / BCS to the end; the
// same for y; SEP #$20 / RTS at $0206.
uint32_t bank_C2_01E6_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x01E6, 24, r)) return r;  // derived: REP 3, LDA 4, SEC 2, SBC 5, CLC 2, ADC 3, CMP 3, BCS 2
  cpu_op_rep<kFlagM>(cpu);
  const CameraWindow window = {0, 0, 0x0100, 0x0300};
  camera_axis(cpu, kX, kCameraX, window);
  return camera_range_rest(cpu, frame, 0x0206, 19, window);  // derived: LDA 4, SEC 2, SBC 5, CLC 2, ADC 3, CMP 3
}

// $0207: REP #$20 / AND #$00FF / STA $0000 / ASL / ADC #$0100 / STA $0002,
// then each axis's offset + $0000 against $0002; SEP #$20 / RTS at $0234.
uint32_t bank_C2_0207_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0207, 46, r)) return r;  // derived: 3+3+5+2+3+5, the axis 4+2+5+2+5+5, BCS 2
  cpu_op_rep<kFlagM>(cpu);
  cpu_op_and<16>(cpu, 0x00FF);
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, kScratch0));
  cpu_op_asl_a<16>(cpu);
  cpu_op_adc<16>(cpu, 0x0100);
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, kScratch2));
  const CameraWindow window = {cpu_ea_abs(cpu, kScratch0), cpu_ea_abs(cpu, kScratch2), 0, 0};
  camera_axis(cpu, kX, kCameraX, window);
  return camera_range_rest(cpu, frame, 0x0234, 23, window);  // derived: LDA 4, SEC 2, SBC 5, CLC 2, ADC 5, CMP 5
}

// $0235: PHP / SEP #$20 / REP #$10 / LDX $05 / CPX $0C05 / BCC; LDA #$40 /
// STA $0C4B / PLP / RTS at $0247; STZ $0C4B / PLP / RTS at $024C.
uint32_t bank_C2_0235_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x0235, 20, r)) return r;  // derived: PHP 3, SEP 3, REP 3, LDX 4, CPX 5, BCC 2
  cpu_op_php(cpu);
  cpu_op_sep<kFlagM>(cpu);
  cpu_op_rep<kFlagX>(cpu);
  cpu_op_ldx<16>(cpu, recomp_dp(cpu, kX));
  cpu_op_cpx_mem<16>(cpu, cpu_ea_abs(cpu, kPlayerX));
  if (!cpu->c) {
    recomp_charge_branch_taken(cpu);
    recomp_block_unnamed(cpu, 14);  // derived: STZ 4, PLP 4, RTS 6
    cpu_op_stz<8>(cpu, cpu_ea_abs(cpu, kPlayerKnockbackDir));
    cpu_op_plp(cpu);
    return recomp_rts(cpu, frame, 0x024C);
  }
  recomp_block_unnamed(cpu, 16);  // derived: LDA # 2, STA 4, PLP 4, RTS 6
  cpu_op_lda_imm<8>(cpu, kFacing);
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kPlayerKnockbackDir));
  cpu_op_plp(cpu);
  return recomp_rts(cpu, frame, 0x0247);
}

// $02C2: JSR $01E6; $02C5: RTL.
uint32_t bank_C2_02C2_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x02C2, 6, r)) return r;  // derived: JSR 6
  if (recomp_call_jsr(cpu, 0x02C2, kVariants_bank_C2_01E6, 0x01E6, r)) return r;
  if (recomp_block_yields(cpu, 0x02C5, 6, r)) return r;  // derived: RTL 6
  return recomp_rtl(cpu, frame, 0x02C5);
}

// The forwarders: JSL target / RTS.
uint32_t bank_C2_03DC_body(CpuState *cpu) { return forward(cpu, 0x03DC, kVariants_bank_C1_4132, 0xC14132); }
uint32_t bank_C2_03E6_body(CpuState *cpu) { return forward(cpu, 0x03E6, kVariants_bank_C1_41EB, 0xC141EB); }
uint32_t bank_C2_0431_body(CpuState *cpu) { return forward(cpu, 0x0431, kVariants_bank_C7_58BD, 0xC758BD); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_0136, {0xC20136, RecompSiteForm::kJsl, 0xC1023F}, {0xC2014C, RecompSiteForm::kJsl, 0xC102B4})
GAME_SITES(bank_C2_02C2, {0xC202C2, RecompSiteForm::kJsr, 0xC201E6})
GAME_SITES(bank_C2_03DC, {0xC203DC, RecompSiteForm::kJsl, 0xC14132})
GAME_SITES(bank_C2_03E6, {0xC203E6, RecompSiteForm::kJsl, 0xC141EB})
GAME_SITES(bank_C2_0431, {0xC20431, RecompSiteForm::kJsl, 0xC758BD})
