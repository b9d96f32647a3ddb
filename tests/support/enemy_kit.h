// Test kit of the bank $C2 enemy behaviours from the hopping walker's
// handler to the wall-sticking dart ($C2:CFF8-$C2:DD03): our own 65816 code
// of them, the code the translated routines stand for; stand-ins for the hit
// routines they call, which count their calls; animation scripts; and a
// fixture that runs one object's handler a frame at a time.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "runtime/common_cpu_infra.h"
#include "support/background_kit.h"
#include "support/game_kit.h"

namespace enemy_kit {

// Work RAM the hit stand-ins read and count in (bank $80 mirrors it).
namespace stub {
constexpr uint16_t kPlayerHit = 0x1F00;      // $C2:F08D returns Z from this byte (non-zero: a hit)
constexpr uint16_t kAttackHit = 0x1F01;      // $C2:EEDF returns Z from this byte
constexpr uint16_t kOutOfRange = 0x1F02;     // $C2:02C2 returns its bit 0 in the carry
constexpr uint16_t kPlayerTests = 0x1F08;    // calls of $C2:F08D
constexpr uint16_t kAttackTests = 0x1F09;    // calls of $C2:EEDF
constexpr uint16_t kHitOnPlayerMask = 0x1F0A;  // A at the last call of $C2:F3B1
constexpr uint16_t kHitsOnPlayer = 0x1F0B;     // calls of $C2:F3B1
constexpr uint16_t kHitOnObjectMask = 0x1F0C;  // A at the last call of $C2:F292
constexpr uint16_t kHitsOnObject = 0x1F0D;     // calls of $C2:F292
constexpr uint16_t kFullHits = 0x1F0E;         // calls of $C2:F367
constexpr uint16_t kForgets = 0x1F0F;          // calls of $C2:F12C
constexpr uint16_t kKnockbacks = 0x1F10;       // calls of $C2:0235
}  // namespace stub

// The routines of $C2:CFF8-$C2:DD03 at their guest addresses.
void enemy_behaviours(GameCart &cart);

// The hit routines and the camera-range test as the stand-ins above.
void hit_stand_ins(GameCart &cart);

// One animation frame: the bytes the animation start and tick load.
struct AnimFrame {
  uint8_t duration;
  uint8_t ctrl;  // frame_ctrl: 0 plain, 1-$7F event, $80 up the end frame
};

}  // namespace enemy_kit

// The enemy code, the stand-ins and the visibility tests in the background
// fixture's cartridge; the object's record is background::kBase.
class EnemyFixture : public BackgroundFixture {
 protected:
  static constexpr uint16_t kObject = background::kBase;
  void SetUp() override;
  // Script `script` of animation set `anim_set`: its frames, an end frame
  // followed by the jump word back to the script's start.
  void place_script(uint8_t anim_set, uint8_t script, std::initializer_list<enemy_kit::AnimFrame> frames);
  // A ROM byte (a table the routine reads) placed and loaded.
  void place_rom(uint32_t addr24, std::initializer_list<uint8_t> bytes);
  // The object loop's call of a handler: JSR from bank $C2, D = the record,
  // 8-bit registers, DB $80.
  static uint32_t run_handler(RecompFunc handler, uint16_t record = kObject);
  static uint8_t obj(uint8_t field, uint16_t record = kObject) { return g_ram[record + field]; }
  static uint16_t obj16(uint8_t field, uint16_t record = kObject) { return word_at(record + field); }
  static uint8_t ram(uint16_t addr) { return g_ram[addr]; }

 private:
  uint16_t next_script_ = 0x1000;  // where the next script's frames go in bank $C7
};
