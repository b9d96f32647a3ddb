// Simple message boxes as SDL3 shows them, over SDL2. They work before SDL is
// initialised and have no owner window.
#pragma once

#include <cstdint>

using SdlMessageBoxFlags = uint32_t;
constexpr SdlMessageBoxFlags kSdlMessageBoxError = 0x10;
constexpr SdlMessageBoxFlags kSdlMessageBoxWarning = 0x20;
constexpr SdlMessageBoxFlags kSdlMessageBoxInformation = 0x40;

// Waits for the user; true when the box was shown and closed. Headless runs
// (see platform_dialogs_possible) show nothing and return false at once. The
// box is zenity's or kdialog's when one is installed, else SDL's, in a child
// process either way, so that a SIGTERM or Ctrl+C while it is open closes it:
// the call then returns false when return_on_signal is set, or else the signal
// takes its course as if no box had been open.
bool sdl_show_simple_message_box(SdlMessageBoxFlags flags, const char *title, const char *message,
                                 bool return_on_signal = false);
