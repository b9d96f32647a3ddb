/*
 * Two pad slots take devices as they are found. OpenOneGamepad and OpenOneJoystick place a device
 * by its instance id, and HandleDeviceEvent routes later events to the slot holding that id.
 * Button changes go through HandleGamepadInput, which binds a command on press and ends that same
 * command on release, either as a bit of g_pad_buttons or through HandleCommand. Left-stick axes
 * become d-pad bits in the slot, and triggers become buttons 15 and 16. Pad gestures are parsed
 * from text into a chord and tested once per iteration behind a latch, so each completion fires
 * once.
 */
#include "host/gamepad.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "host/dulm_config.h"
#include "host/hotkeys.h"
#include "host/sdl_init.h"

namespace {

// A free slot has no instance and keeps its own index as player; every other field is zero.
constexpr GamepadSlot free_slot(uint8_t index) {
  GamepadSlot slot{};
  slot.instance = kSdlJoystickNone;
  slot.player = index;
  return slot;
}

// The stick's sector, counted clockwise from up, as d-pad bits.
constexpr uint8_t kSegmentToButtons[8] = {0x10, 0x90, 0x80, 0xA0, 0x20, 0x60, 0x40, 0x50};
// Trigger travel in axis units: pressed from the first, released below the
// second.
constexpr int16_t kTriggerPress = 16000;
// Between the two thresholds a trigger keeps its state, so a value wavering around one of them
// does not toggle the button: 14000 leaves it pressed or released as before.
constexpr int16_t kTriggerRelease = 12000;

// Gesture words with their input-word bits; "select" and "back" are one button.
struct GestureName {
  const char *word;
  uint16_t bit;
};
constexpr GestureName kNames[] = {{"b", 1 << 0},     {"y", 1 << 1},  {"select", 1 << 2}, {"back", 1 << 2},
                                  {"start", 1 << 3}, {"up", 1 << 4}, {"down", 1 << 5},   {"left", 1 << 6},
                                  {"right", 1 << 7}, {"a", 1 << 8},  {"x", 1 << 9},      {"l", 1 << 10},
                                  {"r", 1 << 11}};
constexpr int kGestureTextMax = 63;
// Longer words are cut to this length, which matches no name.
constexpr int kGestureWordMax = 23;

SdlJoystickId s_selftest_id = kSdlJoystickNone;

bool selftest_pad_exists() { return s_selftest_id != kSdlJoystickNone; }

bool slot_enabled(int slot) { return (slot == 0 ? g_config.enable_gamepad1 : g_config.enable_gamepad2) != 0; }

// The none id is turned away first, because free slots hold it as their instance and would
// otherwise match.
int slot_of(SdlJoystickId instance) {
  if (instance == kSdlJoystickNone) return -1;
  for (int i = 0; i < 2; ++i) {
    if (g_gamepad[i].instance == instance) return i;
  }
  return -1;
}

// Slot 0 is preferred; the result is -1 when both slots are disabled or taken.
int first_enabled_free_slot() {
  for (int i = 0; i < 2; ++i) {
    if (slot_enabled(i) && g_gamepad[i].instance == kSdlJoystickNone) return i;
  }
  return -1;
}

// A device already in a slot, or any device but the self-test pad while it
// exists, is not taken again.
bool refused(SdlJoystickId instance) {
  return slot_of(instance) >= 0 || (selftest_pad_exists() && instance != s_selftest_id);
}

// The self-test pad goes to slot 0 unconditionally. A device reporting player index 0 or 1 gets
// that slot when it is enabled; any other device gets the first enabled free slot, or -1.
int gamepad_slot_for(SdlJoystickId instance, int player_index) {
  if (instance == s_selftest_id) return 0;
  if ((player_index == 0 || player_index == 1) && slot_enabled(player_index)) return player_index;
  return first_enabled_free_slot();
}

// Buttons still down end their commands first, so an unplugged pad leaves
// no controller bit set.
void free_slot_of_removed_device(int slot) {
  for (int n = 0; n < kPadButtonCount; ++n) {
    // Each held button is released through HandleGamepadInput, so the command bound at its press
    // ends.
    if (g_gamepad[slot].held & (1u << n)) HandleGamepadInput(slot, n, false);
  }
  g_gamepad[slot] = free_slot(uint8_t(slot));
}

const char *or_null_text(const char *text) { return text ? text : "(null)"; }

}  // namespace

uint32_t g_input_state;
uint32_t g_pad_buttons;
GamepadSlot g_gamepad[2] = {free_slot(0), free_slot(1)};
PadGesture g_rewind_gesture;
PadGesture g_launcher_gesture;
bool g_overlay_modal;

