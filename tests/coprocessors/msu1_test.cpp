/*
 * Tests the MSU-1 add-on through its register functions msu1_read and msu1_write, its msu1_init
 * setup from the TARVIX_MSU1 variable, and its mixer msu1_mix. Each test writes data and track
 * files into a temporary directory, switches the add-on on with init, selects a track through
 * 0x2004/0x2005 and starts it through 0x2007. It then compares the mixed output with frames cut
 * from the same samples. Output runs at 44,100 Hz unless a test changes it, so mixed frames match
 * source frames one to one.
 */
#include "coprocessors/msu1.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/snes_fixture.h"
#include "platform/host_contract.h"
#include "runtime/audio_output.h"
#include "runtime/common_rtl_savestate.h"
#include "runtime/recomp_hw.h"
#include "support/special_files.h"
#include "support/temp_path.h"

namespace fs = std::filesystem;

namespace {

class Msu1Test : public SnesFixture {
 protected:
  // Held in an optional so TearDown can remove the directory only after msu1_init has run with the
  // variable unset.
  std::optional<TestTempDir> temp_;
  fs::path dir_;

  void SetUp() override {
    SnesFixture::SetUp();
    temp_.emplace();
    dir_ = temp_->path();
    // Matches the tracks' rate, so each output frame is one source frame; frames_of relies on
    // this.
    RtlSetAudioOutputRate(44100);
  }
  void TearDown() override {
    unsetenv("TARVIX_MSU1");
    msu1_init();  // closes the pack's files
    RtlSetAudioOutputRate(48000);
    temp_.reset();
    SnesFixture::TearDown();
  }

  // Switches the add-on on with env and returns what it printed.
  static std::string init(const std::string &env) {
    setenv("TARVIX_MSU1", env.c_str(), 1);
    // Captures stdout so tests can compare the add-on's messages exactly.
    testing::internal::CaptureStdout();
    msu1_init();
    return testing::internal::GetCapturedStdout();
  }

