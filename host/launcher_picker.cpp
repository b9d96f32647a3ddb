/*
 * Asks the player for a cartridge image through the platform's open-file dialog.
 */
#include "host/launcher_picker.h"

#include "platform/platform.h"

bool tarvix_pick_rom_file(char *out, size_t size) {
  static constexpr PlatformFileFilter kFilters[] = {
      {"SNES ROMs (*.sfc;*.smc)", "*.sfc *.smc"},
      {"All Files (*.*)", "*"},
  };
  // 2 is kFilters' length; keep them in step.
  return platform_open_file_dialog("Select SNES ROM", kFilters, 2, out, size);
}
