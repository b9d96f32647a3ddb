// Rewind: a ring of recent in-memory save states, one every few frames, each
// with a small picture, and the filmstrip panel the player scrubs through to
// continue from an earlier moment.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kRewindPanelWidth = 512;
constexpr int kRewindPanelHeight = 176;

// The host's [Rewind] settings; depth and interval only when positive.
void snes_rewind_set_defaults(bool enabled, int depth, int interval);
// Applies the environment over the host settings and allocates the ring;
// later calls do nothing until snes_rewind_shutdown.
void snes_rewind_configure();
// Frees the ring and its states and closes the filmstrip.
void snes_rewind_shutdown();
bool snes_rewind_enabled();

// Once per emulated frame: takes a snapshot every interval frames.
void snes_rewind_note_frame();
// The latest picture (row length = width), kept as the next snapshot's thumbnail.
void snes_rewind_note_framebuffer(const uint32_t *pixels, int width, int height);

// Opens the filmstrip on the newest snapshot; needs at least two.
bool snes_rewind_open();
bool snes_rewind_is_open();
// Negative: one snapshot older; anything else: one newer.
void snes_rewind_step(int direction);
float snes_rewind_selected_seconds();
// Loads the selected snapshot and drops the newer ones.
void snes_rewind_commit();
void snes_rewind_close();
// While open: the panel, kRewindPanelWidth x kRewindPanelHeight.
bool snes_rewind_overlay_image(uint32_t **pixels, int *width, int *height);

// The panel's age of a snapshot: "-%d.%dS", seconds and rounded tenths.
void snes_rewind_format_age(double seconds, char *out, size_t size);

// Shut-down plus the host settings back to their defaults (tests).
void snes_rewind_reset();