  void write(const fs::path &path, const std::vector<uint8_t> &bytes) {
    // Creates parent directories first, so nested names such as "pack/a-1.pcm" can be written.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  }

  // A track of `frames` stereo frames: left i * 37, right -(i * 53), as
  // raw bytes; with a tag, the "MSU1" header and the loop frame first.
  static std::vector<int16_t> tone(size_t frames) {
    std::vector<int16_t> samples;
    for (size_t i = 0; i < frames; ++i) {
      samples.push_back(int16_t(i * 37));
      // The right channel is taken mod 30000 so its negation stays in int16 range; frame 600 gives
      // 31800 % 30000 = 1800, stored as -1800.
      samples.push_back(int16_t(-int(i * 53 % 30000)));
    }
    return samples;
  }
  static std::vector<uint8_t> track_bytes(const std::vector<int16_t> &samples, bool tagged, uint32_t loop = 0) {
    std::vector<uint8_t> bytes;
    if (tagged) {
      // The tag is "MSU1" and then the loop frame as 32 bits, low byte first; loop 30 gives 30, 0,
      // 0, 0.
      bytes = {'M', 'S', 'U', '1', uint8_t(loop), uint8_t(loop >> 8), uint8_t(loop >> 16), uint8_t(loop >> 24)};
    }
    for (int16_t s : samples) {
      // Each sample is stored low byte first.
      bytes.push_back(uint8_t(s));
      bytes.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return bytes;
  }

  static void select_track(uint16_t track) {
    msu1_write(0x2004, uint8_t(track));
    msu1_write(0x2005, uint8_t(track >> 8));
  }

  static std::vector<int16_t> mix(int frames) {
    // A negative count yields an empty buffer but still reaches msu1_mix unchanged, which the fuzz
    // test exercises.
    std::vector<int16_t> out(size_t(std::max(frames, 0)) * 2, 0);
    RtlApuLock();
    msu1_mix(out.data(), frames);
    RtlApuUnlock();
    return out;
  }

  // The source frames (stereo pairs) played at 44,100 Hz: the frames in order.
  static std::vector<int16_t> frames_of(const std::vector<int16_t> &samples, size_t from, size_t count) {
    // Positions are in frames and each frame is two values; from 50, count 50 takes values 100 to
    // 199.
    return std::vector<int16_t>(samples.begin() + 2 * from, samples.begin() + 2 * (from + count));
  }
};

TEST_F(Msu1Test, SwitchValuesAndImagePaths) {
  struct Case {
    const char *env;
    const char *image;  // given when the switch waits for it
    const char *printed;
    const char *data_base;  // where the data file is then looked for, or null when off
  };
  // The image is used as given, except that "title.sfc" loses its extension while a dot inside a
  // directory name is kept. "on" with an empty image stays off, "off" and "0" are taken as literal
  // bases, and an empty value prints nothing.
  const Case cases[] = {
      {"TRUE", "title.sfc", "[MSU-1] enabled: base='(awaiting ROM path)'\n", "title"},
      {"Auto", "games/title.old/rom", "[MSU-1] enabled: base='(awaiting ROM path)'\n", "games/title.old/rom"},
      {"1", "a\\b.c\\title", "[MSU-1] enabled: base='(awaiting ROM path)'\n", "a\\b.c\\title"},
      {"on", "", "[MSU-1] enabled: base='(awaiting ROM path)'\n", nullptr},
      {"off", "ignored.sfc", "[MSU-1] enabled: base='off'\n", "off"},
      {"0", nullptr, "[MSU-1] enabled: base='0'\n", "0"},
      {"", "title.sfc", "", nullptr},
  };
  const fs::path cwd = fs::current_path();
  // Relative bases resolve inside the temporary directory; the old working directory is restored
  // after the loop.
  fs::current_path(dir_);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.env);
    EXPECT_EQ(init(c.env), c.printed);
    if (c.image) msu1_set_rom_path(c.image);
    EXPECT_EQ(msu1_enabled(), c.data_base != nullptr);
    if (!c.data_base) continue;
    write(dir_ / (std::string(c.data_base) + ".msu"), {0x5A});
    EXPECT_EQ(msu1_read(0x2001), 0x5A) << "the data file sits at the base";
  }
  fs::current_path(cwd);
}

TEST_F(Msu1Test, PackDirectoryPicksThePrefixWithMostTracks) {
  // "a" wins with two tracks because the extension match ignores case. "track1" has no dash, "c-x"
  // has no number, and the four dash-only names with an empty prefix do not beat "a".
  for (const char *name : {"a-1.pcm", "a-2.PCM", "b-1.pcm", "track1.pcm", "-1.pcm", "-100.pcm", "-200.pcm", "-300.pcm", "c-x.pcm"})
    write(dir_ / "pack" / name, {0});
  const std::string pack = (dir_ / "pack").string();
  EXPECT_EQ(init(pack + "/"), "[MSU-1] pack base auto-detected: " + pack + "/a (2 tracks)\n[MSU-1] enabled: base='" +
                                  pack + "/a'\n");
  EXPECT_TRUE(msu1_enabled());

  // Sixteen prefixes are counted; a seventeenth (here the biggest) is not.
  for (int i = 0; i < 16; ++i) {
    std::string name = "p";
    name += std::to_string(10 + i);
    write(dir_ / "many" / (name + "-1.pcm"), {0});
  }
  // "z" has three tracks but comes as the seventeenth prefix; among the sixteen one-track prefixes
  // the test expects p10.
  for (int t = 1; t <= 3; ++t) write(dir_ / "many" / ("z-" + std::to_string(t) + ".pcm"), {0});
  const std::string many = (dir_ / "many").string();
  EXPECT_EQ(init(many), "[MSU-1] pack base auto-detected: " + many + "/p10 (1 tracks)\n[MSU-1] enabled: base='" +
                            many + "/p10'\n");
  // A directory without tracks stays the base.
  fs::create_directories(dir_ / "empty");
  EXPECT_EQ(init((dir_ / "empty").string()), "[MSU-1] enabled: base='" + (dir_ / "empty").string() + "'\n");
}

TEST_F(Msu1Test, RegistersServeIdentificationDataAndTrackStatus) {
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 3 + 1);
  write(dir_ / "pack.msu", data);
  init((dir_ / "pack").string());
  std::string id;
  // 0x2002 to 0x2007 spell the identification string one byte each.
  for (uint16_t a = 0x2002; a <= 0x2007; ++a) id += char(msu1_read(a));
  EXPECT_EQ(id, "S-MSU1");
  // The four writes set a 32-bit data offset, low byte first: 0x0000012A = 298. With 300 bytes,
  // two reads return bytes 298 and 299, and every later read returns 0.
  msu1_write(0x2000, 0x2A);
  msu1_write(0x2001, 0x01);
  msu1_write(0x2002, 0x00);
  msu1_write(0x2003, 0x00);
  EXPECT_EQ(msu1_read(0x2001), data[0x12A]);
  EXPECT_EQ(msu1_read(0x2001), data[0x12B]);
  for (int i = 0; i < 300; ++i) msu1_read(0x2001);
  EXPECT_EQ(msu1_read(0x2001), 0) << "past the end";
  EXPECT_EQ(msu1_read(0x2000), 0x01) << "revision 1, nothing playing";

