// Bank $C1: the background collision of one object: the wall pass, then the
// floor or ceiling pass, each probing up to three points along the side the
// object moved towards and marking the touched side in contact_flags.
//
// Only the call sites are given ($02C2, $02C5, $03CD, $03D9, $03ED, $0308,
// $0321, $0338, $0362, $0371, $0380); every block start, return site and
// cycle total here is derived, in the helpers' parameters as well.
#include <initializer_list>

#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace {

// dp_scratch (D = 0 in the passes).
constexpr uint8_t kLookAhead = 0x06, kSideFlag = 0x08;
// game_object fields, reached as dp,X with X = the object's base.
constexpr uint8_t kX = 0x05, kOamAttr = 0x14, kXSpeed = 0x1A, kYSpeed = 0x1C, kPrevX = 0x23, kShape = 0x27,
                  kProbeX = 0x29, kProbeY = 0x2A, kContactFlags = 0x2B, kAirborne = 0x2D;
// Through the data bank: the y words, and the shape record at Y.
constexpr uint16_t kYAbs = 0x0008, kPrevYAbs = 0x0025;
constexpr uint16_t kCentreX = 0, kCentreY = 1, kHalfWidth = 2, kHalfHeight = 3, kFootInset = 4;

uint32_t field(CpuState *cpu, uint8_t offset) { return recomp_dp(cpu, offset, cpu->X); }
uint32_t shape(CpuState *cpu, uint16_t byte) {
  return recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, byte), cpu->Y);
}

// LDY $27,X / LDA centre_x,Y / BIT $14,X: the facing bit in V.
void load_centre_x(CpuState *cpu) {
  cpu_op_ldy<16>(cpu, field(cpu, kShape));
  cpu_op_lda<8>(cpu, shape(cpu, kCentreX));
  cpu_op_bit_mem<8>(cpu, field(cpu, kOamAttr));
}

// BVC over EOR #$FF / INC (its own block at block): centre_x mirrored by the facing.
bool mirror_if_flipped(CpuState *cpu, uint16_t block, uint32_t &r) {
  if (!cpu->v) {
    recomp_charge_branch_taken(cpu);
    return false;
  }
  if (recomp_block_yields(cpu, block, 4, r)) return true;
  cpu_op_eor<8>(cpu, 0xFF);
  cpu_op_inc_a<8>(cpu);
  return false;
}

// JSR probe at site, then BNE at the return point: contact is Z clear.
bool probe(CpuState *cpu, uint16_t site, const RecompFunc *probe_variants, uint16_t target, bool &contact,
           uint32_t &r) {
  if (recomp_call_jsr(cpu, site, probe_variants, target, r)) return true;
  if (recomp_block_yields(cpu, site + 3, 2, r)) return true;
  contact = !cpu->z;
  if (contact) recomp_charge_branch_taken(cpu);
  return false;
}

// LDA $2B,X / ORA #bit / STA $2B,X / RTS at block.
uint32_t mark_contact(CpuState *cpu, const RecompFrame &frame, uint16_t block, uint8_t bit) {
  uint32_t r;
  if (recomp_block_yields(cpu, block, 16, r)) return r;
  cpu_op_lda<8>(cpu, field(cpu, kContactFlags));
  cpu_op_ora<8>(cpu, bit);
  cpu_op_sta<8>(cpu, field(cpu, kContactFlags));
  return recomp_rts(cpu, frame, block + 6);
}

// RTS at block: no probe reported contact.
uint32_t no_contact(CpuState *cpu, const RecompFrame &frame, uint16_t block) {
  uint32_t r;
  if (recomp_block_yields(cpu, block, 6, r)) return r;
  return recomp_rts(cpu, frame, block);
}

