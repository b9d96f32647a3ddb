// Bank $C1 fragment effects called by interpreted bank $C1 code: the burst
// that fills small_object_pool with up to twenty fragments, four from a
// table and sixteen at random, and the bouncing fragment those records run.
//
// The description states both spans and some block starts; our
// reconstruction fills both spans exactly. Blocks it alone places make no
// deadline test, unless they begin at a call the start-up site check confirms.
#include "game/object_code.h"

using namespace object_code;

namespace {

constexpr uint8_t kBounceCount = 0x0C;
constexpr uint16_t kSpawnTable = 0xB159, kProbeX = 0x0000, kProbeY = 0x0002;
constexpr uint32_t kSpriteTileBases = 0x7EFE00;

// INC $0000,X / LDA #3 / STA $000A,X / LDA #$50 / STA $001E,X at the found
// record, the index registers 16-bit: 21 cycles.
void claim_fragment(CpuState *cpu) {
  cpu_op_inc_mem<8>(cpu, cpu_ea_abs_indexed(cpu, kInUse, cpu->X));
  cpu_op_lda_imm<8>(cpu, 3);
  cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kType, cpu->X));
  cpu_op_lda_imm<8>(cpu, 0x50);
  cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kGravity, cpu->X));
}

// $6E8C SEP #$30; $6E8E RTS.
uint32_t burst_done(CpuState *cpu, const RecompFrame &frame) {
  recomp_block_unnamed(cpu, kSepRep + kRts);
  cpu_op_sep<0x30>(cpu);
  return recomp_rts(cpu, frame, 0x6E8E);
}

// CLC / ADC #$0080 / AND #$03FF / STA field,X with the accumulator 16-bit.
void random_speed(CpuState *cpu, uint8_t field) {
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<16>(cpu, 0x0080);
  cpu_op_and<16>(cpu, 0x03FF);
  cpu_op_sta<16>(cpu, cpu_ea_abs_indexed(cpu, field, cpu->X));
}

// AND #mask / CLC / ADC #base / STA field,X with the accumulator 16-bit.
void random_position(CpuState *cpu, uint8_t field, uint16_t mask, uint16_t base) {
  cpu_op_and<16>(cpu, mask);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<16>(cpu, base);
  cpu_op_sta<16>(cpu, cpu_ea_abs_indexed(cpu, field, cpu->X));
}

