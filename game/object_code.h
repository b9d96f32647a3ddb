// Small pieces of guest object code that the foe and effect routines of
// banks $C1 and $C2 repeat: loads and stores of the record, a call followed
// by the block at its return point, the deletion that ends a state, and the
// type handler frame of the first enemy group. Each operand charges what the
// guest instruction does.
#pragma once

#include <cstdint>

#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace object_code {

// Record fields (direct page) the routines share.
constexpr uint8_t kInUse = 0x00, kState = 0x01, kSubstate = 0x02, kStep = 0x03, kXFrac = 0x04, kX = 0x05,
                  kYFrac = 0x07, kY = 0x08, kType = 0x0A, kSubtype = 0x0B, kLink = 0x0C, kVisible = 0x0E,
                  kDrawMode = 0x0F, kAnimSet = 0x12, kOamAttr = 0x14, kTileBase = 0x15, kFrameCtrl = 0x17,
                  kXSpeed = 0x1A, kYSpeed = 0x1C, kGravity = 0x1E, kXAccel = 0x1F, kCollisionShape = 0x27,
                  kProbeX = 0x29, kProbeY = 0x2A, kContactFlags = 0x2B, kHitPoints = 0x35, kDamageClass = 0x37;

// Work RAM the routines read through the data bank.
constexpr uint16_t kPhaseByte = 0x00D2, kPlayerY = 0x0C08, kCameraX = 0x1EB5;

// Cycles of the guest instructions the routines are made of (8-bit unless marked).
constexpr uint64_t kJsl = 8, kJsr = 6, kRts = 6, kRtl = 6, kBranch = 2, kBra = 3, kLdaImm = 2, kLdaImm16 = 3,
                   kLdaDp = 3, kStaDp = 3, kStaDp16 = 4, kStzDp = 3, kIncDp = 5, kLdaLong = 5, kSepRep = 3;

// LDA, LDX, STA, STX, STZ, INC and DEC of a record byte, 8-bit.
inline void lda(CpuState *cpu, uint8_t field) { cpu_op_lda<8>(cpu, recomp_dp(cpu, field)); }
inline void ldx(CpuState *cpu, uint8_t field) { cpu_op_ldx<8>(cpu, recomp_dp(cpu, field)); }
inline void sta(CpuState *cpu, uint8_t field) { cpu_op_sta<8>(cpu, recomp_dp(cpu, field)); }
inline void stx(CpuState *cpu, uint8_t field) { cpu_op_stx<8>(cpu, recomp_dp(cpu, field)); }
inline void stz(CpuState *cpu, uint8_t field) { cpu_op_stz<8>(cpu, recomp_dp(cpu, field)); }
inline void inc(CpuState *cpu, uint8_t field) { cpu_op_inc_mem<8>(cpu, recomp_dp(cpu, field)); }
inline void dec(CpuState *cpu, uint8_t field) { cpu_op_dec_mem<8>(cpu, recomp_dp(cpu, field)); }

// The same on a record word, with the accumulator 16-bit.
inline void lda16(CpuState *cpu, uint8_t field) { cpu_op_lda<16>(cpu, recomp_dp(cpu, field)); }
inline void sta16(CpuState *cpu, uint8_t field) { cpu_op_sta<16>(cpu, recomp_dp(cpu, field)); }
inline void stz16(CpuState *cpu, uint8_t field) { cpu_op_stz<16>(cpu, recomp_dp(cpu, field)); }

// LDA table,X through the data bank in the accumulator's width (Bits),
// charging the page cross of an 8-bit index.
template <int Bits>
void lda_abs_x(CpuState *cpu, uint16_t table) {
  cpu_op_lda<Bits>(cpu, recomp_indexed_read_ea(cpu, cpu_ea_abs(cpu, table), cpu->X));
}

// REP #$20, then both speeds from direction_speed_table (through DB) at X,
// then SEP #$20.
inline constexpr uint16_t kDirectionSpeeds = 0xC2A3;
inline void speeds_from_direction_table(CpuState *cpu) {
  cpu_op_rep<0x20>(cpu);
  lda_abs_x<16>(cpu, kDirectionSpeeds);
  sta16(cpu, kXSpeed);
  lda_abs_x<16>(cpu, kDirectionSpeeds + 2);
  sta16(cpu, kYSpeed);
  cpu_op_sep<0x20>(cpu);
}

// LDA long, 8-bit: a byte of sprite_set_directory and the like.
inline void lda_long(CpuState *cpu, uint32_t addr24) { cpu_op_lda<8>(cpu, addr24); }

// $site: JSL $C1084E (the record is deleted); $site + 4: RTS. Both blocks named.
inline uint32_t delete_then_return(CpuState *cpu, const RecompFrame &frame, uint16_t site) {
  uint32_t r;
  if (recomp_block_yields(cpu, site, kJsl, r)) return r;
  if (recomp_call_jsl(cpu, site, kVariants_bank_C1_084E, 0xC1084E, r)) return r;
  if (recomp_block_yields(cpu, static_cast<uint16_t>(site + 4), kRts, r)) return r;
  return recomp_rts(cpu, frame, static_cast<uint16_t>(site + 4));
}

