#include "host/snes_savestate_menu.h"

namespace {

bool s_open = false;
int s_selected = 0;

}  // namespace

bool snes_savestate_menu_poll_open(uint32_t) { return false; }
void snes_savestate_menu_poll_nav(uint32_t, uint32_t) {}
void snes_savestate_menu_handle_key(SdlKeycode, bool) {}
uint32_t snes_savestate_menu_filter_guest_input(uint32_t pads) { return pads; }
bool snes_savestate_menu_is_open() { return s_open; }
int snes_savestate_menu_selected() { return s_selected; }
void snes_savestate_menu_close() { s_open = false; }
void snes_savestate_menu_set_compose(SavestateComposeFn) {}
void snes_savestate_menu_note_frame(const uint32_t *, int, int) {}
void snes_savestate_menu_note_slot_saved(int) {}
bool snes_savestate_menu_overlay_image(uint32_t **pixels, int *width, int *height) {
  *pixels = nullptr;
  *width = *height = 0;
  return false;
}
void snes_savestate_menu_viewport(int, int, int *x, int *y, int *vw, int *vh) { *x = *y = *vw = *vh = 0; }
bool snes_savestate_menu_netplay_show() { return false; }
void snes_savestate_menu_netplay_hide() {}
void snes_savestate_menu_netplay_cursor(int) {}
void snes_savestate_menu_netplay_status(const char *, int) {}
bool snes_savestate_menu_netplay_write_slot(int) { return false; }
void snes_savestate_menu_reset() {
  s_open = false;
  s_selected = 0;
}
