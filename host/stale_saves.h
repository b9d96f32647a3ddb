// Saves cut off mid-write (the program killed or the power lost) leave their
// temporary files in the save directories; start-up clears them away.
#pragma once

// Removes the temporaries of save-slot files, their thumbnails and records
// whose writing process is gone (beside the files that links among them lead
// to, too), of the autosaves set aside with theirs, and those of battery
// writes, with one line on standard error when there were any; the count
// removed.
int host_remove_stale_save_temporaries();