  select_track(7);
  // 0x09 is revision 1 with bit 3, the missing-track flag.
  EXPECT_EQ(msu1_read(0x2000), 0x09) << "a missing track sets bit 3";
  msu1_write(0x2007, 0x03);
  // 0x2007 = 3 asks for play and repeat. Only the repeat bit 0x20 shows, giving 0x29, because the
  // playing bit 0x10 stays clear.
  EXPECT_EQ(msu1_read(0x2000), 0x29) << "repeat is kept; a missing track cannot play";

  init((dir_ / "nopack").string());
  EXPECT_EQ(msu1_read(0x2001), 0) << "no data file";
}

// The pack's files are opened while the game runs: one that is no regular
// file is never opened, so a FIFO cannot stall the frame. It is named, left
// as it is, and the game sees no data or a missing track. One node a case:
// each FIFO has its own guard.
TEST_F(Msu1Test, NoRegularFileIsNamedAndTakenAsAbsent) {
  namespace sf = special_files;
  for (const sf::NodeCase &node : {sf::kFifoCase, sf::kNullDeviceCase, sf::kZeroDeviceCase, sf::kDirectoryCase}) {
    for (const bool data : {true, false}) {
      const fs::path pack = dir_ / (std::string(node.name) + (data ? " data" : " track")) / "pack";
      const fs::path path = pack.string() + (data ? ".msu" : "-3.pcm");
      SCOPED_TRACE(path.string());
      fs::create_directories(pack.parent_path());
      ASSERT_TRUE(sf::make(node.node, path, dir_ / "nodes"));
      init(pack.string());
      bool released = false;
      {
        // released() tells whether the guard had to free a FIFO that was opened; it is read before
        // the guard leaves scope.
        sf::FifoRelease guard(node.node, path);
        testing::internal::CaptureStderr();
        // The write to 0x2003 makes the add-on reach for the data file; the read after it must
        // then return zero.
        msu1_write(0x2003, 0x00);
        EXPECT_EQ(msu1_read(0x2001), 0);
        select_track(3);
        msu1_write(0x2007, 0x01);
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(msu1_read(0x2000), 0x09) << "track 3 is missing and does not play";
        EXPECT_EQ(out, "[MSU-1] " + path.string() + " is " + node.kind + ", not a regular file: " +
                           (data ? "the data reads as zeros\n" : "the track is missing\n"));
        released = guard.released();
      }
      EXPECT_FALSE(released) << "the FIFO was opened";
      EXPECT_TRUE(sf::unchanged(node.node, path));
    }
  }
}

TEST_F(Msu1Test, DecoderLeavesTheRegistersOpenBusWhileOff) {
  unsetenv("TARVIX_MSU1");
  msu1_init();
  // With the add-on off, every register returns the open-bus value passed in.
  for (uint16_t a = 0x2000; a <= 0x2007; ++a) EXPECT_EQ(ReadRegOpenBus(a, 0x77), 0x77);
  // Even an empty data file is enough for the decoder to answer with the identification.
  write(dir_ / "pack.msu", {});
  init((dir_ / "pack").string());
  EXPECT_EQ(ReadRegOpenBus(0x2002, 0x77), 'S');
}

TEST_F(Msu1Test, TaggedTrackLoopsToItsLoopFrameAndUntaggedToTheStart) {
  const std::vector<int16_t> samples = tone(100);
  write(dir_ / "pack-1.pcm", track_bytes(samples, true, 30));
  write(dir_ / "pack-2.pcm", track_bytes(samples, false));
  // Three bytes is shorter than the eight-byte header and even than one frame, so it is raw PCM
  // with nothing to play.
  write(dir_ / "pack-3.pcm", {'M', 'S', 'U'});
  init((dir_ / "pack").string());
  for (const auto &[track, loop] : {std::pair{1, 30}, std::pair{2, 0}}) {
    SCOPED_TRACE(track);
    select_track(uint16_t(track));
    msu1_write(0x2007, 0x03);
    EXPECT_EQ(msu1_read(0x2000), 0x31);
    // Two blocks of 64 frames: all 100 frames, then 28 frames from the loop frame, for example
    // frames 30 to 57 for track 1.
    std::vector<int16_t> played = mix(64);
    const std::vector<int16_t> second = mix(64);
    played.insert(played.end(), second.begin(), second.end());
    std::vector<int16_t> expected = frames_of(samples, 0, 100);
    const std::vector<int16_t> looped = frames_of(samples, size_t(loop), 28);
    expected.insert(expected.end(), looped.begin(), looped.end());
    EXPECT_EQ(played, expected);
  }
  // Shorter than its header: raw PCM from byte 0, and too short to play on.
  select_track(3);
  msu1_write(0x2007, 0x01);
  // 0x11 is revision 1 plus the playing bit, without repeat.
  EXPECT_EQ(msu1_read(0x2000), 0x11);
  mix(4);
  EXPECT_EQ(msu1_read(0x2000), 0x01) << "its end stopped play";
}

