// The hook record a title registers with the runtime: its name, frame and
// draw hooks, and the hooks through which it joins save states, rollback
// buffers and the identity envelope. A null hook is absent.
#pragma once

#include <cstddef>
#include <cstdint>

struct SaveLoadStream;

struct RtlGameInfo {
  const char *title;
  void (*initialize)();
  void (*run_one_frame)();
  void (*draw_ppu_frame)();
  const void *reserved;
  const char *save_prefix;
  void (*state_ext_write)(SaveLoadStream *stream);
  void (*state_ext_read)(SaveLoadStream *stream, uint32_t version);
  void (*after_load)(uint32_t version);
  void (*session_reset)();
  void (*after_reset)();
  int32_t coverage_default;
  uint32_t min_state_version;
  size_t (*rollback_ext_bound)();
  size_t (*rollback_ext_write)(uint8_t *dst, size_t capacity);
  bool (*rollback_ext_read)(const uint8_t *src, size_t length);
  const char *(*guard_identity)();
  bool (*validate_load)(const uint8_t *state, size_t size);
  // Asked first by every save and load: a path, or a buffer and its size.
  bool (*veto_saveload)(const char *path, const uint8_t *buffer, size_t size);
  bool (*input_hook)(uint32_t *input);
  void (*post_frame)();
};

// The registered title, or null.
extern const RtlGameInfo *g_rtl_game_info;
