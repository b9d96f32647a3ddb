// The in-game variant selector: while the active variant's gate byte in work
// RAM matches, the player can highlight another variant of its group with
// Left and Right, pick a profile with Up and Down and confirm with A or
// Start. The host filters each frame's pad word through it, draws it over its
// overlay picture, takes a confirmed switch, prepares the variant and syncs.
#pragma once

#include <cstdint>

#include "mods/content_variant.h"

constexpr uint32_t kVariantGroupCapacity = 32;

// The pad word the game receives (bits 0-11: B Y Select Start Up Down Left
// Right A X L R); work RAM is the guest's 128 KiB or null.
uint32_t snes_variant_selector_filter_input(uint32_t pad, const uint8_t *wram);
// 1 once per confirmed switch, with the variant (looked up when taken: null
// results in 0 when it is no longer registered) and its profile.
int snes_variant_selector_take_switch(ContentVariant **variant, int *profile);
// Puts the selector back to the registry's state; the active profile.
int snes_variant_selector_sync();
int snes_variant_selector_visible();
int snes_variant_selector_highlight_index();
int snes_variant_selector_highlight_profile();
// Draws the panel while the selector shows, into 32-bit pixels with a pitch
// in bytes.
void snes_variant_selector_draw(uint32_t *pixels, int pitch_bytes, int width, int height);

// Back to the idle state before the first frame (tests).
void snes_variant_selector_reset();
