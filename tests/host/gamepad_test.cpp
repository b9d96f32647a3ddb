/*
 * Tests the gamepad layer. Stick axes become a direction byte through sectors and a dead zone, and
 * triggers become buttons with press and release thresholds. Buttons are looked up in the
 * GamepadMap bindings and set per-player bits in g_pad_buttons, and chord gestures fire once per
 * completion. The device tests attach SDL virtual joysticks and drain SDL's events through
 * HandleDeviceEvent. They check how pads, raw joysticks and the self-test pad take the two slots
 * in g_gamepad, and that unplugging releases held bits. Config, gamepad and hotkey state are reset
 * before and after each test.
 */
#include "host/gamepad.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/dulm_config.h"
#include "host/host_fixture.h"
#include "host/hotkeys.h"
#include "host/sdl_init.h"

namespace {

using host_test::capture;

// Player 1's bits in g_pad_buttons, matching ControllerCommandBits: Up is command 1, Down command
// 2, Select command 5 and Start command 6.
constexpr uint32_t kUp = 0x10, kDown = 0x20, kStartBit = 0x08, kSelectBit = 0x04;

class GamepadTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  // ConfigReset clears the bindings, which is how a test rebinds a button (see 631). Both slots
  // are re-enabled and the dead zone restored so slot choice and stick results do not depend on an
  // earlier test.
  static void reset() {
    ConfigReset();
    GamepadReset();
    hotkeys_reset();
    g_config.enable_gamepad1 = 1;
    g_config.enable_gamepad2 = 1;
    g_config.gamepad_deadzone = kGamepadDeadzoneDefault;
  }
};

// From the cases: 0x10 up, 0x20 down (positive y), 0x40 left, 0x80 right, and a diagonal ORs two
// of them.
struct StickCase {
  int16_t x, y;
  uint8_t direction;
};

// 3277 on one axis counts and 3276 does not, which pins the dead-zone edge. For the sector line,
// 11000/30000 ≈ 0.37 lies below tan 22.5° ≈ 0.41 and stays right, while 14000/30000 ≈ 0.47 lies
// above it and becomes down-right.
TEST_F(GamepadTest, StickSectorsAxesDiagonalsAndDeadZone) {
  const StickCase cases[] = {
      {32767, 0, 0x80},
      {0, 32767, 0x20},
      {-32768, 0, 0x40},
      {0, -32768, 0x10},
      {23170, 23170, 0xA0},
      {-23170, 23170, 0x60},
      {-23170, -23170, 0x50},
      {23170, -23170, 0x90},
      {3000, 1000, 0},
      {3277, 0, 0x80},
      {3276, 0, 0},
      {0, -3277, 0x10},
      // x² + y² = 2³¹ does not fit 32 bits.
      {-32768, -32768, 0x50},
      {-32768, 32767, 0x60},
      // Either side of the sector line 22.5° below right.
      {30000, 11000, 0x80},
      {30000, 14000, 0xA0},
  };
  // Each case is checked twice: through the pure function, and through slot 1's axes 0 and 1. X is
  // set before y, so only the state after both updates is compared. Slot 0 is never fed and must
  // stay at 0.
  for (const StickCase &c : cases) {
    EXPECT_EQ(GamepadStickDirection(c.x, c.y, kGamepadDeadzoneDefault), c.direction) << c.x << "," << c.y;
    HandleGamepadAxisInput(1, 0, c.x);
    HandleGamepadAxisInput(1, 1, c.y);
    EXPECT_EQ(g_gamepad[1].stick_direction, c.direction) << c.x << "," << c.y;
  }
  EXPECT_EQ(g_gamepad[0].stick_direction, 0);
}

// Slot 0's axis 5 is the right trigger and slot 1's axis 4 the left. 14000 from rest stays
// released (press needs 16000), 17000 presses, 13000 stays held (release needs below 12000), and
// 11000 releases.
TEST_F(GamepadTest, TriggerPressesAt16000AndReleasesBelow12000) {
  const int16_t travel[] = {0, 14000, 17000, 13000, 11000};
  const bool held[] = {false, false, true, true, false};
  for (int i = 0; i < 5; ++i) {
    HandleGamepadAxisInput(0, 5, travel[i]);
    HandleGamepadAxisInput(1, 4, travel[i]);
    EXPECT_EQ((g_gamepad[0].held >> kPadButtonRightTrigger) & 1, held[i]) << travel[i];
    EXPECT_EQ((g_gamepad[1].held >> kPadButtonLeftTrigger) & 1, held[i]) << travel[i];
  }
}

