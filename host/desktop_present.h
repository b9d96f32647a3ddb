// Frame preparation and presentation: the host's frame buffer that the
// picture unit draws into, the frame size chosen for every frame, the
// composition with the on-screen display into a staging surface and the
// renderer's surface, and the picture outputs of the diagnostic switches
// (SCREENSHOT, SCREENSHOT_DIR / PRESENT_LOG with presents.csv). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Frame buffer and staging surface, sized for the largest frame either holds.
constexpr int kFrameBufferWidth = 1024;
constexpr int kFrameBufferHeight = 240;
constexpr int kStageWidth = 1024;
constexpr int kStageHeight = 240;
constexpr int kWidescreenMaxWidth = 800;

extern uint32_t g_my_pixels[kFrameBufferWidth * kFrameBufferHeight];
extern uint32_t g_frame_stage[kStageWidth * kStageHeight];
// The last composed frame, shown under the overlays; 0 x 0 until one exists.
extern uint32_t g_frozen_frame[kStageWidth * kStageHeight];
extern int g_frozen_w, g_frozen_h;
// The last positive output size.
extern int g_last_drawable_width, g_last_drawable_height;

// Sizes the frame and points the picture unit at the frame buffer.
void PreparePpuFrame();
// The picture unit draws the guest's frame into the frame buffer, between
// the descriptor's draw hooks.
void DrawGuestFrame(int frame);
// Run-ahead's capture: after the real frame (last false) only the title's
// draw; for the frame to show, the whole drawing with the frame number one
// past the counter that ctx points to.
void RunaheadCapture(void *ctx, bool last);
// Composes the current frame with the on-screen display and presents it.
void DrawPpuFrameWithPerf();
// Composes the frame into a caller's surface (pitch in bytes); nothing for null.
void RtlDrawPpuFrame(uint32_t *dst, int pitch);
// The save-state browser's thumbnail compositor: the descriptor's compose hook
// over the frame buffer; false without one or when capacity is too small.
bool ComposeStateThumbnail(uint32_t *dst, int capacity_pixels, int *width, int *height);
// Blends the on-screen display's images into a surface, scaled by 1/divisor.
void ComposeOsd(uint32_t *pixels, int pitch, int width, int height, int divisor);
// Presents the frozen frame at twice its size under the open overlay's panel
// (the save-state browser's or the rewind filmstrip's) and the on-screen
// display. OVERLAY_DUMP and REWIND_DUMP keep the first such picture of a run.
void PresentFrozenWithOverlay();
// Presents the last composed frame under black of alpha kPauseDimAlpha (of
// 255), redrawn from its copy each time so that dimming again never darkens
// it further. Nothing before a frame was composed.
constexpr uint32_t kPauseDimAlpha = 159;
void PresentDimmedFrame();
// A binary PPM of the pixels' RGB bytes; with note, a breadcrumb names it.
// False, with a breadcrumb, when the file cannot be created.
bool WritePpm(const char *path, const uint32_t *pixels, int pitch, int width, int height, uint32_t frame, bool note);

// Reads the picture switches now, before start-up moves the working
// directory: a relative TARVIX_SCREENSHOT_DIR is taken from the directory the
// program was started in (and created when the first picture is written).
void desktop_present_read_switches();
// Switches, present log and frozen frame forgotten (tests).
void desktop_present_reset();
