/*
 * Drives the variant selector one frame at a time through snes_variant_selector_filter_input. Each
 * frame feeds a pad word and a fake work RAM, then checks what reaches the game, whether the panel
 * shows, the highlighted variant and profile, and any switch waiting to be taken. The fixture
 * registers, refreshes and syncs a group before the first filter call, and each test takes pending
 * switches itself. The drawing tests render the panel into a pixel buffer. They compare it, pixel
 * for pixel, with a reference Canvas built from the same font and layout numbers.
 */
#include "mods/variant_selector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/snes_overlay_draw.h"
#include "mods/variant_fixture.h"

namespace {

// One bit per button in the pad word the filter takes and returns; bit 9 is not used here.
constexpr uint32_t kB = 1u << 0, kY = 1u << 1, kSelect = 1u << 2, kStart = 1u << 3, kUp = 1u << 4, kDown = 1u << 5,
                   kLeft = 1u << 6, kRight = 1u << 7, kA = 1u << 8, kL = 1u << 10;
// The selector shows only while the work RAM byte at kGate equals kGateValue; one more than the
// value hides it.
constexpr uint32_t kGate = 0x0100;
constexpr uint8_t kGateValue = 0x07;

class VariantSelectorTest : public VariantFixture {
 protected:
  void SetUp() override {
    VariantFixture::SetUp();
    // 0x20000 zero bytes, so every gate offset below 0x20000 reads inside the buffer; only the
    // gate byte is set.
    wram_.assign(0x20000, 0);
    wram_[kGate] = kGateValue;
  }

  // The group A (active), D (declared, so unavailable) and B, by selector order.
  void register_group() {
    snes_variant_register_builtin("A", "Alpha", nullptr, nullptr, 0, 1, kGate, 0x107);
    ContentVariant d{};
    std::snprintf(d.id, sizeof d.id, "D");
    std::snprintf(d.display_name, sizeof d.display_name, "Delta");
    d.selector_order = 1;
    snes_variant_register_declared(&d);
    snes_variant_register_builtin("B", "Beta", nullptr, nullptr, 2, 1, 0, 0);
    // Refresh then sync puts the highlight on the active A with profile 1, which the first idle
    // frame expects.
    snes_variant_refresh();
    snes_variant_selector_sync();
  }

  // Returns the pad word the game should see; buttons the selector takes come back cleared.
  uint32_t filter(uint32_t pad) { return snes_variant_selector_filter_input(pad, wram_.data()); }

