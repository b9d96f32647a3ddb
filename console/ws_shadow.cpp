/*
 * Keeps, for each of the two background layers, a world-sized map of tile words with two bit sets:
 * one marks cells as known and one marks them as only prefilled. The map is filled in three ways.
 * The VRAM write hook turns each game tilemap write into a world cell. WsShadowFrame captures the
 * visible tilemap for any layer whose `request` is set. Callers can also prefill or force single
 * cells. WsShadowTile, which the drawers call for columns outside the picture, returns the stored
 * world tile if there is one, otherwise a folded copy of a repeating tilemap row, otherwise the
 * blank tile or the drawer's own tile. Capture latches `request` into `active`, and `active` stays
 * set until a reset. In viewport mode (`retain_history`), capture does not store the visible
 * tiles; it shifts the columns kept beside the view so they follow the picture vertically.
 */
#include "console/ws_shadow.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/ppu.h"
#include "console/snes.h"

namespace {

// 4096 x 512 = 2,097,152 cells, so each bit set takes 262,144 bytes.
constexpr size_t kTiles = size_t(kWsShadowColumns) * kWsShadowRows;
constexpr size_t kBitBytes = kTiles / 8;
// Used as a mask, so every VRAM word address wraps inside the VRAM.
constexpr uint32_t kVramMask = kPpuVramWords - 1;
// Memory stride of a Grid row; a grid never holds more columns than this.
constexpr int kGridWidth = 32;
constexpr int kMaxRowMove = 8;  // the estimator never moves kept columns further in one frame
constexpr int kDefaultWestKeep = 12;
// Caps how many frames the vertical log prints.
constexpr int kYlogFrames = 200;

// One entry per tilemap row: the start column the period was last computed for, and its result.
// Capture clears all entries.
struct FoldCacheEntry {
  uint8_t valid, column, period;
};

// The visible tilemap of one frame, in tile units.
struct Grid {
  // Stored row-major with stride kGridWidth, whatever `cols` is.
  uint16_t tiles[kGridWidth * kGridWidth];
  uint8_t flags[kGridWidth * kGridWidth];  // 1: non-blank
  // first_column is the world tile column of grid column 0.
  int cols, rows, first_column;
};

struct Estimator {
  // The grid captured last frame, used as the reference the next frame is matched against.
  Grid previous;
  bool have_previous;
  bool viewport;  // viewport mode was on at the last capture
  // Read only to compute world_dty for the log.
  int previous_scroll_row;
};

struct WsShadowLayer {
  // Setters raise `request`, and capture copies it into `active`. `wide` means a 64-column
  // tilemap.
  uint8_t request, active, wide, periodic_fold, world_changed;
  // Sign of the last change of world_x. A write to the other half of a wide map is credited to the
  // neighbouring screen in this direction.
  int32_t x_direction;
  uint8_t tile_shift;  // 0 before the first frame, taken as 3
  int32_t world_x, world_y, scroll_x, scroll_y;
  uint16_t map_base;
  uint16_t *tiles;
  uint8_t *valid, *prefilled;  // one bit per tile
  // The +1 lets tile 0 be the blank tile. For example, WsShadowSetBlankTile(0) stores 1 and
  // WsShadowTile then returns 0.
  uint32_t blank_tile;         // tile + 1, 0 = none
  uint8_t retain_history;      // viewport mode
  // respect_game_writes is how many frames a game write protects its cell from WsShadowForceTile.
  int32_t capture_cols, west_keep, east_keep, respect_game_writes;
  uint8_t reject_east_echo;
  uint8_t *write_frames;  // frame counter's low byte at the tile's last game write
  FoldCacheEntry fold_cache[32];
  const uint16_t *vram;
  Estimator estimator;
};

WsShadowLayer s_layers[2];
uint64_t s_marginStats[2][kWsStatCount];
// -1 means the environment has not been read yet; after that it is 0 (off) or 1 (on).
int s_ylog = -1;  // TARVIX_WS_YLOG, read once
int s_ylog_frames = 0;

// Every public entry goes through this, so a layer index other than 0 or 1 becomes a no-op.
WsShadowLayer *layer_at(int layer) { return layer == 0 || layer == 1 ? &s_layers[layer] : nullptr; }

// Result is always in [0, n). For example, floor_mod(-3, 32) = 29, where plain % would give -3.
int floor_mod(int a, int n) {
  const int m = a % n;
  return m < 0 ? m + n : m;
}

// 3 means 8-pixel tiles and 4 means 16-pixel tiles, as read from BGMODE at capture.
int shift_of(const WsShadowLayer &l) { return l.tile_shift ? l.tile_shift : 3; }
int grid_rows(int shift) { return shift == 4 ? 16 : 29; }

bool in_map(int column, int row) { return column >= 0 && column < kWsShadowColumns && row >= 0 && row < kWsShadowRows; }
// Row-major: cell (column 5, row 2) is at index 5 + 2 * 4096 = 8197.
size_t tile_index(int column, int row) { return size_t(column) + size_t(row) * kWsShadowColumns; }
// Bit i lives in byte i / 8, counted from the least significant bit.
bool get_bit(const uint8_t *bits, size_t i) { return (bits[i >> 3] >> (i & 7)) & 1; }
void set_bit(uint8_t *bits, size_t i, bool on) {
  const uint8_t mask = uint8_t(1u << (i & 7));
  bits[i >> 3] = on ? uint8_t(bits[i >> 3] | mask) : uint8_t(bits[i >> 3] & ~mask);
}

bool nonblank(uint16_t word) { return (word & 0xFDFF) != 0 && word != 0x0DAE; }

void free_maps(WsShadowLayer &l) {
  std::free(l.tiles);
  std::free(l.valid);
  std::free(l.prefilled);
  std::free(l.write_frames);
  l.tiles = nullptr;
  l.valid = l.prefilled = l.write_frames = nullptr;
}

// Does nothing once maps exist. If any allocation fails, it frees all of them and zeroes the whole
// layer record, settings included.
bool allocate_maps(WsShadowLayer &l) {
  if (l.tiles) return true;
  l.tiles = static_cast<uint16_t *>(std::calloc(kTiles, sizeof(uint16_t)));
  l.valid = static_cast<uint8_t *>(std::calloc(kBitBytes, 1));
  l.prefilled = static_cast<uint8_t *>(std::calloc(kBitBytes, 1));
  l.write_frames = static_cast<uint8_t *>(std::calloc(kTiles, 1));
  if (l.tiles && l.valid && l.prefilled && l.write_frames) return true;
  free_maps(l);
  l = WsShadowLayer{};
  return false;
}

// Tile words are left in place; clearing the bits alone makes every cell read as unknown.
void forget_contents(WsShadowLayer &l) {
  if (!l.tiles) return;
  std::memset(l.valid, 0, kBitBytes);
  std::memset(l.prefilled, 0, kBitBytes);
  std::memset(l.write_frames, 0, kTiles);
}

// A stored tile always drops the cell's prefilled mark, so a later prefill can no longer replace
// it.
void store(WsShadowLayer &l, size_t i, uint16_t tile) {
  l.tiles[i] = tile;
  set_bit(l.valid, i, true);
  set_bit(l.prefilled, i, false);
}

// A negative screen_x is counted as the left margin.
void count(int layer, WsShadowStat left, WsShadowStat right, int screen_x) {
  s_marginStats[layer][screen_x < 0 ? left : right]++;
}

// Tilemap word at map column c (0..63) of map row r: the second 32-column
// screen lies 1024 words further.
uint16_t map_tile(const WsShadowLayer &l, int r, int c) {
  // For example, r = 2 and c = 40 reads map_base + 64 + 8 + 1024.
  return l.vram[(uint32_t(l.map_base) + uint32_t(r) * 32 + uint32_t(c & 31) + (c >= 32 ? 1024u : 0u)) & kVramMask];
}

// Smallest of 4, 8 and 16 under which the 32 columns from m repeat; 0 none.
int fold_period(WsShadowLayer &l, int r, int m) {
  FoldCacheEntry &cached = l.fold_cache[r];
  if (cached.valid && cached.column == m) return cached.period;
  int period = 0;
  for (const int shift : {4, 8, 16}) {
    bool same = true;
    for (int i = 0; i < 32 && same; ++i) same = map_tile(l, r, (m + i) & 63) == map_tile(l, r, (m + i + shift) & 63);
    if (same) {
      period = shift;
      break;
    }
  }
  cached = {1, uint8_t(m), uint8_t(period)};
  return period;
}

// A configured blank tile takes precedence over the drawer's tile, and each case has its own
// left/right statistic.
uint16_t blank_or_drawer(const WsShadowLayer &l, int layer, int screen_x, uint16_t drawer_tile) {
  if (l.blank_tile) {
    count(layer, kWsLeftBlanks, kWsRightBlanks, screen_x);
    return uint16_t(l.blank_tile - 1);
  }
  count(layer, kWsLeftDefaults, kWsRightDefaults, screen_x);
  return drawer_tile;
}

// Width is the screen's tile count, plus one when world_x is not tile-aligned, raised to
// capture_cols and capped at 32. For example, with 16-pixel tiles and world_x = 40 the width is 16
// + 1 = 17. Columns come from scroll_x and wrap at 32 or 64 (wide); rows wrap at 32. The grid is
// placed at world_x.
void build_grid(const WsShadowLayer &l, const Ppu *ppu, Grid &grid) {
  const int shift = shift_of(l);
  const bool sub_tile = (l.world_x & ((1 << shift) - 1)) != 0;
  grid.cols = std::min(std::max((256 >> shift) + (sub_tile ? 1 : 0), l.capture_cols), kGridWidth);
  grid.rows = grid_rows(shift);
  grid.first_column = l.world_x >> shift;
  const int scroll_row = l.scroll_y >> shift, scroll_column = l.scroll_x >> shift;
  for (int r = 0; r < grid.rows; ++r) {
    for (int c = 0; c < grid.cols; ++c) {
      const int k = floor_mod(scroll_column + c, l.wide ? 64 : 32);
      const uint32_t address = uint32_t(l.map_base) + uint32_t(floor_mod(r + scroll_row, 32)) * 32 + uint32_t(k & 31) +
                               (l.wide && k >= 32 ? 1024u : 0u);
      const uint16_t tile = ppu->vram[address & kVramMask];
      grid.tiles[r * kGridWidth + c] = tile;
      grid.flags[r * kGridWidth + c] = nonblank(tile) ? 1 : 0;
    }
  }
}

void store_grid(WsShadowLayer &l, const Grid &grid) {
  const int shift = shift_of(l);
  // Grid rows map to world rows starting at world_y's tile row; cells falling outside the map are
  // skipped.
  const int first_row = l.world_y >> shift;
  for (int r = 0; r < grid.rows; ++r)
    for (int c = 0; c < grid.cols; ++c) {
      const int column = grid.first_column + c, row = first_row + r;
      if (in_map(column, row)) store(l, tile_index(column, row), grid.tiles[r * kGridWidth + c]);
    }
}

// Moves the viewport rows of world columns [first, end) down by dy (up when
// negative); rows moved in from beyond the view become unknown.
void move_rows(WsShadowLayer &l, int first, int end, int dy, int rows) {
  // Works on world rows 0..rows-1, not on rows relative to world_y.
  for (int column = std::max(first, 0); column < std::min(end, kWsShadowColumns); ++column) {
    for (int k = 0; k < rows; ++k) {
      // For downward moves it walks bottom-up, so a source row is read before it is overwritten.
      // For example, with dy = 2 and 29 rows, row 28 takes row 26 first, and rows 0 and 1 have
      // sources -2 and -1 and become unknown.
      const int r = dy > 0 ? rows - 1 - k : k;
      const int source = r - dy;
      const size_t to = tile_index(column, r);
      if (source >= 0 && source < rows) {
        const size_t from = tile_index(column, source);
        l.tiles[to] = l.tiles[from];
        set_bit(l.valid, to, get_bit(l.valid, from));
        set_bit(l.prefilled, to, get_bit(l.prefilled, from));
        l.write_frames[to] = l.write_frames[from];
      } else {
        set_bit(l.valid, to, false);
        set_bit(l.prefilled, to, false);
        l.write_frames[to] = 0;
      }
    }
  }
}

// Counts non-blank tiles in grid rows [first, end), clipped to the grid.
int nonblank_in_rows(const Grid &g, int first, int end) {
  int n = 0;
  for (int r = std::max(first, 0); r < std::min(end, g.rows); ++r)
    for (int c = 0; c < g.cols; ++c) n += g.flags[r * kGridWidth + c];
  return n;
}

bool ylog_on() {
  if (s_ylog < 0) {
    const char *value = std::getenv("TARVIX_WS_YLOG");
    s_ylog = value && std::strcmp(value, "1") == 0 ? 1 : 0;
  }
  return s_ylog == 1;
}

// Viewport mode: the picture's vertical movement since the last frame, from
// the row offset under which the previous grid best matches the live one.
// An offset is taken only when it beats staying put by more than 1, enough
// tiles back it ("mass": non-blank live tiles the grids share at that offset)
// and the rows it newly reveals ("reveal") do not outweigh them; it then
// moves the world columns kept beside the view by the same rows, so they stay
// level with the picture. The east side stays put under `reject_east_echo`.
void estimate(WsShadowLayer &l, int layer, const Grid &live) {
  Estimator &e = l.estimator;
  const int scroll_row = l.scroll_y >> shift_of(l);
  if (e.have_previous) {
    const Grid &ref = e.previous;
    int zero_count = 0;
    const int zero = ScoreLiveViewportDy(live.tiles, live.flags, live.cols, live.rows, live.first_column, ref.tiles,
                                         ref.flags, ref.cols, ref.rows, ref.first_column, 0, &zero_count);
    int best = zero, best_offset = 0;
    // Only a strictly higher score replaces the best, so a tie keeps the offset met first, which
    // is the more negative one.
    for (int offset = -kMaxRowMove; offset <= kMaxRowMove; ++offset) {
      if (offset == 0) continue;
      int n = 0;
      const int score = ScoreLiveViewportDy(live.tiles, live.flags, live.cols, live.rows, live.first_column,
                                            ref.tiles, ref.flags, ref.cols, ref.rows, ref.first_column, offset, &n);
      if (score > best) {
        best = score;
        best_offset = offset;
      }
    }
    // Live rows the shifted reference covers. For example, with offset 3 and 29 rows, mass counts
    // rows 3..28 and reveal counts rows 0..2; with offset -3, reveal counts rows 26..28.
    const int mass = nonblank_in_rows(live, best_offset, best_offset + ref.rows);
    const int reveal = best_offset > 0 ? nonblank_in_rows(live, 0, best_offset)
                                       : nonblank_in_rows(live, live.rows + best_offset, live.rows);
    // For example, with a zero-offset score of 40, a best score of 41 is ignored and 42 is
    // applied, provided mass is at least 16 and reveal does not exceed it.
    const bool apply = best_offset != 0 && best > zero + 1 && mass >= 16 && reveal <= mass;
    if (apply) {
      // A west keep of 0 means the default of 12 columns.
      const int west = l.west_keep ? l.west_keep : kDefaultWestKeep;
      const int dy = std::clamp(best_offset, -kMaxRowMove, kMaxRowMove);
      move_rows(l, live.first_column - west, live.first_column, dy, live.rows);
      if (!l.reject_east_echo)
        move_rows(l, live.first_column + live.cols, live.first_column + live.cols + l.east_keep, dy, live.rows);
    }
    if (ylog_on() && s_ylog_frames < kYlogFrames) {
      ++s_ylog_frames;
      const int world_dty = scroll_row - e.previous_scroll_row;
      std::fprintf(stderr,
                   "[ws_ylog] est=%d mass=%d reveal=%d deck_d=%d world_dty=%d apply=%d ldeck=%d best=%d id=%d wy=%u "
                   "sy=%u wrap=%d\n",
                   best_offset, mass, reveal, apply ? best_offset : 0, world_dty, apply ? 1 : 0, layer, best, zero,
                   unsigned(l.world_y), unsigned(l.scroll_y), (world_dty > kMaxRowMove || world_dty < -kMaxRowMove));
    }
  }
  // The live grid becomes the reference whether or not a move was applied.
  e.previous = live;
  e.have_previous = true;
  e.previous_scroll_row = scroll_row;
}

void capture(WsShadowLayer &l, int layer, const Ppu *ppu) {
  // Only called with request set, so `active` always becomes 1 here.
  const PpuRegs &r = ppu->regs;
  l.active = l.request;
  l.request = 0;
  l.wide = r.bgsc[layer] & 1;
  // BGMODE bit 4 + layer selects 16-pixel tiles for that layer.
  l.tile_shift = uint8_t(3 + ((r.bgmode >> (4 + layer)) & 1));
  l.world_changed = 0;
  if (l.periodic_fold) {
    // Folding reads VRAM live through this pointer. Clearing the cache makes periods be recomputed
    // against this frame's tilemap.
    l.vram = ppu->vram;
    std::memset(l.fold_cache, 0, sizeof l.fold_cache);
  }
  // Within the 32K-word VRAM, so map offsets are taken modulo its size.
  const uint16_t base = uint16_t(((r.bgsc[layer] & 0xFC) << 8) & kVramMask);
  if (!l.tiles) {
    l.map_base = base;  // folding works without maps
    return;
  }
  if (l.retain_history) {
    // Entering viewport mode or moving to another map base discards stored contents and the
    // estimator, so older rows are not shifted as if they belonged to the new picture.
    if (!l.estimator.viewport || base != l.map_base) {
      forget_contents(l);
      l.estimator = Estimator{};
    }
    l.estimator.viewport = true;
  } else {
    l.estimator.viewport = false;
  }
  l.map_base = base;
  // Only the first rows x cols cells of the grid are filled.
  Grid grid;
  build_grid(l, ppu, grid);
  if (l.retain_history)
    estimate(l, layer, grid);
  else
    store_grid(l, grid);
}

// Prefills and forced writes reach only a layer with maps that is captured
// or about to be, outside viewport mode.
bool accepts_world_writes(const WsShadowLayer *l) {
  return l && !l->retain_history && l->tiles && (l->active || l->request);
}

// True for cells west of the view's first tile column, within one grid height, and only in
// viewport mode on a layer with maps that is captured or requested.
bool west_viewport_cell(const WsShadowLayer *l, int column, int row) {
  if (!l || !l->retain_history || !l->tiles || !(l->active || l->request)) return false;
  const int shift = shift_of(*l);
  return column >= 0 && column < (l->world_x >> shift) && column < kWsShadowColumns && row >= 0 &&
         row < grid_rows(shift);
}

// Recomputes the byte the VRAM write hook tests. It must run after any change to `active` or to
// the maps.
void update_capturing() {
  g_ws_shadow_capturing = 0;
  for (int layer = 0; layer < 2; ++layer)
    if (s_layers[layer].active && s_layers[layer].tiles) g_ws_shadow_capturing |= uint8_t(1u << layer);
}

}  // namespace

