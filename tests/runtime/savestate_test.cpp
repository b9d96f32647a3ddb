// Save states, the identity envelope and rollback buffers: the container and
// its versions, the envelope's checks, what a load restores, and bad input
// refused with the machine left exactly as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "console/cart.h"
#include "console/dsp.h"
#include "coprocessors/cx4.h"
#include "console/ppu_raster.h"
#include "runtime/audio_output.h"
#include "base/le_bytes.h"
#include "base/saveload_stream.h"
#include "runtime/snapshot_guard.h"
#include "support/host_contract_double.h"
#include "support/special_files.h"
#include "tests/runtime/savestate_fixture.h"

namespace {

using SaveStateTest = SaveStateFixture;

// Writes the bytes as they are. The temporary stream is flushed and closed at the end of the
// statement, so a load on the next line sees the whole file.
void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Reads the whole file byte for byte. A path that cannot be opened gives an empty vector, because
// the stream is already failed when the iterator starts.
std::vector<uint8_t> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Where two machine images first differ, for the failure message.
size_t first_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  // If one image is a prefix of the other, the result is the shorter length. If the images are
  // equal, it is their common size, so the message still shows a number.
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

// Compares the two images whole and, on failure, names both sizes and the first differing byte. A
// caller's own trailing << text is appended after this message.
#define EXPECT_SAME_MACHINE(a, b) \
  EXPECT_TRUE((a) == (b)) << "sizes " << (a).size() << "/" << (b).size() << ", first difference at " << first_difference(a, b)

TEST_F(SaveStateTest, CountingPassMeasuresTheBytesWrittenBehindTheTaggedHeader) {
  g_rtl_game_info = &kTestTitle;
  // A null buffer with size 0 is the counting pass: it writes nothing and returns the byte count a
  // real save will need.
  const size_t needed = RtlSaveSnapshotToMemory(nullptr, 0);
  std::vector<uint8_t> state(needed);
  ASSERT_EQ(RtlSaveSnapshotToMemory(state.data(), state.size()), needed);
  // The first 8 bytes are the tag followed by the format version as a little-endian word, 11 here.
  EXPECT_EQ(std::memcmp(state.data(), "SLTR\x0B\0\0\0", 8), 0);
  uint32_t version = 0;
  // Console stream, the execution residue in its stream form, the title's 4 bytes.
  EXPECT_EQ(needed, RtlSnapshotGuestSize(&version) + 4 + kResidueSize + 4);
  // The version RtlSnapshotGuestSize reports must be the same one the header carries.
  EXPECT_EQ(version, 11u);
  // A buffer one byte short makes the whole save return 0 rather than a partial count.
  EXPECT_EQ(RtlSaveSnapshotToMemory(state.data(), needed - 1), 0u);
}

TEST_F(SaveStateTest, IdentityEnvelopeWrapsTheStateAndOnlyOpensForItsTitle) {
  g_rtl_game_info = &kTestTitle;
  const std::vector<uint8_t> plain = save_state();
  g_test_title.identity = "abc";
  std::vector<uint8_t> wrapped = save_state();
  // The envelope adds exactly 52 bytes in front of the plain state: its magic, the inner state's
  // length, then the identity padded with zeros.
  ASSERT_EQ(wrapped.size(), plain.size() + 52);
  EXPECT_EQ(std::memcmp(wrapped.data(), kSnapshotGuardMagic, 8), 0);
  EXPECT_EQ(le_get<uint64_t>(wrapped.data() + 8), plain.size());
  EXPECT_EQ(std::memcmp(wrapped.data() + 16, "abc\0\0", 5), 0);
  EXPECT_TRUE(RtlLoadSnapshotFromMemory(wrapped.data(), wrapped.size()));

  g_test_title.identity = "abd";
  // An identity differing only in its last character is enough to refuse the envelope.
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(wrapped.data(), wrapped.size()));
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(plain.data(), plain.size()));  // an identity requires the envelope
  g_test_title.identity = nullptr;
  // With no identity set, a wrapped state is refused, just as a plain state is refused when an
  // identity is set.
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(wrapped.data(), wrapped.size()));
  g_test_title.identity = "0123456789012345678901234567890123";  // 32 characters and more
  // An identity too long for the envelope makes even the counting pass return 0, so no state of
  // this title can be written.
  EXPECT_EQ(RtlSaveSnapshotToMemory(nullptr, 0), 0u);
}

