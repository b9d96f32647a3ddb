// Bank $C2 type handlers of the first enemy group's foes with state tables:
// the object update loop calls one per live foe; it deletes a foe that left
// the camera's neighbourhood where it has that test, then jumps to the
// routine of the foe's state, which returns straight to the loop.
#include "game/object_code.h"

using namespace object_code;

namespace object_code {

// LDX field / JMP (table,X) at site, 9 cycles (+1 at an unaligned record).
uint32_t foe_state_jump(CpuState *cpu, const RecompFrame &frame, uint16_t block, uint16_t site, uint16_t table,
                        const RecompTableEntry *states, uint16_t count, uint8_t field) {
  // The 9 cycles cover the two-byte LDX of the field and the three-byte JMP (table,X). Because the
  // state routine is reached by a jump, not a call, its RTS ends the handler as well.
  uint32_t r;
  if (recomp_block_yields(cpu, block, 9, r)) return r;
  cpu_op_ldx<8>(cpu, recomp_dp(cpu, field));
  // X, loaded from the field, is a byte offset into the table, and each entry is a two-byte
  // address, so state value 2 selects the second entry of states.
  return recomp_resolved_jump(cpu, frame, site, table, states, count);
}

// The guest handler is laid out as: JSL $C100FE at handler, BCC at +4, LDX at +6, JMP (table,X) at
// +8, JSL $C1084E at +0x0B, RTS at +0x0F, and the state table at +0x10. The sites listed for
// $C9F6, $CAE6 and $CBDB match these offsets.
uint32_t foe_offscreen_handler(CpuState *cpu, uint16_t handler, const RecompTableEntry *states, uint16_t count) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, handler, kJsl, r)) return r;
  if (jsl_then(cpu, handler, kVariants_bank_C1_00FE, 0xC100FE, kBranch, r)) return r;
  // When carry is clear, the BCC is not taken, so no branch cycle is charged before the state
  // jump.
  if (!cpu->c) return foe_state_jump(cpu, frame, handler + 6, handler + 8, handler + 0x10, states, count);
  // When carry is set, the BCC goes to +0x0B, so the foe passes through $C1084E and returns
  // without running any state routine.
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, handler + 0x0B, kJsl, r)) return r;
  if (jsl_then(cpu, handler + 0x0B, kVariants_bank_C1_084E, 0xC1084E, kRts, r)) return r;
  return recomp_rts(cpu, frame, handler + 0x0F);
}

// The guest handler is laid out as: LDA state at handler, BEQ at +2, JSL to range at +4, BCS at
// +8, LDX at +0x0A, JMP (table,X) at +0x0C, the table at +0x0F, and the delete code right after
// the table's count words.
uint32_t foe_ranged_handler(CpuState *cpu, uint16_t handler, const RecompFunc *range, uint32_t range24,
                            const RecompTableEntry *states, uint16_t count) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, handler, kLdaDp + kBranch, r)) return r;
  cpu_op_lda<8>(cpu, recomp_dp(cpu, kState));
  // State 0 branches past the range test, so a foe still in state 0 always runs its state routine.
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, uint16_t(handler + 4), kJsl, r)) return r;
    if (jsl_then(cpu, uint16_t(handler + 4), range, range24, kBranch, r)) return r;
    if (cpu->c) {
      recomp_charge_branch_taken(cpu);
      // The delete code follows the table. For example, with count 3 the words fill +0x0F to
      // +0x14, so the BCS lands at +0x15.
      return delete_then_return(cpu, frame, uint16_t(handler + 0x0F + 2 * count));
    }
  }
  return foe_state_jump(cpu, frame, uint16_t(handler + 0x0A), uint16_t(handler + 0x0C), uint16_t(handler + 0x0F),
                        states, count);
}

// This handler has no range or off-screen test: LDX field sits at handler, JMP (table,X) at +2,
// and the table at +5. The projectile handler at $D332 uses the same layout.
uint32_t foe_table_handler(CpuState *cpu, uint16_t handler, const RecompTableEntry *states, uint16_t count,
                           uint8_t field) {
  const RecompFrame frame = recomp_prologue(cpu);
  return foe_state_jump(cpu, frame, handler, handler + 2, handler + 5, states, count, field);
}

// Here the substate routine is called through JSR (routine,X) at +2, so it returns to +5. There
// $C01F0A runs before the RTS at +9, and the substate table starts at +0x0A.
uint32_t foe_substate_then_draw(CpuState *cpu, uint16_t routine, const RecompTableEntry *substates, uint16_t count) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, routine, kLdaDp + 8, r)) return r;  // LDX dp 3, JSR (abs,X) 8
  ldx(cpu, kSubstate);
  if (recomp_resolved_call(cpu, uint16_t(routine + 2), uint16_t(routine + 0x0A), substates, count, r)) return r;
  if (recomp_block_yields(cpu, uint16_t(routine + 5), kJsl, r)) return r;
  if (jsl_then(cpu, uint16_t(routine + 5), kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
  return recomp_rts(cpu, frame, uint16_t(routine + 9));
}

}  // namespace object_code

