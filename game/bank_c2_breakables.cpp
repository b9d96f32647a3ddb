// Bank $C2 breakable objects: the breakable with hit points ($26B1) and its
// debris burst ($270E), and the one-hit breakable ($2784) with its own copy
// of the burst. Neither has a sprite: a hit on its body box breaks it, which
// rebuilds a background map, bursts into 16 pieces of small-pool type $0D
// and deletes the object.
//
// Sure block starts: the entries, the stated blocks, call sites and return
// points, the branch targets those fix and the SEP #$30 before each burst's
// end. The blocks between keep their watchdog and charge only. Every
// instruction and cycle total is derived from our reconstruction, which
// fills the stated spans exactly.
#include <initializer_list>

#include "game/object_code.h"

namespace {

using namespace object_code;

constexpr uint8_t kBodyBox = 0x34, kLastAttacker = 0x31;
constexpr uint16_t kOriginX = 0x0008, kOriginY = 0x000A;  // dp_scratch, through the data bank
constexpr uint8_t kDebrisType = 0x0D, kDebrisGravity = 0x40, kPieces = 16;

// Cycles of the 16-bit and indexed instructions the bursts are made of.
constexpr uint64_t kImm8 = 2, kAnd16 = 3, kImm16 = 3, kLsrA = 2, kIncA = 2, kClcSec = 2, kAdcDp16 = 4, kStaAbsX = 5,
                   kStaAbsX16 = 6, kIncAbsX = 7, kDey = 2, kLdyImm = 2, kStaAbs16 = 5, kLdaDp16 = 4;

// A burst's constants and the sure addresses of its loop (our reconstruction
// of both copies; see the guest code of the tests).
struct Burst {
  uint16_t search_site;      // JSL $C107B5, the loop head
  uint16_t random_sites[6];  // JSL $C101D3, r1 to r6
  uint16_t end_block;        // SEP #$30
  uint8_t subtype_add;       // CLC / ADC # after r1 AND 3; 0: none
  uint16_t y_mask;           // s(r4, y_mask)
  uint16_t y_lift;           // SEC / SBC # after the y sum; 0: none
  uint16_t y_speed_base;     // (r5 AND $03FF) + base
  uint16_t x_speed_add;      // CLC / ADC # after s(r6, $03FF); 0: none
};

// $270E's burst, and $2784's own copy of it. The call sites are stated;
// derived: the end blocks, the SEP #$30 before the RTS at $2783 and right
// after the copy's span $27A8-$2825.
constexpr Burst kHitPointsBurst = {0x2710, {0x271E, 0x2727, 0x2737, 0x274B, 0x275F, 0x276D}, 0x2781, 0, 0x1F, 0,
                                   0x0200, 0};
constexpr Burst kOneHitBurst = {0x27AA, {0x27B8, 0x27C4, 0x27D4, 0x27E8, 0x2800, 0x280E}, 0x2826, 4, 0x3F, 0x20,
                                0x0300, 0x0080};

// A field of the piece's record at X (16-bit index).
uint32_t piece(CpuState *cpu, uint8_t offset) { return cpu_ea_abs_indexed(cpu, offset, cpu->X); }

// AND #mask / LSR A / BCC + / EOR #$FFFF / INC A, 16-bit: s(r, mask), the
// half of the masked value negated by bit 0. The first block is the caller's.
void signed_half(CpuState *cpu, uint16_t mask) {
  cpu_op_and<16>(cpu, mask);
  cpu_op_lsr_a<16>(cpu);
  if (!cpu->c) {
    recomp_charge_branch_taken(cpu);
    return;
  }
  recomp_block_unnamed(cpu, kImm16 + kIncA);
  cpu_op_eor<16>(cpu, 0xFFFF);
  cpu_op_inc_a<16>(cpu);
}

// CLC / ADC #value, 16-bit.
void add_imm16(CpuState *cpu, uint16_t value) {
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<16>(cpu, value);
}

// The JSL of the random generator at site, then the block at its return point.
bool draw(CpuState *cpu, uint16_t site, uint64_t cycles, uint32_t &r) {
  return jsl_then(cpu, site, kVariants_bank_C1_01D3, 0xC101D3, cycles, r);
}

// The pieces, Y counting down from 16 (the caller's LDY): each takes a free
// small-pool record, which a full pool ends at once, and draws its six
// random numbers. Ends before the block at b.end_block, which the caller runs.
bool burst(CpuState *cpu, const Burst &b, uint32_t &r) {
  for (;;) {
    if (recomp_block_yields(cpu, b.search_site, kJsl, r)) return true;
    if (jsl_then(cpu, b.search_site, kVariants_bank_C1_07B5, 0xC107B5, kBranch, r)) return true;
    if (!cpu->z) {  // BNE end: the pool is full
      recomp_charge_branch_taken(cpu);
      return false;
    }
    recomp_block_unnamed(cpu, kIncAbsX + kLdaImm + kStaAbsX + kJsl);
    cpu_op_inc_mem<8>(cpu, piece(cpu, kInUse));
    cpu_op_lda_imm<8>(cpu, kDebrisType);
    cpu_op_sta<8>(cpu, piece(cpu, kType));
    const uint64_t add_subtype = b.subtype_add ? kClcSec + kImm8 : 0;
    if (draw(cpu, b.random_sites[0], kImm8 + add_subtype + kStaAbsX + kJsl, r)) return true;
    cpu_op_and<8>(cpu, 0x03);
    if (b.subtype_add) {
      cpu_op_set_carry(cpu, 0);
      cpu_op_adc<8>(cpu, b.subtype_add);
    }
    cpu_op_sta<8>(cpu, piece(cpu, kSubtype));
    if (draw(cpu, b.random_sites[1], kImm8 + kStaAbsX + kLdaImm + kStaAbsX + kSepRep + kJsl, r)) return true;
    cpu_op_and<8>(cpu, 0xC0);
    cpu_op_sta<8>(cpu, piece(cpu, kOamAttr));
    cpu_op_lda_imm<8>(cpu, kDebrisGravity);
    cpu_op_sta<8>(cpu, piece(cpu, kGravity));
    cpu_op_rep<0x20>(cpu);
    // x + s(r3, $1F)
    if (draw(cpu, b.random_sites[2], kAnd16 + kLsrA + kBranch, r)) return true;
    signed_half(cpu, 0x001F);
    recomp_block_unnamed(cpu, kClcSec + kAdcDp16 + kStaAbsX16 + kJsl);
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kX));
    cpu_op_sta<16>(cpu, piece(cpu, kX));
    // y + s(r4, mask), lifted
    if (draw(cpu, b.random_sites[3], kAnd16 + kLsrA + kBranch, r)) return true;
    signed_half(cpu, b.y_mask);
    recomp_block_unnamed(cpu, kClcSec + kAdcDp16 + (b.y_lift ? kClcSec + kImm16 : 0) + kStaAbsX16 + kJsl);
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc_mem<16>(cpu, recomp_dp(cpu, kY));
    if (b.y_lift) {
      cpu_op_set_carry(cpu, 1);
      cpu_op_sbc<16>(cpu, b.y_lift);
    }
    cpu_op_sta<16>(cpu, piece(cpu, kY));
    // y_speed: (r5 AND $03FF) + base
    if (draw(cpu, b.random_sites[4], kAnd16 + kClcSec + kImm16 + kStaAbsX16 + kJsl, r)) return true;
    cpu_op_and<16>(cpu, 0x03FF);
    add_imm16(cpu, b.y_speed_base);
    cpu_op_sta<16>(cpu, piece(cpu, kYSpeed));
    // x_speed: s(r6, $03FF) + add
    if (draw(cpu, b.random_sites[5], kAnd16 + kLsrA + kBranch, r)) return true;
    signed_half(cpu, 0x03FF);
    recomp_block_unnamed(cpu, (b.x_speed_add ? kClcSec + kImm16 : 0) + kStaAbsX16 + kDey + kBranch);
    if (b.x_speed_add) add_imm16(cpu, b.x_speed_add);
    cpu_op_sta<16>(cpu, piece(cpu, kXSpeed));
    cpu_op_step_index<16>(cpu, cpu->Y, -1);
    if (cpu->z) return false;  // BNE to the search
    recomp_charge_branch_taken(cpu);
  }
}