// $6DF1 LDY #$18; $6DF3 JSL $C107B5; $6DF7 BEQ $6DFC; $6DF9 JMP $6E8C;
// $6DFC the claim / STZ $000B,X / REP #$20 / four LDA $B159,Y+n / STA
// field,X / TYA / SEC / SBC #8 / TAY / BCS $6DF3; $6E2E LDY #$0010; $6E31
// JSL $C107B5; $6E35 BNE $6E8C; $6E37 the claim; $6E44 JSL $C101D3; $6E48
// AND #3 / BEQ $6E44; $6E4C STA $000B,X / REP #$20 / JSL $C101D3 at $6E51,
// then the two speeds and two positions, each followed by the next draw at
// $6E5F, $6E6D and $6E7B; $6E89 DEY / BNE $6E31; $6E8C SEP #$30; $6E8E RTS.
// The index registers are 16-bit from the first search on.
uint32_t fragment_burst(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x6DF1, 2, r)) return r;
  cpu_op_set_index<8>(cpu, cpu->Y, 0x18);
  for (;;) {
    if (recomp_block_yields(cpu, 0x6DF3, kJsl, r)) return r;
    if (jsl_then(cpu, 0x6DF3, kVariants_bank_C1_07B5, 0xC107B5, kBranch, r)) return r;
    if (!cpu->z) {
      recomp_block_unnamed(cpu, 3);  // JMP $6E8C
      return burst_done(cpu, frame);
    }
    recomp_charge_branch_taken(cpu);
    // derived: claim 21, STZ 5, REP 3, four 16-bit pairs of 6 + 6, TYA 2,
    // SEC 2, SBC # 3, TAY 2, BCS 2
    recomp_block_unnamed(cpu, 21 + 5 + kSepRep + 4 * 12 + 11);
    claim_fragment(cpu);
    cpu_op_stz<8>(cpu, cpu_ea_abs_indexed(cpu, kSubtype, cpu->X));
    cpu_op_rep<0x20>(cpu);
    const uint8_t fields[] = {kX, kY, kXSpeed, kYSpeed};
    for (int i = 0; i < 4; ++i) {
      cpu_op_lda<16>(cpu, cpu_ea_abs_indexed(cpu, uint16_t(kSpawnTable + 2 * i), cpu->Y));
      cpu_op_sta<16>(cpu, cpu_ea_abs_indexed(cpu, fields[i], cpu->X));
    }
    cpu_op_tya<16>(cpu);
    cpu_op_set_carry(cpu, 1);
    cpu_op_sbc<16>(cpu, 8);
    cpu_op_tay<16>(cpu);
    if (!cpu->c) break;
    recomp_charge_branch_taken(cpu);
  }
  recomp_block_unnamed(cpu, 3);  // LDY #$0010
  cpu_op_set_index<16>(cpu, cpu->Y, 0x0010);
  for (;;) {
    if (recomp_block_yields(cpu, 0x6E31, kJsl, r)) return r;
    if (jsl_then(cpu, 0x6E31, kVariants_bank_C1_07B5, 0xC107B5, kBranch, r)) return r;
    if (!cpu->z) {
      recomp_charge_branch_taken(cpu);
      return burst_done(cpu, frame);
    }
    recomp_block_unnamed(cpu, 21);
    claim_fragment(cpu);
    // A seed on a fixed point with its low bits 0 keeps this loop going,
    // as in the guest: each pass may yield at its call.
    do {
      if (recomp_block_yields(cpu, 0x6E44, kJsl, r)) return r;
      if (jsl_then(cpu, 0x6E44, kVariants_bank_C1_01D3, 0xC101D3, 2 + kBranch, r)) return r;
      cpu_op_and<8>(cpu, 0x03);
      if (cpu->z) recomp_charge_branch_taken(cpu);
    } while (cpu->z);
    recomp_block_unnamed(cpu, 5 + kSepRep + kJsl);
    cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kSubtype, cpu->X));
    cpu_op_rep<0x20>(cpu);
    // derived: each field's CLC 2 and STA abs,X 6, its ADC # and AND # 3 each
    constexpr uint64_t kField = 2 + 3 + 3 + 6;
    if (jsl_then(cpu, 0x6E51, kVariants_bank_C1_01D3, 0xC101D3, kField + kJsl, r)) return r;
    random_speed(cpu, kXSpeed);
    if (jsl_then(cpu, 0x6E5F, kVariants_bank_C1_01D3, 0xC101D3, kField + kJsl, r)) return r;
    random_speed(cpu, kYSpeed);
    if (jsl_then(cpu, 0x6E6D, kVariants_bank_C1_01D3, 0xC101D3, kField + kJsl, r)) return r;
    random_position(cpu, kX, 0x001F, 0x0020);
    if (jsl_then(cpu, 0x6E7B, kVariants_bank_C1_01D3, 0xC101D3, kField + 2 + kBranch, r)) return r;
    random_position(cpu, kY, 0x003F, 0x0730);
    cpu_op_step_index<16>(cpu, cpu->Y, -1);
    if (cpu->z) return burst_done(cpu, frame);
    recomp_charge_branch_taken(cpu);
  }
}