// The press looks up Up. Rebinding the button to Down before the release must not change what the
// release clears: it ends Up, and only the next press starts Down. A repeated press with no change
// leaves g_pad_buttons as it was.
TEST_F(GamepadTest, ButtonReleaseEndsTheCommandItsPressStarted) {
  GamepadMap_Add(0, 0, kCmdControlsP1);  // player 1's south button: Up
  HandleGamepadInput(0, 0, true);
  EXPECT_EQ(g_pad_buttons, kUp);
  HandleGamepadInput(0, 0, true);  // no change, no new lookup
  ConfigReset();
  GamepadMap_Add(0, 0, kCmdControlsP1 + 1);  // now Down
  HandleGamepadInput(0, 0, false);
  EXPECT_EQ(g_pad_buttons, 0u);
  HandleGamepadInput(0, 0, true);
  EXPECT_EQ(g_pad_buttons, kDown);

  // The second slot looks up player 2's bindings and sets player 2's bits.
  GamepadMap_Add(kGamepadP2Offset + 6, 0, kCmdControlsP2 + 5);  // Start
  HandleGamepadInput(1, 6, true);
  EXPECT_EQ(g_pad_buttons, kDown | kStartBit << kInputPlayer2Shift);
  HandleGamepadInput(1, 6, false);
  // An unbound button is still recorded in the slot's held mask, though it sets no command bit.
  HandleGamepadInput(1, 7, true);  // unbound: held, no command
  EXPECT_EQ(g_pad_buttons, kDown);
  EXPECT_EQ(g_gamepad[1].held, 1u << 7);
}

// While g_overlay_modal is set, neither the press nor the release of a pad hotkey raises
// g_rewind_hotkey. After the overlay ends, a fresh press does.
TEST_F(GamepadTest, PadHotkeysWaitWhileAnOverlayRuns) {
  GamepadMap_Add(kSdlGamepadButtonRightStick, 0, kCmdRewind);
  g_overlay_modal = true;
  HandleGamepadInput(0, kSdlGamepadButtonRightStick, true);
  HandleGamepadInput(0, kSdlGamepadButtonRightStick, false);
  EXPECT_FALSE(g_rewind_hotkey);
  g_overlay_modal = false;
  HandleGamepadInput(0, kSdlGamepadButtonRightStick, true);
  EXPECT_TRUE(g_rewind_hotkey);
}

// Commands 1 to 12 map to player 1's twelve bits in the order of the table, and 13 to 24 to the
// same bits shifted 12 for player 2. Commands 0 and 25 fall outside and give no bit.
TEST_F(GamepadTest, ControllerCommandBits) {
  const uint32_t p1[12] = {1u << 4, 1u << 5, 1u << 6, 1u << 7, 1u << 2,  1u << 3,
                           1u << 8, 1u << 0, 1u << 9, 1u << 1, 1u << 10, 1u << 11};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(InputBitForCommand(1 + i), p1[i]);
    EXPECT_EQ(InputBitForCommand(13 + i), p1[i] << 12);
  }
  EXPECT_EQ(InputBitForCommand(0), 0u);
  EXPECT_EQ(InputBitForCommand(25), 0u);
}

struct GestureCase {
  const char *text;
  uint16_t buttons;
  uint32_t clicks;
  bool enabled;
  const char *message;  // expected on standard error; "" none
};

