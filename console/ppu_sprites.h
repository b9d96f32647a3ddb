// Sprites of one line: the placement history, evaluation with the 32-sprite
// and 34-tile limits, the tile fetch into obj_line, host-supplied extra
// objects, and the merge of obj_line into a screen line.
#pragma once

#include <cstdint>

#include "console/ppu.h"

constexpr uint32_t kPpuRenderNewRenderer = 1u << 0;
constexpr uint32_t kPpuRenderNoSpriteLimits = 1u << 3;

// Sprite X after the right-extra-columns rule: a 9-bit X past the right edge
// stays there only when the extra columns reach it.
int ppu_sprite_x(const Ppu *ppu, int sprite);
// First line drawn in a frame updates the history of every sprite.
void ppu_update_oam_history(Ppu *ppu, int line);
// Evaluates the sprites of `line` (1-based) and fetches their pixels into
// obj_line, then composes extra objects; returns whether anything was placed.
bool ppu_evaluate_sprites(Ppu *ppu, int line);

int PpuSetExtraObjects(Ppu *ppu, const ExtraObject *objects, int count);
int PpuComposeExtraObjects(const ExtraObject *objects, int count, int line, int x_origin, int x_end,
                           int rotation_base, uint16_t *line_entries, uint16_t *color_line, uint64_t *depth_line);
// Places obj_line into the main (sub = 0) or sub screen line over the columns
// the sprite window leaves visible: copy = 1 copies, copy = 0 merges.
void PpuDrawSprites(Ppu *ppu, int line, int sub, int copy);