TEST_F(SaveStateTest, VersionsSixToElevenLoadAndOthersAreRefused) {
  const struct {
    uint32_t version;
    uint32_t oldest_accepted;
    bool loads;
  } cases[] = {{5, 0, false}, {6, 0, true}, {7, 0, true}, {8, 0, true}, {9, 0, true},
               {10, 0, true}, {11, 0, true}, {12, 0, false}, {7, 8, false}, {8, 8, true}};
  // The copy is static, so the pointer stored in g_rtl_game_info outlives every loop pass. The
  // read hook is cleared because write_body below never writes the title's 4-byte block.
  static RtlGameInfo title = kTestTitle;
  title.state_ext_read = nullptr;
  g_rtl_game_info = &title;
  // Versions from 10 on carry the execution residue after the console stream.
  auto write_body = [](uint32_t version, SaveLoadStream *stream) {
    // Each version has its own console-stream layout, so the body is written in the form of the
    // version the header will claim. The fixture puts the version back to 0 afterwards.
    snes_saveload_set_version(version);
    snes_saveload(g_snes, stream);
    // Only versions from kStateFirstVersionWithResidue on carry the residue, so 6 to 9 end right
    // after the console stream.
    if (version >= kStateFirstVersionWithResidue) RtlSaveExecutionState(stream);
  };
  for (const auto &c : cases) {
    // The title's minimum version is checked alongside the container range: with 8 as the minimum,
    // version 7 is refused even though the container accepts it.
    title.min_state_version = c.oldest_accepted;
    // Both passes start at offset 8, past the tag and version, so the counting pass's final
    // position is the size of the whole file.
    MemorySaveLoadStream count = memory_saveload_stream(nullptr, 0, 8, true);
    write_body(c.version, &count.base);
    std::vector<uint8_t> state(count.position);
    // The header is written by hand; the body pass below leaves these 8 bytes alone.
    std::memcpy(state.data(), "SLTR", 4);
    le_put<uint32_t>(state.data() + 4, c.version);
    MemorySaveLoadStream out = memory_saveload_stream(state.data(), state.size(), 8, true);
    write_body(c.version, &out.base);
    EXPECT_EQ(RtlLoadSnapshotFromMemory(state.data(), state.size()), c.loads) << "version " << c.version;
  }
}

TEST_F(SaveStateTest, OldFormatFileIsRefusedWithItsMessage) {
  const std::string path = temp_dir() + "/old.sav";
  std::vector<uint8_t> state = save_state();
  // A valid state is patched to claim version 5, one below the oldest accepted, to reach the
  // legacy message.
  le_put<uint32_t>(state.data() + 4, 5);
  write_file(path, state);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(RtlLoadSnapshot(path.c_str()));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Save file " + path + ": bad magic/version (legacy StateRecorder format no longer supported)\n");
}

TEST_F(SaveStateTest, FileRoundTripRestoresGuestRegistersResumePointAndTitleBlock) {
  g_rtl_game_info = &kTestTitle;
  const std::string path = temp_dir() + "/slot.sav";
  // Seed 7 sets A to 0x0707 and the resume point to 0x8007; these values are checked after the
  // load.
  play_a_little(7);
  const std::vector<uint8_t> before = machine();
  const uint32_t title_value = g_test_title.ext_value;
  ASSERT_TRUE(RtlSaveSnapshot(path.c_str()));
  // The save goes through a temporary file, and none may be left next to the slot.
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  // The file holds byte for byte what the in-memory save produces.
  EXPECT_EQ(read_file(path), save_state());

  // Seed 40 changes every part the state carries, so any field the load failed to restore would
  // show.
  play_a_little(40);
  // The work RAM pointer is kept to prove the load copies into the existing buffer instead of
  // swapping it.
  uint8_t *const wram = g_cpu.wram;
  ASSERT_TRUE(RtlLoadSnapshot(path.c_str()));
  EXPECT_EQ(g_cpu.A, 7 * 0x101);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x8007u);
  EXPECT_EQ(g_cpu.wram, wram);
  EXPECT_EQ(g_test_title.ext_value, title_value);
  EXPECT_EQ(g_test_title.after_loads, 1);
  // Each successful state load advances the generation, which starts at 0 in the fixture, so one
  // load gives 1.
  EXPECT_EQ(RtlStateGeneration(), 1u);
  g_test_title.rollback_value = 7 * 13u;  // the rollback block is not part of a save state
  EXPECT_SAME_MACHINE(machine(), before);
}

TEST_F(SaveStateTest, SaveReplacesTheFileWholeOrReportsWhyNot) {
  const std::string dir = temp_dir();
  const std::string path = dir + "/slot.sav";
  write_file(path, {'o', 'l', 'd'});
  ASSERT_TRUE(RtlSaveSnapshot(path.c_str()));
  // The 3-byte old file is replaced as a whole, not written over in part.
  EXPECT_EQ(read_file(path), save_state());
  int files = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1) << "no temporary file is left";

  // The missing parent directory makes opening the temporary file fail, and the message carries
  // the system's error text.
  const std::string nowhere = dir + "/missing/slot.sav";
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(RtlSaveSnapshot(nowhere.c_str()));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Failed fopen for save: " + nowhere + ": No such file or directory\n");
}

