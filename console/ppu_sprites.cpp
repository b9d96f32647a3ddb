/*
 * Builds the sprite layer of one line into obj_line. ppu_evaluate_sprites picks the sprites
 * covering the line from a cached table of per-line bitmasks, walks them from the rotation start,
 * drops those hidden past the left edge and caps the list at 32. fetch_sprite then decodes their
 * tile rows in reverse list order under a 34-tile budget, so earlier-listed sprites overwrite
 * later ones. Extra objects are depth-tested into the same line, and PpuDrawSprites copies or
 * merges obj_line into a screen line. ppu_update_oam_history tracks moving sprites so left-edge
 * clipping spares them.
 */
#include "console/ppu_sprites.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "console/ppu_bg.h"
#include "console/ppu_tiles.h"
#include "console/ppu_windows.h"

namespace {

constexpr int kOrigin = kPpuLineOrigin;
// Past 32 listed sprites range_over is set; past 34 fetched 8-pixel slivers time_over is set.
// Neither applies when kPpuRenderNoSpriteLimits is given.
constexpr int kMaxListed = 32;
constexpr int kMaxTiles = 34;
// Small and large size of each OBSEL size setting; the last two are taller
// than wide (and size 7's large one square again).
struct SpriteSize {
  uint8_t width, height;
};
// Indexed by OBSEL bits 5-7, then by the sprite's large bit from high_oam.
constexpr SpriteSize kSpriteSizes[8][2] = {
    {{8, 8}, {16, 16}},   {{8, 8}, {32, 32}},   {{8, 8}, {64, 64}},   {{16, 16}, {32, 32}},
    {{16, 16}, {64, 64}}, {{32, 32}, {64, 64}}, {{16, 32}, {32, 64}}, {{16, 32}, {32, 32}}};

bool s_edge_clip_read = false;
bool s_edge_clip = true;

// The environment is read once, on first use. Clipping stays on unless the variable's text starts
// with '0'.
bool edge_clip_switch() {
  if (!s_edge_clip_read) {
    s_edge_clip_read = true;
    const char *text = std::getenv("TARVIX_WS_OBJ_EDGE_CLIP");
    s_edge_clip = !(text && *text == '0');
  }
  return s_edge_clip;
}

// A 128-sprite set packed into 16 bytes: sprite 10 is byte 1, bit 2.
bool in_set(const uint8_t set[16], int sprite) { return (set[sprite >> 3] >> (sprite & 7)) & 1; }

// Each high_oam byte holds two bits for each of four sprites: bit 0 is X bit 8 and bit 1 is the
// large-size bit. Sprite 5 reads byte 1, bits 2-3.
int high_bits(const Ppu *ppu, int sprite) { return (ppu->high_oam[(sprite >> 2) & 31] >> ((sprite & 3) * 2)) & 3; }

SpriteSize sprite_size(const Ppu *ppu, int sprite) {
  return kSpriteSizes[ppu->regs.obsel >> 5][(high_bits(ppu, sprite) >> 1) & 1];
}

// Y goes in bits 0-7, the second OAM word (tile and attributes) in bits 8-23 and the size bit in
// bit 24. X is left out, so a sprite that only moves keeps its key.
uint32_t sprite_key(const Ppu *ppu, int sprite) {
  return uint32_t(ppu->oam[sprite * 2] >> 8) | uint32_t(ppu->oam[sprite * 2 + 1]) << 8 |
         uint32_t((high_bits(ppu, sprite) >> 1) & 1) << 24;
}

bool in_range(unsigned first, unsigned count, int sprite) {
  return count != 0 && unsigned(sprite) >= first && unsigned(sprite) < first + count;
}

struct Extras {
  int e, left, right;
};

// Each count of extra columns is capped at 272.
Extras extras(const Ppu *ppu) {
  const int e = std::min<int>(ppu->extra_space, 272);
  return {e, std::min<int>(ppu->extra_left, 272), std::min<int>(ppu->extra_right, 272)};
}

// HUD sprites lie above the HUD line (or below the picture) in one of the
// two HUD sprite ranges.
bool is_hud_sprite(const Ppu *ppu, int sprite, int y) {
  // A hud_oam_line of 0 turns the HUD rule off. y is the sprite's own Y, not the line being drawn.
  const int t = ppu->hud_oam_line;
  if (t == 0 || !(y < t || y >= 224)) return false;
  return in_range(ppu->hud_oam_first, ppu->hud_oam_count, sprite) ||
         in_range(ppu->hud_oam_first2, ppu->hud_oam_count2, sprite);
}

// Eight sprite pixels at once: opaque ones replace what the line holds.
inline void write_sprite_row(uint16_t *out, uint64_t row_pixels, uint16_t word) {
  // Per lane: a nonzero 4-bit pixel stores word plus the pixel value, and any other lane keeps the
  // stored word.
  const PpuPixelWords p = ppu_widen_row(row_pixels), opaque = p != 0;
  ppu_store_words(out, (opaque & (PpuPixelWords{} + word + p)) | (~opaque & ppu_load_words(out)));
}

struct Listed {
  uint8_t sprite;
  bool hud;
};

void fetch_sprite(Ppu *ppu, const Listed &item, int y, int rotation, int &tiles, bool no_limits, const Extras &ex) {
  const int s = item.sprite;
  const uint16_t word0 = ppu->oam[s * 2], word1 = ppu->oam[s * 2 + 1];
  const int sprite_y = word0 >> 8;
  const SpriteSize size = sprite_size(ppu, s);
  int row = (y - sprite_y) & 255;
  if (ppu->regs.setini & 2) row = row * 2 + (1 - (ppu->frame_odd & 1));
  if (word1 & 0x8000) row = size.height - 1 - row;

  int x = ppu_sprite_x(ppu, s);
  int left_limit = -ex.left, right_limit = 255 + ex.right;
  // HUD sprites left of hud_x_left shift left by the margin and those right of hud_x_right shift
  // right. Their limits widen by the same margins.
  if (item.hud) {
    const bool always = ppu->hud_split & 0x80;
    const int ml = always ? ex.e : ex.left, mr = always ? ex.e : ex.right;
    if (x >= 0 && x < ppu->hud_x_left)
      x -= ml;
    else if (x >= ppu->hud_x_right && x <= 255)
      x += mr;
    left_limit = -ml;
    right_limit = 255 + mr;
  }
  const bool hflip = word1 & 0x4000;
  const int tile = word1 & 0xFF;
  const int palette = (word1 >> 9) & 7;
  const int priority = (word1 >> 12) & 3;
  // The name base is OBSEL bits 0-2 in 8K-word steps. Tiles with the name-select bit add (OBSEL
  // bits 3-4 plus 1) × 4K words.
  uint32_t base = uint32_t(ppu->regs.obsel & 7) << 13;
  if (word1 & 0x100) base += uint32_t(((ppu->regs.obsel >> 3) & 3) + 1) << 12;
  // Priority lands in bits 14-15 of the word. The colour index is 128 + 16 × palette, so palette 2
  // gives 160.
  const uint16_t high = uint16_t((priority << 6 | 0x24 | (palette < 4 ? 2 : 0)) << 8);
  const uint16_t colour = uint16_t((8 + palette) * 16);
  const PpuOamHints &hints = ppu->oam_left_hints;
  // Left clipping needs the left hints on, the switch on, and the sprite to be outside the hint
  // set and not held as recently moving.
  const bool clip_left = hints.enable && edge_clip_switch() && !in_set(hints.set, s) && ppu->oam_history.hold[s] == 0;
  // Sprites in the last overlay plane's capture range also write into that plane inside [x0, x1).
  // With capture mode bit 0 set, they write only there.
  const PpuOverlayCapture &capture = ppu->overlay_capture[kPpuOverlayPlanes - 1];
  const bool captured = ppu_overlay_capture_active(ppu, kPpuOverlayPlanes - 1, y + 1) &&
                        in_range(capture.oam_first, capture.oam_count, s);
  uint16_t *plane = ppu->overlay_plane[kPpuOverlayPlanes - 1];

  for (int c = 0; c < size.width; c += 8) {
    const int cx = x + c;
    // Columns wholly outside the limits are skipped before they count toward the budget.
    if (cx <= left_limit - 8 || cx > right_limit) continue;
    // Going over the budget sets time_over and abandons the rest of this sprite. The caller then
    // stops too.
    if (++tiles > kMaxTiles && !no_limits) {
      ppu->time_over = 1;
      return;
    }
    const int col = hflip ? size.width - 1 - c : c;
    // Characters form a 16-wide table. row>>3 steps down 16 characters, and col>>3 steps right
    // within the low nibble, wrapping in that row: tile 0x1F one column right gives 0x10, not
    // 0x20.
    const uint32_t address =
        (base + ((uint32_t((tile >> 4) + (row >> 3)) << 4 | uint32_t((tile + (col >> 3)) & 15)) * 16) +
         uint32_t(row & 7)) & (kPpuVramWords - 1);
    const uint16_t w0 = ppu->vram[address], w1 = ppu->vram[(address + 8) & (kPpuVramWords - 1)];
    // An all-transparent row has still used up a tile of the budget.
    if (!(w0 | w1)) continue;
    const uint64_t pixels = ppu_row_pixels(w0, w1, hflip);
    // Fast path for the common case: the sliver fits the line buffer and no pixel needs clipping,
    // capture or depth.
    if (cx >= -272 && cx + 8 <= 528 && !clip_left && !ppu->extra_objects && !captured) {
      write_sprite_row(ppu->obj_line + kOrigin + cx, pixels, uint16_t(high | colour));
      continue;
    }
    for (int k = 0; k < 8; ++k) {
      const int px = cx + k;
      const uint32_t value = uint32_t(pixels >> (8 * k)) & 15;
      if (!value || px < -272 || px >= 528 || (clip_left && px < 0)) continue;
      const uint16_t word = uint16_t(high | (colour + value));
      if (captured && px >= capture.x0 && px < capture.x1) {
        plane[kOrigin + px] = word;
        if (capture.mode & 1) continue;
      }
      ppu->obj_line[kOrigin + px] = word;
      // Records the sprite's order relative to the rotation start in bits 32 and up. An extra
      // object then only wins here if its key is lower.
      if (ppu->extra_objects) ppu->extra_obj_depth[kOrigin + px] = uint64_t((s - rotation) & 127) << 32;
    }
  }
}

// Sprites by line: bit s of a line's mask is set when sprite s covers the
// line. Sprite memory does not change while a frame is drawn, so the lists
// are built once a frame, and again only when the sprite tables, the size
// select or sprite interlace differ from what they were built from.
struct LineLists {
  uint16_t oam[256];
  uint8_t high_oam[32];
  uint8_t size_select, halve;
  bool valid;
  // One 128-bit mask per Y line mod 256, with bit s for sprite s.
  unsigned __int128 masks[256];
};
LineLists s_line_lists;

const LineLists &line_lists(const Ppu *ppu) {
  LineLists &l = s_line_lists;
  const uint8_t size_select = ppu->regs.obsel >> 5, halve = (ppu->regs.setini & 2) ? 1 : 0;
  // Reuses the lists while the tables, size select and interlace match the copies kept from the
  // last build.
  if (l.valid && l.size_select == size_select && l.halve == halve && std::memcmp(l.oam, ppu->oam, sizeof l.oam) == 0 &&
      std::memcmp(l.high_oam, ppu->high_oam, sizeof l.high_oam) == 0)
    return l;
  std::memcpy(l.oam, ppu->oam, sizeof l.oam);
  std::memcpy(l.high_oam, ppu->high_oam, sizeof l.high_oam);
  l.size_select = size_select;
  l.halve = halve;
  l.valid = true;
  std::fill(std::begin(l.masks), std::end(l.masks), 0);
  const SpriteSize *sizes = kSpriteSizes[size_select];
  for (int s = 0; s < kPpuSprites; ++s) {
    const int sprite_y = ppu->oam[s * 2] >> 8;
    const bool large = (ppu->high_oam[s >> 2] >> ((s & 3) * 2 + 1)) & 1;
    const int reach = sizes[large].height >> halve;  // sprite interlace: half the lines
    // Rows past 255 wrap to the top lines, matching the wrap in fetch_sprite.
    for (int k = 0; k < reach; ++k) l.masks[(sprite_y + k) & 255] |= static_cast<unsigned __int128>(1) << s;
  }
  return l;
}

// The sprites of a line's mask, counted from sprite `first`.
unsigned __int128 from_first(unsigned __int128 mask, int first) {
  // Rotates the mask so that bit 0 is sprite first, and the sprites before it follow at the top
  // end. The mask stays in evaluation order.
  return first == 0 ? mask : (mask >> first) | (mask << (kPpuSprites - first));
}

int lowest_bit(unsigned __int128 bits) {
  const uint64_t low = uint64_t(bits);
  // Only called with a nonzero mask.
  return low ? std::countr_zero(low) : 64 + std::countr_zero(uint64_t(bits >> 64));
}

}  // namespace

