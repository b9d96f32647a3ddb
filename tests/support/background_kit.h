// Background map fixtures of the translated game's tests: our guest code
// of the tile lookup, the probes, their translated responses and the
// collision passes in a synthetic cartridge, and tiles placed in the stage's
// screen map and pages.
#pragma once

#include <cstdint>
#include <vector>

#include "support/game_kit.h"

namespace background {
constexpr uint16_t kBase = 0x1780;  // the probing object's record
constexpr uint8_t kOamAttr = 0x14, kXSpeed = 0x1A, kYSpeed = 0x1C, kPrevX = 0x23, kPrevY = 0x25, kShape = 0x27,
                  kProbeX = 0x29, kProbeY = 0x2A, kContactFlags = 0x2B, kAirborne = 0x2D, kWallAttr = 0x2E,
                  kFloorAttr = 0x2F;
constexpr uint32_t kAttributes = 0xC3FFF0;  // tile_attribute_ptr: the table ends past the bank
constexpr uint16_t kFloorTable = 0x0426, kCeilingTable = 0x0592, kWallTable = 0x0644;
constexpr uint16_t kFloorNone = 0x04A8, kVerticalSnap = 0x0564, kCeilingNone = 0x0612, kWallNone = 0x06C4,
                   kHorizontalSnap = 0x06C7;
// A response of the cartridge, run by the interpreter: STA $20 / STX $22 /
// STY $24 / LDA #1 / RTS (contact).
constexpr uint16_t kRecorder = 0x04C0;
constexpr uint16_t kSeenA = 0x20, kSeenX = 0x22, kSeenY = 0x24;

// The single-point probes at $C1:06E6-$C1:0787 with the tile lookup they share.
void single_point_probes(GameCart &cart);
// The tile lookup, probes, responses and single-point probes; every
// response table entry the class's no-contact response.
GameCart tile_cart();
// With the collision passes at $C1:02B4-$C1:03FF as well, alone or placed in a cart.
GameCart collision_cart();
void collision_services(GameCart &cart);
void set_response(GameCart &cart, uint16_t table, int cls, uint16_t routine);
}  // namespace background

class BackgroundFixture : public GameFixture {
 protected:
  GameCart cart = background::collision_cart();
  std::vector<RamChange> map_bytes;  // the placed tiles' screen entries and map words

  void SetUp() override;
  // The map in work RAM and tile_attribute_ptr, again after a reset.
  void write_map() const;
  // The tile under map point (mx, my), by the layout of the screen map and
  // its pages: screen entry, page, map word and the word's attribute.
  void place_tile(uint16_t mx, uint16_t my, uint8_t page, uint16_t word, uint8_t attribute);
  // A probe as a pass calls it: m = 1, x = 0, D = 0, X = the object's base.
  static void probe_entry(int8_t probe_x, int8_t probe_y);
  static void place_object(uint16_t x, uint16_t y);
};
