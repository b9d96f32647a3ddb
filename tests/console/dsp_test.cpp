/*
 * Exercises the audio DSP model over a 64 KiB sound RAM vector owned by the fixture. Each test
 * gets a freshly created and reset Dsp, writes its registers with dsp_write, and advances it one
 * stereo frame per dsp_cycle. Frames are read from the output ring with dsp_available,
 * dsp_getSamples, dsp_peek and dsp_advance. Helpers lay out the sample directory and BRR blocks,
 * and many tests set voice fields directly to reach a state in one step. The host double records
 * register writes, produced and dropped samples, and ring consumption; save tests check round
 * trips and that damaged or truncated input is held in range.
 */
#include "console/dsp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/saveload_stream.h"
#include "support/host_contract_double.h"

namespace {

// The directory page goes to $5D as a high byte. Each source number has a 4-byte entry: start
// address, then loop address.
constexpr uint16_t kDirectory = 0x0200;
constexpr uint16_t kSquareStart = 0x1000;

class DspTest : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("TARVIX_AUDIO_SHADOW");
    dsp = dsp_init(ram.data());
    ASSERT_NE(dsp, nullptr);
    dsp_reset(dsp);
    // The host double is reset after dsp_reset, so its records hold only the test's own activity;
    // the register test counts exactly its ten writes.
    host_double_reset();
  }
  void TearDown() override { dsp_free(dsp); }

  void write(uint8_t reg, uint8_t value) { dsp_write(dsp, reg, value); }
  void run(int samples) {
    for (int i = 0; i < samples; i++) dsp_cycle(dsp);
  }
  // Little-endian, and both bytes wrap at 64 KiB, so address $FFFF puts the high byte at $0000.
  void poke16(uint32_t address, uint16_t value) {
    ram[address & 0xFFFF] = uint8_t(value);
    ram[(address + 1) & 0xFFFF] = uint8_t(value >> 8);
  }
  uint16_t peek16(uint32_t address) const { return uint16_t(ram[address & 0xFFFF] | ram[(address + 1) & 0xFFFF] << 8); }
  // A 9-byte BRR block whose sixteen nibbles all come from `data`.
  void brr_block(uint16_t address, uint8_t header, uint8_t data) {
    // The header comes first, then eight copies of data with two nibbles each. Data 0x77 gives
    // sixteen +7 nibbles and 0x99 gives sixteen -7.
    ram[address] = header;
    std::memset(&ram[address + 1], data, 8);
  }
  void directory(uint8_t srcn, uint16_t start, uint16_t loop) {
    poke16(kDirectory + srcn * 4, start);
    poke16(kDirectory + srcn * 4 + 2, loop);
  }
  // Voice v plays sample 0 at full direct gain and volume 127.
  void voice_setup(int v, uint16_t pitch) {
    // Voice v's registers sit at v * 16: volumes, pitch, source, ADSR1 and GAIN.
    const uint8_t base = uint8_t(v << 4);
    write(base | 0x0, 127);
    write(base | 0x1, 127);
    write(base | 0x2, uint8_t(pitch));
    write(base | 0x3, uint8_t(pitch >> 8));
    write(base | 0x4, 0);
    write(base | 0x5, 0x00);  // GAIN mode
    write(base | 0x7, 0x7F);  // direct gain 127 x 16
  }
  // Voice 0 plays a square wave of two 16-sample blocks at one sample per frame.
  void play_square() {
    // Master volume goes to $0C/$1C and FLG to $6C. Key-on of voice 0 through bit 0 of $4C comes
    // last.
    write(0x5D, kDirectory >> 8);
    directory(0, kSquareStart, kSquareStart);
    brr_block(kSquareStart, 0xA0, 0x77);      // shift 10, +7
    brr_block(kSquareStart + 9, 0xA3, 0x99);  // shift 10, -7, end + loop
    voice_setup(0, 0x1000);
    write(0x0C, 127);
    write(0x1C, 127);
    write(0x6C, 0x20);  // no reset, no mute, echo writes off
    write(0x4C, 0x01);
  }
  // Sizes the buffer for two values per available frame, then trims it to what dsp_getSamples
  // returned. Samples are interleaved left, right.
  std::vector<int16_t> drain() {
    std::vector<int16_t> out(2 * dsp_available(dsp));
    out.resize(2 * size_t(dsp_getSamples(dsp, out.data(), int(out.size() / 2))));
    return out;
  }

  std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000);  // exact size, so ASan sees any overrun
  Dsp *dsp = nullptr;
};

