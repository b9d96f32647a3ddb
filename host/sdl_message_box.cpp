#include "host/sdl_message_box.h"

#include <SDL.h>

#include <cstdio>

#include "platform/platform.h"

static_assert(SDL_MESSAGEBOX_ERROR == kSdlMessageBoxError && SDL_MESSAGEBOX_WARNING == kSdlMessageBoxWarning &&
              SDL_MESSAGEBOX_INFORMATION == kSdlMessageBoxInformation);

bool sdl_show_simple_message_box(SdlMessageBoxFlags flags, const char *title, const char *message) {
  if (!platform_dialogs_possible()) return false;
  // SDL's X11 message box may fork a helper: pending output must not be
  // written twice.
  std::fflush(nullptr);
  return SDL_ShowSimpleMessageBox(flags, title, message, nullptr) == 0;
}
