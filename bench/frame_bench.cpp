// Whole guest frames of the frame test cartridge, headless: the interpreter
// running its frame loop under the beam frame driver, the sound unit caught up
// at every frame boundary, the picture unit's draw pass and the drained sound
// output. The counter "frames_per_s" is guest frames per wall-clock second;
// the floor is 1,000 (over 16 times real time), the aim 3,000. With run-ahead
// 3 each frame also runs three thrown-away frames around a rollback buffer;
// real time needs 60.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console/apu.h"
#include "console/dsp.h"
#include "console/snes.h"
#include "platform/host_contract.h"
#include "host/snes_runahead.h"
#include "runtime/beam_frame_driver.h"
#include "runtime/common_rtl.h"
#include "base/util.h"

#ifdef TARVIX_TEST_CARTS_DIR

namespace {

const RtlGameInfo kBeamTitle = [] {
  RtlGameInfo info{};
  info.title = "frame bench";
  info.run_one_frame = snes_beam_frame_driver_run_frame;
  info.draw_ppu_frame = snes_beam_frame_driver_draw_ppu_frame;
  return info;
}();

void draw_frame(void *, bool) { kBeamTitle.draw_ppu_frame(); }

void run_frames(benchmark::State &state, int runahead) {
  const std::string path = std::string(TARVIX_TEST_CARTS_DIR) + "/frame_cart.sfc";
  size_t size = 0;
  uint8_t *image = ReadWholeFile(path.c_str(), &size);
  if (!image) {
    state.SkipWithError("frame_cart.sfc missing");
    return;
  }
  snes_beam_frame_driver_reset();
  RtlRegisterGame(&kBeamTitle);
  if (!SnesInit(image, static_cast<uint32_t>(size))) {
    std::free(image);
    state.SkipWithError("frame_cart.sfc does not load");
    return;
  }
  snes_runahead_set_frames(runahead);
  snes_runahead_set_capture(draw_frame, nullptr);
  std::vector<int16_t> sound(2 * kOutputRingFrames);
  Dsp *dsp = g_snes->apu->dsp;
  for (auto _ : state) {
    if (!snes_runahead_run_frame(0x0A5A)) {
      RtlRunFrame(0x0A5A);
      kBeamTitle.draw_ppu_frame();
    }
    RtlApuLock();
    dsp_getSamples(dsp, sound.data(), static_cast<int>(dsp_available(dsp)));
    RtlApuUnlock();
  }
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  snes_runahead_reset();
  rtl_shutdown();
  snes_beam_frame_driver_reset();
  std::free(image);
}

void BM_FrameCartridgeHeadless(benchmark::State &state) { run_frames(state, 0); }
BENCHMARK(BM_FrameCartridgeHeadless)->MinTime(2.0);

void BM_FrameCartridgeRunahead3(benchmark::State &state) { run_frames(state, 3); }
BENCHMARK(BM_FrameCartridgeRunahead3)->MinTime(2.0);

}  // namespace

#endif
