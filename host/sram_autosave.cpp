#include "host/sram_autosave.h"

#include <cstring>
#include <vector>

#include "host/snes_osd.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl_sram.h"

namespace {

constexpr double kIntervalSeconds = 1.0;

std::vector<uint8_t> s_written;
double s_last_check = 0;

bool battery_ram_present() { return g_sram && g_sram_size > 0; }

void remember_battery_ram() {
  if (battery_ram_present()) {
    s_written.assign(g_sram, g_sram + g_sram_size);
  } else {
    s_written.clear();
  }
}

}  // namespace

void host_sram_autosave_init(double now) {
  remember_battery_ram();
  s_last_check = now;
  // A battery save that start-up did not read, or set aside, shows on the
  // screen as well.
  snes_osd_push(RtlTakeSramNotice().c_str(), 0);
}

void host_sram_autosave_tick(double now) {
  if (now - s_last_check < kIntervalSeconds) return;
  s_last_check = now;
  if (!battery_ram_present()) return;
  if (s_written.size() == size_t(g_sram_size) && std::memcmp(s_written.data(), g_sram, s_written.size()) == 0) return;
  // A failed write keeps the old copy, so the next check tries again.
  if (RtlWriteSram()) remember_battery_ram();
  // A failure, or what the write went on without (a backup that could not
  // be made), shows once on the screen too.
  snes_osd_push(RtlTakeSramNotice().c_str(), 0);
}

void host_sram_autosave_reset() {
  std::vector<uint8_t>().swap(s_written);
  s_last_check = 0;
}
