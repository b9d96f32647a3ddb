/*
 * Brings the emulated console up for a registered title, runs one guest frame per host call, and
 * resets or tears the console down. SnesInit frees any earlier console and installs the clock and
 * write-log hooks. It then loads the image, or a blank cartridge when size is 0, and publishes the
 * console's parts and battery RAM through globals. RtlRunFrame filters the input word, gives each
 * pad its 12 bits, stamps the sound frame clock, runs the title's frame under the watchdog and
 * closes the frame in a fixed order. RtlRegisterGame must come before SnesInit for the title's
 * initialize hook to run, and rtl_shutdown puts the runtime's start-up and frame-runner state
 * back.
 */
#include "runtime/common_rtl.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "console/cart.h"
#include "console/dma.h"
#include "console/joypad.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "coprocessors/msu1.h"
#include "platform/host_contract.h"
#include "runtime/apu_bridge.h"
#include "runtime/audio_output.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl_watchdog.h"
#include "runtime/cpu_state.h"
#include "runtime/frame_traces.h"
#include "runtime/program_module.h"
#include "runtime/recomp_site_check.h"
#include "base/sha256.h"
#include "runtime/tier2_capture.h"

const RtlGameInfo *g_rtl_game_info = nullptr;
Cpu *g_snes_cpu = nullptr;
Ppu *g_ppu = nullptr;
Dma *g_dma = nullptr;
uint32_t g_rtl_state_generation = 0;
RtlFrameDumpCallback g_framedump_callback = nullptr;

