// Bank $C2 launcher and missile, one object type told apart by the low
// nibble of subtype: a launcher fires a missile into attack_object_pool on
// every pass its animation frame's control byte is $01-$7F and deletes
// itself at an end frame; a missile flies horizontally, one pixel a frame
// faster each pass, and hurts the player through the damage row of
// $C7:A7D7. The high nibble chooses the look and the firing sound.
//
// Our own reconstruction of the guest code fills each state's span up to
// the next entry exactly, so every block is named. Every cycle total is
// derived.
#include <initializer_list>

#include "game/object_code.h"

using namespace object_code;

namespace {

constexpr uint8_t kHitTimer = 0x36, kHitsTaken = 0x39;
constexpr uint8_t kScratchAttr = 0x0C, kDamageRow = 0x10, kDamageRowBank = 0x12, kSparkSubtype = 0x02;
constexpr uint8_t kMissileType = 0x1A, kSparkX = 0x24;
constexpr uint16_t kPlayerHitAttackId = 0x0C30, kPlayerHitPoints = 0x0C35, kPlayerHitTimer = 0x0C36,
                   kKnockbackDir = 0x0C4B;
constexpr uint32_t kDamageRowPointer = 0xC7A7D7;

constexpr RecompTableEntry kLauncherStates[] = {{0xE55F, kVariants_bank_C2_E55F},
                                                {0xE5C2, kVariants_bank_C2_E5C2},
                                                {0xE614, kVariants_bank_C2_E614}};

// $E55F: LDA $0B / AND #$0F / INC A / ASL A / STA $01 / LDA $0B /
// AND #$F0 / BNE $E57D; $E56D: LDA #$0C / STA $12 / STZ $15 / LDA $14 /
// AND #$40 / ORA #$29 / STA $14 / BRA $E591; $E57D: LDA #$78 / STA $12 /
// LDA $7EFEC2 / STA $15 / LDA $14 / ORA $7EFF42 / ORA #$20 / STA $14;
// $E591: STZ $39 / LDA #2 / STA $0F / LDA $0B / AND #$0F /
// JSL $C01E8F at $E59B; $E59F: JSL $C01EDE; $E5A3: BIT $14 / REP #$30 /
// LDA #$0800 / LDX #$0100 / BVS $E5B5; $E5AF: LDA #$F800 / LDX #$FF00;
// $E5B5: STA $1A / STX $1F / STZ $1C / SEP #$30 / STZ $1E / JMP $F12C.
uint32_t initialise(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE55F, 19, r)) return r;
  lda(cpu, kSubtype);
  cpu_op_and<8>(cpu, 0x0F);
  cpu_op_inc_a<8>(cpu);
  cpu_op_asl_a<8>(cpu);
  sta(cpu, kState);
  lda(cpu, kSubtype);
  cpu_op_and<8>(cpu, 0xF0);
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0xE56D, 21, r)) return r;
    store_imm(cpu, kAnimSet, 0x0C);
    stz(cpu, kTileBase);
    lda(cpu, kOamAttr);
    cpu_op_and<8>(cpu, 0x40);
    cpu_op_ora<8>(cpu, 0x29);
    sta(cpu, kOamAttr);
  } else {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0xE57D, 26, r)) return r;
    store_imm(cpu, kAnimSet, 0x78);
    load_tile_base(cpu, 0xC2);
    lda(cpu, kOamAttr);
    cpu_op_ora_mem<8>(cpu, cpu_addr24(0x7E, 0xFF42));
    cpu_op_ora<8>(cpu, 0x20);
    sta(cpu, kOamAttr);
  }
  if (recomp_block_yields(cpu, 0xE591, 21, r)) return r;
  stz(cpu, kHitsTaken);
  store_imm(cpu, kDrawMode, 2);
  lda(cpu, kSubtype);
  cpu_op_and<8>(cpu, 0x0F);
  if (jsl_then(cpu, 0xE59B, kVariants_bank_C0_1E8F, 0xC01E8F, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE59F, kVariants_bank_C0_1EDE, 0xC01EDE, 14, r)) return r;
  cpu_op_bit_mem<8>(cpu, recomp_dp(cpu, kOamAttr));
  cpu_op_rep<0x30>(cpu);
  cpu_op_lda_imm<16>(cpu, 0x0800);
  cpu_op_set_index<16>(cpu, cpu->X, 0x0100);
  if (cpu->v) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xE5AF, 6, r)) return r;
    cpu_op_lda_imm<16>(cpu, 0xF800);
    cpu_op_set_index<16>(cpu, cpu->X, 0xFF00);
  }
  if (recomp_block_yields(cpu, 0xE5B5, 21, r)) return r;
  sta16(cpu, kXSpeed);
  cpu_op_stx<16>(cpu, recomp_dp(cpu, kXAccel));
  stz16(cpu, kYSpeed);
  cpu_op_sep<0x30>(cpu);
  stz(cpu, kGravity);
  return recomp_tail_call(cpu, frame, 0xE5BF, kVariants_bank_C2_F12C, 0xC2F12C);
}

