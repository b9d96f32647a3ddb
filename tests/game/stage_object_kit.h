// Shared set-up of the stage objects' tests (grabbing enemy, launcher,
// emitter, dropper): a drawing that counts its calls and a camera that
// keeps the fixture's record inside the visibility window.
#pragma once

#include <cstdint>

#include "support/enemy_kit.h"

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

}  // namespace stage_object_kit