int ppu_sprite_x(const Ppu *ppu, int sprite) {
  const int x9 = (ppu->oam[sprite * 2] & 0xFF) | (high_bits(ppu, sprite) & 1) << 8;
  const int right = std::min<int>(ppu->extra_right, 272);
  const PpuOamHints &hints = ppu->oam_right_hints;
  // A 9-bit X above 255 becomes negative (X - 512) unless the right extra columns still reach it
  // and, with the right hints on, the sprite is in their set. With 64 extra columns, X 300 can
  // stay 300, while X 500 always becomes -12.
  if (x9 > 255 + right || (x9 > 255 && hints.enable && !in_set(hints.set, sprite))) return x9 - 512;
  return x9;
}

void ppu_update_oam_history(Ppu *ppu, int line) {
  PpuOamHistory &h = ppu->oam_history;
  // Rebuilt only when the line number goes back, which happens once per frame.
  if (h.line < 0 || h.line > line) {
    for (int s = 0; s < kPpuSprites; ++s) {
      const int x = ppu_sprite_x(ppu, s);
      const uint32_t key = sprite_key(ppu, s);
      const uint8_t seen_bit = uint8_t(1u << (s & 7));
      // Same key and a move of 1-31 pixels sets hold to 4; otherwise hold counts down. A new or
      // changed sprite starts at 0.
      if ((h.seen[s >> 3] & seen_bit) && h.last_key[s] == key) {
        const int d = std::abs(x - h.last_x[s]);
        h.hold[s] = (d > 0 && d <= 31) ? 4 : uint8_t(h.hold[s] > 0 ? h.hold[s] - 1 : 0);
      } else {
        h.hold[s] = 0;
        h.seen[s >> 3] |= seen_bit;
      }
      h.last_x[s] = int16_t(x);
      h.last_key[s] = key;
    }
  }
  h.line = int16_t(line);
}