TEST_F(DspTest, ResetStateIsSilentAndMuted) {
  // ENDX at $7C reads 0xFF after reset and every other register below it reads 0. The Dsp starts
  // muted, in soft reset, with an empty ring.
  EXPECT_EQ(dsp_read(dsp, 0x7C), 0xFF);
  for (int r = 0; r < 0x7C; r++) EXPECT_EQ(dsp_read(dsp, uint8_t(r)), 0) << r;
  EXPECT_EQ(dsp->mute, 1);
  EXPECT_EQ(dsp->softReset, 1);
  EXPECT_EQ(dsp->noiseSample, int16_t(0xC000));
  EXPECT_EQ(dsp->echoLength, 1);
  EXPECT_EQ(dsp->echoRemain, 1);
  EXPECT_EQ(dsp_available(dsp), 0u);
}

TEST_F(DspTest, OutputStaysSilentUntilMuteIsCleared) {
  play_square();
  // FLG bit 6 mutes every frame even though the voice is keyed; clearing it lets the tone through.
  write(0x6C, 0x60);  // mute, echo writes off
  run(200);
  for (int16_t s : drain()) ASSERT_EQ(s, 0);
  write(0x6C, 0x20);
  run(200);
  bool loud = false;
  for (int16_t s : drain()) loud |= s != 0;
  EXPECT_TRUE(loud);
}

TEST_F(DspTest, SquareWaveSampleGivesToneOfExpectedPeriodAndLevel) {
  play_square();
  run(2000);
  const std::vector<int16_t> out = drain();
  ASSERT_EQ(out.size(), 4000u);
  // Stereo with equal volumes: both channels carry the tone.
  std::vector<int> rising;
  int peak = 0;
  // The first 200 frames are skipped while the voice starts. Sixteen samples of +7 then sixteen of
  // -7 at one sample per frame give a rising zero crossing every 32 frames.
  for (size_t i = 200; i < 2000; i++) {
    ASSERT_EQ(out[2 * i], out[2 * i + 1]);
    if (out[2 * i - 2] < 0 && out[2 * i] >= 0) rising.push_back(int(i));
    peak = std::max(peak, std::abs(int(out[2 * i])));
  }
  ASSERT_GT(rising.size(), 40u);
  for (size_t k = 1; k < rising.size(); k++) EXPECT_EQ(rising[k] - rising[k - 1], 32);
  // 3584 per BRR sample x gain 2032/2048 x voice volume 127/64 x master 127/128.
  EXPECT_NEAR(peak, 7000, 140);
  // ENVX is the envelope over 16: direct gain 127 sets 127 * 16 = 2032, which reads as 127.
  EXPECT_EQ(dsp_read(dsp, 0x08), 2032 >> 4);  // ENVX
}

TEST_F(DspTest, KeyOnClearsTheVoicesEndFlag) {
  EXPECT_EQ(dsp_read(dsp, 0x7C), 0xFF);
  play_square();
  run(4);
  EXPECT_EQ(dsp_read(dsp, 0x7C), 0xFE) << "only voice 0's flag is cleared";
  run(64);  // the second block ends with the loop flag
  EXPECT_EQ(dsp_read(dsp, 0x7C) & 1, 1);
  // Writing KON 0 then 1 keys the voice again, which clears its end flag once more.
  write(0x4C, 0x00);
  write(0x4C, 0x01);
  run(4);
  EXPECT_EQ(dsp_read(dsp, 0x7C) & 1, 0);
}

TEST_F(DspTest, KeyedVoiceIsSilentUntilFirstBlockDecodes) {
  // Output stays 0 until decodeOffset leaves the first block's start, and at least 14 frames pass
  // first.
  play_square();
  run(2);  // key-on is taken on the second sample
  EXPECT_EQ(dsp->voices[0].keyOn, 0);
  EXPECT_EQ(dsp->voices[0].decodeOffset, kSquareStart);
  while (dsp->voices[0].decodeOffset == kSquareStart) run(1);
  std::vector<int16_t> out = drain();
  for (int16_t s : out) EXPECT_EQ(s, 0);
  EXPECT_GE(out.size(), 2u * 14);
}

TEST_F(DspTest, KeyOnWaitsForEvenSampleAndZeroBitWithdrawsIt) {
  play_square();
  // KON 0 written before any sample withdraws play_square's key-on, so nothing is decoded. The
  // next key-on waits through the odd sample 5.
  write(0x4C, 0x00);
  run(4);
  EXPECT_EQ(dsp->voices[0].decodeOffset, 0);
  write(0x4C, 0x01);
  run(1);  // odd sample: still pending
  EXPECT_EQ(dsp->voices[0].keyOn, 1);
  run(1);
  EXPECT_EQ(dsp->voices[0].keyOn, 0);
}

