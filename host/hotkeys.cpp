/*
 * Turns binding command ids into host actions. HandleCommand maps the load and save id ranges to
 * slot numbers, runs immediate actions itself (full screen, reset, pause, window scale, volume,
 * renderer flag, screenshot), and only raises flags for the save-state menu, rewind and the
 * launcher, which the main loop serves. Volume and full-screen changes set flags so that
 * HotkeysSaveChangedSettings rewrites the config file at shut-down. HotkeysKeymapDump asks
 * FindCmdForSdlKey about a fixed grid of keys and modifiers to report bindings. The screenshot
 * rate limit reads a replaceable clock, and hotkeys_reset restores all module state.
 */
#include "host/hotkeys.h"

#include <cstdio>

#include "host/desktop_loop.h"
#include "host/desktop_main.h"
#include "host/desktop_present.h"
#include "host/desktop_renderer.h"
#include "host/desktop_state.h"
#include "host/dulm_config.h"
#include "host/host_audio.h"
#include "platform/host_contract.h"
#include "host/host_timing.h"
#include "host/opengl_stub.h"
#include "host/sdl_keyboard.h"
#include "host/sdl_window.h"
#include "host/snes_osd.h"
#include "host/snes_rewind.h"
#include "host/snes_savestate_menu.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_savestate.h"
#include "runtime/common_rtl_sram.h"

bool g_savestate_menu_hotkey = false;
bool g_rewind_hotkey = false;
bool g_open_launcher_hotkey = false;
bool g_volume_changed = false;
bool g_fullscreen_changed = false;
int g_cursor = 1;

