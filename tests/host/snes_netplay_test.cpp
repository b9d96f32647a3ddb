// The inactive network-play layer: its configuration from the environment
// and the fixed answers of a build without network play.
#include "host/snes_netplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every variable that apply_env is tested on; each one is unset around every test and every
// from_env call, so a case sees only the values it sets.
constexpr const char *kVariables[] = {"SNES_NETPLAY",       "SNES_NET_SLOT",         "SNES_NET_SLOTS",
                                      "SNES_NET_INPUT_PLAYER", "SNES_NET_DELAY",    "SNES_RB_PREDICTION",
                                      "SNES_NET_MODE",      "SNES_NET_SESSION_ID",   "SNES_NET_BIND",
                                      "SNES_NET_PEER",      "SNES_NET_TRANSPORT"};

class NetplayTest : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override {
    clear();
    // The return-to-lobby request is process-wide state that NoNetworkGameEverRuns sets, so it is
    // cleared here to keep it out of later tests.
    snes_netplay_clear_return_to_lobby();
  }
  static void clear() {
    for (const char *name : kVariables) unsetenv(name);
  }
  // The defaults are filled in first and the environment is applied over them, so any variable
  // left unset keeps its default value.
  static NetplayConfig from_env(const std::vector<std::pair<const char *, const char *>> &vars) {
    clear();
    for (const auto &[name, value] : vars) setenv(name, value, 1);
    NetplayConfig config;
    snes_netplay_config_defaults(&config);
    snes_netplay_apply_env(&config);
    return config;
  }
};

TEST_F(NetplayTest, DefaultsWithNothingSet) {
  const NetplayConfig c = from_env({});
  EXPECT_EQ(c.enabled, 0);
  EXPECT_EQ(c.local_slot, 0);
  EXPECT_EQ(c.slot_count, 2);
  EXPECT_EQ(c.input_player, -1);
  EXPECT_EQ(c.input_delay, 2);
  EXPECT_EQ(c.rollback_prediction, 0);
  EXPECT_EQ(c.rollback_mode, 1);
  EXPECT_EQ(c.session_id, 1u);
  EXPECT_STREQ(c.bind_address, "0.0.0.0:7777");
  EXPECT_STREQ(c.peer_address, "127.0.0.1:7778");
  EXPECT_EQ(c.transport, 0);
}

TEST_F(NetplayTest, EnvironmentCases) {
  struct Case {
    const char *name, *value;
    // A pointer to a member, so one table can check several int32_t fields of the record.
    int32_t NetplayConfig::*field;
    int32_t expected;
  };
  // The table shows how values are read: "4x" gives 4, "yes" enables, "" leaves the default of 2
  // slots, "rbx" is not rollback, and only "ice"/"ICE" or "lan"/"LAN" pick a transport.
  const Case cases[] = {
      {"SNES_NETPLAY", "1", &NetplayConfig::enabled, 1},
      {"SNES_NETPLAY", "yes", &NetplayConfig::enabled, 1},
      {"SNES_NETPLAY", "0", &NetplayConfig::enabled, 0},
      {"SNES_NETPLAY", "", &NetplayConfig::enabled, 0},
      {"SNES_NET_SLOT", "3", &NetplayConfig::local_slot, 3},
      {"SNES_NET_SLOTS", "4x", &NetplayConfig::slot_count, 4},
      {"SNES_NET_SLOTS", "", &NetplayConfig::slot_count, 2},  // empty: not applied
      {"SNES_NET_INPUT_PLAYER", "1", &NetplayConfig::input_player, 1},
      {"SNES_NET_DELAY", "-5", &NetplayConfig::input_delay, -5},
      {"SNES_RB_PREDICTION", "8", &NetplayConfig::rollback_prediction, 8},
      {"SNES_NET_MODE", "rb", &NetplayConfig::rollback_mode, 1},
      {"SNES_NET_MODE", "rollback", &NetplayConfig::rollback_mode, 1},
      {"SNES_NET_MODE", "rbx", &NetplayConfig::rollback_mode, 0},
      {"SNES_NET_MODE", "lockstep", &NetplayConfig::rollback_mode, 0},
      {"SNES_NET_TRANSPORT", "ice", &NetplayConfig::transport, 1},
      {"SNES_NET_TRANSPORT", "ICE", &NetplayConfig::transport, 1},
      {"SNES_NET_TRANSPORT", "lan", &NetplayConfig::transport, 2},
      {"SNES_NET_TRANSPORT", "LAN", &NetplayConfig::transport, 2},
      {"SNES_NET_TRANSPORT", "Lan", &NetplayConfig::transport, 0},  // only the exact forms
  };
  for (const Case &c : cases) {
    // Each case runs alone on a cleared environment, so one row cannot affect the next.
    EXPECT_EQ(from_env({{c.name, c.value}}).*c.field, c.expected) << c.name << "=" << c.value;
  }
  // 4000000000 is above the int32_t range, so session_id must be read as an unsigned 32-bit value.
  EXPECT_EQ(from_env({{"SNES_NET_SESSION_ID", "4000000000"}}).session_id, 4000000000u);
  const std::string long_address(80, '9');
  const NetplayConfig addresses = from_env({{"SNES_NET_BIND", "10.0.0.1:1"}, {"SNES_NET_PEER", long_address.c_str()}});
  EXPECT_STREQ(addresses.bind_address, "10.0.0.1:1");
  // An 80-character peer address keeps only its first 63 characters.
  EXPECT_EQ(std::string(addresses.peer_address), long_address.substr(0, 63));
  snes_netplay_config_defaults(nullptr);  // a null record is ignored
  snes_netplay_apply_env(nullptr);
}

TEST_F(NetplayTest, NoNetworkGameEverRuns) {
  NetplayConfig config;
  snes_netplay_config_defaults(&config);
  config.enabled = 1;
  // Even a record with enabled set makes start fail with -1, because this build has no network
  // play.
  EXPECT_EQ(snes_netplay_start(&config), -1);
  EXPECT_FALSE(snes_netplay_active());
  EXPECT_FALSE(snes_netplay_is_running());
  EXPECT_FALSE(snes_netplay_menu_open());
  EXPECT_FALSE(snes_netplay_request_save(0));
  // With no game running, the queries give fixed answers: local slot -1, and the default slot
  // count and input delay of 2.
  EXPECT_EQ(snes_netplay_local_slot(), -1);
  EXPECT_EQ(snes_netplay_slot_count(), 2);
  EXPECT_EQ(snes_netplay_input_delay(), 2);
  EXPECT_EQ(snes_netplay_poll_admit(), 1);
  EXPECT_STREQ(snes_netplay_transport_name(), "none");
  EXPECT_FALSE(snes_netplay_return_to_lobby_requested());
  // The return-to-lobby flag is the only state here that changes; it is set and cleared as asked.
  snes_netplay_request_return_to_lobby();
  EXPECT_TRUE(snes_netplay_return_to_lobby_requested());
  snes_netplay_clear_return_to_lobby();
  EXPECT_FALSE(snes_netplay_return_to_lobby_requested());
}

}  // namespace
