#include "console/apu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "console/dsp.h"
#include "console/spc.h"
#include "base/saveload_stream.h"
#include "support/host_contract_double.h"
#include "support/timer_song.h"

namespace {

constexpr uint64_t kBudget = 200000;

struct ApuDeleter {
  void operator()(Apu *apu) const { apu_free(apu); }
};
using ApuPtr = std::unique_ptr<Apu, ApuDeleter>;

ApuPtr make_apu() {
  unsetenv("TARVIX_AUDIO_SHADOW");
  host_double_reset();
  ApuPtr apu(apu_init());
  apu_reset(apu.get());
  return apu;
}

void poke(Apu *apu, uint16_t address, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) apu->ram[address++] = b;
}

void run_clocks(Apu *apu, uint64_t n) {
  for (uint64_t k = 0; k < n; ++k) apu_cycle(apu);
}

// The guest time that the port queue's anchor maps onto the current step.
uint64_t guest_now(const Apu *apu) { return apu->stepCount - apu->anchorStep + apu->anchorGuest; }

// The main CPU's side of the ports on a guest timeline counted in sound
// clocks: writes go through the port queue, reads first catch the sound unit up.
struct MainCpu {
  Apu *apu;
  uint64_t now = 0;

  void write(uint8_t port, uint8_t value) {
    ASSERT_TRUE(apu_schedulePortWrite(apu, port, value, now));
    now += 6;
  }
  uint8_t read(uint8_t port) {
    EXPECT_TRUE(apu_runToGuestCycle(apu, now, kBudget));
    now += 6;
    return apu->outPorts[port];
  }
  bool wait_for(uint8_t port, uint8_t value) {
    for (int k = 0; k < 20000; ++k)
      if (read(port) == value) return true;
    return false;
  }
};

// The boot ROM's upload protocol from the main CPU's side: $AA/$BB, the $CC
// kick with the destination, one byte per counter step, then the start address.
void upload(MainCpu &cpu, uint16_t destination, const std::vector<uint8_t> &program, uint16_t start) {
  ASSERT_TRUE(cpu.wait_for(0, 0xAA));
  ASSERT_EQ(cpu.read(1), 0xBB);
  cpu.write(2, uint8_t(destination));
  cpu.write(3, uint8_t(destination >> 8));
  cpu.write(1, 1);
  cpu.write(0, 0xCC);
  ASSERT_TRUE(cpu.wait_for(0, 0xCC));
  for (size_t k = 0; k < program.size(); ++k) {
    cpu.write(1, program[k]);
    cpu.write(0, uint8_t(k));
    ASSERT_TRUE(cpu.wait_for(0, uint8_t(k))) << "byte " << k;
  }
  const uint8_t finalCounter = uint8_t(program.size() + 1);
  cpu.write(2, uint8_t(start));
  cpu.write(3, uint8_t(start >> 8));
  cpu.write(1, 0);
  cpu.write(0, finalCounter);
  ASSERT_TRUE(cpu.wait_for(0, finalCounter));
}

// Clocks until the timer's counter next moves (at most `limit`).
uint64_t clocks_until_tick(Apu *apu, int timer, uint64_t limit) {
  const uint8_t start = apu->timers[timer].counter;
  for (uint64_t k = 1; k <= limit; ++k) {
    apu_cycle(apu);
    if (apu->timers[timer].counter != start) return k;
  }
  return 0;
}

std::vector<uint8_t> save_state(Apu *apu) {
  MemorySaveLoadStream measure = memory_saveload_stream(nullptr, 0, 0, true);
  apu_saveload(apu, &measure.base);
  std::vector<uint8_t> buffer(measure.position);
  MemorySaveLoadStream save = memory_saveload_stream(buffer.data(), buffer.size(), 0, true);
  apu_saveload(apu, &save.base);
  EXPECT_FALSE(RtlStateStreamFailed(&save.base));
  return buffer;
}

void load_state(Apu *apu, std::vector<uint8_t> &buffer) {
  MemorySaveLoadStream load = memory_saveload_stream(buffer.data(), buffer.size(), 0, false);
  apu_saveload(apu, &load.base);
  ASSERT_FALSE(RtlStateStreamFailed(&load.base));
}

std::vector<int16_t> ring_frames(const Dsp *dsp) {
  std::vector<int16_t> frames;
  for (uint32_t k = 0; k < dsp_available(dsp); ++k) {
    int16_t left, right;
    dsp_peek(dsp, k, &left, &right);
    frames.push_back(left);
    frames.push_back(right);
  }
  return frames;
}

}  // namespace

TEST(ApuBoot, LeftAloneTheBootRomAnnouncesReadiness) {
  ApuPtr apu = make_apu();
  EXPECT_EQ(apu->spc->pc, 0xFFC0);
  EXPECT_EQ(apu->opcodeClocksLeft, 7);
  // First instruction in clock 7, then three 2-clock loads and 239 passes of the
  // 10-clock clearing loop (its last branch not taken): $AA goes out in clock 2401.
  run_clocks(apu.get(), 2401);
  EXPECT_EQ(apu->outPorts[0], 0);
  apu_cycle(apu.get());
  EXPECT_EQ(apu->outPorts[0], 0xAA);
  ASSERT_TRUE(apu_waitForTransferReady(apu.get(), 0, 0, kBudget));
  EXPECT_EQ(apu->outPorts[0], 0xAA);
  EXPECT_EQ(apu->outPorts[1], 0xBB);
  EXPECT_GE(apu->spc->pc, 0xFFC0);
}

