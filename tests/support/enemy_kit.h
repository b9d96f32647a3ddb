// Test kit of the bank $C2 enemy behaviours from the hopping walker's
// handler to the wall-sticking dart ($C2:CFF8-$C2:DD03): our own 65816 code
// of them, the code the translated routines stand for; animation scripts;
// and a fixture that runs one object's handler a frame at a time over the
// guest code of the services it calls.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <set>

#include "runtime/common_cpu_infra.h"
#include "game/foe_kit.h"
#include "support/background_kit.h"
#include "support/game_kit.h"

namespace enemy_kit {

// The routines of $C2:CFF8-$C2:DD03 at their guest addresses.
void enemy_behaviours(GameCart &cart);

// One animation frame: the bytes the animation start and tick load.
struct AnimFrame {
  uint8_t duration;
  uint8_t ctrl;  // frame_ctrl: 0 plain, 1-$7F event, $80 up the end frame
};

}  // namespace enemy_kit

// The enemy code and the services it calls in the background
// fixture's cartridge; the object's record is background::kBase.
class EnemyFixture : public BackgroundFixture {
 protected:
  static constexpr uint16_t kObject = background::kBase;
  void SetUp() override;
  // Script `script` of animation set `anim_set`: its frames, an end frame
  // followed by the jump word back to the script's start. Returns where its
  // first frame lies in bank $C7 (anim_ptr once the script starts).
  uint16_t place_script(uint8_t anim_set, uint8_t script, std::initializer_list<enemy_kit::AnimFrame> frames);
  // The player's attack reaching the record's body for $C2:EEDF: the player
  // in hitbox set 1, the record in `record_set` (its anim_set, kept), boxes
  // of 8 x 8, the player 8 pixels left of the record, which is visible.
  void player_attack_reaches(uint8_t record_set, uint16_t record = kObject);
  // Set 1 and the record's set name the same boxes: attack box 1 and body
  // box 1, each 8 x 8 around its centre.
  void place_square_boxes(uint8_t record_set);
  // A ROM byte (a table the routine reads) placed and loaded.
  void place_rom(uint32_t addr24, std::initializer_list<uint8_t> bytes);
  // The object loop's call of a handler: JSR from bank $C2, D = the record,
  // 8-bit registers, DB $80.
  static uint32_t run_handler(RecompFunc handler, uint16_t record = kObject);
  static uint8_t obj(uint8_t field, uint16_t record = kObject) { return g_ram[record + field]; }
  static uint16_t obj16(uint8_t field, uint16_t record = kObject) { return word_at(record + field); }
  static uint8_t ram(uint16_t addr) { return g_ram[addr]; }
  // The block equivalence of a routine entered as the object loop enters a
  // handler (JSR from bank $C2).
  std::set<uint32_t> expect_handler_equivalence(RecompFunc routine, const std::function<void()> &prepare);

 private:
  uint16_t next_script_ = 0x1000;  // where the next script's frames go in bank $C7
};
