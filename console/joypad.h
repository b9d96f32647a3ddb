// The two controller ports: the serial protocol of $4016/$4017, the
// programmable I/O bits that pick a multitap's pad pair, the automatic read
// into $4218-$421F, and up to eight pads behind multitaps.
//
// A pad word is 12 bits, bit i being the i-th button shifted out serially:
// B, Y, Select, Start, Up, Down, Left, Right, A, X, L, R.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/saveload_stream.h"

struct Snes;

constexpr int kJoypadPads = 8;

// One controller-port state for the process, saved raw (58 bytes).
struct JoypadState {
  uint16_t pads[kJoypadPads];     // live 12-bit button words
  uint8_t connected[kJoypadPads];
  uint8_t multitap[2];            // plugged into port 1 / port 2
  uint8_t ioBit[2];               // last $4201 bit 6 (port 1) and bit 7 (port 2)
  uint16_t latched[kJoypadPads];  // words latched by the strobe or the automatic read
  // Bits shifted out per port and pad pair: index 0 the port without a
  // multitap or the first pair, 1 the second pair.
  uint8_t shiftCount[2][2];
  uint16_t autoRegs[4];           // $4218/9, $421A/B, $421C/D, $421E/F
  uint8_t autoValid;              // an automatic read has filled autoRegs
  uint8_t zero;
};
static_assert(sizeof(JoypadState) == 58);

extern JoypadState g_jp;

// Clears everything but the multitap setting, then marks its pads connected.
void joypad_reset_state();
int joypad_player_count();  // 2, 5 or 8

void joypad_set_pad(int pad, uint16_t word);
uint16_t joypad_get_pad(int pad);
void joypad_set_connected(int pad, bool connected);
bool joypad_get_connected(int pad);
void joypad_set_multitap(int port, bool on);
bool joypad_get_multitap(int port);
// Applies a SNES_MULTITAP value ("off"/"none"/"0", "port1"/"1", "port2"/"2",
// "both"/"8") and reports the setup on stderr; false, with a notice, for any
// other text. A null or empty value does nothing.
bool joypad_configure_multitap(const char *setting);

void joypad_write_strobe(Snes *snes, uint8_t value);
// Data line 1 in bit 0, data line 2 in bit 1.
uint8_t joypad_read_port(Snes *snes, int port);
// The one-data-line form of joypad_read_port.
uint8_t joypad_read_serial(Snes *snes, int port);
void joypad_write_iobit(Snes *snes, uint8_t value);
uint8_t joypad_read_iobit(Snes *snes);

void joypad_auto_read(Snes *snes);
uint8_t joypad_auto_read_reg_addr(Snes *snes, uint16_t address);
// The 16-bit bit reversal: bit i moves to bit 15 - i.
uint16_t joypad_auto_read_word(uint16_t word);
uint16_t SwapInputBits(uint16_t word);
// Low byte of the reversed word for an even address, high byte for an odd one.
uint8_t joypad_auto_read_reg(uint16_t word, uint16_t address);

void joypad_saveload(SaveLoadStream *stream);
// The raw state, with its size stored in *size when size is not null.
void *joypad_state_blob(size_t *size);
