/*
 * Runs scripted overlay self-tests and reports each on standard error. Each test is armed by an
 * environment variable holding a frame number, parsed once into a DrillSwitch and disarmed after
 * firing, so a drill runs at most once until overlay_selftest_reset. The pad drill needs
 * OverlaySelftestPadAttach first. OverlaySelftestFrameTick then holds the opening gestures on set
 * frames, and OverlaySelftestPadTick, fed a pump count, steers and closes what they opened. The
 * other drills drive the save-state menu and the launcher directly.
 */
#include "host/overlay_selftest.h"

#include <cstdio>
#include <cstdlib>

#include "host/desktop_present.h"
#include "host/desktop_state.h"
#include "host/dulm_config.h"
#include "host/gamepad.h"
#include "host/host_env.h"
#include "host/hotkeys.h"
#include "platform/platform.h"
#include "host/snes_rewind.h"
#include "host/snes_savestate_menu.h"

namespace {

constexpr char kPadName[] = "tarvix self-test pad";
constexpr char kPadTag[] = "[overlay_selftest_pad]";
constexpr char kDrillTag[] = "[overlay_selftest]";
// release_all clears every button index below this count.
constexpr int kPadButtons = kSdlGamepadButtonCount;
// The virtual pad's buttons by index; the default pad bindings make back
// Select, the right shoulder R and south B.
constexpr int kPadSouth = 0, kPadBack = 4, kPadRightStick = 8, kPadRightShoulder = 10;
// Moves the browser's selection (d-pad down) and the filmstrip's (d-pad left).
constexpr int kPadBrowserMove = 12, kPadRewindMove = 13;
// These are offsets from the pad switch's frame: the rewind gesture comes at +60 and the verdict
// at +120.
constexpr uint32_t kRewindGestureFrames = 60, kVerdictFrames = 120;
// These are the pump indices at which OverlaySelftestPadTick acts; the give-up message spells out
// 40, so change both together.
constexpr uint32_t kPumpRelease = 2, kPumpMove = 6, kPumpMoveRelease = 9, kPumpClose = 14, kPumpGiveUp = 40;
constexpr int kBrowserDrillPresents = 30;
// These are button bits passed to snes_savestate_menu_poll_nav; by the drill's messages, X saves
// and A loads.
constexpr uint32_t kPadX = 0x200, kPadA = 0x100;

// Browser is 1 and rewind is 2, so OR-ing the phase into opened sets that phase's bit.
enum PadPhase : uint8_t { kPhaseIdle, kPhaseBrowser, kPhaseRewind };

// A drill's frame from its switch, read on first use; negative: off.
struct DrillSwitch {
  bool read;
  long frame;
};

struct SelftestPad {
  SdlJoystick *pad;  // g_selftest_pad
  DrillSwitch start;  // g_selftest_pad_frame
  uint8_t phase;
  uint8_t opened;  // bit 0 the browser, bit 1 the filmstrip
  bool failed;
  bool have_last_frame;
  uint32_t last_frame;
};

SelftestPad s_pad;
DrillSwitch s_browser_drill, s_save_only, s_save_load, s_load_drill, s_launcher_drill, s_volume_drill;

// For example, "0x78" parses as 120, since base 0 also takes hex and octal prefixes. Unset, empty
// or non-numeric text gives -1, and a negative number also stays off.
long switch_frame(DrillSwitch *drill, const char *name) {
  if (!drill->read) {
    drill->read = true;
    const char *text = HostGetenv(name);
    char *end = nullptr;
    drill->frame = text ? std::strtol(text, &end, 0) : -1;
    if (!text || end == text) drill->frame = -1;
  }
  return drill->frame;
}

bool switch_on(DrillSwitch *drill, const char *name) { return switch_frame(drill, name) >= 0; }

// True once, at the drill's frame.
bool drill_due(DrillSwitch *drill, const char *name, uint32_t frame) {
  // For example, VOLUME_DEMO=300 fires at frame 300 only. Storing -1 keeps it off afterwards, and
  // because read stays true the variable is never read again.
  if (switch_frame(drill, name) != long(frame)) return false;
  drill->frame = -1;
  return true;
}

// Does nothing when the pad failed to attach.
void press(int button, bool down) {
  if (s_pad.pad) sdl_set_joystick_virtual_button(s_pad.pad, button, down);
}

void release_all() {
  for (int b = 0; b < kPadButtons; ++b) press(b, false);
}

// The phase is set before the buttons go down, so OverlaySelftestPadTick knows which overlay to
// steer.
void hold_gesture(uint32_t frame, const char *what, uint8_t phase, int second_button) {
  std::fprintf(stderr, "%s frame %u: holding %s on the pad\n", kPadTag, frame, what);
  s_pad.phase = phase;
  press(kPadBack, true);
  press(second_button, true);
}

void pad_verdict() {
  // Both bits must be set; if neither is, the message names the browser.
  if (s_pad.opened != 3) {
    std::fprintf(stderr, "%s FAIL: %s never opened from the pad gesture\n", kPadTag,
                 (s_pad.opened & 1) == 0 ? "the save-state browser" : "rewind");
    s_pad.failed = true;
  }
  std::fprintf(stderr, "%s %s\n", kPadTag,
               s_pad.failed ? "FAIL" : "ok: browser and rewind both opened and closed from the pad");
}

void pad_frame(uint32_t frame) {
  const long start = switch_frame(&s_pad.start, "OVERLAY_SELFTEST_PAD");
  // Ignores a second call for the same frame, so one frame cannot press or release twice.
  if (start < 0 || (s_pad.have_last_frame && frame == s_pad.last_frame)) return;
  s_pad.have_last_frame = true;
  s_pad.last_frame = frame;
  // For example, with start 100 it holds Select+R at frame 100 and Select+R3 at 160, judges at
  // 220, and releases every button on all other frames, including those before 100.
  const long at = long(frame) - start;
  if (at == 0) {
    hold_gesture(frame, "Select+R", kPhaseBrowser, kPadRightShoulder);
  } else if (at == long(kRewindGestureFrames)) {
    hold_gesture(frame, "Select+R3", kPhaseRewind, kPadRightStick);
  } else {
    if (at == long(kVerdictFrames)) pad_verdict();
    release_all();
  }
}

void browser_drill(uint32_t frame) {
  std::fprintf(stderr, "%s opening save-state browser at frame %ld\n", kDrillTag, long(frame));
  if (!snes_savestate_menu_poll_open(kSavestateMenuGesture)) {
    std::fprintf(stderr, "%s FAILED: gesture did not open it\n", kDrillTag);
    return;
  }
  // The browser is drawn for 30 frames before any input reaches it.
  for (int i = 0; i < kBrowserDrillPresents; ++i) PresentFrozenWithOverlay();
  // Each button press is followed by a release one tick later, so the menu sees a full press.
  const uint32_t t = uint32_t(platform_tick_ms());
  if (switch_on(&s_save_only, "OVERLAY_SELFTEST_SAVEONLY")) {
    std::fprintf(stderr, "%s pad X (save) only\n", kDrillTag);
    snes_savestate_menu_poll_nav(kPadX, t);
    snes_savestate_menu_poll_nav(0, t + 1);
  }
  if (switch_on(&s_save_load, "OVERLAY_SELFTEST_SAVELOAD")) {
    std::fprintf(stderr, "%s pad X (save)...\n", kDrillTag);
    snes_savestate_menu_poll_nav(kPadX, t);
    snes_savestate_menu_poll_nav(0, t + 1);
    PresentFrozenWithOverlay();
    std::fprintf(stderr, "%s pad A (load)...\n", kDrillTag);
    snes_savestate_menu_poll_nav(kPadA, t + 2);
    snes_savestate_menu_poll_nav(0, t + 3);
    std::fprintf(stderr, "%s after load, menu is %s\n", kDrillTag, snes_savestate_menu_is_open() ? "open" : "closed");
  }
  // The menu is closed and desktop_after_load_or_reset runs whether or not a state was loaded.
  snes_savestate_menu_close();
  std::fprintf(stderr, "%s pumped %d present passes, closed: %s\n", kDrillTag, kBrowserDrillPresents,
               snes_savestate_menu_is_open() ? "STILL OPEN" : "ok");
  desktop_after_load_or_reset();
}

}  // namespace