// LDA #value / STA dp, 8-bit.
inline void store_imm(CpuState *cpu, uint8_t offset, uint8_t value) {
  cpu_op_lda_imm<8>(cpu, value);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, offset));
}

// LDA #value / STA dp with the accumulator 16-bit.
inline void store_imm16(CpuState *cpu, uint8_t offset, uint16_t value) {
  cpu_op_lda_imm<16>(cpu, value);
  cpu_op_sta<16>(cpu, recomp_dp(cpu, offset));
}

// LDA $7E:FE00 + set / STA tile_base: the sprite set's tile base.
inline void load_tile_base(CpuState *cpu, uint8_t sprite_set) {
  cpu_op_lda<8>(cpu, cpu_addr24(0x7E, uint16_t(0xFE00 + sprite_set)));
  cpu_op_sta<8>(cpu, recomp_dp(cpu, kTileBase));
}

// LDA $7E:FE80 + set: the sprite set's attribute byte into A.
inline void load_set_attr(CpuState *cpu, uint8_t sprite_set) {
  cpu_op_lda<8>(cpu, cpu_addr24(0x7E, uint16_t(0xFE80 + sprite_set)));
}

// JSL at site, then the block at its return point (site + 4) of `cycles`.
inline bool jsl_then(CpuState *cpu, uint16_t site, const RecompFunc *variants, uint32_t target24, uint64_t cycles,
                     uint32_t &r) {
  return recomp_call_jsl(cpu, site, variants, target24, r) ||
         recomp_block_yields(cpu, uint16_t(site + 4), cycles, r);
}

// JSR at site, then the block at its return point (site + 3) of `cycles`.
inline bool jsr_then(CpuState *cpu, uint16_t site, const RecompFunc *variants, uint16_t target, uint64_t cycles,
                     uint32_t &r) {
  return recomp_call_jsr(cpu, site, variants, target, r) || recomp_block_yields(cpu, uint16_t(site + 3), cycles, r);
}

// site JSL $C01E6D (animation tick); site + 4 JSL $C01F0A (visibility test
// and drawing); site + 8 RTS, the last two blocks named. The caller's
// preamble of the block that holds the first JSL has run.
inline uint32_t tick_draw_return(CpuState *cpu, const RecompFrame &frame, uint16_t site) {
  uint32_t r;
  if (jsl_then(cpu, site, kVariants_bank_C0_1E6D, 0xC01E6D, kJsl, r)) return r;
  if (jsl_then(cpu, uint16_t(site + 4), kVariants_bank_C0_1F0A, 0xC01F0A, kRts, r)) return r;
  return recomp_rts(cpu, frame, uint16_t(site + 8));
}

// LDX field (state unless named) at block / JMP (table,X) at site through the resolved entries.
uint32_t foe_state_jump(CpuState *cpu, const RecompFrame &frame, uint16_t block, uint16_t site, uint16_t table,
                        const RecompTableEntry *states, uint16_t count, uint8_t field = kState);

// A burst at block: LDA #child / JSL $C1011F at block + 2; block + 6
// LDA #$1F / JSL $C01606 at block + 8. The deletion at block + 12 is the caller's.
inline bool burst_child_and_sound(CpuState *cpu, uint16_t block, uint8_t child, uint32_t &r) {
  if (recomp_block_yields(cpu, block, kLdaImm + kJsl, r)) return true;
  cpu_op_lda_imm<8>(cpu, child);
  if (jsl_then(cpu, uint16_t(block + 2), kVariants_bank_C1_011F, 0xC1011F, kLdaImm + kJsl, r)) return true;
  cpu_op_lda_imm<8>(cpu, 0x1F);
  return recomp_call_jsl(cpu, uint16_t(block + 8), kVariants_bank_C0_1606, 0xC01606, r);
}

// Handler with off-screen test at H: JSL $C100FE; H+4 BCS H+$0B; H+6
// LDX state / JMP (H+$10,X) at H+8; H+$0B JSL $C1084E; H+$0F RTS.
uint32_t foe_offscreen_handler(CpuState *cpu, uint16_t handler, const RecompTableEntry *states, uint16_t count);

// Handler that removes its object through a range test from state 2 on: H:
// LDA state / BEQ H+$0A; H+4: JSL range (carry set: out); H+8: BCS to the
// deletion after the table; H+$0A: LDX state / JMP (H+$0F,X) at H+$0C; after
// the table: JSL $C1084E / RTS.
uint32_t foe_ranged_handler(CpuState *cpu, uint16_t handler, const RecompFunc *range, uint32_t range24,
                            const RecompTableEntry *states, uint16_t count);

// Handler with a state table and no off-screen test: LDX state / JMP (H+5,X)
// at H+2; with another field, a routine that only jumps through its table.
uint32_t foe_table_handler(CpuState *cpu, uint16_t handler, const RecompTableEntry *states, uint16_t count,
                           uint8_t field = kState);

// State 2 of an object that draws after its substate: R: LDX substate /
// JSR (R+$0A,X) at R+2; R+5: JSL $C01F0A in the variant of the widths the
// substate routine left; R+9: RTS.
uint32_t foe_substate_then_draw(CpuState *cpu, uint16_t routine, const RecompTableEntry *substates, uint16_t count);

}  // namespace object_code