uint8_t g_ws_shadow_capturing = 0;

void WsShadowSetWorld(int layer, int x, int y) {
  WsShadowLayer *l = layer_at(layer);
  if (!l) return;
  // Maps are allocated at the first call. If allocation fails the layer stays unrequested, but the
  // capturing byte is still refreshed.
  const bool allocated = allocate_maps(*l);
  update_capturing();
  if (!allocated) return;
  l->request = l->world_changed = 1;
  // The direction changes only when x actually moves, so an unchanged x keeps the previous
  // direction.
  if (x != l->world_x) l->x_direction = x > l->world_x ? 1 : -1;
  // Setting the world also resets the scroll to the same position.
  l->world_x = l->scroll_x = x;
  l->world_y = l->scroll_y = y;
}

void WsShadowSetPeriodicFold(int layer) {
  // Folding works without maps, so this request does not allocate them.
  if (WsShadowLayer *l = layer_at(layer)) l->request = l->periodic_fold = 1;
}

void WsShadowSetScroll(int layer, int x, int y) {
  if (WsShadowLayer *l = layer_at(layer)) {
    l->scroll_x = x;
    l->scroll_y = y;
  }
}

void WsShadowSetBlankTile(int layer, uint32_t tile) {
  // Values of $10000 or more clear the blank tile.
  if (WsShadowLayer *l = layer_at(layer)) l->blank_tile = tile < 0x10000 ? tile + 1 : 0;
}

