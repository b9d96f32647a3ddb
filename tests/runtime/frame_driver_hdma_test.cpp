// The lines HDMA tables take effect on, as both frame drivers draw them. On
// the console HDMA runs once per line from line 0, and the run of line L sets
// the registers line L + 1 is drawn with.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "console/ppu.h"
#include "console/snes.h"
#include "tests/runtime/frame_fixture.h"

namespace {

constexpr int kLines = 16;  // lines 1-16 are compared

const RtlGameInfo *generic_title() { return snes_generic_frame_driver_game_info("generic test"); }

class FrameDriverHdmaTest : public FrameFixture {
 protected:
  // Channel 0 writes the fixed colour ($2132) from the table at $7E:4000,
  // indirect data in bank $7E, and is the only HDMA channel enabled.
  static void set_channel(uint8_t control) {
    const uint8_t bytes[] = {control, 0x32, 0x00, 0x40, 0x7E, 0x00, 0x00, 0x7E};
    for (uint16_t i = 0; i < sizeof bytes; ++i) snes_write(g_snes, 0x4300u + i, bytes[i]);
    snes_write(g_snes, 0x00420C, 0x01);
  }

  // The red component of the fixed colour each of lines 1-16 is drawn with:
  // the backdrop (black) plus the fixed colour, nothing else on the screen.
  std::vector<int> fixed_red_by_line(const RtlGameInfo *title) {
    Ppu *ppu = g_ppu;
    ppu->cgram[0] = 0;
    PpuRegs &r = ppu->regs;
    r.inidisp = 0x0F;
    r.bgmode = 1;
    r.tm = r.ts = 0;
    r.cgwsel = 0;
    r.cgadsub = 0x20;
    r.fixed_color = 0;
    std::vector<uint32_t> rows(256 * 224, 0);
    PpuBeginDrawing(ppu, rows.data(), 256 * 4, 1);
    title->draw_ppu_frame();
    PpuBeginDrawing(ppu, nullptr, 0, 1);
    std::vector<int> red;
    for (int line = 1; line <= kLines; ++line) red.push_back(int(rows[size_t(line - 1) * 256 + 100] >> 16) >> 3);
    return red;
  }
};

// Red values of lines 1-16 from runs {first, end, red} of lines [first, end);
// the lines after the last run keep its value.
std::vector<int> lines(std::initializer_list<std::array<int, 3>> runs) {
  std::vector<int> red(kLines, 0);
  for (const auto &[first, end, value] : runs) std::fill(red.begin() + (first - 1), red.begin() + (end - 1), value);
  const std::array<int, 3> &last = *(runs.end() - 1);
  std::fill(red.begin() + (last[1] - 1), red.end(), last[2]);
  return red;
}

TEST_F(FrameDriverHdmaTest, TablesTakeEffectOnTheConsolesLinesInBothDrivers) {
  struct Case {
    const char *name;
    uint8_t control;
    std::vector<uint8_t> table;
    std::vector<int> red;  // lines 1-16
  };
  // Indirect data: red 5 at $7E:5000, red 9 at $7E:5001.
  const Case cases[] = {
      {"direct, count 7", 0x00, {0x07, 0x25, 0x07, 0x29, 0x00}, lines({{1, 8, 5}, {8, 15, 9}})},
      {"repeat $83", 0x00, {0x83, 0x23, 0x24, 0x25, 0x00}, lines({{1, 2, 3}, {2, 3, 4}, {3, 4, 5}})},
      {"indirect, count 7", 0x40, {0x07, 0x00, 0x50, 0x07, 0x01, 0x50, 0x00}, lines({{1, 8, 5}, {8, 15, 9}})},
      {"count 1", 0x00, {0x01, 0x23, 0x01, 0x24, 0x01, 0x25, 0x00}, lines({{1, 2, 3}, {2, 3, 4}, {3, 4, 5}})},
  };
  const struct {
    const char *name;
    const RtlGameInfo *title;
  } drivers[] = {{"beam", &kBeamDriverTitle}, {"generic", generic_title()}};
  for (const auto &driver : drivers) {
    reset_all();
    start(driver.title, image({0xDB}));
    g_ram[0x5000] = 0x25;
    g_ram[0x5001] = 0x29;
    for (const Case &c : cases) {
      std::copy(c.table.begin(), c.table.end(), g_ram + 0x4000);
      set_channel(c.control);
      EXPECT_EQ(fixed_red_by_line(driver.title), c.red) << driver.name << " driver, " << c.name;
    }
  }
}

}  // namespace