// LDA #value / STA dp, then STA dp for each further field: the same value.
void store_imm_to(CpuState *cpu, uint8_t value, std::initializer_list<uint8_t> fields) {
  cpu_op_lda_imm<8>(cpu, value);
  for (const uint8_t field : fields) sta(cpu, field);
}

// $26B1: LDA $01 / BNE $26CF; $26B5: the first frame's set-up; $26CF: JSR
// $EEDF; $26D2: BEQ $2703; $26D4: JSR $F237; $26D7: LDA $35 / BNE $2703;
// $26DB: JSL $C236E5; $26DF: the origin words / LDA #4 / JSL $C02B80 at
// $26F7; $26FB: JSR $270E; $26FE: JSL $C1084E; $2702: RTS; $2703: JSL
// $C100FE; $2707: BCC $270D; $2709: JSL $C1083F; $270D: RTS.
uint32_t breakable_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x26B1, kLdaDp + kBranch, r)) return r;
  lda(cpu, kState);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0x26B5, kIncDp + 3 * kStzDp + 4 * kLdaImm + 5 * kStaDp, r)) return r;
    inc(cpu, kState);
    stz(cpu, kOamAttr);
    store_imm_to(cpu, 0x06, {kAnimSet});
    store_imm_to(cpu, 0x02, {kBodyBox, kVisible});
    store_imm_to(cpu, 0x0A, {kDamageClass});
    store_imm_to(cpu, 0x06, {kHitPoints});
    stz(cpu, kLastAttacker);
    stz(cpu, uint8_t(kLastAttacker + 1));
  }
  if (recomp_block_yields(cpu, 0x26CF, kJsr, r)) return r;
  if (jsr_then(cpu, 0x26CF, kVariants_bank_C2_EEDF, 0xEEDF, kBranch, r)) return r;
  bool broken = false;
  if (cpu->z) {  // BEQ: no hit
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0x26D4, kJsr, r)) return r;
    if (jsr_then(cpu, 0x26D4, kVariants_bank_C2_F237, 0xF237, kLdaDp + kBranch, r)) return r;
    lda(cpu, kHitPoints);
    broken = cpu->z;
    if (!broken) recomp_charge_branch_taken(cpu);  // BNE: hit points left
  }
  if (!broken) {
    if (recomp_block_yields(cpu, 0x2703, kJsl, r)) return r;
    if (jsl_then(cpu, 0x2703, kVariants_bank_C1_00FE, 0xC100FE, kBranch, r)) return r;
    if (!cpu->c) {  // BCC: on screen
      recomp_charge_branch_taken(cpu);
    } else {
      if (recomp_block_yields(cpu, 0x2709, kJsl, r)) return r;
      if (recomp_call_jsl(cpu, 0x2709, kVariants_bank_C1_083F, 0xC1083F, r)) return r;
    }
    if (recomp_block_yields(cpu, 0x270D, kRts, r)) return r;
    return recomp_rts(cpu, frame, 0x270D);
  }
  if (recomp_block_yields(cpu, 0x26DB, kJsl, r)) return r;
  if (jsl_then(cpu, 0x26DB, kVariants_bank_C2_36E5, 0xC236E5,
               kSepRep + 2 * (kLdaDp16 + kClcSec + kImm16 + kStaAbs16) + kSepRep + kLdaImm + kJsl, r)) {
    return r;
  }
  // The map's origin 24 pixels left of and 32 above the object, wrapping.
  cpu_op_rep<0x20>(cpu);
  lda16(cpu, kX);
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc<16>(cpu, 0x0018);
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, kOriginX));
  lda16(cpu, kY);
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc<16>(cpu, 0x0020);
  cpu_op_sta<16>(cpu, cpu_ea_abs(cpu, kOriginY));
  cpu_op_sep<0x20>(cpu);
  cpu_op_lda_imm<8>(cpu, 0x04);
  if (jsl_then(cpu, 0x26F7, kVariants_bank_C0_2B80, 0xC02B80, kJsr, r)) return r;
  if (recomp_call_jsr(cpu, 0x26FB, kVariants_bank_C2_270E, 0x270E, r)) return r;
  return delete_then_return(cpu, frame, 0x26FE);
}

