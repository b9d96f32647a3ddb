/*
 * Gives a network-play layer that never runs a session. Each query returns false, zero or a fixed
 * default, starting returns -1, and each action body is empty, so callers work unchanged. A
 * NetplayConfig is filled by a defaults function, which must come first because it overwrites
 * every field. An environment reader may then change it. The only state kept is one global flag
 * for a return-to-lobby request.
 */
#include "host/snes_netplay.h"

#include <cstdlib>
#include <cstring>

// 0 means no request; set by a request, read and cleared by the three functions at the end.
int g_return_to_lobby_stub = 0;

namespace {

// These are also what snes_netplay_slot_count and snes_netplay_input_delay report, so the queries
// agree with a freshly defaulted config.
constexpr int32_t kDefaultSlotCount = 2;
constexpr int32_t kDefaultInputDelay = 2;

// An empty variable counts as unset, so SNES_NET_DELAY= with no value keeps the default.
const char *variable(const char *name) {
  const char *value = std::getenv(name);
  return value && *value ? value : nullptr;
}

void apply_int(const char *name, int32_t *field) {
  // Base-10 strtol with no end check: "3x" gives 3 and "abc" gives 0.
  if (const char *value = variable(name)) *field = int32_t(std::strtol(value, nullptr, 10));
}

void apply_address(const char *name, char (&field)[64]) {
  if (const char *value = variable(name)) {
    // At most 63 bytes are copied and the last byte is forced to 0, so a longer value is cut short
    // but stays terminated.
    std::strncpy(field, value, sizeof field - 1);
    field[sizeof field - 1] = 0;
  }
}

}  // namespace

void snes_netplay_config_defaults(NetplayConfig *config) {
  if (!config) return;
  *config = NetplayConfig{};
  config->slot_count = kDefaultSlotCount;
  config->input_player = -1;
  config->input_delay = kDefaultInputDelay;
  config->rollback_mode = 1;
  config->session_id = 1;
  // Both literals fit the 64-byte fields with room to spare.
  std::strcpy(config->bind_address, "0.0.0.0:7777");
  std::strcpy(config->peer_address, "127.0.0.1:7778");
}

void snes_netplay_apply_env(NetplayConfig *config) {
  if (!config) return;
  // Any value not starting with '0' enables it: "1", "yes" and "no" give 1, while "0" and "00"
  // give 0.
  if (const char *value = variable("SNES_NETPLAY")) config->enabled = value[0] != '0';
  apply_int("SNES_NET_SLOT", &config->local_slot);
  apply_int("SNES_NET_SLOTS", &config->slot_count);
  apply_int("SNES_NET_INPUT_PLAYER", &config->input_player);
  apply_int("SNES_NET_DELAY", &config->input_delay);
  apply_int("SNES_RB_PREDICTION", &config->rollback_prediction);
  if (const char *value = variable("SNES_NET_MODE")) {
    // Only "rollback" or "rb" gives 1. Any other set value, such as "lockstep", gives 0 instead of
    // keeping the default.
    config->rollback_mode = std::strcmp(value, "rollback") == 0 || std::strcmp(value, "rb") == 0;
  }
  if (const char *value = variable("SNES_NET_SESSION_ID")) {
    config->session_id = uint32_t(std::strtoul(value, nullptr, 10));
  }
  apply_address("SNES_NET_BIND", config->bind_address);
  apply_address("SNES_NET_PEER", config->peer_address);
  if (const char *value = variable("SNES_NET_TRANSPORT")) {
    // Only the two spellings listed match; a value such as "Ice" leaves transport as it was.
    if (std::strcmp(value, "ice") == 0 || std::strcmp(value, "ICE") == 0) config->transport = 1;
    if (std::strcmp(value, "lan") == 0 || std::strcmp(value, "LAN") == 0) config->transport = 2;
  }
}

bool snes_netplay_active() { return false; }
bool snes_netplay_is_running() { return false; }
bool snes_netplay_rollback_active() { return false; }
bool snes_netplay_quiesced() { return false; }
bool snes_netplay_draining() { return false; }
bool snes_netplay_is_host() { return false; }
bool snes_netplay_is_spectator() { return false; }
bool snes_netplay_ice_failed() { return false; }
bool snes_netplay_connect_timed_out() { return false; }
bool snes_netplay_needs_local_sample() { return false; }
bool snes_netplay_input_desync() { return false; }
bool snes_netplay_peer_disconnected() { return false; }
int snes_netplay_refusal() { return 0; }
bool snes_netplay_menu_open() { return false; }
bool snes_netplay_menu_paused() { return false; }
bool snes_netplay_menu_ready() { return false; }
bool snes_netplay_menu_idle() { return false; }
bool snes_netplay_menu_save(int) { return false; }
bool snes_netplay_menu_load(int) { return false; }
bool snes_netplay_menu_close() { return false; }
bool snes_netplay_request_save(int) { return false; }
bool snes_netplay_request_load(int) { return false; }
bool snes_netplay_state_barrier() { return false; }
int snes_netplay_input_player() { return 0; }
uint32_t snes_netplay_sim_tick() { return 0; }
uint32_t snes_netplay_frames_finished() { return 0; }
int snes_netplay_remote_lead() { return 0; }
uint32_t snes_netplay_published_inputs() { return 0; }
uint32_t snes_netplay_active_mask() { return 0; }
int snes_netplay_local_slot() { return -1; }
int snes_netplay_slot_count() { return kDefaultSlotCount; }
int snes_netplay_input_delay() { return kDefaultInputDelay; }
int snes_netplay_poll_admit() { return 1; }
// Every config is refused, null included, without being read.
int snes_netplay_start(const NetplayConfig *) { return -1; }
const char *snes_netplay_transport_name() { return "none"; }
void snes_netplay_shutdown() {}
void snes_netplay_connect_wait_reset() {}
void snes_netplay_stage_local(uint32_t) {}
void snes_netplay_pump() {}
void snes_netplay_apply_host_sync() {}
void snes_netplay_finish_frame() {}
void snes_netplay_menu_cursor(int) {}
void snes_netplay_diag_tick() {}
void snes_netplay_set_sync_byte_hooks(NetplaySyncByteHook, NetplaySyncByteHook) {}

// These three act only on g_return_to_lobby_stub. A request stays set until cleared, and repeated
// requests just set it again.
void snes_netplay_request_return_to_lobby() { g_return_to_lobby_stub = 1; }
bool snes_netplay_return_to_lobby_requested() { return g_return_to_lobby_stub != 0; }
void snes_netplay_clear_return_to_lobby() { g_return_to_lobby_stub = 0; }