void WsShadowSetRetainHistory(int layer, int on) {
  if (WsShadowLayer *l = layer_at(layer)) l->retain_history = uint8_t(on != 0);
}

void WsShadowSetCaptureCols(int layer, int n) {
  if (WsShadowLayer *l = layer_at(layer)) l->capture_cols = n;
}

void WsShadowSetWestKeep(int layer, int n) {
  if (WsShadowLayer *l = layer_at(layer)) l->west_keep = std::clamp(n, 0, 32);
}

void WsShadowSetEastKeep(int layer, int n) {
  if (WsShadowLayer *l = layer_at(layer)) l->east_keep = std::clamp(n, 0, 32);
}

void WsShadowSetRejectEastEcho(int layer, int on) {
  if (WsShadowLayer *l = layer_at(layer)) l->reject_east_echo = uint8_t(on != 0);
}

void WsShadowSetRespectGameWrites(int layer, int frames) {
  // The cap keeps the window shorter than the 256-frame wrap of the byte-wide frame stamp.
  if (WsShadowLayer *l = layer_at(layer)) l->respect_game_writes = std::clamp(frames, 0, 250);
}

void WsShadowExtendEdges(int) {}
void WsShadowExtendSolidEdges(int) {}
void WsShadowContinueSeam(int) {}

