// The state dump over a console with battery RAM: the picture files, the
// memories, the register and summary records, the frame's register-write log,
// where the files go and what decides the result.
#include "host/state_dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "console/ppu_wlog.h"
#include "console/snes.h"
#include "host_fixture.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/recomp_hw.h"
#include "support/byte_fields.h"

namespace {

namespace fs = std::filesystem;
using host_test::read_file;

// Battery RAM size handed to cart_load. The .sram.bin file must be exactly this long, and the
// summary's "sram_size" must equal it, so both checks follow from this one value.
constexpr uint32_t kSramSize = 2048;

// A pixel that names its column and row.
uint32_t pixel(int x, int y) { return uint32_t(x) << 12 | uint32_t(y) | 0xAB000000u; }

// SetUp builds a fresh console over g_ram with a 32 KiB all-zero LoROM image. It then points
// g_snes, g_ppu and g_dma at that console, so a test that writes through g_ppu or snes_ changes
// the same objects. TearDown clears those pointers and resets the counters, the clock, hdmaen and
// the layer mask that tests change. Without that, a later test would start from another test's
// values.
class StateDumpTest : public host_test::HostFilesTest {
 protected:
  void SetUp() override {
    HostFilesTest::SetUp();
    // The console is built over g_ram, so it is zeroed first. Each test then starts with all-zero
    // work RAM, apart from the bytes it sets itself.
    std::memset(g_ram, 0, sizeof g_ram);
    snes_ = snes_init(g_ram);
    ASSERT_NE(snes_, nullptr);
    snes_reset(snes_, 1);
    const std::vector<uint8_t> image(0x8000, 0);
    // The nonzero battery RAM size is what makes the dump write a .sram.bin.
    cart_load(snes_->cart, kCartLorom, image.data(), uint32_t(image.size()), int32_t(kSramSize));
    g_snes = snes_;
    g_ppu = snes_->ppu;
    g_dma = snes_->dma;
    // The register-write log and the frame number start empty and at zero, so a table only holds
    // the writes the test itself notes.
    ppu_wlog_reset();
    snes_frame_counter = 0;
  }
  void TearDown() override {
    g_snes = nullptr;
    g_ppu = nullptr;
    g_dma = nullptr;
    snes_free(snes_);
    ppu_wlog_reset();
    snes_frame_counter = 0;
    g_tarvix_last_hdmaen = 0;
    g_cpu.master_clock = 0;
    g_snes_ppu_dbg_layer_mask = 0xFF;
    HostFilesTest::TearDown();
  }
  // The dump with its standard error.
  int dump(const char *dir, const char *name, const uint32_t *fb, int pitch, int first, int height, uint32_t frame) {
    int result = 0;
    // Standard error is kept in err_ so that a failed ASSERT can print the dump's own complaint
    // next to the result.
    err_ = host_test::capture([&] { result = snes_state_dump(dir, name, fb, pitch, first, height, frame); }).err;
    return result;
  }

