// Simple message boxes as SDL3 shows them, over SDL2. They work before SDL is
// initialised and have no owner window.
#pragma once

#include <cstdint>

using SdlMessageBoxFlags = uint32_t;
constexpr SdlMessageBoxFlags kSdlMessageBoxError = 0x10;
constexpr SdlMessageBoxFlags kSdlMessageBoxWarning = 0x20;
constexpr SdlMessageBoxFlags kSdlMessageBoxInformation = 0x40;

// Waits for the user. Headless runs (see platform_dialogs_possible) show
// nothing and return false at once.
bool sdl_show_simple_message_box(SdlMessageBoxFlags flags, const char *title, const char *message);