// $270E: LDY #16; the burst from $2710; $2781: SEP #$30 / RTS.
uint32_t debris_burst_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x270E, kLdyImm, r)) return r;
  cpu_op_set_index<8>(cpu, cpu->Y, kPieces);
  if (burst(cpu, kHitPointsBurst, r)) return r;
  if (recomp_block_yields(cpu, kHitPointsBurst.end_block, kSepRep + kRts, r)) return r;
  cpu_op_sep<0x30>(cpu);
  return recomp_rts(cpu, frame, 0x2783);
}

// $2784: LDA $01 / BNE $279C; $2788: the first frame's set-up; $279C: JSR
// $EEDF; $279F: BNE $27A2; $27A1: RTS; $27A2: LDA #5 / JSL $C02B70 at
// $27A4; $27A8: LDY #16; the burst from $27AA; $2826: SEP #$30, then the
// four children (LDA # / JSL $C1011F at $282A, $2830, $2836, $283C);
// $2840: LDA #$1F / JSL $C01631 at $2842; $2846: JSL $C1084E; $284A: RTS.
uint32_t one_hit_breakable_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x2784, kLdaDp + kBranch, r)) return r;
  lda(cpu, kState);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0x2788, kIncDp + kStzDp + 3 * kLdaImm + 5 * kStaDp, r)) return r;
    inc(cpu, kState);
    stz(cpu, kOamAttr);
    store_imm_to(cpu, 0x06, {kAnimSet});
    store_imm_to(cpu, 0x02, {kBodyBox, kHitPoints, kVisible});
    store_imm_to(cpu, 0x00, {kDamageClass});
  }
  if (recomp_block_yields(cpu, 0x279C, kJsr, r)) return r;
  if (jsr_then(cpu, 0x279C, kVariants_bank_C2_EEDF, 0xEEDF, kBranch, r)) return r;
  if (cpu->z) {  // BNE not taken: no hit
    if (recomp_block_yields(cpu, 0x27A1, kRts, r)) return r;
    return recomp_rts(cpu, frame, 0x27A1);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0x27A2, kLdaImm + kJsl, r)) return r;
  cpu_op_lda_imm<8>(cpu, 0x05);
  if (jsl_then(cpu, 0x27A4, kVariants_bank_C0_2B70, 0xC02B70, kLdyImm, r)) return r;
  cpu_op_set_index<8>(cpu, cpu->Y, kPieces);
  if (burst(cpu, kOneHitBurst, r)) return r;
  if (recomp_block_yields(cpu, kOneHitBurst.end_block, kSepRep + kLdaImm + kJsl, r)) return r;
  cpu_op_sep<0x30>(cpu);
  uint16_t site = 0x282A;
  for (const uint8_t child : {3, 3, 4, 5}) {
    if (site != 0x282A && recomp_block_yields(cpu, uint16_t(site - 2), kLdaImm + kJsl, r)) return r;
    cpu_op_lda_imm<8>(cpu, child);
    if (recomp_call_jsl(cpu, site, kVariants_bank_C1_011F, 0xC1011F, r)) return r;
    site = uint16_t(site + 6);
  }
  if (recomp_block_yields(cpu, 0x2840, kLdaImm + kJsl, r)) return r;
  cpu_op_lda_imm<8>(cpu, 0x1F);
  if (recomp_call_jsl(cpu, 0x2842, kVariants_bank_C0_1631, 0xC01631, r)) return r;
  return delete_then_return(cpu, frame, 0x2846);
}

}  // namespace

