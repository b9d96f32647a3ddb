// The picture unit: its registers, memories and access ports, and beside them
// the state the widescreen line renderer keeps between lines and frames.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;
struct Ppu;

static_assert(std::endian::native == std::endian::little, "saved blocks are little-endian byte copies");

constexpr int kPpuLineEntries = 800;   // screen columns -272..527
constexpr int kPpuLineOrigin = 272;    // entry index of screen column 0
constexpr int kPpuOverlayPlanes = 5;   // 0-3 background layers, 4 sprites
constexpr int kPpuSprites = 128;
constexpr uint32_t kPpuVramWords = 0x8000;
// The picture block: tag, version, registers and memories (66,664 bytes);
// the current version appends the access ports, so a state loaded into a
// freshly reset console sends the next VRAM, colour and OAM writes where the
// saved machine would have.
constexpr size_t kPpuSaveBlockSizeNoPorts = 66664;
constexpr uint32_t kPpuSaveVersionNoPorts = 0x00010460;
constexpr uint32_t kPpuSaveVersion = 0x00010461;

// The register values as written: the first 64 bytes of the record, saved in
// the state block and copied whole by the raster recorder.
struct PpuRegs {
  uint8_t inidisp;   // $2100: bit 7 forced blank, bits 0-3 brightness
  uint8_t obsel;     // $2101
  uint8_t oamaddl;   // $2102
  uint8_t oamaddh;   // $2103: bit 0 address bit 8, bit 7 priority rotation
  uint8_t bgmode;    // $2105
  uint8_t mosaic;    // $2106: bits 4-7 size - 1, bits 0-3 layer enables
  uint8_t bgsc[4];   // $2107-$210A
  uint8_t bg12nba;   // $210B
  uint8_t bg34nba;   // $210C
  uint8_t m7sel;     // $211A
  uint8_t setini;    // $2133: bit 0 interlace, bit 1 sprite interlace, bit 2 overscan
  uint16_t hscroll[4];  // 10 bits
  uint16_t vscroll[4];  // 10 bits
  int16_t m7matrix[8];  // A, B, C, D (16 bits), X, Y, HOFS, VOFS (13 bits)
  uint16_t fixed_color;  // BGR555
  uint8_t w12sel, w34sel, wobjsel;
  uint8_t spare;  // keeps the window block at four bytes
  uint8_t window[4];  // WH0-WH3
  uint8_t wbglog, wobjlog;
  uint8_t tm, ts, tmw, tsw;
  uint8_t cgadsub;
  uint8_t cgwsel;
};
static_assert(sizeof(PpuRegs) == 64);
static_assert(offsetof(PpuRegs, hscroll) == 14 && offsetof(PpuRegs, fixed_color) == 46);
static_assert(offsetof(PpuRegs, cgwsel) == 63);

enum PpuMatrix { kM7A, kM7B, kM7C, kM7D, kM7X, kM7Y, kM7Hofs, kM7Vofs };

// Widescreen bands: [first, end) compare with the renderer's line number.
struct PpuBand {
  uint8_t first, end;
};
struct PpuAnchorBand {
  uint8_t first, end;
  uint8_t lo, hi;  // picture columns that stay in place
};
struct PpuSideBytes {
  uint8_t left, right;
};
struct PpuWorldMirrorBand {
  uint8_t first, end;
  uint16_t x0, x1;
};
struct PpuElasticSegment {
  int16_t src_x0, src_x1, dst_x0, dst_x1;
};
struct PpuElasticBand {
  uint8_t first, end, count;
  PpuElasticSegment segments[8];
};
struct PpuWindowExpand {
  uint8_t amount;  // 0..63
  uint8_t mode;    // 0..3
};
struct PpuOamHints {
  uint8_t enable;
  uint8_t set[16];  // bit s of byte s / 8 = sprite s
};

// Where each sprite was last drawn, so one moving smoothly stays visible in
// the left extra columns for a few frames.
struct PpuOamHistory {
  int16_t line;  // -1: empty, the next line drawn starts a new frame
  int16_t last_x[kPpuSprites];
  uint32_t last_key[kPpuSprites];  // Y | OAM word 1 << 8 | size bit << 24
  uint8_t seen[kPpuSprites / 8];
  uint8_t hold[kPpuSprites];  // 0..4
};

