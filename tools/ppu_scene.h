// Picture-unit scenes: a short text description of registers and memory
// fills, rendered through the line renderer into a frame of 224 rows.
//
// One command per line, numbers in hexadecimal unless noted, '#' starts a
// comment:
//   reg A V               write V to register $21A (A may be given as 21xx)
//   vram A N W...         N words from word address A, cycling through W...
//   cgram I N C...        N colours from index I
//   oam I N W...          N words of the low sprite table from word I
//   hioam I N B...        N bytes of the high sprite table from byte I
//   extra N               extra columns on each side (decimal)
//   flags F               render flags of the frame
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

struct Ppu;

struct SceneSettings {
  int extra = 0;
  uint32_t render_flags = 1;
};

struct SceneFrame {
  int width = 0;   // 256 + 2 × extra
  int height = 0;  // 224
  std::vector<uint32_t> pixels;
};

// Applies one command; false with a message naming the problem.
bool scene_apply(Ppu *ppu, SceneSettings *settings, const std::string &command, std::string *error);
// Applies every line of `in`; the message carries the line number.
bool scene_load(Ppu *ppu, SceneSettings *settings, std::istream &in, std::string *error);
// Renders lines 0-224 with `extra` columns on each side.
SceneFrame scene_render(Ppu *ppu, int extra, uint32_t render_flags);
// CRC-32 of the frame's rows, pixels as little-endian 32-bit words.
uint32_t scene_crc(const SceneFrame &frame);
