/*
 * Copies each finished frame row by row into the caller's surface and, when environment switches
 * ask for it, saves presented frames as 32-bit BMP files. The switches are read lazily into one
 * static capture record at the first present. A single file can be written once at a chosen frame
 * or overwritten every 60th present, and a series writes numbered files into a folder at a fixed
 * frame step. widescreen_reset clears the record, so the switches are read again.
 */
#include "host/widescreen.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/snes.h"
#include "host/bmp_file.h"

namespace {

constexpr int kDefaultStep = 60;

struct FrameCapture {
  bool loaded;
  char single_path[1024];   // empty: no single-file capture
  long long single_frame;   // negative: every 60th present
  bool single_done;
  char series_dir[1024];    // empty: no series
  // series_next is the next frame number owed a file, and series_end is inclusive; presents counts
  // calls, not emulated frames.
  long long series_end, series_step, series_next;
  uint64_t presents;
};
FrameCapture s_capture;

long long env_number(const char *name, long long fallback) {
  const char *text = std::getenv(name);
  return text && *text ? std::strtoll(text, nullptr, 10) : fallback;
}

void load_settings() {
  s_capture = FrameCapture{};
  s_capture.loaded = true;
  const char *single = std::getenv("TARVIX_FRAME_BMP");
  if (single) std::snprintf(s_capture.single_path, sizeof s_capture.single_path, "%s", single);
  s_capture.single_frame = env_number("TARVIX_FRAME_BMP_FRAME", -1);
  const char *dir = std::getenv("TARVIX_FRAME_BMP_DIR");
  if (!dir || !*dir) return;
  std::snprintf(s_capture.series_dir, sizeof s_capture.series_dir, "%s", dir);
  s_capture.series_next = env_number("TARVIX_FRAME_BMP_START", 0);
  s_capture.series_end = env_number("TARVIX_FRAME_BMP_END", INT_MAX);
  s_capture.series_step = env_number("TARVIX_FRAME_BMP_STEP", kDefaultStep);
  // A step below one would never advance the series loop, so it falls back to 60.
  if (s_capture.series_step < 1) s_capture.series_step = kDefaultStep;
}

void capture(const uint32_t *pixels, int width, int height) {
  // The one-shot frame and the series follow the console's frame counter, while the every-60th
  // mode counts presents, and the two need not match.
  const long long frame = static_cast<long long>(snes_frame_counter);
  ++s_capture.presents;
  if (s_capture.single_path[0]) {
    if (s_capture.single_frame < 0) {
      if (s_capture.presents % kDefaultStep == 0) widescreen_write_bmp(s_capture.single_path, pixels, width, height);
    } else if (!s_capture.single_done && frame >= s_capture.single_frame) {
      widescreen_write_bmp(s_capture.single_path, pixels, width, height);
      s_capture.single_done = true;
    }
  }
  if (!s_capture.series_dir[0] || s_capture.series_next < 0) return;
  // The series catches up on frame numbers it missed. With start 0, step 60 and the first present
  // at frame 130, files 000000, 000060 and 000120 are all written from this same picture, and 180
  // becomes the next due.
  while (s_capture.series_next <= s_capture.series_end && frame >= s_capture.series_next) {
    char path[sizeof s_capture.series_dir + 32];
    std::snprintf(path, sizeof path, "%s/frame_%06lld.bmp", s_capture.series_dir, s_capture.series_next);
    widescreen_write_bmp(path, pixels, width, height);
    s_capture.series_next += s_capture.series_step;
  }
}

}  // namespace

bool widescreen_write_bmp(const char *path, const uint32_t *pixels, int width, int height) {
  return bmp_write_top_down(path, pixels, size_t(width) * 4, width, height);
}

void RtlWidescreenPresent(uint32_t *dst, int dst_pitch, const uint32_t *src, int width, int height) {
  if (!dst || !src || width <= 0 || height <= 0) return;
  for (int y = 0; y < height; ++y)
    std::memcpy(reinterpret_cast<uint8_t *>(dst) + size_t(y) * size_t(dst_pitch), src + size_t(y) * size_t(width),
                size_t(width) * 4);
  // Capture reads the contiguous source pixels, not the pitched destination.
  if (!s_capture.loaded) load_settings();
  if (s_capture.single_path[0] || s_capture.series_dir[0]) capture(src, width, height);
}

void widescreen_reset() { s_capture = FrameCapture{}; }