// $02DF: the floor probes below the box bottom: centre (side flag $80),
// then the left and the right edge (side flag $00), each point's X offset
// built again from the shape and the facing.
uint32_t floor_branch(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  bool contact;
  if (recomp_block_yields(cpu, 0x02DF, 12, r)) return r;  // derived: $02DF, 12
  cpu_op_sep<0x20>(cpu);
  cpu_op_set_index<16>(cpu, cpu->Y, 0x0004);
  cpu_op_lda<8>(cpu, field(cpu, kAirborne));
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0x02E8, 3, r)) return r;  // derived: $02E8, 3
    cpu_op_set_index<16>(cpu, cpu->Y, 0x0000);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x02EB, 41, r)) return r;  // derived: $02EB, 41
  cpu_op_sty<16>(cpu, recomp_dp(cpu, kLookAhead));
  cpu_op_lda_imm<8>(cpu, 0x80);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kSideFlag));
  cpu_op_ldy<16>(cpu, field(cpu, kShape));
  cpu_op_lda<8>(cpu, shape(cpu, kCentreY));
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<8>(cpu, shape(cpu, kHalfHeight));
  cpu_op_sta<8>(cpu, field(cpu, kProbeY));
  cpu_op_lda<8>(cpu, shape(cpu, kCentreX));
  cpu_op_bit_mem<8>(cpu, field(cpu, kOamAttr));
  if (mirror_if_flipped(cpu, 0x0303, r)) return r;
  if (recomp_block_yields(cpu, 0x0306, 10, r)) return r;  // derived: $0306, 10
  cpu_op_sta<8>(cpu, field(cpu, kProbeX));
  if (probe(cpu, 0x0308, kVariants_bank_C1_0400, 0x0400, contact, r)) return r;
  if (contact) return mark_contact(cpu, frame, 0x033E, 0x02);
  // The left point: $030D: STZ $08 and centre_x; $031B: SEC / SBC half_width.
  if (recomp_block_yields(cpu, 0x030D, 19, r)) return r;  // derived: $030D, 19
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kSideFlag));
  load_centre_x(cpu);
  if (mirror_if_flipped(cpu, 0x0318, r)) return r;
  if (recomp_block_yields(cpu, 0x031B, 17, r)) return r;  // derived: $031B, 17
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<8>(cpu, shape(cpu, kHalfWidth));
  cpu_op_sta<8>(cpu, field(cpu, kProbeX));
  if (probe(cpu, 0x0321, kVariants_bank_C1_0400, 0x0400, contact, r)) return r;
  if (contact) return mark_contact(cpu, frame, 0x033E, 0x02);
  // The right point: $0326: centre_x; $0332: CLC / ADC half_width.
  if (recomp_block_yields(cpu, 0x0326, 16, r)) return r;  // derived: $0326, 16
  load_centre_x(cpu);
  if (mirror_if_flipped(cpu, 0x032F, r)) return r;
  if (recomp_block_yields(cpu, 0x0332, 17, r)) return r;  // derived: $0332, 17
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<8>(cpu, shape(cpu, kHalfWidth));
  cpu_op_sta<8>(cpu, field(cpu, kProbeX));
  if (probe(cpu, 0x0338, kVariants_bank_C1_0400, 0x0400, contact, r)) return r;
  if (contact) return mark_contact(cpu, frame, 0x033E, 0x02);
  return no_contact(cpu, frame, 0x033D);
}

// $0345: the ceiling probes at the box top, from the right edge leftward by
// half widths; $0367 and $0376: LDY $27,X / LDA $29,X / SEC /
// SBC half_width / STA $29,X before the next probe.
uint32_t ceiling_branch(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  bool contact;
  if (recomp_block_yields(cpu, 0x0345, 35, r)) return r;  // derived: $0345, 35
  cpu_op_sep<0x20>(cpu);
  cpu_op_ldy<16>(cpu, field(cpu, kShape));
  cpu_op_lda<8>(cpu, shape(cpu, kCentreY));
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<8>(cpu, shape(cpu, kHalfHeight));
  cpu_op_sta<8>(cpu, field(cpu, kProbeY));
  cpu_op_lda<8>(cpu, shape(cpu, kCentreX));
  cpu_op_bit_mem<8>(cpu, field(cpu, kOamAttr));
  if (mirror_if_flipped(cpu, 0x0359, r)) return r;
  if (recomp_block_yields(cpu, 0x035C, 17, r)) return r;  // derived: $035C, 17
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc_mem<8>(cpu, shape(cpu, kHalfWidth));
  cpu_op_sta<8>(cpu, field(cpu, kProbeX));
  if (probe(cpu, 0x0362, kVariants_bank_C1_0577, 0x0577, contact, r)) return r;
  for (const uint16_t site : {0x0371, 0x0380}) {
    if (contact) return mark_contact(cpu, frame, 0x0386, 0x01);
    if (recomp_block_yields(cpu, site - 10, 26, r)) return r;
    cpu_op_ldy<16>(cpu, field(cpu, kShape));
    cpu_op_lda<8>(cpu, field(cpu, kProbeX));
    cpu_op_set_carry(cpu, 1);
    cpu_op_sbc_mem<8>(cpu, shape(cpu, kHalfWidth));
    cpu_op_sta<8>(cpu, field(cpu, kProbeX));
    if (probe(cpu, site, kVariants_bank_C1_0577, 0x0577, contact, r)) return r;
  }
  if (contact) return mark_contact(cpu, frame, 0x0386, 0x01);
  return no_contact(cpu, frame, 0x0385);
}