  Snes *snes_ = nullptr;
  std::string err_;
};

TEST_F(StateDumpTest, FilesHaveTheirExactSizesAndContents) {
  constexpr int kHeight = 224;
  // One 256-pixel row is 1024 bytes, which matches the pitch passed below. Every pixel records its
  // own column and row, so a misplaced pixel shows where it came from.
  std::vector<uint32_t> fb(256 * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < 256; ++x) fb[size_t(y * 256 + x)] = pixel(x, y);
  g_ram[0x1FFFF] = 0x5A;
  g_ppu->vram[1] = 0x1234;
  g_ppu->cgram[2] = 0x7C1F;
  g_ppu->oam[255] = 0xBEEF;
  g_ppu->high_oam[31] = 0xC3;
  snes_->cart->ram[kSramSize - 1] = 0x77;
  fs::create_directory("d");

  // Arguments are pitch 1024 bytes, first column 0, 224 rows and frame 5. A result of 0 means
  // success.
  ASSERT_EQ(dump("d", "s", fb.data(), 1024, 0, kHeight, 5), 0) << err_;
  EXPECT_EQ(err_, "");
  const struct {
    const char *suffix;
    size_t size;
  } sizes[] = {{".fb.bgrx", 224u * 1024}, {".fb.bmp", 54 + 224u * 768}, {".wram.bin", 131072},
               {".vram.bin", 65536},      {".cgram.bin", 512},          {".oam.bin", 544},
               {".sram.bin", kSramSize}};
  for (const auto &s : sizes) EXPECT_EQ(fs::file_size(std::string("d/s") + s.suffix), s.size) << s.suffix;

  // Index 0x1FFFF is the last byte of the 131072-byte WRAM file.
  EXPECT_EQ(uint8_t(read_file("d/s.wram.bin")[0x1FFFF]), 0x5A);
  // Each 16-bit word is stored little-endian at twice its index: vram[1] at byte 2, cgram[2] at
  // byte 4.
  EXPECT_EQ(le16(read_file("d/s.vram.bin"), 2), 0x1234);
  EXPECT_EQ(le16(read_file("d/s.cgram.bin"), 4), 0x7C1F);
  const std::string oam = read_file("d/s.oam.bin");
  // oam[255] sits at byte 510. High OAM follows the 512 OAM bytes, so high_oam[31] is byte 543.
  EXPECT_EQ(le16(oam, 510), 0xBEEF);
  EXPECT_EQ(uint8_t(oam[543]), 0xC3);
  EXPECT_EQ(uint8_t(read_file("d/s.sram.bin")[kSramSize - 1]), 0x77);

  const std::string raw = read_file("d/s.fb.bgrx");
  EXPECT_EQ(le32(raw, 0), pixel(0, 0));
  // The raw file keeps the source's row and pixel order: row 223, column 255 sits at 223 × 1024 +
  // 255 × 4.
  EXPECT_EQ(le32(raw, 223 * 1024 + 255 * 4), pixel(255, 223));

  const std::string b = read_file("d/s.fb.bmp");
  // Header fields by offset: file size at 2, reserved at 6, pixel offset 54 at 10, info size 40 at
  // 14, width 256 at 18, then height, one plane, 24 bits, no compression, and the image size.
  // Offsets 38 to 53 must stay zero.
  EXPECT_EQ(b.substr(0, 2), "BM");
  EXPECT_EQ(le32(b, 2), 54u + 224u * 768u);
  EXPECT_EQ(le32(b, 6), 0u);
  EXPECT_EQ(le32(b, 10), 54u);
  EXPECT_EQ(le32(b, 14), 40u);
  EXPECT_EQ(int32_t(le32(b, 18)), 256);
  EXPECT_EQ(int32_t(le32(b, 22)), 224);  // bottom-up
  EXPECT_EQ(le16(b, 26), 1u);
  EXPECT_EQ(le16(b, 28), 24u);
  EXPECT_EQ(le32(b, 30), 0u);
  EXPECT_EQ(le32(b, 34), 224u * 768u);
  for (size_t at = 38; at < 54; at += 4) EXPECT_EQ(le32(b, at), 0u) << at;
  // The first stored row is the bottom one; blue, green, red per pixel.
  const auto bgr = [&](size_t row, int x) { return le32(b, 54 + row * 768 + size_t(x) * 3) & 0xFFFFFF; };
  // Stored row 0 is screen row 223, and stored row 223 is screen row 0. The three stored bytes
  // read as a little-endian value equal the source's low 24 bits, e.g. pixel(7, 0) gives 0x007000.
  EXPECT_EQ(bgr(0, 0), pixel(0, 223) & 0xFFFFFF);
  EXPECT_EQ(bgr(223, 7), pixel(7, 0) & 0xFFFFFF);
}

TEST_F(StateDumpTest, WidescreenBufferDumpsTheMiddle256Columns) {
  // 43 + 256 + 43 = 342, so first column 43 picks out the middle 256 columns. Each output row is
  // still 1024 bytes, whatever the source pitch (1368 bytes here).
  constexpr int kWidth = 342, kHeight = 3;
  std::vector<uint32_t> fb(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) fb[size_t(y * kWidth + x)] = pixel(x, y);
  // An empty directory puts the files under the bare name in the working directory.
  ASSERT_EQ(dump("", "w", fb.data(), kWidth * 4, 43, kHeight, 0), 0) << err_;
  const std::string raw = read_file("w.fb.bgrx");
  ASSERT_EQ(raw.size(), 3u * 1024);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < 256; ++x) ASSERT_EQ(le32(raw, size_t(y) * 1024 + size_t(x) * 4), pixel(43 + x, y)) << x;
}

TEST_F(StateDumpTest, NoFrameBufferWritesNoPictureAndStillSucceeds) {
  // Without a frame buffer the height passed in (224) is not used: the summary reports fb_height
  // 0, and the call still succeeds.
  ASSERT_EQ(dump("", "n", nullptr, 1024, 0, 224, 0), 0) << err_;
  EXPECT_FALSE(fs::exists("n.fb.bgrx"));
  EXPECT_FALSE(fs::exists("n.fb.bmp"));
  EXPECT_EQ(nlohmann::json::parse(read_file("n.info.json"))["fb_height"], 0);
}

