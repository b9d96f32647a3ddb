// Per-frame diagnostic traces of the frame runner, each switched on by an
// environment variable naming its file: byte-change traces of low work RAM
// (TARVIX_WRAM_TRACE_FILE), sound RAM (TARVIX_APURAM_TRACE_FILE) and the
// S-DSP registers (TARVIX_DSPREG_TRACE_FILE), and the raw PCM the S-DSP
// produced (TARVIX_DSPOUT).
#pragma once

// Appends this frame's part of every trace that is on.
void rtl_frame_traces_run();
// Closes the files; the switches are read again on the next frame.
void rtl_frame_traces_reset();
