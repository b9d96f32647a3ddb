// Scripted runs: a text file of waits, button presses, work-RAM pokes and
// waits on work-RAM values, state loads, resets, dumps and the end of the run,
// stepped once per simulated frame so a run repeats exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Entry kinds; a press entry's kind is its button mask (input-word bits 0-23).
inline constexpr uint32_t kScriptLoadState = 0x80000000;  // slot in bits 0-3
inline constexpr uint32_t kScriptPoke = 0x40000000;
inline constexpr uint32_t kScriptForcePoke = 0x20000000;
inline constexpr uint32_t kScriptReset = 0x10000000;
inline constexpr uint32_t kScriptUntil = 0x08000000;
inline constexpr uint32_t kScriptDump = 0x04000000;
inline constexpr uint32_t kScriptQuit = 0x02000000;
inline constexpr uint32_t kScriptTurbo = 0x01000000;  // bit 0: on
inline constexpr uint32_t kScriptButtonBits = 0x00FFFFFF;

inline constexpr uint32_t kScriptWorkRamSize = 0x20000;
// The longest script file read; a longer one is refused unread past it.
inline constexpr uint64_t kScriptMaxBytes = 4 << 20;
inline constexpr int32_t kScriptDefaultTimeout = 36000;

struct ScriptEntry {
  uint32_t kind;
  int32_t frames;  // press: its count; poke: its repeat count; other timed kinds: 1
  int32_t wait;    // frames to wait before the entry starts
  uint32_t address;           // work-RAM offset (poke, forcepoke, until)
  std::vector<uint8_t> data;  // the bytes to write (poke, forcepoke)
  uint8_t width;              // until: 1 (byte) or 2 (little-endian word)
  uint8_t not_equal;          // until: the operator is "!="
  uint16_t value;
  int32_t timeout;
  int32_t waited;
  std::string label;  // dump
};

struct ScriptForcePoke {
  uint32_t address;
  std::vector<uint8_t> data;
};

// The stepper's state.
extern std::vector<ScriptEntry> g_script_entries;
extern int g_script_index;
extern int g_script_phase;  // 1: waiting before the current entry, 0: running it
extern int g_script_counter;  // frames left to wait or to run
extern bool g_script_quit, g_script_failed;
extern uint32_t g_script_controllers;  // bit 0: some entry presses player-1 buttons, bit 1: player 2
// Written into work RAM before and after every frame; it only grows.
extern std::vector<ScriptForcePoke> g_script_force_pokes;

// Parses the script file; its entries act from the first simulated frame on.
// It is read from a regular file or a pipe (a FIFO), at most kScriptMaxBytes.
// One that cannot be opened, is something else (a device, a directory, a
// socket) or is longer is reported in one line and the run goes on without
// one. SIGTERM or Ctrl+C while a pipe is awaited end the read, loading
// nothing, and are raised again for the program to end as it does on them.
void LoadInputScript(const char *path);
// The button mask of a press line: names joined by '+', ',' or '|', each with
// an optional p1: or p2: prefix; 0 when a part is empty or too long.
int ParseButtonMask(const char *text);
// Pairs of hexadecimal digits into bytes; false (bytes untouched) when the
// text is empty, odd, not hexadecimal or the bytes at address would run past
// work RAM.
bool ParseHexBytes(uint64_t address, const char *hex, std::vector<uint8_t> *bytes);

struct ScriptFrame {
  uint32_t buttons;  // pressed by the script in this frame
  bool end;          // the run ends before this frame
};
// One frame's stepping, before the frame runs (not while paused or while an
// overlay holds the guest).
ScriptFrame ScriptStep();
// The force-poke list into work RAM, in list order.
void ScriptApplyForcePokes();
// The input word's connected bits (30, 31) for the players the script presses.
uint32_t ScriptConnectedBits();
// The main loop's exit reason once a step ended the run: why it failed, or
// "script quit".
const char *ScriptEndReason();
// Reads TARVIX_DUMP_DIR now, so that a relative one is taken from the
// working directory the program was started in (start-up, before it moves).
void ScriptReadDumpDir();
// The process exit code a script asks for: 3 after a failure, else 0.
int ScriptExitCode();
// Forgets the script (tests).
void input_script_reset();