// A host-supplied object drawn among the sprites.
struct ExtraObject {
  int32_t x;  // left edge, screen X
  int32_t y;  // first line, 0-based row
  uint16_t width, height;
  uint16_t stride;  // pixels per source row, >= width
  uint8_t priority;  // 0-3
  uint8_t color_math;  // 0 like a sprite of palette 0-3, else like palette 4-7
  int8_t order;  // negative hides the object
  uint32_t depth;  // 0 hides the object
  const uint16_t *pixels;  // bit 15 opaque, bits 0-14 BGR555
};

struct PpuOverlayCapture {
  int16_t x0, x1, y0, y1;
  uint8_t mode;  // bit 0: captured pixels leave the picture
  uint8_t oam_first, oam_count;
  uint8_t pad;
};
struct PpuOverlaySurface {
  uint32_t *pixels;
  uint32_t pitch;  // bytes
  uint32_t rows;   // rows the surface holds; later rows are never written
};
struct PpuMode7Hd {
  uint32_t *pixels;
  uint64_t pitch;
  uint32_t width, height, scale;
};
using PpuLineEnhancerFn = void (*)(Ppu *ppu, int line, int screen, void *context);
struct PpuLineEnhancer {
  PpuLineEnhancerFn fn;
  void *context;
};

struct Ppu {
  PpuRegs regs;

  // Ports, latches and counters.
  uint16_t vram_addr;  // word address
  uint8_t vram_incr_on_high;  // 1: the address steps after the high-byte access
  uint8_t vram_remap;  // 0-3
  uint8_t vram_incr;  // 1, 32 or 128
  uint16_t vram_read_latch;  // prefetched word
  uint8_t cgram_addr;
  uint8_t cgram_second;  // 1: the next colour-RAM access is the high byte
  uint8_t cgram_latch;
  uint8_t oam_addr;  // word address within the current table
  uint8_t oam_high;  // 1: the 32-byte high table
  uint8_t oam_second;  // 1: the next OAM access is the second byte
  uint8_t oam_latch;
  uint8_t time_over;
  uint8_t range_over;
  uint8_t scroll_prev;  // last byte written to any BGnHOFS/BGnVOFS
  uint8_t scroll_prev2;  // last byte written to any BGnHOFS
  uint8_t mosaic_start;  // first line of the mosaic line blocks; 0 after a $2106 write until the next line
  uint8_t m7_prev;  // last byte written to $210D, $210E or $211B-$2120
  int32_t m7_start_x, m7_start_y;
  uint8_t frame_odd;
  uint8_t overscan;
  uint8_t interlace;
  uint16_t h_count, v_count;
  uint8_t h_count_second, v_count_second;
  uint8_t counters_latched;

  // Widescreen settings.
  uint16_t extra_left, extra_right, extra_space;
  uint8_t extra_side_limit;
  uint8_t hud_split;  // bits 0-6 HUD line count, bit 7 HUD always visible
  uint8_t hud_x_left, hud_x_right;
  uint8_t hud_oam_first, hud_oam_count;
  uint8_t hud_oam_line;
  uint8_t hud_oam_first2, hud_oam_count2;
  uint8_t ws_bg3_widen;
  uint8_t ws_layer_mask;
  uint8_t mode2_capture_layer;  // 0 off, else captured layer + 1
  uint8_t mode2_capture[256 * 224];
  uint8_t mode2_bg1_palette[256 * 224];
  uint8_t ws_layer_clamp, ws_layer_mirror, ws_layer_repeat;
  PpuBand ws_clamp_band[4], ws_repeat_band[4], ws_stretch_band[4];
  PpuAnchorBand ws_anchor_band[2][4];
  PpuSideBytes ws_margin_gap[4];
  PpuWorldMirrorBand ws_world_mirror_band[2][4];
  PpuElasticBand ws_elastic_band[6][4];
  PpuSideBytes ws_viewport_inset[4];
  PpuWindowExpand ws_window_expand;
  PpuOamHistory oam_history;
  PpuOamHints oam_left_hints, oam_right_hints;