bool ppu_evaluate_sprites(Ppu *ppu, int line) {
  const int y = line - 1;
  const PpuRegs &r = ppu->regs;
  const bool no_limits = ppu->render_flags & kPpuRenderNoSpriteLimits;
  const Extras ex = extras(ppu);
  // With OAMADDH bit 7 set, evaluation starts at sprite OAMADDL >> 1; otherwise it starts at
  // sprite 0.
  const int first = (r.oamaddh & 0x80) ? (r.oamaddl >> 1) : 0;
  if (ppu->extra_objects) {
    // Colour is cleared and depth set to the maximum, so any extra object key can win a column.
    std::fill(std::begin(ppu->extra_obj_color), std::end(ppu->extra_obj_color), uint16_t(0));
    std::fill(std::begin(ppu->extra_obj_depth), std::end(ppu->extra_obj_depth), ~uint64_t(0));
  }

  const SpriteSize *sizes = kSpriteSizes[r.obsel >> 5];
  Listed list[kPpuSprites];
  int listed = 0;
  const PpuOamHints &hints = ppu->oam_left_hints;
  for (unsigned __int128 on_line = from_first(line_lists(ppu).masks[y & 255], first); on_line; on_line &= on_line - 1) {
    const int s = (first + lowest_bit(on_line)) & 127;
    const int sprite_y = ppu->oam[s * 2] >> 8;
    const bool large = (ppu->high_oam[s >> 2] >> ((s & 3) * 2 + 1)) & 1;
    const int width = sizes[large].width;
    int x = ppu_sprite_x(ppu, s);
    const bool hud = is_hud_sprite(ppu, s, sprite_y);
    int margin = ex.left;
    bool accept_now = false;
    if (hud) {
      margin = (ppu->hud_split & 0x80) ? ex.e : ex.left;
      // HUD sprites at or past hud_x_left are kept without the off-left tests. Those between 0 and
      // hud_x_left are shifted as fetch_sprite will shift them.
      if (x >= ppu->hud_x_left)
        accept_now = true;
      else if (x >= 0)
        x -= margin;
    }
    if (!accept_now) {
      // Visible only inside the left margin: with margin 16, X -20 and width 16 ends at -4. With
      // the hints on, such a sprite is dropped unless it is in the set or held.
      const bool wholly_left = x < 0 && -margin < x + width && x + width <= 0;
      if (hints.enable && wholly_left && !in_set(hints.set, s) && ppu->oam_history.hold[s] == 0) continue;
      if (x + width <= -margin) continue;
    }
    // A 33rd sprite sets range_over, and the rest are not looked at.
    if (listed == kMaxListed && !no_limits) {
      ppu->range_over = 1;
      break;
    }
    list[listed++] = {uint8_t(s), hud};
  }

  int tiles = 0;
  // Reverse order, so the first-listed sprite is written last and wins its pixels.
  for (int i = listed - 1; i >= 0; --i) {
    fetch_sprite(ppu, list[i], y, first, tiles, no_limits, ex);
    if (tiles > kMaxTiles && !no_limits) break;
  }
  bool placed = false;
  if (ppu->extra_objects)
    placed = PpuComposeExtraObjects(ppu->extra_objects, ppu->extra_object_count, y, -kOrigin,
                                    kPpuLineEntries, first, ppu->obj_line, ppu->extra_obj_color,
                                    ppu->extra_obj_depth) != 0;
  return listed > 0 || placed;
}

