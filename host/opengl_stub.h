// The OpenGL backend's entry points. This build has no OpenGL backend: each
// does nothing, so choosing "opengl" falls back to the SDL renderer.
#pragma once

#include "host/desktop_state.h"

struct RendererFuncs;
using OpenGLViewportHook = void (*)(int w, int h, int out_w, int out_h, DesktopRect *dst);

// Leaves the table as it was.
void OpenGLRenderer_Create(RendererFuncs *table);
void tarvix_opengl_set_vsync(int mode);
void tarvix_opengl_set_viewport(OpenGLViewportHook hook);
void OpenGLRenderer_RequestScreenshot();