// A slot file that is no regular file is neither read nor replaced: a FIFO
// stalled the load for ever, and a save renamed a file over the device a
// link led to. Each attempt says so in one line.
TEST_F(SaveStateTest, SlotFilesThatAreNoRegularFileAreLeftAsTheyAre) {
  // One pass uses a FIFO and one a null device, each made under the slot name (the device through
  // a link in nodes/).
  for (const special_files::NodeCase &node : {special_files::kFifoCase, special_files::kNullDeviceCase}) {
    SCOPED_TRACE(node.name);
    const std::string path = temp_dir() + "/slot" + std::to_string(int(node.node)) + ".sav";
    ASSERT_TRUE(special_files::make(node.node, path, temp_dir() + "/nodes"));
    // The guard reports whether the FIFO was ever opened from this side.
    special_files::FifoRelease guard(node.node, path);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(RtlLoadSnapshot(path.c_str()));
    EXPECT_FALSE(RtlSaveSnapshot(path.c_str()));
    // The load and the save each add one line, in that order, naming the node's kind.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[savestate] " + path + " is " + node.kind + ", not a regular file: it is left as it is\n" +
                  "Save write error: " + path + ": it is " + node.kind + ", not a regular file\n");
    // The node itself must be untouched: no rename over it and no write into it.
    EXPECT_TRUE(special_files::unchanged(node.node, path));
    EXPECT_FALSE(guard.released()) << "the FIFO was opened";
  }
  // A temporary name anywhere in the test directory counts, whichever attempt left it.
  int files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(temp_dir()))
    files += entry.path().filename().string().find(".tmp") != std::string::npos;
  EXPECT_EQ(files, 0) << "no temporary file is left";
}

TEST_F(SaveStateTest, TruncatedFileIsRefusedWithItsMessage) {
  const std::string path = temp_dir() + "/cut.sav";
  std::vector<uint8_t> state = save_state();
  // Half the state leaves the header valid but cuts the body.
  state.resize(state.size() / 2);
  write_file(path, state);
  const std::vector<uint8_t> before = machine();
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(RtlLoadSnapshot(path.c_str()));
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Other lines may come with it, so only this line is searched for.
  EXPECT_NE(out.find("Save read error: " + path + "\n"), std::string::npos) << out;
  EXPECT_SAME_MACHINE(machine(), before);
}

// Every kind of bad input: refused with a message, and the machine, the
// title's state and the generation exactly as before the attempt.
TEST_F(SaveStateTest, BadInputIsRefusedAndLeavesTheMachineAsItWas) {
  g_rtl_game_info = &kTestTitle;
  play_a_little(3);
  const std::vector<uint8_t> good_state = save_state();
  const std::vector<uint8_t> good_rollback = machine();
  // States taken with an identity set are enveloped. The title-b one must be refused while title-a
  // is current.
  g_test_title.identity = "title-a";
  const std::vector<uint8_t> enveloped = save_state();
  g_test_title.identity = "title-b";
  const std::vector<uint8_t> other_title = save_state();
  g_test_title.identity = nullptr;
  // The machine is moved well away from every saved form, so a wrongful partial load would change
  // the bytes compared below.
  play_a_little(90);

  auto cut = [](std::vector<uint8_t> v, size_t size) { v.resize(size); return v; };
  auto flip = [](std::vector<uint8_t> v, size_t at) { v[at] ^= 0x10; return v; };
  std::vector<uint8_t> residue_v6 = good_rollback;
  // In a rollback buffer the residue is the last kResidueSize bytes: its tag, then its version
  // word at +4, set here to 6.
  le_put<uint32_t>(residue_v6.data() + residue_v6.size() - kResidueSize + 4, 6);
  // The residue's beam clock sits 16,504 bytes into it.
  const size_t beam_clock_at = good_rollback.size() - kResidueSize + 16504;
  std::vector<uint8_t> beam_far_ahead = good_rollback;
  // The beam clock is pushed 2^40 past its saved value, far beyond any distance a load accepts.
  le_put<uint64_t>(beam_far_ahead.data() + beam_clock_at, le_get<uint64_t>(beam_far_ahead.data() + beam_clock_at) + (uint64_t{1} << 40));
  std::vector<uint8_t> state_beam_far_ahead = good_state;
  // In a state the residue follows the console stream and its 4-byte length word. Here the beam
  // clock is set to 2^40 outright.
  const size_t state_beam_clock_at = RtlSnapshotGuestSize(nullptr) + 4 + 16504;
  le_put<uint64_t>(state_beam_far_ahead.data() + state_beam_clock_at, uint64_t{1} << 40);
  std::vector<uint8_t> block_too_long = good_rollback;
  // The word just before the residue is the length of the title's rollback block; 0x7FFFFFFF
  // claims far more bytes than the buffer has.
  le_put<uint32_t>(block_too_long.data() + block_too_long.size() - kResidueSize - 4, 0x7FFFFFFF);

  enum Kind { kState, kRollback };
  const struct {
    const char *name;
    Kind kind;
    const char *identity;
    std::vector<uint8_t> bytes;
    bool title_block_fails;
  } cases[] = {
      {"empty", kState, nullptr, {}, false},
      {"header only", kState, nullptr, cut(good_state, 8), false},
      {"cut in the console stream", kState, nullptr, cut(good_state, good_state.size() / 2), false},
      {"cut in the residue", kState, nullptr, cut(good_state, good_state.size() - 100), false},
      {"bit flipped in an envelope", kState, "title-a", flip(enveloped, enveloped.size() / 3), false},
      {"another title's state", kState, "title-a", other_title, false},
      {"rollback residue version 6", kRollback, nullptr, residue_v6, false},
      {"rollback title block too long", kRollback, nullptr, block_too_long, false},
      {"rollback beam clock 2^40 ahead", kRollback, nullptr, beam_far_ahead, false},
      {"state beam clock 2^40 ahead", kState, nullptr, state_beam_far_ahead, false},
      {"rollback cut short", kRollback, nullptr, cut(good_rollback, 100), false},
      {"rollback title block refused", kRollback, nullptr, good_rollback, true},
  };
  for (const auto &c : cases) {
    // Each case runs under its own identity, so the enveloped cases are checked against title-a
    // and the rest against none.
    g_test_title.identity = c.identity;
    // With this flag clear the title's rollback read hook returns false, so an otherwise good
    // buffer is refused at its last step.
    g_test_title.rollback_read_ok = !c.title_block_fails;
    // The reference image is taken per case, after the identity and flag are set, so those
    // settings are part of what must stay equal.
    const std::vector<uint8_t> before = machine();
    const uint32_t title_value = g_test_title.ext_value;
    ::testing::internal::CaptureStdout();
    const bool loaded = c.kind == kState ? RtlLoadSnapshotFromMemory(c.bytes.data(), c.bytes.size())
                                         : RtlRollbackLoadFromMemory(c.bytes.data(), c.bytes.size());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(loaded) << c.name;
    // Every way of refusing logs at least one line carrying this tag.
    EXPECT_NE(out.find("[savestate]"), std::string::npos) << c.name << ": " << out;
    EXPECT_SAME_MACHINE(machine(), before) << c.name;
    EXPECT_EQ(g_test_title.ext_value, title_value) << c.name;
    // Neither the generation nor the after-load hook may move on a refused load.
    EXPECT_EQ(RtlStateGeneration(), 0u) << c.name;
    EXPECT_EQ(g_test_title.after_loads, 0) << c.name;
  }
}

