// Bank $C1 objects that show things on the screen: the subtype shell that
// sets up a sprite and hands each subtype to its interpreted routine, the
// blinking marker, and the reserve counter with its count tile written
// through tile_write_queue.
//
// The description states only the entries and the shell's jump; every other
// address is our reconstruction. Blocks it alone places make no deadline
// test, unless they begin at a call the start-up site check confirms.
#include "game/object_code.h"

using namespace object_code;

namespace {

constexpr uint8_t kMarkerCounter = 0x35;
constexpr uint16_t kReserveIndex = 0x0B77, kReserveCounts = 0x0B7E, kTileQueue = 0x0600, kTileQueueEnd = 0x00CC;

// $73C0 LDA state / BNE $73DE; INC state / LDA #$16 / STA $12 / STZ $15 /
// LDA #$20 / LDX $0B / CPX #4 / BNE +2; LDA #$22; STA $14 / LDA $0B; JSL
// $C01E8F at $73DA; $73DE LDA $0B / ASL A / TAX; $73E2 JMP (table,X).
uint32_t subtype_shell(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x73C0, kLdaDp + kBranch, r)) return r;
  lda(cpu, kState);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, kIncDp + kLdaImm + kStaDp + kStzDp + kLdaImm + 3 + 2 + kBranch);  // LDX dp 3, CPX # 2
    inc(cpu, kState);
    store_imm(cpu, kAnimSet, 0x16);
    stz(cpu, kTileBase);
    cpu_op_lda_imm<8>(cpu, 0x20);
    ldx(cpu, kSubtype);
    cpu_op_cpx<8>(cpu, 4);
    if (cpu->z) {
      recomp_block_unnamed(cpu, kLdaImm);
      cpu_op_lda_imm<8>(cpu, 0x22);
    } else {
      recomp_charge_branch_taken(cpu);
    }
    recomp_block_unnamed(cpu, kStaDp + kLdaDp + kJsl);
    sta(cpu, kOamAttr);
    lda(cpu, kSubtype);
    if (recomp_call_jsl(cpu, 0x73DA, kVariants_bank_C0_1E8F, 0xC01E8F, r)) return r;
  }
  if (recomp_block_yields(cpu, 0x73DE, kLdaDp + 2 + 2, r)) return r;
  lda(cpu, kSubtype);
  cpu_op_asl_a<8>(cpu);
  cpu_op_tax<8>(cpu);
  return recomp_jump_unresolved(cpu, frame, 0x73E2);
}

