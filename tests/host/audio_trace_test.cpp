// The audio trace: the WAV dump and its header, drop runs, sound-port
// logging rules, the once-a-second snapshot and its statistics log.
#include "host/audio_trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_fixture.h"
#include "platform/platform.h"
#include "support/host_contract_double.h"
#include "support/special_files.h"

namespace {

// Scripted clock: SetUp installs scripted_ms as the platform tick source, so every snapshot time
// the trace sees is just the last value a test assigned here.
uint64_t s_now_ms = 0;
uint64_t scripted_ms() { return s_now_ms; }

// Reads a little-endian 32-bit field. p[3] is widened to uint32_t before the 24-bit shift, so a
// top byte of 0x80 or more is shifted as unsigned rather than into an int's sign bit.
uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

class AudioTraceTest : public host_test::HostFilesTest {
 protected:
  // The trace and the host double are reset, and the clock set back to 0 ms, before the scripted
  // source is installed. Each test therefore starts with empty rings and counters at time zero.
  void SetUp() override {
    HostFilesTest::SetUp();
    audio_trace_reset();
    host_double_reset();
    s_now_ms = 0;
    platform_set_tick_ms_source(scripted_ms);
  }
  // The default tick source is restored and TARVIX_AUDIO_STATS is removed, so the statistics log
  // set up by the snapshot test cannot reach later tests.
  void TearDown() override {
    platform_set_tick_ms_source(nullptr);
    unsetenv("TARVIX_AUDIO_STATS");
    audio_trace_reset();
    HostFilesTest::TearDown();
  }
  static AudioTraceStats stats() {
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    return s;
  }
  // Asks for the whole event ring from index 0 into a buffer of ring capacity, then shrinks the
  // vector to the count returned. The index of the first copied event is not checked here.
  static std::vector<AudioTraceEvent> events() {
    std::vector<AudioTraceEvent> out(kAudioTraceEventRing);
    uint64_t first = 0;
    out.resize(size_t(audio_trace_copy_events(0, int(out.size()), out.data(), &first)));
    return out;
  }
};

// For each data size the 44-byte header must stay fixed apart from two fields. The RIFF size is 36
// + data bytes (262144 gives 262180), and the data chunk size is the data bytes themselves.
TEST_F(AudioTraceTest, WavHeaderFields) {
  for (const uint32_t data_bytes : {0u, 4u, 262144u}) {
    uint8_t h[kAudioTraceWavHeaderSize];
    audio_trace_wav_header(h, data_bytes);
    EXPECT_EQ(std::memcmp(h, "RIFF", 4), 0);
    EXPECT_EQ(le32(h + 4), 36 + data_bytes);
    EXPECT_EQ(std::memcmp(h + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(le32(h + 16), 16u);
    EXPECT_EQ(le16(h + 20), 1);       // PCM
    EXPECT_EQ(le16(h + 22), 2);       // stereo
    EXPECT_EQ(le32(h + 24), 32040u);  // rate
    EXPECT_EQ(le32(h + 28), 128160u);  // 32040 frames of 4 bytes
    // Block align: 2 channels of 2 bytes each.
    EXPECT_EQ(le16(h + 32), 4);
    EXPECT_EQ(le16(h + 34), 16);
    EXPECT_EQ(std::memcmp(h + 36, "data", 4), 0);
    EXPECT_EQ(le32(h + 40), data_bytes);
  }
}

TEST_F(AudioTraceTest, WavDumpTakesTheRecentWindowOfTheSampleRing) {
  // 70000 frames go into a ring that holds 65536. The left channel is i and the right is -i,
  // truncated to int16, so a frame's position can be read back from the dumped bytes.
  for (int i = 0; i < 70000; ++i) audio_trace_note_sample(int16_t(i), int16_t(-i), false, 0);
  struct Case {
    uint64_t from;
    int max;
    uint64_t first, count;
  };
  // Each case gives the start sample and maximum asked for, then the first sample and count
  // expected. With 70000 produced, the oldest frame still held is 70000 - 65536 = 4464. A max of 0
  // takes everything available. A start past the newest frame reports first = 70000 with no
  // frames.
  const Case cases[] = {
      {0, 0, 70000 - 65536, 65536},      // the whole ring, oldest held first
      {69990, 5, 69990, 5},
      {69990, 100000, 69990, 10},        // max out of range: up to the ring, not past produced
      {80000, 0, 70000, 0},              // nothing after the newest
  };
  for (const Case &c : cases) {
    // Both outputs start at 1 so the test can see the dump overwrite them.
    uint64_t first = 1, count = 1;
    ASSERT_EQ(audio_trace_dump_wav("trace.wav", c.from, c.max, &first, &count), 0);
    EXPECT_EQ(first, c.first) << c.from;
    EXPECT_EQ(count, c.count) << c.from;
    const std::string file = host_test::read_file(root_ / "trace.wav");
    // The file is the 44-byte header followed by 4 bytes per stereo frame.
    ASSERT_EQ(file.size(), kAudioTraceWavHeaderSize + 4 * c.count);
    const auto *bytes = reinterpret_cast<const uint8_t *>(file.data());
    EXPECT_EQ(le32(bytes + 40), 4 * c.count);
    if (c.count) {
      // The first dumped frame's left channel equals the low 16 bits of its sample number; for the
      // first case that is 4464.
      EXPECT_EQ(int16_t(le16(bytes + 44)), int16_t(c.first));
      EXPECT_EQ(int16_t(le16(bytes + 46)), int16_t(-int64_t(c.first)));
    }
  }
  // When the path cannot be opened, the dump returns -1, prints the system error text, and zeroes
  // both outputs.
  uint64_t first = 1, count = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(audio_trace_dump_wav("no/such/dir/trace.wav", 0, 0, &first, &count), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "audio_trace_dump_wav: cannot open no/such/dir/trace.wav: No such file or directory\n");
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(count, 0u);
}

TEST_F(AudioTraceTest, AWavDumpThatIsNoRegularFileIsLeftAsItIs) {
  for (const special_files::NodeCase &node : special_files::kOutputCases) {
    SCOPED_TRACE(node.name);
    // The node's enum value goes into the file name, so every node kind gets its own path.
    const std::string path = (root_ / ("trace" + std::to_string(int(node.node)) + ".wav")).string();
    ASSERT_TRUE(special_files::make(node.node, path, root_ / "nodes"));
    special_files::FifoRelease guard(node.node, path);
    uint64_t first = 1, count = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(audio_trace_dump_wav(path.c_str(), 0, 0, &first, &count), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "audio_trace_dump_wav: cannot open " + path + ": " + node.reason + "\n");
    EXPECT_TRUE(special_files::unchanged(node.node, path));
    // The guard reports whether anything opened the FIFO; it must stay unreleased.
    EXPECT_FALSE(guard.released()) << "the FIFO was opened";
  }
}

TEST_F(AudioTraceTest, DroppedSamplesFormRunsOfOneEvent) {
  const bool dropped[] = {false, true, true, true, false, true, true};
  // Dropped samples use the value 300 and kept ones 10, giving drop runs of 3 and 2. The extra
  // dropped sample after the loop lengthens the second run to 3.
  for (const bool d : dropped) audio_trace_note_sample(d ? 300 : 10, 0, d, 8192);
  audio_trace_note_sample(5, -5, true, 8192);
  const AudioTraceStats s = stats();
  // 8 samples in all, 6 of them dropped. Five of the drops carry 300, which counts as audible; the
  // last one carries 5, which does not. The highwater is the largest fill passed in, 8192.
  EXPECT_EQ(s.produced, 8u);
  EXPECT_EQ(s.dropped, 6u);
  EXPECT_EQ(s.dropped_audible, 5u);  // 300 is outside -256..256; 5 is not
  EXPECT_EQ(s.drop_runs, 2u);
  EXPECT_EQ(s.hiwater, 8192u);
  const std::vector<AudioTraceEvent> e = events();
  ASSERT_EQ(e.size(), 2u);
  // A run produces one event, not one per sample. Its value is the run length and its sample field
  // is the index where the run began: index 1 for the first run.
  EXPECT_EQ(e[0].kind, kAudioEventDropRun);
  EXPECT_EQ(e[0].value, 3u);
  EXPECT_EQ(e[0].sample, 1u);
  EXPECT_EQ(e[1].value, 3u);
}

TEST_F(AudioTraceTest, PortTrafficIsLoggedWhenFreshOrChanged) {
  audio_trace_note_cpu_port_write(0, 0xCC);        // always logged
  audio_trace_note_cpu_port_apply(0, 0xCC);        // logged; the next sound-CPU read is fresh
  audio_trace_note_spc_port_read(0, 0xCC);         // fresh: logged
  audio_trace_note_spc_port_read(0, 0xCC);         // same byte: not logged
  audio_trace_note_spc_port_write(0, 0x01);        // logged; the next CPU read is fresh
  audio_trace_note_spc_port_write(0, 0x01);        // same byte: not logged
  audio_trace_note_cpu_port_read(0, 0x01);         // fresh: logged
  audio_trace_note_cpu_port_read(0, 0x01);         // not logged
  audio_trace_note_cpu_port_read(0, 0x02);         // changed: logged
  // Each apply on port 1 is logged. Only the second apply counts as replacing a pending byte,
  // because the earlier 0x07 was never read.
  audio_trace_note_cpu_port_apply(1, 0x07);
  audio_trace_note_cpu_port_apply(1, 0x08);        // replaced an unread non-zero byte
  audio_trace_note_spc_port_read(1, 0x08);
  audio_trace_note_cpu_port_apply(1, 0x09);        // the last one was read: not counted
  // Ten events in call order, one for each call the comments above mark as logged plus every
  // port-1 apply and the port-1 read.
  const uint8_t expected_kinds[] = {4, 8, 5, 6, 7, 7, 8, 8, 5, 8};
  std::vector<AudioTracePortEvent> ports(16);
  // first starts at 9 so the call must write it. total counts every logged port event, not just
  // those copied.
  uint64_t first = 9, total = 0;
  ports.resize(size_t(audio_trace_copy_port_events(0, 16, ports.data(), &first, &total)));
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(total, std::size(expected_kinds));
  ASSERT_EQ(ports.size(), std::size(expected_kinds));
  for (size_t i = 0; i < ports.size(); ++i) EXPECT_EQ(ports[i].kind, expected_kinds[i]) << i;
  const AudioTraceStats s = stats();
  EXPECT_EQ(s.replaced_pending[1], 1u);
  EXPECT_EQ(s.replaced_pending[0], 0u);
  // Three sound-CPU reads happened. Two were logged: the fresh port-0 read and the fresh port-1
  // read. The two logged CPU reads are the fresh 0x01 and the changed 0x02.
  EXPECT_EQ(s.spc_port_reads, 3u);
  EXPECT_EQ(s.spc_port_reads_logged, 2u);
  EXPECT_EQ(s.cpu_port_reads_logged, 2u);
  EXPECT_EQ(s.cpu_port_writes, 1u);
}

TEST_F(AudioTraceTest, CountersOfTheOutputPath) {
  // Of these three register writes, only one is counted as a key-on.
  audio_trace_note_reg_write(0x4C, 0x01);
  audio_trace_note_reg_write(0x4C, 0x00);
  audio_trace_note_reg_write(0x5C, 0x01);
  // Before any consume is noted, the quantum reads 534.
  EXPECT_EQ(audio_trace_consume_quantum(), 534u);
  audio_trace_note_consume(1000, 3000);
  audio_trace_note_consume(200, 2800);
  audio_trace_note_output_underflow(10, 90);
  audio_trace_note_output_priming(0);
  audio_trace_note_fast_forward_discard(64, 1000);
  audio_trace_note_pace(true, 17);
  audio_trace_note_guest_sync(1, 100);
  audio_trace_note_guest_sync(0, 7);
  const AudioTraceStats s = stats();
  EXPECT_EQ(s.reg_writes, 3u);
  EXPECT_EQ(s.key_ons, 1u);
  EXPECT_EQ(s.consumed, 1200u);
  EXPECT_EQ(s.consume_calls, 2u);
  // After the two consumes of 1000 and 200, the quantum reads 1000.
  EXPECT_EQ(audio_trace_consume_quantum(), 1000u);
  EXPECT_EQ(s.underflows, 1u);
  EXPECT_EQ(s.missing_frames, 90u);
  EXPECT_EQ(s.priming_blocks, 1u);
  EXPECT_EQ(s.ff_discarded, 64u);
  EXPECT_EQ(s.pace_credit, 17u);
  EXPECT_EQ(s.pace_last_consuming, 1);
  EXPECT_EQ(s.frame_sync_steps, 100u);
  EXPECT_EQ(s.port_sync_steps, 7u);
  EXPECT_EQ(s.events_logged, 5u);
  // Reading the stats took the audio lock, and the lock depth is back to 0, so every lock taken
  // was released.
  EXPECT_GT(host_double().apu_lock_calls, 0) << "readers take the audio lock";
  EXPECT_EQ(host_double().apu_lock_depth, 0);
}

TEST_F(AudioTraceTest, OneSnapshotPerSecondWithTheStatisticsLog) {
  setenv("TARVIX_AUDIO_STATS", "stats.txt", 1);
  audio_trace_note_producer(1);
  // The first sample at 0 ms starts the once-a-second clock. The sample at 999 ms takes no
  // snapshot, the one at 1000 ms takes the only snapshot, and 1500 ms falls short of the next
  // second.
  audio_trace_note_sample(1, 1, false, 100);  // starts the snapshot clock
  s_now_ms = 999;
  audio_trace_note_sample(1, 1, false, 200);
  s_now_ms = 1000;
  audio_trace_note_sample(1, 1, false, 300);
  s_now_ms = 1500;
  audio_trace_note_sample(1, 1, false, 50);
  AudioTraceSnap snaps[4];
  uint64_t first = 9;
  ASSERT_EQ(audio_trace_copy_snaps(0, 4, snaps, &first), 1);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(snaps[0].wall_ms, 1000u);
  // The snapshot holds three samples produced, with the fill passed by the sample that took it
  // (300).
  EXPECT_EQ(snaps[0].produced, 3u);
  EXPECT_EQ(snaps[0].fill, 300u);
  // The log is a header line followed by one row per snapshot. The row shows 300 as both occupancy
  // and highwater, and 3 under prod_cpu after the producer was set to 1.
  EXPECT_EQ(host_test::read_file(root_ / "stats.txt"),
            "# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls occupancy hiwater "
            "prod_cpu prod_audio missing_frames priming\n"
            "1000 3 0 0 0 0 0 0 300 300 3 0 0 0\n");
}

}  // namespace
