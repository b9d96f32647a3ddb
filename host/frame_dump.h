// The frame dump: for every frame in a chosen range, the work RAM with its
// CRC-32 and, when asked, the picture as a BMP and the picture unit's memories
// and main registers, into one directory (--framedump).
#pragma once

#include <cstdint>

struct Ppu;

constexpr int kFrameDumpDirSize = 512;  // 511 characters and the terminator

extern char g_framedump_dir[kFrameDumpDirSize];
extern uint32_t g_framedump_start, g_framedump_end;  // inclusive
extern int32_t g_framedump_pixels;

// Reads the FRAMEDUMP_* settings, creates the directory and installs the
// runtime's per-frame callback.
void FrameDump_Init(const char *dir);
// Work RAM (128 KiB) of the frame just run: frame_N.json and frame_N_wram.bin.
void framedump_callback(uint32_t frame, const uint8_t *wram);
// The composed picture: frame_N.bmp (pixels on).
void FrameDump_Present(uint32_t frame, const uint32_t *pixels, int pitch, int width, int height);
// VRAM, CGRAM and the main registers (pixels and FRAMEDUMP_VIDEO on).
void FrameDump_Ppu(uint32_t frame, const Ppu *ppu);
// Back to the state before FrameDump_Init (tests).
void framedump_reset();
