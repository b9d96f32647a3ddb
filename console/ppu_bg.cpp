#include "console/ppu_bg.h"

#include <algorithm>

#include "console/ppu_policy.h"
#include "console/ppu_sprites.h"
#include "console/ppu_tiles.h"
#include "console/ppu_windows.h"

namespace {

constexpr uint32_t kVramMask = kPpuVramWords - 1;
constexpr int kOrigin = kPpuLineOrigin;

// Mode 0: each layer gets its own 32 colours on top of these words.
constexpr uint16_t kMode0High[4] = {0xC000, 0xB100, 0x3200, 0x3100};
constexpr uint16_t kMode0Low[4] = {0x8000, 0x7100, 0x1200, 0x1100};
constexpr uint16_t kBg1High = 0xC000, kBg1Low = 0x8000;
constexpr uint16_t kBg2High = 0xB100, kBg2Low = 0x7100;
constexpr uint16_t kMode7Word = 0x5000;

int mosaic_flag(const Ppu *ppu, int layer) {
  const uint8_t m = ppu->regs.mosaic;
  return (m >> 4) == 0 ? 0 : (m >> layer) & 1;
}

uint16_t *target_line(Ppu *ppu, int sub) { return sub ? ppu->bg_line_sub : ppu->bg_line_main; }

// Mode 3's BG1: 256-colour tiles, pixel value straight into the colour index.
void draw_8bpp_line(Ppu *ppu, int line, int sub) {
  if (!ppu_layer_designated(ppu, 0, sub)) return;
  const PpuRegs &r = ppu->regs;
  uint16_t *dst = target_line(ppu, sub);
  PpuWindows win;
  ppu_windows_for_screen(&win, ppu, 0, line, sub);
  const bool big = r.bgmode & 0x10;
  const int size = big ? 16 : 8;
  const uint32_t chr = uint32_t(r.bg12nba & 15) * 4096;
  const uint32_t v = uint32_t(line + (r.vscroll[0] & 0x3FF)) & 1023;
  for (int i = 0; i < win.count; ++i) {
    if ((win.hidden >> i) & 1) continue;
    for (int x = win.edges[i]; x < win.edges[i + 1]; ++x) {
      const uint32_t h = uint32_t(x + (r.hscroll[0] & 0x3FF)) & 1023;
      const uint16_t entry = ppu->vram[ppu_tilemap_address(r.bgsc[0], h, v, big ? 4 : 3)];
      const int p = ppu_tile_pixel(ppu, chr, 8, big, entry, int(h) & (size - 1), int(v) & (size - 1));
      if (!p) continue;
      const uint16_t base = (entry & 0x2000) ? kBg1High : kBg1Low;
      uint16_t &out = dst[kOrigin + x];
      if (out < base) out = uint16_t(base + p);
    }
  }
}

int sign_extend13(int16_t value) { return ((int(value) & 0x1FFF) ^ 0x1000) - 0x1000; }

// Keeps the low 10 bits, sign-extended from bit 13.
int clip_offset(int n) { return (n & 0x2000) ? (n | ~0x3FF) : (n & 0x3FF); }

// The rotated and scaled plane of modes 4-7; writes without comparing.
void draw_mode7_line(Ppu *ppu, int line, int sub) {
  if (!ppu_layer_designated(ppu, 0, sub)) return;
  const PpuRegs &r = ppu->regs;
  uint16_t *dst = target_line(ppu, sub);
  PpuWindows win;
  ppu_windows_for_screen(&win, ppu, 0, line, sub);
  const PpuMode7Start start = ppu_mode7_start(r, (r.mosaic & 1) ? ppu->mosaic_table[line & 255] : line);
  const int a = r.m7matrix[kM7A], c = r.m7matrix[kM7C];
  const bool hflip = r.m7sel & 1;
  auto pixel_at = [&](int x) -> int {
    const int column = hflip ? 255 - x : x;
    return ppu_mode7_pixel(ppu, start.x + a * column, start.y + c * column);
  };

  const bool mosaic = r.mosaic & 1;
  const int size = (r.mosaic >> 4) + 1;
  for (int i = 0; i < win.count; ++i) {
    if ((win.hidden >> i) & 1) continue;
    const int x1 = win.edges[i + 1];
    int x = win.edges[i];
    if (!mosaic) {
      for (; x < x1; ++x)
        if (const int p = pixel_at(x)) dst[kOrigin + x] = uint16_t(kMode7Word + p);
      continue;
    }
    int end = ppu->mosaic_table[std::clamp(x, 0, 255)] + size;
    if (end <= x) end = x + size;
    for (; x < x1; end += size) {
      const int block_end = std::min(end, x1);
      if (const int p = pixel_at(x))
        std::fill(dst + kOrigin + x, dst + kOrigin + block_end, uint16_t(kMode7Word + p));
      x = block_end;
    }
  }
}

}  // namespace

PpuMode7Start ppu_mode7_start(const PpuRegs &r, int y) {
  const int a = r.m7matrix[kM7A], b = r.m7matrix[kM7B], c = r.m7matrix[kM7C], d = r.m7matrix[kM7D];
  const int x0 = sign_extend13(r.m7matrix[kM7X]), y0 = sign_extend13(r.m7matrix[kM7Y]);
  const int h = clip_offset(sign_extend13(r.m7matrix[kM7Hofs]) - x0);
  const int v = clip_offset(sign_extend13(r.m7matrix[kM7Vofs]) - y0);
  if (r.m7sel & 2) y = 255 - y;
  return {x0 * 256 + ((a * h) & ~63) + ((b * v) & ~63) + ((b * y) & ~63),
          y0 * 256 + ((c * h) & ~63) + ((d * v) & ~63) + ((d * y) & ~63)};
}

