#include "tools/ppu_scene.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console/ppu.h"
#include "console/ppu_line.h"
#include "console/ppu_widescreen.h"
#include "base/crc32.h"
#include "tools/png_write.h"
#include "support/command_output.h"
#include "support/special_files.h"
#include "support/temp_path.h"

namespace {

struct PpuFree {
  void operator()(Ppu *ppu) const { ppu_free(ppu); }
};

class SceneTool : public ::testing::Test {
 protected:
  std::unique_ptr<Ppu, PpuFree> handle{ppu_init()};
  Ppu *ppu = handle.get();
  SceneSettings settings;

  void SetUp() override { g_snes_ppu_dbg_layer_mask = 0xFF; }
  bool load(const std::string &text, std::string *error = nullptr) {
    std::istringstream in(text);
    return scene_load(ppu, &settings, in, error);
  }
};

// Vertical stripes: BG1 in mode 1, map entries alternating tiles 1 (colour 1)
// and 2 (colour 2), so column x shows red for (x mod 256) / 8 even and blue
// otherwise.
const char *kStripes = R"(# stripes
reg 2100 0f
reg 2105 01
reg 2107 04       # map at $0400
reg 210b 01       # characters at $1000
reg 212c 01
vram 0400 800 0001 0002
vram 1010 8 00ff  # character 1: plane 0
vram 1020 8 ff00  # character 2: plane 1
cgram 1 2 001f 7c00
extra 43
)";

TEST_F(SceneTool, StripesSceneRendersItsAnalyticPicture) {
  ASSERT_TRUE(load(kStripes));
  EXPECT_EQ(settings.extra, 43);
  const SceneFrame f = scene_render(ppu, settings.extra, settings.render_flags);
  ASSERT_EQ(f.width, 342);
  ASSERT_EQ(f.height, 224);
  for (int row = 0; row < 224; ++row)
    for (int x = -43; x < 299; ++x) {
      // BG1 continues its one-screen map into the extra columns.
      const uint32_t expected = (((x & 255) / 8) % 2 == 0) ? 0xFF0000u : 0x0000FFu;
      ASSERT_EQ(f.pixels[size_t(row) * 342 + size_t(x + 43)], expected) << "x " << x << " row " << row;
    }
  EXPECT_EQ(scene_crc(f), crc32_compute(f.pixels.data(), f.pixels.size() * 4));
}

TEST_F(SceneTool, ScenesRenderAtAnyChosenWidth) {
  ASSERT_TRUE(load(kStripes));
  for (const int extra : {0, 44, 272}) {
    const SceneFrame f = scene_render(ppu, extra, 1);
    EXPECT_EQ(f.width, 256 + 2 * extra);
    EXPECT_EQ(f.pixels.size(), size_t(f.width) * 224);
  }
}