namespace {

// Each table lists the state routines in the order of the state values 0, 2, 4, and so on, that
// index them.
constexpr RecompTableEntry kLeapingBombStates[] = {
    {0xCA0C, kVariants_bank_C2_CA0C}, {0xCA3B, kVariants_bank_C2_CA3B}, {0xCAE1, kVariants_bank_C2_CAE1}};
constexpr RecompTableEntry kHomingFlyerStates[] = {
    {0xCAFC, kVariants_bank_C2_CAFC}, {0xCB3A, kVariants_bank_C2_CB3A}, {0xCBCA, kVariants_bank_C2_CBCA}};
constexpr RecompTableEntry kFlyingFoeStates[] = {
    {0xCBF1, kVariants_bank_C2_CBF1}, {0xCC31, kVariants_bank_C2_CC31}, {0xCC6D, kVariants_bank_C2_CC6D}};
// The seven entries cover state values 0 to 12. Values 2, 4 and 6 all run $CD03, and 8, 10 and 12
// all run $CD62.
constexpr RecompTableEntry kLauncherStates[] = {
    {0xCC9F, kVariants_bank_C2_CC9F}, {0xCD03, kVariants_bank_C2_CD03}, {0xCD03, kVariants_bank_C2_CD03},
    {0xCD03, kVariants_bank_C2_CD03}, {0xCD62, kVariants_bank_C2_CD62}, {0xCD62, kVariants_bank_C2_CD62},
    {0xCD62, kVariants_bank_C2_CD62}};
constexpr RecompTableEntry kCrashingFlyerStates[] = {
    {0xCDA4, kVariants_bank_C2_CDA4}, {0xCDDD, kVariants_bank_C2_CDDD}, {0xCE92, kVariants_bank_C2_CE92}};
constexpr RecompTableEntry kSwoopingFlyerStates[] = {
    {0xCF4D, kVariants_bank_C2_CF4D}, {0xCF97, kVariants_bank_C2_CF97}, {0xCFC6, kVariants_bank_C2_CFC6}};

// Sizes each table at compile time, so the count passed on always matches the table's length.
// foe_ranged_handler also relies on it to find the delete code.
template <size_t N>
constexpr uint16_t count_of(const RecompTableEntry (&)[N]) {
  return uint16_t(N);
}

// $CD8E: JSL $C100FE; $CD92 BCC $CD99; $CD94 JSL $C1084E; $CD98 RTS;
// $CD99 LDX state / JMP ($CD9E,X) at $CD9B.
uint32_t crashing_flyer_handler(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xCD8E, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCD8E, kVariants_bank_C1_00FE, 0xC100FE, kBranch, r)) return r;
  // This is the same test as foe_offscreen_handler, but with the layout reversed. The BCC is taken
  // on carry clear to the state jump at $CD99, while carry set falls through to $C1084E and the
  // RTS at $CD98, so the shared helper's offsets do not fit.
  if (!cpu->c) {
    recomp_charge_branch_taken(cpu);
    return foe_state_jump(cpu, frame, 0xCD99, 0xCD9B, 0xCD9E, kCrashingFlyerStates, count_of(kCrashingFlyerStates));
  }
  if (recomp_block_yields(cpu, 0xCD94, kJsl, r)) return r;
  if (jsl_then(cpu, 0xCD94, kVariants_bank_C1_084E, 0xC1084E, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0xCD98);
}

}  // namespace

uint32_t bank_C2_C9F6_body(CpuState *cpu) {
  return foe_offscreen_handler(cpu, 0xC9F6, kLeapingBombStates, count_of(kLeapingBombStates));
}
uint32_t bank_C2_CAE6_body(CpuState *cpu) {
  return foe_offscreen_handler(cpu, 0xCAE6, kHomingFlyerStates, count_of(kHomingFlyerStates));
}
uint32_t bank_C2_CBDB_body(CpuState *cpu) {
  return foe_offscreen_handler(cpu, 0xCBDB, kFlyingFoeStates, count_of(kFlyingFoeStates));
}
// The launcher and the swooping flyer use the plain table dispatch, with no off-screen deletion in
// their handlers.
uint32_t bank_C2_CC8C_body(CpuState *cpu) {
  return foe_table_handler(cpu, 0xCC8C, kLauncherStates, count_of(kLauncherStates));
}
uint32_t bank_C2_CD8E_body(CpuState *cpu) { return crashing_flyer_handler(cpu); }
uint32_t bank_C2_CF42_body(CpuState *cpu) {
  return foe_table_handler(cpu, 0xCF42, kSwoopingFlyerStates, count_of(kSwoopingFlyerStates));
}

// Each entry pairs a guest site with its instruction form and target. For an indexed jump the
// target is the state table, for example $C2CA06, which is $C9F6 + 0x10.
GAME_SITES(bank_C2_C9F6, {0xC2C9F6, RecompSiteForm::kJsl, 0xC100FE},
           {0xC2C9FE, RecompSiteForm::kIndexedJump, 0xC2CA06}, {0xC2CA01, RecompSiteForm::kJsl, 0xC1084E})
GAME_SITES(bank_C2_CAE6, {0xC2CAE6, RecompSiteForm::kJsl, 0xC100FE},
           {0xC2CAEE, RecompSiteForm::kIndexedJump, 0xC2CAF6}, {0xC2CAF1, RecompSiteForm::kJsl, 0xC1084E})
GAME_SITES(bank_C2_CBDB, {0xC2CBDB, RecompSiteForm::kJsl, 0xC100FE},
           {0xC2CBE3, RecompSiteForm::kIndexedJump, 0xC2CBEB}, {0xC2CBE6, RecompSiteForm::kJsl, 0xC1084E})
GAME_SITES(bank_C2_CC8C, {0xC2CC8E, RecompSiteForm::kIndexedJump, 0xC2CC91})
GAME_SITES(bank_C2_CD8E, {0xC2CD8E, RecompSiteForm::kJsl, 0xC100FE}, {0xC2CD94, RecompSiteForm::kJsl, 0xC1084E},
           {0xC2CD9B, RecompSiteForm::kIndexedJump, 0xC2CD9E})
GAME_SITES(bank_C2_CF42, {0xC2CF44, RecompSiteForm::kIndexedJump, 0xC2CF47})