// $02CB: REP #$20 / LDA $0008,X / CMP $0025,X / BEQ $02D9; $02D5: BPL floor;
// $02D7: BRA ceiling; $02D9: LDA $1C,X / BEQ floor; $02DD: BPL ceiling.
uint32_t vertical_pass_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x02CB, 17, r)) return r;  // derived: 17
  cpu_op_rep<0x20>(cpu);
  cpu_op_lda<16>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kYAbs), cpu->X));
  cpu_op_cmp_mem<16>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kPrevYAbs), cpu->X));
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0x02D5, 2, r)) return r;  // derived: $02D5, 2
    if (!cpu->n) {
      recomp_charge_branch_taken(cpu);
      return floor_branch(cpu, frame);
    }
    if (recomp_block_yields(cpu, 0x02D7, 3, r)) return r;  // derived: $02D7, 3
    return ceiling_branch(cpu, frame);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0x02D9, 7, r)) return r;  // derived: $02D9, 7
  cpu_op_lda<16>(cpu, field(cpu, kYSpeed));
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    return floor_branch(cpu, frame);
  }
  if (recomp_block_yields(cpu, 0x02DD, 2, r)) return r;  // derived: $02DD, 2
  if (cpu->n) return floor_branch(cpu, frame);
  recomp_charge_branch_taken(cpu);
  return ceiling_branch(cpu, frame);
}

// $0390: LDY $27,X / LDA $05,X / CMP $23,X / BEQ $039C; $0398: BMI left;
// $039A: BRA right; $039C: LDA $1A,X / BNE $03A3; $03A0: SEP #$20 / RTS;
// $03A3: BMI left; $03A5 right and $03B4 left: the side flag and the X
// offset; $03BF: STA $29,X and the top point; $03D2 the middle and $03DE
// the bottom point; $03F3: the side's bit.
uint32_t wall_pass_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  bool contact;
  if (recomp_block_yields(cpu, 0x0390, 17, r)) return r;  // derived: 17
  cpu_op_ldy<16>(cpu, field(cpu, kShape));
  cpu_op_lda<16>(cpu, field(cpu, kX));
  cpu_op_cmp_mem<16>(cpu, field(cpu, kPrevX));
  bool left;
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0x0398, 2, r)) return r;  // derived: $0398, 2
    left = cpu->n;
    if (!left && recomp_block_yields(cpu, 0x039A, 3, r)) return r;  // derived: $039A, 3
  } else {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0x039C, 7, r)) return r;  // derived: $039C, 7
    cpu_op_lda<16>(cpu, field(cpu, kXSpeed));
    if (cpu->z) {
      if (recomp_block_yields(cpu, 0x03A0, 9, r)) return r;  // derived: $03A0, 9
      cpu_op_sep<0x20>(cpu);
      return recomp_rts(cpu, frame, 0x03A2);  // derived: return site
    }
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0x03A3, 2, r)) return r;  // derived: $03A3, 2
    left = cpu->n;
  }
  if (left) {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0x03B4, 18, r)) return r;  // derived: $03B4, 18
    cpu_op_sep<0x20>(cpu);
    cpu_op_stz<8>(cpu, recomp_dp(cpu, kSideFlag));
    cpu_op_lda<8>(cpu, shape(cpu, kCentreX));
    cpu_op_set_carry(cpu, 1);
    cpu_op_sbc_mem<8>(cpu, shape(cpu, kHalfWidth));
  } else {
    if (recomp_block_yields(cpu, 0x03A5, 23, r)) return r;  // derived: $03A5, 23
    cpu_op_sep<0x20>(cpu);
    cpu_op_lda_imm<8>(cpu, 0x80);
    cpu_op_sta<8>(cpu, recomp_dp(cpu, kSideFlag));
    cpu_op_lda<8>(cpu, shape(cpu, kHalfWidth));
    cpu_op_set_carry(cpu, 1);
    cpu_op_sbc_mem<8>(cpu, shape(cpu, kCentreX));
  }
  if (recomp_block_yields(cpu, 0x03BF, 30, r)) return r;  // derived: $03BF, 30
  cpu_op_sta<8>(cpu, field(cpu, kProbeX));
  cpu_op_lda<8>(cpu, shape(cpu, kCentreY));
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<8>(cpu, shape(cpu, kHalfHeight));
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<8>(cpu, 0x07);
  cpu_op_sta<8>(cpu, field(cpu, kProbeY));
  if (probe(cpu, 0x03CD, kVariants_bank_C1_0629, 0x0629, contact, r)) return r;
  if (!contact) {
    if (recomp_block_yields(cpu, 0x03D2, 20, r)) return r;  // derived: $03D2, 20
    cpu_op_ldy<16>(cpu, field(cpu, kShape));
    cpu_op_lda<8>(cpu, shape(cpu, kCentreY));
    cpu_op_sta<8>(cpu, field(cpu, kProbeY));
    if (probe(cpu, 0x03D9, kVariants_bank_C1_0629, 0x0629, contact, r)) return r;
  }
  if (!contact) {
    if (recomp_block_yields(cpu, 0x03DE, 34, r)) return r;  // derived: $03DE, 34
    cpu_op_ldy<16>(cpu, field(cpu, kShape));
    cpu_op_lda<8>(cpu, shape(cpu, kCentreY));
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc_mem<8>(cpu, shape(cpu, kHalfHeight));
    cpu_op_set_carry(cpu, 1);
    cpu_op_sbc_mem<8>(cpu, shape(cpu, kFootInset));
    cpu_op_sta<8>(cpu, field(cpu, kProbeY));
    if (probe(cpu, 0x03ED, kVariants_bank_C1_0629, 0x0629, contact, r)) return r;
  }
  if (!contact) return no_contact(cpu, frame, 0x03F2);
  // $03F3: LDA #$04 / BIT $08 / BPL $03FB; $03F9: LDA #$08; $03FB:
  // ORA $2B,X / STA $2B,X / RTS.
  if (recomp_block_yields(cpu, 0x03F3, 7, r)) return r;  // derived: $03F3, 7
  cpu_op_lda_imm<8>(cpu, 0x04);
  cpu_op_bit_mem<8>(cpu, recomp_dp(cpu, kSideFlag));
  if (cpu->n) {
    if (recomp_block_yields(cpu, 0x03F9, 2, r)) return r;  // derived: $03F9, 2
    cpu_op_lda_imm<8>(cpu, 0x08);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x03FB, 14, r)) return r;  // derived: $03FB, 14
  cpu_op_ora_mem<8>(cpu, field(cpu, kContactFlags));
  cpu_op_sta<8>(cpu, field(cpu, kContactFlags));
  return recomp_rts(cpu, frame, 0x03FF);  // derived: return site
}