int PpuSetExtraObjects(Ppu *ppu, const ExtraObject *objects, int count) {
  ppu->extra_objects = objects;
  // A null object pointer or a negative count leaves no objects.
  ppu->extra_object_count = objects ? std::max(count, 0) : 0;
  return 0;
}

int PpuComposeExtraObjects(const ExtraObject *objects, int count, int line, int x_origin, int x_end,
                           int rotation_base, uint16_t *line_entries, uint16_t *color_line, uint64_t *depth_line) {
  if (!objects) return 0;
  const int entries = std::min(x_end, kPpuLineEntries);
  int placed = 0;
  for (int n = 0; n < count; ++n) {
    const ExtraObject &o = objects[n];
    // Objects with no pixels, zero depth, priority above 3, negative order or a stride shorter
    // than the width are skipped.
    if (!o.pixels || o.depth == 0 || o.priority > 3 || o.order < 0 || o.stride < o.width) continue;
    const int64_t dy = int64_t(line) - o.y;
    if (dy < 0 || dy >= o.height) continue;
    const uint16_t *row = o.pixels + dy * o.stride;
    // Order relative to rotation_base sits in the high bits and depth in the low 32 bits. A column
    // takes the object only if this key is below the stored one.
    const uint64_t key = uint64_t((o.order - rotation_base) & 127) << 32 | o.depth;
    const uint16_t high = uint16_t(((o.priority * 4 + 2) * 16 + (o.color_math ? 4 : 6)) << 8);
    const uint16_t entry = uint16_t(high | (o.color_math ? 0xC0 : 0x80));
    for (int k = 0; k < o.width; ++k) {
      const int64_t i = int64_t(o.x) - x_origin + k;
      if (i < 0 || i >= entries) continue;
      const uint16_t pixel = row[k];
      // Pixels without bit 15 set are transparent.
      if (!(pixel & 0x8000) || key >= depth_line[i]) continue;
      line_entries[i] = entry;
      color_line[i] = pixel;
      depth_line[i] = key;
      placed = 1;
    }
  }
  return placed;
}

