// Bank $C2 bouncing bomb: thrown forward and up, it falls under gravity,
// bounces twice on the floor with the speeds of bomb_bounce_speeds and
// explodes on the third landing or at once on a ceiling or wall; the
// explosion spawns its effect child, sounds, starts the timed effect and
// hurts the player until its animation ends.
//
// The description gives every call site and most blocks; the block starts
// it leaves out lie between named instructions that fill the span exactly,
// so they are as sure as the named ones. Cycle totals are summed from the
// instructions.
#include "game/hazard_code.h"

using namespace object_code;

namespace {

constexpr uint16_t kBounceSpeeds = 0xABC5, kBombShape = 0xABC0;
constexpr uint8_t kYSpeedHigh = 0x1D;
constexpr uint8_t kCeilingWallOrBit3 = 0x0D, kFloor = 0x02;

// $E31D: LDA #3 / STA $00 / LDA #2 / STA state / LDA #2 / STA $0F / LDA #$33
// / STA $12 / LDA $7EFE4F / STA $15 / LDA $7EFECF / AND #1 / ORA $14 /
// ORA #$22 / STA $14 / BIT $14 / REP #$20 / LDA #$FE00 / BVC $E34B; $E348:
// LDA #$0200; $E34B: STA $1A / LDA #$0400 / STA $1C / LDA #$ABC0 / STA $27 /
// SEP #$20 / LDA #$40 / STA $1E / STZ step / LDA #1 / JSL $C01E8F; $E365:
// JSL $C01F0A; $E369: JMP $F12C, whose RTS ends the pass.
uint32_t initialise(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE31D, 54, r)) return r;
  store_imm(cpu, kInUse, 3);
  store_imm(cpu, kState, 2);
  store_imm(cpu, kDrawMode, 2);
  store_imm(cpu, kAnimSet, 0x33);
  load_tile_base(cpu, 0x4F);
  load_set_attr(cpu, 0x4F);
  cpu_op_and<8>(cpu, 0x01);
  cpu_op_ora_mem<8>(cpu, recomp_dp(cpu, kOamAttr));
  cpu_op_ora<8>(cpu, 0x22);
  sta(cpu, kOamAttr);
  cpu_op_bit_mem<8>(cpu, recomp_dp(cpu, kOamAttr));
  cpu_op_rep<0x20>(cpu);
  cpu_op_lda_imm<16>(cpu, 0xFE00);
  if (!cpu->v) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xE348, kLdaImm16, r)) return r;
    cpu_op_lda_imm<16>(cpu, 0x0200);
  }
  if (recomp_block_yields(cpu, 0xE34B, 39, r)) return r;
  sta16(cpu, kXSpeed);
  store_imm16(cpu, kYSpeed, 0x0400);
  store_imm16(cpu, kCollisionShape, kBombShape);
  cpu_op_sep<0x20>(cpu);
  store_imm(cpu, kGravity, 0x40);
  stz(cpu, kStep);
  cpu_op_lda_imm<8>(cpu, 1);
  if (jsl_then(cpu, 0xE361, kVariants_bank_C0_1E8F, 0xC01E8F, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE365, kVariants_bank_C0_1F0A, 0xC01F0A, 3, r)) return r;
  return recomp_tail_call(cpu, frame, 0xE369, kVariants_bank_C2_F12C, 0xC2F12C);
}

// $E36C: JSL $C1023F; $E370: JSL $C102B4; $E374: LDA $2B / BIT #$0D /
// BNE $E39E; $E37A: LDX $1D / BPL $E395; $E37E: BIT #2 / BEQ $E395; $E382:
// LDX step / CPX #4 / BEQ $E39E; $E388: INC step / INC step / REP #$20 /
// LDA $ABC5,X / STA $1C / SEP #$20; $E395: JSL $C01E6D; $E399: JSL $C01F0A;
// $E39D: RTS. $E39E: LDA #4 / STA state / STZ $02 / JSL $C01E6D; $E3A8:
// JSL $C01F0A; $E3AC: RTS.
uint32_t fly(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE36C, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE36C, kVariants_bank_C1_023F, 0xC1023F, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE370, kVariants_bank_C1_02B4, 0xC102B4, kLdaDp + 2 + kBranch, r)) return r;
  lda(cpu, kContactFlags);
  cpu_op_bit_imm<8>(cpu, kCeilingWallOrBit3);
  bool explode = !cpu->z;
  if (!explode) {
    if (recomp_block_yields(cpu, 0xE37A, kLdaDp + kBranch, r)) return r;  // derived: block start
    ldx(cpu, kYSpeedHigh);
    if (!cpu->n) goto tick;
    if (recomp_block_yields(cpu, 0xE37E, 2 + kBranch, r)) return r;  // derived: block start
    cpu_op_bit_imm<8>(cpu, kFloor);
    if (cpu->z) goto tick;
    if (recomp_block_yields(cpu, 0xE382, kLdaDp + 2 + kBranch, r)) return r;  // derived: block start
    ldx(cpu, kStep);
    cpu_op_cpx<8>(cpu, 4);
    explode = cpu->z;
    if (!explode) {
      // derived: block start; the word read is 16-bit, its index 8-bit
      if (recomp_block_yields(cpu, 0xE388, 2 * kIncDp + kSepRep + 5 + kStaDp16 + kSepRep, r)) return r;
      inc(cpu, kStep);
      inc(cpu, kStep);
      cpu_op_rep<0x20>(cpu);
      lda_abs_x<16>(cpu, kBounceSpeeds);
      sta16(cpu, kYSpeed);
      cpu_op_sep<0x20>(cpu);
      goto draw;
    }
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xE39E, kLdaImm + kStaDp + kStzDp + kJsl, r)) return r;
  store_imm(cpu, kState, 4);
  stz(cpu, kSubstate);
  return tick_draw_return(cpu, frame, 0xE3A4);
