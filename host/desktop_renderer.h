// The renderer table the frame code presents through, the choice of backend
// at start-up, the SDL 2D backend with its streaming texture and letterbox,
// and the window functions that depend on it: the borderless hit test and
// the window scale change.
#pragma once

#include <cstdint>

#include "host/desktop_state.h"
#include "host/sdl_window.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

struct RendererFuncs {
  bool (*Init)(SDL_Window *window);
  void (*Destroy)();
  void (*GetOutputSize)(int *width, int *height);
  // A 32-bit 0xAARRGGBB area of width x height and its pitch; null when none.
  void (*BeginDraw)(int width, int height, uint8_t **pixels, int *pitch);
  void (*EndDraw)();
  void (*Reconfigure)();
};
extern RendererFuncs g_renderer_funcs;

constexpr int kRendererMax = 12;
constexpr int kRendererIdSize = 32;
extern char g_renderer_id[kRendererMax][kRendererIdSize];
extern char g_renderer_label[kRendererMax][kRendererIdSize];
extern int g_renderer_count;

// SDL backend state, kept between BeginDraw and EndDraw.
extern SDL_Renderer *g_renderer;
extern SDL_Texture *g_texture;
extern DesktopRect g_sdl_renderer_rect;
extern DesktopRect g_sdl_present_rect;

// Builds the list once: "auto", "opengl", then SDL's drivers.
void RendererEnumerate();
// Start-up's choice from [Graphics] Renderer and OutputMethod: writes the
// chosen id back, sets OutputMethod and the driver hint, fills the table.
void RendererChoose();

bool SdlRenderer_Init(SDL_Window *window);
void SdlRenderer_Destroy();
void SdlRenderer_GetOutputSize(int *width, int *height);
void SdlRenderer_BeginDraw(int width, int height, uint8_t **pixels, int *pitch);
void SdlRenderer_EndDraw();
void SdlRenderer_Reconfigure();

// Where a width x height frame lands in an out_w x out_h output, letterboxed
// to the display aspect unless [Graphics] IgnoreAspectRatio is set.
DesktopRect renderer_letterbox(int width, int height, int out_w, int out_h);

SdlHitTestResult HitTestCallback(SDL_Window *window, const SdlPoint *point, void *data);
void ChangeWindowScale(int delta);

// Table, list and backend state as before start-up (tests).
void renderer_reset();