int ppu_mode7_pixel(const Ppu *ppu, int px, int py) {
  const uint8_t m7sel = ppu->regs.m7sel;
  uint32_t character;
  if ((m7sel & 0x80) && (uint32_t(px) > 0x3FFFF || uint32_t(py) > 0x3FFFF)) {
    if (!(m7sel & 0x40)) return 0;
    character = 0;
  } else {
    character = ppu->vram[128 * ((py >> 11) & 127) + ((px >> 11) & 127)] & 0xFF;
  }
  return ppu->vram[(64 * character + 8 * ((py >> 8) & 7) + ((px >> 8) & 7)) & kVramMask] >> 8;
}

void PpuDrawBackgrounds(Ppu *ppu, int line, int sub) {
  const PpuRegs &r = ppu->regs;
  uint16_t *dst = target_line(ppu, sub);
  const int mode = r.bgmode & 7;
  if (mode >= 4) {
    draw_mode7_line(ppu, line, sub);
    PpuDrawSprites(ppu, line, sub, 0);
    return;
  }
  // Layers compare words, so the sprites go in first.
  PpuDrawSprites(ppu, line, sub, 1);
  switch (mode) {
    case 0:
      for (int n = 0; n < 4; ++n)
        PpuDrawBackground_2bpp_policy(ppu, dst, line, sub, n, uint16_t(kMode0High[n] + 32 * n),
                                      uint16_t(kMode0Low[n] + 32 * n), mosaic_flag(ppu, n));
      break;
    case 1:
      if (ppu->mode2_capture_layer) {
        PpuCaptureBackground_4bpp(ppu, line, sub, 0);
        PpuCaptureBackground_4bpp(ppu, line, sub, 1);
      }
      PpuDrawBackground_4bpp_policy(ppu, dst, line, sub, 0, kBg1High, kBg1Low, mosaic_flag(ppu, 0));
      PpuDrawBackground_4bpp_policy(ppu, dst, line, sub, 1, kBg2High, kBg2Low, mosaic_flag(ppu, 1));
      PpuDrawBackground_2bpp_policy(ppu, dst, line, sub, 2, (r.bgmode & 8) ? 0xF200 : 0x3200, 0x1200,
                                    mosaic_flag(ppu, 2));
      break;
    case 2:
      PpuDrawBackground_4bpp_opt(ppu, line, sub, 0, kBg1High, kBg1Low);
      PpuDrawBackground_4bpp_opt(ppu, line, sub, 1, kBg2High, kBg2Low);
      break;
    default:
      draw_8bpp_line(ppu, line, sub);
      if (r.bgmode & 0x20)
        PpuDrawBackgroundBig(ppu, dst, line, sub, 1, 4, kBg2High, kBg2Low, 0);
      else
        PpuDrawBackground_4bpp(ppu, dst, line, sub, 1, kBg2High, kBg2Low);
      break;
  }
}

void PpuCaptureBackground_4bpp(Ppu *ppu, int line, int sub, int layer) {
  const int row_index = line - 1;
  if (sub || layer < 0 || layer > 1 || row_index < 0 || row_index >= 224) return;
  uint8_t *capture = nullptr, *palette_row = nullptr;
  if (ppu->mode2_capture_layer == layer + 1) capture = ppu->mode2_capture + row_index * 256;
  if (ppu->mode2_capture_layer != 0 && layer == 0) palette_row = ppu->mode2_bg1_palette + row_index * 256;
  if (!capture && !palette_row) return;
  if (capture) std::fill(capture, capture + 256, uint8_t(0));
  if (palette_row) std::fill(palette_row, palette_row + 256, uint8_t(0));
  if (!ppu_layer_designated(ppu, layer, 0)) return;

  const PpuRegs &r = ppu->regs;
  PpuWindows win;
  ppu_windows_for_screen(&win, ppu, layer, line, 0);
  const bool big = (r.bgmode >> (4 + layer)) & 1;
  const int size = big ? 16 : 8;
  const uint32_t chr = ppu_char_base(ppu, layer);
  const uint32_t v = uint32_t((r.vscroll[layer] & 0x3FF) + line) & 1023;
  for (int i = 0; i < win.count; ++i) {
    if ((win.hidden >> i) & 1) continue;
    const int x1 = std::min<int>(win.edges[i + 1], 256);
    for (int x = std::max<int>(win.edges[i], 0); x < x1; ++x) {
      const uint32_t h = uint32_t((r.hscroll[layer] & 0x3FF) + x) & 1023;
      const uint16_t entry = ppu->vram[ppu_tilemap_address(r.bgsc[layer], h, v, big ? 4 : 3)];
      const uint8_t palette16 = uint8_t(((entry >> 10) & 7) * 16);
      if (palette_row) palette_row[x] = palette16;
      if (!capture) continue;
      const int p = ppu_tile_pixel(ppu, chr, 4, big, entry, int(h) & (size - 1), int(v) & (size - 1));
      if (p) capture[x] = uint8_t(p + palette16);
    }
  }
}
