// Guest time the run core keeps pending between sound-port accesses: the
// sound-port test cartridge (tests/carts/sound_ports.s) counts the polls of
// every wait for the sound CPU, so any difference in when the sound CPU got
// its time shows in the counts. Runs that hand the time over after every
// instruction (a flush threshold of 0) and runs that keep it pending up to
// the default threshold must see exactly the same guest and sound-CPU
// history, on sound debt alone and on the extended frame timeline's form.
#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "console/apu.h"
#include "console/spc.h"
#include "runtime/bridge_fixture.h"

namespace {

constexpr uint32_t kSoundEntry = 0x008000;
// Ready, $CC, the 7 program bytes, the start and 8 pings.
constexpr int kWaits = 18;
constexpr int kFrameLimit = 60;

struct SoundHistory {
  std::vector<uint16_t> polls;
  uint8_t last_answer;
  uint64_t master_clock;
  uint64_t sound_clocks;
  uint16_t spc_pc;
  uint8_t spc_a;
  uint8_t spc_x;
  uint8_t spc_sp;
};

class SoundPorts : public BridgeFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    with_env("TARVIX_LLE_APU_FLUSH_THRESH", nullptr);
    snes_frame_counter = 0;
    BridgeFixture::TearDown();
  }

  int waits_done() const { return (g_ram[0x04] | g_ram[0x05] << 8) / 2; }

  // The cartridge from power-on, frame by frame as the frame drivers run it,
  // on the extended frame timeline or on sound debt alone.
  SoundHistory run_cart(const char *flush_threshold, bool timeline) {
    TearDown();
    SetUp();
    load_test_cart("sound_ports.sfc");
    with_env("TARVIX_LLE_APU_FLUSH_THRESH", flush_threshold);
    g_cpu.i = 1;
    g_cpu.PB = 0;
    g_cpu.DB = 0;
    g_cpu.P = cpu_mirrors_to_p(&g_cpu);
    uint32_t pc = kSoundEntry;
    for (uint32_t frame = 0; frame < kFrameLimit && waits_done() < kWaits; ++frame) {
      snes_frame_counter = frame;
      if (timeline) {
        RtlEnableExtendedFrameTiming();
        g_apu_frame_time_valid = 1;
        g_apu_frame_start_master = g_cpu.master_clock;
        g_apu_frame_clock.start_master = g_cpu.master_clock;
        g_apu_frame_clock.start_step = g_apu_frame_clock.target_step;
      }
      interp_bridge_set_master_deadline(g_cpu.master_clock + kSnesClocksPerFrame);
      interp_bridge_run_until_quiescent(&g_cpu, pc);
      pc = interp_bridge_lle_resume_pc();
      if (timeline) rtl_apu_sync_frame_boundary();
    }
    SoundHistory h{};
    for (int i = 0; i < waits_done(); ++i) h.polls.push_back(static_cast<uint16_t>(g_ram[0x100 + 2 * i] | g_ram[0x101 + 2 * i] << 8));
    const Apu *apu = snes->apu;
    h.last_answer = apu->outPorts[0];
    h.master_clock = g_cpu.master_clock;
    h.sound_clocks = apu->stepCount;
    h.spc_pc = apu->spc->pc;
    h.spc_a = apu->spc->a;
    h.spc_x = apu->spc->x;
    h.spc_sp = apu->spc->sp;
    return h;
  }
};

TEST_P(SoundPorts, PendingTimeReachesTheSoundCpuBeforeEveryPortAccessAsEagerFlushingWould) {
  const bool timeline = GetParam();
  const SoundHistory eager = run_cart("0", timeline);
  const SoundHistory pending = run_cart(nullptr, timeline);

  // The protocol itself: every wait was answered, the last ping ($17) with $18.
  ASSERT_EQ(eager.polls.size(), static_cast<size_t>(kWaits));
  EXPECT_EQ(eager.last_answer, 0x18);
  for (uint16_t polls : eager.polls) EXPECT_GE(polls, 1);
  // The sound CPU answered each wait after exactly as many polls, and both
  // sides end in the same place.
  const auto outcome = [](const SoundHistory &h) {
    return std::tie(h.polls, h.last_answer, h.master_clock, h.sound_clocks, h.spc_pc, h.spc_a, h.spc_x, h.spc_sp);
  };
  EXPECT_EQ(outcome(pending), outcome(eager));
}

INSTANTIATE_TEST_SUITE_P(SoundDebtAndTimeline, SoundPorts, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "ExtendedFrameTimeline" : "SoundDebt";
                         });

}  // namespace