int WsShadowLayerActive(int layer) {
  const WsShadowLayer *l = layer_at(layer);
  if (!l || !l->active) return 0;
  // A folding layer reports its fold flag even when it has no maps.
  if (l->periodic_fold) return l->periodic_fold;
  return l->tiles ? 1 : 0;
}

int WsShadowWorldX(int layer) { return layer_at(layer) ? s_layers[layer].world_x : 0; }
int WsShadowWorldY(int layer) { return layer_at(layer) ? s_layers[layer].world_y : 0; }
int WsShadowScrollX(int layer) { return layer_at(layer) ? s_layers[layer].scroll_x : 0; }
int WsShadowScrollY(int layer) { return layer_at(layer) ? s_layers[layer].scroll_y : 0; }

int WsShadowPresentWorldY(int layer) {
  const WsShadowLayer *l = layer_at(layer);
  if (!l) return 0;
  // In viewport mode the picture's vertical position follows the scroll rather than the world.
  return l->retain_history ? l->scroll_y : l->world_y;
}

bool WsShadowLookupWorldTile(int layer, int column, int row, uint16_t *out) {
  const WsShadowLayer *l = layer_at(layer);
  if (!l || !l->tiles || !in_map(column, row) || !get_bit(l->valid, tile_index(column, row))) return false;
  if (out) *out = l->tiles[tile_index(column, row)];
  return true;
}