TEST_F(SaveStateTest, RollbackBufferRestoresTheMachineAndKeepsBufferedAudio) {
  g_rtl_game_info = &kTestTitle;
  play_a_little(5);
  std::vector<uint8_t> buffer(RtlRollbackSnapshotBound());
  // The bound is an upper limit; the returned count is the real length, and the buffer is cut to
  // it below.
  const size_t size = RtlRollbackSaveToMemory(buffer.data(), buffer.size());
  uint32_t version = 0;
  // Memory state (console and title block), the title's rollback block, its length, the residue.
  EXPECT_EQ(size, RtlSnapshotGuestSize(&version) + 4 + 4 + 4 + kResidueSize);
  const uint8_t *residue = buffer.data() + size - kResidueSize;
  // The rollback residue starts with its own tag and version 7.
  EXPECT_EQ(std::memcmp(residue, "RBRS\x07\0\0\0", 8), 0);
  EXPECT_EQ(le_get<uint64_t>(residue + 8 + 24), 0u);  // no host pointer value
  buffer.resize(size);
  const std::vector<uint8_t> saved = buffer;
  // The fixture's machine() takes the same path, so equal states must give identical bytes.
  EXPECT_EQ(machine(), saved);  // equal machines, equal bytes

  play_a_little(60);
  Dsp *dsp = snes->apu->dsp;
  // Forty DSP cycles put new output into the ring after the buffer was taken.
  for (int i = 0; i < 40; ++i) dsp_cycle(dsp);
  uint8_t ring_before[kOutputRingSaveSize];
  dsp_output_ring_save(dsp, ring_before);
  ASSERT_TRUE(RtlRollbackLoadFromMemory(buffer.data(), buffer.size()));
  uint8_t ring_after[kOutputRingSaveSize];
  dsp_output_ring_save(dsp, ring_after);
  // A rollback load keeps the live output ring instead of restoring the saved one.
  EXPECT_EQ(std::memcmp(ring_before, ring_after, sizeof ring_after), 0);
  EXPECT_EQ(RtlStateGeneration(), 0u);  // rollback loads leave it
  EXPECT_EQ(g_test_title.rollback_value, 5 * 13u);
  // play_a_little(5) left the counter at 5, and the later seed 60 raised it to 65; the load brings
  // back 5.
  EXPECT_EQ(snes_frame_counter, 5u);
  // The saved ring's offset inside the buffer. Putting the saved ring back into the DSP is the one
  // change needed for the live machine to equal the saved image byte for byte.
  const size_t ring_in_state = 8 + 24 + 65576 + (offsetof(Dsp, ring) - offsetof(Dsp, regs));
  dsp_output_ring_restore(dsp, saved.data() + ring_in_state);
  EXPECT_SAME_MACHINE(machine(), saved);
}