TEST(ApuBoot, UploadedProgramRunsWithTimersAndQueuedPorts) {
  ApuPtr apu = make_apu();
  // The sound unit boots on its own before the main CPU first looks at the ports.
  for (uint64_t k = 0; k < kBudget && apu->outPorts[1] != 0xBB; ++k) apu_cycle(apu.get());
  MainCpu cpu{apu.get(), apu->stepCount};
  const std::vector<uint8_t> program = {
      0x8F, 0x04, 0xFA,  // MOV $FA,#4    timer 0: one count per 4 x 128 clocks
      0x8F, 0x01, 0xFC,  // MOV $FC,#1    timer 2: one count per 16 clocks
      0x8F, 0x05, 0xF1,  // MOV $F1,#5    timers 0 and 2 on, boot ROM off
      0xE4, 0xF4,        // loop: MOV A,$F4
      0xC4, 0xF4,        //       MOV $F4,A   echo port 0
      0x2F, 0xFA,        //       BRA loop
  };
  upload(cpu, 0x0300, program, 0x0300);
  ASSERT_TRUE(std::equal(program.begin(), program.end(), apu->ram + 0x300));

  run_clocks(apu.get(), 64);
  ASSERT_GE(apu->spc->pc, 0x0309);
  ASSERT_LE(apu->spc->pc, 0x030F);
  EXPECT_EQ(apu->romReadable, 0);
  EXPECT_EQ(apu_cpuRead(apu.get(), 0xFFC0), apu->ram[0xFFC0]);

  // Timers count at their periods from the enable onward.
  ASSERT_NE(clocks_until_tick(apu.get(), 2, 16), 0u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(clocks_until_tick(apu.get(), 2, 16), 16u);
  ASSERT_NE(clocks_until_tick(apu.get(), 0, 512), 0u);
  EXPECT_EQ(clocks_until_tick(apu.get(), 0, 512), 512u);
  apu_cpuRead(apu.get(), 0xFF);  // reading clears the counter
  ASSERT_NE(clocks_until_tick(apu.get(), 2, 16), 0u);
  EXPECT_EQ(apu->timers[2].counter, 1);
  EXPECT_EQ(apu_cpuRead(apu.get(), 0xFF), 1);
  EXPECT_EQ(apu_cpuRead(apu.get(), 0xFF), 0);

  // Queued writes take effect at their due steps, 40 guest clocks apart.
  const uint64_t first = guest_now(apu.get()) + 100;
  ASSERT_TRUE(apu_schedulePortWrite(apu.get(), 0, 0x5A, first));
  ASSERT_TRUE(apu_schedulePortWrite(apu.get(), 0, 0x6B, first + 40));
  const uint64_t due = apu->portQueue[apu->queueHead & kPortQueueMask].due;
  EXPECT_EQ(apu->portQueue[(apu->queueHead + 1) & kPortQueueMask].due, due + 40);
  ASSERT_LT(apu->stepCount, due);
  run_clocks(apu.get(), due - apu->stepCount);
  EXPECT_NE(apu->inPorts[0], 0x5A);
  apu_cycle(apu.get());
  EXPECT_EQ(apu->inPorts[0], 0x5A);
  run_clocks(apu.get(), 24);
  EXPECT_EQ(apu->outPorts[0], 0x5A);
  cpu.now = first + 40;
  EXPECT_EQ(cpu.read(0), 0x5A);  // due exactly at the target: applied, not yet echoed
  EXPECT_EQ(apu->inPorts[0], 0x6B);
  EXPECT_TRUE(cpu.wait_for(0, 0x6B));
}

TEST(ApuBus, ControlRegisterDrivesTimersPortsAndRom) {
  ApuPtr apu = make_apu();
  Apu *a = apu.get();
  ApuTimer &t0 = a->timers[0];
  t0.stage2 = 5;
  t0.counter = 3;
  apu_cpuWrite(a, 0xF1, 0x01);  // 0 to 1: counts cleared
  EXPECT_EQ(t0.enabled, 1);
  EXPECT_EQ(t0.stage2, 0);
  EXPECT_EQ(t0.counter, 0);
  t0.stage2 = 5;
  t0.counter = 3;
  apu_cpuWrite(a, 0xF1, 0x01);  // staying on keeps them
  EXPECT_EQ(t0.stage2, 5);
  EXPECT_EQ(t0.counter, 3);
  EXPECT_EQ(a->romReadable, 0);
  EXPECT_EQ(a->ram[0xF1], 0x01);  // the write also lands in RAM
  EXPECT_EQ(apu_cpuRead(a, 0xF1), 0);

  std::memcpy(a->inPorts, "\x11\x22\x33\x44", 4);
  apu_cpuWrite(a, 0xF1, 0x10);
  EXPECT_EQ(0, std::memcmp(a->inPorts, "\x00\x00\x33\x44", 4));
  apu_cpuWrite(a, 0xF1, 0x20);
  EXPECT_EQ(0, std::memcmp(a->inPorts, "\x00\x00\x00\x00", 4));
  EXPECT_EQ(t0.enabled, 0);

  a->ram[0xFFC0] = 0x42;
  apu_cpuWrite(a, 0xF1, 0x80);
  EXPECT_EQ(apu_cpuRead(a, 0xFFC0), 0xCD);
  apu_cpuWrite(a, 0xFFC0, 0x43);  // writes go to RAM under the ROM
  apu_cpuWrite(a, 0xF1, 0x00);
  EXPECT_EQ(apu_cpuRead(a, 0xFFC0), 0x43);

  apu_cpuWrite(a, 0xFB, 0x07);
  EXPECT_EQ(a->timers[1].target, 0x07);
  EXPECT_EQ(apu_cpuRead(a, 0xFB), 0);
  a->timers[1].counter = 9;
  apu_cpuWrite(a, 0xFE, 0x55);  // counters are read-only
  EXPECT_EQ(a->timers[1].counter, 9);
  EXPECT_EQ(a->ram[0xFE], 0x55);
  apu_cpuWrite(a, 0xF8, 0x99);
  EXPECT_EQ(apu_cpuRead(a, 0xF8), 0x99);
}

TEST(ApuBus, MixerAndPortRegisters) {
  ApuPtr apu = make_apu();
  Apu *a = apu.get();
  apu_cpuWrite(a, 0xF2, 0x0C);
  apu_cpuWrite(a, 0xF3, 0x7F);
  EXPECT_EQ(dsp_read(a->dsp, 0x0C), 0x7F);
  apu_cpuWrite(a, 0xF2, 0x8C);  // above $7F: reads mirror, writes are ignored
  EXPECT_EQ(apu_cpuRead(a, 0xF2), 0x8C);
  EXPECT_EQ(apu_cpuRead(a, 0xF3), 0x7F);
  apu_cpuWrite(a, 0xF3, 0x10);
  EXPECT_EQ(dsp_read(a->dsp, 0x0C), 0x7F);

  host_double_reset();
  apu_writePortNow(a, 6, 0x21);  // port numbers wrap to 0-3
  apu_cpuWrite(a, 0xF5, 0x77);
  EXPECT_EQ(apu_cpuRead(a, 0xF6), 0x21);
  EXPECT_EQ(a->outPorts[1], 0x77);
  using Kind = HostContractRecord::PortEventKind;
  const auto &events = host_double().trace_port_events;
  ASSERT_EQ(events.size(), 3u);
  EXPECT_TRUE(events[0].kind == Kind::kCpuApply && events[0].port == 2 && events[0].value == 0x21);
  EXPECT_TRUE(events[1].kind == Kind::kSpcWrite && events[1].port == 1 && events[1].value == 0x77);
  EXPECT_TRUE(events[2].kind == Kind::kSpcRead && events[2].port == 2 && events[2].value == 0x21);
}

TEST(ApuQueue, DueStepsNeverDecreaseAndFollowTheAnchor) {
  ApuPtr apu = make_apu();
  Apu *a = apu.get();
  auto due_of = [&](uint32_t index) { return a->portQueue[index & kPortQueueMask].due; };
  ASSERT_TRUE(apu_schedulePortWrite(a, 0, 1, 100));  // anchors guest 100 at step 0
  ASSERT_TRUE(apu_schedulePortWrite(a, 0, 2, 200));
  ASSERT_TRUE(apu_schedulePortWrite(a, 0, 3, 90));  // time went backwards: re-anchor
  EXPECT_EQ(due_of(0), 0u);
  EXPECT_EQ(due_of(1), 100u);
  EXPECT_EQ(due_of(2), 100u);
  EXPECT_EQ(a->anchorGuest, 90u);

  ASSERT_TRUE(apu_runUntilPortQueueEmpty(a, kBudget));
  EXPECT_EQ(a->inPorts[0], 3);
  EXPECT_EQ(a->stepCount, 101u);
  run_clocks(a, 1000);
  ASSERT_TRUE(apu_schedulePortWrite(a, 1, 4, 95));  // due before stepCount: anchor moves to now
  EXPECT_EQ(due_of(3), a->stepCount);
  EXPECT_EQ(a->anchorGuest, 95u);
  EXPECT_EQ(a->anchorStep, a->stepCount);
}

TEST(ApuQueue, FullQueueRefusesAndDropsTheWrite) {
  ApuPtr apu = make_apu();
  Apu *a = apu.get();
  for (uint32_t k = 0; k < kPortQueueEntries; ++k) ASSERT_TRUE(apu_schedulePortWrite(a, 2, uint8_t(k), k));
  EXPECT_FALSE(apu_schedulePortWrite(a, 2, 0xEE, kPortQueueEntries));
  EXPECT_EQ(apu_portQueueDepth(a), kPortQueueEntries);
  EXPECT_FALSE(apu_runUntilPortQueueEmpty(a, 100));
  ASSERT_TRUE(apu_runUntilPortQueueEmpty(a, kBudget));
  EXPECT_EQ(a->inPorts[2], uint8_t(kPortQueueEntries - 1));
  EXPECT_EQ(apu_portQueueDepth(a), 0u);
}

TEST(ApuQueue, RunToGuestCycleCoversScheduledWritesAndHonoursBudget) {
  ApuPtr apu = make_apu();
  Apu *a = apu.get();
  EXPECT_TRUE(apu_runToGuestCycle(a, 5000, kBudget));  // anchors the timeline; nothing to run yet
  EXPECT_EQ(a->stepCount, 0u);
  EXPECT_EQ(a->anchored, 1);

  ASSERT_TRUE(apu_schedulePortWrite(a, 0, 1, 1000));  // step 0 = guest 1000
  ASSERT_TRUE(apu_schedulePortWrite(a, 0, 2, 1300));
  EXPECT_TRUE(apu_runToGuestCycle(a, 500, kBudget));  // before the anchor
  EXPECT_EQ(a->stepCount, 0u);
  EXPECT_TRUE(apu_runToGuestCycle(a, 1200, kBudget));
  // Never short of a scheduled write: the one due at step 300 is applied before returning.
  EXPECT_EQ(a->stepCount, 301u);
  EXPECT_EQ(apu_portQueueDepth(a), 0u);
  EXPECT_EQ(a->inPorts[0], 2);
  EXPECT_TRUE(apu_runToGuestCycle(a, 1400, kBudget));
  EXPECT_EQ(a->stepCount, 400u);

  EXPECT_FALSE(apu_runToGuestCycle(a, 2000, 50));
  EXPECT_EQ(a->stepCount, 450u);
  apu_clearPortQueue(a);
  EXPECT_EQ(a->anchored, 0);
  EXPECT_EQ(a->stepCount, 450u);
}

// Guest code that polls the ports for the boot ROM's ready signal before it
// writes any port: the syncs alone must carry the sound unit along.
TEST(ApuQueue, SyncsWithoutPortWritesRunTheSoundUnitAlongTheGuestClock) {
  ApuPtr apu = make_apu();
  Apu *a = apu.get();
  EXPECT_TRUE(apu_runToGuestCycle(a, 700, kBudget));
  EXPECT_EQ(a->stepCount, 0u);
  uint64_t guest = 700;
  while (a->outPorts[0] != 0xAA && guest < 700 + kBudget) {
    guest += 50;
    ASSERT_TRUE(apu_runToGuestCycle(a, guest, kBudget));
    EXPECT_EQ(a->stepCount, guest - 700);
  }
  EXPECT_EQ(a->outPorts[0], 0xAA);
  EXPECT_EQ(a->outPorts[1], 0xBB);

  // A port write then follows the same timeline.
  ASSERT_TRUE(apu_schedulePortWrite(a, 0, 0xCC, guest + 10));
  EXPECT_EQ(a->portQueue[0].due, guest + 10 - 700);
}

TEST(ApuQueue, ResidueRoundTripsAndAnImpossibleScheduleIsRefused) {
  ApuPtr apu = make_apu();
  Apu *a = apu.get();
  ASSERT_TRUE(apu_schedulePortWrite(a, 1, 0x31, 10));  // due at step 0, the anchor
  ASSERT_TRUE(apu_schedulePortWrite(a, 3, 0x32, 20));  // due at step 10
  std::vector<uint8_t> residue(kPortSchedSaveSize);
  apu_port_sched_save(a, residue.data());
  apu_clearPortQueue(a);
  EXPECT_TRUE(apu_port_sched_restore(a, residue.data()));
  EXPECT_EQ(apu_portQueueDepth(a), 2u);
  EXPECT_EQ(a->lastGuest, 20u);
  EXPECT_EQ(a->anchored, 1);
  apu_port_sched_save(nullptr, residue.data());  // null arguments do nothing
  EXPECT_FALSE(apu_port_sched_restore(a, nullptr));
  EXPECT_FALSE(apu_port_sched_valid(nullptr));

  // Offsets in the saved schedule.
  constexpr size_t kEntry1 = 16, kHead = 16384, kTail = 16388, kStep = 16392, kAnchorGuest = 16400,
                   kAnchorStep = 16408, kLastDue = 16424, kAnchored = 16432;
  auto put = [](std::vector<uint8_t> &bytes, size_t at, auto value) { std::memcpy(&bytes[at], &value, sizeof value); };
  struct Damage {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> apply;
  };
  const Damage damages[] = {
      {"an impossible depth", [&](auto &b) { put(b, kTail, uint32_t(0x10000)); }},
      {"a write to port 255", [&](auto &b) { b[8] = 0xFF; }},
      {"an entry's padding set", [&](auto &b) { b[kEntry1 + 15] = 1; }},
      {"due steps out of order", [&](auto &b) { put(b, 0, uint64_t(11)); }},
      {"the last due step not at lastDue", [&](auto &b) { put(b, kLastDue, uint64_t(11)); }},
      {"a write due before the step count", [&](auto &b) { put(b, kStep, uint64_t(5)); }},
      {"a step count near wrapping", [&](auto &b) { put(b, kStep, uint64_t(0xFFFFFFFFFFFFFF00)); }},
      {"the anchor after the step count", [&](auto &b) { put(b, kAnchorStep, uint64_t(1)); }},
      {"the anchor after the last guest time", [&](auto &b) { put(b, kAnchorGuest, uint64_t(21)); }},
      {"writes due far beyond reach",
       [&](auto &b) { put(b, kEntry1, uint64_t(1) << 40), put(b, kLastDue, uint64_t(1) << 40); }},
      {"an anchored byte of 2", [&](auto &b) { b[kAnchored] = 2; }},
      {"not anchored with writes pending", [&](auto &b) { b[kAnchored] = 0; }},
      {"not anchored with a head",
       [&](auto &b) { std::fill(b.begin(), b.end(), 0), put(b, kHead, uint32_t(2)), put(b, kTail, uint32_t(2)); }},
  };
  std::vector<uint8_t> before(kPortSchedSaveSize), after(kPortSchedSaveSize);
  for (const Damage &damage : damages) {
    SCOPED_TRACE(damage.what);
    std::vector<uint8_t> damaged = residue;
    damage.apply(damaged);
    apu_port_sched_save(a, before.data());
    EXPECT_FALSE(apu_port_sched_valid(damaged.data()));
    EXPECT_FALSE(apu_port_sched_restore(a, damaged.data()));
    apu_port_sched_save(a, after.data());
    EXPECT_EQ(before, after) << "a refused schedule changed the sound unit";
  }

  // A sync to a guest time asks for at most a few seconds of sound clocks
  // beyond the step count; a time before the anchor asks for none.
  EXPECT_TRUE(apu_port_sched_reaches(residue.data(), 5));
  EXPECT_TRUE(apu_port_sched_reaches(residue.data(), 10 + (1u << 22)));
  EXPECT_FALSE(apu_port_sched_reaches(residue.data(), 11 + (1u << 22)));
  EXPECT_FALSE(apu_port_sched_reaches(std::vector<uint8_t>(kPortSchedSaveSize, 0xFF).data(), 0));

  // The writes of a restored schedule arrive as they would have.
  ASSERT_TRUE(apu_runUntilPortQueueEmpty(a, kBudget));
  EXPECT_EQ(a->inPorts[1], 0x31);
  EXPECT_EQ(a->inPorts[3], 0x32);
  apu_port_sched_save(a, after.data());
  EXPECT_TRUE(apu_port_sched_valid(after.data())) << "an emptied queue";
  EXPECT_TRUE(apu_port_sched_valid(std::vector<uint8_t>(kPortSchedSaveSize).data())) << "a unit never anchored";
}

TEST(ApuHle, TransferHandshakeStartsAProgram) {
  ApuPtr apu = make_apu();
  Apu *a = apu.get();
  poke(a, 0x0400, {0x8F, 0x99, 0xF7, 0x2F, 0xFE});  // MOV $F7,#$99; BRA *
  ASSERT_TRUE(apu_waitForTransferReady(a, 1, 0x00, kBudget));
  ASSERT_TRUE(apu_finishHleTransfer(a, 0x0400, kBudget));
  EXPECT_EQ(0, std::memcmp(a->inPorts, "\x00\x00\x00\x00", 4));
  run_clocks(a, 40);
  EXPECT_EQ(a->outPorts[3], 0x99);
}

namespace {

// One voice playing a looped square wave, re-keyed with a rising pitch on
// every tick of timer 0: the mixer, the timers and the sound CPU all carry state.
void load_song(Apu *apu) {
  const TimerSong song = {
      0x40,
      {
          0xAB, 0x10,        // INC $10
          0xE4, 0x10,        // MOV A,$10
          0x28, 0x0F,        // AND A,#$0F
          0xBC,              // INC A
          0x8F, 0x03, 0xF2,  // MOV $F2,#$03
          0xC4, 0xF3,        // MOV $F3,A      voice 0 pitch, high byte
          0x8F, 0x4C, 0xF2,  // MOV $F2,#$4C
          0x8F, 0x01, 0xF3,  // MOV $F3,#1     key on
      },
      {{0x6C, 0x20}, {0x0C, 0x7F}, {0x1C, 0x7F}, {0x5D, 0x05}, {0x00, 0x7F}, {0x01, 0x60}, {0x02, 0x00},
       {0x03, 0x10}, {0x04, 0x00}, {0x05, 0xFF}, {0x06, 0xE0}, {0x4C, 0x01}},
  };
  poke(apu, 0x0500, {0x00, 0x06, 0x00, 0x06});                                // sample 0 at $0600, looping
  poke(apu, 0x0600, {0xB3, 0x77, 0x77, 0x77, 0x77, 0x99, 0x99, 0x99, 0x99});  // shift 11, loop + end
  ASSERT_TRUE(load_timer_song(apu, song));
}

}  // namespace

TEST(ApuSaveLoad, ReloadMidSongReplaysTheOutputBitForBit) {
  ApuPtr apu = make_apu();
  Apu *a = apu.get();
  load_song(a);
  run_clocks(a, 40000);
  dsp_advance(a->dsp, dsp_available(a->dsp));
  std::vector<uint8_t> state = save_state(a);
  ASSERT_EQ(state.size(), kApuSaveBlockSize + kDspSaveBlockSize + kSpcSaveBlockSize);

  constexpr uint64_t kSamples = 4000;
  run_clocks(a, kSamples * 32);
  const std::vector<int16_t> first = ring_frames(a->dsp);
  const std::vector<uint8_t> stateAfterFirst = save_state(a);
  ASSERT_EQ(first.size(), kSamples * 2);
  EXPECT_GT(a->ram[0x10], 10) << "the song re-keys on every timer tick";
  EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](int16_t s) { return s != 0; }));

  load_state(a, state);
  run_clocks(a, kSamples * 32);
  EXPECT_EQ(ring_frames(a->dsp), first);
  EXPECT_EQ(save_state(a), stateAfterFirst);
}