void OverlaySelftestPadAttach() {
  // Without the pad switch nothing is attached, and the pad drill stays idle.
  if (!switch_on(&s_pad.start, "OVERLAY_SELFTEST_PAD")) return;
  s_pad.pad = GamepadAttachSelftestPad(kPadName);
  if (!s_pad.pad) s_pad.failed = true;
  std::fprintf(stderr, "%s virtual gamepad %s\n", kPadTag, s_pad.pad ? "attached" : "FAILED to attach");
}

void OverlaySelftestFrameTick(uint32_t frame) {
  pad_frame(frame);
  if (drill_due(&s_volume_drill, "VOLUME_DEMO", frame)) HandleCommand(kCmdVolumeDown, true);
}

void OverlaySelftestPadTick(uint32_t pump) {
  // Acts only after a gesture has set the phase; pump indices not listed here do nothing.
  if (!s_pad.pad || s_pad.phase == kPhaseIdle) return;
  const bool browser = s_pad.phase == kPhaseBrowser;
  switch (pump) {
    case 0: s_pad.opened |= s_pad.phase; break;
    case kPumpRelease: release_all(); break;
    case kPumpMove: press(browser ? kPadBrowserMove : kPadRewindMove, true); break;
    case kPumpMoveRelease: press(browser ? kPadBrowserMove : kPadRewindMove, false); break;
    case kPumpClose: press(kPadSouth, true); break;
    // Closes the overlay itself after marking the failure.
    case kPumpGiveUp:
      std::fprintf(stderr, "%s FAIL: %s did not close from the pad within 40 pumps\n", kPadTag,
                   browser ? "save-state browser" : "rewind");
      s_pad.failed = true;
      if (browser) snes_savestate_menu_close();
      else snes_rewind_close();
      break;
    default: break;
  }
}

