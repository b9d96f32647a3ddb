// The DSP-1's save block: states saved mid-command continue as a straight
// run does, for either engine, and blocks of random bytes load safely.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/output_capture.h"
#include "tests/coprocessors/dsp1_cart_harness.h"

namespace {

using namespace dsp1_kit;

constexpr size_t kBatteryRam = 0x800;
constexpr size_t kChipBlock = 512 + 76 + 12 + 8 + 4 + 104;
// Phase, command, word counts and byte indexes of the model in a saved state.
constexpr size_t kModelFields = kBatteryRam + 512 + 76 + 12 + 8 + 4 + offsetof(Dsp1Hle, phase);

class Dsp1State : public WorkDirFixture {
 protected:
  std::string firmwarePath;

  void SetUp() override {
    WorkDirFixture::SetUp();
    firmwarePath = put("fw.bin", multiplyFirmware());
  }

  // A cartridge with the firmware engine, or the model when firmware is false.
  std::unique_ptr<CartHarness> board(bool firmware) {
    if (firmware)
      setenv("TARVIX_DSP1_ROM", firmwarePath.c_str(), 1);
    else
      unsetenv("TARVIX_DSP1_ROM");
    testing::internal::CaptureStderr();
    auto b = std::make_unique<CartHarness>();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(dsp1_firmware_loaded(b->dsp()), firmware ? 1 : 0);
    return b;
  }