TEST(ApuSaveLoad, DamagedStateIsBroughtInRange) {
  ApuPtr apu = make_apu();
  Apu *a = apu.get();
  std::vector<uint8_t> state = save_state(a);
  const size_t timers = 65536 + 18;
  const size_t spcBlock = kApuSaveBlockSize + kDspSaveBlockSize;
  state[65536 + 0] = 0x5A;        // romReadable
  state[timers + 3] = 0xEE;       // timer 0 counter
  state[timers + 4] = 0x80;       // timer 0 enabled
  state[spcBlock + 4] = 0xF0;     // PC $00F0: the sound CPU runs through its register page
  state[spcBlock + 5] = 0x00;
  for (size_t k = 6; k < 15; ++k) state[spcBlock + k] = uint8_t(0x40 + k);  // flags and stopped
  load_state(a, state);
  EXPECT_EQ(a->romReadable, 1);
  EXPECT_EQ(a->timers[0].counter, 0x0E);
  EXPECT_EQ(a->timers[0].enabled, 1);
  EXPECT_EQ(spc_psw(a->spc), 0xFF);
  EXPECT_EQ(a->spc->stopped, 1);
  EXPECT_EQ(a->spc->pc, 0x00F0);
  run_clocks(a, 1000);
}

// A target lowered under the stage-2 count: the count runs on through 255,
// wraps to 0 without counting, then counts at the new target.
TEST(ApuClocking, LoweredTimerTargetWrapsUncounted) {
  ApuPtr apu = make_apu();
  Apu *a = apu.get();
  a->spc->stopped = 1;
  a->timers[0] = ApuTimer{0, 250, 3, 0, 1};
  // Reloads at clocks 0, 128, ...: 251..255, 0, 1, 2 by clock 896, 3 = target at 1024.
  ASSERT_TRUE(apu_schedulePortWrite(a, 0, 0, 0));
  ASSERT_TRUE(apu_schedulePortWrite(a, 0, 1, 1023));
  ASSERT_TRUE(apu_runUntilPortQueueEmpty(a, kBudget));
  ASSERT_EQ(a->stepCount, 1024u);
  EXPECT_EQ(a->timers[0].stage2, 2);
  EXPECT_EQ(a->timers[0].counter, 0);
  apu_cycle(a);
  EXPECT_EQ(a->timers[0].stage2, 0);
  EXPECT_EQ(a->timers[0].counter, 1);
}