// $6D6A LDA state / BNE $6D9D; $6D6E INC state / LDA #8 / STA $12 / STZ $0C /
// LDA $7EFE8D / STA $14; JSL $C101D3 at $6D7C; $6D80 AND #$40 / ORA #$20 /
// TSB $14 / LDA $0B / AND #$0F; JSL $C01E8F at $6D8A; $6D8E LDA #$0D /
// BIT $0B / BPL +2; LDA #$12; TAX / LDA $7EFE00,X / STA $15.
bool initialise(CpuState *cpu, uint32_t &r) {
  // derived: INC 5, LDA # 2, STA 3, STZ 3, LDA long 5, STA 3, JSL 8
  if (recomp_block_yields(cpu, 0x6D6E, kIncDp + kLdaImm + kStaDp + kStzDp + kLdaLong + kStaDp + kJsl, r)) return true;
  inc(cpu, kState);
  store_imm(cpu, kAnimSet, 8);
  stz(cpu, kBounceCount);
  load_set_attr(cpu, 0x0D);
  sta(cpu, kOamAttr);
  // derived: AND # 2, ORA # 2, TSB 5, LDA 3, AND # 2, JSL 8
  if (jsl_then(cpu, 0x6D7C, kVariants_bank_C1_01D3, 0xC101D3, 2 + 2 + 5 + kLdaDp + 2 + kJsl, r)) return true;
  cpu_op_and<8>(cpu, 0x40);
  cpu_op_ora<8>(cpu, 0x20);
  cpu_op_tsb<8>(cpu, recomp_dp(cpu, kOamAttr));
  lda(cpu, kSubtype);
  cpu_op_and<8>(cpu, 0x0F);
  if (jsl_then(cpu, 0x6D8A, kVariants_bank_C0_1E8F, 0xC01E8F, kLdaImm + 3 + kBranch, r)) return true;
  cpu_op_lda_imm<8>(cpu, 0x0D);
  cpu_op_bit_mem<8>(cpu, recomp_dp(cpu, kSubtype));
  if (cpu->n) {
    recomp_block_unnamed(cpu, kLdaImm);
    cpu_op_lda_imm<8>(cpu, 0x12);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  recomp_block_unnamed(cpu, 2 + kLdaLong + kStaDp);
  cpu_op_tax<8>(cpu);
  cpu_op_lda<8>(cpu, cpu_ea_long_indexed(kSpriteTileBases, cpu->X));
  sta(cpu, kTileBase);
  return false;
}

// $6DB0 REP #$20 / LDA $05 / STA $0000 / LDA $08 / STA $0002; JSL $C106FD
// at $6DBC; $6DC0 CMP #$0030 / BCC $6DE2; $6DC5 LDA #0 / SEC / SBC $1C /
// LSR A / LSR A / STA $1C / INC $0C; JSL $C101D3 at $6DD1; $6DD5
// AND #$0003 / BNE $6DE2; LDA #0 / SEC / SBC $1A / STA $1A.
bool probe_and_bounce(CpuState *cpu, uint32_t &r) {
  // derived: REP 3, LDA dp 4, STA abs 5, LDA dp 4, STA abs 5, JSL 8
  if (recomp_block_yields(cpu, 0x6DB0, kSepRep + 4 + 5 + 4 + 5 + kJsl, r)) return true;
  cpu_op_rep<0x20>(cpu);
  lda16(cpu, kX);
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, kProbeX));
  lda16(cpu, kY);
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, kProbeY));
  if (jsl_then(cpu, 0x6DBC, kVariants_bank_C1_06FD, 0xC106FD, 3 + kBranch, r)) return true;  // CMP # 3
  cpu_op_cmp<16>(cpu, 0x0030);
  if (!cpu->c) {
    recomp_charge_branch_taken(cpu);
    return false;
  }
  // derived: LDA # 3, SEC 2, SBC dp 4, LSR 2, LSR 2, STA dp 4, INC dp 7, JSL 8
  if (recomp_block_yields(cpu, 0x6DC5, 3 + 2 + 4 + 2 + 2 + 4 + 7 + kJsl, r)) return true;
  cpu_op_lda_imm<16>(cpu, 0);
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<16>(cpu, recomp_dp(cpu, kYSpeed));
  cpu_op_lsr_a<16>(cpu);
  cpu_op_lsr_a<16>(cpu);
  sta16(cpu, kYSpeed);
  cpu_op_inc_mem<16>(cpu, recomp_dp(cpu, kBounceCount));
  if (jsl_then(cpu, 0x6DD1, kVariants_bank_C1_01D3, 0xC101D3, 3 + kBranch, r)) return true;  // AND # 3
  cpu_op_and<16>(cpu, 0x0003);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
    return false;
  }
  recomp_block_unnamed(cpu, 3 + 2 + 4 + 4);
  cpu_op_lda_imm<16>(cpu, 0);
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<16>(cpu, recomp_dp(cpu, kXSpeed));
  sta16(cpu, kXSpeed);
  return false;
}

