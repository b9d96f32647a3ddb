// The walking foe's record fields and the helpers its translated behaviour
// routines share (checks, wait and walk sub-states, back-off, attack, fall).
#pragma once

#include <cstdint>

#include "game/game_routines.h"
#include "runtime/recomp_frame.h"

namespace walker {

constexpr uint8_t kState = 0x01, kSubstate = 0x02, kStep = 0x03, kYHigh = 0x09, kSubtype = 0x0B, kVisible = 0x0E,
                  kAttr = 0x14, kAttrWord = 0x13, kFrameCtrl = 0x17, kXSpeed = 0x1A, kYSpeed = 0x1C, kGravity = 0x1E,
                  kProbeY = 0x2A, kContactFlags = 0x2B, kAirborne = 0x2D, kHitsLanded = 0x39, kTimer = 0x3A,
                  kRangeCheckDelay = 0x3B, kAttackLoops = 0x3C, kAttackRangeX = 0x3D, kRangeSpare = 0x3E,
                  kApproachRangeX = 0x3F, kWalkParam = 0x40, kWalkSpeed = 0x41, kSavedState = 0x43,
                  kFinalLoopFlag = 0x46;

// walker_param_tables and attack_loop_table, one byte per subtype, through data bank $80.
constexpr uint16_t kOppositeThreshold = 0x9722, kSameThreshold = 0x972B, kWaitBase = 0x9734, kOneLoopAttack = 0x973D,
                   kHigherApproachBase = 0x9746, kAttackLoopTable = 0x96B6;

// The object helpers the behaviour routines call.
inline constexpr const RecompFunc *kFaceThePlayer = kVariants_bank_C2_0167;
inline constexpr const RecompFunc *kHorizontalDistanceTest = kVariants_bank_C2_01B8;
inline constexpr const RecompFunc *kVerticalDistanceTest = kVariants_bank_C2_01CF;

// LDA #value / STA field
inline void store_imm(CpuState *cpu, uint8_t offset, uint8_t value) {
  cpu_op_lda_imm<8>(cpu, value);
  cpu_op_sta<8>(cpu, recomp_dp(cpu, offset));
}

// LDA #value / STA $02 / STZ $03: the next substate from its first frame.
inline void next_substate(CpuState *cpu, uint8_t value) {
  store_imm(cpu, kSubstate, value);
  cpu_op_stz<8>(cpu, recomp_dp(cpu, kStep));
}

// JSR $0BE4 at site (unless only the ground check runs), then JSR $0C0B:
// either may end the routine; true with r when it did or a yield came.
bool run_checks(CpuState *cpu, uint16_t site, bool attack_range, uint32_t &r);

// LDA $03 / BNE later: whether this is the first frame (the taken branch charged).
bool first_frame(CpuState *cpu);

// INC $03 / LDA #animation / JSL $C01E8F at block + 4, in the block at block.
bool start_animation(CpuState *cpu, uint16_t block, uint8_t animation, uint32_t &r);

// One ground probe: its Y offset into probe_offset, its X offset in A.
struct Probe {
  uint8_t dy, dx;
};
enum class Way : uint8_t { kGround, kBlocked, kLeft };

// From block (a later frame's head): LDA $2B / BIT #$0C / BNE blocked,
// then the probes at block + 6, + 19, + 32 (LDA #dy / STA $2A / LDA #dx /
// JSL $C106E6 / TAX / BNE found), the last one's BEQ to blocked; the taken
// branches charged. kLeft: the routine ended or yielded, with r.
Way probe_the_way(CpuState *cpu, uint16_t block, const Probe (&probes)[3], uint32_t &r);

// JSL $C1023F at block / RTS: one step of the walk (a branch to it charges itself).
uint32_t walk_on(CpuState *cpu, const RecompFrame &frame, uint16_t block);

// LDA #substate / STA $02 / STZ $03 / RTS in a block of its own.
uint32_t end_in(CpuState *cpu, const RecompFrame &frame, uint16_t block, uint8_t substate);

}  // namespace walker
