// Test kit of the background map builder of bank $C0: our own 65816 code
// of the map routines, assembled by hand, a metatile table, and test maps
// whose every word tells where it came from.
#pragma once

#include <cstdint>
#include <vector>

#include "support/game_kit.h"

namespace map_kit {

constexpr uint32_t kPages = 0x2800, kScreenMapA = 0x2000;
constexpr uint32_t kMapData = 0xC19180;  // $81:9180 shows the ROM of bank $C1

// The metatile table at $C3:8000: metatile m's four tile words are
// $1000 + 4m + corner (top-left, top-right, bottom-left, bottom-right).
constexpr uint32_t kMetatileTable = 0xC38000;
inline uint16_t tile_word(uint16_t metatile, int corner) { return uint16_t(0x1000 + 4 * metatile + corner); }

// The map routines at their guest addresses: the page lookup and stamping
// ($C0:2C5A-$C0:2CF1), the build entries and the stamping pass
// ($C0:2B70-$C0:2C5E), the strip pass with its splitters and renderers
// ($C0:2854-$C0:2A7F, $C0:2CF2 on); and the metatile table.
void map_routines(GameCart &cart);

// A map of the test cartridge: its layer byte and runs. Run r's word n is
// metatile 64 (r + 1) + n, so that every word tells where it came from.
struct TestRun {
  uint8_t direction, count;
  uint16_t x, y;
};
struct TestMap {
  uint8_t number, layer;
  std::vector<TestRun> runs;
};

// Where poke_map puts map m's descriptor (kDescriptors + $40 m) and run data in the map bank.
constexpr uint16_t kDescriptors = 0x0400, kRunDataBase = 0x1000;

// Word n of run r.
uint16_t run_word(uint8_t run, uint16_t index);

// The map's descriptor and run data in the map bank.
void poke_map(GameCart &cart, const TestMap &map);

// The page the screen names in screen_map_a ($2000) or screen_map_b ($2400).
uint8_t page_of(uint16_t screen_map, uint32_t screen);

// Both screen maps, every screen naming its own page.
void fill_screen_maps();

// The work-RAM offset of the map word at stage position (x, y).
uint32_t map_word_offset(uint16_t screen_map, uint16_t x, uint16_t y);

// The metatile table's long pointer at $00E3, where the renderers read it.
void set_metatile_table();

}  // namespace map_kit
