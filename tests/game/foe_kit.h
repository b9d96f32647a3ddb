// The foe tests' kit: stand-ins for the hit-detection services the first
// enemy group's foes call, each logging its number in call order and
// answering from a byte a test sets; animation sets of one frame; and the
// fixture every foe and effect-object test derives from.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/common_cpu_infra.h"
#include "runtime/interp_bridge_diag.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace foe_kit {

constexpr uint16_t kAttackHits = 0x1F10;   // $C2:F08D's answer: Z from it
constexpr uint16_t kBodyStruck = 0x1F11;   // $C2:EEDF's answer
constexpr uint16_t kMaskGiven = 0x1F12;    // the last mask $C2:F3B1 was given
constexpr uint16_t kDirection = 0x1F13;    // $C2:0000's answer
constexpr uint16_t kObjectMaskGiven = 0x1F15;  // the last mask $C2:F292 was given
constexpr uint16_t kLogCount = 0x1F20, kLog = 0x1F21;

enum Service : uint8_t { kF08D = 1, kF3B1, kF12C, kEEDF, kF367, k0235, k0000, kF292 };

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
  guest_code::animation(cart);
  guest_code::visibility(cart);
  // The drawing the visibility test runs into returns with the accumulator
  // 8-bit, as the game's drawing code leaves it for object code.
  cart.poke(0xC01F57, {0xE2, 0x20, 0x6B});
  guest_code::off_screen_test(cart);
  guest_code::sound_queue(cart);
  guest_code::object_deletions(cart);
}

// The interpreter must not bounce into the translations at the stand-ins'
// entries either, so that both sides of an equivalence run take the
// stand-ins (reset with the bridge).
inline void exclude_stand_in_translations() {
  static constexpr uint32_t kEntries[] = {0xC2F08D, 0xC2F3B1, 0xC2F12C, 0xC2EEDF,
                                          0xC2F292, 0xC2F367, 0xC20235, 0xC20000};
  interp_bridge_set_lle_bounce_exclusions(kEntries, int(sizeof kEntries / sizeof kEntries[0]));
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

// The foe tests' fixture: a cartridge of the kit's services and the ROM
// tables the test adds, and the foe in the first record of main_object_pool.
class FoeFixture : public GameFixture {
 protected:
  static constexpr uint16_t kFoe = pool::kMain;
  static constexpr uint16_t kCameraX = 0x1EB5, kCameraY = 0x1EB8;

  GameCart cart;  // the test's cartridge, kept for its block equivalence runs

  void SetUp() override {
    GameFixture::SetUp();
    foe_kit::place_services(cart);
    place_tables();
    load(cart);
  }
  // The tables and code the routine under test reads, placed in `cart`.
  virtual void place_tables() {}
  // An object of the pools in use in `state` at (x, y); D = its record with
  // 8-bit registers, as the object loop calls its handler.
  static void place_object(uint16_t record, uint8_t state, uint16_t x, uint16_t y) {
    set_widths(1, 1);
    g_cpu.D = record;
    set_object(record, field::kInUse, 1);
    set_object(record, field::kState, state);
    set_object16(record, field::kX, x);
    set_object16(record, field::kY, y);
  }
  // The foe so, and the camera at (camera_x, camera_y).
  static void place_foe(uint8_t state, uint16_t x, uint16_t y, uint16_t camera_x = 0, uint16_t camera_y = 0) {
    place_object(kFoe, state, x, y);
    set_object16(kCameraX, 0, camera_x);
    set_object16(kCameraY, 0, camera_y);
  }
  // Every tile lookup answers `attribute`: tile_attribute_ptr names $7E:3000.
  static void answer_every_tile(uint8_t attribute) {
    g_ram[0xE6] = 0x00;
    g_ram[0xE7] = 0x30;
    g_ram[0xE8] = 0x7E;
    g_ram[0x3000] = attribute;
  }
  // One frame of a handler or state routine: the object loop's JSR from
  // bank $C2 with 8-bit registers (the drawing leaves the accumulator 8-bit).
  static uint32_t frame_of(RecompFunc routine) {
    set_widths(1, 1);
    return call_near(routine, 0xC2);
  }
};