int WsShadowDebugCell(int layer, int column, int row, uint16_t *out) {
  uint16_t tile;
  if (!WsShadowLookupWorldTile(layer, column, row, &tile)) return 0;
  if (out) *out = tile;
  // 2 when the cell is known only through a prefill.
  return get_bit(s_layers[layer].prefilled, tile_index(column, row)) ? 2 : 1;
}

void WsShadowGetMarginStats(int layer, uint64_t out[kWsStatCount]) {
  for (int k = 0; k < kWsStatCount; ++k) out[k] = layer_at(layer) ? s_marginStats[layer][k] : 0;
}

uint16_t WsShadowTile(int layer, int screen_x, int layer_y, int map_x, uint32_t map_address, uint16_t drawer_tile) {
  WsShadowLayer *l = layer_at(layer);
  if (!l || !l->active) return drawer_tile;
  // Columns inside the picture keep the drawer's tile. With a tile shift (captured), a tile is
  // inside when it fits fully within 256 pixels: with 8-pixel tiles, 248 is inside and 249 is not.
  // Before any capture the cutoff is 249.
  if (l->tile_shift == 0 ? (screen_x >= 0 && screen_x < 249) : (screen_x >= 0 && screen_x + (1 << l->tile_shift) <= 256))
    return drawer_tile;
  const int shift = shift_of(*l);
  // In viewport mode, only the scroll's sub-tile part is added, so rows line up with viewport rows
  // 0..n. For example, with scroll_y = 37, layer_y = 40 and 8-pixel tiles: 3 + 5 = 8, which is row
  // 1.
  const int world_y = floor_mod(layer_y - l->scroll_y, 1024) +
                      (l->retain_history ? (l->scroll_y & ((1 << shift) - 1)) : l->world_y);
  const int world_x = screen_x + l->world_x;
  if (l->tiles && world_x >= 0 && world_y >= 0) {
    const int column = world_x >> shift, row = world_y >> shift;
    if (in_map(column, row) && get_bit(l->valid, tile_index(column, row))) {
      count(layer, kWsLeftHits, kWsRightHits, screen_x);
      return l->tiles[tile_index(column, row)];
    }
  }
  count(layer, kWsLeftMisses, kWsRightMisses, screen_x);
  if (!l->periodic_fold || !l->vram) return blank_or_drawer(*l, layer, screen_x, drawer_tile);
  // Folding covers only addresses within two screens of the map base. u is how far the fetched
  // column lies to the right of the scroll column m around the 64-column ring. Only u >= 32,
  // meaning columns past the visible 32, are folded back to m + u % period. For example, with m =
  // 10, fetched column 50 and period 8: u = 40, and 40 % 8 = 0 gives column 10.
  const uint32_t d = (map_address - l->map_base) & kVramMask;
  if (d < 2048) {
    const int r = int(d >> 5) & 31, m = (map_x >> shift) & 63;
    const int period = fold_period(*l, r, m);
    const int u = floor_mod(int((d >> 10) & 1) * 32 + int(d & 31) - m, 64);
    if (period > 0 && u >= 32) {
      count(layer, kWsLeftFolds, kWsRightFolds, screen_x);
      return map_tile(*l, r, (m + u % period) & 63);
    }
  }
  return blank_or_drawer(*l, layer, screen_x, drawer_tile);
}

