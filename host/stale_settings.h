// The program's own files outside its saves (rom.cfg, keybinds.ini and the
// active config.ini) are replaced through a temporary file each, which a write
// cut off (the program killed, the power lost) leaves behind for good;
// start-up clears them away as it does the saves'.
#pragma once

// Removes the temporaries of those three files whose writing process is gone
// (beside the files that links among them lead to, too), with one line on
// standard error when there were any; the count removed.
int host_remove_stale_settings_temporaries();
