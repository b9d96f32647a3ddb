// Bank $C2 enemy weapons: the type handler with its eight states, the two
// bombs, the flame, the shot emitter and the two weapon shots (the shared
// initialisation is the first share's). Children of the flame, the emitter
// and a landing bomb are written into attack_object_pool records through
// the 16-bit index the free-slot search returns.
//
// Our own reconstruction of the guest code: the handler, the slow bomb's
// entry and both weapon shots fill their spans exactly, so their blocks are
// named; elsewhere only the entries and return points are. Every cycle
// total is derived.
#include "game/game_routines.h"
#include "game/object_code.h"
#include "runtime/recomp_frame.h"

namespace {

using namespace object_code;

constexpr uint8_t kProbeAdjust = 0x2D;
constexpr uint16_t kChildInUse = 0x0000, kChildTypeSubtype = 0x000A, kChildX = 0x0005,
                   kChildY = 0x0008;  // absolute,X into the child's record
constexpr uint16_t kFlameChild = 0x020D;       // type $0D, subtype 2

// weapon_state_table: entries 4 and 5 both name the shot emitter.
constexpr RecompTableEntry kWeaponStates[8] = {
    {0xD517, kVariants_bank_C2_D517}, {0xD53F, kVariants_bank_C2_D53F}, {0xD54F, kVariants_bank_C2_D54F},
    {0xD5C9, kVariants_bank_C2_D5C9}, {0xD61F, kVariants_bank_C2_D61F}, {0xD61F, kVariants_bank_C2_D61F},
    {0xD65C, kVariants_bank_C2_D65C}, {0xD664, kVariants_bank_C2_D664}};

// $D502: LDX $01 / JMP ($D507,X).
uint32_t weapon_handler_body(CpuState *cpu) { return foe_table_handler(cpu, 0xD502, kWeaponStates, 8); }

// STA abs,X (16-bit A and X) into the child's record.
void store_child16(CpuState *cpu, uint16_t field) {
  cpu_op_sta<16>(cpu, cpu_ea_abs_indexed(cpu, field, cpu->X));
}

// The flame a bomb or a flame lights at X, in the 44-cycle block that
// writes it: INC $0000,X / REP #$20 / LDA #$020D / STA $000A,X / LDA $05,
// the x word then left in A.
void begin_flame_child(CpuState *cpu) {
  recomp_block_unnamed(cpu, 44);
  cpu_op_inc_mem<8>(cpu, cpu_ea_abs_indexed(cpu, kChildInUse, cpu->X));
  cpu_op_rep<0x20>(cpu);
  cpu_op_lda_imm<16>(cpu, kFlameChild);
  store_child16(cpu, kChildTypeSubtype);
  lda16(cpu, kX);
}

// JSL $C10826 at site; then BNE past the child at site + 4. Returns false
// when the routine ends; found says whether X is a free record.
bool find_free_attack_slot(CpuState *cpu, uint16_t site, bool &found, uint32_t &r) {
  recomp_block_unnamed(cpu, 8);
  if (recomp_call_jsl(cpu, site, kVariants_bank_C1_0826, 0xC10826, r)) return false;
  if (recomp_block_yields(cpu, static_cast<uint16_t>(site + 4), 2, r)) return false;
  found = cpu->z;
  if (!found) recomp_charge_branch_taken(cpu);
  return true;
}

// ---- bombs ------------------------------------------------------------------

struct BombThrow {
  uint16_t entry, setup;
  uint16_t y_speed, x_speed;
  uint64_t setup_cycles;  // the setup block up to the shared store of x_speed
};
constexpr BombThrow kSlowBomb{0xD53F, 0xD543, 0x02F5, 0x0200, 16};
constexpr BombThrow kFastBomb{0xD54F, 0xD553, 0x0420, 0x0300, 13};

// entry: LDA $02 / BNE frame; setup: REP #$20 / LDA #y / STA $1C / LDA #x
// (the slow bomb then BRA $D55D). $D55D: STA $1A / LDA #$AAE4 / STA $27 /
// SEP #$20 / LDA #$40 / STA $1E / STA $2D / INC $02; frame $D56E:
// JSL $C01E6D; $D572: JSL $C1023F; $D576: JSR $EEDF; $D579: BEQ $D58A;
// JSL $C10166; $D57F: LDA #$1F / JSL $C01606; $D585: JSL $C1084E; $D589: RTS;
// $D58A: JSL $C102B4; $D58E: LDA $2B / AND #2 / BEQ $D5BA; JSL $C10826;
// $D598: BNE $D5B3; INC $0000,X / REP #$20 / LDA #$020D / STA $000A,X /
// LDA $05 / STA $0005,X / LDA $08 / SEC / SBC #$10 / STA $0008,X;
// $D5B3: SEP #$30; $D5B5: JSL $C1084E; $D5B9: RTS; $D5BA: JSL $C01F0A;
// $D5BE: LDA $0E / BEQ $D5B5; RTS.
uint32_t bomb_body(CpuState *cpu, const BombThrow &bomb) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, bomb.entry, 5, r)) return r;
  lda(cpu, kSubstate);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, bomb.setup_cycles);
    cpu_op_rep<0x20>(cpu);
    store_imm16(cpu, kYSpeed, bomb.y_speed);
    cpu_op_lda_imm<16>(cpu, bomb.x_speed);
    recomp_block_unnamed(cpu, 27);
    sta16(cpu, kXSpeed);
    store_imm16(cpu, kCollisionShape, 0xAAE4);
    cpu_op_sep<0x20>(cpu);
    cpu_op_lda_imm<8>(cpu, 0x40);
    sta(cpu, kGravity);
    sta(cpu, kProbeAdjust);
    inc(cpu, kSubstate);
  }
  recomp_block_unnamed(cpu, 8);
  if (recomp_call_jsl(cpu, 0xD56E, kVariants_bank_C0_1E6D, 0xC01E6D, r)) return r;
  if (recomp_block_yields(cpu, 0xD572, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xD572, kVariants_bank_C1_023F, 0xC1023F, r)) return r;
  if (recomp_block_yields(cpu, 0xD576, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0xD576, kVariants_bank_C2_EEDF, 0xEEDF, r)) return r;
  if (recomp_block_yields(cpu, 0xD579, 2, r)) return r;
  if (!cpu->z) {
    recomp_block_unnamed(cpu, 8);
    if (recomp_call_jsl(cpu, 0xD57B, kVariants_bank_C1_0166, 0xC10166, r)) return r;
    if (recomp_block_yields(cpu, 0xD57F, 10, r)) return r;
    cpu_op_lda_imm<8>(cpu, 0x1F);
    if (recomp_call_jsl(cpu, 0xD581, kVariants_bank_C0_1606, 0xC01606, r)) return r;
    return delete_then_return(cpu, frame, 0xD585);
  }
  recomp_charge_branch_taken(cpu);
  recomp_block_unnamed(cpu, 8);
  if (recomp_call_jsl(cpu, 0xD58A, kVariants_bank_C1_02B4, 0xC102B4, r)) return r;
  if (recomp_block_yields(cpu, 0xD58E, 7, r)) return r;
  lda(cpu, kContactFlags);
  cpu_op_and<8>(cpu, 0x02);
  if (!cpu->z) {
    bool found;
    if (!find_free_attack_slot(cpu, 0xD594, found, r)) return r;
    if (found) {
      begin_flame_child(cpu);
      store_child16(cpu, kChildX);
      lda16(cpu, kY);
      cpu_op_set_carry(cpu, 1);
      cpu_op_sbc<16>(cpu, 0x0010);
      store_child16(cpu, kChildY);
    }
    recomp_block_unnamed(cpu, 3);
    cpu_op_sep<0x30>(cpu);
  } else {
    recomp_charge_branch_taken(cpu);
    recomp_block_unnamed(cpu, 8);
    if (recomp_call_jsl(cpu, 0xD5BA, kVariants_bank_C0_1F0A, 0xC01F0A, r)) return r;
    if (recomp_block_yields(cpu, 0xD5BE, 5, r)) return r;
    lda(cpu, kVisible);
    if (!cpu->z) {
      recomp_block_unnamed(cpu, 6);
      return recomp_rts(cpu, frame, 0xD5C2);
    }
    recomp_charge_branch_taken(cpu);
  }
  recomp_block_unnamed(cpu, 8);
  if (recomp_call_jsl(cpu, 0xD5B5, kVariants_bank_C1_084E, 0xC1084E, r)) return r;
  if (recomp_block_yields(cpu, 0xD5B9, 6, r)) return r;
  return recomp_rts(cpu, frame, 0xD5B9);
}