// Names are lowercased and blanks around "+" ignored. Empty text uses the default Select+R3
// (buttons 0x4, stick clicks 0x100). A single word is not a usable chord and falls back to the
// default with a message. An unknown name is reported cut to 23 characters, and "none" in any case
// clears both masks and disables the gesture.
TEST_F(GamepadTest, GestureConfiguration) {
  const std::string refused = "is not a usable gesture; using Select+R3\n";
  const GestureCase cases[] = {
      {"Select+R3", 0x4, 0x100, true, ""},
      {"  Select + R3 ", 0x4, 0x100, true, ""},
      {"select+r3", 0x4, 0x100, true, ""},
      {"", 0x4, 0x100, true, ""},
      {"Back+Start+L3", 0xC, 0x80, true, ""},
      {"a+b+x+y+l+r+up+down+left+right", 0xFF3, 0, true, ""},
      {"Select R3", 0x4, 0x100, true, "[rewind] \"select r3\" is not a usable gesture; using Select+R3\n"},
      {"R3", 0x4, 0x100, true, "[rewind] \"r3\" is not a usable gesture; using Select+R3\n"},
      {"Start+Turbo", 0x4, 0x100, true,
       "[rewind] unknown button \"turbo\" in [Controller] RewindGesture\n"
       "[rewind] \"start+turbo\" is not a usable gesture; using Select+R3\n"},
      {"Start+abcdefghijklmnopqrstuvwxyz+A", 0x4, 0x100, true,
       "[rewind] unknown button \"abcdefghijklmnopqrstuvw\" in [Controller] "
       "RewindGesture\n"},
      {"none", 0, 0, false, "[rewind] pad gesture disabled ([Controller] RewindGesture = none)\n"},
      {"NONE", 0, 0, false, "[rewind] pad gesture disabled ([Controller] RewindGesture = none)\n"},
  };
  for (const GestureCase &c : cases) {
    // Every field starts non-zero, so each one must be written by the call; latched must come out
    // 0.
    PadGesture gesture{0xFFFF, 0xFFFF, 1, 1};
    const auto output =
        capture([&] { PadGestureConfigure(&gesture, c.text, kRewindGestureDefault, "rewind", "RewindGesture"); });
    EXPECT_EQ(gesture.buttons, c.buttons) << c.text;
    EXPECT_EQ(gesture.stick_clicks, c.clicks) << c.text;
    EXPECT_EQ(gesture.enabled, c.enabled) << c.text;
    EXPECT_EQ(gesture.latched, 0) << c.text;
    // The expected message must be a prefix of standard error; an empty one is checked exactly
    // just below.
    EXPECT_EQ(output.err.find(c.message), 0u) << c.text << ": " << output.err;
    if (*c.message == '\0') {
      EXPECT_EQ(output.err, "") << c.text;
    }
  }
}

// The result is the number of words read. A blank does not separate, so "select r3" is one word,
// and a trailing "+" adds none. An unknown word makes the whole result -1.
TEST_F(GamepadTest, GestureParseCountsWords) {
  const struct {
    const char *text;
    int count;
  } cases[] = {{"select+r3", 2}, {"select r3", 1}, {" a + b +x", 3}, {"select+", 1}, {"select+foo+r3", -1}};
  for (const auto &c : cases) {
    PadGesture gesture{};
    uint32_t clicks = 0;
    capture([&] { EXPECT_EQ(PadGestureParse(c.text, &gesture, &clicks, "t", "K"), c.count) << c.text; });
  }
}

// R3 held on slot 0 supplies the stick click. Select completes the chord and fires; the next step,
// with Up added, does not fire again. Only after Select is let go does pressing it once more fire.
TEST_F(GamepadTest, GestureFiresOnceWhenTheChordCompletes) {
  capture(
      [] { PadGestureConfigure(&g_rewind_gesture, "Select+R3", kRewindGestureDefault, "rewind", "RewindGesture"); });
  g_gamepad[0].held = kPadHeldRightStick;
  const struct {
    uint32_t buttons;
    bool fires;
  } iterations[] = {{0, false}, {kSelectBit, true}, {kSelectBit | kUp, false}, {kUp, false}, {kSelectBit, true}};
  for (const auto &it : iterations) EXPECT_EQ(PadGestureFires(&g_rewind_gesture, it.buttons), it.fires);
  g_gamepad[0].held = 0;
  // With no stick click held, even every button bit fails: R3 is part of the chord.
  EXPECT_FALSE(PadGestureFires(&g_rewind_gesture, 0xFFF));

  capture(
      [] { PadGestureConfigure(&g_launcher_gesture, "none", kLauncherGestureDefault, "launcher", "LauncherGesture"); });
  EXPECT_FALSE(PadGestureFires(&g_launcher_gesture, 0xFFFFFFFF));
}

