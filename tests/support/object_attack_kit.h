// An object's attack reaching the player through the real hit services:
// their guest code, an attack box and a body box in the cartridge's hitbox
// tables and a damage row, for tests of foes that call the services; and
// the player's attack reaching an object's body.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/common_cpu_infra.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace object_attack_kit {

// The attack test, the damage exchange, the re-arming and the knockback side.
inline void hit_services(GameCart &cart) {
  guest_code::object_helpers(cart);
  guest_code::box_overlap(cart);
  guest_code::object_attack_test(cart);
  guest_code::damage_exchange(cart);
}

// Animation set `set` (below $40): attack box 1 of 8 x 8 with attack id 7,
// body box 1 one rectangle of 8 x 8; both centred on their object.
inline void boxes(GameCart &cart, uint8_t set) {
  cart.poke16(0xC79D69 + 4 * set, 0x8000);
  cart.poke16(0xC79D6B + 4 * set, 0x8100);
  cart.poke(0xC78005, {0x07, 0x08, 0x08, 0x00, 0x00});
  cart.poke16(0xC78102, 0x8200);
  cart.poke(0xC78200, {0x08, 0x08, 0x00, 0x00, 0x00});
}

// Attack id 7, the boxes' attack, takes `points` from the player (damage
// class 0): damage_table's row for the class at $C7:`row`.
inline void player_damage(GameCart &cart, uint8_t points, uint16_t row = 0xB000) {
  cart.poke16(0xC7A768, row);
  cart.poke(0xC70000 | uint16_t(row + 7), {points});
}

// The object at `record` attacks with box 1 of its animation set; the
// player, body box 1 of the same set and hit points left, stands `dx`
// pixels right of it (a hit while |dx| < 16) with nothing blocking a hit.
inline void attack_reaches(uint16_t record, int dx) {
  constexpr uint8_t kAnimSet = 0x12, kAttackBox = 0x33, kBodyBox = 0x34, kHitPoints = 0x35;
  g_ram[record + kAttackBox] = 1;
  g_ram[pool::kPlayer + kAnimSet] = g_ram[record + kAnimSet] | 0x80;
  g_ram[pool::kPlayer + kBodyBox] = 1;
  g_ram[pool::kPlayer + kHitPoints] = 10;
  const uint16_t x = uint16_t(g_ram[record + field::kX] | g_ram[record + field::kX + 1] << 8);
  const uint16_t player_x = uint16_t(x + dx);
  g_ram[pool::kPlayer + field::kX] = uint8_t(player_x);
  g_ram[pool::kPlayer + field::kX + 1] = uint8_t(player_x >> 8);
  for (int i = 0; i < 2; ++i) g_ram[pool::kPlayer + field::kY + i] = g_ram[record + field::kY + i];
}

// The player's attack box 1 (animation set `player_set`) reaches the body box
// 1 of the record (set `record_set`), which is visible and has hit points:
// the player stands 8 pixels left of it.
inline void player_attack_reaches(uint16_t record, uint8_t player_set, uint8_t record_set) {
  constexpr uint8_t kAnimSet = 0x12, kAttackBox = 0x33, kBodyBox = 0x34, kHitPoints = 0x35;
  g_ram[record + kAnimSet] = record_set;
  g_ram[record + kBodyBox] = 1;
  g_ram[record + field::kVisible] = 0x81;
  if (!g_ram[record + kHitPoints]) g_ram[record + kHitPoints] = 1;
  g_ram[pool::kPlayer + kAttackBox] = 1;
  g_ram[pool::kPlayer + kAnimSet] = player_set;
  const uint16_t x = uint16_t(g_ram[record + field::kX] | g_ram[record + field::kX + 1] << 8);
  g_ram[pool::kPlayer + field::kX] = uint8_t(x - 8);
  g_ram[pool::kPlayer + field::kX + 1] = uint8_t((x - 8) >> 8);
  for (int i = 0; i < 2; ++i) g_ram[pool::kPlayer + field::kY + i] = g_ram[record + field::kY + i];
}

// The player's bytes beside those the attack test and the damage exchange
// store to, each non-zero: a store of the wrong width into the player's
// record shows. (The attack box above the record of the hit is an input,
// left as the test placed it.)
inline void player_hit_neighbours() {
  for (const uint8_t i : {0x0E, 0x10, 0x2F, 0x49, 0x4D}) g_ram[pool::kPlayer + i] = uint8_t(0x50 + i);
}

// The attack test's record of a hit on the player by `attacker` through
// attack 7 on the first rectangle: the attack, the attacker, the hit
// result and the collision cooldown.
inline std::vector<RamChange> player_hit_record(uint16_t attacker) {
  return {{pool::kPlayer + 0x30u, 7},
          {pool::kPlayer + 0x31u, uint8_t(attacker)},
          {pool::kPlayer + 0x32u, uint8_t(attacker >> 8)},
          {pool::kPlayer + 0x4Au, 1},
          {pool::kPlayer + 0x4Cu, 4}};
}

}  // namespace object_attack_kit