tick:
  recomp_charge_branch_taken(cpu);
draw:
  if (recomp_block_yields(cpu, 0xE395, kJsl, r)) return r;
  return tick_draw_return(cpu, frame, 0xE395);
}

// $E3AD: LDA $02 / BNE $E3D8; $E3B1: INC $02 / LDA #6 / STA $12 / LDA #$22
// / STA $14 / STZ $15 / LDA #$0B / JSL $C1011F; $E3C3: LDA #$1F /
// JSL $C01606; $E3C9: JSL $C063F7; $E3CD: LDA #1 / JSL $C01E8F; $E3D3:
// JSL $C01F0A; $E3D7: RTS. $E3D8: LDA $17 / BPL $E3E1; $E3DC: JSL $C1084E;
// $E3E0: RTS. $E3E1: the contact step under mask $12; $E3EE: JSL $C01E6D;
// $E3F2: JSL $C01F0A; $E3F6: RTS.
uint32_t explode(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE3AD, kLdaDp + kBranch, r)) return r;
  lda(cpu, kSubstate);
  if (cpu->z) {
    // derived: block start
    if (recomp_block_yields(cpu, 0xE3B1, kIncDp + 2 * (kLdaImm + kStaDp) + kStzDp + kLdaImm + kJsl, r)) return r;
    inc(cpu, kSubstate);
    store_imm(cpu, kAnimSet, 6);
    store_imm(cpu, kOamAttr, 0x22);
    stz(cpu, kTileBase);
    cpu_op_lda_imm<8>(cpu, 0x0B);
    if (jsl_then(cpu, 0xE3BF, kVariants_bank_C1_011F, 0xC1011F, kLdaImm + kJsl, r)) return r;
    cpu_op_lda_imm<8>(cpu, 0x1F);
    if (jsl_then(cpu, 0xE3C5, kVariants_bank_C0_1606, 0xC01606, kJsl, r)) return r;
    if (jsl_then(cpu, 0xE3C9, kVariants_bank_C0_63F7, 0xC063F7, kLdaImm + kJsl, r)) return r;
    cpu_op_lda_imm<8>(cpu, 1);
    if (jsl_then(cpu, 0xE3CF, kVariants_bank_C0_1E8F, 0xC01E8F, kJsl, r)) return r;
    if (jsl_then(cpu, 0xE3D3, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
    return recomp_rts(cpu, frame, 0xE3D7);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xE3D8, kLdaDp + kBranch, r)) return r;
  lda(cpu, kFrameCtrl);
  if (cpu->n) return delete_then_return(cpu, frame, 0xE3DC);
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xE3E1, kJsr, r)) return r;
  bool hit;  // derived: the block start $E3E6 after the test's branch
  if (contact_hurts_player(cpu, 0xE3E1, 0x12, hit, r)) return r;
  if (recomp_block_yields(cpu, 0xE3EE, kJsl, r)) return r;
  return tick_draw_return(cpu, frame, 0xE3EE);
}

constexpr RecompTableEntry kBombStates[] = {
    {0xE31D, kVariants_bank_C2_E31D}, {0xE36C, kVariants_bank_C2_E36C}, {0xE3AD, kVariants_bank_C2_E3AD}};

}  // namespace

uint32_t bank_C2_E312_body(CpuState *cpu) { return foe_table_handler(cpu, 0xE312, kBombStates, 3); }
uint32_t bank_C2_E31D_body(CpuState *cpu) { return initialise(cpu); }
uint32_t bank_C2_E36C_body(CpuState *cpu) { return fly(cpu); }
uint32_t bank_C2_E3AD_body(CpuState *cpu) { return explode(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_E312, {0xC2E314, RecompSiteForm::kIndexedJump, 0xC2E317})
GAME_SITES(bank_C2_E31D, {0xC2E361, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2E365, RecompSiteForm::kJsl, 0xC01F0A},
           {0xC2E369, RecompSiteForm::kJmp, 0xC2F12C})
GAME_SITES(bank_C2_E36C, {0xC2E36C, RecompSiteForm::kJsl, 0xC1023F}, {0xC2E370, RecompSiteForm::kJsl, 0xC102B4},
           {0xC2E395, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2E399, RecompSiteForm::kJsl, 0xC01F0A},
           {0xC2E3A4, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2E3A8, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_E3AD, {0xC2E3BF, RecompSiteForm::kJsl, 0xC1011F}, {0xC2E3C5, RecompSiteForm::kJsl, 0xC01606},
           {0xC2E3C9, RecompSiteForm::kJsl, 0xC063F7}, {0xC2E3CF, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC2E3D3, RecompSiteForm::kJsl, 0xC01F0A}, {0xC2E3DC, RecompSiteForm::kJsl, 0xC1084E},
           {0xC2E3E1, RecompSiteForm::kJsr, 0xC2F08D}, {0xC2E3E8, RecompSiteForm::kJsr, 0xC2F3B1},
           {0xC2E3EB, RecompSiteForm::kJsr, 0xC20235}, {0xC2E3EE, RecompSiteForm::kJsl, 0xC01E6D},
           {0xC2E3F2, RecompSiteForm::kJsl, 0xC01F0A})