// first and second are the expected decodeBuffer[3] and [4] after decoding from the filter history
// prev1 and prev2.
struct BrrCase {
  const char *name;
  uint8_t header;
  uint8_t data;
  int16_t prev1, prev2;
  int16_t first, second;
};

TEST_F(DspTest, BrrDecodesShiftsFiltersAndClamps) {
  const BrrCase cases[] = {
      {"shift 12", 0xC0, 0x78, 0, 0, 14336, -16384},
      {"shift 13 clamps to -2048 or 0", 0xD0, 0x87, 0, 0, -2048, 0},
      {"shift 15", 0xF0, 0xF1, 0, 0, -2048, 0},
      {"filter 1", 0x04, 0x00, 1000, 0, 937, 878},
      {"filter 2", 0x08, 0x00, 1000, 500, 1437, 1801},
      {"filter 3", 0x0C, 0x00, 1000, 500, 1389, 1682},
      {"bit 15 follows bit 14", 0xC4, 0x70, 16000, 0, -3432, -3218},
      {"clamps high before 15 bits", 0xC8, 0x70, 16383, -16384, -1, -15362},
      {"clamps low before 15 bits", 0xC8, 0x80, -16384, 16383, 0, 15360},
  };
  for (const BrrCase &c : cases) {
    SCOPED_TRACE(c.name);
    dsp_reset(dsp);
    brr_block(0x3000, c.header, c.data);
    DspVoice &voice = dsp->voices[0];
    voice.decodeOffset = 0x3000;
    voice.prev1 = c.prev1;
    voice.prev2 = c.prev2;
    // pitchCounter sits just below a 16-bit wrap, so one sample at pitch 0x1000 decodes the block
    // at 0x3000. In the shift-12 case, 7 << 12 >> 1 = 14336 and -8 << 12 >> 1 = -16384.
    voice.pitchCounter = 0xF000;
    write(0x03, 0x10);
    run(1);
    EXPECT_EQ(voice.decodeBuffer[3], c.first);
    EXPECT_EQ(voice.decodeBuffer[4], c.second);
    EXPECT_EQ(voice.decodeOffset, 0x3009);
  }
}

TEST_F(DspTest, BlockEndFlagsLoopOrRelease) {
  write(0x6C, 0x20);
  write(0x5D, kDirectory >> 8);
  directory(0, 0x3000, 0x4000);
  // The loop target $4000 is a silent block, so a looping end decodes it and lands at $4009.
  brr_block(0x4000, 0x00, 0x00);
  struct Case {
    uint8_t flags;
    DspEnvState state;  // ADSR with every rate 0 holds a sustained envelope
    uint16_t envelope;
    bool noise;
    DspEnvState stateAfter;
    uint16_t envelopeAfter;
  };
  // Flags 3 (end and loop) keep the voice sustained. Flags 1 (end without loop) drop it to release
  // at envelope 0. A released voice on noise still decodes the loop block.
  const Case cases[] = {
      {3, kEnvSustain, 1000, false, kEnvSustain, 1000},
      {1, kEnvSustain, 1000, false, kEnvRelease, 0},
      {3, kEnvRelease, 0, true, kEnvRelease, 0},  // silent, even on noise: it still decodes
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(&c - cases));
    // Any write to $7C clears ENDX, as the 0xFF write after the loop shows.
    write(0x7C, 0);
    write(0x3D, c.noise ? 0x01 : 0x00);
    write(0x08, 0x55);  // ENVX and OUTX come from the mixer
    write(0x09, 0x55);
    DspVoice &voice = dsp->voices[0];
    voice.blockFlags = c.flags;
    voice.decodeOffset = 0x3009;
    voice.envState = c.state;
    voice.envelope = c.envelope;
    voice.pitchCounter = 0xF000;
    write(0x03, 0x10);
    run(1);
    EXPECT_EQ(voice.decodeOffset, 0x4009);
    EXPECT_EQ(dsp_read(dsp, 0x7C), 0x01);
    EXPECT_EQ(voice.envState, c.stateAfter);
    EXPECT_EQ(voice.envelope, c.envelopeAfter);
    EXPECT_EQ(dsp_read(dsp, 0x08), c.envelopeAfter >> 4);
    if (c.envelopeAfter == 0) {
      EXPECT_EQ(dsp_read(dsp, 0x09), 0);
    }
  }
  write(0x7C, 0xFF);
  EXPECT_EQ(dsp_read(dsp, 0x7C), 0);
}

