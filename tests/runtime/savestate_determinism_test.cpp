// Determinism of save states and rollback buffers on the frame test
// cartridge through RtlRunFrame: a run that saves, plays on with other input,
// loads and finishes with the first run's input ends exactly like a run that
// never left; so does a run that takes and restores a rollback buffer around
// a thrown-away frame every frame, as run-ahead does. Frames 90-109 and 180-199 hold A, the
// cartridge's busy mode, so some frames end with their deadline inside guest
// work rather than at the idle point.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/apu.h"
#include "console/dsp.h"
#include "console/ppu.h"
#include "runtime/audio_output.h"
#include "runtime/common_rtl_savestate.h"
#include "base/saveload_stream.h"
#include "tests/runtime/frame_fixture.h"
#include "support/temp_path.h"

namespace {

constexpr int kFrames = 300;
constexpr uint32_t kBusy = 0x322;  // the cartridge's busy-mode flag
constexpr uint32_t kButtonA = 0x100;
constexpr int kPictureWidth = 256, kPictureRows = 240;

uint32_t input_a(int frame) {
  const bool busy = (frame >= 90 && frame < 110) || (frame >= 180 && frame < 200);
  return (busy ? kButtonA : 0) | uint32_t(frame * 0x35 & 0x0F0) | uint32_t(frame & 0x10 ? 0x2000 : 0);
}
uint32_t input_b(int frame) { return input_a(frame) ^ 0x1F0; }

// What the two runs must agree on, each part by name.
struct Machine {
  std::vector<uint8_t> wram, vram, cgram, oam, sound_ram, dsp, ring, picture, rollback;
};

std::vector<uint8_t> bytes_of(const void *data, size_t size) {
  const auto *p = static_cast<const uint8_t *>(data);
  return std::vector<uint8_t>(p, p + size);
}

class StateDeterminismTest : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    rtl_savestate_reset();
    start(&kBeamDriverTitle, test_cart("frame_cart.sfc"));
    picture_.assign(size_t(kPictureWidth) * kPictureRows, 0);
  }
  void TearDown() override {
    rtl_savestate_reset();
    FrameFixture::TearDown();
  }

  void frame(uint32_t input) {
    RtlRunFrame(input);
    PpuBeginDrawing(g_ppu, picture_.data(), kPictureWidth * 4, 0);
    kBeamDriverTitle.draw_ppu_frame();
  }
  void frames(int from, int to, uint32_t (*input)(int)) {
    for (int f = from; f < to; ++f) frame(input(f));
  }

  Machine machine() {
    Machine m;
    Ppu *ppu = g_snes->ppu;
    m.wram = bytes_of(g_ram, kSnesWramSize);
    m.vram = bytes_of(ppu->vram, sizeof ppu->vram);
    m.cgram = bytes_of(ppu->cgram, sizeof ppu->cgram);
    m.oam = bytes_of(ppu->oam, sizeof ppu->oam);
    m.oam.insert(m.oam.end(), ppu->high_oam, ppu->high_oam + sizeof ppu->high_oam);
    m.sound_ram = bytes_of(g_snes->apu->ram, 0x10000);
    m.dsp.resize(kDspSaveBlockSize);
    MemorySaveLoadStream out = memory_saveload_stream(m.dsp.data(), m.dsp.size(), 0, true);
    dsp_saveload(g_snes->apu->dsp, &out.base);
    m.ring.resize(kOutputRingSaveSize);
    dsp_output_ring_save(g_snes->apu->dsp, m.ring.data());
    m.picture = bytes_of(picture_.data(), picture_.size() * 4);
    m.rollback.resize(RtlRollbackSnapshotBound());
    m.rollback.resize(RtlRollbackSaveToMemory(m.rollback.data(), m.rollback.size()));
    return m;
  }

  static void expect_same(const Machine &a, const Machine &b, const std::string &what) {
    EXPECT_TRUE(a.wram == b.wram) << what << ": work RAM";
    EXPECT_TRUE(a.vram == b.vram) << what << ": VRAM";
    EXPECT_TRUE(a.cgram == b.cgram) << what << ": CGRAM";
    EXPECT_TRUE(a.oam == b.oam) << what << ": OAM";
    EXPECT_TRUE(a.sound_ram == b.sound_ram) << what << ": sound RAM";
    EXPECT_TRUE(a.dsp == b.dsp) << what << ": S-DSP";
    EXPECT_TRUE(a.ring == b.ring) << what << ": output ring";
    EXPECT_TRUE(a.picture == b.picture) << what << ": picture";
    EXPECT_TRUE(a.rollback == b.rollback) << what << ": the whole machine";
  }

  // Run A: every frame with A's input.
  Machine straight_run() {
    frames(0, kFrames, input_a);
    return machine();
  }

  void restart() {
    TearDown();
    SetUp();
  }

  std::vector<uint32_t> picture_;
};

TEST_F(StateDeterminismTest, SaveLoadAtAnyFramePhaseContinuesExactly) {
  const Machine a = straight_run();
  ASSERT_EQ(g_ram[0x30F], 0xA5) << "the cartridge's own checks pass";

  const struct {
    int save_frame;
    bool in_guest_work;
    bool through_file;
  } cases[] = {{100, true, false}, {60, false, true}, {190, true, true}};
  for (const auto &c : cases) {
    const std::string what = "saved after frame " + std::to_string(c.save_frame);
    restart();
    frames(0, c.save_frame, input_a);
    ASSERT_EQ(g_ram[kBusy], c.in_guest_work ? 1 : 0) << what;
    const TestTempDir temp;
    const std::string path = temp.file("determinism.sav");
    std::vector<uint8_t> state(RtlSaveSnapshotToMemory(nullptr, 0));
    if (c.through_file)
      ASSERT_TRUE(RtlSaveSnapshot(path.c_str())) << what;
    else
      ASSERT_EQ(RtlSaveSnapshotToMemory(state.data(), state.size()), state.size()) << what;

    frames(c.save_frame, c.save_frame + 100, input_b);
    const Machine diverged = machine();
    EXPECT_FALSE(diverged.wram == a.wram) << what << ": other input changed the run";
    if (c.through_file)
      ASSERT_TRUE(RtlLoadSnapshot(path.c_str())) << what;
    else
      ASSERT_TRUE(RtlLoadSnapshotFromMemory(state.data(), state.size())) << what;
    frames(c.save_frame, kFrames, input_a);
    expect_same(machine(), a, what);
  }
}

TEST_F(StateDeterminismTest, RollbackAroundAThrownAwayFrameEveryFrameContinuesExactly) {
  const Machine a = straight_run();
  restart();
  std::vector<uint8_t> buffer(RtlRollbackSnapshotBound());
  int busy_frames = 0;
  for (int f = 0; f < kFrames; ++f) {
    const size_t size = RtlRollbackSaveToMemory(buffer.data(), buffer.size());
    ASSERT_NE(size, 0u) << "frame " << f;
    // As run-ahead does: the thrown-away frame's sound is dropped from the
    // output ring, which a rollback load otherwise keeps.
    const uint32_t cursor = RtlAudioProducerCursor();
    RtlSetSpeculativeFrame(f % 2 == 0);
    frame(input_b(f));
    RtlSetSpeculativeFrame(false);
    ASSERT_TRUE(RtlRollbackLoadFromMemory(buffer.data(), size)) << "frame " << f;
    RtlAudioRewindProducer(cursor);
    frame(input_a(f));
    busy_frames += g_ram[kBusy];
  }
  EXPECT_GT(busy_frames, 20) << "frames ended inside guest work";
  expect_same(machine(), a, "rollback every frame");
}

}  // namespace