void OverlaySelftestLoadAt(uint32_t frame) {
  // Firing disarms the switch even if the menu then fails to open.
  if (!drill_due(&s_load_drill, "OVERLAY_SELFTEST_LOADAT", frame)) return;
  std::fprintf(stderr, "%s loading the state saved earlier, at frame %ld\n", kDrillTag, long(frame));
  if (!snes_savestate_menu_poll_open(kSavestateMenuGesture)) return;
  const uint32_t t = uint32_t(platform_tick_ms());
  snes_savestate_menu_poll_nav(kPadA, t);
  snes_savestate_menu_poll_nav(0, t + 1);
  snes_savestate_menu_close();
  desktop_after_load_or_reset();
  std::fprintf(stderr, "%s load issued\n", kDrillTag);
}

void OverlaySelftestBrowserAndLauncher(uint32_t frame) {
  if (drill_due(&s_browser_drill, "OVERLAY_SELFTEST", frame)) browser_drill(frame);
  // The launcher switch is checked only for games that have the in-game launcher. It only raises
  // g_open_launcher_hotkey and leaves the opening to whatever reads that flag.
  if (g_game && g_game->ingame_launcher && drill_due(&s_launcher_drill, "INGAME_LAUNCHER_SELFTEST", frame)) {
    std::fprintf(stderr, "[ingame_launcher_selftest] opening the launcher at frame %ld\n", long(frame));
    g_open_launcher_hotkey = true;
  }
}

void overlay_selftest_reset() {
  // Returns every switch to unread, so the next call reads the environment again.
  s_pad = SelftestPad{};
  s_browser_drill = s_save_only = s_save_load = s_load_drill = s_launcher_drill = s_volume_drill = DrillSwitch{};
}
