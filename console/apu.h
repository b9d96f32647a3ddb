// Sound unit: the SPC700, the S-DSP and 64 KiB of sound RAM, advanced one
// sound clock at a time, with four ports each way to the main CPU. Main-CPU
// port writes may be queued with a due step so that the sound CPU sees them
// at the right moment of its own timeline when it is caught up.
// Every caller holds the audio lock.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

struct Spc;
struct Dsp;
struct SaveLoadStream;

struct ApuTimer {
  uint8_t prescaler;  // counts down; a reload at 0 advances stage 2
  uint8_t stage2;
  uint8_t target;  // 0 means 256
  uint8_t counter;  // 4 bits, read (and cleared) at $FD-$FF
  uint8_t enabled;
};

struct PortWriteQueueEntry {
  uint64_t due;  // sound step at which the write takes effect
  uint8_t port;
  uint8_t value;
  uint8_t zero[6];
};
static_assert(sizeof(PortWriteQueueEntry) == 16);

inline constexpr uint32_t kPortQueueEntries = 1024;
inline constexpr uint32_t kPortQueueMask = kPortQueueEntries - 1;
inline constexpr size_t kApuSaveBlockSize = 65536 + 40;
inline constexpr size_t kPortSchedSaveSize = 16433;
inline constexpr uint16_t kBootRomBase = 0xFFC0;

// The sound CPU's published 64-byte IPL boot ROM, mapped at $FFC0-$FFFF.
inline constexpr uint8_t kBootRom[64] = {
    0xCD, 0xEF, 0xBD, 0xE8, 0x00, 0xC6, 0x1D, 0xD0, 0xFC, 0x8F, 0xAA, 0xF4, 0x8F, 0xBB, 0xF5, 0x78,
    0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0x19, 0xEB, 0xF4, 0xD0, 0xFC, 0x7E, 0xF4, 0xD0, 0x0B, 0xE4, 0xF5,
    0xCB, 0xF4, 0xD7, 0x00, 0xFC, 0xD0, 0xF3, 0xAB, 0x01, 0x10, 0xEF, 0x7E, 0xF4, 0x10, 0xEB, 0xBA,
    0xF6, 0xDA, 0x00, 0xBA, 0xF4, 0xC4, 0xF4, 0xDD, 0x5D, 0xD0, 0xDB, 0x1F, 0x00, 0x00, 0xC0, 0xFF,
};

struct Apu {
  Spc *spc;
  Dsp *dsp;
  // From ram through zero1: the sound unit's save block, byte for byte.
  uint8_t ram[65536];
  uint8_t romReadable;  // boot ROM mapped at $FFC0-$FFFF
  uint8_t dspAdr;       // $F2
  uint8_t zero0[2];
  uint32_t clockCount;  // the S-DSP runs when the low 5 bits are 0
  uint8_t inPorts[4];   // main CPU to sound CPU ($F4-$F7 reads)
  uint8_t ramRegs[2];   // $F8, $F9
  uint8_t outPorts[4];  // sound CPU to main CPU ($F4-$F7 writes)
  ApuTimer timers[3];
  uint8_t opcodeClocksLeft;  // of the sound CPU's current instruction
  uint8_t zero1[6];
  // Port queue: counters run free, depth = tail - head, entry = counter & mask.
  PortWriteQueueEntry portQueue[kPortQueueEntries];
  uint32_t queueHead;
  uint32_t queueTail;
  uint64_t stepCount;    // sound clocks run since reset
  uint64_t anchorGuest;  // guest time (sound clocks) of the queue's time anchor
  uint64_t anchorStep;   // stepCount at the anchor
  uint64_t lastGuest;    // guest time of the last scheduled write
  uint64_t lastDue;      // due step of the last scheduled write
  uint8_t anchored;
  // stepCount up to which each timer has been advanced; they run lazily and
  // equal stepCount whenever no sound clock is in progress.
  uint64_t timerSyncStep[3];
};
static_assert(std::endian::native == std::endian::little, "save block is stored in host order");
static_assert(offsetof(Apu, clockCount) - offsetof(Apu, ram) == 65536 + 4);
static_assert(offsetof(Apu, inPorts) - offsetof(Apu, ram) == 65536 + 8);
static_assert(offsetof(Apu, outPorts) - offsetof(Apu, ram) == 65536 + 14);
static_assert(offsetof(Apu, timers) - offsetof(Apu, ram) == 65536 + 18);
static_assert(offsetof(Apu, opcodeClocksLeft) - offsetof(Apu, ram) == 65536 + 33);
static_assert(offsetof(Apu, portQueue) - offsetof(Apu, ram) == kApuSaveBlockSize);