// $E5D7, in the free record X (index registers 16-bit): INC $0000,X /
// LDA #$1A / STA $000A,X / LDA $0B / AND #$F0 / ORA #1 / STA $000B,X /
// LDA $14 / AND #$40 / STA $0014,X / REP #$20 / LDA $05 / STA $0005,X /
// LDA $08 / STA $0008,X.
void make_missile(CpuState *cpu) {
  const uint16_t record = cpu->X;
  cpu_op_inc_mem<8>(cpu, cpu_ea_abs_indexed(cpu, kInUse, record));
  cpu_op_lda_imm<8>(cpu, kMissileType);
  cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kType, record));
  lda(cpu, kSubtype);
  cpu_op_and<8>(cpu, 0xF0);
  cpu_op_ora<8>(cpu, 0x01);
  cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kSubtype, record));
  lda(cpu, kOamAttr);
  cpu_op_and<8>(cpu, 0x40);
  cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kOamAttr, record));
  cpu_op_rep<0x20>(cpu);
  for (const uint8_t word : {kX, kY}) {
    lda16(cpu, word);
    cpu_op_sta<16>(cpu, cpu_ea_abs_indexed(cpu, word, record));
  }
}

// $E5C2: JSL $C01E6D; $E5C6: LDA $17 / BEQ $E60F; $E5CA: BPL $E5D1;
// $E5CC: JSL $C1084E; $E5D0: RTS; $E5D1: JSL $C10826; $E5D5: BNE $E5FB;
// $E5D7: the missile; $E5FB: SEP #$20 / LDA $0B / AND #$F0 / BNE $E607;
// $E603: LDA #$4E / BRA $E609; $E607: LDA #$67; $E609: JSL $C01631;
// $E60D: INC $02; $E60F: JSL $C01EDE; $E613: RTS. After the slot search
// the index registers stay 16-bit, so the sound and the visibility test run
// in the interpreter.
uint32_t launch(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE5C2, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE5C2, kVariants_bank_C0_1E6D, 0xC01E6D, kLdaDp + kBranch, r)) return r;
  lda(cpu, kFrameCtrl);
  if (!cpu->z) {
    if (recomp_block_yields(cpu, 0xE5CA, kBranch, r)) return r;
    if (cpu->n) return delete_then_return(cpu, frame, 0xE5CC);
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0xE5D1, kJsl, r)) return r;
    if (jsl_then(cpu, 0xE5D1, kVariants_bank_C1_0826, 0xC10826, kBranch, r)) return r;
    if (cpu->z) {
      if (recomp_block_yields(cpu, 0xE5D7, 59, r)) return r;
      make_missile(cpu);
    } else {
      recomp_charge_branch_taken(cpu);
    }
    if (recomp_block_yields(cpu, 0xE5FB, kSepRep + kLdaDp + kLdaImm + kBranch, r)) return r;
    cpu_op_sep<0x20>(cpu);
    lda(cpu, kSubtype);
    cpu_op_and<8>(cpu, 0xF0);
    if (cpu->z) {
      if (recomp_block_yields(cpu, 0xE603, kLdaImm + kBra, r)) return r;
      cpu_op_lda_imm<8>(cpu, 0x4E);
    } else {
      recomp_charge_branch_taken(cpu);
      if (recomp_block_yields(cpu, 0xE607, kLdaImm, r)) return r;
      cpu_op_lda_imm<8>(cpu, 0x67);
    }
    if (recomp_block_yields(cpu, 0xE609, kJsl, r)) return r;
    if (jsl_then(cpu, 0xE609, kVariants_bank_C0_1631, 0xC01631, kIncDp, r)) return r;
    inc(cpu, kSubstate);
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0xE60F, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE60F, kVariants_bank_C0_1EDE, 0xC01EDE, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xE613);
}

