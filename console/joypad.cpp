/*
 * Models the two controller ports, with optional multitap adapters, on the single global g_jp. Pad
 * words come from joypad_set_pad or, when no multitap is on, from snes->padWord at latch time. A
 * strobe or an auto-read copies them into latched and resets the shift counters. Serial reads then
 * shift latched bits out one per clock, while auto-read stores bit-reversed words for registers
 * 0x4218-0x421F. Save/load copies the whole struct and then forces each field back into range.
 */
#include "console/joypad.h"

#include <cstdio>
#include <cstring>

#include "console/snes.h"

JoypadState g_jp;

namespace {

// Only the low 12 bits of a pad word are kept.
constexpr uint16_t kPadMask = 0x0FFF;
// The shift counter saturates at 255 rather than wrapping to 0, which would restart the data bits.
constexpr uint8_t kShiftStop = 255;

bool anyMultitap() { return g_jp.multitap[0] || g_jp.multitap[1]; }

// Port 1 always starts at pad 0; port 2 after port 1's one pad or four.
int portBase(int port) { return port == 0 ? 0 : (g_jp.multitap[0] ? 4 : 1); }

// The pad pair a multitap port presents: its I/O bit set selects the first.
int multitapPair(int port) { return g_jp.ioBit[port] ? 0 : 1; }

// Sets flags for pads 0 to players - 1 and never clears any. With a multitap on port 1 only, pads
// 0-4 are marked.
void markSetupConnected() {
  const int players = joypad_player_count();
  for (int pad = 0; pad < players; ++pad) g_jp.connected[pad] = 1;
}

// Without multitaps the live port words overwrite pads before latching; with one, pads change only
// through joypad_set_pad.
void latchPads(Snes *snes) {
  if (!anyMultitap()) {
    g_jp.pads[0] = snes->padWord[0] & kPadMask;
    g_jp.pads[1] = snes->padWord[1] & kPadMask;
  }
  std::memcpy(g_jp.latched, g_jp.pads, sizeof g_jp.latched);
  std::memset(g_jp.shiftCount, 0, sizeof g_jp.shiftCount);
  snes->latchedPad[0] = g_jp.pads[0];
  snes->latchedPad[1] = g_jp.pads[1];
  snes->serialCount[0] = snes->serialCount[1] = 0;
}

// One serial clock of a port; data line 1 in bit 0, line 2 in bit 1. After
// 16 data bits a multitap shows its pads' connected flags, then both lines
// read 1; a plain pad reads 1 from the 17th bit on.
uint8_t shiftPort(Snes *snes, int port) {
  const int base = portBase(port);
  if (g_jp.multitap[port]) {
    const int pair = multitapPair(port);
    const int first = base + 2 * pair;
    // Each pair keeps its own counter, so flipping the I/O bit mid-read resumes the other pair
    // where it stopped.
    uint8_t &n = g_jp.shiftCount[port][pair];
    if (n < 16) {
      const uint8_t bits = uint8_t((g_jp.latched[first] >> n & 1) | (g_jp.latched[first + 1] >> n & 1) << 1);
      ++n;
      return bits;
    }
    if (n == 16) {
      n = 17;
      return uint8_t((g_jp.connected[first] ? 1 : 0) | (g_jp.connected[first + 1] ? 2 : 0));
    }
    if (n < kShiftStop) ++n;
    return 3;
  }
  uint8_t &n = g_jp.shiftCount[port][0];
  uint8_t bit = 1;
  if (n < 16)
    bit = g_jp.latched[base] >> n & 1;
  if (n < kShiftStop) ++n;
  // The Snes-side serialCount stops at 16.
  if (snes->serialCount[port] <= 15) ++snes->serialCount[port];
  return bit;
}

uint8_t registerByte(uint16_t reversed, uint16_t address) {
  // Odd addresses read the high byte and even addresses the low byte, so 0x4219 returns reversed
  // >> 8.
  return uint8_t(address & 1 ? reversed >> 8 : reversed);
}

uint16_t liveWord(Snes *snes, int port) {
  return anyMultitap() ? g_jp.pads[portBase(port)] : snes->padWord[port];
}

}  // namespace

