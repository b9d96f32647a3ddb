// The walking foe's test fixture: its record over the background fixture's
// map, standing on its line with the player on the same line.
#pragma once

#include <cstdint>

#include "support/background_kit.h"

namespace walker_kit {
constexpr uint16_t kFoe = background::kBase;
constexpr uint16_t kFoeX = 0x010C, kFoeY = 0x0100;
constexpr uint8_t kContactFlags = 0x2B, kAttackRangeX = 0x3D, kApproachRangeX = 0x3F, kWalkSpeed = 0x41;
}  // namespace walker_kit

class WalkerFixture : public BackgroundFixture {
 protected:
  // The foe at (kFoeX, kFoeY) in the given substate and step, its ranges 40
  // and 72, on the floor, walking at walk_speed; the player player_dx to its right.
  static void place_foe(uint8_t substate, uint8_t step, uint16_t walk_speed, int16_t player_dx) {
    using namespace walker_kit;
    set_widths(1, 1);
    g_cpu.D = kFoe;
    set_object16(kFoe, field::kX, kFoeX);
    set_object16(kFoe, field::kY, kFoeY);
    set_object(kFoe, field::kSubstate, substate);
    set_object(kFoe, field::kStep, step);
    set_object(kFoe, kContactFlags, 0x02);
    set_object(kFoe, kAttackRangeX, 40);
    set_object(kFoe, kApproachRangeX, 72);
    set_object16(kFoe, kWalkSpeed, walk_speed);
    set_object16(pool::kPlayer, field::kX, uint16_t(kFoeX + player_dx));
    set_object16(pool::kPlayer, field::kY, kFoeY);
  }
};
