// Stand-ins for the hit-detection services the first enemy group's foes
// call, for tests of foes whose callees are not translated on this branch:
// each logs its number in call order and answers from a byte a test sets.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/common_cpu_infra.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace foe_kit {

constexpr uint16_t kAttackHits = 0x1F10;   // $C2:F08D's answer: Z from it
constexpr uint16_t kBodyStruck = 0x1F11;   // $C2:EEDF's answer
constexpr uint16_t kMaskGiven = 0x1F12;    // the last mask $C2:F3B1 was given
constexpr uint16_t kDirection = 0x1F13;    // $C2:0000's answer
constexpr uint16_t kOutOfRange = 0x1F14;   // bit 0: $C2:02C2's carry
constexpr uint16_t kObjectMaskGiven = 0x1F15;  // the last mask $C2:F292 was given
constexpr uint16_t kLogCount = 0x1F20, kLog = 0x1F21;

enum Service : uint8_t { kF08D = 1, kF3B1, kF12C, kEEDF, kF367, k0235, k0000, k02C2, kF292 };

// The stand-ins at their entries, the logger at $C2:FF00, and the kernel
// and object services the foes call, in guest code.
inline void place_services(GameCart &cart) {
  cart.poke(0xC2FF00, {0xDA, 0xAE, 0x20, 0x1F, 0x9D, 0x21, 0x1F, 0xEE, 0x20, 0x1F, 0xFA, 0x60});
  cart.poke(0xC2F08D, {0xA9, kF08D, 0x20, 0x00, 0xFF, 0xAD, 0x10, 0x1F, 0x60});
  cart.poke(0xC2F3B1, {0x8D, 0x12, 0x1F, 0xA9, kF3B1, 0x20, 0x00, 0xFF, 0x60});
  cart.poke(0xC2F12C, {0xA9, kF12C, 0x20, 0x00, 0xFF, 0x60});
  cart.poke(0xC2EEDF, {0xA9, kEEDF, 0x20, 0x00, 0xFF, 0xAD, 0x11, 0x1F, 0x60});
  cart.poke(0xC2F292, {0x8D, 0x15, 0x1F, 0xA9, kF292, 0x20, 0x00, 0xFF, 0x60});
  cart.poke(0xC2F367, {0xA9, kF367, 0x20, 0x00, 0xFF, 0x60});
  cart.poke(0xC20235, {0xA9, k0235, 0x20, 0x00, 0xFF, 0x60});
  cart.poke(0xC20000, {0xA9, k0000, 0x20, 0x00, 0xFF, 0xAD, 0x13, 0x1F, 0x60});
  cart.poke(0xC202C2, {0xA9, k02C2, 0x20, 0x00, 0xFF, 0xAD, 0x14, 0x1F, 0x4A, 0x6B});
  guest_code::animation(cart);
  guest_code::visibility(cart);
  guest_code::off_screen_test(cart);
  guest_code::sound_queue(cart);
  guest_code::object_deletions(cart);
}

// The services called since the test began, in order.
inline std::vector<uint8_t> service_log() {
  return std::vector<uint8_t>(&g_ram[kLog], &g_ram[kLog] + g_ram[kLogCount]);
}

// Animation set `set`: every animation is one frame of `ticks` ticks whose
// control byte is `ctrl`; with bit 7 set, the script jumps back to that frame.
inline void one_frame_animations(GameCart &cart, uint8_t set, uint8_t ctrl, uint8_t ticks = 5) {
  const uint16_t list = uint16_t(0x8000 + 0x40 * (set & 0x3F));
  cart.poke16(0xC76087 + 2 * (set & 0x7F), list);
  const uint16_t frame = uint16_t(0x9000 + 8 * (set & 0x7F));
  for (int anim = 0; anim < 16; ++anim) cart.poke16(0xC70000 | uint16_t(list + 2 * anim), frame);
  cart.poke(0xC70000 | frame, {0x11, ticks, 0x00, 0x00, ctrl, 0xFB, 0xFF});
}

}  // namespace foe_kit