void OpenOneGamepad(SdlJoystickId id) {
  if (!sdl_is_gamepad(id)) return OpenOneJoystick(id);
  SdlGamepad *gamepad = sdl_open_gamepad(id);
  if (!gamepad) {
    std::fprintf(stderr, "Could not open gamepad %d: %s\n", int(id), sdl_get_error());
    return;
  }
  const SdlJoystickId instance = sdl_get_gamepad_id(gamepad);
  // A device already placed, or any other device while the self-test pad exists, has its handle
  // closed again.
  if (refused(instance)) return sdl_close_gamepad(gamepad);
  const int slot = gamepad_slot_for(instance, sdl_get_gamepad_player_index(gamepad));
  std::printf("Found controller '%s' assigning to player %d\n", or_null_text(sdl_get_gamepad_name(gamepad)), slot + 1);
  if (slot < 0) return;
  // The slot keeps only the instance id; joystick stays null and raw stays 0, since gamepad events
  // are matched by id.
  g_gamepad[slot] = free_slot(uint8_t(slot));
  g_gamepad[slot].instance = instance;
}

void OpenOneJoystick(SdlJoystickId id) {
  // Gamepads are left to OpenOneGamepad, so a device is not taken through both paths.
  if (sdl_is_gamepad(id)) return;
  SdlJoystick *joystick = sdl_open_joystick(id);
  if (!joystick) {
    std::fprintf(stderr, "Could not open raw joystick %d: %s\n", int(id), sdl_get_error());
    return;
  }
  const SdlJoystickId instance = sdl_get_joystick_id(joystick);
  const int slot = refused(instance) ? -1 : first_enabled_free_slot();
  if (slot < 0) return sdl_close_joystick(joystick);
  GamepadSlot &s = g_gamepad[slot];
  s = free_slot(uint8_t(slot));
  // The slot holds the raw handle, which the joystick-removed event closes.
  s.joystick = joystick;
  s.raw = 1;
  s.instance = instance;
  std::printf("Found unmapped raw joystick '%s' assigning to player %d\n",
              or_null_text(sdl_get_joystick_name(joystick)), slot + 1);
}

bool HandleDeviceEvent(const SdlEvent &event) {
  const int slot = slot_of(event.which);
  // Joystick events act only on slots opened as raw joysticks, so a device in a gamepad slot is
  // driven by its gamepad events alone.
  const bool raw = slot >= 0 && g_gamepad[slot].raw;
  // Raw joysticks number their buttons as gamepads do.
  const bool button_in_range = event.button >= 0 && event.button < kSdlGamepadButtonCount;
  switch (event.type) {
    case SdlEventType::kGamepadAdded:
      OpenOneGamepad(event.which);
      return true;
    case SdlEventType::kJoystickAdded:
      OpenOneJoystick(event.which);
      return true;
    case SdlEventType::kGamepadRemoved:
      if (slot >= 0) free_slot_of_removed_device(slot);
      return true;
    case SdlEventType::kJoystickRemoved:
      if (raw) {
        sdl_close_joystick(g_gamepad[slot].joystick);
        free_slot_of_removed_device(slot);
      }
      return true;
    case SdlEventType::kGamepadButtonDown:
    case SdlEventType::kGamepadButtonUp:
      if (slot >= 0 && button_in_range) {
        HandleGamepadInput(slot, event.button, event.type == SdlEventType::kGamepadButtonDown);
      }
      return true;
    case SdlEventType::kJoystickButtonDown:
    case SdlEventType::kJoystickButtonUp:
      if (raw && button_in_range)
        HandleGamepadInput(slot, event.button, event.type == SdlEventType::kJoystickButtonDown);
      return true;
    case SdlEventType::kGamepadAxisMotion:
      if (slot >= 0) HandleGamepadAxisInput(slot, event.axis, event.axis_value);
      return true;
    case SdlEventType::kJoystickAxisMotion:
      if (raw) HandleGamepadAxisInput(slot, event.axis, event.axis_value);
      return true;
    case SdlEventType::kGamepadOther:
    case SdlEventType::kJoystickOther:
      return true;
    default:
      // Any other event is not a device event and is left to the caller.
      return false;
  }
}