TEST_F(DspTest, AdsrAttacksDecaysSustainsAndReleases) {
  play_square();
  write(0x05, 0x8F | 0x70);  // ADSR, attack 15 (+1024 a sample), decay 7 (every 2)
  write(0x06, 0xDF);         // sustain level 6 (1792), sustain rate 31 (every sample)
  // Key-on lands on the second sample, so the first +1024 attack step is in. The next step would
  // pass 2047, so it is clamped there and the voice moves to decay.
  run(2);
  EXPECT_EQ(dsp->voices[0].envelope, 1024);
  run(1);
  EXPECT_EQ(dsp->voices[0].envelope, 2047);
  EXPECT_EQ(dsp->voices[0].envState, kEnvDecay);
  int guard = 0;
  while (dsp->voices[0].envState == kEnvDecay && ++guard < 200) run(1);
  EXPECT_EQ(dsp->voices[0].envState, kEnvSustain);
  EXPECT_LT(dsp->voices[0].envelope, 1792);
  const int sustained = dsp->voices[0].envelope;
  run(1);
  // Sustain rate 31 steps every sample, exponentially: e - (((e - 1) >> 8) + 1). For example, 1500
  // - (5 + 1) = 1494.
  EXPECT_EQ(dsp->voices[0].envelope, sustained - (((sustained - 1) >> 8) + 1));

  // KOFF bit 0 releases voice 0. Release takes 8 per sample down to 0, and a silent voice outputs
  // 0.
  write(0x5C, 0x01);
  run(2);
  EXPECT_EQ(dsp->voices[0].envState, kEnvRelease);
  const int released = dsp->voices[0].envelope;
  run(1);
  EXPECT_EQ(dsp->voices[0].envelope, std::max(released - 8, 0));
  run(300);
  EXPECT_EQ(dsp->voices[0].envelope, 0);
  EXPECT_EQ(dsp->voices[0].sampleOut, 0);
}

TEST_F(DspTest, GainModesStepTheEnvelope) {
  // Each case expects one step from start. 0x40 is direct 64 * 16 = 1024, and 0x9F subtracts 32
  // with a floor of 0. 0xBF subtracts ((e - 1) >> 8) + 1, so 1000 goes to 996. 0xDF adds 32 up to
  // 2047. 0xFF adds 32 below 1536 and 8 from there. A rate of 0 never steps.
  struct Case {
    uint8_t gain;
    uint16_t start, expected;
  } cases[] = {
      {0x40, 0, 1024},                                     // direct
      {0x9F, 100, 68},   {0x9F, 20, 0},                    // linear decrease
      {0xBF, 1000, 996}, {0xBF, 0, 0},                     // exponential decrease
      {0xDF, 100, 132},  {0xDF, 2040, 2047},               // linear increase
      {0xFF, 1535, 1567}, {0xFF, 1536, 1544}, {0xFF, 2045, 2047},  // bent increase
      {0xC0, 100, 100},                                    // rate 0 never steps
  };
  write(0x6C, 0x20);
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.gain));
    write(0x05, 0x00);
    write(0x07, c.gain);
    dsp->voices[0].envState = kEnvSustain;
    dsp->voices[0].envelope = c.start;
    run(1);
    EXPECT_EQ(dsp->voices[0].envelope, c.expected);
  }
}

TEST_F(DspTest, SoftResetSilencesVoices) {
  play_square();
  run(100);
  // FLG 0xA0 sets soft reset with echo writes off. One sample later voice 0 is released, with
  // envelope and output at 0.
  write(0x6C, 0xA0);
  run(1);
  EXPECT_EQ(dsp->voices[0].envelope, 0);
  EXPECT_EQ(dsp->voices[0].envState, kEnvRelease);
  EXPECT_EQ(dsp->voices[0].sampleOut, 0);
}

TEST_F(DspTest, NoiseIsA15BitSequenceOfPeriod32767AndFeedsNoiseVoices) {
  // Voice 0 plays noise (NON bit 0) at pitch 0, and the low five FLG bits make the generator step
  // every sample.
  voice_setup(0, 0);
  write(0x3D, 0x01);
  write(0x6C, 0x20 | 0x1F);  // noise every sample
  const int16_t start = dsp->noiseSample;
  run(1);
  // One step takes 0xC000 (-16384) to 8192. The voice's output uses the value before the step:
  // -16384 * 2032 >> 11.
  EXPECT_EQ(dsp->noiseSample, 8192);
  EXPECT_EQ(dsp->voices[0].sampleOut, start * 2032 >> 11);
  int period = 1;
  // Counting samples until the start value returns gives the sequence length, 2^15 - 1, with every
  // value within 15 bits signed.
  while (dsp->noiseSample != start && period < 40000) {
    EXPECT_GE(dsp->noiseSample, -16384);
    EXPECT_LE(dsp->noiseSample, 16383);
    run(1);
    ++period;
  }
  EXPECT_EQ(period, 32767);
}

