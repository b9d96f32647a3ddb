// The DSP-1 chip record shared by the interpreter, the host port and the
// firmware-free model; only the chip's own files and its tests include it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "coprocessors/dsp1_hle.h"

constexpr int kDsp1ProgramWords = 2048;
constexpr int kDsp1DataRomWords = 1024;
constexpr int kDsp1DataRamWords = 256;
constexpr int kDsp1StackDepth = 16;
constexpr int kDsp1HostLogSize = 32;
constexpr uint64_t kDsp1ClockHz = 7600000;
constexpr uint64_t kDsp1MasterHz = 21477272;

struct Dsp1Flags {
  uint8_t ov0, ov1, z, c, s0, s1;
};

// The status register's flags, one byte each (0 or 1).
struct Dsp1Status {
  uint8_t p0, p1, ei, sic, soc, drc, dma, drs, usf0, usf1, rqm, siack, soack;
  uint8_t pad;
};

// One data-register access the model answered.
struct Dsp1HostLogEntry {
  uint64_t masterTime;
  uint8_t value;
  uint8_t isWrite;
  uint8_t status;  // status high byte
  uint8_t phase;
  uint8_t command;
  uint8_t inputByte;
  uint8_t outputByte;
  uint8_t pad;
};
static_assert(sizeof(Dsp1HostLogEntry) == 16);

struct Dsp1 {
  // Processor.
  uint32_t programRom[kDsp1ProgramWords];  // 24 significant bits
  uint16_t dataRom[kDsp1DataRomWords];
  uint16_t dataRam[kDsp1DataRamWords];
  uint16_t stack[kDsp1StackDepth];
  uint16_t pc, rp, dp;
  uint8_t sp;
  uint8_t pad0;
  uint16_t si, so;
  int16_t k, l, m, n;
  uint16_t a, b, tr, trb, dr;
  Dsp1Status sr;
  Dsp1Flags flagsA, flagsB;
  uint32_t firmwareLoaded;

  // Host port, timing and diagnostics.
  uint32_t hleActive;
  int32_t missingFirmwareCount;
  int32_t running;
  uint64_t lastSyncTime;
  uint32_t clockRemainder;  // master clocks, below kDsp1MasterHz
  int64_t pendingCycles;
  uint64_t instructionsExecuted;
  uint64_t hostReads, hostWrites;
  uint64_t commandCounts[256];
  uint64_t traceMark;
  uint8_t traceCommand;
  uint8_t pad1;
  uint16_t traceStage;
  uint16_t traceInputs[7];
  uint8_t traceInputCount;
  Dsp1HostLogEntry hostLog[kDsp1HostLogSize];
  uint64_t hostLogCount;

  Dsp1Hle hle;
};
// The save block copies the stack through the SR flags as one piece.
static_assert(offsetof(Dsp1, flagsA) - offsetof(Dsp1, stack) == 76);

// Interpreter.
uint16_t dsp1_status_pack(const Dsp1 *dsp);
// The data part of an OP or RT instruction.
void dsp1_op(Dsp1 *dsp, uint32_t instruction);
// One instruction: one DSP cycle.
void dsp1_step(Dsp1 *dsp);
// Clears what a reset or a firmware load clears of the processor and timing.
void dsp1_clear_processor(Dsp1 *dsp);

// Timing trace (TARVIX_DSP1_TIMING_TRACE), read once per process.
bool dsp1_timing_trace_enabled();
void dsp1_trace_rqm_raised(Dsp1 *dsp);

// Firmware-free model behind the host port.
void dsp1_hle_reset(Dsp1 *dsp);
uint8_t dsp1_hle_read(Dsp1 *dsp);
void dsp1_hle_write(Dsp1 *dsp, uint8_t value);
void dsp1_hle_advance(Dsp1 *dsp, uint64_t cycles);
// A loaded block that does not fit the command table goes back to waiting.
void dsp1_hle_check_loaded(Dsp1 *dsp);