namespace {

// Bit positions inside one 12-bit pad word, where B, Y, Select and Start take bits 0-3.
constexpr uint32_t kUp = 1u << 4, kDown = 1u << 5, kLeft = 1u << 6, kRight = 1u << 7;
// Battery RAM size given to the blank cartridge when SnesInit gets no image.
constexpr uint32_t kNoRomBatteryRam = 2048;

bool s_speculative = false;
bool s_multitap_read = false;

// The environment variable is read only on the first call; frames counts the frames seen so far in
// the current wall-clock second.
struct FpsCounter {
  bool read = false;
  bool on = false;
  time_t second = 0;
  int frames = 0;
};
FpsCounter s_fps;

// SNES_MULTITAP, once per run; the controller model prints what it did.
void apply_multitap_setting_once() {
  if (s_multitap_read) return;
  s_multitap_read = true;
  joypad_configure_multitap(std::getenv("SNES_MULTITAP"));
}

void count_fps() {
  if (!s_fps.read) {
    s_fps.read = true;
    s_fps.on = std::getenv("TARVIX_FPS") != nullptr;
  }
  if (!s_fps.on) return;
  const time_t now = std::time(nullptr);
  // When the second changes, the previous second's count is printed before this frame counts as
  // the first of the new one. For example, 60 frames in second 100 print "60 fps" on the first
  // call in second 101, which leaves frames at 1.
  if (now != s_fps.second && s_fps.frames > 0) {
    std::fprintf(stderr, "[fps] %d fps (frame=%d)\n", s_fps.frames, static_cast<int>(snes_frame_counter));
    s_fps.frames = 0;
  }
  s_fps.second = now;
  ++s_fps.frames;
}

// The title's frame under the watchdog: a trip long-jumps back here and the
// rest of the frame's guest code is skipped. This frame holds no local state
// and no object with a destructor, so nothing is lost across the jump.
void run_guarded_frame(void (*run_one_frame)()) {
  WatchdogFrameStart();
  // setjmp returns 0 on the direct call, so the frame runs. A watchdog long-jump returns nonzero
  // and the function just falls out. A null frame driver still arms the watchdog but runs nothing.
  if (setjmp(g_watchdog_jmp) == 0 && run_one_frame) run_one_frame();
}

void take_console_parts(Snes *snes) {
  g_snes = snes;
  g_snes_cpu = snes->cpu;
  g_ppu = snes->ppu;
  g_dma = snes->dma;
}

void take_battery_ram(const Cart *cart) {
  g_sram = cart->ram;
  g_sram_size = static_cast<int32_t>(cart->ramSize);
}

void release_console() {
  if (g_snes) snes_free(g_snes);
  g_snes = nullptr;
  g_snes_cpu = nullptr;
  g_ppu = nullptr;
  g_dma = nullptr;
  g_rom = nullptr;  // the guest bus falls back to its zero page
  g_sram = nullptr;
  g_sram_size = 0;
  // Unhooks the callbacks SnesInit installed, so none of them reaches a freed console.
  snes_set_master_clock_charge_hook(nullptr);
  snes_set_wram_write_log_hook(nullptr);
}

// The coverage capture's identity: the image's digest, the program that
// runs it and the board's mapper.
void set_coverage_identity(const Cart *cart) {
  uint8_t digest[kSha256DigestSize];
  sha256_compute(cart->rom, cart->loadedSize, digest);
  char hex[2 * kSha256DigestSize + 1];
  // Each digest byte becomes two lowercase hex digits; the limit of 3 leaves room for the
  // terminator, and the last write ends the string in hex's final slot.
  for (size_t i = 0; i < kSha256DigestSize; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  const ProgramModule *module = snes_program_module_active();
  // Falls back to the module named "main", and then to the id "main" with empty digests when no
  // module is found.
  if (!module) module = snes_program_module_find("main");
  const char *id = module && module->id ? module->id : "main";
  const char *program_digest = module && module->program_digest ? module->program_digest : "";
  tier2_capture_set_identity(hex, id, program_digest, cart_typeName(cart->type));
  tier2_capture_set_build_digest(module && module->build_digest ? module->build_digest : "");
}

void start_coverage(const Cart *cart) {
  // The static flag makes repeated SnesInit calls register the exit-time manifest writer only
  // once.
  static bool s_exit_checkpoint_registered = false;
  tier2_capture_set_entry_probe(cpu_dispatch_entry_reason);
  tier2_capture_set_checkpoint_hook(rtl_write_tier2_coverage_manifest);
  if (!s_exit_checkpoint_registered) {
    s_exit_checkpoint_registered = true;
    std::atexit(rtl_write_tier2_coverage_manifest);
  }
  Tier2CoverageReset();
  set_coverage_identity(cart);
}

void hard_reset(Snes *snes) {
  snes_reset(snes, 1);
  // snes_reset resets the console's own clock, so it is realigned with the CPU state's clock.
  snes->masterClock = g_cpu.master_clock;
  SnesEnterNativeMode();
}

}  // namespace

void RtlRegisterGame(const RtlGameInfo *info) {
  g_rtl_game_info = info;
  tier2_capture_set_default_enabled(info && info->coverage_default != 0);
  msu1_init();
}

void rtl_write_tier2_coverage_manifest() { Tier2CoverageWriteDefaultManifest(rtl_game_title()); }

const char *rtl_game_title() {
  return g_rtl_game_info && g_rtl_game_info->title ? g_rtl_game_info->title : "unknown";
}

Snes *SnesInit(const uint8_t *image, uint32_t size) {
  release_console();
  Snes *snes = snes_init(g_ram);
  if (!snes) return nullptr;
  snes_set_master_clock_charge_hook(rtl_snes_charge_master_cycles);
  snes_set_wram_write_log_hook(wlog_addr_note_direct);
  cpu_state_init(&g_cpu, g_ram);
  cart_set_master_clock_source(snes->cart, &g_cpu.block_master_clock);
  take_console_parts(snes);
  audio_trace_set_beam_probe(snes_beam_probe_for_audio_trace);
  const RtlGameInfo *info = g_rtl_game_info;
  // Only a real image runs the site check, coverage setup, hard reset and pacing reset. Coverage
  // identity is set before the title's initialize hook runs.
  if (size > 0) {
    if (!snes_loadRom(snes, image, size)) {
      release_console();
      return nullptr;
    }
    g_rom = snes->cart->rom;
    recomp_site_check_run();
    start_coverage(snes->cart);
    if (info && info->initialize) info->initialize();
    hard_reset(snes);
    rtl_reset_host_pacing();
  } else {
    // The no-image path still runs the title's initialize hook but resets only the PPU and DMA,
    // not the processor.
    cart_load(snes->cart, kCartUnknown, nullptr, 0, kNoRomBatteryRam);
    if (info && info->initialize) info->initialize();
    ppu_reset(snes->ppu);
    dma_reset(snes->dma);
  }
  // Battery RAM is published on both paths, so g_sram always points at this cartridge's RAM.
  take_battery_ram(snes->cart);
  return snes;
}

uint32_t rtl_clear_opposite_directions(uint32_t input) {
  // Each pair is cleared only when both bits are set, once per pad. For example, 0x30 (Up and Down
  // on pad 1) becomes 0, while 0x10 (Up alone) is kept.
  for (uint32_t shift : {0u, kRtlPadBits}) {
    for (uint32_t pair : {kUp | kDown, kLeft | kRight}) {
      const uint32_t bits = pair << shift;
      if ((input & bits) == bits) input &= ~bits;
    }
  }
  return input;
}

void RtlRunFrame(uint32_t input) {
  const RtlGameInfo *info = g_rtl_game_info;
  // The input hook may rewrite the word; a false return skips the whole frame, including the frame
  // counter and coverage tick.
  if (info && info->input_hook && !info->input_hook(&input)) return;
  if (!g_snes) return;
  input = rtl_clear_opposite_directions(input);
  apply_multitap_setting_once();
  for (int pad = 0; pad < 2; ++pad) {
    // Pad 0 takes bits 0-11 and pad 1 takes bits 12-23; bits above 23 are dropped.
    const auto word = static_cast<uint16_t>(input >> (pad * kRtlPadBits) & kRtlPadMask);
    g_snes->padWord[pad] = word;
    joypad_set_pad(pad, word);
  }

  g_apu_frame_time_valid = 1;
  // The sound frame clock starts at the CPU's clock before the guest runs, so the boundary
  // catch-up measures this frame only.
  g_apu_frame_start_master = g_cpu.master_clock;
  g_apu_frame_clock.start_master = g_cpu.master_clock;
  g_apu_frame_clock.start_step = g_apu_frame_clock.target_step;

  run_guarded_frame(info ? info->run_one_frame : nullptr);

  // The callback sees the counter before it is incremented, so the first frame reports 0.
  if (g_framedump_callback) g_framedump_callback(static_cast<uint32_t>(snes_frame_counter), g_ram);
  ppudma_frame_snapshot();
  rtl_frame_traces_run();
  ++snes_frame_counter;
  Tier2CoverageTick();
  // Speculative frames skip the sound catch-up but still advance the counter and coverage.
  if (!s_speculative) rtl_apu_sync_frame_boundary();
  count_fps();
  if (info && info->post_frame) info->post_frame();
}

void RtlReset(uint32_t flags) {
  if (!g_snes) return;
  rtl_reset_host_pacing();
  ++g_rtl_state_generation;
  hard_reset(g_snes);
  ppu_reset(g_ppu);
  // With flags bit 0 clear, the whole battery RAM is zeroed; with it set, the RAM is kept.
  if (!(flags & 1) && g_sram && g_sram_size > 0) std::memset(g_sram, 0, static_cast<size_t>(g_sram_size));
  // The audio changes run under the APU lock so the sound side never sees them half done.
  RtlApuLock();
  RtlAudioSetFastForward(false);
  RtlAudioResetOnConsoleReset();
  RtlApuUnlock();
  // The guest boots from its reset vector as at power-on: the processor's
  // registers and the frame driver's resume point would otherwise survive,
  // and the guest would go on mid-program with NMI off.
  cpu_state_reset(&g_cpu);
  // session_reset always runs before after_reset.
  if (g_rtl_game_info && g_rtl_game_info->session_reset) g_rtl_game_info->session_reset();
  if (g_rtl_game_info && g_rtl_game_info->after_reset) g_rtl_game_info->after_reset();
}

void rtl_shutdown() {
  release_console();
  g_rtl_game_info = nullptr;
  g_framedump_callback = nullptr;
  g_rtl_state_generation = 0;
  s_speculative = false;
  // Clearing this flag makes the next frame read SNES_MULTITAP again.
  s_multitap_read = false;
  s_fps = FpsCounter{};
  rtl_frame_traces_reset();
  g_apu_frame_time_valid = 0;
  g_apu_extended_frame_timing = 0;
  g_apu_frame_clock = {};
  g_apu_frame_start_master = 0;
  snes_frame_counter = 0;
}

void snes_beam_probe_for_audio_trace(int16_t *line, uint16_t *dot) {
  const bool have = g_snes != nullptr;
  if (line) *line = have ? static_cast<int16_t>(g_snes->vPos) : 0;
  if (dot) *dot = have ? g_snes->hPos : 0;
}

void RtlSetSpeculativeFrame(bool speculative) { s_speculative = speculative; }
bool RtlSpeculativeFrame() { return s_speculative; }

void RtlSetPadState(int pad, uint16_t bits) {
  // Pads outside the controller model's range are ignored. Only pads 0 and 1 are also mirrored
  // into the console's padWord.
  if (pad < 0 || pad >= kJoypadPads) return;
  const auto word = static_cast<uint16_t>(rtl_clear_opposite_directions(bits) & kRtlPadMask);
  joypad_set_pad(pad, word);
  if (pad < 2 && g_snes) g_snes->padWord[pad] = word;
}

uint16_t RtlGetPadState(int pad) { return joypad_get_pad(pad); }
void RtlSetPadConnected(int pad, bool connected) { joypad_set_connected(pad, connected); }
bool RtlGetPadConnected(int pad) { return joypad_get_connected(pad); }
void RtlSetMultitap(int port, bool on) { joypad_set_multitap(port, on); }
bool RtlGetMultitap(int port) { return joypad_get_multitap(port); }
int RtlPlayerCount() { return joypad_player_count(); }