// Run-ahead rolls back after every frame: the device must keep playing the
// ring, while loading a state starts the output afresh.
TEST_F(SaveStateTest, RollbackLoadKeepsTheSoundPlayingWhereAStateLoadRestartsIt) {
  g_rtl_game_info = &kTestTitle;
  play_a_little(5);
  std::vector<uint8_t> rollback(RtlRollbackSnapshotBound());
  rollback.resize(RtlRollbackSaveToMemory(rollback.data(), rollback.size()));
  // The rollback bound is used only as a buffer large enough for a state; the returned size trims
  // it.
  std::vector<uint8_t> state(RtlRollbackSnapshotBound());
  state.resize(RtlSaveSnapshotToMemory(state.data(), state.size()));
  ASSERT_GT(state.size(), 0u);

  RtlSetAudioOutputRate(32040);
  Dsp *dsp = snes->apu->dsp;
  std::vector<int16_t> block(2 * 534);
  const auto fill_and_render = [&] {
    // The ring is filled with a constant 1000 on both channels until twice the target fill is
    // waiting, so rendering never runs dry.
    while (dsp_available(dsp) < 2 * kAudioTargetFill) {
      const uint32_t c = dsp->ring.ringWrite++;
      dsp->ring.frames[c & kOutputRingMask][0] = dsp->ring.frames[c & kOutputRingMask][1] = 1000;
    }
    // Each render takes 534 stereo frames into the 2 × 534 sample block.
    RtlRenderAudio(block.data(), 534, 2);
  };
  fill_and_render();
  fill_and_render();  // past the priming and its fade
  // Clears the recorded primings, so only what follows the loads is counted.
  host_double_reset();
  ASSERT_TRUE(RtlRollbackLoadFromMemory(rollback.data(), rollback.size()));
  fill_and_render();
  // Priming the output is what restarting it means, so no trace here means the device played on
  // through the rollback.
  EXPECT_TRUE(host_double().trace_primings.empty());
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(state.data(), state.size()));
  fill_and_render();
  // The state load restarts the output, and the next render primes it again.
  EXPECT_FALSE(host_double().trace_primings.empty());
}

TEST_F(SaveStateTest, LoadRebasesTheRasterRecorderOnTheLoadedRegisters) {
  Ppu *ppu = snes->ppu;
  // Recording starts before the buffer is taken, so the buffer's registers are what the load must
  // rebase on.
  ppu_rasterBegin(ppu);
  std::vector<uint8_t> state(RtlRollbackSnapshotBound());
  state.resize(RtlRollbackSaveToMemory(state.data(), state.size()));
  ASSERT_FALSE(state.empty());
  const uint8_t saved_tm = ppu->regs.tm;

  // A finished field whose registers the load must not draw.
  snes->vPos = 20;
  ppu_write(ppu, 0x2C, uint8_t(saved_tm ^ 0x1F));
  snes->vPos = 225;
  ppu_rasterFieldBoundary();
  ASSERT_TRUE(RtlRollbackLoadFromMemory(state.data(), state.size()));
  ASSERT_EQ(ppu->regs.tm, saved_tm);

  ppu_rasterRenderBegin(ppu);
  // Every visible line, 1 to 224, must replay the loaded value and never the recorded change.
  for (int line = 1; line <= 224; ++line) {
    ppu_rasterApplyLine(ppu, line - 1);
    ASSERT_EQ(ppu->regs.tm, saved_tm) << line;
  }
  ppu_rasterRenderEnd(ppu);
  // The recorder is shared state and is cleared so later tests start without this field.
  ppu_rasterReset();
}

// Every load path leaves the beam clock on the CPU's clock, as a state file
// load does; a beam clock left behind or ahead would be walked towards.
TEST_F(SaveStateTest, RollbackLoadReconcilesTheBeamClockWithTheCpuClock) {
  play_a_little(6);
  std::vector<uint8_t> rollback = machine();
  const size_t beam_clock_at = rollback.size() - kResidueSize + 16504;
  // The buffer's beam clock is moved 5000 clocks ahead of its own CPU clock before loading.
  le_put<uint64_t>(rollback.data() + beam_clock_at, le_get<uint64_t>(rollback.data() + beam_clock_at) + 5000);
  play_a_little(70);
  ASSERT_TRUE(RtlRollbackLoadFromMemory(rollback.data(), rollback.size()));
  // After the load the beam clock equals the CPU clock exactly, whatever the buffer held.
  EXPECT_EQ(g_snes->masterClock, g_cpu.master_clock);
}