TEST_F(DspTest, PitchModulationScalesByPreviousVoiceOutput) {
  play_square();
  brr_block(kSquareStart + 9, 0xA3, 0x77);  // a flat sample for a steady modulator
  write(0x12, 0x00);
  write(0x13, 0x08);
  write(0x2D, 0x03);  // voice 0's bit is ignored
  run(300);
  const uint16_t before0 = dsp->voices[0].pitchCounter;
  const uint16_t before1 = dsp->voices[1].pitchCounter;
  run(1);
  EXPECT_EQ(uint16_t(dsp->voices[0].pitchCounter - before0), 0x1000);
  const int modulator = dsp->voices[0].sampleOut;
  ASSERT_GT(modulator, 3000);
  // Voice 1 runs at pitch 0x0800. Its step is ((out0 >> 4) + 1024) * pitch >> 10, so a modulator
  // of 4096 gives 1280 * 2048 >> 10 = 2560.
  const int expected = (((modulator >> 4) + 1024) * 0x800) >> 10;
  EXPECT_EQ(uint16_t(dsp->voices[1].pitchCounter - before1), expected);
}

TEST_F(DspTest, EchoFirTapsRunOldestToNewest) {
  write(0x6C, 0x20);
  // The echo buffer is at $8000, and only FIR tap 0 ($0F) is nonzero.
  write(0x6D, 0x80);
  write(0x7D, 0x01);
  write(0x2C, 127);
  write(0x3C, 127);
  // The pass left from reset ends after sample 0, so sample k >= 1 reads
  // frame k - 1: frame 1 arrives with sample 2.
  poke16(0x8004, 1000);
  poke16(0x8006, uint16_t(-1000));
  write(0x0F, 64);  // tap 0 sees the frame read 7 samples earlier
  run(20);
  const std::vector<int16_t> out = drain();
  for (int i = 0; i < 20; i++) {
    // Frame 1's 1000 through tap 0 at 64/128 gives 500. Echo volume 127/128 then gives 496, and
    // -496 on the right, at sample 9 only.
    EXPECT_EQ(out[2 * i], i == 9 ? 500 * 127 >> 7 : 0) << i;
    EXPECT_EQ(out[2 * i + 1], i == 9 ? -500 * 127 >> 7 : 0) << i;
  }
}

// Muted with echo writes off, the filter's output goes nowhere, but its
// history still takes every frame: unmuted, the taps see what came meanwhile.
TEST_F(DspTest, MutedEchoStillFillsTheFilterHistory) {
  // The DSP starts muted with echo writes off, and is unmuted after five samples.
  write(0x6C, 0x60);
  write(0x6D, 0x80);
  write(0x7D, 0x01);
  write(0x2C, 127);
  write(0x3C, 127);
  poke16(0x8004, 1000);  // read with sample 2, heard through tap 0 at sample 9
  write(0x0F, 64);
  run(5);
  write(0x6C, 0x20);
  run(15);
  const std::vector<int16_t> out = drain();
  for (int i = 0; i < 20; i++) EXPECT_EQ(out[2 * i], i == 9 ? 500 * 127 >> 7 : 0) << i;
}

TEST_F(DspTest, EchoBufferWrapsAtEndOfRamAndAtPassEnd) {
  write(0x6C, 0x00);  // echo writes on
  // With 4 bytes a frame, frame 64 is at $FF00 + 256 = $0000. The 512 frames end at $0700 after
  // the wrap, so the 0xAA bytes there stay untouched.
  write(0x6D, 0xFF);
  write(0x7D, 0x01);  // 512 frames from $FF00 run on at $0000
  write(0x0D, 64);
  write(0x7F, 64);  // newest sample only
  poke16(0x0000, 1000);
  std::memset(&ram[0x0700], 0xAA, 16);
  run(66);  // sample k >= 1 reads frame k - 1; frame 64 is at $0000
  EXPECT_EQ(peek16(0x0000), 250);  // 1000 >> 1, fed back at 64/128
  // 513 samples in all bring the index back to 0 and reload echoRemain to 512.
  EXPECT_EQ(dsp->echoIndex, 65);
  run(513 - 66);
  EXPECT_EQ(dsp->echoIndex, 0);
  EXPECT_EQ(dsp->echoRemain, 512);
  for (int i = 0; i < 16; i++) EXPECT_EQ(ram[0x0700 + i], 0xAA);
}

