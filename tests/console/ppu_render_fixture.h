// A fresh picture unit with every module-level switch of the renderer put
// back after each test, and helpers that build analytic scenes: layers whose
// pixel at each layer column is a known function of the column, solid tiles,
// sprites at known places, and colour RAM where colour i is the 15-bit value
// i, so an output pixel names the colour index that produced it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "console/ppu.h"
#include "console/ppu_line.h"
#include "console/ppu_raster.h"
#include "console/ppu_widescreen.h"
#include "console/ppu_wlog.h"
#include "tools/ppu_scene.h"

struct PpuFree {
  void operator()(Ppu *ppu) const { ppu_free(ppu); }
};
using PpuHandle = std::unique_ptr<Ppu, PpuFree>;

// 8-bit output of a 5-bit component at brightness b.
inline uint32_t expand5(int c, int brightness = 15) { return uint32_t(((c << 3) | (c >> 2)) * brightness / 15); }

// Output pixel of a BGR555 colour.
inline uint32_t rgb_of(uint16_t colour, int brightness = 15) {
  return expand5(colour & 31, brightness) << 16 | expand5((colour >> 5) & 31, brightness) << 8 |
         expand5((colour >> 10) & 31, brightness);
}

// Colour index of an output pixel when cgram[i] = i (black is index 0).
inline int index_of(uint32_t pixel) { return int(((pixel >> 16) & 0xFF) >> 3 | (((pixel >> 8) & 0xFF) >> 3) << 5); }

class PpuRenderTest : public ::testing::Test {
 protected:
  PpuHandle handle{ppu_init()};
  Ppu *ppu = handle.get();

  void SetUp() override {
    ASSERT_NE(ppu, nullptr);
    ppu_reset(ppu);
    g_snes_ppu_dbg_layer_mask = 0xFF;
    ppu_rasterReset();
    ppu_wlog_reset();
    ppu_ws_reset_switches();
    reg(0x00, 0x0F);
  }
  void TearDown() override {
    g_snes_ppu_dbg_layer_mask = 0xFF;
    ppu_rasterReset();
    ppu_wlog_reset();
  }

  void reg(uint8_t address, uint8_t value) { ppu_write(ppu, address, value); }
  void identity_cgram() {
    for (int i = 0; i < 256; ++i) ppu->cgram[i] = uint16_t(i);
  }

  SceneFrame render(int extra = 0, uint32_t flags = 1) { return scene_render(ppu, extra, flags); }
  // Renders with the extra columns and widescreen bands as they are set
  // (a new extra width would clear the bands).
  SceneFrame render_as_set(uint32_t flags = 1) {
    SceneFrame f;
    f.width = 256 + 2 * ppu->extra_space;
    f.height = 224;
    f.pixels.assign(size_t(f.width) * 224, 0);
    PpuBeginDrawing(ppu, f.pixels.data(), uint32_t(f.width) * 4, flags);
    for (int line = 0; line <= 224; ++line) ppu_runLine(ppu, line);
    PpuBeginDrawing(ppu, nullptr, 0, flags);
    return f;
  }
  static uint32_t at(const SceneFrame &f, int x, int row) {
    return f.pixels[size_t(row) * size_t(f.width) + size_t(x + (f.width - 256) / 2)];
  }
  static int index_at(const SceneFrame &f, int x, int row) { return index_of(at(f, x, row)); }

  // One 8x8 character row, pixel c of the row being value[c].
  void put_char_row(uint32_t base, int bpp, int character, int row, const int value[8]) {
    uint16_t w[4] = {0, 0, 0, 0};
    for (int c = 0; c < 8; ++c)
      for (int plane = 0; plane < bpp; ++plane)
        if ((value[c] >> plane) & 1) w[plane / 2] |= uint16_t(1u << ((plane & 1) * 8 + 7 - c));
    const uint32_t stride = bpp == 8 ? 32 : bpp == 4 ? 16 : 8;
    for (int pair = 0; pair < bpp / 2; ++pair)
      ppu->vram[(base + stride * uint32_t(character) + uint32_t(row) + 8u * uint32_t(pair)) & 0x7FFF] = w[pair];
  }
  // A character whose every pixel has one value.
  void solid_char(uint32_t base, int bpp, int character, int value) {
    const int row[8] = {value, value, value, value, value, value, value, value};
    for (int r = 0; r < 8; ++r) put_char_row(base, bpp, character, r, row);
  }
  void fill_map(uint32_t base, int words, uint16_t entry) {
    for (int i = 0; i < words; ++i) ppu->vram[(base + uint32_t(i)) & 0x7FFF] = entry;
  }