void PpuDrawSprites(Ppu *ppu, int line, int sub, int copy) {
  const uint8_t designation = (sub ? ppu->regs.ts : ppu->regs.tm) & g_snes_ppu_dbg_layer_mask;
  if (!ppu->line_has_objects || !(designation & 0x10)) return;
  PpuWindows win;
  ppu_windows_for_screen(&win, ppu, kPpuLayerObj, line, sub);
  const int e = std::min<int>(ppu->extra_space, 272);
  const bool hud_lines = ppu->hud_oam_line != 0 && (line < ppu->hud_oam_line || line >= 224);
  // Under HUD split with HUD sprites present, a single open sprite window is stretched across both
  // extra margins.
  if ((ppu->hud_split & 0x80) && hud_lines && (ppu->hud_oam_count || ppu->hud_oam_count2) && e != 0 &&
      win.count == 1 && !win.hidden) {
    win.edges[0] = int16_t(-e);
    win.edges[1] = int16_t(256 + e);
  }
  uint16_t *dst = sub ? ppu->bg_line_sub : ppu->bg_line_main;
  for (int i = 0; i < win.count; ++i) {
    if ((win.hidden >> i) & 1) continue;
    const int x0 = kOrigin + win.edges[i], x1 = kOrigin + win.edges[i + 1];
    // Merging keeps the larger word per column, the same ordering the background drawers use.
    if (copy) {
      std::copy(ppu->obj_line + x0, ppu->obj_line + x1, dst + x0);
    } else {
      for (int i2 = x0; i2 < x1; ++i2) dst[i2] = std::max(dst[i2], ppu->obj_line[i2]);
    }
  }
}