// The multitap setting survives a reset, and the connected flags are then rebuilt for the current
// seat count.
void joypad_reset_state() {
  const uint8_t multitap[2] = {g_jp.multitap[0], g_jp.multitap[1]};
  g_jp = JoypadState{};
  g_jp.multitap[0] = multitap[0];
  g_jp.multitap[1] = multitap[1];
  markSetupConnected();
}

// Each multitap adds three seats: one adapter gives 5, both give 8.
int joypad_player_count() { return 2 + 3 * (g_jp.multitap[0] + g_jp.multitap[1]); }

void joypad_set_pad(int pad, uint16_t word) {
  if (pad >= 0 && pad < kJoypadPads) g_jp.pads[pad] = word & kPadMask;
}

uint16_t joypad_get_pad(int pad) { return pad >= 0 && pad < kJoypadPads ? g_jp.pads[pad] : 0; }

void joypad_set_connected(int pad, bool connected) {
  if (pad >= 0 && pad < kJoypadPads) g_jp.connected[pad] = connected;
}

bool joypad_get_connected(int pad) { return pad >= 0 && pad < kJoypadPads && g_jp.connected[pad]; }

void joypad_set_multitap(int port, bool on) {
  // An unchanged setting returns early, so flags set through joypad_set_connected stay put.
  // Turning a tap off leaves the higher pads' flags unchanged.
  if (port < 0 || port > 1 || g_jp.multitap[port] == uint8_t(on)) return;
  g_jp.multitap[port] = on;
  markSetupConnected();
}

bool joypad_get_multitap(int port) { return port >= 0 && port <= 1 && g_jp.multitap[port]; }

// Names must match exactly, "both" and "8" giving 8 seats; a null, empty or unknown setting
// changes nothing and returns false.
bool joypad_configure_multitap(const char *setting) {
  if (!setting || !*setting) return false;
  struct Choice {
    const char *name;
    bool port1, port2;
  };
  static constexpr Choice kChoices[] = {{"off", false, false},  {"none", false, false}, {"0", false, false},
                                        {"port1", true, false}, {"1", true, false},     {"port2", false, true},
                                        {"2", false, true},     {"both", true, true},   {"8", true, true}};
  for (const Choice &choice : kChoices) {
    if (std::strcmp(setting, choice.name) != 0) continue;
    joypad_set_multitap(0, choice.port1);
    joypad_set_multitap(1, choice.port2);
    std::fprintf(stderr, "tarvix: multitap port1=%d port2=%d (%d seats)\n", joypad_get_multitap(0),
                 joypad_get_multitap(1), joypad_player_count());
    return true;
  }
  std::fprintf(stderr, "SNES_MULTITAP=%s not understood (expected port1, port2, both, or off) \u2014 ignoring\n",
               setting);
  return false;
}

void joypad_write_strobe(Snes *snes, uint8_t value) {
  if (!snes) return;
  // Latches on the strobe's high level and on its falling edge.
  if ((value & 1) || snes->strobe) latchPads(snes);
  snes->strobe = value & 1;
}

uint8_t joypad_read_port(Snes *snes, int port) {
  if (!snes || port < 0 || port > 1) return 1;
  if (snes->strobe) return g_jp.multitap[port] ? 2 : liveWord(snes, port) & 1;
  return shiftPort(snes, port);
}

uint8_t joypad_read_serial(Snes *snes, int port) {
  if (!snes || port < 0 || port > 1) return 1;
  if (snes->strobe) return g_jp.multitap[port] ? 0 : liveWord(snes, port) & 1;
  return shiftPort(snes, port) & 1;
}

