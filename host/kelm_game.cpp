#include "host/kelm_game.h"

#include <algorithm>
#include <cstdlib>

#include "host/desktop_present.h"
#include "host/desktop_state.h"
#include "host/dulm_config.h"
#include "platform/platform.h"
#include "runtime/beam_frame_driver.h"
#include "runtime/common_rtl.h"

namespace {

constexpr const char *kInterpTargetFiles[] = {"runner/kelm_interp_targets.txt", "../runner/kelm_interp_targets.txt",
                                              "kelm_interp_targets.txt"};
constexpr double kWidestAspect = 16.0 / 9.0;

// Display width of a 224-line picture per unit of aspect ratio, by DisplayAspect.
double display_unit(int display_aspect) {
  switch (display_aspect) {
    case 1:
      return 224;  // 8:7
    case 2:
      return 256;  // 1:1
    default:
      return 192;  // 4:3
  }
}

}  // namespace

void KelmInitialize() {
  if (!std::getenv("TARVIX_LLE_INTERP_TARGET_FILE")) {
    // Only looked at here, never opened (a FIFO would wait for a writer):
    // the reader names whatever it finds that is no regular file.
    for (const char *path : kInterpTargetFiles) {
      if (platform_file_kind(path) != PlatformFileKind::kNone) {
        platform_set_env("TARVIX_LLE_INTERP_TARGET_FILE", path);
        break;
      }
    }
  }
  if (!std::getenv("TARVIX_INTERP_STEP_CAP")) platform_set_env("TARVIX_INTERP_STEP_CAP", "20000000");
}

void KelmRunOneFrame() { snes_beam_frame_driver_run_frame(); }
void KelmDrawPpuFrame() { snes_beam_frame_driver_draw_ppu_frame(); }
void KelmSessionReset() { snes_beam_frame_driver_reset(); }

void VaskPrepareFrame(int drawable_w, int drawable_h, int *width, int *height) {
  *height = 224;
  *width = 256;
  if (!g_config.widescreen) return;
  double aspect = drawable_w > 0 && drawable_h > 0 ? double(drawable_w) / drawable_h : kWidestAspect;
  aspect = std::max(aspect, kWidestAspect);
  const double unit = display_unit(g_config.display_aspect);
  const double fitted = std::min(kWidescreenMaxWidth / unit, std::max(256 / unit, aspect));
  *width = 256 + 2 * int((fitted * unit - 256) * 0.5 + 0.5);
}

const RtlGameInfo kKelmGameInfo = {
    .title = "kelm",
    .initialize = KelmInitialize,
    .run_one_frame = KelmRunOneFrame,
    .draw_ppu_frame = KelmDrawPpuFrame,
    .save_prefix = "kelm",
    .session_reset = KelmSessionReset,
};

// The retail image's identity is not known to this build: the all-zero
// digest below says so, and start-up compares no image with it, saying once
// that the image was not verified.
const DesktopDescriptor kVaskDescriptor = {
    .display_name = "Orlandine",
    .window_title = "Orlandine (Recompiled)",
    .region = "USA",
    .rom_file_name = "Orlandine (USA).sfc",
    .rom_sha256_hex = "0000000000000000000000000000000000000000000000000000000000000000",
    .rom_crc32_hex = "00000000",
    .game_id = "vask",
    .version = "dev",
    .env_prefix = "VASK",
    .game_info = &kKelmGameInfo,
    .frame_width = 342,
    .frame_height = 224,
    .widescreen = 1,
    .state_menu_defaults = 1,
    .prepare_frame = VaskPrepareFrame,
};