// Batched catch-up must land in exactly the state of the same clocks run one
// by one: timers left alone for long stretches, targets lowered under the
// count, enables toggled, counters read, queued port writes.
TEST(ApuClocking, BatchedRunsMatchSingleClocks) {
  ApuPtr single = make_apu();
  ApuPtr batched = make_apu();
  for (Apu *a : {single.get(), batched.get()}) {
    poke(a, 0x0300, {
                        0x8F, 0x03, 0xFA,  // MOV $FA,#3
                        0x8F, 0x00, 0xFB,  // MOV $FB,#0    target 256
                        0x8F, 0x05, 0xFC,  // MOV $FC,#5
                        0x8F, 0x07, 0xF1,  // MOV $F1,#7
                        0xE4, 0xF6,        // idle: MOV A,$F6   wait for a kick on port 2
                        0xF0, 0xFC,        //       BEQ idle
                        0xE4, 0xFD,        //       MOV A,$FD
                        0x60,              //       CLRC
                        0x84, 0x20,        //       ADC A,$20
                        0xC4, 0x20,        //       MOV $20,A
                        0xE4, 0xFF,        //       MOV A,$FF
                        0x84, 0x21,        //       ADC A,$21
                        0xC4, 0x21,        //       MOV $21,A
                        0xE4, 0xF4,        //       MOV A,$F4
                        0xC4, 0xFA,        //       MOV $FA,A   timer 0 target from port 0
                        0xE4, 0xFE,        //       MOV A,$FE
                        0xC4, 0x22,        //       MOV $22,A
                        0xE4, 0xF5,        //       MOV A,$F5
                        0x08, 0x20,        //       OR A,#$20
                        0xC4, 0xF1,        //       MOV $F1,A   enables from port 1; clears ports 2 and 3
                        0x2F, 0xDF,        //       BRA idle
                    });
    ASSERT_TRUE(apu_waitForTransferReady(a, 1, 0x07, kBudget));
    ASSERT_TRUE(apu_finishHleTransfer(a, 0x0300, kBudget));
    apu_writePortNow(a, 1, 0x07);
  }
  ASSERT_EQ(single->stepCount, batched->stepCount);

  uint32_t seed = 7;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  const uint8_t targets[] = {0, 1, 3, 100, 200, 250};
  const uint8_t controls[] = {0x07, 0x05, 0x02, 0x00, 0x03, 0x07};
  uint64_t guest = 1000;
  for (int round = 0; round < 80; ++round) {
    const uint8_t writes[3][2] = {{0, targets[next(6)]}, {1, controls[next(6)]}, {2, 1}};
    for (const auto &w : writes) {
      guest += next(500);
      ASSERT_TRUE(apu_schedulePortWrite(single.get(), w[0], w[1], guest));
      ASSERT_TRUE(apu_schedulePortWrite(batched.get(), w[0], w[1], guest));
    }
    guest += next(60000);
    ASSERT_TRUE(apu_runToGuestCycle(batched.get(), guest, kBudget));
    while (single->stepCount < batched->stepCount) apu_cycle(single.get());
    ASSERT_EQ(save_state(single.get()), save_state(batched.get())) << "round " << round;
    std::vector<uint8_t> residueSingle(kPortSchedSaveSize), residueBatched(kPortSchedSaveSize);
    apu_port_sched_save(single.get(), residueSingle.data());
    apu_port_sched_save(batched.get(), residueBatched.data());
    ASSERT_EQ(residueSingle, residueBatched) << "round " << round;
  }
  EXPECT_NE(single->ram[0x20], 0);  // the counters were read along the way
  EXPECT_NE(single->ram[0x21], 0);
}