  // Line state and output.
  uint8_t brightness_cache;  // brightness color_table was built for
  uint8_t mosaic_cache;      // size mosaic_table was built for
  uint8_t line_has_objects;
  uint32_t render_flags;
  uint16_t bg_line_main[kPpuLineEntries];
  uint16_t bg_line_sub[kPpuLineEntries];
  uint16_t obj_line[kPpuLineEntries];
  const ExtraObject *extra_objects;
  int extra_object_count;
  uint16_t extra_obj_color[kPpuLineEntries];
  uint64_t extra_obj_depth[kPpuLineEntries];
  uint16_t overlay_plane[kPpuOverlayPlanes][kPpuLineEntries];
  PpuOverlayCapture overlay_capture[kPpuOverlayPlanes];
  uint32_t pitch;  // bytes per output row
  uint32_t *pixels;
  PpuMode7Hd m7hd;
  PpuOverlaySurface overlay_surface[kPpuOverlayPlanes];
  uint8_t color_table[63];
  uint8_t half_table[64];
  uint8_t mosaic_table[256];
  PpuLineEnhancer line_enhancer;

  // Memories.
  uint16_t cgram[256];  // BGR555
  uint16_t oam[256];  // per sprite: X low / Y, then tile / attributes
  uint8_t high_oam[32];  // two bits per sprite: X bit 8, size
  uint16_t vram[kPpuVramWords];
};

// The access ports and write latches, saved after the memories.
struct PpuPorts {
  uint16_t vram_addr;
  uint16_t vram_read_latch;
  uint8_t vram_incr_on_high, vram_remap, vram_incr;
  uint8_t cgram_addr, cgram_second, cgram_latch;
  uint8_t oam_addr, oam_high, oam_second, oam_latch;
  uint8_t scroll_prev, scroll_prev2, m7_prev;
  uint8_t zero[3];
};
static_assert(sizeof(PpuPorts) == 20);
constexpr size_t kPpuSaveBlockSize = kPpuSaveBlockSizeNoPorts + sizeof(PpuPorts);

// Rollback residue: the OAM port and the sprite placement history, kept by
// the runtime's rollback buffers outside the save state.
struct PpuResidue {
  uint8_t oam_addr, oam_high, oam_second, oam_latch;
  int16_t history_line;
  int16_t last_x[kPpuSprites];
  uint8_t pad[2];
  uint32_t last_key[kPpuSprites];
  uint8_t seen[kPpuSprites / 8];
  uint8_t hold[kPpuSprites];
};
static_assert(sizeof(PpuResidue) == 920);
static_assert(offsetof(PpuResidue, last_key) == 264 && offsetof(PpuResidue, hold) == 792);

// Told of every VRAM data write: byte address and the byte written.
using PpuVramWriteLogHook = void (*)(uint32_t byte_address, uint8_t value);

// Debug mask ANDed into every layer enable; TARVIX_LAYER_MASK replaces it.
extern uint8_t g_snes_ppu_dbg_layer_mask;

Ppu *ppu_init();
void ppu_free(Ppu *ppu);
void ppu_reset(Ppu *ppu);
void PpuBeginDrawing(Ppu *ppu, uint32_t *pixels, uint32_t pitch, uint32_t render_flags);

// B-bus registers $2100-$213F, by the low byte of the address.
void ppu_write(Ppu *ppu, uint8_t address, uint8_t value);
uint32_t ppu_read(Ppu *ppu, uint8_t address);

// The memory ports: $2104 (OAM), $2118/$2119 (VRAM) and $2122 (colour RAM),
// whose writes neither the write log nor the raster recorder keeps.
bool ppu_is_memory_port(uint8_t address);
// `count` bytes written as ppu_write writes them, byte n to memory port
// ports[(phase + n) & 3]: general DMA's bulk path.
void ppu_write_memory_ports(Ppu *ppu, const uint8_t ports[4], int phase, const uint8_t *values, uint32_t count);

// Frame hooks of the frame driver.
void ppu_checkOverscan(Ppu *ppu);
void ppu_handleVblank(Ppu *ppu);

void ppu_set_vram_write_log_hook(PpuVramWriteLogHook hook);
void ppu_saveload(Ppu *ppu, SaveLoadStream *stream);
void ppu_rb_residue_get(const Ppu *ppu, PpuResidue *out);
void ppu_rb_residue_set(Ppu *ppu, const PpuResidue *in);
void PpuResetWidescreenOamHistory(Ppu *ppu);
