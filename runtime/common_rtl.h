// The runtime's outer interface to the host: a title registers its hook
// record, SnesInit brings the console up over a cartridge image, RtlRunFrame
// runs one guest frame through the title's frame driver and closes it
// (counter, coverage tick, diagnostic traces, the frame-boundary sound
// catch-up), and RtlReset resets the console.
#pragma once

#include <cstddef>
#include <cstdint>

struct Snes;
struct Cpu;
struct Ppu;
struct Dma;
struct SaveLoadStream;

// A title's hooks; a null hook is absent.
struct RtlGameInfo {
  const char *title = nullptr;  // "unknown" stands in when null
  void (*initialize)() = nullptr;
  void (*run_one_frame)() = nullptr;
  void (*draw_ppu_frame)() = nullptr;
  const void *reserved = nullptr;
  const char *save_prefix = nullptr;
  void (*state_ext_write)(SaveLoadStream *stream) = nullptr;
  void (*state_ext_read)(SaveLoadStream *stream, uint32_t version) = nullptr;
  void (*after_load)(uint32_t version) = nullptr;
  void (*session_reset)() = nullptr;
  void (*after_reset)() = nullptr;
  int32_t coverage_default = 0;
  uint32_t min_state_version = 0;
  size_t (*rollback_ext_bound)() = nullptr;
  size_t (*rollback_ext_write)(uint8_t *dst, size_t capacity) = nullptr;
  bool (*rollback_ext_read)(const uint8_t *src, size_t length) = nullptr;
  const char *(*guard_identity)() = nullptr;
  bool (*validate_load)(const uint8_t *state, size_t size) = nullptr;
  bool (*veto_saveload)(const char *path, const uint8_t *buffer, size_t size) = nullptr;
  bool (*input_hook)(uint32_t *input) = nullptr;
  void (*post_frame)() = nullptr;
};

// Input word bits: pad 1 in 0-11, pad 2 in 12-23, each B Y Select Start Up
// Down Left Right A X L R.
constexpr uint32_t kRtlPadBits = 12;
constexpr uint32_t kRtlPadMask = 0xFFF;

extern const RtlGameInfo *g_rtl_game_info;
// The console's parts, taken from the record SnesInit created.
extern Cpu *g_snes_cpu;
extern Ppu *g_ppu;
extern Dma *g_dma;
// Bumped by every console reset and state load.
extern uint32_t g_rtl_state_generation;

// Called once per frame with the number of frames run before it and work RAM.
using RtlFrameDumpCallback = void (*)(uint32_t frame, const uint8_t *ram);
extern RtlFrameDumpCallback g_framedump_callback;

void RtlRegisterGame(const RtlGameInfo *info);
const char *rtl_game_title();
// Writes the coverage checkpoint under the title's name.
void rtl_write_tier2_coverage_manifest();
// Creates and starts the console; null when the image does not load.
Snes *SnesInit(const uint8_t *image, uint32_t size);
// One guest frame for the input word.
void RtlRunFrame(uint32_t input);
// Console reset; flags bit 0 keeps the battery RAM.
void RtlReset(uint32_t flags);
// Frees the console and puts every start-up and frame-runner state back as
// before RtlRegisterGame (process exit, tests).
void rtl_shutdown();

// The console's beam line and dot, (0, 0) without a console.
void snes_beam_probe_for_audio_trace(int16_t *line, uint16_t *dot);

// Frames that run-ahead will throw away skip the frame-boundary sound catch-up.
void RtlSetSpeculativeFrame(bool speculative);
bool RtlSpeculativeFrame();

// Up+Down and Left+Right held together are both released, for both pads.
uint32_t rtl_clear_opposite_directions(uint32_t input);

// Thin forwards to the controller model.
void RtlSetPadState(int pad, uint16_t bits);
uint16_t RtlGetPadState(int pad);
void RtlSetPadConnected(int pad, bool connected);
bool RtlGetPadConnected(int pad);
void RtlSetMultitap(int port, bool on);
bool RtlGetMultitap(int port);
int RtlPlayerCount();