void joypad_write_iobit(Snes *, uint8_t value) {
  // Bit 6 of the value drives port 1 and bit 7 drives port 2; joypad_read_iobit puts them back in
  // the same places.
  g_jp.ioBit[0] = value >> 6 & 1;
  g_jp.ioBit[1] = value >> 7 & 1;
}

uint8_t joypad_read_iobit(Snes *) { return uint8_t(g_jp.ioBit[0] << 6 | g_jp.ioBit[1] << 7); }

void joypad_auto_read(Snes *snes) {
  if (!snes) return;
  latchPads(snes);
  for (int port = 0; port < 2; ++port) {
    const bool tap = g_jp.multitap[port];
    const int pair = tap ? multitapPair(port) : 0;
    const int line1 = portBase(port) + 2 * pair;
    g_jp.autoRegs[port] = joypad_auto_read_word(g_jp.latched[line1]);
    g_jp.autoRegs[port + 2] = tap ? joypad_auto_read_word(g_jp.latched[line1 + 1]) : 0;
    // Setting the counter to 16 makes later manual reads continue past the data bits, showing the
    // connected flags on a multitap and 1 on a plain pad.
    g_jp.shiftCount[port][pair] = 16;
  }
  snes->serialCount[0] = snes->serialCount[1] = 16;
  g_jp.autoValid = 1;
}

uint8_t joypad_auto_read_reg_addr(Snes *snes, uint16_t address) {
  if (address < 0x4218 || address > 0x421F) return 0;
  // Each register pair maps to one index: 0x4218/9 to 0, 0x421A/B to 1, 0x421C/D to 2 and 0x421E/F
  // to 3.
  const int reg = (address - 0x4218) >> 1;
  if (anyMultitap()) return g_jp.autoValid ? registerByte(g_jp.autoRegs[reg], address) : 0;
  // Without multitaps the registers follow the live port words.
  if (!snes || reg > 1) return 0;
  // Without multitaps only indices 0 and 1 follow the live words; 0x421C-0x421F read 0.
  return joypad_auto_read_reg(snes->padWord[reg], address);
}

uint16_t joypad_auto_read_word(uint16_t word) {
  uint16_t reversed = 0;
  // Bit i moves to bit 15 - i, so 0x0001 becomes 0x8000 and kPadMask 0x0FFF becomes 0xFFF0.
  for (int i = 0; i < 16; ++i) reversed = uint16_t(reversed | (word >> i & 1) << (15 - i));
  return reversed;
}

uint16_t SwapInputBits(uint16_t word) { return joypad_auto_read_word(word); }

uint8_t joypad_auto_read_reg(uint16_t word, uint16_t address) {
  return registerByte(joypad_auto_read_word(word), address);
}

void joypad_saveload(SaveLoadStream *stream) {
  stream->transfer(stream, &g_jp, sizeof g_jp);
  // A loaded state is outside input: keep every field in its own range.
  for (int pad = 0; pad < kJoypadPads; ++pad) {
    g_jp.pads[pad] &= kPadMask;
    g_jp.latched[pad] &= kPadMask;
    g_jp.connected[pad] = g_jp.connected[pad] != 0;
  }
  for (int port = 0; port < 2; ++port) {
    g_jp.multitap[port] = g_jp.multitap[port] != 0;
    g_jp.ioBit[port] = g_jp.ioBit[port] != 0;
  }
  // The mask 0xFFF0 clears the low four bits, which no reversed 12-bit pad word can set.
  for (uint16_t &reg : g_jp.autoRegs) reg &= joypad_auto_read_word(kPadMask);
  g_jp.autoValid = g_jp.autoValid != 0;
  g_jp.zero = 0;
}

// Hands out the live global itself, so writes through the pointer change the joypad state
// directly.
void *joypad_state_blob(size_t *size) {
  if (size) *size = sizeof g_jp;
  return &g_jp;
}
