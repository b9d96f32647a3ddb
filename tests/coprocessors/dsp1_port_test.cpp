// The DSP-1 as the cartridge sees it: the firmware search and file checks,
// the host port with firmware, running to a master-clock time, and the
// timing trace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/special_files.h"
#include "tests/coprocessors/dsp1_cart_harness.h"

namespace {

using namespace dsp1_kit;

constexpr const char *kModelLine =
    "[dsp1] no firmware found; using firmware-free HLE. Unverified commands stop execution and request firmware.\n";

// A firmware whose first program word and data word name it.
Firmware marked(uint32_t first, uint16_t data = 0x1234) {
  Firmware f;
  f.program[0] = first;
  f.data[0] = data;
  return f;
}

class Dsp1FirmwareFiles : public WorkDirFixture {
 protected:
  Dsp1 *dsp = nullptr;
  void SetUp() override {
    WorkDirFixture::SetUp();
    dsp = dsp1_create();
  }
  void TearDown() override {
    dsp1_destroy(dsp);
    WorkDirFixture::TearDown();
  }

  std::string search(const char *imagePath = nullptr) {
    testing::internal::CaptureStderr();
    dsp1_load_firmware(dsp, imagePath);
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(Dsp1FirmwareFiles, ByteOrderFromTheFirstWord) {
  struct Case {
    uint8_t bytes[3];
    const char *order;
    uint32_t word;
  } cases[] = {
      {{0x00, 0xC0, 0x97}, "forward", 0x97C000},
      {{0x97, 0xC0, 0x00}, "reversed", 0x97C000},
      {{0x01, 0x02, 0xC3}, "forward", 0xC30201},   // little-endian reads as an LD
      {{0xC3, 0x02, 0x01}, "reversed", 0xC30201},  // only big-endian does
      {{0xC1, 0x00, 0xC2}, "forward", 0xC200C1},   // both: little-endian wins
      {{0x01, 0x02, 0x03}, "forward", 0x030201},   // neither
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.order);
    std::vector<uint8_t> bytes(8192, 0);
    std::copy(std::begin(c.bytes), std::end(c.bytes), bytes.begin());
    bytes[6144] = 0x12;
    bytes[6145] = 0x34;
    write_file("dsp1.rom", bytes);
    const std::string out = search();
    EXPECT_EQ(out, std::string("[dsp1] loaded dsp1.rom (") + c.order + " firmware byte order)\n");
    EXPECT_EQ(dsp->programRom[0], c.word);
    EXPECT_EQ(dsp->dataRom[0], std::string(c.order) == "forward" ? 0x3412 : 0x1234);
    EXPECT_EQ(dsp1_firmware_loaded(dsp), 1);
    EXPECT_EQ(dsp1_hle_active(dsp), 0);
  }
  // A whole image in either order unpacks to the same words.
  Firmware f = multiplyFirmware();
  f.data[1023] = 0xBEEF;
  for (bool forward : {true, false}) {
    put("dsp1.rom", f, forward);
    search();
    EXPECT_TRUE(std::equal(f.program.begin(), f.program.end(), dsp->programRom));
    EXPECT_EQ(dsp->dataRom[1023], 0xBEEF);
  }
}

TEST_F(Dsp1FirmwareFiles, WrongSizesAreReportedAndSkipped) {
  write_file("dsp1b.rom", std::vector<uint8_t>(12000, 0));
  write_file("dsp1.rom", std::vector<uint8_t>(100, 0));
  write_file("dsp1.bin", std::vector<uint8_t>(8191, 0));
  put("firmware/dsp1b.rom", marked(0x97C000));
  EXPECT_EQ(search(),
            "[dsp1] dsp1b.rom is 8193 bytes, expected 8192 - ignoring\n"
            "[dsp1] dsp1.rom is 100 bytes, expected 8192 - ignoring\n"
            "[dsp1] dsp1.bin is 8191 bytes, expected 8192 - ignoring\n"
            "[dsp1] loaded firmware/dsp1b.rom (forward firmware byte order)\n");
  EXPECT_EQ(dsp1_firmware_loaded(dsp), 1);
}

TEST_F(Dsp1FirmwareFiles, SearchOrder) {
  // Each name in turn wins over every name after it.
  const char *names[] = {"dsp1b.rom", "dsp1.rom", "dsp1.bin", "firmware/dsp1b.rom", "firmware/dsp1.rom",
                         "firmware/dsp1.bin"};
  for (uint16_t i = 0; i < 6; ++i) put(names[i], marked(0x97C000, i));
  for (uint16_t i = 0; i < 6; ++i) {
    search();
    EXPECT_EQ(dsp->dataRom[0], i) << names[i];
    std::filesystem::remove(dir / names[i]);
  }
  // The image's folder comes last, and only when the path is given.
  std::filesystem::create_directories(dir / "games");
  put("games/dsp1.bin", marked(0x97C000, 0x0700));
  EXPECT_EQ(search(), kModelLine);
  EXPECT_EQ(search("games/title.sfc"), "[dsp1] loaded games/dsp1.bin (forward firmware byte order)\n");
  EXPECT_EQ(search(std::string(1004, 'x').c_str()), kModelLine);  // too long to be looked at
}

TEST_F(Dsp1FirmwareFiles, EnvironmentVariable) {
  put("elsewhere.bin", marked(0x97C000, 0x0100));
  put("dsp1.rom", marked(0x97C000, 0x0200));
  setenv("TARVIX_DSP1_ROM", (dir / "elsewhere.bin").c_str(), 1);
  search();
  EXPECT_EQ(dsp->dataRom[0], 0x0100);
  setenv("TARVIX_DSP1_ROM", "", 1);  // empty: ignored
  EXPECT_EQ(search(), "[dsp1] loaded dsp1.rom (forward firmware byte order)\n");
  setenv("TARVIX_DSP1_ROM", (dir / "missing.rom").c_str(), 1);  // missing: no message
  EXPECT_EQ(search(), "[dsp1] loaded dsp1.rom (forward firmware byte order)\n");
}

// A firmware name leading to no regular file is never opened, so a FIFO
// cannot stall the cartridge load: it is named, left as it is, and the
// search goes on to the firmware-free model. One node a case: each FIFO has
// its own guard.
TEST_F(Dsp1FirmwareFiles, NoRegularFileIsNamedAndTheModelTakesOver) {
  namespace sf = special_files;
  for (const sf::NodeCase &node : {sf::kFifoCase, sf::kNullDeviceCase, sf::kZeroDeviceCase, sf::kDirectoryCase}) {
    for (const bool fromEnvironment : {true, false}) {
      const std::filesystem::path path = fromEnvironment ? dir / "mine.rom" : "dsp1b.rom";
      SCOPED_TRACE(std::string(node.name) + " as " + path.string());
      ASSERT_TRUE(sf::make(node.node, path, dir / "nodes"));
      if (fromEnvironment) setenv("TARVIX_DSP1_ROM", path.c_str(), 1);
      bool released = false;
      {
        sf::FifoRelease guard(node.node, dir / path);
        EXPECT_EQ(search(), "[dsp1] " + path.string() + " is " + node.kind + ", not a regular file - ignoring\n" +
                                kModelLine);
        released = guard.released();
      }
      unsetenv("TARVIX_DSP1_ROM");
      EXPECT_FALSE(released) << "the FIFO was opened";
      EXPECT_EQ(dsp1_hle_active(dsp), 1);
      EXPECT_EQ(dsp1_firmware_loaded(dsp), 0);
      EXPECT_TRUE(sf::unchanged(node.node, path));
      std::filesystem::remove_all(path);
    }
  }
}

TEST_F(Dsp1FirmwareFiles, WithoutAFileTheModelAnswers) {
  CartHarness board(kCartDsp1Hirom);  // the search ran at load
  ASSERT_NE(board.dsp(), nullptr);
  EXPECT_EQ(dsp1_hle_active(board.dsp()), 1);
  EXPECT_EQ(dsp1_firmware_loaded(board.dsp()), 0);
  EXPECT_EQ(board.status(), 0x84);  // RQM, 8-bit mode
  EXPECT_EQ(board.runCommand(0x00, {0x4000, 0x4000}, 1), std::vector<uint16_t>{0x2000});
  EXPECT_EQ(search(), kModelLine);
  EXPECT_EQ(dsp1_load_firmware(nullptr, nullptr), 0);
  EXPECT_EQ(dsp1_load_firmware_file(dsp, (dir / "missing").c_str()), 0);
}

TEST_F(Dsp1FirmwareFiles, FirmwareRunsBehindTheCartridgePorts) {
  put("fw.bin", multiplyFirmware(), false);
  setenv("TARVIX_DSP1_ROM", (dir / "fw.bin").c_str(), 1);
  testing::internal::CaptureStderr();
  CartHarness board;
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(dsp1_firmware_loaded(board.dsp()), 1);
  const struct {
    int16_t a, b;
  } pairs[] = {{0x4000, 0x4000}, {-0x8000, 0x7FFF}, {1234, -5678}, {0, 99}};
  for (const auto &p : pairs) {
    const uint16_t expected = uint16_t((int32_t{p.a} * p.b) >> 15);
    EXPECT_EQ(board.runCommand(0x00, {uint16_t(p.a), uint16_t(p.b)}, 1), std::vector<uint16_t>{expected});
  }
  EXPECT_EQ(dsp1_command_count(board.dsp(), 0x00), 4u);
  EXPECT_EQ(dsp1_host_writes(board.dsp()), 4u * 5);
  EXPECT_GT(dsp1_instructions_executed(board.dsp()), 0u);
}

// An image whose header declares the board, as the player's cartridge does.
std::vector<uint8_t> dsp1Image(bool highMapped) {
  std::vector<uint8_t> image(0x10000, 0);
  const size_t header = highMapped ? 0xFFC0 : 0x7FC0;
  const char *title = highMapped ? "SUPER BASES LOADED 2 " : "DSP TEST CARTRIDGE   ";
  std::copy(title, title + 21, image.begin() + long(header));
  image[header + 0x15] = highMapped ? 0x31 : 0x20;
  image[header + 0x16] = highMapped ? 0x05 : 0x03;
  image[header + 0x17] = 0x06;
  image[header + 0x18] = 0x01;
  image[header + 0x19] = 0x01;
  image[header + 0x1A] = 0x01;
  image[header + 0x1C] = 0xCB;  // checksum $1234 and its complement
  image[header + 0x1D] = 0xED;
  image[header + 0x1E] = 0x34;
  image[header + 0x1F] = 0x12;
  image[header + 0x3C] = 0x00;  // reset vector $8000: SEI
  image[header + 0x3D] = 0x80;
  image[header - 0x7FC0] = 0x78;
  return image;
}

TEST_F(Dsp1FirmwareFiles, BoardsFromTheHeaderReachTheChip) {
  for (bool highMapped : {false, true}) {
    SCOPED_TRACE(highMapped ? "high-mapped" : "low-mapped");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    CartHarness board(dsp1Image(highMapped));
    testing::internal::GetCapturedStdout();
    // The loader's trace line, then the model's.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[snes_load] ", 0), 0u) << err;
    EXPECT_EQ(err.substr(err.find('\n') + 1), kModelLine);
    EXPECT_EQ(board.cart->type, highMapped ? kCartDsp1Hirom : kCartDsp1);
    ASSERT_NE(board.dsp(), nullptr);
    EXPECT_EQ(board.runCommand(0x00, {0x4000, 0x4000}, 1), std::vector<uint16_t>{0x2000});
    // Both ports in every bank with bits 5 and 6 clear, nowhere else.
    board.waitRqm();
    EXPECT_EQ(cart_read(board.cart, 0x9F, 0x7FFF), 0x84);
    EXPECT_EQ(cart_read(board.cart, 0x1F, 0x7000), 0x84);
    cart_write(board.cart, 0x20, 0x6000, 0x10);  // battery RAM, not the data port
    EXPECT_EQ(board.dsp()->hle.phase, kDsp1HleWaiting);
    cart_write(board.cart, 0x9F, 0x6000, 0x10);
    EXPECT_EQ(board.dsp()->hle.phase, kDsp1HleParameters);
  }
}

// The port with firmware, registers set directly.
class Dsp1FirmwarePort : public ::testing::Test {
 protected:
  Dsp1 *dsp = dsp1_create();
  void SetUp() override { dsp->firmwareLoaded = 1; }
  void TearDown() override { dsp1_destroy(dsp); }
};

TEST_F(Dsp1FirmwarePort, SixteenBitTransfers) {
  dsp->dr = 0x1234;
  dsp->sr.rqm = 1;
  EXPECT_EQ(dsp1_read(dsp, 0), 0x34);
  EXPECT_EQ(dsp->sr.rqm, 1);
  EXPECT_EQ(dsp1_read(dsp, 1), 0x90);  // RQM and DRS between the two byte reads
  EXPECT_EQ(dsp1_read(dsp, 0), 0x12);
  EXPECT_EQ(dsp1_read(dsp, 1), 0x00);
  EXPECT_EQ(dsp1_host_reads(dsp), 4u);

  dsp->sr.rqm = 1;
  dsp1_write(dsp, 0, 0xCD);
  EXPECT_EQ(dsp->sr.drs, 1);
  EXPECT_EQ(dsp->sr.rqm, 1);
  dsp1_write(dsp, 0, 0xAB);
  EXPECT_EQ(dsp->dr, 0xABCD);
  EXPECT_EQ(dsp->sr.drs, 0);
  EXPECT_EQ(dsp->sr.rqm, 0);
  EXPECT_EQ(dsp1_command_count(dsp, 0xCD), 0u);  // words are not commands
  EXPECT_EQ(dsp1_host_writes(dsp), 2u);
}

TEST_F(Dsp1FirmwarePort, EightBitTransfersAndTheStatusPort) {
  dsp->sr.drc = 1;
  dsp->sr.drs = 1;  // hidden in 8-bit mode
  dsp->sr.rqm = 1;
  dsp->dr = 0x5678;
  EXPECT_EQ(dsp1_read(dsp, 1), 0x84);
  EXPECT_EQ(dsp1_read(dsp, 0), 0x78);
  EXPECT_EQ(dsp->sr.rqm, 0);

  dsp1_write(dsp, 1, 0xFF);  // the status port takes nothing and counts nothing
  EXPECT_EQ(dsp1_host_writes(dsp), 0u);
  EXPECT_EQ(dsp->dr, 0x5678);
  dsp1_write(dsp, 0, 0x10);  // RQM 0: data, not a command
  EXPECT_EQ(dsp1_command_count(dsp, 0x10), 0u);
  dsp->sr.rqm = 1;
  dsp1_write(dsp, 0, 0x10);
  EXPECT_EQ(dsp1_command_count(dsp, 0x10), 1u);
  EXPECT_EQ(dsp->dr, 0x5610);
  EXPECT_EQ(dsp->sr.rqm, 0);
  EXPECT_EQ(dsp1_host_writes(dsp), 2u);
  EXPECT_EQ(dsp1_host_reads(dsp), 2u);

  EXPECT_EQ(dsp1_read(nullptr, 0), 0);
  dsp1_write(nullptr, 0, 0);
  EXPECT_EQ(dsp1_command_count(nullptr, 0), 0u);
}

TEST_F(Dsp1FirmwarePort, SyncRunsTheOwedCyclesAndCarriesTheRest) {
  dsp->programRom[0] = jp(kJmp, 0);
  const uint64_t gaps[] = {1, 2, 3, 100, 21477272, 12345, 7, 999999};
  uint64_t time = 0, remainder = 0, expected = 0;
  for (uint64_t gap : gaps) {
    time += gap;
    const uint64_t total = gap * 7600000 + remainder;
    expected += total / 21477272;
    remainder = total % 21477272;
    dsp1_sync(dsp, time);
    EXPECT_EQ(dsp1_instructions_executed(dsp), expected) << gap;
    EXPECT_EQ(dsp->clockRemainder, remainder);
    dsp1_sync(dsp, time);  // the same time again runs nothing
    EXPECT_EQ(dsp1_instructions_executed(dsp), expected);
  }
  dsp1_sync(dsp, time - 50);  // a clock that went back is followed
  EXPECT_EQ(dsp->lastSyncTime, time - 50);
  EXPECT_EQ(dsp1_instructions_executed(dsp), expected);

  // Setting the time runs nothing and keeps what the chip owes.
  dsp->pendingCycles = 5;
  dsp1_set_time(dsp, 1000000000);
  EXPECT_EQ(dsp->lastSyncTime, 1000000000u);
  EXPECT_EQ(dsp->pendingCycles, 5);
  EXPECT_EQ(dsp1_instructions_executed(dsp), expected);
  dsp1_sync(dsp, 1000000000 + 21477272);
  EXPECT_EQ(dsp1_instructions_executed(dsp), expected + 5 + 7600000);
}

TEST_F(Dsp1FirmwarePort, ResetRestartsTheFirmwareAndKeepsTheDataRam) {
  dsp->pc = 0x123;
  dsp->a = 5;
  dsp->sr.drc = 1;
  dsp->sr.rqm = 1;
  dsp->pendingCycles = 9;
  dsp->lastSyncTime = 77;
  dsp1_write_data_ram(dsp, 3, 0xAB);
  dsp1_reset(dsp);
  EXPECT_EQ(dsp->pc, 0);
  EXPECT_EQ(dsp->a, 0);
  EXPECT_EQ(dsp1_status_pack(dsp), 0);
  EXPECT_EQ(dsp->pendingCycles, 0);
  EXPECT_EQ(dsp->lastSyncTime, 0u);
  EXPECT_EQ(dsp1_read_data_ram(dsp, 3), 0xAB);
  EXPECT_EQ(dsp->dataRam[1], 0xAB00);
  EXPECT_EQ(dsp1_firmware_loaded(dsp), 1);
  dsp1_reset(nullptr);
  dsp1_sync(nullptr, 5);
}

TEST(Dsp1Timing, MissingFirmwareIsReportedOncePerRecord) {
  Dsp1 *dsp = dsp1_create();  // its search never ran
  testing::internal::CaptureStderr();
  dsp1_sync(dsp, 1000);
  dsp1_sync(dsp, 2000);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[dsp1] firmware missing; DSP-1 will not execute. Set TARVIX_DSP1_ROM or place dsp1b.rom/dsp1.rom "
            "nearby.\n");
  EXPECT_EQ(dsp->pendingCycles, 0);
  EXPECT_EQ(dsp1_instructions_executed(dsp), 0u);
  dsp1_destroy(dsp);
}

TEST(Dsp1Timing, HugeGapsConvertWithoutOverflow) {
  Dsp1 *dsp = dsp1_create();
  dsp->hleActive = 1;  // the model's countdown takes any number of cycles
  dsp->hle.busy = 10;
  const uint64_t time = UINT64_MAX;
  dsp1_sync(dsp, time);
  EXPECT_EQ(dsp->hle.busy, 0u);
  EXPECT_EQ(dsp->sr.rqm, 1);
  const unsigned __int128 total = static_cast<unsigned __int128>(time) * 7600000;
  EXPECT_EQ(dsp->clockRemainder, uint32_t(total % 21477272));
  dsp1_destroy(dsp);
}

class Dsp1Trace : public WorkDirFixture {};

TEST_F(Dsp1Trace, TimingAndComputeLines) {
  setenv("TARVIX_DSP1_TIMING_TRACE", "1", 1);
  put("dsp1.rom", multiplyFirmware());
  testing::internal::CaptureStderr();
  CartHarness board;
  board.runCommand(0x00, {0x4000, 0x2000}, 1);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("[dsp1-timing] command=00 stage=3 dsp_cycles="), std::string::npos) << out;
  EXPECT_NE(out.find("[dsp1-compute] command=00 input=4000,2000 dsp_cycles="), std::string::npos) << out;

  // Off unless the first character is '1'; read once per process.
  setenv("TARVIX_DSP1_TIMING_TRACE", "0", 1);
  testing::internal::CaptureStderr();
  board.runCommand(0x00, {1, 2}, 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[dsp1-timing]"), std::string::npos);
  dsp1_reset_diagnostics();
  testing::internal::CaptureStderr();
  board.runCommand(0x00, {1, 2}, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