// $02B4: PHP / PHD / LDA #0 / STA $2B / REP #$30 / TDC / TAX / LDA #0 / TCD /
// JSR $0390; $02C5: JSR $02CB; $02C8: PLD / PLP / RTL.
uint32_t collide_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x02B4, 30, r)) return r;  // derived: 30
  cpu_op_php(cpu);
  cpu_op_phd(cpu);
  cpu_op_lda_imm<8>(cpu, 0x00);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kContactFlags));
  cpu_op_rep<0x30>(cpu);
  cpu_op_tdc(cpu);
  cpu_op_tax<16>(cpu);
  cpu_op_lda_imm<16>(cpu, 0x0000);
  cpu_op_tcd(cpu);
  if (recomp_call_jsr(cpu, 0x02C2, kVariants_bank_C1_0390, 0x0390, r)) return r;
  if (recomp_block_yields(cpu, 0x02C5, 6, r)) return r;  // derived: 6
  if (recomp_call_jsr(cpu, 0x02C5, kVariants_bank_C1_02CB, 0x02CB, r)) return r;
  if (recomp_block_yields(cpu, 0x02C8, 15, r)) return r;  // derived: $02C8, 15
  cpu_op_pld(cpu);
  cpu_op_plp(cpu);
  return recomp_rtl(cpu, frame, 0x02CA);  // derived: return site
}

}  // namespace

uint32_t bank_C1_02B4_body(CpuState *cpu) { return collide_body(cpu); }
uint32_t bank_C1_02CB_body(CpuState *cpu) { return vertical_pass_body(cpu); }
uint32_t bank_C1_0390_body(CpuState *cpu) { return wall_pass_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C1_02B4, {0xC102C2, RecompSiteForm::kJsr, 0xC10390}, {0xC102C5, RecompSiteForm::kJsr, 0xC102CB})