namespace {

// Switches the poll skip for one scope.
struct PollSkipSwitch {
  explicit PollSkipSwitch(bool on) { g_apu_skip_polls = on; }
  ~PollSkipSwitch() { g_apu_skip_polls = true; }
};

// Everything the audio trace saw since the last reset, in order, flattened.
std::vector<uint32_t> trace_seen() {
  const HostContractRecord &r = host_double();
  std::vector<uint32_t> seen = {uint32_t(r.trace_samples), uint32_t(r.trace_dropped), r.trace_last_fill};
  for (const auto &w : r.trace_reg_writes) seen.push_back(1u << 24 | w.reg << 8 | w.value);
  for (const auto &e : r.trace_port_events) {
    seen.push_back(2u << 24 | uint32_t(e.kind) << 16 | e.port << 8 | e.value);
    seen.push_back(uint32_t(e.samples_before));
  }
  return seen;
}

// Sound RAM, registers, S-DSP with its ring, SPC700 (with the clocks of its
// last instruction) and the port scheduler.
std::vector<uint8_t> whole_state(Apu *apu) {
  std::vector<uint8_t> state = save_state(apu);
  std::vector<uint8_t> residue(kPortSchedSaveSize);
  apu_port_sched_save(apu, residue.data());
  state.insert(state.end(), residue.begin(), residue.end());
  state.push_back(apu->spc->cyclesUsed);
  return state;
}

// Runs a program on a unit with the poll skip and on one without it, one
// clock at a time, through the same rounds of port writes landing mid-loop
// and catch-ups of varying length, comparing all state and the audio trace
// after each round. Returns the sample phases (clock & 31) at which the poll
// loop whose read of `readClocks` ends at `exit` was left.
std::vector<bool> compare_poll_skip(const std::function<void(Apu *)> &load, uint16_t exit, uint64_t readClocks,
                                    int rounds) {
  ApuPtr skipping = make_apu();
  ApuPtr stepping = make_apu();
  load(skipping.get());
  load(stepping.get());
  std::vector<bool> exitPhases(32);
  uint32_t seed = 11;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  uint64_t guest = 0;
  for (int round = 0; round < rounds; ++round) {
    for (uint32_t k = 0, writes = next(3); k < writes; ++k) {
      const uint8_t port = uint8_t(next(4)), value = uint8_t(next(256));
      const uint64_t at = guest + next(400);
      EXPECT_TRUE(apu_schedulePortWrite(skipping.get(), port, value, at));
      EXPECT_TRUE(apu_schedulePortWrite(stepping.get(), port, value, at));
    }
    guest += 1 + next(1500);
    host_double_reset();
    {
      PollSkipSwitch on(true);
      EXPECT_TRUE(apu_runToGuestCycle(skipping.get(), guest, kBudget));
    }
    const std::vector<uint32_t> traceSkipping = trace_seen();
    host_double_reset();
    {
      PollSkipSwitch off(false);
      Apu *a = stepping.get();
      while (a->stepCount < skipping->stepCount) {
        const uint16_t pc = a->spc->pc;
        apu_cycle(a);
        // The branch not taken started on this clock, the read just before it.
        if (pc != exit && a->spc->pc == exit) exitPhases[(a->stepCount - 1 - readClocks) & 31] = true;
      }
    }
    EXPECT_EQ(trace_seen(), traceSkipping) << "round " << round;
    EXPECT_EQ(whole_state(stepping.get()), whole_state(skipping.get())) << "round " << round;
    if (testing::Test::HasFailure()) break;
  }
  return exitPhases;
}

constexpr uint16_t kPollLoop = 0x0400;

struct PollCase {
  const char *name;
  uint8_t readClocks;
  uint8_t targets[3];
  uint8_t control;            // $F1: timer enables
  bool skipped;               // a supported form: the skip applies
  std::vector<uint8_t> setup;  // runs before the loop
  std::vector<uint8_t> loop;   // at kPollLoop; left into code that counts, echoes port 0 to port 1 and returns
};

// The poll loop after timers programmed from the case; on leaving it the
// program counts the exit, copies port 0 to port 1 (traced) and polls again.
// The prescalers are then moved to `prescaler` (timer 2: its low 4 bits) so
// that counts fall on other clocks of the sample period.
void load_poll_program(Apu *apu, const PollCase &c, uint8_t prescaler) {
  std::vector<uint8_t> code = {0x8F, c.targets[0], 0xFA, 0x8F, c.targets[1], 0xFB,
                               0x8F, c.targets[2], 0xFC, 0x8F, c.control,    0xF1};
  code.insert(code.end(), c.setup.begin(), c.setup.end());
  code.insert(code.end(), {0x5F, 0x00, 0x04});  // JMP !$0400
  for (size_t k = 0; k < code.size(); ++k) apu->ram[0x0300 + k] = code[k];
  std::vector<uint8_t> loop = c.loop;
  loop.insert(loop.end(), {
                              0xAB, 0x20,        // INC $20
                              0xE4, 0xF4,        // MOV A,$F4
                              0xC4, 0xF5,        // MOV $F5,A
                              0x5F, 0x00, 0x04,  // JMP !$0400
                          });
  for (size_t k = 0; k < loop.size(); ++k) apu->ram[kPollLoop + k] = loop[k];
  ASSERT_TRUE(apu_waitForTransferReady(apu, 0, 0, kBudget));
  ASSERT_TRUE(apu_finishHleTransfer(apu, 0x0300, kBudget));
  for (int k = 0; k < 3; ++k) apu->timers[k].prescaler = uint8_t(prescaler & (k == 2 ? 15 : 127));
}

}  // namespace

