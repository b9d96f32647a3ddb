/*
 * Clears temporaries left by cut-off rewrites of three settings files at start-up, counting them
 * and reporting the total once on standard error.
 */
#include "host/stale_settings.h"

#include <cstdio>
#include <string>

#include "host/dulm_config.h"
#include "host/keybinds.h"
#include "host/launcher_cache.h"
#include "platform/platform.h"

int host_remove_stale_settings_temporaries() {
  int removed = 0;
  for (const std::string &path : {tarvix_rom_cache_path(), std::string(keybinds_path()), std::string(ConfigActivePath())})
    if (!path.empty()) removed += platform_remove_stale_temporaries_of(path.c_str());
  if (removed > 0)
    std::fprintf(stderr, "[files] removed %d temporary file%s left by writes of rom.cfg, keybinds.ini or config.ini "
                 "that were cut off\n", removed, removed == 1 ? "" : "s");
  return removed;
}