void ws_shadow_record_write(uint16_t word_address, uint16_t word) {
  for (WsShadowLayer &l : s_layers) {
    if (!l.active || !l.tiles) continue;
    const int shift = shift_of(l);
    const uint32_t d = (uint32_t(word_address) - l.map_base) & kVramMask;
    // For example, world_x = 600 with 8-pixel tiles gives screen 600 >> 8 = 2.
    const int screen = l.world_x >> (shift + 5);  // 32-tile screen under world_x
    int column, row;
    if (!l.wide) {
      if (d >= 1024) continue;
      column = screen * 32 + int(d & 31);
      row = int(d >> 5);
    } else {
      if (d >= 2048) continue;
      const int side = int(d >> 10) & 1;
      row = int(d >> 5) & 31;
      int written = screen;
      // A write to the half of a wide map whose parity differs from the current screen is taken as
      // the neighbouring screen. Continuing the example, side 1 against screen 2 while moving
      // right gives screen 3, so the column is 96 + (d & 31).
      if ((screen & 1) != side) written = l.x_direction < 0 ? screen - 1 : screen + 1;
      column = written * 32 + int(d & 31);
    }
    const int first_row = l.world_y >> shift;
    // Places the map row in the 32-row window starting at world_y's tile row. For example,
    // first_row 40 and map row 5 give 40 + 29 = 69.
    const int world_row = first_row + floor_mod(row - first_row, 32);
    if (!in_map(column, world_row)) continue;
    const size_t i = tile_index(column, world_row);
    store(l, i, word);
    // The write stamp is recorded only while protection is on.
    if (l.respect_game_writes > 0) l.write_frames[i] = uint8_t(snes_frame_counter);
  }
}

