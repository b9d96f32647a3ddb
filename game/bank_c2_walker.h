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

// The object helpers that compare with the player are not translated yet:
// calls of them run in the interpreter.
constexpr const RecompFunc *kFaceThePlayer = nullptr;           // $C2:0167
constexpr const RecompFunc *kHorizontalDistanceTest = nullptr;  // $C2:01B8
constexpr const RecompFunc *kVerticalDistanceTest = nullptr;    // $C2:01CF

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

}  // namespace walker
