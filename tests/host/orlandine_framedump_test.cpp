// The frame dump through the program: a copy of the executable in a fresh
// directory runs the frame test cartridge with SDL's dummy drivers and
// --framedump, and every dumped frame's record must carry the CRC-32 of the
// work RAM written beside it, computed here independently.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "host/program_fixture.h"
#include "support/bitwise_crc32.h"

namespace {

namespace fs = std::filesystem;
using program_test::read_file;

// The top byte is widened to uint32_t before the shift by 24, because a uint8_t promotes to int
// and 0x80 << 24 would overflow it.
uint32_t le32(const std::string &b, size_t at) {
  return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8 | uint8_t(b[at + 2]) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

using OrlandineFrameDumpTest = program_test::ProgramTest;

TEST_F(OrlandineFrameDumpTest, OneSetPerFrameOfTheRangeWithTheWorkRamChecksum) {
  constexpr unsigned kLastFrame = 3;
  // Six frames run but dumping stops after frame 3, so frames 4 and 5 must leave no files.
  ASSERT_EQ(run_program("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TARVIX_RUN_FRAMES=6 TARVIX_FRAMEDUMP_END=" +
                            std::to_string(kLastFrame) + " TARVIX_FRAMEDUMP_PIXELS=1 TARVIX_FRAMEDUMP_VIDEO=1",
                        "--framedump dumps cart.sfc"),
            0)
      << err();
  // Made canonical because the program reports the absolute directory.
  const fs::path dumps = fs::canonical(dir_ / "dumps");
  EXPECT_NE(err().find("framedump: writing to '" + dumps.string() + "' frames 0..3\n"), std::string::npos) << err();

  const char *suffixes[] = {".json", "_wram.bin", ".bmp", "_vram.bin", "_cgram.bin", "_ppu.json"};
  size_t files = 0;
  for (const auto &entry : fs::directory_iterator(dumps)) files += entry.is_regular_file();
  // Four frames of six files each, 24 regular files in all.
  EXPECT_EQ(files, (kLastFrame + 1) * std::size(suffixes)) << "one set per frame 0..3, nothing after";

  for (unsigned frame = 0; frame <= kLastFrame; ++frame) {
    SCOPED_TRACE(frame);
    char stem[32];
    // Zero-padded to six digits: frame 3 gives frame_000003.
    std::snprintf(stem, sizeof stem, "frame_%06u", frame);
    for (const char *suffix : suffixes) ASSERT_TRUE(fs::exists(dumps / (stem + std::string(suffix)))) << suffix;

    const std::string wram = read_file(dumps / (stem + std::string("_wram.bin")));
    ASSERT_EQ(wram.size(), 131072u);
    const nlohmann::json record = nlohmann::json::parse(read_file(dumps / (stem + std::string(".json"))));
    char crc[16];
    // Upper-case hex with a 0x prefix, so the text matches the record's string exactly.
    std::snprintf(crc, sizeof crc, "0x%08X", bitwise_crc32(reinterpret_cast<const uint8_t *>(wram.data()), wram.size()));
    EXPECT_EQ(record["frame"], frame);
    EXPECT_EQ(record["wram_size"], 131072);
    EXPECT_EQ(record["crc32_wram"], crc);

    const std::string bmp = read_file(dumps / (stem + std::string(".bmp")));
    ASSERT_GE(bmp.size(), 54u);
    // The height is read at offset 22 and negated, since the program stores it as a negative
    // number (a top-down bitmap).
    const uint32_t width = le32(bmp, 18), height = uint32_t(-int32_t(le32(bmp, 22)));
    EXPECT_GE(width, 256u);
    EXPECT_EQ(height, 224u);
    // A 54-byte header plus 4 bytes per pixel, so 256 x 224 gives 229430 bytes.
    EXPECT_EQ(bmp.size(), 54u + width * height * 4);
    EXPECT_EQ(fs::file_size(dumps / (stem + std::string("_vram.bin"))), 65536u);
    EXPECT_EQ(nlohmann::json::parse(read_file(dumps / (stem + std::string("_ppu.json"))))["frame"], frame);
  }
}

}  // namespace