  std::vector<uint8_t> wram_;
};

// "other" is registered with a different fourth argument, so A's group holds A alone; even with
// the gate byte matching, Left and A pass through and nothing shows.
TEST_F(VariantSelectorTest, AGroupOfOneNeverShows) {
  snes_variant_register_builtin("A", nullptr, nullptr, nullptr, 0, 1, kGate, kGateValue);
  snes_variant_register_builtin("other", nullptr, nullptr, "elsewhere", 0, 1, 0, 0);
  EXPECT_EQ(filter(kLeft | kA), kLeft | kA);
  EXPECT_EQ(snes_variant_selector_visible(), 0);
}

TEST_F(VariantSelectorTest, FramesOfPadWords) {
  register_group();
  struct Frame {
    const char *what;
    uint32_t pad, out;
    int visible, highlight, profile;
    const char *switch_to;  // taken after the frame; null: nothing pending
  };
  // Each row is one filter call. Left from index 0 wraps to 2, and a held button acts once until
  // released. Up from profile 1 wraps to 3 and Down from 3 back to 1. On the unavailable D, A is
  // withheld and nothing is chosen, and a button held across a move stays withheld until released.
  // With the highlight on the active variant, Up, Down, A, B and Y reach the game; Select and L
  // pass even with the highlight away. Start on B sets the switch, and B then returns the
  // highlight to A with profile 1.
  const Frame frames[] = {
      {"idle", 0, 0, 1, 0, 1, nullptr},
      {"Left wraps to B", kLeft, 0, 1, 2, 1, nullptr},
      {"Left held", kLeft, 0, 1, 2, 1, nullptr},
      {"released", 0, 0, 1, 2, 1, nullptr},
      {"Up from 1", kUp, 0, 1, 2, 3, nullptr},
      {"released", 0, 0, 1, 2, 3, nullptr},
      {"Down from 3", kDown, 0, 1, 2, 1, nullptr},
      {"Select and L reach the game", kSelect | kL, kSelect | kL, 1, 2, 1, nullptr},
      {"Left to D", kLeft, 0, 1, 1, 1, nullptr},
      {"A on unavailable D", kA, 0, 1, 1, 1, nullptr},
      {"A held, Left back to A", kA | kLeft, 0, 1, 0, 1, nullptr},
      {"A still withheld on A", kA, 0, 1, 0, 1, nullptr},
      {"released", 0, 0, 1, 0, 1, nullptr},
      {"Up reaches the game on the active variant", kUp, kUp, 1, 0, 1, nullptr},
      {"Down too", kDown, kDown, 1, 0, 1, nullptr},
      {"A reaches the game too", kA, kA, 1, 0, 1, nullptr},
      {"Right to D", kRight, 0, 1, 1, 1, nullptr},
      {"released", 0, 0, 1, 1, 1, nullptr},
      {"Right to B", kRight, 0, 1, 2, 1, nullptr},
      {"Down to 2", kDown, 0, 1, 2, 2, nullptr},
      {"Start confirms B", kStart, 0, 1, 2, 2, "B"},
      {"cancel with B", kB, 0, 1, 0, 1, nullptr},
      {"B held stays withheld", kB, 0, 1, 0, 1, nullptr},
      {"released", 0, 0, 1, 0, 1, nullptr},
      {"B on the active variant reaches the game", kB, kB, 1, 0, 1, nullptr},
      {"Y reaches it", kY, kY, 1, 0, 1, nullptr},
  };
  // take_switch runs after every frame, so a switch is consumed in the frame that made it and each
  // following row expects none.
  for (const Frame &f : frames) {
    SCOPED_TRACE(f.what);
    EXPECT_EQ(filter(f.pad), f.out);
    EXPECT_EQ(snes_variant_selector_visible(), f.visible);
    EXPECT_EQ(snes_variant_selector_highlight_index(), f.highlight);
    EXPECT_EQ(snes_variant_selector_highlight_profile(), f.profile);
    ContentVariant *chosen = nullptr;
    int profile = 0;
    const int taken = snes_variant_selector_take_switch(&chosen, &profile);
    EXPECT_EQ(taken, f.switch_to ? 1 : 0);
    // Id and profile are compared only when a switch was both expected and returned; a missing one
    // already failed the count check.
    if (f.switch_to && chosen) {
      EXPECT_STREQ(chosen->id, f.switch_to);
      EXPECT_EQ(profile, f.profile);
    }
  }
}

// After A on B, clearing the declared D shifts B from index 2 to 1, yet the taken switch still
// names B. A second take returns 0, and after snes_variant_reset removes B a fresh request cannot
// be taken.
TEST_F(VariantSelectorTest, ASwitchIsTakenOnceAndResolvedByIdWhenTaken) {
  register_group();
  filter(kLeft);  // to B, past D
  filter(0);
  filter(kA);
  snes_variant_clear_declared();  // B moves into D's slot
  ContentVariant *chosen = nullptr;
  int profile = 0;
  ASSERT_EQ(snes_variant_selector_take_switch(&chosen, &profile), 1);
  ASSERT_NE(chosen, nullptr);
  EXPECT_STREQ(chosen->id, "B");
  EXPECT_EQ(profile, 1);
  EXPECT_EQ(snes_variant_selector_take_switch(nullptr, nullptr), 0);

  // Releasing and pressing A on B again requests the same switch anew.
  filter(0);
  filter(kA);
  snes_variant_reset();  // the chosen variant is gone
  EXPECT_EQ(snes_variant_selector_take_switch(&chosen, &profile), 0);
}

TEST_F(VariantSelectorTest, TheGateHidesTheSelector) {
  register_group();
  // One more than the gate value hides the panel and lets Left through unchanged; a null work RAM
  // hides it too and returns the pad as given.
  wram_[kGate] = kGateValue + 1;
  EXPECT_EQ(filter(kLeft), kLeft);
  EXPECT_EQ(snes_variant_selector_visible(), 0);
  EXPECT_EQ(snes_variant_selector_filter_input(0, nullptr), 0u);
  EXPECT_EQ(snes_variant_selector_visible(), 0);

  // An offset of 0x20000 hides the panel even though the byte there holds the gate value, so that
  // offset counts as outside the work RAM.
  snes_variant_active()->gate_offset = 0x20000;
  std::vector<uint8_t> everywhere(0x20001, kGateValue);
  EXPECT_EQ(snes_variant_selector_filter_input(kLeft, everywhere.data()), kLeft);
  EXPECT_EQ(snes_variant_selector_visible(), 0);
  snes_variant_active()->gate_offset = kGate;
  // Clearing the active variant's selector_enabled hides the panel though the gate matches again.
  snes_variant_active()->selector_enabled = 0;
  EXPECT_EQ(filter(0), 0u);
  EXPECT_EQ(snes_variant_selector_visible(), 0);
}

TEST_F(VariantSelectorTest, SyncPutsTheHighlightOnTheNewActiveVariant) {
  register_group();
  // Left moves to B and Up picks profile 3 before B becomes active with profile 3; sync reports
  // that profile, highlights B at index 2 and leaves no switch pending.
  filter(kLeft);
  filter(kUp);
  ASSERT_EQ(prepare("B", 3), "");
  EXPECT_EQ(snes_variant_selector_sync(), 3);
  EXPECT_EQ(snes_variant_selector_highlight_index(), 2);
  EXPECT_EQ(snes_variant_selector_highlight_profile(), 3);
  EXPECT_EQ(snes_variant_selector_take_switch(nullptr, nullptr), 0);
}

// ---- drawing ----------------------------------------------------------------

constexpr uint32_t kBackground = 0xFF203040;

// A reference framebuffer whose stride, in pixels, may exceed its width; it starts as kBackground
// so any pixel the panel leaves alone can be told apart.
struct Canvas {
  int stride, width, height;
  std::vector<uint32_t> px;
  Canvas(int stride_pixels, int w, int h) : stride(stride_pixels), width(w), height(h), px(size_t(stride * h), kBackground) {}

