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
  void SetUp() override;
  // The record's attack box overlaps the player's body box: its next
  // attack test hits (the record must hold its final anim_set).
  void attack_reaches_player(uint16_t record = kObject);
  // The block equivalence of a handler or state entered by a JSR from bank
  // $C2 with D = the fixture's record and 8-bit registers.
  std::set<uint32_t> expect_equivalent(RecompFunc routine, const std::function<void()> &prepare);
};