  // Ruler layer: a 64-column map (two screens) whose map column k uses
  // character k, pixel c of that character having value (c + k) mod
  // (colours - 1) + 1, and palette k / 8 (4bpp) or k / 4 mod 8 (2bpp); every
  // map row is the same. Each layer column then has a colour index that
  // changes with every shift of 1, 8 or 256 columns.
  static int ruler_index(int bpp, int h) {
    h &= 511;
    const int k = h >> 3, c = h & 7;
    if (bpp == 4) return ((k >> 3) & 7) * 16 + (c + k) % 15 + 1;
    return ((k >> 2) & 7) * 4 + (c + k) % 3 + 1;
  }
  void make_ruler(int layer, int bpp, uint32_t map_base, uint32_t char_base) {
    for (int k = 0; k < 64; ++k) {
      int row[8];
      for (int c = 0; c < 8; ++c) row[c] = (bpp == 4 ? (c + k) % 15 : (c + k) % 3) + 1;
      for (int r = 0; r < 8; ++r) put_char_row(char_base, bpp, k, r, row);
      const int palette = bpp == 4 ? (k >> 3) & 7 : (k >> 2) & 7;
      const uint32_t screen = map_base + (k >= 32 ? 1024 : 0);
      for (int y = 0; y < 32; ++y) ppu->vram[screen + 32 * y + (k & 31)] = uint16_t(k | palette << 10);
    }
    ppu->regs.bgsc[layer] = uint8_t((map_base / 1024) << 2 | 1);
    set_char_base(layer, char_base);
  }
  void set_char_base(int layer, uint32_t char_base) {
    uint8_t &nba = layer < 2 ? ppu->regs.bg12nba : ppu->regs.bg34nba;
    const int shift = (layer & 1) * 4;
    nba = uint8_t((nba & ~(15 << shift)) | (char_base / 4096) << shift);
  }
  // Sprite s: 9-bit X, Y, tile, attribute byte (bits 1-3 palette, 4-5
  // priority, 6-7 flips) and size bit.
  void sprite(int s, int x, int y, int tile, uint8_t attributes, bool large = false) {
    ppu->oam[s * 2] = uint16_t((x & 0xFF) | (y & 0xFF) << 8);
    ppu->oam[s * 2 + 1] = uint16_t(tile | attributes << 8);
    uint8_t &hi = ppu->high_oam[s >> 2];
    const int shift = (s & 3) * 2;
    hi = uint8_t((hi & ~(3 << shift)) | (((x >> 8) & 1) | (large ? 2 : 0)) << shift);
  }
  // Every sprite below the picture (Y 240).
  void hide_sprites() {
    for (int s = 0; s < 128; ++s) sprite(s, 0, 240, 0, 0);
  }
};

// Mode 7: a 128 x 128 map of tiles (low bytes of words 0-16383) and 256
// characters of 8 x 8 pixels (high bytes). Map tile (tx, ty) is
// (3 tx + ty) mod 4 + 1, and character n is a solid colour 16 n + 1, so a
// picture that is mirrored instead of rotated is told apart.
class PpuMode7 : public PpuRenderTest {
 protected:
  static int map_tile(int tx, int ty) { return (3 * tx + ty) % 4 + 1; }
  static int map_colour(int mx, int my) { return 16 * map_tile((mx >> 3) & 127, (my >> 3) & 127) + 1; }

  void SetUp() override {
    PpuRenderTest::SetUp();
    identity_cgram();
    for (uint32_t i = 0; i < 0x4000; ++i) {
      const uint32_t character = i / 64;
      const int pixel = character >= 1 && character <= 4 ? int(16 * character + 1) : character == 0 ? 0x33 : 0;
      ppu->vram[i] = uint16_t(pixel << 8 | map_tile(int(i % 128), int(i / 128)));
    }
    reg(0x05, 0x07);
    reg(0x2C, 0x01);
  }
  void matrix(int a, int b, int c, int d) {
    ppu->regs.m7matrix[kM7A] = int16_t(a);
    ppu->regs.m7matrix[kM7B] = int16_t(b);
    ppu->regs.m7matrix[kM7C] = int16_t(c);
    ppu->regs.m7matrix[kM7D] = int16_t(d);
  }
};