// A state is taken whole or not at all: a cut before the residue, a flipped
// residue tag, a picture block of another version and cuts at every tenth of
// the length each leave the machine and the file as they were, with a reason.
TEST_F(SaveStateTest, StateThatIsNotWholeIsRefusedAndTheFileKept) {
  g_rtl_game_info = &kTestTitle;
  play_a_little(5);
  const std::vector<uint8_t> good = save_state();
  play_a_little(60);
  // In a state the console stream takes the guest size, so the residue's length word starts right
  // there.
  const size_t residue_at = RtlSnapshotGuestSize(nullptr);
  ASSERT_EQ(le_get<uint32_t>(good.data() + residue_at), kResidueSize);
  // The picture block is found by its tag; the word after the tag is its version.
  size_t picture_at = 0;
  while (std::memcmp(good.data() + picture_at, "PPU0", 4) != 0) ++picture_at;

  auto cut = [&good](size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(size)); };
  auto with_word = [&good](size_t at, uint32_t value) {
    std::vector<uint8_t> v = good;
    le_put<uint32_t>(v.data() + at, value);
    return v;
  };
  std::vector<uint8_t> tag_flipped = good;
  // Byte residue_at + 4 is the first byte of the residue itself, part of its tag.
  tag_flipped[residue_at + 4] ^= 0x01;
  std::vector<uint8_t> trailing = good;
  // One extra byte after the title block makes the state longer than its parts; it must be
  // refused, not ignored.
  trailing.push_back(0);
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"cut before the residue", cut(residue_at)},
      {"residue tag flipped", tag_flipped},
      {"picture block without ports", with_word(picture_at + 4, kPpuSaveVersionNoPorts)},
      {"picture block of a newer version", with_word(picture_at + 4, kPpuSaveVersion + 1)},
      {"a byte after the title block", trailing},
  };
  // Nine more cuts, at 10% to 90%: a 100,000-byte state cut at tenth 3 keeps 30,000 bytes.
  for (int tenth = 1; tenth < 10; ++tenth) cases.push_back({"cut at tenth " + std::to_string(tenth), cut(good.size() * tenth / 10)});

  const std::string path = temp_dir() + "/damaged.sav";
  for (const Case &c : cases) {
    write_file(path, c.bytes);
    const std::vector<uint8_t> before = machine();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(RtlLoadSnapshot(path.c_str())) << c.name;
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[savestate] state refused: "), std::string::npos) << c.name << ": " << out;
    EXPECT_SAME_MACHINE(machine(), before) << c.name;
    // A refused load must not rewrite or remove the damaged file.
    EXPECT_EQ(read_file(path), c.bytes) << c.name;
  }
  EXPECT_EQ(RtlStateGeneration(), 0u);
  EXPECT_EQ(g_test_title.after_loads, 0);
  // The untouched state still loads after all those refusals.
  EXPECT_TRUE(RtlLoadSnapshotFromMemory(good.data(), good.size())) << "the whole state still loads";
}

// A state saved over battery RAM of another size, larger, smaller or none,
// is refused with both sizes named and the machine kept; the state of this
// size still loads.
TEST_F(SaveStateTest, StateOfAnotherBatterySizeIsRefusedNamingBothSizes) {
  g_rtl_game_info = &kTestTitle;
  play_a_little(5);
  const std::vector<uint8_t> ours = save_state();
  for (const int32_t other : {0x8000, 0x800, 0}) {
    // A cartridge with another battery size is loaded only long enough to take its state, then the
    // 8192-byte one comes back.
    load_cart(1, patterned_image(0x8000), other);
    const std::vector<uint8_t> state = save_state();
    load_cart(1, patterned_image(0x8000), kBatteryRam);
    play_a_little(40);
    const std::vector<uint8_t> before = machine();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(state.data(), state.size())) << other;
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The message names the state's size, 0 for no battery, and this cartridge's 0x2000 = 8192
    // bytes.
    const std::string told = "[savestate] state refused: it holds " + std::to_string(other) +
                             " bytes of battery RAM, not this cartridge's 8192; the machine was left as it was\n";
    EXPECT_EQ(out, told);
    EXPECT_SAME_MACHINE(machine(), before) << other;
  }
  EXPECT_TRUE(RtlLoadSnapshotFromMemory(ours.data(), ours.size()));
}