TEST_F(DspTest, EchoLengthZeroRewritesOneFrameEverySample) {
  write(0x6C, 0x00);
  // EDL 0 makes a one-frame buffer at $4000 that is rewritten every sample. 1000 * 64 >> 7 = 500,
  // and feedback 127 >> 7 gives 496; then 496 gives 246. The frame at $4004 is never touched.
  write(0x6D, 0x40);
  write(0x7D, 0x00);
  write(0x0D, 127);
  write(0x7F, 64);
  poke16(0x4000, 1000);
  poke16(0x4004, 0x1234);
  run(1);
  EXPECT_EQ(peek16(0x4000), 496);
  run(1);
  EXPECT_EQ(peek16(0x4000), 246);
  EXPECT_EQ(dsp->echoIndex, 0);
  EXPECT_EQ(peek16(0x4004), 0x1234);
}

TEST_F(DspTest, RegisterWritesSetVoiceAndGlobalFields) {
  // ADSR1 0x8F has bit 7 set, so useGain is 0; attack 15 stores 1 and decay 0 stores 64. ADSR2
  // 0xE5 gives sustain level (7 + 1) * 256 and sustain rate 5 stores 768. GAIN 0xB3 is mode 1 at
  // rate 19, stored as 32.
  write(0x25, 0x8F);  // ADSR1 voice 2
  EXPECT_EQ(dsp->voices[2].attackRate, 1);
  EXPECT_EQ(dsp->voices[2].decayRate, 64);
  EXPECT_EQ(dsp->voices[2].useGain, 0);
  write(0x26, 0xE5);
  EXPECT_EQ(dsp->voices[2].sustainRate, 768);
  EXPECT_EQ(dsp->voices[2].sustainLevel, 8 * 256);
  write(0x27, 0xB3);
  EXPECT_EQ(dsp->voices[2].gainMode, 1);
  EXPECT_EQ(dsp->voices[2].gainRate, 32);
  EXPECT_EQ(dsp->voices[2].directGain, 0);
  // Pitch keeps 14 bits, so 0xFFFF becomes 0x3FFF.
  write(0x22, 0xFF);
  write(0x23, 0xFF);
  EXPECT_EQ(dsp->voices[2].pitch, 0x3FFF);
  // In FLG 0x5F, bit 7 is clear (no soft reset) and bit 6 is set (mute). Bit 5 is clear, so echo
  // writes are on. The low five bits, 31, give noiseRate 1.
  write(0x6C, 0x5F);
  EXPECT_EQ(dsp->softReset, 0);
  EXPECT_EQ(dsp->mute, 1);
  EXPECT_EQ(dsp->echoWrites, 1);
  EXPECT_EQ(dsp->noiseRate, 1);
  write(0x7D, 0x0F);
  EXPECT_EQ(dsp->echoLength, 15 * 512);
  // EON 0x81 enables voices 0 and 7. FIR and master volume bytes are signed, so 0x80 is -128,
  // while the register still reads 0x80.
  write(0x4D, 0x81);
  EXPECT_EQ(dsp->voices[0].echoEnable, 1);
  EXPECT_EQ(dsp->voices[3].echoEnable, 0);
  EXPECT_EQ(dsp->voices[7].echoEnable, 1);
  write(0x5F, 0x80);
  EXPECT_EQ(dsp->firCoeff[5], -128);
  write(0x0C, 0x80);
  EXPECT_EQ(dsp->masterVolL, -128);
  EXPECT_EQ(dsp_read(dsp, 0x0C), 0x80);
  ASSERT_EQ(host_double().trace_reg_writes.size(), 10u);
  EXPECT_EQ(host_double().trace_reg_writes.back().reg, 0x0C);
}

TEST_F(DspTest, FullRingDropsUntilConsumerAdvances) {
  // The ring holds 8192 frames. The 10 frames made after it fills are dropped and counted, and the
  // fill stays 8192. Consuming 100 from position 0 leaves 8092.
  run(8192);
  EXPECT_EQ(dsp_available(dsp), 8192u);
  EXPECT_EQ(host_double().trace_dropped, 0u);
  run(10);
  EXPECT_EQ(dsp_available(dsp), 8192u);
  EXPECT_EQ(host_double().trace_samples, 8202u);
  EXPECT_EQ(host_double().trace_dropped, 10u);
  EXPECT_EQ(host_double().trace_last_fill, 8192u);
  dsp_advance(dsp, 100);
  ASSERT_EQ(host_double().trace_consumes.size(), 1u);
  EXPECT_EQ(host_double().trace_consumes[0].read_position, 0u);
  EXPECT_EQ(host_double().trace_consumes[0].frames, 100u);
  EXPECT_EQ(host_double().trace_consumes[0].fill, 8092u);
  run(1);
  EXPECT_EQ(dsp_available(dsp), 8093u);
}