// The hit, $E62E: PHD / PEA $0000 / PLD / LDA $0C / AND #$40 / EOR #$40 /
// STA $0C4B / LDA $0C30 / AND #$7F / TAY / LDX #$24 / REP #$20 /
// LDA $C7A7D7 / STA $10 / SEP #$20 / LDA #$C7 / STA $12 / LDA $0C35 /
// SEC / SBC [$10],Y / BCS $E65B; $E65A: TDC; $E65B: STA $0C35 / LDA #1 /
// STA $02 / JSR $F414 at $E662; $E665: PLD / LDA #6 / STA $36 /
// STA $0C36 / LDA #$10 / JSL $C01606 at $E66F; $E673: RTS.
uint32_t missile_hit(CpuState *cpu, const RecompFrame &frame) {
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE62E, 70, r)) return r;
  cpu_op_phd(cpu);
  cpu_op_push16(cpu, 0x0000);
  cpu_op_pld(cpu);
  lda(cpu, kScratchAttr);
  cpu_op_and<8>(cpu, 0x40);
  cpu_op_eor<8>(cpu, 0x40);
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kKnockbackDir));
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kPlayerHitAttackId));
  cpu_op_and<8>(cpu, 0x7F);
  cpu_op_tay<8>(cpu);
  cpu_op_set_index<8>(cpu, cpu->X, kSparkX);
  cpu_op_rep<0x20>(cpu);
  cpu_op_lda<16>(cpu, kDamageRowPointer);
  sta16(cpu, kDamageRow);
  cpu_op_sep<0x20>(cpu);
  store_imm(cpu, kDamageRowBank, 0xC7);
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kPlayerHitPoints));
  cpu_op_set_carry(cpu, 1);
  cpu_op_sbc_mem<8>(cpu, recomp_dp_long_y(cpu, kDamageRow));
  if (cpu->c) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xE65A, 2, r)) return r;
    cpu_op_tdc(cpu);
  }
  if (recomp_block_yields(cpu, 0xE65B, 15, r)) return r;
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kPlayerHitPoints));
  store_imm(cpu, kSparkSubtype, 1);
  if (jsr_then(cpu, 0xE662, kVariants_bank_C2_F414, 0xF414, 24, r)) return r;
  cpu_op_pld(cpu);
  store_imm(cpu, kHitTimer, 6);
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kPlayerHitTimer));
  cpu_op_lda_imm<8>(cpu, 0x10);
  if (jsl_then(cpu, 0xE66F, kVariants_bank_C0_1606, 0xC01606, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xE673);
}

// $E614: JSL $C10225; $E618: JSL $C01E6D; $E61C: JSL $C01EDE; $E620:
// LDA $0E / BNE $E629; $E624: JSL $C1084E; $E628: RTS; $E629:
// JSR $F08D; $E62C: BEQ $E673; $E62E: the hit; $E673: RTS.
uint32_t fly(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xE614, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE614, kVariants_bank_C1_0225, 0xC10225, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE618, kVariants_bank_C0_1E6D, 0xC01E6D, kJsl, r)) return r;
  if (jsl_then(cpu, 0xE61C, kVariants_bank_C0_1EDE, 0xC01EDE, kLdaDp + kBranch, r)) return r;
  lda(cpu, kVisible);
  if (cpu->z) return delete_then_return(cpu, frame, 0xE624);
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xE629, kJsr, r)) return r;
  if (jsr_then(cpu, 0xE629, kVariants_bank_C2_F08D, 0xF08D, kBranch, r)) return r;
  if (!cpu->z) return missile_hit(cpu, frame);
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xE673, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xE673);
}

}  // namespace

uint32_t bank_C2_E554_body(CpuState *cpu) { return foe_table_handler(cpu, 0xE554, kLauncherStates, 3); }
uint32_t bank_C2_E55F_body(CpuState *cpu) { return initialise(cpu); }
uint32_t bank_C2_E5C2_body(CpuState *cpu) { return launch(cpu); }
uint32_t bank_C2_E614_body(CpuState *cpu) { return fly(cpu); }

GAME_SITES(bank_C2_E554, {0xC2E556, RecompSiteForm::kIndexedJump, 0xC2E559})
GAME_SITES(bank_C2_E55F, {0xC2E59B, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2E59F, RecompSiteForm::kJsl, 0xC01EDE},
           {0xC2E5BF, RecompSiteForm::kJmp, 0xC2F12C})
GAME_SITES(bank_C2_E5C2, {0xC2E5C2, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2E5CC, RecompSiteForm::kJsl, 0xC1084E},
           {0xC2E5D1, RecompSiteForm::kJsl, 0xC10826}, {0xC2E609, RecompSiteForm::kJsl, 0xC01631},
           {0xC2E60F, RecompSiteForm::kJsl, 0xC01EDE})
GAME_SITES(bank_C2_E614, {0xC2E614, RecompSiteForm::kJsl, 0xC10225}, {0xC2E618, RecompSiteForm::kJsl, 0xC01E6D},
           {0xC2E61C, RecompSiteForm::kJsl, 0xC01EDE}, {0xC2E624, RecompSiteForm::kJsl, 0xC1084E},
           {0xC2E629, RecompSiteForm::kJsr, 0xC2F08D}, {0xC2E662, RecompSiteForm::kJsr, 0xC2F414},
           {0xC2E66F, RecompSiteForm::kJsl, 0xC01606})