// Virtual gamepads under SDL's own joystick layer: no display needed.
class GamepadDeviceTest : public GamepadTest {
 protected:
  // Draining the events pending after start-up lets each test's first pump see only its own
  // devices.
  void SetUp() override {
    GamepadTest::SetUp();
    ASSERT_TRUE(sdl_init(kSdlInitGamepad)) << sdl_get_error();
    pump();
  }
  void TearDown() override {
    // Quitting both subsystems drops this test's virtual joysticks before the next test starts.
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
    GamepadTest::TearDown();
  }
  struct Pad {
    SdlJoystickId id;
    SdlJoystick *joystick;
  };
  // One button more than the gamepad layout, so raw button kSdlGamepadButtonCount exists and can
  // be shown to be ignored. A player index of -1 reports none, and gamepad false makes a raw
  // joystick.
  static Pad attach(const char *name, int player_index, bool gamepad = true) {
    const SdlJoystickId id = sdl_attach_virtual_joystick(name, 6, kSdlGamepadButtonCount + 1, gamepad);
    EXPECT_NE(id, kSdlJoystickNone) << sdl_get_error();
    SdlJoystick *joystick = sdl_open_joystick(id);
    EXPECT_NE(joystick, nullptr) << sdl_get_error();
    sdl_set_joystick_player_index(joystick, player_index);
    return {id, joystick};
  }
  // Hands every pending event to the gamepad code; what it did on standard
  // output.
  static std::string pump() {
    return capture([] {
             SdlEvent event;
             while (sdl_poll_event(&event)) {
               // The device event types are assumed to sort at or after kGamepadAdded;
               // HandleDeviceEvent must claim exactly those.
               const bool device = event.type >= SdlEventType::kGamepadAdded;
               EXPECT_EQ(HandleDeviceEvent(event), device);
             }
           })
        .out;
  }
};

// A pad reporting index 0 goes to slot 0 ("player 1"), and one with no index takes the first free
// slot. With both slots full, the message says "player 0" and the pad gets no slot.
TEST_F(GamepadDeviceTest, SlotsFollowPlayerIndexAndFreeSlots) {
  const Pad first = attach("first", 0);
  EXPECT_EQ(pump(), "Found controller 'first' assigning to player 1\n");
  const Pad second = attach("second", -1);
  EXPECT_EQ(pump(), "Found controller 'second' assigning to player 2\n");
  const Pad third = attach("third", -1);
  EXPECT_EQ(pump(), "Found controller 'third' assigning to player 0\n");
  EXPECT_EQ(g_gamepad[0].instance, first.id);
  EXPECT_EQ(g_gamepad[1].instance, second.id);

  // A pad reporting player index 0 takes slot 0 over.
  const Pad fourth = attach("fourth", 0);
  EXPECT_EQ(pump(), "Found controller 'fourth' assigning to player 1\n");
  EXPECT_EQ(g_gamepad[0].instance, fourth.id);
  EXPECT_EQ(g_gamepad[0].player, 0);
  // raw 0: this slot holds a mapped gamepad, not a raw joystick.
  EXPECT_EQ(g_gamepad[0].raw, 0);

  // Buttons of slotted pads reach their slot; the pad without a slot does
  // nothing.
  GamepadMap_Add(kSdlGamepadButtonBack, 0, kCmdControlsP1 + 4);  // Select
  GamepadMap_Add(kGamepadP2Offset + kSdlGamepadButtonSouth, 0,
                 kCmdControlsP2 + 7);  // B
  sdl_set_joystick_virtual_button(fourth.joystick, kSdlGamepadButtonBack, true);
  sdl_set_joystick_virtual_button(second.joystick, kSdlGamepadButtonSouth, true);
  sdl_set_joystick_virtual_button(third.joystick, kSdlGamepadButtonDpadUp, true);
  pump();
  EXPECT_EQ(g_gamepad[0].held, 1u << kSdlGamepadButtonBack);
  EXPECT_EQ(g_gamepad[1].held, 1u << kSdlGamepadButtonSouth);

  // Unplugging frees the slot and ends what its buttons held.
  EXPECT_EQ(g_pad_buttons, kSelectBit | 1u << kInputPlayer2Shift);
  ASSERT_TRUE(sdl_detach_virtual_joystick(second.id));
  ASSERT_TRUE(sdl_detach_virtual_joystick(fourth.id));
  pump();
  EXPECT_EQ(g_gamepad[0].instance, kSdlJoystickNone);
  EXPECT_EQ(g_gamepad[1].instance, kSdlJoystickNone);
  EXPECT_EQ(g_pad_buttons, 0u);
}