// $7A3D LDA state / BNE $7A68; INC state / STZ $02 / STZ $03 / STZ $0F /
// LDA #$43 / STA $12 / STZ $15 / LDA #$2E / STA $14 / REP #$20 /
// LDA #$0092 / STA $05 / LDA #$00CB / STA $08 / SEP #$20 / LDA #1; JSL
// $C01E8F at $7A63; $7A67 RTS. $7A68 JSL $C01E6D; $7A6C INC $35 / LDA $35 /
// AND #8 / BNE $7A78; $7A74 JSL $C01F0A; $7A78 RTS.
uint32_t blinking_marker(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x7A3D, kLdaDp + kBranch, r)) return r;
  lda(cpu, kState);
  if (cpu->z) {
    // derived: INC 5, three STZ 3, LDA # 2 / STA 3, STZ 3, LDA # 2 / STA 3,
    // REP 3, two 16-bit LDA # 3 / STA 4, SEP 3, LDA # 2, JSL 8
    recomp_block_unnamed(cpu, 5 + 3 * 3 + 5 + 3 + 5 + 3 + 2 * 7 + 3 + 2 + kJsl);
    inc(cpu, kState);
    stz(cpu, kSubstate);
    stz(cpu, kStep);
    stz(cpu, kDrawMode);
    store_imm(cpu, kAnimSet, 0x43);
    stz(cpu, kTileBase);
    store_imm(cpu, kOamAttr, 0x2E);
    cpu_op_rep<0x20>(cpu);
    store_imm16(cpu, kX, 0x0092);
    store_imm16(cpu, kY, 0x00CB);
    cpu_op_sep<0x20>(cpu);
    cpu_op_lda_imm<8>(cpu, 1);
    if (jsl_then(cpu, 0x7A63, kVariants_bank_C0_1E8F, 0xC01E8F, kRts, r)) return r;
    return recomp_rts(cpu, frame, 0x7A67);
  }
  recomp_charge_branch_taken(cpu);
  if (recomp_block_yields(cpu, 0x7A68, kJsl, r)) return r;
  if (jsl_then(cpu, 0x7A68, kVariants_bank_C0_1E6D, 0xC01E6D, kIncDp + kLdaDp + 2 + kBranch, r)) return r;
  inc(cpu, kMarkerCounter);
  lda(cpu, kMarkerCounter);
  cpu_op_and<8>(cpu, 0x08);
  if (cpu->z) {
    if (recomp_block_yields(cpu, 0x7A74, kJsl, r)) return r;
    if (recomp_call_jsl(cpu, 0x7A74, kVariants_bank_C0_1F0A, 0xC01F0A, r)) return r;
  } else {
    recomp_charge_branch_taken(cpu);
  }
  if (recomp_block_yields(cpu, 0x7A78, kRts, r)) return r;
  return recomp_rts(cpu, frame, 0x7A78);
}

// LDX $00CC, then LDA #byte / STA $0600+n,X for the record's first four
// bytes: $80, the VRAM word address $0Axx and 2. 32 cycles.
void queue_record_head(CpuState *cpu, uint8_t vram_low) {
  cpu_op_ldx<8>(cpu, cpu_ea_abs(cpu, kTileQueueEnd));
  const uint8_t head[] = {0x80, vram_low, 0x0A, 0x02};
  for (int n = 0; n < 4; ++n) {
    cpu_op_lda_imm<8>(cpu, head[n]);
    cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, uint16_t(kTileQueue + n), cpu->X));
  }
}

// STA $0604,X / LDA #$20 / STA $0605,X / TXA / CLC / ADC #6 / STA $00CC:
// the tile word's low byte from A, its high byte $20, and the record
// appended. 22 cycles.
void queue_record_tail(CpuState *cpu) {
  cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kTileQueue + 4, cpu->X));
  cpu_op_lda_imm<8>(cpu, 0x20);
  cpu_op_sta<8>(cpu, cpu_ea_abs_indexed(cpu, kTileQueue + 5, cpu->X));
  cpu_op_txa<8>(cpu);
  cpu_op_set_carry(cpu, 0);
  cpu_op_adc<8>(cpu, 6);
  cpu_op_sta<8>(cpu, cpu_ea_abs(cpu, kTileQueueEnd));
}
constexpr uint64_t kRecordHead = 4 + 4 * 7, kRecordTail = 5 + 2 + 5 + 2 + 2 + 2 + 4;

