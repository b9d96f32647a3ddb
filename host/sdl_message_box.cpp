/*
 * Shows a simple message box through the platform layer, which runs the dialog and reports how it
 * ended. SDL's own box is offered to it as the show_sdl_box callback. A signal that closed the box
 * is either swallowed or raised again.
 */
#include "host/sdl_message_box.h"

#include <SDL.h>

#include "platform/platform.h"

static_assert(SDL_MESSAGEBOX_ERROR == kSdlMessageBoxError && SDL_MESSAGEBOX_WARNING == kSdlMessageBoxWarning &&
              SDL_MESSAGEBOX_INFORMATION == kSdlMessageBoxInformation);

namespace {

struct Box {
  SdlMessageBoxFlags flags;
  const char *title, *message;
};

// In the dialog's child process.
int show_sdl_box(void *context) {
  const Box &box = *static_cast<const Box *>(context);
  // Any SDL failure becomes status 1, which the caller's end.status == 0 test reads as not shown.
  return SDL_ShowSimpleMessageBox(box.flags, box.title, box.message, nullptr) == 0 ? 0 : 1;
}

PlatformBoxKind box_kind(SdlMessageBoxFlags flags) {
  // Error wins when both error and warning bits are set; neither bit gives information.
  if (flags & kSdlMessageBoxError) return PlatformBoxKind::kError;
  if (flags & kSdlMessageBoxWarning) return PlatformBoxKind::kWarning;
  return PlatformBoxKind::kInformation;
}

}  // namespace

bool sdl_show_simple_message_box(SdlMessageBoxFlags flags, const char *title, const char *message,
                                 bool return_on_signal) {
  if (!platform_dialogs_possible()) return false;
  Box box{flags, title, message};
  const PlatformDialogEnd end = platform_message_box(box_kind(flags), title, message, show_sdl_box, &box);
  if (end.signal != 0) {
    if (!return_on_signal) platform_raise_signal(end.signal);
    return false;
  }
  return end.status == 0;
}
