// The 2D renderer, its streaming textures and the render hints as SDL3 has
// them, over SDL2. SDL's own opaque records pass through unchanged.
#pragma once

#include <cstdint>

#include "host/sdl_init.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

struct SdlFRect {
  float x, y, w, h;
};

enum class SdlScaleMode { kNearest, kLinear };

// The render drivers SDL was built with, in its order of preference.
int sdl_get_num_render_drivers();
// Null when index is out of range.
const char *sdl_get_render_driver(int index);

// name null: SDL's own choice. Null when it cannot be made.
SDL_Renderer *sdl_create_renderer(SDL_Window *window, const char *name);
void sdl_destroy_renderer(SDL_Renderer *renderer);
// Null when SDL cannot say.
const char *sdl_get_renderer_name(SDL_Renderer *renderer);
// vsync 0 off, 1 every refresh, -1 adaptive; false when refused.
bool sdl_set_render_vsync(SDL_Renderer *renderer, int vsync);
// False when SDL cannot say.
bool sdl_get_render_vsync(SDL_Renderer *renderer, int *vsync);
bool sdl_get_current_render_output_size(SDL_Renderer *renderer, int *w, int *h);
bool sdl_render_clear(SDL_Renderer *renderer);
bool sdl_render_texture(SDL_Renderer *renderer, SDL_Texture *texture, const SdlFRect *src, const SdlFRect *dst);
bool sdl_render_present(SDL_Renderer *renderer);

// A streaming texture of 32-bit 0xAARRGGBB pixels; null when it cannot be made.
SDL_Texture *sdl_create_streaming_texture_argb8888(SDL_Renderer *renderer, int w, int h);
void sdl_destroy_texture(SDL_Texture *texture);
bool sdl_get_texture_size(SDL_Texture *texture, int *w, int *h);
bool sdl_set_texture_scale_mode(SDL_Texture *texture, SdlScaleMode mode);
bool sdl_set_texture_blending(SDL_Texture *texture, bool blend);
// The whole texture locked for writing.
bool sdl_lock_texture(SDL_Texture *texture, void **pixels, int *pitch);
void sdl_unlock_texture(SDL_Texture *texture);