uint32_t slow_bomb_body(CpuState *cpu) { return bomb_body(cpu, kSlowBomb); }
uint32_t fast_bomb_body(CpuState *cpu) { return bomb_body(cpu, kFastBomb); }

// ---- flame ------------------------------------------------------------------

// $D5C9: LDA $02 / BNE $D5DC; INC $02 / JSL $C01F0A; $D5D3: LDA $0E /
// BNE $D5DB; JSL $C1084E; $D5DB: RTS; $D5DC: JSL $C01E6D; $D5E0: LDA $17 /
// BMI $D616; BEQ $D607; JSL $C10826; $D5EA: BNE $D605; INC $0000,X /
// REP #$20 / LDA #$020D / STA $000A,X / LDA $05 / CLC / ADC #$10 /
// STA $0005,X / LDA $08 / STA $0008,X; $D605: SEP #$30; $D607: JSL $C01F0A;
// $D60B: JSR $F08D; $D60E: BEQ $D615; LDA #$1F / JSR $F3B1; $D615: RTS;
// $D616: JSL $C1084E; $D61A: RTS.
uint32_t flame_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD5C9, 5, r)) return r;
  lda(cpu, kSubstate);
  if (cpu->z) {
    recomp_block_unnamed(cpu, 13);
    inc(cpu, kSubstate);
    if (recomp_call_jsl(cpu, 0xD5CF, kVariants_bank_C0_1F0A, 0xC01F0A, r)) return r;
    if (recomp_block_yields(cpu, 0xD5D3, 5, r)) return r;
    lda(cpu, kVisible);
    if (!cpu->z) {
      recomp_charge_branch_taken(cpu);
    } else {
      recomp_block_unnamed(cpu, 8);
      if (recomp_call_jsl(cpu, 0xD5D7, kVariants_bank_C1_084E, 0xC1084E, r)) return r;
    }
    if (recomp_block_yields(cpu, 0xD5DB, 6, r)) return r;
    return recomp_rts(cpu, frame, 0xD5DB);
  }
  recomp_charge_branch_taken(cpu);
  recomp_block_unnamed(cpu, 8);
  if (recomp_call_jsl(cpu, 0xD5DC, kVariants_bank_C0_1E6D, 0xC01E6D, r)) return r;
  if (recomp_block_yields(cpu, 0xD5E0, 5, r)) return r;
  lda(cpu, kFrameCtrl);
  if (cpu->n) {
    recomp_charge_branch_taken(cpu);
    recomp_block_unnamed(cpu, 8);
    if (recomp_call_jsl(cpu, 0xD616, kVariants_bank_C1_084E, 0xC1084E, r)) return r;
    if (recomp_block_yields(cpu, 0xD61A, 6, r)) return r;
    return recomp_rts(cpu, frame, 0xD61A);
  }
  recomp_block_unnamed(cpu, 2);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    bool found;
    if (!find_free_attack_slot(cpu, 0xD5E6, found, r)) return r;
    if (found) {
      begin_flame_child(cpu);
      cpu_op_set_carry(cpu, 0);
      cpu_op_adc<16>(cpu, 0x0010);
      store_child16(cpu, kChildX);
      lda16(cpu, kY);
      store_child16(cpu, kChildY);
    }
    recomp_block_unnamed(cpu, 3);
    cpu_op_sep<0x30>(cpu);
  }
  recomp_block_unnamed(cpu, 8);
  if (recomp_call_jsl(cpu, 0xD607, kVariants_bank_C0_1F0A, 0xC01F0A, r)) return r;
  if (recomp_block_yields(cpu, 0xD60B, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0xD60B, kVariants_bank_C2_F08D, 0xF08D, r)) return r;
  if (recomp_block_yields(cpu, 0xD60E, 2, r)) return r;
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, 8);
    cpu_op_lda_imm<8>(cpu, 0x1F);
    if (recomp_call_jsr(cpu, 0xD612, kVariants_bank_C2_F3B1, 0xF3B1, r)) return r;
  }
  if (recomp_block_yields(cpu, 0xD615, 6, r)) return r;
  return recomp_rts(cpu, frame, 0xD615);
}

