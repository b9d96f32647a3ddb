/*
 * Writes per-frame debug files into the directory FrameDump_Init sets, for frames inside the
 * inclusive FRAMEDUMP_START..FRAMEDUMP_END range. Init installs framedump_callback, which writes a
 * JSON summary with a CRC32 of work RAM and the raw work RAM. When FRAMEDUMP_PIXELS is "1",
 * FrameDump_Present adds a top-down BMP of each picture. When FRAMEDUMP_VIDEO is also "1",
 * FrameDump_Ppu adds VRAM, CGRAM and a JSON of PPU registers. Every file is named frame_NNNNNN
 * plus a suffix, and framedump_reset returns all shared state to its pre-Init values.
 */
#include "host/frame_dump.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "console/ppu.h"
#include "console/snes.h"
#include "host/bmp_file.h"
#include "host/host_env.h"
#include "platform/platform.h"
#include "runtime/common_rtl.h"
#include "base/crc32.h"
#include "base/util.h"

char g_framedump_dir[kFrameDumpDirSize];
// The end defaults to UINT32_MAX, so the range has no upper bound unless FRAMEDUMP_END sets one.
uint32_t g_framedump_start = 0, g_framedump_end = UINT32_MAX;
int32_t g_framedump_pixels = 0;

namespace {

constexpr int kPathSize = 768;  // 767 characters and the terminator
constexpr int kMaxPictureSide = 16384;

using File = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

bool s_said_unwritable = false;

// Said once a run: every later frame's files would repeat it.
void note_unwritable(const char *path, int error) {
  if (s_said_unwritable) return;
  s_said_unwritable = true;
  std::fprintf(stderr, "framedump: cannot write %s: %s\n", path, FileFailureText(path, error));
}

// On failure the returned pointer is null, and the reason has already been printed once.
File open_file(const char *path, const char *mode) {
  File file(platform_open_output_file(path, mode), &std::fclose);
  if (!file) note_unwritable(path, platform_last_error());
  return file;
}

bool setting_is_one(const char *name) {
  const char *text = HostGetenv(name);
  return text && std::strcmp(text, "1") == 0;
}

// Both bounds are inclusive. A start above the end dumps nothing.
bool in_range(uint32_t frame) { return frame >= g_framedump_start && frame <= g_framedump_end; }

// "<dir>/frame_NNNNNN<suffix>"; false when it would not fit (the file is then
// skipped rather than written under a cut-off name).
bool frame_path(char (&path)[kPathSize], uint32_t frame, const char *suffix) {
  // Frame 42 with ".json" gives "<dir>/frame_000042.json". %06u pads to at least six digits, so
  // frame 1234567 takes seven. snprintf returns the length it wanted, so a result of kPathSize or
  // more means the name was cut.
  const int length = std::snprintf(path, sizeof path, "%s/frame_%06u%s", g_framedump_dir, frame, suffix);
  return length > 0 && length < kPathSize;
}

void write_bytes(uint32_t frame, const char *suffix, const void *bytes, size_t size) {
  char path[kPathSize];
  if (!frame_path(path, frame, suffix)) return;
  if (File file = open_file(path, "wb")) std::fwrite(bytes, 1, size, file.get());
}

void write_ppu_json(uint32_t frame, const PpuRegs &r) {
  char path[kPathSize];
  if (!frame_path(path, frame, "_ppu.json")) return;
  File file = open_file(path, "w");
  if (!file) return;
  // Packs the three window-select registers and spare into one number, one byte each, with w12sel
  // in the low byte.
  const unsigned windowsel = r.w12sel | r.w34sel << 8 | r.wobjsel << 16 | unsigned(r.spare) << 24;
  std::fprintf(file.get(),
               "{\"frame\":%u,\"bgmode\":%u,\"bg_tile_address\":%u,\"bg_maps\":[%u,%u,%u,%u],"
               "\"hscroll\":[%u,%u,%u,%u],\"vscroll\":[%u,%u,%u,%u],\"screen_enabled\":[%u,%u],"
               "\"screen_windowed\":[%u,%u],\"cgadsub\":%u,\"cgwsel\":%u,\"fixed_color\":%u,\"windowsel\":%u,"
               "\"window_positions\":[%u,%u,%u,%u]}\n",
               frame, r.bgmode, unsigned(r.bg12nba | r.bg34nba << 8), r.bgsc[0], r.bgsc[1], r.bgsc[2], r.bgsc[3],
               r.hscroll[0], r.hscroll[1], r.hscroll[2], r.hscroll[3], r.vscroll[0], r.vscroll[1], r.vscroll[2],
               r.vscroll[3], r.tm, r.ts, r.tmw, r.tsw, r.cgadsub, r.cgwsel, r.fixed_color, windowsel, r.window[0],
               r.window[1], r.window[2], r.window[3]);
}

}  // namespace

