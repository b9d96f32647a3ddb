// Bank $C2 foe initialisation by subtype: hit points, graphics, first
// animation and the state to run, for subtype 0, subtype 1 and the rest.
//
// Our own reconstruction of the guest code fills $C2:D6CB-$C2:D755 exactly,
// so its blocks are named; every cycle total is derived.
#include "game/game_routines.h"
#include "game/object_code.h"
#include "runtime/recomp_frame.h"

namespace {

using namespace object_code;

constexpr uint8_t kWord21 = 0x21, kHitTimer = 0x36;
constexpr uint32_t kSprite6BTile = 0x7EFE6B, kSprite6BAttr = 0x7EFEEB, kSprite6CTile = 0x7EFE6C,
                   kSprite6CAttr = 0x7EFEEC;

// LDA #state / STA $01 / STZ $02 / STZ $03 / RTS at rts_site.
uint32_t enter_state(CpuState *cpu, const RecompFrame &frame, uint8_t state, uint16_t rts_site) {
  store_imm(cpu, kState, state);
  stz(cpu, kSubstate);
  stz(cpu, kStep);
  return recomp_rts(cpu, frame, rts_site);
}

// $D6CB: LDA #1 / STA $35 / STZ $36 / STZ $37 / REP #$20 / STZ $27 / STZ $21 /
// SEP #$20 / LDA $0B / BEQ $D729; $D6DF: DEC A / BNE $D70A;
// $D6E2: LDA #6 / STA $0F / LDA #$47 / STA $12 / LDA $7EFEEC / ORA #$30 /
// CLC / ADC #2 / STA $14 / LDA $7EFE6C / STA $15 / LDA #0 / JSL $C01E8F;
// $D701: LDA #4 / STA $01 / STZ $02 / STZ $03 / RTS; $D70A: the same
// without the + 2 and the animation, state 6; $D729: LDA #4 / STA $0F /
// LDA #8 / STA $35 / LDA #3 / STA $2B / LDA #$46 / STA $12 / LDA $7EFEEB /
// ORA #$30 / STA $14 / LDA $7EFE6B / STA $15 / LDA #1 / JSL $C01E8F;
// $D74D: LDA #2 / STA $01 / STZ $02 / STZ $03 / RTS.
uint32_t foe_init_body(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0xD6CB, 30, r)) return r;
  store_imm(cpu, kHitPoints, 1);
  stz(cpu, kHitTimer);
  stz(cpu, kDamageClass);
  cpu_op_rep<0x20>(cpu);
  stz16(cpu, kCollisionShape);
  stz16(cpu, kWord21);
  cpu_op_sep<0x20>(cpu);
  lda(cpu, kSubtype);
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0xD729, 48, r)) return r;
    store_imm(cpu, kDrawMode, 4);
    store_imm(cpu, kHitPoints, 8);
    store_imm(cpu, kContactFlags, 3);
    store_imm(cpu, kAnimSet, 0x46);
    lda_long(cpu, kSprite6BAttr);
    cpu_op_ora<8>(cpu, 0x30);
    sta(cpu, kOamAttr);
    lda_long(cpu, kSprite6BTile);
    sta(cpu, kTileBase);
    cpu_op_lda_imm<8>(cpu, 1);
    if (recomp_call_jsl(cpu, 0xD749, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
    if (recomp_block_yields(cpu, 0xD74D, 17, r)) return r;
    return enter_state(cpu, frame, 2, 0xD755);
  }
  if (recomp_block_yields(cpu, 0xD6DF, 4, r)) return r;
  cpu_op_dec_a<8>(cpu);
  const bool first_subtype = cpu->z;
  if (!first_subtype) {
    recomp_charge_branch_taken(cpu);
    if (recomp_block_yields(cpu, 0xD70A, 45, r)) return r;
  } else {
    if (recomp_block_yields(cpu, 0xD6E2, 42, r)) return r;
  }
  store_imm(cpu, kDrawMode, 6);
  store_imm(cpu, kAnimSet, 0x47);
  lda_long(cpu, kSprite6CAttr);
  cpu_op_ora<8>(cpu, 0x30);
  if (first_subtype) {
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc<8>(cpu, 0x02);
  }
  sta(cpu, kOamAttr);
  lda_long(cpu, kSprite6CTile);
  sta(cpu, kTileBase);
  if (!first_subtype) return enter_state(cpu, frame, 6, 0xD728);
  cpu_op_lda_imm<8>(cpu, 0);
  if (recomp_call_jsl(cpu, 0xD6FD, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
  if (recomp_block_yields(cpu, 0xD701, 17, r)) return r;
  return enter_state(cpu, frame, 4, 0xD709);
}

}  // namespace

uint32_t bank_C2_D6CB_body(CpuState *cpu) { return foe_init_body(cpu); }

// Call sites and handed-over jumps, checked against the image at start-up.
GAME_SITES(bank_C2_D6CB, {0xC2D6FD, RecompSiteForm::kJsl, 0xC01E8F}, {0xC2D749, RecompSiteForm::kJsl, 0xC01E8F})