uint32_t bank_C2_26B1_body(CpuState *cpu) { return breakable_body(cpu); }
uint32_t bank_C2_270E_body(CpuState *cpu) { return debris_burst_body(cpu); }
uint32_t bank_C2_2784_body(CpuState *cpu) { return one_hit_breakable_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_26B1, {0xC226CF, RecompSiteForm::kJsr, 0xC2EEDF}, {0xC226D4, RecompSiteForm::kJsr, 0xC2F237},
           {0xC226DB, RecompSiteForm::kJsl, 0xC236E5}, {0xC226F7, RecompSiteForm::kJsl, 0xC02B80},
           {0xC226FB, RecompSiteForm::kJsr, 0xC2270E}, {0xC226FE, RecompSiteForm::kJsl, 0xC1084E},
           {0xC22703, RecompSiteForm::kJsl, 0xC100FE}, {0xC22709, RecompSiteForm::kJsl, 0xC1083F})
GAME_SITES(bank_C2_270E, {0xC22710, RecompSiteForm::kJsl, 0xC107B5}, {0xC2271E, RecompSiteForm::kJsl, 0xC101D3},
           {0xC22727, RecompSiteForm::kJsl, 0xC101D3}, {0xC22737, RecompSiteForm::kJsl, 0xC101D3},
           {0xC2274B, RecompSiteForm::kJsl, 0xC101D3}, {0xC2275F, RecompSiteForm::kJsl, 0xC101D3},
           {0xC2276D, RecompSiteForm::kJsl, 0xC101D3})
GAME_SITES(bank_C2_2784, {0xC2279C, RecompSiteForm::kJsr, 0xC2EEDF}, {0xC227A4, RecompSiteForm::kJsl, 0xC02B70},
           {0xC227AA, RecompSiteForm::kJsl, 0xC107B5}, {0xC227B8, RecompSiteForm::kJsl, 0xC101D3},
           {0xC227C4, RecompSiteForm::kJsl, 0xC101D3}, {0xC227D4, RecompSiteForm::kJsl, 0xC101D3},
           {0xC227E8, RecompSiteForm::kJsl, 0xC101D3}, {0xC22800, RecompSiteForm::kJsl, 0xC101D3},
           {0xC2280E, RecompSiteForm::kJsl, 0xC101D3}, {0xC2282A, RecompSiteForm::kJsl, 0xC1011F},
           {0xC22830, RecompSiteForm::kJsl, 0xC1011F}, {0xC22836, RecompSiteForm::kJsl, 0xC1011F},
           {0xC2283C, RecompSiteForm::kJsl, 0xC1011F}, {0xC22842, RecompSiteForm::kJsl, 0xC01631},
           {0xC22846, RecompSiteForm::kJsl, 0xC1084E})