namespace {

// The operation codes RtlSaveLoad takes for a save and a load.
constexpr int kSaveLoadOpSave = 1, kSaveLoadOpLoad = 2;
// Volume moves in steps of 5 and stays within 0 to 100.
constexpr int kVolumeStep = 5, kVolumeMax = 100;
// The only output method under which screenshot() asks for a screenshot.
constexpr int kOutputMethodOpenGL = 2;
// Screenshots closer together than this are one press held or bounced.
constexpr double kScreenshotMinInterval = 0.5;
// Far enough in the past that the first press is never throttled: with a clock reading of 0, the
// gap is 1000 s.
constexpr double kNoScreenshotYet = -1000.0;

double s_last_screenshot_time = kNoScreenshotYet;
// Replaceable through hotkeys_set_clock; screenshot() reads it for the rate limit.
double (*s_clock)() = host_seconds_now;

// SDL keycodes: characters are themselves, other keys their scancode with the flag.
constexpr SdlKeycode key_of_scancode(int scancode) { return kSdlkScancodeMask | SdlKeycode(scancode); }
// Character keys use their character code as the keycode.
constexpr SdlKeycode kKeyReturn = '\r', kKeyEscape = 27, kKeySpace = ' ';
// Right and Left arrows, built from their scancodes with the scancode flag.
constexpr SdlKeycode kKeyRight = key_of_scancode(79), kKeyLeft = key_of_scancode(80);

// One command in the KEYMAP_DUMP report: its printed name and the command id compared with
// FindCmdForSdlKey's answer.
struct ProbeCommand {
  const char *name;
  int id;
};
// The report prints commands in this order.
constexpr ProbeCommand kProbe[] = {
    {"VolumeUp", kCmdVolumeUp}, {"VolumeDown", kCmdVolumeDown}, {"SaveStateMenu", kCmdSaveStateMenu},
    {"Rewind", kCmdRewind},     {"Screenshot", kCmdScreenshot}, {"DisplayPerf", kCmdDisplayPerf},
    {"Pause", kCmdPause},       {"Reset", kCmdReset},           {"OpenLauncher", kCmdOpenLauncher},
};
// Keypad +, Keypad -, F11, F12, f, p, =, -, F7, F8, r, l.
constexpr SdlKeycode kKeys[] = {key_of_scancode(87), key_of_scancode(86), key_of_scancode(68), key_of_scancode(69),
                                'f', 'p', '=', '-', key_of_scancode(64), key_of_scancode(65), 'r', 'l'};
// A modifier mask to probe and the label printed before the key name.
struct ProbeModifier {
  SdlKeymod mod;
  const char *label;
};
// Each key is probed with no modifier, with left Shift and with left Ctrl.
constexpr ProbeModifier kMods[] = {{0, ""}, {kSdlKmodLShift, "Shift+"}, {kSdlKmodLCtrl, "Ctrl+"}};

// g_cursor flips on every toggle instead of being set from the full-screen state, so it starts
// shown and is hidden after the first toggle. The window is changed only when one exists, but the
// setting is stored for the config file either way.
void toggle_fullscreen() {
  g_window_options.fullscreen = !g_window_options.fullscreen;
  if (g_window) sdl_set_window_fullscreen(g_window, g_window_options.fullscreen);
  g_cursor = !g_cursor;
  sdl_show_cursor(g_cursor != 0);
  g_config.fullscreen = g_window_options.fullscreen ? 1 : 0;
  g_fullscreen_changed = true;
}

// The new volume is clamped; for example, 98 + 5 = 103 becomes 100, and 3 - 5 = -2 becomes 0. The
// volume is then converted to the mixer value under the audio lock and shown on screen.
void change_volume(int delta) {
  int volume = g_config.volume + delta;
  volume = volume < 0 ? 0 : volume > kVolumeMax ? kVolumeMax : volume;
  g_config.volume = volume;
  // The audio thread reads the mixing volume under the audio lock.
  host_audio_lock();
  g_sdl_audio_mixer_volume = host_audio_mixer_volume(volume);
  host_audio_unlock();
  g_volume_changed = true;
  snes_osd_note_volume(volume);
}

// The player sees on screen what became of the slot; a load that did not
// happen leaves the game, and everything that follows a load, alone. A slot
// that cannot be read, or is no file, is refused by the load with its reason.
void load_slot(int slot) {
  // An empty slot is reported without trying a load.
  if (RtlSaveSlotState(slot) == RtlSlotState::kEmpty) {
    snes_osd_push_slot_empty(slot);
  } else if (!RtlSaveLoad(kSaveLoadOpLoad, slot)) {
    snes_osd_push_slot_load_failed(slot, RtlStateLoadRefusal());
  } else {
    snes_osd_push_slot_loaded(slot);
    // Only a load that succeeded runs the follow-up that a reset also runs.
    desktop_after_load_or_reset();
  }
}

void save_slot(int slot) {
  // The slot's menu thumbnail is dropped before the save is tried, whether or not the save then
  // succeeds.
  snes_savestate_menu_drop_thumbnail(slot);
  if (RtlSaveLoad(kSaveLoadOpSave, slot)) {
    snes_osd_push_slot_saved(slot);
  } else {
    snes_osd_push_slot_save_failed(slot, RtlStateSaveFailure());
  }
}

void screenshot() {
  const double now = s_clock();
  // Presses at 10.0 s and 10.3 s: the second is ignored, while one at 10.6 s is taken. The time is
  // recorded before the output-method check, so the warning is throttled too.
  if (now - s_last_screenshot_time < kScreenshotMinInterval) return;
  s_last_screenshot_time = now;
  if (g_config.output_method != kOutputMethodOpenGL) {
    std::fprintf(stderr,
                 "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same limitation).\n");
    return;
  }
  // This only asks the renderer for a screenshot; the capture happens in the renderer.
  OpenGLRenderer_RequestScreenshot();
}

}  // namespace

