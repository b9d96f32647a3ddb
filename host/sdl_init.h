// Starting and stopping SDL as SDL3 does it, over SDL2: hints, the subsystem
// flags, the current drivers and the last error.
#pragma once

#include <cstdint>

using SdlInitFlags = uint32_t;
constexpr SdlInitFlags kSdlInitAudio = 0x10;
constexpr SdlInitFlags kSdlInitVideo = 0x20;
constexpr SdlInitFlags kSdlInitGamepad = 0x2000;

void sdl_set_main_ready();
bool sdl_set_hint(const char *name, const char *value);
bool sdl_init(SdlInitFlags flags);
void sdl_quit();
// The last error's text ("" when none).
const char *sdl_get_error();
// The drivers in use; null while the subsystem is not running.
const char *sdl_get_current_video_driver();
const char *sdl_get_current_audio_driver();
