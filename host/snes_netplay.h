// The network-play layer. This build has no network game: every query says
// none is running, starting one is refused and every action does nothing.
// The configuration record and its environment reader exist for a layer
// that replaces this one; nothing calls them here.
#pragma once

#include <cstdint>

struct NetplayConfig {
  int32_t enabled;
  int32_t local_slot;
  int32_t slot_count;
  int32_t reserved0, reserved1;
  int32_t input_player;
  int32_t input_delay;
  int32_t rollback_prediction;
  int32_t rollback_mode;
  uint32_t session_id;
  char bind_address[64];
  char peer_address[64];
  int32_t transport;  // 0 none, 1 ICE, 2 LAN
};

void snes_netplay_config_defaults(NetplayConfig *config);
// Applies each SNES_NET* variable that is set and not empty.
void snes_netplay_apply_env(NetplayConfig *config);

bool snes_netplay_active();
bool snes_netplay_is_running();
bool snes_netplay_rollback_active();
bool snes_netplay_quiesced();
bool snes_netplay_draining();
bool snes_netplay_is_host();
bool snes_netplay_is_spectator();
bool snes_netplay_ice_failed();
bool snes_netplay_connect_timed_out();
bool snes_netplay_needs_local_sample();
bool snes_netplay_input_desync();
bool snes_netplay_peer_disconnected();
int snes_netplay_refusal();
bool snes_netplay_menu_open();
bool snes_netplay_menu_paused();
bool snes_netplay_menu_ready();
bool snes_netplay_menu_idle();
bool snes_netplay_menu_save(int slot);
bool snes_netplay_menu_load(int slot);
bool snes_netplay_menu_close();
bool snes_netplay_request_save(int slot);
bool snes_netplay_request_load(int slot);
bool snes_netplay_state_barrier();
int snes_netplay_input_player();
uint32_t snes_netplay_sim_tick();
uint32_t snes_netplay_frames_finished();
int snes_netplay_remote_lead();
uint32_t snes_netplay_published_inputs();
uint32_t snes_netplay_active_mask();
int snes_netplay_local_slot();
int snes_netplay_slot_count();
int snes_netplay_input_delay();
int snes_netplay_poll_admit();
// -1: refused.
int snes_netplay_start(const NetplayConfig *config);
const char *snes_netplay_transport_name();
void snes_netplay_shutdown();
void snes_netplay_connect_wait_reset();
void snes_netplay_stage_local(uint32_t input);
void snes_netplay_pump();
void snes_netplay_apply_host_sync();
void snes_netplay_finish_frame();
void snes_netplay_menu_cursor(int slot);
void snes_netplay_diag_tick();
using NetplaySyncByteHook = uint8_t (*)();
void snes_netplay_set_sync_byte_hooks(NetplaySyncByteHook read, NetplaySyncByteHook write);

extern int g_return_to_lobby_stub;
void snes_netplay_request_return_to_lobby();
bool snes_netplay_return_to_lobby_requested();
void snes_netplay_clear_return_to_lobby();