// Poll loops of every supported form, and look-alikes that must run as they
// are, give the same state and trace with the skip as without it.
TEST(ApuPollSkip, LoopsMatchInstructionByInstruction) {
  // Echo writes on, with the buffer at ESA = page and EDL = delay.
  const auto echo = [](uint8_t page, uint8_t delay) {
    return std::vector<uint8_t>{0x8F, 0x6D, 0xF2, 0x8F, page,  0xF3,   // MOV $F2,#$6D; MOV $F3,#page
                                0x8F, 0x7D, 0xF2, 0x8F, delay, 0xF3,   // MOV $F2,#$7D; MOV $F3,#delay
                                0x8F, 0x6C, 0xF2, 0x8F, 0x00,  0xF3};  // FLG: echo writes on
  };
  const PollCase cases[] = {
      {"MOV A,dp on timer 0", 3, {3, 0, 0}, 0x01, true, {}, {0xE4, 0xFD, 0xF0, 0xFC}},
      {"MOV X,dp on timer 1", 3, {0, 1, 0}, 0x02, true, {}, {0xF8, 0xFE, 0xF0, 0xFC}},
      {"MOV Y,dp on timer 2", 3, {0, 0, 13}, 0x04, true, {}, {0xEB, 0xFF, 0xF0, 0xFC}},
      {"MOV A,!abs on timer 0 at target 256", 4, {0, 0, 0}, 0x07, true, {}, {0xE5, 0xFD, 0x00, 0xF0, 0xFB}},
      {"MOV X,!abs on timer 1", 4, {0, 5, 1}, 0x07, true, {}, {0xE9, 0xFE, 0x00, 0xF0, 0xFB}},
      {"MOV Y,!abs on timer 2 counting every 16 clocks", 4, {0, 0, 1}, 0x04, true, {}, {0xEC, 0xFF, 0x00, 0xF0, 0xFB}},
      {"a disabled timer never counts", 3, {1, 1, 1}, 0x05, true, {}, {0xE4, 0xFE, 0xF0, 0xFC}},
      {"direct page $01xx is RAM", 3, {1, 0, 0}, 0x01, false, {0x40, 0x8F, 0x01, 0xFD}, {0xE4, 0xFD, 0xF0, 0xFC}},
      {"BNE waits for the counter to read 0", 3, {2, 0, 0}, 0x01, false, {}, {0xE4, 0xFD, 0xD0, 0xFC}},
      {"echo frames written clear of the loop", 3, {3, 0, 0}, 0x01, true, echo(0x80, 1), {0xE4, 0xFD, 0xF0, 0xFC}},
      {"the echo buffer reaches the loop after 256 samples", 3, {9, 0, 0}, 0x01, true, echo(0x00, 1),
       {0xE4, 0xFD, 0xF0, 0xFC}},
      {"the echo rewrites the loop on every sample", 3, {4, 0, 0}, 0x01, false, echo(0x04, 0),
       {0xE4, 0xFD, 0xF0, 0xFC}},
      {"MOV A,dp / BEQ on port 0", 3, {}, 0, true, {}, {0xE4, 0xF4, 0xF0, 0xFC}},
      {"MOV X,!abs / BMI on port 1", 4, {}, 0, true, {}, {0xE9, 0xF5, 0x00, 0x30, 0xFB}},
      {"MOV Y,dp / BPL on port 2", 3, {}, 0, true, {}, {0xEB, 0xF6, 0x10, 0xFC}},
      {"CMP A,dp / BCS on port 3", 3, {}, 0, true, {0xE8, 0x80}, {0x64, 0xF7, 0xB0, 0xFC}},
      {"CMP X,!abs / BNE on port 0", 4, {}, 0, true, {0xCD, 0x00}, {0x1E, 0xF4, 0x00, 0xD0, 0xFB}},
      {"CMP Y,dp / BCC on port 1", 3, {}, 0, true, {0x8D, 0x40}, {0x7E, 0xF5, 0x90, 0xFC}},
      {"CMP dp,#imm / BCC on port 2", 5, {}, 0, true, {}, {0x78, 0x80, 0xF6, 0x90, 0xFB}},
      {"CMP A,!abs / BVC never leaves", 4, {}, 0, true, {}, {0x65, 0xF7, 0x00, 0x50, 0xFB}},
      {"a port loop with echo frames written clear of it", 3, {}, 0, true, echo(0x80, 1), {0xE4, 0xF4, 0xF0, 0xFC}},
      {"a port loop the echo rewrites on every sample", 3, {}, 0, false, echo(0x04, 0), {0xE4, 0xF4, 0xF0, 0xFC}},
      {"$01F4 is RAM", 3, {}, 0, false, {0x40}, {0xE4, 0xF4, 0xF0, 0xFC}},
      {"a mixer register is no port", 3, {}, 0, false, {}, {0xE4, 0xF3, 0xF0, 0xFC}},
  };
  std::vector<bool> phases(32);
  for (const PollCase &c : cases) {
    // The prescalers only move counts, so loops on ports try one.
    const std::vector<uint8_t> prescalers = c.control != 0 ? std::vector<uint8_t>{3, 11, 19, 27} : std::vector<uint8_t>{3};
    for (uint8_t prescaler : prescalers) {
      SCOPED_TRACE(testing::Message() << c.name << ", prescalers at " << int(prescaler));
      const uint16_t exit = uint16_t(kPollLoop + c.loop.size());
      const std::vector<bool> seen =
          compare_poll_skip([&](Apu *apu) { load_poll_program(apu, c, prescaler); }, exit, c.readClocks, 40);
      if (c.skipped)
        for (int k = 0; k < 32; ++k) phases[k] = phases[k] || seen[k];
    }
  }
  EXPECT_TRUE(phases[0]) << "no loop was left on a sample's clock";
  EXPECT_TRUE(phases[31]) << "no loop was left on the clock before a sample";
}

