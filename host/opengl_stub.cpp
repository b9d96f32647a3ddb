/*
 * Empty OpenGL entry points: every call leaves all state unchanged.
 */
#include "host/opengl_stub.h"

void OpenGLRenderer_Create(RendererFuncs *) {}
void tarvix_opengl_set_vsync(int) {}
void tarvix_opengl_set_viewport(OpenGLViewportHook) {}
void OpenGLRenderer_RequestScreenshot() {}