// The pad claims slot 1 by its index, so the raw stick gets slot 0. A second raw stick finds no
// slot and, unlike a gamepad, prints nothing.
TEST_F(GamepadDeviceTest, RawJoysticksTakeTheFirstFreeSlot) {
  const Pad pad = attach("pad", 1);
  const Pad stick = attach("stick", -1, false);
  EXPECT_EQ(pump(),
            "Found controller 'pad' assigning to player 2\n"
            "Found unmapped raw joystick 'stick' assigning to player 1\n");
  EXPECT_EQ(g_gamepad[0].raw, 1);
  EXPECT_EQ(g_gamepad[0].instance, stick.id);
  EXPECT_EQ(sdl_get_joystick_id(g_gamepad[0].joystick), stick.id);
  attach("second stick", -1, false);
  EXPECT_EQ(pump(), "");  // no free slot

  // Raw buttons 0-14 are the gamepad's; joystick events of a gamepad slot are
  // left to its gamepad events.
  for (int button : {3, kSdlGamepadButtonCount}) sdl_set_joystick_virtual_button(stick.joystick, button, true);
  sdl_set_joystick_virtual_button(pad.joystick, 2, true);
  pump();
  EXPECT_EQ(g_gamepad[0].held, 1u << 3);
  EXPECT_EQ(g_gamepad[1].held, 1u << 2);

  ASSERT_TRUE(sdl_detach_virtual_joystick(stick.id));
  pump();
  EXPECT_EQ(g_gamepad[0].instance, kSdlJoystickNone);
  // Detaching clears both the instance and the joystick handle of the raw slot.
  EXPECT_EQ(g_gamepad[0].joystick, nullptr);
}

// A disabled slot is skipped even when the pad's index names it: index 0 lands in slot 2, and with
// both disabled the pad gets none.
TEST_F(GamepadDeviceTest, DisabledSlotsAreSkipped) {
  g_config.enable_gamepad1 = 0;
  attach("first", 0);
  EXPECT_EQ(pump(), "Found controller 'first' assigning to player 2\n");
  g_config.enable_gamepad2 = 0;
  attach("second", 1);
  EXPECT_EQ(pump(), "Found controller 'second' assigning to player 0\n");
}

// The self-test pad takes slot 0 while a physical pad keeps slot 1. A later pad asking for index 0
// is shut out without a message.
TEST_F(GamepadDeviceTest, SelftestPadTakesSlotZeroAndShutsOthersOut) {
  const Pad physical = attach("physical", 1);
  EXPECT_EQ(pump(), "Found controller 'physical' assigning to player 2\n");
  SdlJoystick *pad = GamepadAttachSelftestPad("tarvix self-test pad");
  ASSERT_NE(pad, nullptr) << sdl_get_error();
  EXPECT_EQ(pump(), "Found controller 'tarvix self-test pad' assigning to player 1\n");
  attach("late", 0);
  EXPECT_EQ(pump(), "");
  EXPECT_EQ(g_gamepad[0].instance, sdl_get_joystick_id(pad));
  EXPECT_EQ(g_gamepad[1].instance, physical.id);

  // Back + right shoulder: Select + R, the bindings the self-test relies on.
  GamepadMap_Add(kSdlGamepadButtonBack, 0, kCmdControlsP1 + 4);
  GamepadMap_Add(kSdlGamepadButtonRightShoulder, 0, kCmdControlsP1 + 11);
  sdl_set_joystick_virtual_button(pad, kSdlGamepadButtonBack, true);
  sdl_set_joystick_virtual_button(pad, kSdlGamepadButtonRightShoulder, true);
  pump();
  // Select plus the R bit, both held and released through the self-test pad's virtual buttons.
  EXPECT_EQ(g_pad_buttons, kSelectBit | kInputR);
  sdl_set_joystick_virtual_button(pad, kSdlGamepadButtonBack, false);
  sdl_set_joystick_virtual_button(pad, kSdlGamepadButtonRightShoulder, false);
  pump();
  EXPECT_EQ(g_pad_buttons, 0u);
}

// The listing prints the joystick count and both enable flags, with a hint when there are none.
// Devices whose added events were never pumped are found by the listing itself, which assigns them
// as it goes: the raw one lands in slot 2.
TEST_F(GamepadDeviceTest, StartupListing) {
  EXPECT_EQ(capture([] { GamepadListDevices(); }).out,
            "[Gamepad] SDL reports 0 joystick(s). enable_gamepad=[1,1]\n"
            "[Gamepad] No gamepads detected: the keyboard plays; a gamepad plugged in later is picked up.\n");
  attach("listed", -1);
  attach("raw", -1, false);
  // The added events are not handled: the listing finds the devices.
  EXPECT_EQ(capture([] { GamepadListDevices(); }).out,
            "[Gamepad] SDL reports 2 joystick(s). enable_gamepad=[1,1]\n"
            "[Gamepad]   #0 name=listed is_game_controller=1\n"
            "Found controller 'listed' assigning to player 1\n"
            "[Gamepad]   #1 name=raw is_game_controller=0\n"
            "Found unmapped raw joystick 'raw' assigning to player 2\n");
}

}  // namespace