// ---- shot emitter -----------------------------------------------------------

// $D61F: JSL $C01E6D; $D623: LDA $17 / BEQ $D650; BMI $D655; JSL $C10826;
// $D62D: BNE $D648; INC $0000,X / LDA $0B / INC A / INC A / XBA / LDA #$0D /
// REP #$20 / STA $000A,X / LDA $05 / STA $0005,X / LDA $08 / STA $0008,X;
// $D648: SEP #$30 / LDA #$1A / JSL $C01606; $D650: JSL $C01F0A; $D654: RTS;
// $D655: JSL $C1084E; $D659: RTS.
uint32_t emitter_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD61F, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xD61F, kVariants_bank_C0_1E6D, 0xC01E6D, r)) return r;
  if (recomp_block_yields(cpu, 0xD623, 5, r)) return r;
  lda(cpu, kFrameCtrl);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, 2);
    if (cpu->n) {
      recomp_charge_branch_taken(cpu);
      recomp_block_unnamed(cpu, 8);
      if (recomp_call_jsl(cpu, 0xD655, kVariants_bank_C1_084E, 0xC1084E, r)) return r;
      if (recomp_block_yields(cpu, 0xD659, 6, r)) return r;
      return recomp_rts(cpu, frame, 0xD659);
    }
    bool found;
    if (!find_free_attack_slot(cpu, 0xD629, found, r)) return r;
    if (found) {
      recomp_block_unnamed(cpu, 48);
      cpu_op_inc_mem<8>(cpu, cpu_ea_abs_indexed(cpu, kChildInUse, cpu->X));
      lda(cpu, kSubtype);
      cpu_op_inc_a<8>(cpu);
      cpu_op_inc_a<8>(cpu);
      cpu_op_xba(cpu);
      cpu_op_lda_imm<8>(cpu, 0x0D);
      cpu_op_rep<0x20>(cpu);
      store_child16(cpu, kChildTypeSubtype);  // type $0D, subtype own + 2
      lda16(cpu, kX);
      store_child16(cpu, kChildX);
      lda16(cpu, kY);
      store_child16(cpu, kChildY);
    }
    recomp_block_unnamed(cpu, 13);
    cpu_op_sep<0x30>(cpu);
    cpu_op_lda_imm<8>(cpu, 0x1A);
    if (recomp_call_jsl(cpu, 0xD64C, kVariants_bank_C0_1606, 0xC01606, r)) return r;
  }
  if (recomp_block_yields(cpu, 0xD650, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xD650, kVariants_bank_C0_1F0A, 0xC01F0A, r)) return r;
  if (recomp_block_yields(cpu, 0xD654, 6, r)) return r;
  return recomp_rts(cpu, frame, 0xD654);
}

