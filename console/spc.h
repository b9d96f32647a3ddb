// SPC700 sound CPU: executes one whole instruction per call over the sound
// unit's bus; the sound unit then waits out the instruction's clock count.
#pragma once

#include <cstddef>
#include <cstdint>

struct Apu;
struct SaveLoadStream;

struct Spc {
  Apu *apu;
  // A through stopped are the save block, in this order (PC little-endian).
  uint8_t a;
  uint8_t x;
  uint8_t y;
  uint8_t sp;  // stack at $0100 | sp, growing downward
  uint16_t pc;
  uint8_t c;  // one byte per flag, each 0 or 1
  uint8_t z;
  uint8_t v;
  uint8_t n;
  uint8_t i;
  uint8_t h;
  uint8_t p;  // direct page at $01xx while set
  uint8_t b;
  uint8_t stopped;     // SLEEP or STOP: halted until the next reset
  uint8_t cyclesUsed;  // clocks of the instruction just executed
};

inline constexpr size_t kSpcSaveBlockSize = 15;

Spc *spc_init(Apu *apu);
void spc_free(Spc *spc);
// Registers and flags 0, PC from the reset vector at $FFFE read through the bus.
void spc_reset(Spc *spc);
// Executes one instruction and returns its clocks; 1 without doing anything while stopped.
int spc_runOpcode(Spc *spc);
// Runs the instructions that start before clock `limit`, the first at clock
// `next`, setting *clock to each one's start clock before it runs (the bus
// reads it). Returns the clock at which the following instruction starts.
// One call per stretch keeps the instruction loop inside this module.
uint64_t spc_runUntil(Spc *spc, uint64_t *clock, uint64_t next, uint64_t limit);
// Whether TARVIX_SPC_TRACE records every instruction.
bool spc_tracing();
void spc_saveload(Spc *spc, SaveLoadStream *stream);

// PSW as pushed and popped: N V P B H I Z C from bit 7 down.
uint8_t spc_psw(const Spc *spc);
void spc_setPsw(Spc *spc, uint8_t psw);

// For skipping poll loops without fetching them: the registers and flags
// left by a register read (MOV A/X/Y,dp or !abs; CMP A/X/Y,dp or !abs; CMP
// dp,#imm with its `immediate`) that found `value`, and whether the
// conditional branch `opcode` ($10, $30 ... $F0) is taken.
void spc_applyRead(Spc *spc, uint8_t opcode, uint8_t value, uint8_t immediate);
bool spc_branchTaken(const Spc *spc, uint8_t opcode);

// Memory-to-memory add and subtract with carry: the source byte is read
// first, then the destination, and the result is written to the destination.
void spc_adcm(Spc *spc, uint16_t destination, uint16_t source);
void spc_sbcm(Spc *spc, uint16_t destination, uint16_t source);