// A refused file load keeps its reason in the few words the screen has room
// for, one for each way a file is refused; a load that follows clears it.
TEST_F(SaveStateTest, ARefusedFileLoadSaysWhyInAFewWords) {
  g_rtl_game_info = &kTestTitle;
  play_a_little(5);
  std::vector<uint8_t> cut = save_state();
  cut.resize(cut.size() / 2);
  struct Case {
    const char *name;
    std::function<void(const std::string &path)> make;
    const char *reason;  // null: it loads
  };
  const Case cases[] = {
      {"no file", [](const std::string &) {}, "no file"},
      {"a FIFO",
       [this](const std::string &path) { ASSERT_TRUE(special_files::make(special_files::Node::kFifo, path, temp_dir())); },
       "not a file"},
      {"no state", [](const std::string &path) { write_file(path, {'j', 'u', 'n', 'k'}); }, "damaged"},
      {"a state cut short", [&cut](const std::string &path) { write_file(path, cut); }, "damaged"},
      {"another cartridge's state",
       [this](const std::string &path) {
         // The state is saved under one identity, then the running cartridge is changed to another
         // with the same map mode and checksum, so only the title differs.
         insert("IMAGE A", 0x20, 0x1111);
         ASSERT_TRUE(RtlSaveSnapshot(path.c_str()));
         insert("IMAGE B", 0x20, 0x1111);
       },
       "other cart"},
      {"a state its record does not name (a save cut off before the state)",
       [this](const std::string &path) {
         insert("IMAGE A", 0x20, 0x1111);
         ASSERT_TRUE(RtlSaveSnapshot(path.c_str()));
         const std::vector<uint8_t> older = read_file(path);
         // The second save has a different machine, so the older bytes put back no longer match
         // what that save recorded for the file.
         play_a_little(1);
         ASSERT_TRUE(RtlSaveSnapshot(path.c_str()));
         write_file(path, older);
       },
       "damaged"},
      {"a state of another battery size",
       [this](const std::string &path) {
         // The state is saved with 16384 bytes of battery RAM, then the 8192-byte cartridge is
         // loaded back.
         load_cart(1, patterned_image(0x8000), kBatteryRam * 2);
         ASSERT_TRUE(RtlSaveSnapshot(path.c_str()));
         load_cart(1, patterned_image(0x8000), kBatteryRam);
       },
       "SRAM size"},
      {"a whole state", [](const std::string &path) { ASSERT_TRUE(RtlSaveSnapshot(path.c_str())); }, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own file, numbered by its place in the table.
    const std::string path = temp_dir() + "/" + std::to_string(&c - cases) + ".sav";
    c.make(path);
    const bool fifo = std::filesystem::is_fifo(path);
    // Only a FIFO needs the guard; for anything else the directory kind is passed.
    special_files::FifoRelease guard(fifo ? special_files::Node::kFifo : special_files::Node::kDirectory, path);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(RtlLoadSnapshot(path.c_str()), c.reason == nullptr);
    ::testing::internal::GetCapturedStdout();
    // The last case loads and must leave no reason, so a load that follows a refusal clears it.
    EXPECT_STREQ(RtlStateLoadRefusal(), c.reason);
    EXPECT_FALSE(guard.released()) << "the FIFO was opened";
  }
}

// A crash inside a load is told by the breadcrumbs alone: the file's load
// leaves one naming it before its work runs (the title's hooks see it
// already), whether it then loads or is refused. A path with no file starts
// no load and tells nothing.
TEST_F(SaveStateTest, AFileLoadNamesTheStateBeforeItsWorkRuns) {
  // Static so the captureless after-load lambda can write to it.
  static std::vector<std::string> s_seen_by_hook;
  s_seen_by_hook.clear();
  RtlGameInfo title = kTestTitle;
  // The hook copies the breadcrumbs at the moment it runs, which shows the crumb was left before
  // the title's code saw the load.
  title.after_load = [](uint32_t) { s_seen_by_hook = host_double().breadcrumbs; };
  g_rtl_game_info = &title;
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;  // empty: no file
    bool loads;
  };
  const Case cases[] = {
      {"no file", {}, false},
      {"no state", {'j', 'u', 'n', 'k'}, false},
      {"a whole state", save_state(), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = temp_dir() + "/" + std::to_string(&c - cases) + ".sav";
    if (!c.bytes.empty()) write_file(path, c.bytes);
    // A missing file starts no load, so no crumb is expected for it.
    const std::vector<std::string> started =
        c.bytes.empty() ? std::vector<std::string>{} : std::vector<std::string>{"savestate load started: " + path};
    host_double_reset();
    s_seen_by_hook.clear();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(RtlLoadSnapshot(path.c_str()), c.loads);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(host_double().breadcrumbs, started);
    if (c.loads) {
      EXPECT_EQ(s_seen_by_hook, started);
    }
  }
}

// The residue's stream form: length, residue and the Cx4 clock; only the two
// known lengths load, and a version-6 residue keeps the current frame clock.
TEST_F(SaveStateTest, ExecutionStateStreamFormRoundTripsAndChecksItsLength) {
  play_a_little(4);
  // Fields are start master, start step, target step and steps; a distinct target of twice the
  // steps makes the round trip checkable.
  g_apu_frame_clock = ApuFrameClock{1, kApuStepsPerFrame, 2 * kApuStepsPerFrame, kApuStepsPerFrame};
  std::vector<uint8_t> bytes(4 + kResidueSize);
  // Offset 0 and true: this stream writes from the buffer's first byte.
  MemorySaveLoadStream out = memory_saveload_stream(bytes.data(), bytes.size(), 0, true);
  RtlSaveExecutionState(&out.base);
  ASSERT_FALSE(out.failed);
  EXPECT_EQ(out.position, bytes.size());
  // The stream form begins with the residue's length word.
  EXPECT_EQ(le_get<uint32_t>(bytes.data()), kResidueSize);

  const std::vector<uint8_t> saved = machine();
  play_a_little(50);
  // The frame clock is overwritten, so only the load can bring back the target checked below.
  g_apu_frame_clock = ApuFrameClock{9, 9, 9, 9};
  MemorySaveLoadStream in = memory_saveload_stream(bytes.data(), bytes.size(), 0, false);
  RtlLoadExecutionState(&in.base);
  ASSERT_FALSE(in.failed);
  // Loading only stages the residue; applying it is the step that writes the CPU and the clocks.
  RtlApplyExecutionState();
  EXPECT_EQ(g_cpu.A, 4 * 0x101);
  EXPECT_EQ(g_apu_frame_clock.target_step, 2 * kApuStepsPerFrame);
  g_cpu.A = 0;
  RtlApplyExecutionState();  // applied once only
  EXPECT_EQ(g_cpu.A, 0);

  // Version 6: 18,536 bytes without the frame clock.
  std::vector<uint8_t> v6(4 + kResidueV6Size);
  le_put<uint32_t>(v6.data(), kResidueV6Size);
  std::memcpy(v6.data() + 4, bytes.data() + 4, kResidueV6Size);
  // Byte 8 is the residue's version word: 4 bytes of length, then 4 of tag.
  le_put<uint32_t>(v6.data() + 8, 6);
  g_apu_frame_clock = ApuFrameClock{9, 9, 9, 9};
  in = memory_saveload_stream(v6.data(), v6.size(), 0, false);
  RtlLoadExecutionState(&in.base);
  RtlApplyExecutionState();
  EXPECT_EQ(g_cpu.A, 4 * 0x101);
  // A version-6 residue carries no frame clock, so the clobbered 9 stays.
  EXPECT_EQ(g_apu_frame_clock.target_step, 9u);

  // 1000 is neither known length, so the stream is marked failed and nothing is staged.
  le_put<uint32_t>(bytes.data(), 1000);
  g_cpu.A = 0;
  in = memory_saveload_stream(bytes.data(), bytes.size(), 0, false);
  RtlLoadExecutionState(&in.base);
  EXPECT_TRUE(in.failed);
  // Applying after a failed load leaves A at the 0 set above.
  RtlApplyExecutionState();
  EXPECT_EQ(g_cpu.A, 0);
}

// On a Cx4 board the chip's clock follows the residue, 8 bytes, both ways.
TEST_F(SaveStateTest, ExecutionStateCarriesTheCx4Clock) {
  // Stderr is captured so the board's load output does not reach the test log.
  testing::internal::CaptureStderr();
  load_cart(kCartCx4, patterned_image(0x8000), 0);
  testing::internal::GetCapturedStderr();
  Cx4 *chip = snes->cart->cx4;
  ASSERT_NE(chip, nullptr);
  constexpr uint64_t kTime = 0x0011223344556677;
  cx4_set_time(chip, kTime);
  // On a Cx4 board the stream form grows by the chip's 8-byte clock after the residue.
  std::vector<uint8_t> bytes(4 + kResidueSize + 8);
  MemorySaveLoadStream out = memory_saveload_stream(bytes.data(), bytes.size(), 0, true);
  RtlSaveExecutionState(&out.base);
  ASSERT_FALSE(out.failed);
  EXPECT_EQ(out.position, bytes.size());
  EXPECT_EQ(le_get<uint64_t>(bytes.data() + 4 + kResidueSize), kTime);

  // The chip clock is cleared, so only the load can bring back kTime.
  cx4_set_time(chip, 0);
  MemorySaveLoadStream in = memory_saveload_stream(bytes.data(), bytes.size(), 0, false);
  RtlLoadExecutionState(&in.base);
  ASSERT_FALSE(in.failed);
  EXPECT_EQ(in.position, bytes.size());
  // The first 8 bytes are reused as the output of a clock save, to read back what the load put
  // into the chip.
  MemorySaveLoadStream clock = memory_saveload_stream(bytes.data(), 8, 0, true);
  cx4_saveload_clock(chip, &clock.base);
  EXPECT_EQ(le_get<uint64_t>(bytes.data()), kTime);
}

TEST_F(SaveStateTest, NetplaySnapshotDoesNotDependOnBufferedAudio) {
  Dsp *dsp = snes->apu->dsp;
  std::vector<uint8_t> first(RtlRollbackSnapshotBound()), second(first.size());
  const size_t size = RtlNetplaySnapshotToMemory(first.data(), first.size());
  // A recognisable ramp of 50 frames stands in for buffered sound.
  OutputRing buffered{};
  for (int i = 0; i < 50; ++i) buffered.frames[i][0] = buffered.frames[i][1] = int16_t(i * 300);
  buffered.ringWrite = 50;
  uint8_t ring[kOutputRingSaveSize];
  // The first kOutputRingSaveSize bytes of the ring structure are its save form, as restore
  // expects.
  std::memcpy(ring, &buffered, sizeof ring);
  dsp_output_ring_restore(dsp, ring);
  ASSERT_EQ(RtlNetplaySnapshotToMemory(second.data(), second.size()), size);
  // Only the hashed prefix has to match; the netplay snapshot leaves buffered audio out of it.
  EXPECT_EQ(std::memcmp(first.data(), second.data(), RtlNetplaySnapshotHashedBytes(size)), 0);
  uint8_t after[kOutputRingSaveSize];
  dsp_output_ring_save(dsp, after);
  EXPECT_EQ(std::memcmp(ring, after, sizeof ring), 0);  // the real ring is back
  // A 100-byte snapshot yields no hashed bytes.
  EXPECT_EQ(RtlNetplaySnapshotHashedBytes(100), 0u);
}

}  // namespace
