// Damaged save states and rollback buffers of the frame test cartridge, made
// by a seeded generator: each is either refused with the machine exactly as
// it was, or loads and runs two frames. The sanitizer build turns any stray
// index on the way into a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <vector>

#include "console/apu.h"
#include "runtime/common_rtl_savestate.h"
#include "runtime/execution_residue.h"
#include "runtime/recomp_hw.h"
#include "tests/runtime/frame_fixture.h"

namespace {

constexpr int kMutantsPerKind = 100;
// A loaded machine polls a sound port as games do; each poll runs the sound
// unit up to the guest clock. In step with the guest, two frames are 34,176
// sound clocks; a few seconds of sound owed by a damaged schedule the load
// let through may come on top, never a sync budget on every poll.
constexpr int kPortPollsPerFrame = 64;
constexpr uint64_t kMaxSoundClocksAfterLoad = 8'000'000;

class SaveStateFuzz : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    rtl_savestate_reset();
    start(&kBeamDriverTitle, test_cart("frame_cart.sfc"));
    for (int k = 0; k < 20; ++k) RtlRunFrame(uint32_t(k * 0x35 & 0xF0));
  }
  void TearDown() override {
    rtl_savestate_reset();
    FrameFixture::TearDown();
  }

  // Everything a rollback buffer holds: equal bytes, equal machines.
  static std::vector<uint8_t> machine() {
    std::vector<uint8_t> bytes(RtlRollbackSnapshotBound());
    bytes.resize(RtlRollbackSaveToMemory(bytes.data(), bytes.size()));
    return bytes;
  }
  static std::vector<uint8_t> save_state() {
    std::vector<uint8_t> bytes(RtlSaveSnapshotToMemory(nullptr, 0));
    bytes.resize(RtlSaveSnapshotToMemory(bytes.data(), bytes.size()));
    return bytes;
  }

  // A few changes of one kind: bits flipped, a word overwritten, the end cut
  // or extended, bytes removed. Half of them land near the header or in the
  // last 20 KiB, where the residue and the block boundaries lie.
  std::vector<uint8_t> mutant(std::vector<uint8_t> bytes) {
    auto position = [&] {
      const size_t size = bytes.size();
      switch (rng_() % 4) {
        case 0: return size_t(rng_() % std::min<size_t>(size, 256));
        case 1: return size - 1 - size_t(rng_() % std::min<size_t>(size, 20 * 1024));
        default: return size_t(rng_() % size);
      }
    };
    switch (rng_() % 5) {
      case 0:
        for (uint32_t n = 1 + rng_() % 8; n > 0; --n) bytes[position()] ^= uint8_t(1u << (rng_() % 8));
        break;
      case 1: {
        const size_t at = std::min(position(), bytes.size() - 8);
        const uint64_t value = uint64_t(rng_()) << 32 | rng_();
        for (int i = 0; i < 8; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
        break;
      }
      case 2: bytes.resize(position()); break;
      case 3: bytes.resize(bytes.size() + 1 + rng_() % 64, uint8_t(rng_())); break;
      default: {
        const size_t at = position();
        bytes.erase(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(std::min(bytes.size(), at + 1 + rng_() % 16)));
        break;
      }
    }
    return bytes;
  }

  // Loads every mutant; a refused one must leave the machine as it was, a
  // loaded one must run on. The good machine comes back between mutants (a
  // rollback keeps the buffered sound, so each mutant is compared with the
  // machine just before it).
  void try_mutants(const std::vector<uint8_t> &good, bool (*load)(const uint8_t *, size_t), const char *kind,
                   bool residue_fields = false) {
    const std::vector<uint8_t> start_machine = machine();
    int refused = 0, loaded = 0;
    for (int i = 0; i < kMutantsPerKind; ++i) {
      const std::vector<uint8_t> bytes = residue_fields ? residue_mutant(good) : mutant(good);
      const std::vector<uint8_t> before = machine();
      ::testing::internal::CaptureStdout();
      const bool took = load(bytes.data(), bytes.size());
      ::testing::internal::GetCapturedStdout();
      if (!took) {
        ++refused;
        ASSERT_TRUE(machine() == before) << kind << " mutant " << i << " changed the machine when refused";
        continue;
      }
      ++loaded;
      const uint64_t steps = g_snes->apu->stepCount;
      for (int frame = 0; frame < 2; ++frame) {
        for (int read = 0; read < kPortPollsPerFrame; ++read) ReadReg(0x2140);
        RtlRunFrame(0);
      }
      ASSERT_LE(g_snes->apu->stepCount - steps, kMaxSoundClocksAfterLoad)
          << kind << " mutant " << i << " left the sound unit chasing a step out of reach";
      ASSERT_TRUE(RtlRollbackLoadFromMemory(start_machine.data(), start_machine.size()));
    }
    EXPECT_GT(refused, 0) << kind;
    EXPECT_GT(loaded, 0) << kind;
  }

  // A few bytes of one execution-residue field overwritten, as a whole or in
  // a run of up to nine from a random byte of it: large values, small
  // changes and values just past the field's end all come up.
  std::vector<uint8_t> residue_mutant(std::vector<uint8_t> bytes) {
    struct Field {
      size_t offset, size;
    };
    // CPU image, the sound-port schedule (a queue entry, head, tail, step
    // count, anchors, last guest time and due step, anchored flag), beam
    // clock, pacing, frame counter and flag, bridge state, latches, refresh,
    // picture-unit residue, frame clock.
    static constexpr Field kFields[] = {
        {8, 56},     {64, 16},    {16448, 4},  {16452, 4},   {16456, 8},   {16464, 8},  {16472, 8},
        {16480, 8},  {16488, 8},  {16496, 1},  {16504, 8},   {16512, 32},  {16544, 8},  {16552, 4},
        {16556, 1},  {16560, 64}, {17584, 8},  {17592, 16},  {17608, 1},   {17616, 64}, {18536, 32},
    };
    const auto tag = std::search(bytes.begin(), bytes.end(), kResidueTag, kResidueTag + sizeof kResidueTag);
    EXPECT_NE(tag, bytes.end());
    const size_t residue = size_t(tag - bytes.begin());
    const Field &field = kFields[rng_() % std::size(kFields)];
    size_t at = residue + field.offset, count = field.size;
    if (rng_() % 2) {
      at += rng_() % field.size;
      count = 1 + rng_() % 9;
    }
    for (size_t end = std::min(bytes.size(), at + count); at < end; ++at) bytes[at] = uint8_t(rng_());
    return bytes;
  }

  std::mt19937 rng_{20261215};
};

TEST_F(SaveStateFuzz, DamagedStatesAreRefusedWithTheMachineKeptOrRunOn) {
  try_mutants(save_state(), RtlLoadSnapshotFromMemory, "state");
}

TEST_F(SaveStateFuzz, DamagedRollbackBuffersAreRefusedWithTheMachineKeptOrRunOn) {
  try_mutants(machine(), RtlRollbackLoadFromMemory, "rollback");
}

TEST_F(SaveStateFuzz, DamagedResidueFieldsAreRefusedWithTheMachineKeptOrRunOn) {
  try_mutants(save_state(), RtlLoadSnapshotFromMemory, "state residue", true);
  try_mutants(machine(), RtlRollbackLoadFromMemory, "rollback residue", true);
}

}  // namespace