// The song's wait loop between ticks, with eight-voice-style output and
// port writes arriving while it polls.
TEST(ApuPollSkip, SongMatchesInstructionByInstruction) {
  const std::vector<bool> phases = compare_poll_skip([](Apu *apu) { load_song(apu); }, kTimerSongCode + 28, 3, 40);
  EXPECT_TRUE(std::find(phases.begin(), phases.end(), true) != phases.end());
}

// The boot ROM's wait for the $CC kick, CMP $F4,#$CC (5 clocks) / BNE taken
// (4): after $AA goes out in clock 2401 and $BB in 2406 it reads port 0 in
// clock 2411 and every 9 clocks after, while a sample falls every 32.
TEST(ApuPollSkip, BootRomWaitReadsThePortEveryNineClocks) {
  for (bool skip : {true, false}) {
    SCOPED_TRACE(skip ? "skipping" : "stepping");
    PollSkipSwitch mode(skip);
    ApuPtr apu = make_apu();
    apu_runClocks(apu.get(), 2411 + 9 * 1000);
    const auto &events = host_double().trace_port_events;
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const auto &e) {
                              return e.kind == HostContractRecord::PortEventKind::kSpcRead && e.port == 0 && e.value == 0;
                            }),
              1000);
    EXPECT_EQ(events.size(), 1002u);  // and the two writes
    EXPECT_EQ(host_double().trace_samples, 357u);  // clocks 0, 32, ... 11392
    EXPECT_EQ(apu->spc->pc, 0xFFCF);
    EXPECT_EQ(apu->spc->cyclesUsed, 4);
    EXPECT_EQ(apu->opcodeClocksLeft, 0);
  }
}

// The same wait with port writes landing mid-loop, one of them the kick.
TEST(ApuPollSkip, BootRomWaitMatchesInstructionByInstruction) {
  compare_poll_skip([](Apu *) {}, 0xFFD4, 5, 40);
}
