// Battery RAM written to save.srm during play, not only at an orderly exit:
// whenever it changed, at most once a second, so a crash, a kill or a power
// cut loses at most a second of progress.
#pragma once

// Takes the battery RAM as it stands (just read from save.srm) as saved.
void host_sram_autosave_init(double now);
// Called every loop iteration; checks once a second and writes when the
// battery RAM differs from what was last written. What a write went on
// without (RtlTakeSramNotice) shows on the screen.
void host_sram_autosave_tick(double now);

// Back to program start (tests).
void host_sram_autosave_reset();
