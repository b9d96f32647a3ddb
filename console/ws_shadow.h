// World tile shadow: a large map of world tiles (4096 columns x 512 rows) for
// background layers BG1 and BG2, filled from the game's tilemap writes and
// from the visible tilemap each frame, that the widescreen drawers consult
// beyond the console's picture. Where it holds nothing it can fold a periodic
// tilemap row or return a blank tile. Inactive until a setter asks for it.
//
// World coordinates, tile columns and rows are signed; out-of-range values
// are ignored everywhere. A layer index other than 0 or 1 is ignored.
#pragma once

#include <cstdint>

struct Ppu;

constexpr int kWsShadowColumns = 4096;
constexpr int kWsShadowRows = 512;

// Margin statistics, in this order ("left" = negative screen X).
enum WsShadowStat {
  kWsLeftHits,
  kWsLeftMisses,
  kWsRightHits,
  kWsRightMisses,
  kWsPrefills,
  kWsPrefillOverwrites,
  kWsLeftFolds,
  kWsRightFolds,
  kWsLeftBlanks,
  kWsRightBlanks,
  kWsLeftDefaults,
  kWsRightDefaults,
  kWsStatCount
};

// Setters.
void WsShadowSetWorld(int layer, int x, int y);
void WsShadowSetPeriodicFold(int layer);
void WsShadowSetScroll(int layer, int x, int y);
void WsShadowSetBlankTile(int layer, uint32_t tile);
void WsShadowSetRetainHistory(int layer, int on);
void WsShadowSetCaptureCols(int layer, int n);
void WsShadowSetWestKeep(int layer, int n);
void WsShadowSetEastKeep(int layer, int n);
void WsShadowSetRejectEastEcho(int layer, int on);
void WsShadowSetRespectGameWrites(int layer, int frames);
void WsShadowExtendEdges(int layer);
void WsShadowExtendSolidEdges(int layer);
void WsShadowContinueSeam(int layer);

// Queries.
int WsShadowLayerActive(int layer);
int WsShadowWorldX(int layer);
int WsShadowWorldY(int layer);
int WsShadowScrollX(int layer);
int WsShadowScrollY(int layer);
int WsShadowPresentWorldY(int layer);
bool WsShadowLookupWorldTile(int layer, int column, int row, uint16_t *out);
// 0: unknown or out of range; 1: known; 2: known and only prefilled.
int WsShadowDebugCell(int layer, int column, int row, uint16_t *out);
void WsShadowGetMarginStats(int layer, uint64_t out[kWsStatCount]);
// The tile to show at screen column `screen_x` of layer row `layer_y`, given
// the tile the drawer fetched from `map_address` with horizontal scroll `map_x`.
uint16_t WsShadowTile(int layer, int screen_x, int layer_y, int map_x, uint32_t map_address, uint16_t drawer_tile);

// Writers.
// Bit n set while layer n is captured with maps: the only case in which the
// VRAM write hook does anything, so the write path tests one byte otherwise.
extern uint8_t g_ws_shadow_capturing;
void ws_shadow_record_write(uint16_t word_address, uint16_t word);
// Called after every VRAM data write with the word address and the new word.
inline void WsShadowOnVramWrite(uint16_t word_address, uint16_t word) {
  if (g_ws_shadow_capturing) ws_shadow_record_write(word_address, word);
}
void WsShadowPrefillTile(int layer, int column, int row, uint16_t tile);
void WsShadowForceTile(int layer, int column, int row, uint16_t tile);
void WsShadowForceWestViewportTile(int layer, int column, int row, uint16_t tile);
void WsShadowPrefillWestViewportTile(int layer, int column, int row, uint16_t tile);
void WsShadowInvalidateTile(int layer, int column, int row);
// Forgets what the maps know (the tile words stay) and every request.
void WsShadowReset();
// The per-frame capture, at the start of each frame's drawing.
void WsShadowFrame(const Ppu *ppu);

// Row-offset score of the viewport estimator: how well the live grid matches
// the reference grid moved down by `offset` rows. Grids are 32 tiles wide in
// memory; flags mark non-blank tiles. -1 with fewer than four common columns
// or fewer than 16 counted tiles.
int ScoreLiveViewportDy(const uint16_t *live_tiles, const uint8_t *live_flags, int live_cols, int live_rows,
                        int live_first_col, const uint16_t *ref_tiles, const uint8_t *ref_flags, int ref_cols,
                        int ref_rows, int ref_first_col, int offset, int *count);

// Back to the state of a fresh process (allocated maps are kept, emptied):
// WsShadowReset plus every setting, statistic and cached switch.
void ws_shadow_reset_all();
