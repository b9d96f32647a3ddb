// Shared set-up of the stage objects' tests (grabbing enemy, launcher,
// emitter, dropper): a drawing that counts its calls and a camera that
// keeps the fixture's record inside the visibility window.
#pragma once

#include <cstdint>

#include "support/enemy_kit.h"
#include "support/guest_code.h"

namespace stage_object_kit {

constexpr uint16_t kDraws = 0x1F50;  // calls of the sprite drawing
constexpr uint16_t kCameraX = 0x1EB5, kCameraY = 0x1EB8;

// The drawing the visibility test runs into: INC $1F50 / SEP #$20 / RTL.
inline void count_draws(GameCart &cart) { cart.poke(0xC01F57, {0xEE, 0x50, 0x1F, 0xE2, 0x20, 0x6B}); }

// The camera 128 pixels left of and above (x, y).
inline void camera_near(uint16_t x, uint16_t y) {
  g_ram[kCameraX] = uint8_t(x - 0x80);
  g_ram[kCameraX + 1] = uint8_t((x - 0x80) >> 8);
  g_ram[kCameraY] = uint8_t(y - 0x80);
  g_ram[kCameraY + 1] = uint8_t((y - 0x80) >> 8);
}

// Records of attack_object_pool in use.
inline int live_attack_records() {
  int n = 0;
  for (int i = 0; i < 8; ++i) n += g_ram[pool::kAttack + 0x40 * i] != 0;
  return n;
}

}  // namespace stage_object_kit

// The enemy fixture for objects that hurt the player.
class StageObjectFixture : public EnemyFixture {
 protected:
  static constexpr uint8_t kAttackBox = 0x33, kBodyBox = 0x34;
  void SetUp() override {
    EnemyFixture::SetUp();
    stage_object_kit::count_draws(cart);
    load(cart);
  }
  // The record's attack box 1 over the player's body box 1 (the player 8
  // pixels left of the record), both in the hitbox set `set`.
  void attack_reaches_player(uint8_t set) {
    player_attack_reaches(set);
    set_object(kObject, kAttackBox, 1);
    set_object(pool::kPlayer, kBodyBox, 1);
  }
};
