// The desktop program: the title's descriptor, the host state start-up
// establishes, and tarvix_desktop_main, which owns start-up, the main loop
// and shut-down.
#pragma once

#include <cstdint>

#include "host/desktop_state.h"
#include "host/sdl_window.h"

// Start-up's identity and window state, beside the shared state of desktop_state.h.
extern uint8_t g_rom_sha256[32];
extern uint32_t g_rom_crc32;
extern int g_rom_identity_ok;
extern SdlWindowOptions g_window_options;
extern char g_launcher_title[128];

// The process exit code: 0 normal (also after --help), 1 start-up failure or
// failed relaunch, 2 bad descriptor or arguments, 3 failed script, 4 a save
// at exit that could not be written (kExitSaveFailed).
int tarvix_desktop_main(const DesktopDescriptor *game, int argc, char **argv);

// For titles that steer the host (this one calls none of them): the current
// frame size (256 x 224 while it is not positive), a pacing-clock reset at
// the next loop iteration, and [Graphics] Widescreen stored and written to
// the active configuration file.
int tarvix_desktop_frame_width();
int tarvix_desktop_frame_height();
void tarvix_desktop_request_clock_reset();
void tarvix_desktop_set_widescreen(int on);

// Start-up pieces, apart for tests.
// Window scale from [Graphics] WindowScale: 0 gives 2, above 10 gives 10.
uint8_t tarvix_window_scale(uint8_t configured);
// The [Sound] settings made sane, and the mixer volume set.
void tarvix_sanitize_audio_settings();
// TARVIX_DEBUG_PORT: true when unset, empty or a whole number 1..65535.
bool tarvix_debug_port_valid(const char *text);
// The first window. A [Graphics] WindowSize of size_w x size_h (0 x 0:
// automatic) is taken when it is positive and, with the frame the window
// system adds, fits the display's usable area (null: not known); otherwise
// fallback says why not and the automatic size comes instead: the base size
// times the scale, each side cut to what the usable area holds.
enum class WindowSizeFallback { kNone, kNotPositive, kTooLarge };
struct FirstWindow {
  int width, height;
  WindowSizeFallback fallback;
};
FirstWindow tarvix_first_window_size(int size_w, int size_h, uint8_t scale, int base_w, int base_h,
                                     const SdlRect *usable);
// The same for start-up's settings and the primary display, with a message
// on standard error when the configured size is not used.
void tarvix_initial_window_size(int *width, int *height);