TEST_F(StateDumpTest, EmptyOrNullDirectoryWritesBareNames) {
  const std::vector<std::string> suffixes = {".wram.bin",  ".vram.bin", ".cgram.bin", ".oam.bin", ".sram.bin",
                                             ".regs.json", ".ppuw.tsv", ".dma.tsv",   ".apu.tsv", ".info.json"};
  // Both an empty and a null directory must give bare names. The files are removed after each
  // pass, so the second pass cannot pass on the first pass's files.
  for (const char *dir : {"", static_cast<const char *>(nullptr)}) {
    ASSERT_EQ(dump(dir, "bare", nullptr, 0, 0, 0, 0), 0) << err_;
    for (const std::string &suffix : suffixes) EXPECT_TRUE(fs::exists("bare" + suffix)) << suffix;
    EXPECT_FALSE(fs::exists("bare.gsu.tsv")) << "no SuperFX on this cartridge";
    for (const std::string &suffix : suffixes) fs::remove("bare" + suffix);
  }
}

TEST_F(StateDumpTest, RegisterAndSummaryRecordsParseWithTheirValues) {
  PpuRegs &r = g_ppu->regs;
  // Several records combine registers: bg_tile_adr is bg34nba << 8 | bg12nba (0x01, 0x54 →
  // 0x0154). windowsel is wobjsel << 16 | w34sel << 8 | w12sel (0x00332211). wbgobjlog is wobjlog
  // << 8 | wbglog (0x0A55).
  r.inidisp = 0x0F, r.obsel = 0x63, r.bgmode = 0x07, r.mosaic = 0xF1;
  r.bgsc[3] = 0x7C, r.bg12nba = 0x54, r.bg34nba = 0x01;
  r.hscroll[1] = 0x3FF, r.vscroll[2] = 0x123;
  r.m7sel = 0x80, r.setini = 0x04;
  // The expected array below places kM7A at index 0 and kM7Vofs at index 7. Negative values must
  // come out signed.
  r.m7matrix[kM7A] = -256, r.m7matrix[kM7Vofs] = -4096;
  r.fixed_color = 0x1234;
  r.w12sel = 0x11, r.w34sel = 0x22, r.wobjsel = 0x33;
  r.wbglog = 0x55, r.wobjlog = 0x0A;
  r.window[2] = 0x80;
  r.tm = 0x17, r.ts = 0x02, r.tmw = 0x01, r.tsw = 0x10;
  r.cgwsel = 0x30, r.cgadsub = 0xA1;
  g_tarvix_last_hdmaen = 0x0C;
  DmaChannel &c = g_dma->channel[2];
  c.mode = 3, c.indirect = 1, c.fromB = 1, c.bAdr = 0x18, c.aBank = 0x7E, c.aAdr = 0x2000, c.indBank = 0x7F;
  c.size = 0x0800, c.hdmaActive = 1;
  g_snes_ppu_dbg_layer_mask = 0x1F;
  g_cpu.master_clock = 123456789012ull;
  snes_->vPos = 100, snes_->hPos = 1200;

  std::vector<uint32_t> fb(256 * 2);
  ASSERT_EQ(dump("", "r", fb.data(), 1024, 0, 2, 77), 0) << err_;
  const std::string regs_text = read_file("r.regs.json");
  // Checks the layout as well as the values: frame first, two-space indents, hdmaen_last just
  // before the dma array.
  EXPECT_EQ(regs_text.substr(0, 17), "{\n  \"frame\": 77,\n");
  EXPECT_NE(regs_text.find("  \"hdmaen_last\": 12,\n  \"dma\": [\n    {\"ch\": 0, \"mode\": "), std::string::npos)
      << regs_text;
  // Channel 7 is the last entry and has no trailing comma, so the text stays valid JSON.
  EXPECT_NE(regs_text.find("\"hdmaActive\": 0}\n  ]\n}\n"), std::string::npos) << "no comma after channel 7";
  const nlohmann::json regs = nlohmann::json::parse(regs_text);
  const nlohmann::json expected = {{"frame", 77},
                                   {"inidisp", 0x0F},
                                   {"obsel", 0x63},
                                   {"bgmode", 7},
                                   {"mosaic", 0xF1},
                                   {"bg_tile_adr", 0x0154},
                                   {"m7sel", 0x80},
                                   {"setini", 4},
                                   {"fixed_color", 0x1234},
                                   {"windowsel", 0x00332211},
                                   {"wbgobjlog", 0x0A55},
                                   {"tm", 0x17},
                                   {"ts", 2},
                                   {"tmw", 1},
                                   {"tsw", 0x10},
                                   {"cgwsel", 0x30},
                                   {"cgadsub", 0xA1},
                                   {"hdmaen_last", 12},
                                   {"bgsc", {0, 0, 0, 0x7C}},
                                   {"hscroll", {0, 0x3FF, 0, 0}},
                                   {"vscroll", {0, 0, 0x123, 0}},
                                   {"m7matrix", {-256, 0, 0, 0, 0, 0, 0, -4096}},
                                   {"window", {0, 0, 0x80, 0}}};
  // Only the listed keys are compared; any other key in the record is not checked.
  for (const auto &[key, value] : expected.items()) EXPECT_EQ(regs[key], value) << key;
  ASSERT_EQ(regs["dma"].size(), 8u);
  EXPECT_EQ(regs["dma"][2], nlohmann::json({{"ch", 2},
                                            {"mode", 3},
                                            {"indirect", 1},
                                            {"fromB", 1},
                                            {"bAdr", 0x18},
                                            {"aBank", 0x7E},
                                            {"aAdr", 0x2000},
                                            {"indBank", 0x7F},
                                            {"size", 0x800},
                                            {"hdmaActive", 1}}));

  const std::string info_text = read_file("r.info.json");
  // The summary is one line of JSON ending in a newline.
  EXPECT_EQ(std::count(info_text.begin(), info_text.end(), '\n'), 1);
  const nlohmann::json info = nlohmann::json::parse(info_text);
  // master_clock exceeds 32 bits, so it has to come through as a 64-bit number. fb_height is 2,
  // the height passed in.
  EXPECT_EQ(info, nlohmann::json({{"frame", 77},
                                  {"fb_width", 256},
                                  {"fb_height", 2},
                                  {"pixel_format", "BGRX8888"},
                                  {"source", "tarvix"},
                                  {"layer_mask", 0x1F},
                                  {"sram_size", kSramSize},
                                  {"master_clock", 123456789012ull},
                                  {"vpos", 100},
                                  {"hpos", 1200}}));
}

