// Test kit of the stage hazards, the bouncing bomb, the parent-relative
// shot and the falling object ($C2:E169-$C2:E553): our own 65816 code of
// them, the code the translated routines stand for, and a fixture over the
// enemy kit's whose hit services are the real ones.
#pragma once

#include <cstdint>
#include <functional>
#include <set>

#include "support/enemy_kit.h"

namespace hazard_kit {

void stage_hazards(GameCart &cart);
void bouncing_bomb(GameCart &cart);
void shot_and_falling_object(GameCart &cart);

}  // namespace hazard_kit

class HazardFixture : public EnemyFixture {
 protected:
  // The animation lists of the objects' sets, in bank $C7, and their scripts.
  static constexpr uint16_t kLists = 0x6200, kScripts = 0x6600;
  // The script of the running animation: its number.
  static uint16_t animation(uint16_t record = kObject) { return uint16_t(obj16(0x10, record) - kScripts); }
  void SetUp() override;
  // The record's attack box overlaps the player's body box: its next
  // attack test hits (the record must hold its final anim_set).
  void attack_reaches_player(uint16_t record = kObject);
  // The block equivalence of a handler or state entered by a JSR from bank
  // $C2 with D = the fixture's record and 8-bit registers.
  std::set<uint32_t> expect_equivalent(RecompFunc routine, const std::function<void()> &prepare);
  // The record live in state / substate at (x, y), its animation frame
  // lasting, so a tick changes nothing a test does not ask for.
  static void place(uint8_t state, uint8_t substate, uint16_t x, uint16_t y);
  static void camera(uint16_t x, uint16_t y);
  static bool deleted() { return obj16(0x00) == 0; }
  // The player's hit stop: 6 after a hit that applies it.
  static uint8_t player_hit_timer() { return obj(0x36, pool::kPlayer); }
};
