// A driver-like sound program for tests and benchmarks: it writes a table of
// S-DSP registers, then waits on timer 0 and runs a tick body on every count,
// the way game sound drivers do. Header-only: the benchmarks include it too.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "console/apu.h"

inline constexpr uint16_t kTimerSongCode = 0x0300;
inline constexpr uint16_t kTimerSongRegisterTable = 0x0400;
inline constexpr uint64_t kTimerSongBudget = 0x100000;

struct TimerSong {
  uint8_t tickTarget;  // timer 0 counts every 128 x tickTarget clocks
  // Code run on each count; the loader appends the branch back to the wait.
  std::vector<uint8_t> onTick;
  std::vector<std::pair<uint8_t, uint8_t>> registers;  // S-DSP register, value
};

// Places the program and its register table, then starts it through the
// upload handshake. Samples and other data are poked into sound RAM first.
inline bool load_timer_song(Apu *apu, const TimerSong &song) {
  std::vector<uint8_t> code = {
      0xCD, 0x00,        // MOV X,#0
      0xF5, 0x00, 0x04,  // next: MOV A,!table+X
      0x30, 0x0B,        //       BMI play
      0xC4, 0xF2,        //       MOV $F2,A
      0x3D,              //       INC X
      0xF5, 0x00, 0x04,  //       MOV A,!table+X
      0xC4, 0xF3,        //       MOV $F3,A
      0x3D,              //       INC X
      0x2F, 0xF0,        //       BRA next
      0x8F, song.tickTarget, 0xFA,  // play: MOV $FA,#target
      0x8F, 0x01, 0xF1,  //       MOV $F1,#1
      0xE4, 0xFD,        // wait: MOV A,$FD
      0xF0, 0xFC,        //       BEQ wait
  };
  const size_t wait = code.size() - 4;
  code.insert(code.end(), song.onTick.begin(), song.onTick.end());
  code.push_back(0x2F);  // BRA wait
  code.push_back(uint8_t(int(wait) - int(code.size() + 1)));
  for (size_t k = 0; k < code.size(); ++k) apu->ram[kTimerSongCode + k] = code[k];
  // Register, value pairs; a register with bit 7 set ends the list.
  uint16_t table = kTimerSongRegisterTable;
  for (const auto &[reg, value] : song.registers) {
    apu->ram[table++] = reg;
    apu->ram[table++] = value;
  }
  apu->ram[table] = 0xFF;
  return apu_waitForTransferReady(apu, 0, 0, kTimerSongBudget) &&
         apu_finishHleTransfer(apu, kTimerSongCode, kTimerSongBudget);
}