// Turbo follows both press and release; every other command acts only on a press. Load ids map to
// slots counted from kCmdLoadFirst, so kCmdLoadFirst + 3 loads slot 3, and save ids likewise run
// up to just below kCmdFullscreen.
void HandleCommand(int id, bool pressed) {
  if (id == kCmdTurbo) {
    g_turbo = pressed;
    return;
  }
  if (!pressed) return;
  if (id >= kCmdLoadFirst && id < kCmdSaveFirst) {
    load_slot(id - kCmdLoadFirst);
    return;
  }
  if (id >= kCmdSaveFirst && id < kCmdFullscreen) {
    save_slot(id - kCmdSaveFirst);
    return;
  }
  switch (id) {
    case kCmdFullscreen: toggle_fullscreen(); break;
    case kCmdReset:
      host_report_breadcrumb("console reset");
      RtlReset(1);  // battery RAM kept
      // A reset gets the same follow-up as a successful slot load.
      desktop_after_load_or_reset();
      break;
    case kCmdPause: g_paused = !g_paused; break;
    case kCmdPauseDimmed:
      g_paused = !g_paused;
      // The dimmed frame is shown only when entering the pause, not when leaving it.
      if (g_paused) PresentDimmedFrame();
      break;
    case kCmdWindowBigger: ChangeWindowScale(1); break;
    case kCmdWindowSmaller: ChangeWindowScale(-1); break;
    case kCmdDisplayPerf: snes_osd_toggle_fps(); break;
    case kCmdToggleRenderer:
      // Frame preparation still forces the line renderer while widescreen columns exist.
      g_ppu_render_flags ^= kPpuRenderLineRenderer;
      std::printf("New renderer = %x\n", unsigned(g_ppu_render_flags & kPpuRenderLineRenderer));
      break;
    case kCmdToggleWidescreen:
      std::printf("Widescreen is a per-title presentation setting; see the launcher's Mods page.\n");
      break;
    case kCmdVolumeUp: change_volume(kVolumeStep); break;
    case kCmdVolumeDown: change_volume(-kVolumeStep); break;
    case kCmdSaveStateMenu: g_savestate_menu_hotkey = true; break;
    case kCmdRewind: g_rewind_hotkey = true; break;
    case kCmdScreenshot: screenshot(); break;
    case kCmdOpenLauncher:
      // Ignored unless the running game provides an in-game launcher.
      if (g_game && g_game->ingame_launcher) g_open_launcher_hotkey = true;
      break;
    default: break;
  }
}

// Keys other than these four do nothing.
void RewindKeyDown(int key) {
  switch (SdlKeycode(key)) {
    case kKeyReturn:
    case kKeySpace: snes_rewind_commit(); break;
    case kKeyEscape: snes_rewind_close(); break;
    case kKeyRight: snes_rewind_step(1); break;
    case kKeyLeft: snes_rewind_step(-1); break;
    default: break;
  }
}

void HotkeysKeymapDump() {
  // For each command, every key is tried with every modifier and a later match overwrites an
  // earlier one, so a Shift or Ctrl binding on a key outranks that key's plain binding, and later
  // keys in kKeys outrank earlier ones.
  for (const ProbeCommand &command : kProbe) {
    const ProbeModifier *found_mod = nullptr;
    SdlKeycode found_key = 0;
    for (SdlKeycode key : kKeys) {
      for (const ProbeModifier &mod : kMods) {
        if (FindCmdForSdlKey(key, mod.mod) != command.id) continue;
        found_mod = &mod;
        found_key = key;
      }
    }
    if (found_mod) {
      std::fprintf(stderr, "[keymap] %s = %s%s\n", command.name, found_mod->label, sdl_get_key_name(found_key));
    } else {
      std::fprintf(stderr, "[keymap] %s = %s\n", command.name, "(unbound among the probed keys)");
    }
  }
}

void HotkeysSaveChangedSettings(const char *config_path) {
  // The config is written only when a hotkey changed the volume or the full-screen setting during
  // the run.
  if (g_volume_changed || g_fullscreen_changed) WriteConfigFile(config_path);
}

// A null clock restores host_seconds_now.
void hotkeys_set_clock(double (*now)()) { s_clock = now ? now : host_seconds_now; }

// The screenshot limit is cleared too, so the next screenshot is not throttled.
void hotkeys_reset() {
  g_savestate_menu_hotkey = g_rewind_hotkey = g_open_launcher_hotkey = false;
  g_volume_changed = g_fullscreen_changed = false;
  g_cursor = 1;
  s_last_screenshot_time = kNoScreenshotYet;
  s_clock = host_seconds_now;
}