// ---- weapon shots -----------------------------------------------------------

// entry: LDA $02 / BNE $D67C; then X = the direction's offset (kind 5:
// $D660 LDX #$30 / BRA $D66A; kind 6: $D668 LDX #$28); $D66A: REP #$20 /
// LDA $C2A3,X / STA $1A / LDA $C2A5,X / STA $1C / SEP #$20 / INC $02 /
// BRA $D684; $D67C: JSL $C01E6D; $D680: JSL $C10263; $D684: JSR $F08D;
// $D687: BEQ $D68E; $D689: LDA #$1F / JSR $F3B1; $D68E: JSL $C01F0A;
// $D692: LDA $0E / BNE $D69A; $D696: JSL $C1084E; $D69A: RTS.
struct ShotKind {
  uint16_t entry, direction_block;
  uint64_t direction_cycles;
  uint8_t direction_offset;  // 4 x the entry of direction_speed_table
};
constexpr ShotKind kShotKind5{0xD65C, 0xD660, 5, 0x30}, kShotKind6{0xD664, 0xD668, 2, 0x28};

uint32_t weapon_shot_body(CpuState *cpu, const ShotKind &kind) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, kind.entry, 5, r)) return r;
  lda(cpu, kSubstate);
  if (cpu->z) {
    if (recomp_block_yields(cpu, kind.direction_block, kind.direction_cycles, r)) return r;
    cpu_op_set_index<8>(cpu, cpu->X, kind.direction_offset);
    if (recomp_block_yields(cpu, 0xD66A, 32, r)) return r;
    speeds_from_direction_table(cpu);
    inc(cpu, kSubstate);
  } else {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0xD67C, 8, r)) return r;
    if (recomp_call_jsl(cpu, 0xD67C, kVariants_bank_C0_1E6D, 0xC01E6D, r)) return r;
    if (recomp_block_yields(cpu, 0xD680, 8, r)) return r;
    if (recomp_call_jsl(cpu, 0xD680, kVariants_bank_C1_0263, 0xC10263, r)) return r;
  }
  if (recomp_block_yields(cpu, 0xD684, 6, r)) return r;
  if (recomp_call_jsr(cpu, 0xD684, kVariants_bank_C2_F08D, 0xF08D, r)) return r;
  if (recomp_block_yields(cpu, 0xD687, 2, r)) return r;
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xD689, 8, r)) return r;
    cpu_op_lda_imm<8>(cpu, 0x1F);
    if (recomp_call_jsr(cpu, 0xD68B, kVariants_bank_C2_F3B1, 0xF3B1, r)) return r;
  }
  if (recomp_block_yields(cpu, 0xD68E, 8, r)) return r;
  if (recomp_call_jsl(cpu, 0xD68E, kVariants_bank_C0_1F0A, 0xC01F0A, r)) return r;
  if (recomp_block_yields(cpu, 0xD692, 5, r)) return r;
  lda(cpu, kVisible);
  if (cpu->z) return delete_then_return(cpu, frame, 0xD696);
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xD69A, 6, r)) return r;
  return recomp_rts(cpu, frame, 0xD69A);
}