void FrameDump_Init(const char *dir) {
  // A directory that does not fit would send the files elsewhere: dump nothing.
  if (!dir) return;
  // A length equal to the buffer size leaves no room for the terminator, so it is refused too.
  if (std::strlen(dir) >= sizeof g_framedump_dir) {
    std::fprintf(stderr, "framedump: directory name too long, frame dump off\n");
    return;
  }
  std::memcpy(g_framedump_dir, dir, std::strlen(dir) + 1);
  g_framedump_start = HostGetenvNumber("FRAMEDUMP_START", 0);
  g_framedump_end = HostGetenvNumber("FRAMEDUMP_END", UINT32_MAX);
  // Only the exact text "1" turns pixel dumps on.
  g_framedump_pixels = setting_is_one("FRAMEDUMP_PIXELS");
  platform_make_directory(g_framedump_dir);
  // Installed only after the directory and range are set, so the callback never runs with an unset
  // directory.
  g_framedump_callback = framedump_callback;
  std::fprintf(stderr, "framedump: writing to '%s' frames %u..%u\n", g_framedump_dir, g_framedump_start,
               g_framedump_end);
}

void framedump_callback(uint32_t frame, const uint8_t *wram) {
  if (!wram || !in_range(frame)) return;
  char path[kPathSize];
  if (frame_path(path, frame, ".json")) {
    if (File file = open_file(path, "w"))
      std::fprintf(file.get(), "{\n  \"frame\": %u,\n  \"wram_size\": %u,\n  \"crc32_wram\": \"0x%08X\"\n}\n", frame,
                   kSnesWramSize, crc32_compute(wram, kSnesWramSize));
  }
  write_bytes(frame, "_wram.bin", wram, kSnesWramSize);
}

void FrameDump_Present(uint32_t frame, const uint32_t *pixels, int pitch, int width, int height) {
  // Pitch is in bytes, and each pixel is four bytes: width 256 needs a pitch of at least 1024.
  if (!g_framedump_pixels || !pixels || width < 1 || width > kMaxPictureSide || height < 1 ||
      height > kMaxPictureSide || pitch < 4 * width || !in_range(frame))
    return;
  char path[kPathSize];
  // A name that does not fit is skipped silently, while a failed BMP write is reported.
  if (frame_path(path, frame, ".bmp") && !bmp_write_top_down(path, pixels, size_t(pitch), width, height))
    note_unwritable(path, platform_last_error());
}

void FrameDump_Ppu(uint32_t frame, const Ppu *ppu) {
  // FRAMEDUMP_VIDEO is read from the environment on every call.
  if (!g_framedump_pixels || !ppu || !in_range(frame) || !setting_is_one("FRAMEDUMP_VIDEO")) return;
  write_bytes(frame, "_vram.bin", ppu->vram, sizeof ppu->vram);
  write_bytes(frame, "_cgram.bin", ppu->cgram, sizeof ppu->cgram);
  write_ppu_json(frame, ppu->regs);
}

void framedump_reset() {
  g_framedump_dir[0] = '\0';
  g_framedump_start = 0;
  g_framedump_end = UINT32_MAX;
  g_framedump_pixels = 0;
  g_framedump_callback = nullptr;
  // Clearing this lets the next run report an unwritable file again.
  s_said_unwritable = false;
}