TEST_F(SceneTool, BadCommandsNameTheirLine) {
  struct Case {
    const char *text, *message;
  };
  const Case cases[] = {
      {"reg 2100\n", "line 1: reg needs a register and a byte"},
      {"\nreg 2200 01\n", "line 2: reg needs a register and a byte"},
      {"reg 00 100\n", "line 1: reg needs a register and a byte"},
      {"vram 0 4\n", "line 1: no values"},
      {"cgram zz 1 0\n", "line 1: expected a start, a count and values"},
      {"hioam 0 1 100\n", "line 1: bad value '100'"},
      {"extra 273\n", "line 1: extra needs a number up to 272"},
      {"paint 1\n", "line 1: unknown command 'paint'"},
  };
  for (const Case &c : cases) {
    std::string error;
    EXPECT_FALSE(load(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.message) << c.text;
  }
  EXPECT_TRUE(load("# only a comment\n\n   \n"));
}

TEST_F(SceneTool, FillsCycleThroughTheirValuesAndWrap) {
  ASSERT_TRUE(load("vram 7ffe 4 1111 2222 3333\ncgram ff 2 7fff\noam 10 3 abcd\nhioam 1f 2 55 aa\nflags 9\n"));
  EXPECT_EQ(ppu->vram[0x7FFE], 0x1111);
  EXPECT_EQ(ppu->vram[0x7FFF], 0x2222);
  EXPECT_EQ(ppu->vram[0x0000], 0x3333);
  EXPECT_EQ(ppu->vram[0x0001], 0x1111);
  EXPECT_EQ(ppu->cgram[0xFF], 0x7FFF);
  EXPECT_EQ(ppu->cgram[0x00], 0x7FFF);
  EXPECT_EQ(ppu->oam[0x12], 0xABCD);
  EXPECT_EQ(ppu->high_oam[31], 0x55);
  EXPECT_EQ(ppu->high_oam[0], 0xAA);
  EXPECT_EQ(settings.render_flags, 9u);
}

TEST_F(SceneTool, PngHoldsTheFramesPixels) {
  ASSERT_TRUE(load(kStripes));
  const SceneFrame f = scene_render(ppu, 43, 1);
  const TestTempDir temp;
  const std::string path = temp.file("scene_tool_test.png");
  std::string error;
  ASSERT_TRUE(tarvix_write_png(path, f.pixels.data(), f.width, f.height, uint32_t(f.width) * 4, &error)) << error;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  EXPECT_EQ(image.width, 342u);
  EXPECT_EQ(image.height, 224u);
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  for (size_t i = 0; i < f.pixels.size(); ++i) {
    const uint32_t p = f.pixels[i];
    ASSERT_EQ(rgb[3 * i], uint8_t(p >> 16)) << i;
    ASSERT_EQ(rgb[3 * i + 1], uint8_t(p >> 8)) << i;
    ASSERT_EQ(rgb[3 * i + 2], uint8_t(p)) << i;
  }

  EXPECT_FALSE(tarvix_write_png("/nonexistent-dir/x.png", f.pixels.data(), f.width, f.height, 342 * 4, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
  EXPECT_FALSE(tarvix_write_png(path, f.pixels.data(), f.width, f.height, 100, &error));
  EXPECT_FALSE(tarvix_write_png(path, nullptr, 1, 1, 4, &error));
}

TEST_F(SceneTool, CurrentFrameIsWrittenFromTheBoundBuffer) {
  ASSERT_TRUE(load(kStripes));
  std::vector<uint32_t> rows(size_t(300) * 224);
  PpuSetExtraSpace(ppu, 22);
  PpuBeginDrawing(ppu, rows.data(), 300 * 4, 1);  // a pitch wider than the 300-pixel rows
  for (int line = 0; line <= 224; ++line) ppu_runLine(ppu, line);
  const TestTempDir temp;
  const std::string path = temp.file("scene_tool_frame.png");
  std::string error;
  ASSERT_TRUE(tarvix_write_frame_png(path, ppu, &error)) << error;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  EXPECT_EQ(image.width, 300u);
  EXPECT_EQ(image.height, 224u);
  png_image_free(&image);
  std::remove(path.c_str());
  PpuBeginDrawing(ppu, nullptr, 0, 1);
  EXPECT_FALSE(tarvix_write_frame_png(path, ppu, &error));
  EXPECT_EQ(error, "no frame has been drawn");
}

// The program refuses a scene that is no regular file in one line naming it,
// bounded in time: a FIFO would stall it, a zero device be read without end.
TEST(SceneToolProgram, SceneThatIsNoRegularFileIsRefused) {
  const TestTempDir temp;
  for (const special_files::NodeCase &node : {special_files::kFifoCase, special_files::kZeroDeviceCase}) {
    SCOPED_TRACE(node.name);
    const std::string scene = temp.file(std::to_string(int(node.node)) + ".scene");
    ASSERT_TRUE(special_files::make(node.node, scene, temp.path() / "nodes"));
    const std::string command = std::string("timeout -s KILL 60 ") + TARVIX_PPU_SCENE + " " + scene + " 2>&1";
    const CommandResult result = run_command(command);
    EXPECT_EQ(result.code, 1) << result.output;
    EXPECT_EQ(result.output, "ppu_scene: " + scene + " is " + node.kind + ", not a regular file\n");
    EXPECT_TRUE(special_files::unchanged(node.node, scene));
  }
}

}  // namespace