void HandleGamepadInput(int slot, int button, bool pressed) {
  if (slot < 0 || slot > 1 || button < 0 || button >= kPadButtonCount) return;
  GamepadSlot &s = g_gamepad[slot];
  const uint32_t mask = 1u << button;
  // Pressing a held button or releasing a free one changes nothing. This lets trigger updates and
  // device removal report the same state more than once.
  if (((s.held & mask) != 0) == pressed) return;
  s.held ^= mask;
  // A release ends the command its press started, even after a rebinding.
  if (pressed) s.command[button] = uint16_t(FindCmdForGamepadButton(s.player * kGamepadP2Offset + button, s.held));
  const int command = s.command[button];
  if (command == 0) return;
  // Controller commands set or clear their input-word bit. Any other command runs through
  // HandleCommand, and while an overlay is modal neither its press nor its release gets there.
  if (const uint32_t bit = InputBitForCommand(command)) {
    g_pad_buttons = pressed ? g_pad_buttons | bit : g_pad_buttons & ~bit;
  } else if (!g_overlay_modal) {
    HandleCommand(command, pressed);
  }
}

uint8_t GamepadStickDirection(int16_t x, int16_t y, int32_t dead_zone) {
  // Squares are summed in 64 bits, because x and y both at -32768 give 2147483648, beyond int32. A
  // position inside the dead-zone circle yields no direction.
  const int64_t magnitude = int64_t(x) * x + int64_t(y) * y;
  if (magnitude < int64_t(dead_zone) * dead_zone) return 0;
  // Quarter turns clockwise from right (y grows downward), by a rational
  // approximation of the arc tangent within each half plane. The sign comes
  // from the floating product, so a zero x with y below the centre counts as
  // negative and straight up lands on up.
  const double fx = x, fy = y;
  const double k = 0.596227 * std::fabs(fx * fy);
  const double q = std::copysign((fy * fy + k) / (fx * fx + fy * fy + 2 * k + 0.000001), fx * fy);
  // With q between -1 and 1, the lower right quarter spans 0 to 1 quarter turns, the left half 1
  // to 3, and the upper right 3 to 4.
  const double base = x < 0 ? 2 : (y < 0 ? 4 : 0);
  // 64 steps per quarter turn make 32 steps per sector, and the 80 adds one quarter turn plus half
  // a sector so that each sector is centred on its direction. Straight right gives 0.5, truncated
  // to 0, plus 80 is 80, which is sector 2, 0x80. For straight up, q is about -1: (4 - 1) * 64 +
  // 0.5 gives 192, plus 80 is 272, which wraps to 16, sector 0, 0x10.
  const int steps = int(std::trunc((base + q) * 64 + 0.5)) + 80;
  return kSegmentToButtons[(steps % 256 + 256) % 256 / 32];
}

void HandleGamepadAxisInput(int slot, int axis, int16_t value) {
  if (slot < 0 || slot > 1) return;
  GamepadSlot &s = g_gamepad[slot];
  if (axis == kSdlGamepadAxisLeftX || axis == kSdlGamepadAxisLeftY) {
    (axis == kSdlGamepadAxisLeftX ? s.stick_x : s.stick_y) = value;
    // The direction is recomputed from both stored coordinates whenever either axis moves.
    s.stick_direction = GamepadStickDirection(s.stick_x, s.stick_y, g_config.gamepad_deadzone);
  } else if (axis == kSdlGamepadAxisLeftTrigger || axis == kSdlGamepadAxisRightTrigger) {
    const int button = axis == kSdlGamepadAxisLeftTrigger ? kPadButtonLeftTrigger : kPadButtonRightTrigger;
    if (value >= kTriggerPress) HandleGamepadInput(slot, button, true);
    if (value < kTriggerRelease) HandleGamepadInput(slot, button, false);
  }
}

void GamepadListDevices() {
  SdlJoystickId ids[64];
  const int count = sdl_get_joysticks(ids, int(std::size(ids)));
  std::printf("[Gamepad] SDL reports %d joystick(s). enable_gamepad=[%d,%d]\n", count, g_config.enable_gamepad1,
              g_config.enable_gamepad2);
  // The loop is also bounded by the array's 64 ids.
  for (int i = 0; i < count && i < int(std::size(ids)); ++i) {
    std::printf("[Gamepad]   #%d name=%s is_game_controller=%d\n", i,
                or_null_text(sdl_get_joystick_name_for_id(ids[i])), int(sdl_is_gamepad(ids[i])));
    OpenOneGamepad(ids[i]);
  }
  if (count == 0) {
    std::printf("[Gamepad] No gamepads detected: the keyboard plays; a gamepad plugged in later is picked up.\n");
  }
}