TEST_F(DspTest, RingReadsInOrderAcrossCounterWrap) {
  OutputRing &ring = dsp->ring;
  // The counters run free as uint32 and are masked only to index frames, so write 8 minus read
  // 0xFFFFFFF8 is 16 frames. After four frames are read, trimming to 5 drops the 7 oldest of 12,
  // so peek 0 gives frame 11.
  ring.ringRead = 0xFFFFFFF8u;
  ring.ringWrite = 8;
  for (uint32_t i = 0; i < 16; i++) {
    int16_t *frame = ring.frames[(ring.ringRead + i) & kOutputRingMask];
    frame[0] = int16_t(i);
    frame[1] = int16_t(-int(i));
  }
  EXPECT_EQ(dsp_available(dsp), 16u);
  int16_t l, r;
  dsp_peek(dsp, 9, &l, &r);
  EXPECT_EQ(l, 9);
  EXPECT_EQ(r, -9);
  int16_t out[8];
  EXPECT_EQ(dsp_getSamples(dsp, out, 0), 0);
  EXPECT_EQ(dsp_getSamples(dsp, out, 4), 4);
  EXPECT_EQ(out[6], 3);
  EXPECT_EQ(out[7], -3);
  EXPECT_EQ(dsp_trimSamples(dsp, 5), 7u);
  EXPECT_EQ(dsp_available(dsp), 5u);
  dsp_peek(dsp, 0, &l, &r);
  EXPECT_EQ(l, 11);
  EXPECT_EQ(dsp_trimSamples(dsp, 100), 0u);
  dsp_advance(dsp, 1000);  // consumes only what is there
  EXPECT_EQ(dsp_available(dsp), 0u);
}

TEST_F(DspTest, ProducerMovesBackButNotBehindConsumer) {
  // After 50 frames are made and 20 consumed, moving the write back to 30 leaves 10 frames. Asking
  // for 5, behind the reader, stops at 20 and leaves the ring empty.
  run(50);
  dsp_advance(dsp, 20);
  dsp_output_ring_set_write(dsp, 30);
  EXPECT_EQ(dsp_output_ring_write(dsp), 30u);
  EXPECT_EQ(dsp_available(dsp), 10u);
  dsp_output_ring_set_write(dsp, 5);
  EXPECT_EQ(dsp_available(dsp), 0u);
  EXPECT_EQ(dsp_output_ring_write(dsp), 20u);
  EXPECT_EQ(dsp_output_ring_write(nullptr), 0u);
}

TEST_F(DspTest, RingSaveRestoreRoundTripsAndRejectsDamagedCounters) {
  play_square();
  run(300);
  dsp_advance(dsp, 100);
  // The ring was saved after 300 frames with 100 consumed. Restoring it over 100 more frames
  // brings back 200 available and write position 300.
  std::vector<uint8_t> saved(kOutputRingSaveSize);
  dsp_output_ring_save(dsp, saved.data());
  run(100);
  dsp_output_ring_restore(dsp, saved.data());
  EXPECT_EQ(dsp_available(dsp), 200u);
  EXPECT_EQ(dsp_output_ring_write(dsp), 300u);
  dsp_output_ring_save(nullptr, saved.data());
  dsp_output_ring_restore(dsp, nullptr);

  const uint32_t write_pos = 5, read_pos = 100000;  // fill would be ~4 billion
  // In the save layout the write and read counters sit at 32768 and 32772. Write 5 with read
  // 100000 is a fill no ring holds, so restore leaves the ring empty.
  std::memcpy(&saved[32768], &write_pos, 4);
  std::memcpy(&saved[32772], &read_pos, 4);
  dsp_output_ring_restore(dsp, saved.data());
  EXPECT_EQ(dsp_available(dsp), 0u);
}