TEST_F(Msu1Test, StopAndPlayKeepThePlaceAndVolumeZeroStillConsumes) {
  const std::vector<int16_t> samples = tone(400);
  write(dir_ / "pack-1.pcm", track_bytes(samples, false));
  init((dir_ / "pack").string());
  select_track(1);
  msu1_write(0x2007, 0x01);
  EXPECT_EQ(mix(50), frames_of(samples, 0, 50));
  msu1_write(0x2007, 0x00);
  // Stopping gives silence but keeps the read position, so play resumes at frame 50.
  EXPECT_EQ(mix(50), std::vector<int16_t>(100, 0)) << "stopped";
  msu1_write(0x2007, 0x01);
  EXPECT_EQ(mix(50), frames_of(samples, 50, 50)) << "play goes on where it stopped";
  msu1_write(0x2006, 0);
  EXPECT_EQ(mix(50), std::vector<int16_t>(100, 0));
  msu1_write(0x2006, 255);
  EXPECT_EQ(mix(50), frames_of(samples, 150, 50)) << "volume 0 consumed the track";
  msu1_write(0x2006, 128);
  const std::vector<int16_t> half = mix(1);
  // Volume scales as v * s / 255. Frame 200 has left 7400, so 128 * 7400 / 255 = 3714 after
  // integer division.
  EXPECT_EQ(half[0], 128 * samples[400] / 255);
  EXPECT_EQ(half[1], 128 * samples[401] / 255);
}

TEST_F(Msu1Test, ResampledOutputIsTheLinearInterpolationAcrossOddBlocks) {
  std::mt19937 rng(108);
  std::vector<int16_t> samples(2 * 30000);
  for (int16_t &s : samples) s = int16_t(int(rng() % 40000) - 20000);
  write(dir_ / "pack-1.pcm", track_bytes(samples, false));
  for (int rate : {48000, 32040}) {
    SCOPED_TRACE(rate);
    RtlSetAudioOutputRate(rate);
    // Re-inits and restarts track 1 at each rate, so j counts output frames from the track start.
    init((dir_ / "pack").string());
    select_track(1);
    msu1_write(0x2007, 0x01);
    // Source frames per output frame, for example 0.91875 at 48,000 Hz. Output j should lie
    // between source frames floor(j*step) and the next, weighted by the fraction; a tolerance of 1
    // allows for rounding.
    const double step = 44100.0 / rate;
    // The odd block sizes, including 1 and 255, make block boundaries fall at many fractional
    // positions.
    const int blocks[] = {37, 101, 1, 255, 64, 3};
    size_t j = 0;
    int worst = 0;
    for (int b = 0; b < 60; ++b) {
      const int n = blocks[b % 6];
      const std::vector<int16_t> out = mix(n);
      for (int i = 0; i < n; ++i, ++j) {
        const double p = double(j) * step;
        const size_t h = size_t(p);
        const double f = p - double(h);
        for (int c = 0; c < 2; ++c) {
          const int s0 = samples[2 * h + c], s1 = samples[2 * (h + 1) + c];
          worst = std::max(worst, std::abs(out[2 * i + c] - int(s0 + (s1 - s0) * f)));
        }
      }
    }
    EXPECT_LE(worst, 1) << "no source frame dropped or repeated where blocks join";
  }
}

