/*
 * Tests two sprite routines in bank C1, called long with D pointing at the sprite's slot. The
 * uploading sprite ($4132) cycles a palette step depending on its subtype, and the scripted sprite
 * ($41EB) switches its animation by its hit points. place_tables fills the fixture's cartridge
 * with their guest code, the transfer queue, one-frame animations, the palette loader's
 * per-subtype sets and the attribute table. Each behaviour test places the sprite and runs it
 * frame by frame. The yield tests prepare each state path and check which block starts yield.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <vector>

#include "foe_kit.h"
#include "game/game_routines.h"
#include "runtime/recomp_stack.h"
#include "support/game_kit.h"
#include "support/guest_code.h"

namespace {

// The sprite uses the second main-pool slot.
constexpr uint16_t kSprite = pool::kMain + 0x50;
constexpr uint16_t kUploadCount = 0x00D0;
constexpr uint8_t kAnimPtr = 0x10, kAnimSet = 0x12, kOamAttr = 0x14, kFrameTimer = 0x16, kFrameCtrl = 0x17,
                  kHitPoints = 0x35, kCycleTimer = 0x3A, kPaletteStep = 0x3B;
// Each animation of the two kinds' sets a first frame of its own.
constexpr uint16_t kUploadingFrames = 0xA000, kScriptedFrames = 0xA100;
// The scripted sprite's sprite attributes by subtype, at $A098 of the object
// code's data bank ($80).
constexpr uint32_t kAttributeTable = 0xC0A098;
// Indexed by subtype; subtype 2 must end with $25 after initialisation.
constexpr uint8_t kAttributes[] = {0x21, 0x23, 0x25, 0x27, 0x29, 0x2B, 0x2D, 0x2F};
// The uploading sprite's palette sets by subtype, at $A058 of that bank;
// set kPaletteSets[s] copies the colour kColour(s) to colour $10 + s.
constexpr uint32_t kPaletteTable = 0xC0A058;
constexpr uint8_t kPaletteSets[] = {0x31, 0x34, 0x32, 0x37, 0x33, 0x36, 0x35, 0x30};
// Each subtype gets a distinct colour, for example subtype 2 gets $0421 * 3 = $0C63, so a wrong
// set would show in the palette.
constexpr uint16_t kColour(int subtype) { return uint16_t(0x0421 * (subtype + 1)); }
constexpr uint16_t kColours = 0x0300;

class SpriteObjects : public FoeFixture {
 protected:
  void place_tables() override {
    walk_every_scenario(true);  // the cartridge holds our guest code of the routines under test
    guest_code::transfer_queue(cart);
    // The uploading set ($65) uses frame duration 1 and the scripted set ($45) uses duration 5;
    // the tests' kAnimSet presets must match these set numbers.
    foe_kit::one_frame_animations(cart, 0x65, 0x80, 1, kUploadingFrames);  // every tick loads the frame again
    foe_kit::one_frame_animations(cart, 0x45, 0x00, 5, kScriptedFrames);
    guest_code::palette_loader(cart);
    guest_code::sprite_objects(cart);
    cart.poke(kAttributeTable, std::vector<uint8_t>(std::begin(kAttributes), std::end(kAttributes)));
    cart.poke(kPaletteTable, std::vector<uint8_t>(std::begin(kPaletteSets), std::end(kPaletteSets)));
    for (int subtype = 0; subtype < 8; ++subtype) {
      // The loader's set table at $8312, one record per set (one colour from
      // bank $D6, then the end), the colour itself.
      const uint16_t record = uint16_t(0x9900 + 8 * subtype), colour = uint16_t(0x9A00 + 2 * subtype);
      // The set number is used as a word index into the loader's table. Subtype 2 has set $32,
      // whose pointer is at $C08312 + $64 and points to record $9910. Its colour $0C63, read from
      // $D69A04, goes to colour $12, at $0300 + 2 * $12.
      cart.poke16(0xC08312 + 2 * kPaletteSets[subtype], record);
      cart.poke(0xC00000 | record, {0x01, uint8_t(colour), uint8_t(colour >> 8), uint8_t(0x10 + subtype), 0x00});
      cart.poke16(0xD60000 | colour, kColour(subtype));
    }
  }
  static void place(uint8_t subtype) {
    // The sprite is placed at ($0080, $0080) with state 0, so the first run initialises it.
    place_object(kSprite, 0, 0x0080, 0x0080);
    set_object(kSprite, field::kSubtype, subtype);
  }
  static uint32_t run(RecompFunc kind) {
    set_widths(1, 1);
    g_cpu.D = kSprite;
    return call_long(kind, 0xC1);
  }
};

TEST_F(SpriteObjects, UploadingSpriteCyclesItsPaletteBySubtype) {
  struct Case {
    uint8_t subtype;
    int period;          // frames per palette step, 0: none
    int steps;           // steps of the cycle
  } cases[] = {{0, 8, 4}, {6, 8, 4}, {5, 32, 3}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {7, 0, 0}};
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(int(c.subtype));
    place(c.subtype);
    EXPECT_EQ(run(bank_C1_4132_M1X1), 0u);
    EXPECT_EQ(g_ram[kSprite + field::kState], 1);
    EXPECT_EQ(g_ram[kSprite + kOamAttr], 0x27);
    EXPECT_EQ(word_at(kSprite + 0x21), 0x8FC4);
    EXPECT_EQ(word_at(kSprite + kAnimPtr), foe_kit::own_frame(kUploadingFrames, c.subtype)) << "its subtype's animation";
    EXPECT_EQ(word_at(kColours + 2 * (0x10 + c.subtype)), kColour(c.subtype)) << "the palette set of its subtype";
    // The upload count is measured from after the initialising run, so that run's uploads are not
    // counted.
    const uint8_t uploads_at_start = g_ram[kUploadCount];
    std::vector<uint8_t> steps;
    for (int frame = 1; frame <= 100; ++frame) {
      EXPECT_EQ(run(bank_C1_4132_M1X1), 0u);
      if (frame == 1) {
        // After the first tick, a cycling subtype's timer reads $FF, and a non-cycling subtype's
        // reads 0.
        EXPECT_EQ(g_ram[kSprite + kCycleTimer], c.period ? 0xFF : 0x00);
      }
      // Records the step only when it changes, so the vector holds the sequence of steps rather
      // than one entry per frame.
      if (steps.empty() || steps.back() != g_ram[kSprite + kPaletteStep]) steps.push_back(g_ram[kSprite + kPaletteStep]);
      if (frame == 8 && c.period == 8) {
        EXPECT_EQ(g_ram[kSprite + kPaletteStep], 1);
        // Step 1 raises the attribute byte from $27 to $29.
        EXPECT_EQ(g_ram[kSprite + kOamAttr], 0x29);
      }
    }
    if (c.period == 8) {
      // Period 8 over 100 frames steps at frames 8, 16, …, 96, which is 12 changes after the
      // starting 0.
      EXPECT_EQ(steps, (std::vector<uint8_t>{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0}));
    } else if (c.period == 32) {
      // Period 32 steps at frames 32, 64 and 96, so the sequence is 0, 1, 2 and wraps back to 0.
      EXPECT_EQ(steps, (std::vector<uint8_t>{0, 1, 2, 0}));
    } else {
      EXPECT_EQ(steps, std::vector<uint8_t>{0});
      EXPECT_EQ(g_ram[kSprite + kOamAttr], 0x27);
    }
    const bool uploads = c.subtype == 3 || c.subtype == 5;
    // Only subtypes 3 and 5 queue an upload, one per frame, so 100 over the 100 frames.
    EXPECT_EQ(g_ram[kUploadCount] - uploads_at_start, uploads ? 100 : 0);
  }
}

TEST_F(SpriteObjects, ScriptedSpriteIsSteeredByItsHitPoints) {
  place(2);
  // The initialising pass moves the sprite from ($0080, $0080) to ($0018, $00B0) and loads the
  // duration-5 frame.
  EXPECT_EQ(run(bank_C1_41EB_M1X1), 0u);
  EXPECT_EQ(word_at(kSprite + field::kX), 0x0018);
  EXPECT_EQ(word_at(kSprite + field::kY), 0x00B0);
  EXPECT_EQ(g_ram[kSprite + field::kVisible], 0) << "no drawing in the first frame";
  EXPECT_EQ(g_ram[kSprite + kFrameTimer], 5);
  EXPECT_EQ(g_ram[kSprite + kOamAttr], kAttributes[2]) << "the attributes of its subtype";
  EXPECT_EQ(word_at(kSprite + kAnimPtr), foe_kit::own_frame(kScriptedFrames, 2)) << "and its animation";

  // Setting bit 7 of the hit points switches to animation 6 and substate 1 in the same pass.
  set_object(kSprite, kHitPoints, 0x80);
  EXPECT_EQ(run(bank_C1_41EB_M1X1), 0u);
  EXPECT_EQ(g_ram[kSprite + field::kSubstate], 1);
  EXPECT_EQ(word_at(kSprite + kAnimPtr), foe_kit::own_frame(kScriptedFrames, 6));
  EXPECT_EQ(g_ram[kSprite + kFrameTimer], 4) << "started and ticked in one frame";

  // With the hit points at zero and frame control bit 7 set, the frame timer stops and the sprite
  // is drawn ($81).
  set_object(kSprite, kHitPoints, 0x00);
  set_object(kSprite, kFrameCtrl, 0x80);
  EXPECT_EQ(run(bank_C1_41EB_M1X1), 0u);
  EXPECT_EQ(g_ram[kSprite + kFrameTimer], 4) << "held on its end frame";
  EXPECT_EQ(g_ram[kSprite + field::kVisible], 0x81);

  set_object(kSprite, field::kSubtype, 5);
  EXPECT_EQ(run(bank_C1_41EB_M1X1), 0u);
  EXPECT_EQ(g_ram[kSprite + kFrameTimer], 3) << "subtype 5 always animates";
  set_object(kSprite, field::kSubtype, 2);
  // Subtype 2 with non-zero hit points resumes ticking, from 3 to 2.
  set_object(kSprite, kHitPoints, 0x01);
  EXPECT_EQ(run(bank_C1_41EB_M1X1), 0u);
  EXPECT_EQ(g_ram[kSprite + kFrameTimer], 2);
}

TEST_F(SpriteObjects, UploadingSpriteYieldsWhereTheGuestWould) {
  struct Case {
    const char *what;
    uint8_t state, subtype, timer, step;
    std::set<uint32_t> blocks;
  } cases[] = {
      {"initialisation", 0, 3, 0, 0, {0xC14132, 0xC14136, 0xC1415A, 0xC14160, 0xC14164}},
      {"subtype 0 steps its palette", 1, 0, 1, 3, {0xC14132, 0xC14165, 0xC141A8, 0xC141AC, 0xC141BA, 0xC141BE}},
      {"subtype 6 between steps", 1, 6, 5, 0, {0xC14165, 0xC141A8, 0xC141AC, 0xC141BA}},
      {"subtype 5 wraps its step", 1, 5, 1, 2, {0xC14165, 0xC141A8, 0xC141AC, 0xC141B6, 0xC141BA}},
      {"subtype 5 steps", 1, 5, 1, 0, {0xC14165, 0xC141A8}},
      {"subtype 5 between steps", 1, 5, 5, 0, {0xC14165, 0xC141A8}},
      {"subtype 3 uploads", 1, 3, 1, 0, {0xC14165, 0xC141A8, 0xC141AC, 0xC141B6, 0xC141BA, 0xC141BE}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each preparation skips initialisation for state 1 by presetting the animation set, the
    // attributes, the cycle timer and the step that the initialising pass would set.
    const auto prepare = [&c] {
      place(c.subtype);
      set_object(kSprite, field::kState, c.state);
      set_object(kSprite, kAnimSet, 0x65);
      set_object(kSprite, kOamAttr, 0x27);
      set_object(kSprite, kCycleTimer, c.timer);
      set_object(kSprite, kPaletteStep, c.step);
    };
    const std::set<uint32_t> at = expect_block_equivalence(cart, bank_C1_4132_M1X1, 0xC1, prepare);
    // A case's listed blocks must all be among the yield points; other blocks on the path may
    // yield too.
    for (const uint32_t block : c.blocks) EXPECT_TRUE(at.count(block)) << std::hex << block;
  }
  expect_sites_hold({0xC14132});
}

TEST_F(SpriteObjects, ScriptedSpriteYieldsWhereTheGuestWould) {
  struct Case {
    const char *what;
    uint8_t state, substate, subtype, hit_points, frame_ctrl;
    std::set<uint32_t> blocks;
  } cases[] = {
      {"initialisation", 0, 0, 2, 0, 0, {0xC141EB, 0xC141EF, 0xC1421A}},
      {"subtype 5", 1, 0, 5, 0, 0x80, {0xC141EB, 0xC1421B, 0xC14230, 0xC14234, 0xC14238}},
      {"switched to animation 6", 1, 0, 2, 0x80, 0, {0xC1421B, 0xC14239, 0xC14245, 0xC14249, 0xC1424D}},
      {"on animation 6", 1, 1, 2, 0x80, 0, {0xC14239, 0xC14245}},
      {"kept animating", 1, 0, 2, 0x01, 0x80, {0xC1421B, 0xC14230}},
      {"held on its end frame", 1, 0, 2, 0x00, 0x80, {0xC14227, 0xC1422B, 0xC1422F}},
      {"animating to its end frame", 1, 0, 2, 0x00, 0x00, {0xC14227, 0xC14230}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const auto prepare = [&c] {
      place(c.subtype);
      set_object(kSprite, field::kState, c.state);
      set_object(kSprite, field::kSubstate, c.substate);
      set_object(kSprite, kAnimSet, 0x45);
      set_object(kSprite, kHitPoints, c.hit_points);
      set_object(kSprite, kFrameCtrl, c.frame_ctrl);
    };
    const std::set<uint32_t> at = expect_block_equivalence(cart, bank_C1_41EB_M1X1, 0xC1, prepare);
    for (const uint32_t block : c.blocks) EXPECT_TRUE(at.count(block)) << std::hex << block;
  }
  expect_sites_hold({0xC141EB});
}

}  // namespace