  // Saves `from`, loads the state into a fresh cartridge of the given engine.
  std::unique_ptr<CartHarness> moved(CartHarness &from, bool firmware) {
    std::vector<uint8_t> state = from.save();
    EXPECT_EQ(state.size(), kBatteryRam + kChipBlock);
    auto to = board(firmware);
    EXPECT_TRUE(to->load(state, from.clock));
    if (dsp1_firmware_loaded(from.dsp()) == int(firmware)) {
      EXPECT_EQ(to->save(), state);  // save, load and save give the same bytes
    }
    return to;
  }
};

const int64_t kCamera[7] = {0x0800, 0x0400, 0x0020, 0x0100, 0x0080, 0x1000, 0x2000};
std::vector<uint16_t> cameraWords() { return std::vector<uint16_t>(kCamera, kCamera + 7); }

TEST_F(Dsp1State, ModelBusyCountdownSurvives) {
  auto straight = board(false), split = board(false);
  straight->sendCommand(0x10, {0x5000, 3});
  split->sendCommand(0x10, {0x5000, 3});
  ASSERT_EQ(split->dsp()->hle.busy, 40u);
  auto resumed = moved(*split, false);
  EXPECT_EQ(resumed->dsp()->hle.busy, 40u);
  EXPECT_EQ(resumed->dsp()->sr.rqm, 0);
  const uint64_t start = straight->clock;
  std::vector<uint16_t> a = {straight->readWord(), straight->readWord()};
  std::vector<uint16_t> b = {resumed->readWord(), resumed->readWord()};
  EXPECT_EQ(a, b);
  EXPECT_EQ(straight->clock - start, resumed->clock - start);  // RQM rose at the same poll
}

TEST_F(Dsp1State, ModelLineStreamHalfReadSurvives) {
  auto straight = board(false), split = board(false);
  for (CartHarness *b : {straight.get(), split.get()}) {
    b->runCommand(0x02, cameraWords(), 4);
    b->sendCommand(0x0A, {0x60});
    b->readWord();
    b->readWord();
  }
  auto resumed = moved(*split, false);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(resumed->readWord(), straight->readWord()) << i;
  EXPECT_EQ(resumed->dsp()->hle.inputs[0], 0x62);  // two lines done, the third computed
}

TEST_F(Dsp1State, FirmwareMidProgramSurvives) {
  auto straight = board(true), split = board(true);
  for (CartHarness *b : {straight.get(), split.get()}) {
    b->sendCommand(0x00, {0x3000});
    b->clock += 500;
    b->status();
  }
  ASSERT_NE(split->dsp()->pc, 0);
  auto resumed = moved(*split, true);
  EXPECT_EQ(resumed->dsp()->pc, split->dsp()->pc);
  straight->writeWord(0x5000);
  resumed->writeWord(0x5000);
  EXPECT_EQ(resumed->readWord(), straight->readWord());
  EXPECT_EQ(resumed->runCommand(0x00, {0x4000, 0x4000}, 1), std::vector<uint16_t>{0x2000});
}

TEST_F(Dsp1State, StatesCrossBetweenEngines) {
  auto withFirmware = board(true);
  withFirmware->runCommand(0x00, {0x1000, 0x1000}, 1);
  auto model = moved(*withFirmware, false);
  EXPECT_EQ(model->runCommand(0x20, {0x4000, 0x4000}, 1), std::vector<uint16_t>{0x2001});

  auto fromModel = board(false);
  fromModel->sendCommand(0x10, {0x4000, 0});
  auto firmware = moved(*fromModel, true);
  EXPECT_EQ(firmware->runCommand(0x00, {0x4000, 0x2000}, 1), std::vector<uint16_t>{0x1000});
}

// Random state blocks, random firmware and random host traffic: nothing may
// index outside the record (the sanitizer build checks), the model's block is
// put back to waiting when it does not fit, and the chip keeps answering.
TEST_F(Dsp1State, RandomBytesAreSafe) {
  std::mt19937 random(1234);
  const auto byte = [&random] { return uint8_t(random()); };
  const auto traffic = [&](CartHarness &b, int accesses) {
    for (int i = 0; i < accesses; ++i) {
      b.clock += random() % 4 == 0 ? 0 : random() % 3000;
      switch (random() % 4) {
        case 0: b.status(); break;
        case 1: b.readData(); break;
        case 2: b.writeData(random() % 2 ? byte() : uint8_t(random() % 0x30)); break;
        default: cart_write(b.cart, 0x00, 0x7000, byte()); break;
      }
    }
  };
  for (bool firmware : {false, true}) {
    for (int round = 0; round < 40; ++round) {
      auto b = board(firmware);
      std::vector<uint8_t> state(kBatteryRam + kChipBlock);
      for (uint8_t &v : state) v = byte();
      if (round % 2) {  // near-valid model fields, so the cross-checks decide
        const uint8_t commands[] = {0x00, 0x02, 0x06, 0x0A, 0x10, 0x28, 0x80, 0x03};
        uint8_t *fields = &state[kModelFields];
        int in = 0, out = 0;
        fields[0] = uint8_t(random() % 4);
        fields[1] = commands[random() % 8];
        dsp1_hle_command_shape(fields[1], &in, &out);
        fields[2] = uint8_t(in + (random() % 4 == 0 ? 1 : 0));
        fields[3] = uint8_t(out);
        fields[4] = uint8_t(random() % 16);
        fields[5] = uint8_t(random() % 10);
      }
      StderrCapture err;
      ASSERT_TRUE(b->load(state, 1000));
      const Dsp1 &d = *b->dsp();
      EXPECT_LT(d.pc, 2048);
      EXPECT_LT(d.rp, 1024);
      EXPECT_LT(d.dp, 256);
      EXPECT_LT(d.sp, 16);
      EXPECT_LE(d.pendingCycles, 126460);
      EXPECT_GE(d.pendingCycles, 0);
      EXPECT_LT(d.clockRemainder, 21477272u);
      const Dsp1Hle &h = d.hle;
      EXPECT_LE(h.phase, 3);
      if (h.phase == kDsp1HleParameters) {
        EXPECT_LT(h.inputByte, 2 * h.inputWords);
        EXPECT_LE(h.inputWords, 7);
      }
      if (h.phase == kDsp1HleResults) {
        EXPECT_LT(h.outputByte, 2 * h.outputWords);
        EXPECT_LE(h.outputWords, 4);
      }
      traffic(*b, 300);
      err.take();
    }
  }
  // Random firmware for a bounded time, with the host poking at it.
  for (int round = 0; round < 20; ++round) {
    Firmware f;
    for (uint32_t &w : f.program) w = random() & 0xFFFFFF;
    for (uint16_t &w : f.data) w = uint16_t(random());
    put("fw.bin", f, round % 2 == 0);
    auto b = board(true);
    testing::internal::CaptureStderr();
    traffic(*b, 200);
    testing::internal::GetCapturedStderr();
    EXPECT_GT(dsp1_instructions_executed(b->dsp()), 0u);
  }
}

}  // namespace
