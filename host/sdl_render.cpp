/*
 * Puts SDL2's renderer and texture calls behind SDL3-style signatures. SDL2's 0-on-success ints
 * become bools, and a renderer driver is chosen by name rather than by index. A caller creates a
 * renderer and makes streaming ARGB8888 textures on it. Each frame it locks, fills and unlocks a
 * texture, then clears, copies and presents.
 */
#include "host/sdl_render.h"

#include <SDL.h>

int sdl_get_num_render_drivers() { return SDL_GetNumRenderDrivers(); }

const char *sdl_get_render_driver(int index) {
  SDL_RendererInfo info;
  // A negative index is refused here without a call to SDL.
  if (index < 0 || SDL_GetRenderDriverInfo(index, &info) != 0) return nullptr;
  return info.name;
}

SDL_Renderer *sdl_create_renderer(SDL_Window *window, const char *name) {
  // -1 lets SDL2 pick the first driver that works; a matching name replaces it with that driver's
  // index.
  int index = -1;
  if (name) {
    // The loop stops at the first match, and drivers whose info cannot be read are skipped.
    for (int i = 0; i < SDL_GetNumRenderDrivers() && index < 0; ++i) {
      SDL_RendererInfo info;
      if (SDL_GetRenderDriverInfo(i, &info) == 0 && SDL_strcmp(info.name, name) == 0) index = i;
    }
    if (index < 0) {
      // An unknown name fails with an SDL error message instead of falling back to SDL's choice.
      SDL_SetError("render driver '%s' is not available", name);
      return nullptr;
    }
  }
  return SDL_CreateRenderer(window, index, 0);
}

void sdl_destroy_renderer(SDL_Renderer *renderer) {
  if (renderer) SDL_DestroyRenderer(renderer);
}

const char *sdl_get_renderer_name(SDL_Renderer *renderer) {
  SDL_RendererInfo info;
  if (!renderer || SDL_GetRendererInfo(renderer, &info) != 0) return nullptr;
  return info.name;
}

// SDL2 has no adaptive vsync; refusing it lets the caller fall back to 1.
bool sdl_set_render_vsync(SDL_Renderer *renderer, int vsync) {
  if (vsync < 0) {
    SDL_SetError("adaptive vsync is not supported");
    return false;
  }
  // Any positive vsync is passed as 1, so 2 behaves like 1.
  return SDL_RenderSetVSync(renderer, vsync ? 1 : 0) == 0;
}

bool sdl_get_render_vsync(SDL_Renderer *renderer, int *vsync) {
  SDL_RendererInfo info;
  if (!renderer || SDL_GetRendererInfo(renderer, &info) != 0) return false;
  *vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) ? 1 : 0;
  return true;
}

bool sdl_get_current_render_output_size(SDL_Renderer *renderer, int *w, int *h) {
  return renderer && SDL_GetRendererOutputSize(renderer, w, h) == 0;
}

bool sdl_render_clear(SDL_Renderer *renderer) { return SDL_RenderClear(renderer) == 0; }

bool sdl_render_texture(SDL_Renderer *renderer, SDL_Texture *texture, const SdlFRect *src, const SdlFRect *dst) {
  // SDL2 takes an integer source rectangle; ours always holds whole pixels.
  SDL_Rect source;
  // The cast truncates toward zero, so an x of 2.7 would become 2.
  if (src) source = {int(src->x), int(src->y), int(src->w), int(src->h)};
  SDL_FRect target;
  if (dst) target = {dst->x, dst->y, dst->w, dst->h};
  // A null src or dst is passed as null, which SDL2 takes as the whole texture or the whole
  // target.
  return SDL_RenderCopyF(renderer, texture, src ? &source : nullptr, dst ? &target : nullptr) == 0;
}

bool sdl_render_present(SDL_Renderer *renderer) {
  // SDL_RenderPresent returns nothing in SDL2, so this always reports success.
  SDL_RenderPresent(renderer);
  return true;
}

SDL_Texture *sdl_create_streaming_texture_argb8888(SDL_Renderer *renderer, int w, int h) {
  return SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
}

void sdl_destroy_texture(SDL_Texture *texture) {
  if (texture) SDL_DestroyTexture(texture);
}

bool sdl_get_texture_size(SDL_Texture *texture, int *w, int *h) {
  return texture && SDL_QueryTexture(texture, nullptr, nullptr, w, h) == 0;
}

bool sdl_set_texture_scale_mode(SDL_Texture *texture, SdlScaleMode mode) {
  return SDL_SetTextureScaleMode(texture, mode == SdlScaleMode::kLinear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest) ==
         0;
}

bool sdl_set_texture_blending(SDL_Texture *texture, bool blend) {
  return SDL_SetTextureBlendMode(texture, blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE) == 0;
}

bool sdl_lock_texture(SDL_Texture *texture, void **pixels, int *pitch) {
  return SDL_LockTexture(texture, nullptr, pixels, pitch) == 0;
}

void sdl_unlock_texture(SDL_Texture *texture) { SDL_UnlockTexture(texture); }
