// Bank $C2 dropper: falls one pixel a frame until its shape meets a floor,
// waits 60 frames, releases its child into small_object_pool with a sound,
// plays its last animation to the end and deletes itself. No hit test in
// any state.
//
// Our own reconstruction of the guest code fills each state's span up to
// the next entry exactly (the last one ends at its second RTS), and every
// call it makes is checked at start-up, so every block is named. Every
// cycle total is derived.
#include "game/object_code.h"

using namespace object_code;

namespace {

constexpr uint8_t kWaitTimer = 0x21;
constexpr uint8_t kLanded = 4, kVanishing = 6, kFloorContact = 0x02, kChildSubtype = 8, kReleaseSound = 0x1F;
constexpr uint16_t kShape = 0xABFD;

constexpr RecompTableEntry kDropperStates[] = {{0xECDB, kVariants_bank_C2_ECDB},
                                               {0xED0A, kVariants_bank_C2_ED0A},
                                               {0xED2F, kVariants_bank_C2_ED2F},
                                               {0xED52, kVariants_bank_C2_ED52}};

// $ECDB: LDA #2 / STA $01 / LDA #$80 / STA $00 / LDA $7EFEFE / ORA #$20 /
// STA $14 / LDA $7EFE7E / STA $15 / LDA #$55 / STA $12 / LDA #0 /
// JSL $C01E8F at $ECF7; $ECFB: REP #$20 / LDA #$FF00 / STA $1C /
// LDA #$ABFD / STA $27 / SEP #$20 / RTS.
uint32_t initialise(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xECDB, 43, r)) return r;
  store_imm(cpu, kState, 2);
  store_imm(cpu, kInUse, 0x80);
  load_set_attr(cpu, 0x7E);
  cpu_op_ora<8>(cpu, 0x20);
  sta(cpu, kOamAttr);
  load_tile_base(cpu, 0x7E);
  store_imm(cpu, kAnimSet, 0x55);
  cpu_op_lda_imm<8>(cpu, 0);
  if (jsl_then(cpu, 0xECF7, kVariants_bank_C0_1E8F, 0xC01E8F, 26, r)) return r;
  cpu_op_rep<0x20>(cpu);
  store_imm16(cpu, kYSpeed, 0xFF00);
  store_imm16(cpu, kCollisionShape, kShape);
  cpu_op_sep<0x20>(cpu);
  return recomp_rts(cpu, frame, 0xED09);
}

// $ED0A: JSL $C10206; $ED0E: JSL $C01E6D; $ED12: JSL $C102B4; $ED16:
// LDA $2B / AND #2 / BEQ $ED2A; $ED1C: LDA #4 / STA $01 / LDA #1 /
// JSL $C01E8F at $ED22; $ED26: LDA #$3C / STA $21; $ED2A: JSL $C01F0A;
// $ED2E: RTS.
uint32_t fall(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xED0A, kJsl, r)) return r;
  if (jsl_then(cpu, 0xED0A, kVariants_bank_C1_0206, 0xC10206, kJsl, r)) return r;
  if (jsl_then(cpu, 0xED0E, kVariants_bank_C0_1E6D, 0xC01E6D, kJsl, r)) return r;
  if (jsl_then(cpu, 0xED12, kVariants_bank_C1_02B4, 0xC102B4, kLdaDp + kLdaImm + kBranch, r)) return r;
  lda(cpu, kContactFlags);
  cpu_op_and<8>(cpu, kFloorContact);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xED1C, 15, r)) return r;
    store_imm(cpu, kState, kLanded);
    cpu_op_lda_imm<8>(cpu, 1);
    if (jsl_then(cpu, 0xED22, kVariants_bank_C0_1E8F, 0xC01E8F, kLdaImm + kStaDp, r)) return r;
    store_imm(cpu, kWaitTimer, 60);
  }
  if (recomp_block_yields(cpu, 0xED2A, kJsl, r)) return r;
  if (jsl_then(cpu, 0xED2A, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xED2E);
}