TEST_F(StateDumpTest, TablesHoldTheFramesRegisterWritesAndTheirHeaders) {
  snes_frame_counter = 4;
  // Written while the frame counter is 4 and the dump asks for frame 5, so this row must not
  // appear.
  ppu_wlog_note_reg(0x2100, 0x80);  // an earlier frame's write: left out
  snes_frame_counter = 5;
  ppu_wlog_stamp_line(9);
  g_ppu_wlog_src = kPpuWriteHdma;
  ppu_wlog_note_reg(0x2122, 0x1F);
  g_ppu_wlog_src = kPpuWriteDma;
  ppu_wlog_note_reg(0x2118, 0x07);
  ASSERT_EQ(dump("", "t", nullptr, 0, 0, 0, 5), 0) << err_;
  EXPECT_EQ(read_file("t.ppuw.tsv"),
            "# frame\tline\taddr\tvalue\tsource\n"
            "5\t10\t2122\t1F\thdma\n"
            "5\t10\t2118\t07\tdma\n");
  // Nothing was logged for DMA or the APU, so those files hold just their header lines.
  EXPECT_EQ(read_file("t.dma.tsv"), "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize\n");
  EXPECT_EQ(read_file("t.apu.tsv"), "# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n");
}

TEST_F(StateDumpTest, OutputsThatCannotOpenAreReportedAndFailTheResult) {
  const std::string long_name(1100, 'n');
  const struct {
    const char *dir;
    std::string name;
    const char *why;
  } cases[] = {{"missing", "m", "No such file or directory"}, {"", long_name, "the path is too long"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(dump(c.dir, c.name.c_str(), nullptr, 0, 0, 0, 0), -1);
    const std::string prefix = *c.dir ? std::string(c.dir) + "/" + c.name : c.name;
    const std::string why = std::string(": ") + c.why + "\n";
    // Both the first file (.wram.bin) and the summary (.info.json) must be reported. The dump goes
    // on trying the other outputs after one fails, and still returns -1.
    EXPECT_NE(err_.find("state_dump: cannot open '" + prefix + ".wram.bin'" + why), std::string::npos) << err_;
    EXPECT_NE(err_.find("state_dump: cannot open '" + prefix + ".info.json'" + why), std::string::npos);
  }
  // The over-long name must not be cut short and written under a shorter name.
  EXPECT_TRUE(files_starting("nnnn").empty()) << "nothing under a cut-off name";

  // A name is data, never a format.
  ASSERT_EQ(dump("", "%s%n", nullptr, 0, 0, 0, 0), 0) << err_;
  // The file carries the literal characters of the name.
  EXPECT_TRUE(fs::exists("%s%n.wram.bin"));
}

}  // namespace
