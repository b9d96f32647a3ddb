/*
 * Gives SDL2's game controllers and joysticks an instance-id interface. Each call that takes an id
 * finds the device's current index with a linear search of SDL's list and then uses SDL2's
 * index-based function. Calls that take an opened handle cast it back to the SDL2 pointer. Virtual
 * devices are attached through SDL2 and reported by instance id.
 */
#include "host/sdl_gamepad.h"

#include <SDL.h>

namespace {

// SDL2 opens and describes devices by their index in its current list.
int device_index(SdlJoystickId id) {
  // The index is looked up on every call rather than kept, because list positions change as
  // devices are added and removed.
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
  }
  return -1;
}

// The device index of id to open it, or -1 with SDL's error set.
int device_index_to_open(SdlJoystickId id, const char *kind) {
  const int index = device_index(id);
  // Sets SDL's error, so sdl_get_error explains a null open.
  if (index < 0) SDL_SetError("There are no %s with instance id %d", kind, int(id));
  return index;
}

// The opaque handles are SDL2's own pointers, cast both ways without wrapping.
SDL_GameController *sdl(SdlGamepad *gamepad) { return reinterpret_cast<SDL_GameController *>(gamepad); }
SDL_Joystick *sdl(SdlJoystick *joystick) { return reinterpret_cast<SDL_Joystick *>(joystick); }

}  // namespace

int sdl_get_joysticks(SdlJoystickId *ids, int capacity) {
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count && i < capacity; ++i) ids[i] = SDL_JoystickGetDeviceInstanceID(i);
  // A negative count from SDL is reported as 0, and nothing is stored.
  return count < 0 ? 0 : count;
}

bool sdl_is_gamepad(SdlJoystickId id) {
  const int index = device_index(id);
  return index >= 0 && SDL_IsGameController(index) == SDL_TRUE;
}

const char *sdl_get_joystick_name_for_id(SdlJoystickId id) {
  const int index = device_index(id);
  return index < 0 ? nullptr : SDL_JoystickNameForIndex(index);
}

SdlGamepad *sdl_open_gamepad(SdlJoystickId id) {
  const int index = device_index_to_open(id, "gamepads");
  if (index < 0) return nullptr;
  return reinterpret_cast<SdlGamepad *>(SDL_GameControllerOpen(index));
}

void sdl_close_gamepad(SdlGamepad *gamepad) { SDL_GameControllerClose(sdl(gamepad)); }

SdlJoystickId sdl_get_gamepad_id(SdlGamepad *gamepad) {
  return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(sdl(gamepad)));
}

const char *sdl_get_gamepad_name(SdlGamepad *gamepad) { return SDL_GameControllerName(sdl(gamepad)); }

int sdl_get_gamepad_player_index(SdlGamepad *gamepad) { return SDL_GameControllerGetPlayerIndex(sdl(gamepad)); }

SdlJoystick *sdl_open_joystick(SdlJoystickId id) {
  const int index = device_index_to_open(id, "joysticks");
  if (index < 0) return nullptr;
  return reinterpret_cast<SdlJoystick *>(SDL_JoystickOpen(index));
}

void sdl_close_joystick(SdlJoystick *joystick) { SDL_JoystickClose(sdl(joystick)); }

SdlJoystickId sdl_get_joystick_id(SdlJoystick *joystick) { return SDL_JoystickInstanceID(sdl(joystick)); }

const char *sdl_get_joystick_name(SdlJoystick *joystick) { return SDL_JoystickName(sdl(joystick)); }

void sdl_set_joystick_player_index(SdlJoystick *joystick, int player_index) {
  SDL_JoystickSetPlayerIndex(sdl(joystick), player_index);
}

SdlJoystickId sdl_attach_virtual_joystick(const char *name, int axes, int buttons, bool gamepad) {
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  // The type decides whether SDL2 treats the device as a game controller.
  desc.type = gamepad ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
  desc.naxes = Uint16(axes);
  desc.nbuttons = Uint16(buttons);
  desc.name = name;
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  // Attaching returns a device index, which is turned into an instance id as the added events are.
  return index < 0 ? kSdlJoystickNone : SDL_JoystickGetDeviceInstanceID(index);
}

bool sdl_detach_virtual_joystick(SdlJoystickId id) {
  const int index = device_index(id);
  // Detaching also needs the index, and an id that is not connected gives false.
  return index >= 0 && SDL_JoystickDetachVirtual(index) == 0;
}

bool sdl_set_joystick_virtual_button(SdlJoystick *joystick, int button, bool down) {
  // SDL2 returns 0 on success.
  return SDL_JoystickSetVirtualButton(sdl(joystick), button, down ? SDL_PRESSED : SDL_RELEASED) == 0;
}