TEST_F(DspTest, SaveLoadRoundTripContinuesIdentically) {
  play_square();
  // Echo with writes and feedback on puts filter history and RAM echo data into the state. The 16
  // spare bytes show that the writer stops at kDspSaveBlockSize.
  write(0x6C, 0x00);
  write(0x6D, 0x60);
  write(0x7D, 0x01);
  write(0x4D, 0x01);
  write(0x0D, 40);
  write(0x2C, 60);
  write(0x3C, 60);
  write(0x7F, 100);
  run(777);
  std::vector<uint8_t> block(kDspSaveBlockSize + 16);
  MemorySaveLoadStream save = memory_saveload_stream(block.data(), block.size(), 0, true);
  dsp_saveload(dsp, &save.base);
  ASSERT_EQ(save.position, kDspSaveBlockSize);

  // The copy runs on RAM taken at save time. After 3000 more samples each, every 97th frame and
  // the whole RAM, echo writes included, must match.
  std::vector<uint8_t> ram2 = ram;
  Dsp *copy = dsp_init(ram2.data());
  MemorySaveLoadStream load = memory_saveload_stream(block.data(), block.size(), 0, false);
  dsp_saveload(copy, &load.base);
  run(3000);
  for (int i = 0; i < 3000; i++) dsp_cycle(copy);
  EXPECT_EQ(dsp_available(copy), dsp_available(dsp));
  for (uint32_t i = 0; i < dsp_available(dsp); i += 97) {
    int16_t a[2], b[2];
    dsp_peek(dsp, i, &a[0], &a[1]);
    dsp_peek(copy, i, &b[0], &b[1]);
    ASSERT_EQ(a[0], b[0]) << i;
    ASSERT_EQ(a[1], b[1]) << i;
  }
  EXPECT_EQ(ram2, ram);
  dsp_free(copy);
}

TEST_F(DspTest, CraftedStateNeverLeavesSoundRamOrTables) {
  // crafted copies the live Dsp, then pushes fields past their ranges. The block is its raw bytes
  // from regs on, the layout dsp_saveload reads. The load must give an empty ring, firIndex below
  // 8, release for an unknown envState and a 14-bit pitch.
  Dsp crafted = *dsp;
  crafted.dirPage = 0xFFFF;
  crafted.echoBufferAdr = 0xFFFF;
  crafted.echoIndex = 0xFFFF;
  crafted.echoRemain = 0;
  crafted.echoLength = 0;
  crafted.echoWrites = 1;
  crafted.firIndex = 200;
  crafted.softReset = 0;
  crafted.ring.ringWrite = 5;
  crafted.ring.ringRead = 100000;
  for (DspVoice &voice : crafted.voices) {
    voice.srcn = 0xFF;
    voice.keyOn = 1;
    voice.decodeOffset = 0xFFFB;
    voice.blockFlags = 0xFF;
    voice.pitch = 0xFFFF;
    voice.pitchCounter = 0xFFFF;
    voice.envState = 9;
    voice.gainMode = 7;
  }
  crafted.voices[1].useGain = 1;
  crafted.voices[1].gainRate = 1;
  // A GAIN voice with rateCounter past its period must still step its envelope up from 100 on the
  // next sample.
  crafted.voices[1].rateCounter = 60000;  // past its period
  crafted.voices[1].keyOn = 0;
  crafted.voices[1].envState = kEnvAttack;
  crafted.voices[1].envelope = 100;
  // Every directory entry and block the voices read comes from 0x5B bytes. Because the vector is
  // exactly 64 KiB, a read beyond it would be caught.
  std::memset(ram.data(), 0x5B, ram.size());

  std::vector<uint8_t> block(kDspSaveBlockSize);
  std::memcpy(block.data(), reinterpret_cast<uint8_t *>(&crafted) + offsetof(Dsp, regs), kDspSaveBlockSize);
  MemorySaveLoadStream load = memory_saveload_stream(block.data(), block.size(), 0, false);
  dsp_saveload(dsp, &load.base);
  EXPECT_EQ(dsp_available(dsp), 0u);
  EXPECT_LT(dsp->firIndex, 8);
  EXPECT_EQ(dsp->voices[0].envState, kEnvRelease);
  EXPECT_LE(dsp->voices[0].pitch, 0x3FFF);

  run(1);
  EXPECT_GT(dsp->voices[1].envelope, 100);  // the counter did not stall
  run(5000);
  EXPECT_LE(dsp_available(dsp), kOutputRingFrames);
  EXPECT_LT(dsp->firIndex, 8);
}

TEST_F(DspTest, TruncatedStateLeavesMixerUnchanged) {
  play_square();
  run(100);
  // A half-length block makes the load fail. The ring write position and voice 0's 2032 envelope
  // must stay as they were.
  std::vector<uint8_t> block(kDspSaveBlockSize / 2, 0xEE);
  MemorySaveLoadStream load = memory_saveload_stream(block.data(), block.size(), 0, false);
  const uint32_t before = dsp_output_ring_write(dsp);
  dsp_saveload(dsp, &load.base);
  EXPECT_TRUE(RtlStateStreamFailed(&load.base));
  EXPECT_EQ(dsp_output_ring_write(dsp), before);
  EXPECT_EQ(dsp->voices[0].envelope, 2032);
}

}  // namespace
