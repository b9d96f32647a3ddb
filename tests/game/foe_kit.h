// The foe tests' kit: the guest code of the services the first enemy
// group's foes call, animation sets of one frame, and the fixture every foe
// and effect-object test derives from.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "runtime/common_cpu_infra.h"
#include "support/game_kit.h"
#include "support/guest_code.h"
#include "support/object_attack_kit.h"

namespace foe_kit {

// The hit services the foes call (the attack test, the body hit test, the
// damage exchange, the object helpers) and the kernel and object services,
// in guest code.
inline void place_services(GameCart &cart) {
  object_attack_kit::hit_services(cart);
  guest_code::body_hit_test(cart);
  guest_code::animation(cart);
  guest_code::visibility(cart);
  // The drawing the visibility test runs into returns with the accumulator
  // 8-bit, as the game's drawing code leaves it for object code.
  cart.poke(0xC01F57, {0xE2, 0x20, 0x6B});
  guest_code::off_screen_test(cart);
  guest_code::sound_queue(cart);
  guest_code::object_deletions(cart);
}

// A state table of bank $C2 at `table`: the routines of `states` in order.
inline void state_table(GameCart &cart, uint16_t table, std::initializer_list<uint16_t> states) {
  uint32_t entry = 0xC20000 | table;
  for (const uint16_t state : states) {
    cart.poke16(entry, state);
    entry += 2;
  }
}

// Our guest code of a type handler with off-screen test at $C2:`h` and its
// state table, the routines of `states` in bank $C2, at h + $10.
inline void offscreen_handler(GameCart &cart, uint16_t h, std::initializer_list<uint16_t> states) {
  const uint16_t table = uint16_t(h + 0x10);
  cart.poke(0xC20000 | h, {0x22, 0xFE, 0x00, 0xC1, 0xB0, 0x05, 0xA6, 0x01, 0x7C, uint8_t(table), uint8_t(table >> 8),
                           0x22, 0x4E, 0x08, 0xC1, 0x60});
  state_table(cart, table, states);
}

// Our guest code of a type handler without off-screen test at $C2:`h`
// (LDX state / JMP (table,X)) and its state table at h + 5.
inline void table_handler(GameCart &cart, uint16_t h, std::initializer_list<uint16_t> states) {
  const uint16_t table = uint16_t(h + 5);
  cart.poke(0xC20000 | h, {0xA6, 0x01, 0x7C, uint8_t(table), uint8_t(table >> 8)});
  state_table(cart, table, states);
}

// Our guest code of the crashing flyer's handler at $C2:CD8E, which lays
// the off-screen test out with the state jump last, and its state table at
// $CD9E.
inline void crashing_flyer_handler(GameCart &cart) {
  cart.poke(0xC2CD8E, {0x22, 0xFE, 0x00, 0xC1, 0x90, 0x05, 0x22, 0x4E, 0x08, 0xC1, 0x60, 0xA6, 0x01, 0x7C, 0x9E, 0xCD,
                       0xA4, 0xCD, 0xDD, 0xCD, 0x92, 0xCE});
}

// The first frame of `animation` in a set of one_frame_animations placed
// from `frames` on in bank $C7.
constexpr uint16_t own_frame(uint16_t frames, uint8_t animation) { return uint16_t(frames + 8 * animation); }

// Animation set `set`: every animation is one frame of `ticks` ticks whose
// control byte is `ctrl`; with bit 7 set, the script jumps back to that frame.
// Each animation has a frame of its own (own_frame), whose sprite frame is
// $10 + its number, so the one started shows in the frame pointer and no
// two load the same bytes.
inline void one_frame_animations(GameCart &cart, uint8_t set, uint8_t ctrl, uint8_t ticks, uint16_t frames) {
  const uint16_t list = uint16_t(0x8000 + 0x40 * (set & 0x3F));
  cart.poke16(0xC76087 + 2 * (set & 0x7F), list);
  for (uint8_t anim = 0; anim < 16; ++anim) {
    const uint16_t frame = own_frame(frames, anim);
    cart.poke16(0xC70000 | uint16_t(list + 2 * anim), frame);
    cart.poke(0xC70000 | frame, {uint8_t(0x10 + anim), ticks, 0x00, 0x00, ctrl, 0xFB, 0xFF});
  }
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
    // The foes' own guest code lies only in the cartridges of their walks.
    walk_every_scenario(false);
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