TEST_F(Msu1Test, TrackEndsInSilenceWithoutRepeatAndShortLoopsEndPlay) {
  const std::vector<int16_t> samples = tone(50);
  write(dir_ / "pack-1.pcm", track_bytes(samples, false));
  write(dir_ / "pack-2.pcm", track_bytes(tone(20), true, 15));
  init((dir_ / "pack").string());
  select_track(1);
  msu1_write(0x2007, 0x01);
  std::vector<int16_t> expected = frames_of(samples, 0, 50);
  // 64 frames are compared: the track's 50 frames, then 14 silent frames.
  expected.resize(128, 0);
  EXPECT_EQ(mix(64), expected);
  EXPECT_EQ(msu1_read(0x2000), 0x01) << "the playing bit is cleared";

  select_track(2);
  msu1_write(0x2007, 0x03);
  const std::vector<int16_t> out = mix(64);
  // Track 2 plays 20 frames, rewinds once to frame 15 for 5 more frames, and the remaining 39
  // frames are silent.
  std::vector<int16_t> looped = frames_of(tone(20), 0, 20);
  const std::vector<int16_t> again = frames_of(tone(20), 15, 5);
  looped.insert(looped.end(), again.begin(), again.end());
  looped.resize(128, 0);
  EXPECT_EQ(out, looped) << "one rewind per block: a loop shorter than the block ends play";
  // 0x21: repeat is still set while the playing bit has cleared.
  EXPECT_EQ(msu1_read(0x2000), 0x21);
}

// The add-on has no part in save states: a load leaves the track playing on
// from where it was.
TEST_F(Msu1Test, KeepsPlayingAcrossAStateLoad) {
  const std::vector<int16_t> samples = tone(400);
  write(dir_ / "pack-1.pcm", track_bytes(samples, false));
  init((dir_ / "pack").string());
  select_track(1);
  msu1_write(0x2007, 0x01);
  mix(50);
  // Called with a null buffer, it returns the size a snapshot needs.
  std::vector<uint8_t> state(RtlSaveSnapshotToMemory(nullptr, 0));
  ASSERT_EQ(RtlSaveSnapshotToMemory(state.data(), state.size()), state.size());
  mix(50);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(state.data(), state.size()));
  EXPECT_EQ(msu1_read(0x2000), 0x11);
  // Frames 100 to 149 follow the 50 frames mixed after the save, so the load did not rewind the
  // track.
  EXPECT_EQ(mix(50), frames_of(samples, 100, 50));
}

TEST_F(Msu1Test, LoopFrameNearTheTopDoesNotWrapTheSeek) {
  // Loop frame $40000001: byte offset 8 + $100000004 wraps to 12 in 32 bits.
  const std::vector<int16_t> samples = tone(40);
  write(dir_ / "pack-1.pcm", track_bytes(samples, true, 0x40000001u));
  init((dir_ / "pack").string());
  select_track(1);
  msu1_write(0x2007, 0x03);
  // All 40 frames play, then 24 silent frames fill the block.
  std::vector<int16_t> expected = frames_of(samples, 0, 40);
  expected.resize(128, 0);
  EXPECT_EQ(mix(64), expected) << "the loop point lies past the file: play ends";
}

TEST_F(Msu1Test, FuzzedTracksAndPackNamesAreHandled) {
  std::mt19937 rng(1108);
  for (int round = 0; round < 40; ++round) {
    // Lengths run from 0 to 63, and odd rounds of four bytes or more carry the "MSU1" tag so the
    // header path is exercised.
    std::vector<uint8_t> bytes(rng() % 64);
    for (uint8_t &b : bytes) b = uint8_t(rng());
    if (round % 2 && bytes.size() >= 4) std::copy_n("MSU1", 4, bytes.begin());
    write(dir_ / "pack-1.pcm", bytes);
    init((dir_ / "pack").string());
    select_track(1);
    msu1_write(0x2007, uint8_t(rng() & 3));
    RtlSetAudioOutputRate(int(8000 + rng() % 90000));
    // Block sizes run from -10 to 289, so empty and negative requests are included.
    for (int b = 0; b < 4; ++b) mix(int(rng() % 300) - 10);
  }
  // The alphabet lets random names contain dashes, digits and extensions in either case, so prefix
  // detection sees near-misses.
  const std::string alphabet = "ab-9.pcmPCM_0";
  for (int i = 0; i < 60; ++i) {
    std::string name;
    for (size_t n = 1 + rng() % 12; n > 0; --n) name += alphabet[rng() % alphabet.size()];
    write(dir_ / "names" / name, {1, 2, 3, 4});
  }
  const std::string printed = init((dir_ / "names").string());
  EXPECT_NE(printed.find("[MSU-1] enabled: base='"), std::string::npos);
  EXPECT_TRUE(msu1_enabled());
}

}  // namespace