// $7A7B LDA state / BNE $7AB9; INC state / LDA #$23 / STA $12 / LDA #$60 /
// STA $15 / LDA #$24 / STA $14 / LDA #$FF / STA $03, the fixed record
// (its tile byte by LDA #$3D). $7AB9 LDA $0B77 / CMP $03 / BEQ $7AF8; JSL
// $C01E8F at $7AC0; $7AC4 the count record's head / LDY $0B77 /
// LDA $0B7E,Y / BPL +2; LDA #$FF; INC A / CLC / ADC #$30, its tail. $7AF8
// JSL $C01E6D; $7AFC JSL $C01F0A; $7B00 LDA $0B77 / STA $03; $7B05 RTS.
uint32_t reserve_counter(CpuState *cpu) {
  const RecompFrame frame = recomp_prologue(cpu);
  uint32_t r;
  if (recomp_block_yields(cpu, 0x7A7B, kLdaDp + kBranch, r)) return r;
  lda(cpu, kState);
  if (!cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    recomp_block_unnamed(cpu, kIncDp + 4 * (kLdaImm + kStaDp) + kRecordHead + kLdaImm + kRecordTail);
    inc(cpu, kState);
    store_imm(cpu, kAnimSet, 0x23);
    store_imm(cpu, kTileBase, 0x60);
    store_imm(cpu, kOamAttr, 0x24);
    store_imm(cpu, kStep, 0xFF);
    queue_record_head(cpu, 0xF1);
    cpu_op_lda_imm<8>(cpu, 0x3D);
    queue_record_tail(cpu);
  }
  recomp_block_unnamed(cpu, 4 + kLdaDp + kBranch);  // LDA abs 4, CMP dp 3
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kReserveIndex));
  cpu_op_cmp_mem<8>(cpu, recomp_dp(cpu, kStep));
  if (cpu->z) {
    recomp_charge_branch_taken(cpu);
  } else {
    if (recomp_block_yields(cpu, 0x7AC0, kJsl, r)) return r;
    // the head, LDY abs 4, LDA abs,Y 4 and BPL
    if (jsl_then(cpu, 0x7AC0, kVariants_bank_C0_1E8F, 0xC01E8F, kRecordHead + 4 + 4 + kBranch, r)) return r;
    queue_record_head(cpu, 0xF2);
    cpu_op_ldy<8>(cpu, cpu_ea_abs(cpu, kReserveIndex));
    cpu_op_lda<8>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, kReserveCounts), cpu->Y));
    if (cpu->n) {
      recomp_block_unnamed(cpu, kLdaImm);
      cpu_op_lda_imm<8>(cpu, 0xFF);
    } else {
      recomp_charge_branch_taken(cpu);
    }
    recomp_block_unnamed(cpu, 2 + 2 + 2 + kRecordTail);  // INC A, CLC, ADC #
    cpu_op_inc_a<8>(cpu);
    cpu_op_set_carry(cpu, 0);
    cpu_op_adc<8>(cpu, 0x30);
    queue_record_tail(cpu);
  }
  if (recomp_block_yields(cpu, 0x7AF8, kJsl, r)) return r;
  if (jsl_then(cpu, 0x7AF8, kVariants_bank_C0_1E6D, 0xC01E6D, kJsl, r)) return r;
  if (jsl_then(cpu, 0x7AFC, kVariants_bank_C0_1F0A, 0xC01F0A, 4 + kStaDp + kRts, r)) return r;  // LDA abs 4
  cpu_op_lda<8>(cpu, cpu_ea_abs(cpu, kReserveIndex));
  sta(cpu, kStep);
  return recomp_rts(cpu, frame, 0x7B05);
}

}  // namespace

uint32_t bank_C1_73C0_body(CpuState *cpu) { return subtype_shell(cpu); }
uint32_t bank_C1_7A3D_body(CpuState *cpu) { return blinking_marker(cpu); }
uint32_t bank_C1_7A7B_body(CpuState *cpu) { return reserve_counter(cpu); }

GAME_SITES(bank_C1_73C0, {0xC173DA, RecompSiteForm::kJsl, 0xC01E8F},
           {0xC173E2, RecompSiteForm::kIndexedJump, kRecompSiteAnyOperand})
GAME_SITES(bank_C1_7A3D, {0xC17A63, RecompSiteForm::kJsl, 0xC01E8F}, {0xC17A68, RecompSiteForm::kJsl, 0xC01E6D},
           {0xC17A74, RecompSiteForm::kJsl, 0xC01F0A})
GAME_SITES(bank_C1_7A7B, {0xC17AC0, RecompSiteForm::kJsl, 0xC01E8F}, {0xC17AF8, RecompSiteForm::kJsl, 0xC01E6D},
           {0xC17AFC, RecompSiteForm::kJsl, 0xC01F0A})