// $ED2F: JSL $C01E6D; $ED33: DEC $21 / BNE $ED4D; $ED37: LDA #2 /
// JSL $C01E8F at $ED39; $ED3D: LDA #8 / JSL $C1011F at $ED3F; $ED43:
// LDA #$1F / JSL $C01631 at $ED45; $ED49: LDA #6 / STA $01; $ED4D:
// JSL $C01F0A; $ED51: RTS.
uint32_t wait(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xED2F, kJsl, r)) return r;
  if (jsl_then(cpu, 0xED2F, kVariants_bank_C0_1E6D, 0xC01E6D, kIncDp + kBranch, r)) return r;
  dec(cpu, kWaitTimer);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0xED37, kLdaImm + kJsl, r)) return r;
    cpu_op_lda_imm<8>(cpu, 2);
    if (jsl_then(cpu, 0xED39, kVariants_bank_C0_1E8F, 0xC01E8F, kLdaImm + kJsl, r)) return r;
    cpu_op_lda_imm<8>(cpu, kChildSubtype);
    if (jsl_then(cpu, 0xED3F, kVariants_bank_C1_011F, 0xC1011F, kLdaImm + kJsl, r)) return r;
    cpu_op_lda_imm<8>(cpu, kReleaseSound);
    if (jsl_then(cpu, 0xED45, kVariants_bank_C0_1631, 0xC01631, kLdaImm + kStaDp, r)) return r;
    store_imm(cpu, kState, kVanishing);
  }
  if (recomp_block_yields(cpu, 0xED4D, kJsl, r)) return r;
  if (jsl_then(cpu, 0xED4D, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xED51);
}

// $ED52: JSL $C01E6D; $ED56: LDA $17 / BPL $ED5F; $ED5A: JSL $C1084E;
// $ED5E: RTS; $ED5F: JSL $C01F0A; $ED63: RTS.
uint32_t vanish(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xED52, kJsl, r)) return r;
  if (jsl_then(cpu, 0xED52, kVariants_bank_C0_1E6D, 0xC01E6D, kLdaDp + kBranch, r)) return r;
  lda(cpu, kFrameCtrl);
  if (cpu->n) return delete_then_return(cpu, frame, 0xED5A);
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0xED5F, kJsl, r)) return r;
  if (jsl_then(cpu, 0xED5F, kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xED63);
}

}  // namespace

uint32_t bank_C2_ECCE_body(CpuState *cpu) { return foe_table_handler(cpu, 0xECCE, kDropperStates, 4); }
uint32_t bank_C2_ECDB_body(CpuState *cpu) { return initialise(cpu); }
uint32_t bank_C2_ED0A_body(CpuState *cpu) { return fall(cpu); }
uint32_t bank_C2_ED2F_body(CpuState *cpu) { return wait(cpu); }
uint32_t bank_C2_ED52_body(CpuState *cpu) { return vanish(cpu); }

GAME_SITES(bank_C2_ECCE, {0xC2ECD0, RecompSiteForm::kIndexedJump, 0xC2ECD3})
GAME_SITES(bank_C2_ECDB, {0xC2ECF7, RecompSiteForm::kJsl, 0xC01E8F})
GAME_SITES(bank_C2_ED0A, {0xC2ED0A, RecompSiteForm::kJsl, 0xC10206}, {0xC2ED0E, RecompSiteForm::kJsl, 0xC01E6D},
           {0xC2ED12, RecompSiteForm::kJsl, 0xC102B4}, {0xC2ED22, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC2ED2A, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_ED2F, {0xC2ED2F, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2ED39, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC2ED3F, RecompSiteForm::kJsl, 0xC1011F}, {0xC2ED45, RecompSiteForm::kJsl, 0xC01631},
           {0xC2ED4D, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C2_ED52, {0xC2ED52, RecompSiteForm::kJsl, 0xC01E6D}, {0xC2ED5A, RecompSiteForm::kJsl, 0xC1084E},
           {0xC2ED5F, RecompSiteForm::kJsl, 0xC01F0A})