void WsShadowPrefillTile(int layer, int column, int row, uint16_t tile) {
  WsShadowLayer *l = layer_at(layer);
  if (!accepts_world_writes(l)) return;
  // The prefill statistic counts every accepted call, including those outside the map.
  s_marginStats[layer][kWsPrefills]++;
  if (!in_map(column, row)) return;
  const size_t i = tile_index(column, row);
  // A prefill fills only unknown cells. It replaces a known cell only if that cell is itself still
  // a prefill.
  if (!get_bit(l->valid, i)) {
    store(*l, i, tile);
    set_bit(l->prefilled, i, true);
  } else if (l->tiles[i] != tile && get_bit(l->prefilled, i)) {
    l->tiles[i] = tile;
    s_marginStats[layer][kWsPrefillOverwrites]++;
  }
}

void WsShadowForceTile(int layer, int column, int row, uint16_t tile) {
  WsShadowLayer *l = layer_at(layer);
  // Unlike prefills, forced tiles need the layer already active; a pending request is not enough.
  if (!l || l->retain_history || !l->tiles || !l->active || !in_map(column, row)) return;
  const size_t i = tile_index(column, row);
  const int n = l->respect_game_writes;
  const uint8_t f = l->write_frames[i];
  // The age is computed in byte arithmetic, so it survives wrap. For example, with counter 3 and
  // stamp 250, uint8(3 - 250) = 9, so the tile is skipped when n >= 9.
  if (n > 0 && f != 0 && int(uint8_t(uint8_t(snes_frame_counter) - f)) <= n) return;
  store(*l, i, tile);
}

