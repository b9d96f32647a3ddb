// Our own 65816 code of the routines that other routines call, written
// from their descriptions and assembled by hand; each puts one group into
// a cartridge at its guest addresses, so a test cartridge holds its callees
// too and the interpreter can resume inside them.
#pragma once

#include <cstdint>
#include <vector>

#include "support/game_kit.h"

namespace guest_code {

// The free-record search of small_object_pool at $C1:07B5.
void small_pool_search(GameCart &cart);

// The shared sprite slots' take at $C1:0859 and release at $C1:0891.
void sprite_slots(GameCart &cart);

// The stage-condition test at $C7:5D2D.
void stage_condition(GameCart &cart);

// The off-screen test at $C1:00FE.
void off_screen_test(GameCart &cart);

// The same-type list walks at $C1:001D and $C1:005E.
void same_type_lists(GameCart &cart);

// The deletions at $C1:083F and $C1:084E.
void object_deletions(GameCart &cart);

// The animation start and tick at $C0:1E8F and $C0:1E6D with their frame load at $C0:1EAC.
void animation(GameCart &cart);

// The VRAM transfer queue: lists at $C0:1C9C, frame graphics at $C0:1CF7, the split at $C0:1D99.
void transfer_queue(GameCart &cart);

// The visibility tests at $C0:1EDE-$C0:1F56; the sprite drawing at $C0:1F57 is a bare RTL.
void visibility(GameCart &cart);

// The palette loader at $C0:23DB.
void palette_loader(GameCart &cart);

// The sound pump at $C0:1586 and the producers at $C0:1606 and $C0:1631.
void sound_queue(GameCart &cart);

// The player's held-state services: hold at $C1:1B31, release at
// $C1:1B54, damage of the held player at $C1:1B9E.
void held_state(GameCart &cart);

// The input-event query at $C1:0788 and the cycle step at $C1:0000.
void input_query(GameCart &cart);

// The random generator at $C1:01D3.
void random_generator(GameCart &cart);

// The player's input routines: the down-held test at $C1:16A1, the empty
// state at $C1:170B, the walk input at $C1:1785, the motion-command
// detectors at $C1:1958, $C1:19C1 and $C1:1A2A, the classifier at $C1:1C5D.
void player_input(GameCart &cart);

// The hit-timer countdown at $C1:17B1 and the attack input from $C1:17B8
// (entry $C1:17CC) to $C1:186E.
void attack_input(GameCart &cart);

// Animation scripts that tell which animation was started: script A of
// animation set 0 begins at $C7:8000 + A, so `anim_ptr` names it.
void numbered_animations(GameCart &cart);
// The same for animation set `set`: its list at $C7:`list`, script A at $C7:`scripts` + A.
void numbered_animations(GameCart &cart, uint8_t set, uint16_t list, uint16_t scripts);

// The task queueing at $C0:0159 and the restart of task $C0:1293 at $C0:127E.
void task_queueing(GameCart &cart);

// The reset stub at $00:FF98 and the reset routine at $C0:0000 with the
// scheduler's passes over slots 0 to 5, its task start and its resume.
// What lies between the slot step and slot 6's head at $C0:00D1 is not
// known, so slot 6's part, $C0:00CC-$C0:00E4, is not placed.
void reset_and_scheduler(GameCart &cart);

// The six movers at $C1:01ED-$C1:0296.
void movers(GameCart &cart);

// One free-record search of the object pools, as the cartridge holds it
// (its found exit is the shared one at $07E7).
std::vector<uint8_t> pool_search(uint16_t entry, uint16_t first, uint16_t size, uint16_t end);

// The four free-record searches at $C1:07B5, $C1:07F4, $C1:080D and $C1:0826 with their found exit.
void pool_searches(GameCart &cart);

// The random generator's seed word after one draw from the given one; the
// draw's result is its low byte.
inline uint16_t random_seed_after(uint16_t seed) {
  const uint8_t high = uint8_t(uint16_t(3 * seed) >> 8);
  return uint16_t(high << 8 | uint8_t(high + seed));
}

// The walking foe's attack-range and ground checks at $C2:0BE4 and
// $C2:0C0B and its range randomiser at $C2:0C2E.
void walker_checks(GameCart &cart);

// The walking foe's wait and walk sub-states, $C2:0635-$C2:07B6.
void walker_substates(GameCart &cart);

// The walking foe's back-off walk and attack, $C2:07B7-$C2:08E7, and its fall, $C2:0906-$C2:0930.
void walker_actions(GameCart &cart);

// The solid-object tests: the overlaps at $C2:F460 and $C2:F550, the
// push-outs at $C2:F643, $C2:F72C and $C2:F7DE, the long entry at $C2:F8AE.
void solid_objects(GameCart &cart);

// The child spawners at $C1:011F and $C1:0166 (they call the small pool's search).
void spawners(GameCart &cart);

// The timed effect's starts at $C0:63F7 and $C0:63FD.
void timed_effect(GameCart &cart);

// The re-arming at $C2:F12C and the box-overlap test at $C2:F13A.
void box_overlap(GameCart &cart);

// The body hit test at $C2:EE76-$C2:F07A (entries $EED5 and $EEDF); it
// calls the overlap test of box_overlap.
void body_hit_test(GameCart &cart);

// The object attack against the player at $C2:F07B-$C2:F12B (entry $F08D);
// it calls the overlap test of box_overlap.
void object_attack_test(GameCart &cart);

// The damage exchange at $C2:F237-$C2:F413 and the hit spark at $C2:F414.
void damage_exchange(GameCart &cart);

// The object helpers of bank $C2: direction, facing, distances, knockback
// side, falling step, camera ranges and the forwarders ($C2:0000-$C2:0435).
void object_helpers(GameCart &cart);

// The hit reactions of the walking foe ($C2:0C5B) and the shooter ($C2:0E7E).
void hit_reactions(GameCart &cart);

// The walking foe's type handler at $C2:04D8 and its step dispatcher at
// $C2:0AE9; their jump tables are placed at $C2:9E00 and $C2:9E80.
void walking_foe_handler(GameCart &cart);

// The object update loop at $C2:02DA; its type table at $C2:030D is the test's.
void object_loop(GameCart &cart);

// The part spawner at $C2:33D9 and the item drop at $C2:36E5.
void part_spawner_and_item_drop(GameCart &cart);

// The player bank's sprite objects: the uploading one at $C1:4132-$C1:41BE
// and the scripted one at $C1:41EB-$C1:424D.
void sprite_objects(GameCart &cart);

// The pickup actor at $C7:58BD.
void pickup_actor(GameCart &cart);

// A table of word addresses at table24 for a JMP (table,X) whose entry n
// (at X = 2n) leads to a stub of its own at $9000 + 8n of the table's bank
// that stores jump_mark(n) at kJumpMark and returns (RTS): the entry taken
// shows, and an entry read through the wrong index or byte goes elsewhere.
constexpr uint16_t kJumpMark = 0x1F00;
inline uint8_t jump_mark(int entry) { return uint8_t(0x70 + entry); }
void marked_jump_table(GameCart &cart, uint32_t table24, int entries);

}  // namespace guest_code