uint32_t shot_kind5_body(CpuState *cpu) { return weapon_shot_body(cpu, kShotKind5); }
uint32_t shot_kind6_body(CpuState *cpu) { return weapon_shot_body(cpu, kShotKind6); }

}  // namespace

uint32_t bank_C2_D502_body(CpuState *cpu) { return weapon_handler_body(cpu); }
uint32_t bank_C2_D53F_body(CpuState *cpu) { return slow_bomb_body(cpu); }
uint32_t bank_C2_D54F_body(CpuState *cpu) { return fast_bomb_body(cpu); }
uint32_t bank_C2_D5C9_body(CpuState *cpu) { return flame_body(cpu); }
uint32_t bank_C2_D61F_body(CpuState *cpu) { return emitter_body(cpu); }
uint32_t bank_C2_D65C_body(CpuState *cpu) { return shot_kind5_body(cpu); }
uint32_t bank_C2_D664_body(CpuState *cpu) { return shot_kind6_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_D502, {0xC2D504, RecompSiteForm::kIndexedJump, 0xC2D507})
GAME_SITES(bank_C2_D53F, {0xC2D56E, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2D572, RecompSiteForm::kJsl, 0xC1023F},
           {0xC2D576, RecompSiteForm::kJsr, 0xC2EEDF}, {0xC2D57B, RecompSiteForm::kJsl, 0xC10166},
           {0xC2D581, RecompSiteForm::kJsl, 0xC01606}, {0xC2D585, RecompSiteForm::kJsl, 0xC1084E},
           {0xC2D58A, RecompSiteForm::kJsl, 0xC102B4}, {0xC2D594, RecompSiteForm::kJsl, 0xC10826},
           {0xC2D5B5, RecompSiteForm::kJsl, 0xC1084E}, {0xC2D5BA, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_D54F, {0xC2D56E, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2D572, RecompSiteForm::kJsl, 0xC1023F},
           {0xC2D576, RecompSiteForm::kJsr, 0xC2EEDF}, {0xC2D57B, RecompSiteForm::kJsl, 0xC10166},
           {0xC2D581, RecompSiteForm::kJsl, 0xC01606}, {0xC2D585, RecompSiteForm::kJsl, 0xC1084E},
           {0xC2D58A, RecompSiteForm::kJsl, 0xC102B4}, {0xC2D594, RecompSiteForm::kJsl, 0xC10826},
           {0xC2D5B5, RecompSiteForm::kJsl, 0xC1084E}, {0xC2D5BA, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_D5C9, {0xC2D5CF, RecompSiteForm::kJsl, 0xC01F0A}, {0xC2D5D7, RecompSiteForm::kJsl, 0xC1084E},
           {0xC2D5DC, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2D5E6, RecompSiteForm::kJsl, 0xC10826},
           {0xC2D607, RecompSiteForm::kJsl, 0xC01F0A}, {0xC2D60B, RecompSiteForm::kJsr, 0xC2F08D},
           {0xC2D612, RecompSiteForm::kJsr, 0xC2F3B1}, {0xC2D616, RecompSiteForm::kJsl, 0xC1084E})
GAME_SITES(bank_C2_D61F, {0xC2D61F, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2D629, RecompSiteForm::kJsl, 0xC10826},
           {0xC2D64C, RecompSiteForm::kJsl, 0xC01606}, {0xC2D650, RecompSiteForm::kJsl, 0xC01F0A},
           {0xC2D655, RecompSiteForm::kJsl, 0xC1084E})
GAME_SITES(bank_C2_D65C, {0xC2D67C, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2D680, RecompSiteForm::kJsl, 0xC10263},
           {0xC2D684, RecompSiteForm::kJsr, 0xC2F08D}, {0xC2D68B, RecompSiteForm::kJsr, 0xC2F3B1},
           {0xC2D68E, RecompSiteForm::kJsl, 0xC01F0A}, {0xC2D696, RecompSiteForm::kJsl, 0xC1084E})
GAME_SITES(bank_C2_D664, {0xC2D67C, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2D680, RecompSiteForm::kJsl, 0xC10263},
           {0xC2D684, RecompSiteForm::kJsr, 0xC2F08D}, {0xC2D68B, RecompSiteForm::kJsr, 0xC2F3B1},
           {0xC2D68E, RecompSiteForm::kJsl, 0xC01F0A}, {0xC2D696, RecompSiteForm::kJsl, 0xC1084E})
