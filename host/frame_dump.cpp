#include "host/frame_dump.h"

#include "runtime/common_rtl.h"

char g_framedump_dir[kFrameDumpDirSize];
uint32_t g_framedump_start = 0, g_framedump_end = UINT32_MAX;
int32_t g_framedump_pixels = 0;

void FrameDump_Init(const char *) {}
void framedump_callback(uint32_t, const uint8_t *) {}
void FrameDump_Present(uint32_t, const uint32_t *, int, int, int) {}
void FrameDump_Ppu(uint32_t, const Ppu *) {}
void framedump_reset() {
  g_framedump_dir[0] = '\0';
  g_framedump_start = 0;
  g_framedump_end = UINT32_MAX;
  g_framedump_pixels = 0;
  g_framedump_callback = nullptr;
}