void WsShadowForceWestViewportTile(int layer, int column, int row, uint16_t tile) {
  WsShadowLayer *l = layer_at(layer);
  if (west_viewport_cell(l, column, row)) store(*l, tile_index(column, row), tile);
}

void WsShadowPrefillWestViewportTile(int layer, int column, int row, uint16_t tile) {
  WsShadowLayer *l = layer_at(layer);
  // Fills only unknown cells and leaves them unmarked as prefilled.
  if (west_viewport_cell(l, column, row) && !get_bit(l->valid, tile_index(column, row)))
    store(*l, tile_index(column, row), tile);
}

void WsShadowInvalidateTile(int layer, int column, int row) {
  WsShadowLayer *l = layer_at(layer);
  // Only the known bit is cleared; the prefilled bit is kept.
  if (l && l->tiles && in_map(column, row)) set_bit(l->valid, tile_index(column, row), false);
}

// Settings such as the blank tile, viewport mode and keeps survive, and so do the statistics.
void WsShadowReset() {
  for (WsShadowLayer &l : s_layers) {
    forget_contents(l);
    l.request = l.active = l.periodic_fold = l.world_changed = 0;
    std::memset(l.fold_cache, 0, sizeof l.fold_cache);
    l.estimator = Estimator{};
  }
  update_capturing();
}

void WsShadowFrame(const Ppu *ppu) {
  for (int layer = 0; layer < 2; ++layer)
    if (s_layers[layer].request) capture(s_layers[layer], layer, ppu);
  update_capturing();
}

int ScoreLiveViewportDy(const uint16_t *live_tiles, const uint8_t *live_flags, int live_cols, int live_rows,
                        int live_first_col, const uint16_t *ref_tiles, const uint8_t *ref_flags, int ref_cols,
                        int ref_rows, int ref_first_col, int offset, int *count) {
  // Only world columns both grids share are compared.
  const int c0 = std::max(live_first_col, ref_first_col);
  const int c1 = std::min(live_first_col + live_cols, ref_first_col + ref_cols);
  int n = 0, score = 0;
  if (c1 - c0 > 3) {
    // Live row `row` is compared with reference row row - offset. For example, with offset 2, live
    // row 5 meets reference row 3.
    for (int row = std::max(offset, 0); row < std::min(offset + ref_rows, live_rows); ++row) {
      for (int c = c0; c < c1; ++c) {
        const int li = row * kGridWidth + (c - live_first_col), ri = (row - offset) * kGridWidth + (c - ref_first_col);
        if (live_flags[li]) {
          ++n;
          // A live non-blank tile scores 2 when it equals the reference tile and 1 when it differs
          // but the reference is also non-blank. A live blank over a reference non-blank tile only
          // adds to the count.
          score += live_tiles[li] == ref_tiles[ri] ? 2 : ref_flags[ri] ? 1 : 0;
        } else if (ref_flags[ri]) {
          ++n;
        }
      }
    }
  } else {
    score = -1;
  }
  if (count) *count = n;
  return n < 16 ? -1 : score;
}

void ws_shadow_reset_all() {
  WsShadowReset();
  for (WsShadowLayer &l : s_layers) {
    // The buffers are carried over the zeroing, so the maps stay allocated; WsShadowReset has
    // already emptied them.
    uint16_t *tiles = l.tiles;
    uint8_t *valid = l.valid, *prefilled = l.prefilled, *write_frames = l.write_frames;
    l = WsShadowLayer{};
    l.tiles = tiles;
    l.valid = valid;
    l.prefilled = prefilled;
    l.write_frames = write_frames;
  }
  update_capturing();
  std::memset(s_marginStats, 0, sizeof s_marginStats);
  s_ylog = -1;
  s_ylog_frames = 0;
}