// Every increment of timer 0's counter since start-up (diagnostic).
extern uint64_t g_apu_timer0_total_ticks;
// Poll loops on a timer counter or a port skipped (exact; on by default,
// tests switch it off to compare).
extern bool g_apu_skip_polls;

Apu *apu_init();
void apu_free(Apu *apu);
void apu_reset(Apu *apu);
// Sound RAM and register bytes, then the S-DSP block, then the SPC700 block.
void apu_saveload(Apu *apu, SaveLoadStream *stream);
// One sound clock.
void apu_cycle(Apu *apu);
// n sound clocks in one batch; the same result as n calls of apu_cycle.
void apu_runClocks(Apu *apu, uint64_t n);

void apu_writePortNow(Apu *apu, uint8_t port, uint8_t value);
// Queues a main-CPU port write at the sound step matching guestTime (in sound
// clocks); false when the queue is full.
bool apu_schedulePortWrite(Apu *apu, uint8_t port, uint8_t value, uint64_t guestTime);
// Runs sound clocks up to guestTime; false when the budget of clocks ran out.
bool apu_runToGuestCycle(Apu *apu, uint64_t guestTime, uint64_t budget);
uint32_t apu_portQueueDepth(const Apu *apu);
// Empties the queue and drops its time anchor; stepCount is kept.
void apu_clearPortQueue(Apu *apu);
bool apu_runUntilPortQueueEmpty(Apu *apu, uint64_t budget);

// Fast upload handshake: hold the port at value until the sound CPU shows
// $AA/$BB, then hand it the entry address with the $CC kick.
bool apu_waitForTransferReady(Apu *apu, uint8_t port, uint8_t value, uint64_t budget);
bool apu_finishHleTransfer(Apu *apu, uint16_t entryAddress, uint64_t budget);

// The port scheduler for the rollback residue (kPortSchedSaveSize bytes).
void apu_port_sched_save(const Apu *apu, uint8_t *buffer);
// True when the buffer holds a scheduler a running sound unit can have: a
// depth of at most 1024, pending writes to ports 0-3 due in order from the
// step count on, the last of them at lastDue, an anchor at or before the step
// count, clocks a running machine reaches, and everything zero while not
// anchored. Anything else would leave the sound unit chasing a step it can
// never reach.
bool apu_port_sched_valid(const uint8_t *buffer);
// True when the buffer is valid and a sync to guestTime asks its sound unit
// for no more clocks than a running machine's owes.
bool apu_port_sched_reaches(const uint8_t *buffer, uint64_t guestTime);
// False, with the sound unit unchanged, for a null argument or a buffer that
// fails apu_port_sched_valid.
bool apu_port_sched_restore(Apu *apu, const uint8_t *buffer);

// The sound CPU's bus. Plain RAM and the boot ROM are answered inline
// (forced: every operand byte of the sound CPU comes through here); the
// register page ($F0-$FF) goes through the out-of-line handlers.
uint8_t apu_cpuReadIo(Apu *apu, uint16_t address);
void apu_cpuWriteIo(Apu *apu, uint16_t address, uint8_t value);

inline bool apu_isIoPage(uint16_t address) { return (address & 0xFFF0) == 0x00F0; }

[[gnu::always_inline]] inline uint8_t apu_cpuRead(Apu *apu, uint16_t address) {
  if (apu_isIoPage(address)) return apu_cpuReadIo(apu, address);
  if (address >= kBootRomBase && apu->romReadable) return kBootRom[address - kBootRomBase];
  return apu->ram[address];
}

// Every write also lands in RAM, the register addresses included.
[[gnu::always_inline]] inline void apu_cpuWrite(Apu *apu, uint16_t address, uint8_t value) {
  apu->ram[address] = value;
  if (apu_isIoPage(address)) apu_cpuWriteIo(apu, address, value);
}