// $6D9D JSL $C1023F; $6DA1 TDC / ASL A x3 / ROL A / EOR $00D2 / LSR A /
// BCC $6DF0; LDA $0C / BNE $6DE2; $6DB0 the probe; $6DE2 SEP #$20; JSL
// $C01F0A at $6DE4; $6DE8 LDA $0E / BNE $6DF0; $6DEC JSL $C1084E; $6DF0 RTS.
uint32_t bouncing_fragment(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x6D6A, kLdaDp + kBranch, r)) return r;
  lda(cpu, kState);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else if (initialise(cpu, r)) {
    return r;
  }
  if (recomp_block_yields(cpu, 0x6D9D, kJsl, r)) return r;
  // derived: TDC 2, three ASL 6, ROL 2, EOR abs 4, LSR 2, BCC 2
  if (jsl_then(cpu, 0x6D9D, kVariants_bank_C1_023F, 0xC1023F, 2 + 6 + 2 + 4 + 2 + kBranch, r)) return r;
  cpu_op_tdc(cpu);
  for (int i = 0; i < 3; ++i) cpu_op_asl_a<8>(cpu);
  cpu_op_rol_a<8>(cpu);
  cpu_op_eor_mem<8>(cpu, cpu_ea_abs(cpu, kPhaseByte));
  cpu_op_lsr_a<8>(cpu);
  if (!cpu->c) {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0x6DF0, kRts, r)) return r;
    return recomp_rts(cpu, frame, 0x6DF0);
  }
  recomp_block_unnamed(cpu, kLdaDp + kBranch);
  lda(cpu, kBounceCount);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else if (probe_and_bounce(cpu, r)) {
    return r;
  }
  recomp_block_unnamed(cpu, kSepRep + kJsl);
  cpu_op_sep<0x20>(cpu);
  if (jsl_then(cpu, 0x6DE4, kVariants_bank_C0_1F0A, 0xC01F0A, kLdaDp + kBranch, r)) return r;
  lda(cpu, kVisible);
  if (cpu->z) return delete_then_return(cpu, frame, 0x6DEC);
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0x6DF0, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0x6DF0);
}

}  // namespace

uint32_t bank_C1_6D6A_body(CpuState *cpu) { return bouncing_fragment(cpu); }
uint32_t bank_C1_6DF1_body(CpuState *cpu) { return fragment_burst(cpu); }

GAME_SITES(bank_C1_6D6A, {0xC16D7C, RecompSiteForm::kJsl, 0xC101D3}, {0xC16D8A, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC16D9D, RecompSiteForm::kJsl, 0xC1023F}, {0xC16DBC, RecompSiteForm::kJsl, 0xC106FD},
           {0xC16DD1, RecompSiteForm::kJsl, 0xC101D3}, {0xC16DE4, RecompSiteForm::kJsl, 0xC01F0A},
           {0xC16DEC, RecompSiteForm::kJsl, 0xC1084E})
GAME_SITES(bank_C1_6DF1, {0xC16DF3, RecompSiteForm::kJsl, 0xC107B5}, {0xC16E31, RecompSiteForm::kJsl, 0xC107B5},
           {0xC16E44, RecompSiteForm::kJsl, 0xC101D3}, {0xC16E51, RecompSiteForm::kJsl, 0xC101D3},
           {0xC16E5F, RecompSiteForm::kJsl, 0xC101D3}, {0xC16E6D, RecompSiteForm::kJsl, 0xC101D3},
           {0xC16E7B, RecompSiteForm::kJsl, 0xC101D3})
