// The data ROM the chip builds for itself, and the cross-check against a
// data-ROM file of the player's own. The suite keeps the name the mismatch
// report points to.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "support/cx4_rig.h"
#include "support/special_files.h"

namespace {

using cx4test::BareChip;
using cx4test::DataRomSearchIsolation;
using cx4test::op;

// The single line printed when no data-ROM file is found.
constexpr const char *kSynthesizedLine =
    "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is required)\n";

// A fresh chip's synthesized table, copied entry by entry, as the reference the other tests
// compare against.
std::vector<uint32_t> builtTable() {
  BareChip chip;
  cx4_synthesize_data_rom(chip.cx4);
  return {chip.cx4->dataRom, chip.cx4->dataRom + kCx4DataRomEntries};
}

// Stores each entry as three bytes, low byte first. An entry that does not fit whole is dropped
// and the bytes left over stay 0. With size 3071, entry 1023 would need byte 3071, so bytes 3069
// and 3070 are 0. A size above 3072 leaves zeros after the table.
void writeTable(const std::filesystem::path &path, const std::vector<uint32_t> &entries, size_t size = 3072) {
  std::vector<char> bytes(size);
  for (size_t i = 0; i < entries.size() && 3 * i + 2 < size; ++i)
    for (size_t b = 0; b < 3; ++b) bytes[3 * i + b] = char(entries[i] >> (8 * b));
  // Creates the folders a nested path such as firmware/cx4.rom needs before writing.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Loads the firmware into a fresh chip; gives what it printed.
std::string loadFirmware(BareChip &chip, const char *imagePath = nullptr) {
  // Captures stderr around the load and requires cx4_load_firmware to return 1.
  testing::internal::CaptureStderr();
  EXPECT_EQ(cx4_load_firmware(chip.cx4, imagePath), 1);
  return testing::internal::GetCapturedStderr();
}

// Entry 3 is floor($800000 / 3) = 2796202. Entry 0 is $FFFFFF, not a division by 0. Entry 960,
// cosine at π/4, is floor(0.70710678 x 2^24) = $B504F3. Entry 896, cosine of 0, would be 2^24 and
// holds $FFFFFF instead.
TEST(test_cx4_datarom, SpotValues) {
  const std::vector<uint32_t> rom = builtTable();
  const struct {
    uint32_t index, value;
  } cases[] = {{0, 0xFFFFFF},   {1, 0x800000},   {2, 0x400000},   {3, 2796202},    {256, 0},
               {257, 0x100000}, {511, uint32_t(std::floor(std::sqrt(255.0) * 1048576))},
               {512, 0},        {640, 0},        {768, 0},        {832, 0x010000}, {896, 0xFFFFFF},
               {960, 0xB504F3}};
  for (const auto &c : cases) EXPECT_EQ(rom[c.index], c.value) << "entry " << c.index;
}

TEST(test_cx4_datarom, RangesMatchTheirDefinitions) {
  const std::vector<uint32_t> rom = builtTable();
  // Entry 0 is left out here because 0x800000 / 0 has no value; SpotValues checks it.
  for (uint32_t x = 1; x < 256; ++x) ASSERT_EQ(rom[x], 0x800000 / x) << x;
  for (uint64_t k = 0; k < 256; ++k) {
    const uint64_t root = rom[256 + k];
    // Integer bounds prove root = floor(sqrt(k x 2^40)) with no floating point. For k = 1 the root
    // is 2^20 = $100000, entry 257.
    ASSERT_LE(root * root, k << 40) << k;
    ASSERT_GT((root + 1) * (root + 1), k << 40) << k;
  }
  const double pi = std::acos(-1.0);
  // The mask keeps 24 bits, so 2^24 would turn into 0. That is why cosine at x = 0, stored as
  // $FFFFFF, is left out of the loop below.
  const auto floored = [](double v) { return uint32_t(int64_t(std::floor(v))) & 0xFFFFFF; };
  for (uint32_t x = 0; x < 128; ++x) {
    // x from 0 to 127 covers angles from 0 up to just under π/2 in steps of π/256.
    const double angle = (x * pi) * (1.0 / 256);
    EXPECT_EQ(rom[512 + x], floored(std::sin(angle) * 16777216.0)) << "sine " << x;
    EXPECT_EQ(rom[640 + x], floored(std::asin(x * (1.0 / 128)) * 5340353.715440872)) << "arcsine " << x;
    // x = 64 is π/4, where the tangent entry is 65536; SpotValues checks it as entry 832.
    if (x != 64) {
      EXPECT_EQ(rom[768 + x], floored(std::tan(angle) * 65536)) << "tangent " << x;
    }
    if (x != 0 && x != 64) {
      EXPECT_EQ(rom[896 + x], floored(std::cos(angle) * 16777216.0)) << "cosine " << x;
    }
  }
  for (uint32_t v : rom) EXPECT_LE(v, 0xFFFFFFu);
}

TEST(test_cx4_datarom, NoFileMeansOneLineAndTheBuiltTable) {
  DataRomSearchIsolation isolation;
  BareChip chip;
  EXPECT_FALSE(cx4_firmware_loaded(chip.cx4));
  EXPECT_EQ(loadFirmware(chip), kSynthesizedLine);
  EXPECT_TRUE(cx4_firmware_loaded(chip.cx4));
  EXPECT_EQ(std::vector<uint32_t>(chip.cx4->dataRom, chip.cx4->dataRom + 1024), builtTable());
  // A missing file gives 0, and so does a load with no chip.
  EXPECT_EQ(cx4_verify_against_file(chip.cx4, "missing.rom"), 0);
  EXPECT_EQ(cx4_load_firmware(nullptr, nullptr), 0);
}

TEST(test_cx4_datarom, EqualFileIsVerified) {
  DataRomSearchIsolation isolation;
  writeTable("cx4.rom", builtTable());
  BareChip chip;
  EXPECT_EQ(loadFirmware(chip), "[cx4] data ROM synthesis VERIFIED bit-exact against cx4.rom (1024/1024)\n");
}

TEST(test_cx4_datarom, DifferingFileIsReportedAndWins) {
  DataRomSearchIsolation isolation;
  std::vector<uint32_t> table = builtTable();
  table[1] = 0x123456;
  writeTable("cx4.rom", table);
  BareChip chip;
  const std::string out = loadFirmware(chip);
  EXPECT_NE(out.find("***  SYNTHESIS MISMATCH  ***"), std::string::npos) << out;
  EXPECT_NE(out.find("[cx4] 1 of 1024 synthesized entries differ from cx4.rom (first at 1:\n"
                     "[cx4] synth=0x800000 file=0x123456). Trusting the FILE and continuing."),
            std::string::npos)
      << out;
  // The report names this suite, which is why the suite keeps its name.
  EXPECT_NE(out.find("see tests/test_cx4_datarom.\n\n"), std::string::npos) << out;

  // RDROM now reads the file's entry.
  chip.program({op(cx4test::kRdRomI, 1), op(cx4test::kHalt)});
  chip.start();
  ASSERT_TRUE(chip.runUntilHalted());
  // The differing entry is the one RDROM now reads, so the file's table replaced the built one.
  EXPECT_EQ(chip.cx4->regs.romData, 0x123456u);
}

TEST(test_cx4_datarom, SearchOrderAndFileSizes) {
  const std::vector<uint32_t> table = builtTable();
  std::vector<uint32_t> differing = table;
  differing[700] ^= 1;
  {
    SCOPED_TRACE("a short file is reported and the search goes on");
    DataRomSearchIsolation isolation;
    // The 3071-byte cx4.rom is named and skipped, and the search goes on to cx4.data.rom. Checking
    // against the short file directly also gives 0. That call's stderr is captured only so it
    // stays out of the test output.
    writeTable("cx4.rom", table, 3071);
    writeTable("cx4.data.rom", table);
    BareChip chip;
    EXPECT_EQ(loadFirmware(chip),
              "[cx4] cx4.rom is 3071 bytes, expected 3072 \u2014 ignoring\n"
              "[cx4] data ROM synthesis VERIFIED bit-exact against cx4.data.rom (1024/1024)\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(cx4_verify_against_file(chip.cx4, "cx4.rom"), 0);
    testing::internal::GetCapturedStderr();
  }
  {
    SCOPED_TRACE("a longer file is used for its first 3072 bytes");
    DataRomSearchIsolation isolation;
    // 4000 bytes hold the full table followed by zeros, and only the first 3072 bytes count, so
    // the file verifies.
    writeTable("firmware/cx4.rom", table, 4000);
    BareChip chip;
    EXPECT_EQ(loadFirmware(chip),
              "[cx4] data ROM synthesis VERIFIED bit-exact against firmware/cx4.rom (1024/1024)\n");
  }
  {
    SCOPED_TRACE("the environment's file comes first; an empty setting is skipped");
    DataRomSearchIsolation isolation;
    writeTable("cx4.rom", table);
    writeTable("other.rom", differing);
    // The file named in TARVIX_CX4_ROM is read before cx4.rom. Its entry 700 differs by one bit,
    // so the report names other.rom and the chip takes the file's value.
    setenv("TARVIX_CX4_ROM", "other.rom", 1);
    BareChip chip;
    EXPECT_NE(loadFirmware(chip).find("differ from other.rom (first at 700:"), std::string::npos);
    EXPECT_EQ(chip.cx4->dataRom[700], differing[700]);
    // An empty TARVIX_CX4_ROM is skipped, so the search falls back to cx4.rom in the working
    // directory.
    setenv("TARVIX_CX4_ROM", "", 1);
    BareChip second;
    EXPECT_NE(loadFirmware(second).find("VERIFIED bit-exact against cx4.rom"), std::string::npos);
  }
  {
    SCOPED_TRACE("beside the image, only after the working directory");
    DataRomSearchIsolation isolation;
    writeTable("game/cx4.rom", table);
    BareChip chip;
    // The folder of the image path, game/, is searched, so game/cx4.rom is found and verified.
    EXPECT_EQ(loadFirmware(chip, "game/orlandine.sfc"),
              "[cx4] data ROM synthesis VERIFIED bit-exact against game/cx4.rom (1024/1024)\n");
    const std::string longPath = "game/" + std::string(1003, 'x');  // 1008 characters
    BareChip tooLong;
    // With the 1008-character image path, game/cx4.rom is not found, and the built table is used.
    EXPECT_EQ(loadFirmware(tooLong, longPath.c_str()), kSynthesizedLine);
  }
}

// A data-ROM file that is no regular file is never opened, so a FIFO cannot
// stall the cartridge load: it is named, left as it is, and the built table
// stays in use. One node a case: each FIFO has its own guard.
TEST(test_cx4_datarom, NoRegularFileIsNamedAndTheBuiltTableKept) {
  namespace sf = special_files;
  for (const sf::NodeCase &node : {sf::kFifoCase, sf::kNullDeviceCase, sf::kZeroDeviceCase, sf::kDirectoryCase}) {
    for (const bool fromEnvironment : {true, false}) {
      const char *path = fromEnvironment ? "mine.rom" : "cx4.rom";
      SCOPED_TRACE(std::string(node.name) + " as " + path);
      DataRomSearchIsolation isolation;
      ASSERT_TRUE(sf::make(node.node, path, isolation.dir() / "nodes"));
      if (fromEnvironment) setenv("TARVIX_CX4_ROM", path, 1);
      bool released = false;
      {
        // The guard reports through released() whether the node at this path was opened during the
        // load.
        sf::FifoRelease guard(node.node, isolation.dir() / path);
        BareChip chip;
        EXPECT_EQ(loadFirmware(chip), std::string("[cx4] ") + path + " is " + node.kind +
                                          ", not a regular file \u2014 ignoring\n" + kSynthesizedLine);
        EXPECT_EQ(std::vector<uint32_t>(chip.cx4->dataRom, chip.cx4->dataRom + 1024), builtTable());
        released = guard.released();
      }
      EXPECT_FALSE(released) << "the FIFO was opened";
      // The node must still be at its path, in the state it was made.
      EXPECT_TRUE(sf::unchanged(node.node, path));
    }
  }
}

}  // namespace
