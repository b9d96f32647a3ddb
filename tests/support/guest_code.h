// Our own 65816 code of the routines that other routines call, written
// from their descriptions and assembled by hand; each puts one group into
// a cartridge at its guest addresses, so a test cartridge holds its callees
// too and the interpreter can resume inside them.
#pragma once

#include "support/game_kit.h"

namespace guest_code {

// The free-record search of small_object_pool at $C1:07B5.
void small_pool_search(GameCart &cart);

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

// The sound pump at $C0:1586 and the producers at $C0:1606 and $C0:1631.
void sound_queue(GameCart &cart);

// The random generator at $C1:01D3.
void random_generator(GameCart &cart);

// The player's input routines: the down-held test at $C1:16A1, the empty
// state at $C1:170B, the walk input at $C1:1785, the motion-command
// detectors at $C1:1958, $C1:19C1 and $C1:1A2A, the classifier at $C1:1C5D.
void player_input(GameCart &cart);

// The task queueing at $C0:0159 and the restart of task $C0:1293 at $C0:127E.
void task_queueing(GameCart &cart);

// The six movers at $C1:01ED-$C1:0296.
void movers(GameCart &cart);

// The child spawners at $C1:011F and $C1:0166 (they call the small pool's search).
void spawners(GameCart &cart);

// The four free-slot searches at $C1:07B5, $C1:07F4, $C1:080D and $C1:0826 with their found exit at $C1:07E7.
void pool_searches(GameCart &cart);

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

}  // namespace guest_code