  // Clips rows to [0, height) and columns to [0, stride), so a rectangle may run into the padding
  // past width.
  void rect(int x, int y, int w, int h, uint32_t c) {
    for (int row = y; row < y + h; ++row)
      for (int col = x; col < x + w; ++col)
        if (row >= 0 && row < height && col >= 0 && col < stride) px[size_t(row * stride + col)] = c;
  }
  // Text straight from the font: bit 0 of each glyph row is its leftmost pixel.
  void text(int x, int y, const std::string &s, uint32_t c, int scale) {
    for (size_t i = 0; i < s.size(); ++i) {
      // Characters outside the font's range are drawn as '?'; entry 0 of kFont8x8 is
      // kFontFirstCode.
      const int code = s[i] >= kFontFirstCode && s[i] <= kOverlayFontLastCode ? s[i] : '?';
      const uint8_t *glyph = kFont8x8[code - kFontFirstCode];
      for (int r = 0; r < 8; ++r)
        for (int b = 0; b < 8; ++b)
          if (glyph[r] >> b & 1) rect(x + 8 * scale * int(i) + b * scale, y + r * scale, scale, scale, c);
    }
  }
};

// What one panel should show: two text lines with their colours, whether the arrows show, how many
// dots and which is highlighted.
struct Look {
  std::string name, detail;
  uint32_t name_colour, detail_colour;
  bool arrows;
  int dots, highlighted_dot;
};

// Scale s is 1 below width 512 and 2 from there. The band covers rows from 4s up to 30s, and the
// name is centred on row 7s with the arrows one glyph clear on each side. The detail is centred on
// row 17s and never starts left of 0. Dots 4s by 2s sit on a 6s pitch at row 27s. At width 256,
// "DELTA" spans 40 pixels from x 108 with '<' at 92 and '>' at 156, and three dots start at 119,
// 125 and 131.
Canvas expected(int stride, int width, int height, const Look &look) {
  Canvas c(stride, width, height);
  const int s = width < 512 ? 1 : 2;
  c.rect(0, 4 * s, width, 26 * s, 0xC0101018);
  const int name_w = 8 * s * int(look.name.size());
  const int name_x = (width - name_w) / 2;
  c.text(name_x, 7 * s, look.name, look.name_colour, s);
  if (look.arrows) {
    c.text(name_x - 16 * s, 7 * s, "<", 0xFFFFD24D, s);
    c.text(name_x + name_w + 8 * s, 7 * s, ">", 0xFFFFD24D, s);
  }
  c.text(std::max(0, (width - 8 * s * int(look.detail.size())) / 2), 17 * s, look.detail, look.detail_colour, s);
  for (int i = 0; i < look.dots; ++i)
    c.rect((width - 6 * s * look.dots) / 2 + 6 * s * i, 27 * s, 4 * s, 2 * s,
           i == look.highlighted_dot ? 0xFFFFD24D : 0xFF8A8A96);
  return c;
}

// The draw call takes its stride in bytes, four per pixel.
Canvas drawn(int stride, int width, int height) {
  Canvas c(stride, width, height);
  snes_variant_selector_draw(c.px.data(), stride * 4, width, height);
  return c;
}

TEST_F(VariantSelectorTest, DrawsThePanelAtEitherScale) {
  register_group();
  filter(kRight);  // D, unavailable
  const Look unavailable{"DELTA", "THIS BUILD HAS NO MOD SUPPORT", 0xFFF0F0F0, 0xFFFF8A6B, true, 3, 1};
  // A 300-pixel stride with 256 width checks the stride is honoured; width 512 checks scale 2.
  for (auto [stride, width, height] : {std::tuple{256, 256, 64}, std::tuple{300, 256, 40}, std::tuple{512, 512, 80}}) {
    SCOPED_TRACE(width);
    EXPECT_EQ(drawn(stride, width, height).px, expected(stride, width, height, unavailable).px);
  }
  // At scale 2 the panel covers rows 8 to 59 and the dots row 54.
  const Canvas big = drawn(512, 512, 80);
  EXPECT_EQ(big.px[7 * 512], kBackground);
  EXPECT_EQ(big.px[8 * 512], 0xC0101018u);
  EXPECT_EQ(big.px[59 * 512], 0xC0101018u);
  EXPECT_EQ(big.px[60 * 512], kBackground);
  // The second dot starts at (512 − 36) / 2 + 12 = 250.
  EXPECT_EQ(big.px[54 * 512 + (512 - 6 * 2 * 3) / 2 + 12], 0xFFFFD24Du) << "the highlighted dot";

  // Releasing and pressing Right again moves on from D to B, which can be played, so the detail
  // shows its profile count and keys.
  filter(0);
  filter(kRight);  // B, available
  const Look available{"BETA", "PROFILE 1/3  A: PLAY  B: BACK", 0xFFF0F0F0, 0xFFF0F0F0, true, 3, 2};
  EXPECT_EQ(drawn(256, 256, 64).px, expected(256, 256, 64, available).px);
}

TEST_F(VariantSelectorTest, OnTheActiveVariantTheArrowsBlinkWithTheFrameCount) {
  register_group();
  const Look playing{"ALPHA", "PLAYING  PROFILE 1", 0xFF6BE06B, 0xFF8A8A96, false, 3, 0};
  Look blinking = playing;
  blinking.arrows = true;
  // Frame count 1 to 15: bit 4 clear; 16 to 31: set.
  for (int frame = 1; frame <= 32; ++frame) {
    filter(0);
    if (frame != 15 && frame != 16 && frame != 32) continue;
    const bool shown = (frame & 16) != 0;
    EXPECT_EQ(drawn(256, 256, 64).px, expected(256, 256, 64, shown ? blinking : playing).px) << frame;
  }
}

TEST_F(VariantSelectorTest, NothingIsDrawnWhileHiddenOrIntoNoBuffer) {
  register_group();
  // Before any filter call the panel is not drawn, though the gate matches.
  EXPECT_EQ(drawn(256, 256, 64).px, Canvas(256, 256, 64).px) << "not yet filtered";
  filter(0);
  // A null buffer or zero width draws nothing.
  snes_variant_selector_draw(nullptr, 1024, 256, 64);
  Canvas none(256, 256, 64);
  snes_variant_selector_draw(none.px.data(), 1024, 0, 64);
  EXPECT_EQ(none.px, Canvas(256, 256, 64).px);
}

}  // namespace