SdlJoystick *GamepadAttachSelftestPad(const char *name) {
  // A virtual device with 6 axes and every gamepad button.
  const SdlJoystickId id = sdl_attach_virtual_joystick(name, 6, kSdlGamepadButtonCount, true);
  if (id == kSdlJoystickNone) return nullptr;
  SdlJoystick *joystick = sdl_open_joystick(id);
  if (!joystick) {
    // The pad is detached when it cannot be opened, so no virtual device is left without a handle.
    sdl_detach_virtual_joystick(id);
    return nullptr;
  }
  // The id is set only once the pad is open; from then on refused turns away every other device.
  s_selftest_id = id;
  return joystick;
}

int PadGestureParse(const char *text, PadGesture *gesture, uint32_t *stick_clicks, const char *tag, const char *key) {
  int recognised = 0;
  bool unknown = false;
  // Words are split at '+' with blanks trimmed, so "select + r3" yields "select" and "r3". After a
  // word, text up to the next '+' is skipped, so in "select r3" the r3 is dropped. Empty words, as
  // in "a++b", are skipped.
  for (const char *p = text; *p;) {
    while (*p == ' ' || *p == '\t') ++p;
    char word[kGestureWordMax + 1];
    int length = 0;
    for (; *p && *p != '+' && *p != ' ' && *p != '\t'; ++p) {
      if (length < kGestureWordMax) word[length++] = *p;
    }
    word[length] = '\0';
    while (*p && *p != '+') ++p;  // what follows a blank
    if (*p == '+') ++p;
    if (length == 0) continue;
    uint32_t click = 0;
    // Stick clicks have no input-word bit; they are held-mask bits of pad slot 0.
    if (std::strcmp(word, "r3") == 0) click = kPadHeldRightStick;
    if (std::strcmp(word, "l3") == 0) click = kPadHeldLeftStick;
    uint16_t bit = 0;
    for (const GestureName &name : kNames) {
      if (std::strcmp(word, name.word) == 0) bit = name.bit;
    }
    // An unknown word is reported and parsing goes on, so later words still add their bits even
    // though the result is -1.
    if (click == 0 && bit == 0) {
      std::fprintf(stderr, "[%s] unknown button \"%s\" in [Controller] %s\n", tag, word, key);
      unknown = true;
      continue;
    }
    *stick_clicks |= click;
    gesture->buttons |= bit;
    // Each recognised word counts, so "a+a" counts 2 for one button.
    ++recognised;
  }
  return unknown ? -1 : recognised;
}

void PadGestureConfigure(PadGesture *gesture, const char *text, const char *default_text, const char *tag,
                         const char *key) {
  auto lowered = [](const char *source, char(&out)[kGestureTextMax + 1]) {
    std::snprintf(out, sizeof out, "%s", source);
    for (char *c = out; *c; ++c) {
      if (*c >= 'A' && *c <= 'Z') *c = char(*c - 'A' + 'a');
    }
  };
  *gesture = PadGesture{};
  char chosen[kGestureTextMax + 1];
  lowered(text && *text ? text : default_text, chosen);
  if (std::strcmp(chosen, "none") == 0) {
    std::fprintf(stderr, "[%s] pad gesture disabled ([Controller] %s = none)\n", tag, key);
    return;
  }
  uint32_t clicks = 0;
  // Fewer than two recognised words, or any unknown word (-1), is unusable: "Select" alone counts
  // 1 and falls back to the default.
  if (PadGestureParse(chosen, gesture, &clicks, tag, key) < 2) {
    std::fprintf(stderr, "[%s] \"%s\" is not a usable gesture; using %s\n", tag, chosen, default_text);
    // Nothing of the refused text stays in the chord.
    *gesture = PadGesture{};
    clicks = 0;
    lowered(default_text, chosen);
    PadGestureParse(chosen, gesture, &clicks, tag, key);
  }
  gesture->stick_clicks = clicks;
  gesture->enabled = 1;
}

bool PadGestureFires(PadGesture *gesture, uint32_t buttons) {
  if (!gesture->enabled) return false;
  const bool complete = (buttons & gesture->buttons) == gesture->buttons &&
                        (g_gamepad[0].held & gesture->stick_clicks) == gesture->stick_clicks;
  const bool fires = complete && !gesture->latched;
  // latched follows the chord on every call, so a chord that stays held fires once, and releasing
  // any part of it arms the gesture again.
  gesture->latched = complete;
  return fires;
}

void GamepadReset() {
  g_input_state = 0;
  g_pad_buttons = 0;
  g_gamepad[0] = free_slot(0);
  g_gamepad[1] = free_slot(1);
  g_rewind_gesture = PadGesture{};
  g_launcher_gesture = PadGesture{};
  g_overlay_modal = false;
  s_selftest_id = kSdlJoystickNone;
}
