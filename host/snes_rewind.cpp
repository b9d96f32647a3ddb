#include "host/snes_rewind.h"

void snes_rewind_set_defaults(bool, int, int) {}
void snes_rewind_configure() {}
void snes_rewind_shutdown() {}
bool snes_rewind_enabled() { return false; }
void snes_rewind_note_frame() {}
void snes_rewind_note_framebuffer(const uint32_t *, int, int) {}
bool snes_rewind_open() { return false; }
bool snes_rewind_is_open() { return false; }
void snes_rewind_step(int) {}
float snes_rewind_selected_seconds() { return 0.0f; }
void snes_rewind_commit() {}
void snes_rewind_close() {}
bool snes_rewind_overlay_image(uint32_t **pixels, int *width, int *height) {
  *pixels = nullptr;
  *width = *height = 0;
  return false;
}
void snes_rewind_reset() {}
