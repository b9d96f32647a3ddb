// The console record: reset, beam timing and its events, timer IRQs, the
// clock queries, clock sync and the sound debt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "console/apu.h"
#include "console/dma.h"
#include "console/snes.h"
#include "runtime/apu_bridge.h"
#include "tests/console/snes_fixture.h"

namespace {

using SnesBeamTest = SnesFixture;

TEST_F(SnesBeamTest, ResetSetsPowerOnRegistersAndKeepsClockAndPads) {
  snes->masterClock = 12345;
  snes->padWord[0] = 0x0ABC;
  snes->beamHdmaOff = 1;
  snes->irqFiredCount = 7;
  snes->ramAdr = 0x1234;
  set_beam(100, 200);
  snes->nmiFlag = snes->irqFlag = snes->autoJoyRead = 1;
  snes->hIrqEnabled = snes->vIrqEnabled = snes->nmiEnabled = 1;
  snes->apuCatchupDebt = 5.0;
  g_ram[0x1FFFF] = 0x55;

  snes_reset(snes, 0x100);  // only the low byte asks for cleared work RAM

  EXPECT_EQ(g_ram[0x1FFFF], 0x55);
  EXPECT_EQ(snes->hPos, 0);
  EXPECT_EQ(snes->vPos, 0);
  EXPECT_EQ(snes->ramAdr, 0u);
  EXPECT_EQ(snes->nmiFlag | snes->irqFlag | snes->autoJoyRead, 0);
  EXPECT_EQ(snes->hIrqEnabled | snes->vIrqEnabled | snes->nmiEnabled, 0);
  EXPECT_EQ(snes->apuCatchupDebt, 0.0);
  EXPECT_EQ(snes->hTimer, 0x1FF);
  EXPECT_EQ(snes->vTimer, 0x1FF);
  EXPECT_EQ(snes->multiplyA, 0xFF);
  EXPECT_EQ(snes->multiplyResult, 0xFE01);
  EXPECT_EQ(snes->divideA, 0xFFFF);
  EXPECT_EQ(snes->divideResult, 0x0101);
  // Left alone by a reset.
  EXPECT_EQ(snes->masterClock, 12345u);
  EXPECT_EQ(snes->padWord[0], 0x0ABC);
  EXPECT_EQ(snes->beamHdmaOff, 1);
  EXPECT_EQ(snes->irqFiredCount, 7u);

  snes_reset(snes, 1);
  EXPECT_EQ(g_ram[0x1FFFF], 0);
}

TEST_F(SnesBeamTest, LinesAndFramesHaveTheirLengths) {
  EXPECT_EQ(snes_advance_master_cycles(snes, 1363), 1363u);
  EXPECT_EQ(snes->vPos, 0);
  EXPECT_EQ(snes->hPos, 1363);
  snes_advance_master_cycles(snes, 1);
  EXPECT_EQ(snes->vPos, 1);
  EXPECT_EQ(snes->hPos, 0);

  set_beam(0, 0);
  snes->masterClock = 0;
  EXPECT_EQ(snes_advance_master_cycles(snes, 357368), 357368u);
  EXPECT_EQ(snes->vPos, 0);
  EXPECT_EQ(snes->hPos, 0);
  EXPECT_EQ(snes->masterClock, 357368u);
}

TEST_F(SnesBeamTest, VerticalBlankRaisesTheNmiFlagAndTheWrapClearsIt) {
  set_beam(224, 1363);
  snes_advance_master_cycles(snes, 1);
  EXPECT_EQ(snes->vPos, 225);
  EXPECT_EQ(snes->hPos, 0);
  EXPECT_EQ(snes->nmiFlag, 1);
  EXPECT_EQ(snes->inVblank, 1);

  set_beam(261, 1363);
  snes_advance_master_cycles(snes, 1);
  EXPECT_EQ(snes->vPos, 0);
  EXPECT_EQ(snes->nmiFlag, 0);
  EXPECT_EQ(snes->inVblank, 0);
}

TEST_F(SnesBeamTest, AutomaticReadStartsWhenTheBeamLeavesTheFirstDotOfVblank) {
  snes->autoJoyRead = 1;
  snes->padWord[0] = 0x0123;
  set_beam(224, 1363);
  snes_advance_master_cycles(snes, 1);
  EXPECT_EQ(snes->autoJoyTimer, 0) << "arriving at line 225 does not start the read";
  EXPECT_EQ(snes->latchedPad[0], 0);

  snes_advance_master_cycles(snes, 0);
  EXPECT_EQ(snes->autoJoyTimer, 0) << "an empty advance does not step away";

  snes_advance_master_cycles(snes, 10);
  EXPECT_EQ(snes->autoJoyTimer, 4224 - 10);
  EXPECT_EQ(snes->latchedPad[0], 0x0123);

  snes_advance_master_cycles(snes, 5000);
  EXPECT_EQ(snes->autoJoyTimer, 0);
}

TEST_F(SnesBeamTest, TimerIrqsFireAtTheirPoints) {
  struct Case {
    const char *name;
    uint8_t h, v;
    uint16_t hTimer, vTimer;
    uint16_t line, dot;
    uint32_t advance;
    uint32_t expectAdvanced;
    uint16_t expectLine, expectDot;
    bool fired;
  };
  const Case cases[] = {
      {"V only at dot 0 of its line", 0, 1, 0, 10, 10, 0, 5, 1, 10, 1, true},
      {"V only waits for its line", 0, 1, 0, 10, 9, 0, 2000, 1364 + 1, 10, 1, true},
      {"H only on every line", 1, 0, 100, 0, 50, 500, 2000, 1364 - 500 + 401, 51, 401, true},
      {"H at the last reachable dot", 1, 0, 340, 0, 3, 0, 1364, 1361, 3, 1361, true},
      {"H beyond the line never fires", 1, 0, 341, 0, 0, 0, 357368, 357368, 0, 0, false},
      {"H and V at their point", 1, 1, 64, 20, 19, 0, 5000, 1364 + 257, 20, 257, true},
      {"H and V on another line", 1, 1, 64, 20, 21, 0, 1364, 1364, 22, 0, false},
      {"V beyond the frame never fires", 0, 1, 0, 300, 0, 0, 357368, 357368, 0, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    snes->irqFlag = 0;
    snes->hIrqEnabled = c.h;
    snes->vIrqEnabled = c.v;
    snes->hTimer = c.hTimer;
    snes->vTimer = c.vTimer;
    set_beam(c.line, c.dot);
    EXPECT_EQ(snes_advance_master_cycles(snes, c.advance), c.expectAdvanced);
    EXPECT_EQ(snes->vPos, c.expectLine);
    EXPECT_EQ(snes->hPos, c.expectDot);
    EXPECT_EQ(snes->irqFlag, c.fired ? 1 : 0);
  }
}

TEST_F(SnesBeamTest, RasterIrqDetectionCanBeSwitchedOff) {
  snes->vIrqEnabled = 1;
  snes->vTimer = 5;
  snes_set_raster_irq_beam_enabled(false);
  EXPECT_EQ(snes_advance_master_cycles(snes, 357368), 357368u);
  EXPECT_EQ(snes->irqFlag, 0);
}

TEST_F(SnesBeamTest, IrqDiagnosticsCountMissedPointsAndSilentFrames) {
  snes->hIrqEnabled = snes->vIrqEnabled = 1;
  snes->hTimer = 10;
  snes->vTimer = 30;
  set_beam(30, 100);  // already past the point
  snes_advance_master_cycles(snes, 10);
  snes_advance_master_cycles(snes, 10);
  EXPECT_EQ(snes->irqMissedCount, 1u) << "the same point is recorded once";
  EXPECT_EQ(snes->irqMissedKey, 30u << 16 | 40);
  EXPECT_EQ(snes->irqMissedLine, 30);
  EXPECT_EQ(snes->irqMissedLateBy, 60);

  set_beam(261, 1363);
  snes_advance_master_cycles(snes, 1);
  EXPECT_EQ(snes->irqSilentFrames, 1u);
  EXPECT_EQ(snes->irqSilentVTimer, 30);

  snes_advance_master_cycles(snes, 357368);  // fires on line 30 this frame
  EXPECT_EQ(snes->irqFiredCount, 1u);
  EXPECT_EQ(snes->irqFiredThisFrame, 1);
}

TEST_F(SnesBeamTest, BeamRunsHdmaOnVisibleLinesUnlessTheDriverDoes) {
  // Channel 0 sends one table byte per line to the work-RAM port, so the
  // port address counts the HDMA lines.
  const uint8_t channel[] = {0x00, 0x80, 0x00, 0x00, 0x7F};  // mode 0 to $2180, table at $7F:0000
  for (int r = 0; r < 5; ++r) snes_write(snes, 0x4300u + r, channel[r]);
  for (int entry = 0; entry < 2; ++entry) g_ram[0x10000 + entry * 128] = 0xFF;  // 127 lines each
  snes_writeReg(snes, 0x420C, 0x01);

  for (const bool beamRunsHdma : {true, false}) {
    SCOPED_TRACE(beamRunsHdma ? "beam HDMA" : "driver HDMA");
    snes_set_hdma_beam_enabled(snes, beamRunsHdma);
    snes->ramAdr = 0x8000;
    set_beam(261, 0);
    snes_advance_master_cycles(snes, 1364 + 1023);  // frame start, line 0 up to dot 1023
    EXPECT_EQ(snes->ramAdr, 0x8000u);
    snes_advance_master_cycles(snes, 1);
    EXPECT_EQ(snes->ramAdr, beamRunsHdma ? 0x8001u : 0x8000u);
    snes_advance_master_cycles(snes, 262 * 1364 - 1024);
    EXPECT_EQ(snes->ramAdr, beamRunsHdma ? 0x8000u + 225 : 0x8000u);
  }
}

TEST_F(SnesBeamTest, ClocksUntilLine) {
  struct Case {
    uint16_t line, dot;
    uint32_t target, expect;
  };
  const Case cases[] = {
      {225, 0, 225, 0},
      {225, 1, 225, 357367},
      {0, 0, 225, 225 * 1364},
      {224, 1000, 225, 364},
      {261, 1363, 0, 1},
      {10, 0, 262, 0},
  };
  for (const Case &c : cases) {
    set_beam(c.line, c.dot);
    EXPECT_EQ(snes_master_clocks_until_line(snes, c.target), c.expect) << c.line << "," << c.dot << " -> " << c.target;
  }
  EXPECT_EQ(snes_master_clocks_until_line(nullptr, 10), 0u);
}

TEST_F(SnesBeamTest, ClocksUntilIrqAndNextIrqTime) {
  struct Case {
    const char *name;
    uint8_t h, v;
    uint16_t hTimer, vTimer;
    uint16_t line, dot;
    uint32_t untilIrq;   // snes_master_clocks_until_irq
    bool hasNext;
    uint64_t nextAfter;  // snes_next_irq_master - now
  };
  const Case cases[] = {
      {"none enabled", 0, 0, 0, 0, 5, 5, 0, false, 0},
      {"H ahead on the line", 1, 0, 100, 0, 7, 300, 100, true, 100},
      {"H standing on it", 1, 0, 100, 0, 7, 400, 1364, true, 0},
      {"H passed", 1, 0, 100, 0, 7, 500, 1264, true, 1264},
      {"H beyond the line", 1, 0, 341, 0, 7, 0, 0, false, 0},
      {"V ahead", 0, 1, 0, 10, 8, 4, 2 * 1364 - 4, true, 2 * 1364 - 4},
      {"V standing on it", 0, 1, 0, 10, 10, 0, 357368, true, 0},
      {"V passed", 0, 1, 0, 10, 10, 1, 357367, true, 357367},
      {"V beyond the frame", 0, 1, 0, 262, 0, 0, 0, false, 0},
      {"H and V ahead", 1, 1, 10, 3, 2, 0, 1364 + 40, true, 1364 + 40},
      {"H and V standing on it", 1, 1, 10, 3, 3, 40, 357368, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    snes->hIrqEnabled = c.h;
    snes->vIrqEnabled = c.v;
    snes->hTimer = c.hTimer;
    snes->vTimer = c.vTimer;
    set_beam(c.line, c.dot);
    EXPECT_EQ(snes_master_clocks_until_irq(snes), c.untilIrq);
    uint64_t next = 0;
    EXPECT_EQ(snes_next_irq_master(snes, 1000000, &next), c.hasNext);
    if (c.hasNext) {
      EXPECT_EQ(next, 1000000 + c.nextAfter);
    }
  }
  snes->vIrqEnabled = 1;
  snes->vTimer = 100;
  snes->irqFlag = 1;
  EXPECT_EQ(snes_master_clocks_until_irq(snes), 0u) << "a raised flag waits to be acknowledged";
  EXPECT_FALSE(snes_next_irq_master(snes, 0, nullptr));
}

TEST_F(SnesBeamTest, SyncFollowsTheTargetInSixtyFourBits) {
  snes->masterClock = 0xFFFFFF00ull;
  snes_sync_master_clock(snes, 0x100000100ull);
  EXPECT_EQ(snes->masterClock, 0x100000100ull);
  EXPECT_EQ(snes->vPos, 0);
  EXPECT_EQ(snes->hPos, 0x200);

  snes_sync_master_clock(snes, 1000);
  EXPECT_EQ(snes->masterClock, 1000u) << "an earlier target moves the clock back";
  EXPECT_EQ(snes->hPos, 0x200) << "but not the beam";

  snes_beam_hold(1);
  snes_sync_master_clock(snes, 50000);
  EXPECT_EQ(snes->masterClock, 1000u);
  snes_sync_master_clock(snes, 10);
  EXPECT_EQ(snes->masterClock, 1000u);
}

TEST_F(SnesBeamTest, SyncStopsOneClockPastARaisedIrq) {
  snes->vIrqEnabled = 1;
  snes->vTimer = 2;
  snes_sync_master_clock(snes, 100000);
  EXPECT_EQ(snes->masterClock, 2u * 1364 + 1);
  EXPECT_EQ(snes->vPos, 2);
  EXPECT_EQ(snes->hPos, 1);
}

// Syncs of a few clocks take a shortcut inside the beam's quiet stretch.
// Timer, IRQ and HDMA register writes, status reads and the beam's switches
// between them must cut the stretch short: the beam, every HDMA line, IRQ
// raise and missed-IRQ note must come out exactly as walking the beam event
// by event.
TEST_F(SnesBeamTest, ShortSyncsLeaveTheBeamAsEventByEventAdvancing) {
  std::vector<uint8_t> other_ram(kSnesWramSize);
  Snes *reference = snes_init(other_ram.data());
  ASSERT_NE(reference, nullptr);
  snes_reset(reference, 1);
  const auto write_both = [&](uint16_t reg, uint8_t value) {
    snes_writeReg(snes, reg, value);
    snes_writeReg(reference, reg, value);
  };
  // HDMA channel 0 sends one table byte per line to the work-RAM port.
  const uint8_t channel[] = {0x00, 0x80, 0x00, 0x00, 0x7F};  // mode 0 to $2180, table at $7F:0000
  for (Snes *s : {snes, reference}) {
    for (int r = 0; r < 5; ++r) snes_write(s, 0x4300u + r, channel[r]);
    for (int entry = 0; entry < 2; ++entry) s->ram[0x10000 + entry * 128] = 0xFF;  // 127 lines each
    s->ramAdr = 0x8000;
  }
  write_both(0x420C, 0x01);
  const auto set_point = [&](uint16_t line, uint16_t hTimer) {
    write_both(0x4207, static_cast<uint8_t>(hTimer));
    write_both(0x4208, static_cast<uint8_t>(hTimer >> 8));
    write_both(0x4209, static_cast<uint8_t>(line));
    write_both(0x420A, static_cast<uint8_t>(line >> 8));
  };
  set_point(200, 40);        // H and V IRQ at dot 160 of line 200
  write_both(0x4200, 0x31);  // with the controller read
  // The old walk: whole pieces through advance_beam, stopping at a raised IRQ.
  const auto walk = [](Snes *s, uint64_t target) {
    while (s->masterClock < target) {
      const uint32_t piece = static_cast<uint32_t>(target - s->masterClock);
      if (snes_advance_master_cycles(s, piece) < piece) break;
    }
  };
  const uint8_t kEnables[] = {0x00, 0x01, 0x10, 0x11, 0x20, 0x21, 0x30, 0x31};
  uint64_t target = 0;
  uint32_t seed = 12345;
  const auto next_random = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  bool raster_irqs = true;
  for (int i = 0; i < 150000; ++i) {
    // Every other sync that would cross a line start lands on it: on the
    // start of vertical blank the controller read waits to begin.
    const uint32_t to_line_start = snes_master_clocks_until_line(snes, (snes->vPos + 1) % 262);
    const uint32_t step = 1 + next_random() % 48;
    target += step > to_line_start && i % 2 ? to_line_start : step;
    // Mid-frame, before the line-200 IRQ: a point moved behind the beam
    // counts as missed.
    if (i == 5000) set_point(snes->vPos, snes->hPos > 8 ? snes->hPos / 4 - 1 : 300);
    if (i == 15000) write_both(0x4200, 0x11);  // H only: mid-line on every line
    if (i >= 25000 && i % 29 == 0) {
      // A point near the beam: on its line or the next, a few dots ahead of
      // it or behind.
      const uint16_t line = static_cast<uint16_t>((snes->vPos + next_random() % 2) % 262);
      const uint16_t hTimer = static_cast<uint16_t>(std::clamp(snes->hPos + static_cast<int>(next_random() % 257) - 128, 0, 1363) / 4);
      switch (next_random() % 6) {
        case 0:
          EXPECT_EQ(snes_readReg(snes, 0x4212), snes_readReg(reference, 0x4212)) << "step " << i;
          break;
        case 1:
          set_point(line, hTimer);
          write_both(0x4200, kEnables[next_random() % 8]);
          break;
        case 2: {
          // One register of the point at a time, the others left as they
          // were; the line's top bit at random moves the point off the frame
          // and back.
          const uint8_t bytes[] = {static_cast<uint8_t>(hTimer), static_cast<uint8_t>(hTimer >> 8),
                                   static_cast<uint8_t>(line), static_cast<uint8_t>(next_random() & 1)};
          const uint32_t which = next_random() % 4;
          write_both(static_cast<uint16_t>(0x4207 + which), bytes[which]);
          break;
        }
        case 3:
          write_both(0x4200, kEnables[next_random() % 8]);
          break;
        case 4:
          raster_irqs = !raster_irqs;
          snes_set_raster_irq_beam_enabled(raster_irqs);
          break;
        default:
          // HDMA switched off and on, by its enable or by the beam handing
          // it to a driver.
          if (next_random() % 2) {
            write_both(0x420C, static_cast<uint8_t>(next_random() % 2));
          } else {
            const bool beam_hdma = next_random() % 2;
            for (Snes *s : {snes, reference}) snes_set_hdma_beam_enabled(s, beam_hdma);
          }
          break;
      }
    }
    snes_sync_master_clock(snes, target);
    walk(reference, target);
    ASSERT_EQ(snes->masterClock, reference->masterClock) << "step " << i;
    ASSERT_EQ(snes->nmiFlag, reference->nmiFlag) << "step " << i;
    ASSERT_EQ(snes->ramAdr, reference->ramAdr) << "step " << i;
    ASSERT_EQ(0, std::memcmp(reinterpret_cast<const uint8_t *>(snes) + kSnesTimingBlockOffset,
                             reinterpret_cast<const uint8_t *>(reference) + kSnesTimingBlockOffset,
                             sizeof(Snes) - kSnesTimingBlockOffset))
        << "step " << i << " beam " << snes->vPos << ":" << snes->hPos;
    if (snes->irqFlag) snes->irqFlag = reference->irqFlag = 0;
    target = snes->masterClock;
  }
  EXPECT_GT(snes->irqFiredCount, 300u);
  EXPECT_GT(snes->irqMissedCount, 1u);
  snes_free(reference);
}

// Each timer register write alone can bring an IRQ point onto the beam's
// line ahead of it, inside a stretch the beam was about to cross quietly.
TEST_F(SnesBeamTest, EveryTimerRegisterWriteMovesThePointInSight) {
  struct Case {
    const char *name;
    uint8_t enables;
    uint16_t hTimer, vTimer;
    uint16_t reg;
    uint8_t value;
  };
  const Case cases[] = {
      {"IRQs switched on", 0x00, 100, 10, 0x4200, 0x30},
      {"H point low byte", 0x30, 250, 10, 0x4207, 100},
      {"H point top bit", 0x30, 0x164, 10, 0x4208, 0},
      {"V point low byte", 0x30, 100, 11, 0x4209, 10},
      {"V point top bit", 0x30, 100, 0x10A, 0x420A, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    snes_reset(snes, 0);
    snes_writeReg(snes, 0x4207, static_cast<uint8_t>(c.hTimer));
    snes_writeReg(snes, 0x4208, static_cast<uint8_t>(c.hTimer >> 8));
    snes_writeReg(snes, 0x4209, static_cast<uint8_t>(c.vTimer));
    snes_writeReg(snes, 0x420A, static_cast<uint8_t>(c.vTimer >> 8));
    snes_writeReg(snes, 0x4200, c.enables);
    set_beam(10, 0);
    snes->masterClock = 0;
    snes_sync_master_clock(snes, 8);
    snes_writeReg(snes, c.reg, c.value);
    snes_sync_master_clock(snes, 1000);
    EXPECT_EQ(snes->irqFlag, 1);
    EXPECT_EQ(snes->vPos, 10);
    EXPECT_EQ(snes->hPos, 401) << "one clock past dot 400";
    EXPECT_EQ(snes->masterClock, 401u);
  }
}

TEST_F(SnesBeamTest, DmaTimeIsChargedThroughTheHookOrTheBeam) {
  snes_charge_master_clocks(snes, 1364 * 3);
  EXPECT_EQ(snes->masterClock, 1364u * 3);
  EXPECT_EQ(snes->vPos, 3);

  static Snes *s_charged_snes;
  static uint64_t s_charged;
  snes_set_master_clock_charge_hook([](Snes *s, uint64_t cycles) {
    s_charged_snes = s;
    s_charged = cycles;
  });
  snes_charge_master_clocks(snes, 52);
  EXPECT_EQ(s_charged_snes, snes);
  EXPECT_EQ(s_charged, 52u);
  EXPECT_EQ(snes->masterClock, 1364u * 3) << "the hook owns the clock";
}

TEST_F(SnesBeamTest, RuntimeChargeHookAdvancesGuestTimeAndTheBeam) {
  g_cpu.master_clock = 1000;
  snes->masterClock = 1000;
  snes_set_master_clock_charge_hook(rtl_snes_charge_master_cycles);
  snes_charge_master_clocks(snes, 1364);
  EXPECT_EQ(g_cpu.master_clock, 2364u);
  EXPECT_EQ(snes->masterClock, 2364u);
  EXPECT_EQ(snes->vPos, 1);
}

TEST_F(SnesBeamTest, NativeModeForTheConsolesCpuBlock) {
  g_cpu.e = 1;
  SnesEnterNativeMode();
  const Cpu *cpu = snes->cpu;
  EXPECT_EQ(cpu->e, 0);
  EXPECT_EQ(cpu->sp, 0x01FF);
  EXPECT_EQ(cpu->dp, 0);
  EXPECT_EQ(cpu_getFlags(cpu), 0x04);
  EXPECT_EQ(g_cpu.e, 1) << "the guest registers are not touched";
}

TEST_F(SnesBeamTest, RestoredBeamOutsideTheRasterIsClamped) {
  set_beam(400, 5000);
  EXPECT_EQ(snes_master_clocks_until_line(snes, 0), 1u);
  EXPECT_EQ(snes_advance_master_cycles(snes, 1), 1u);
  EXPECT_EQ(snes->vPos, 0);
  EXPECT_EQ(snes->hPos, 0);
}

TEST_F(SnesBeamTest, SoundDebtIsCappedAndKeepsItsFraction) {
  struct Case {
    double debt;
    uint64_t ran;
    double left;
  };
  const Case cases[] = {{25000.5, 10000, 0.0}, {3.75, 3, 0.75}, {-2.0, 0, 0.0}, {0.0, 0, 0.0}};
  for (const Case &c : cases) {
    uint64_t calls0 = 0, cycles0 = 0, calls1 = 0, cycles1 = 0;
    snes_catchup_stats(&calls0, &cycles0);
    snes->apuCatchupDebt = c.debt;
    snes_catchupApu(snes);
    snes_catchup_stats(&calls1, &cycles1);
    EXPECT_EQ(calls1 - calls0, 1u) << c.debt;
    EXPECT_EQ(cycles1 - cycles0, c.ran) << c.debt;
    EXPECT_DOUBLE_EQ(snes->apuCatchupDebt, c.left) << c.debt;
  }
  EXPECT_EQ(host_double().producer_marks, (std::vector<int>{1, 0, 1, 0, 1, 0, 1, 0}));
}

TEST(CpuBlockTest, ResetAndFlags) {
  Cpu *cpu = cpu_init();
  ASSERT_NE(cpu, nullptr);
  cpu->spare = 0x5A;
  cpu->a = cpu->x = cpu->y = 0x1234;
  cpu_reset(cpu);
  EXPECT_EQ(cpu->a | cpu->x | cpu->y | cpu->pc | cpu->dp | cpu->pb | cpu->db, 0);
  EXPECT_EQ(cpu->sp, 0x0100);
  EXPECT_EQ(cpu_getFlags(cpu), 0x34);
  EXPECT_EQ(cpu->e, 1);
  EXPECT_EQ(cpu->spare, 0x5A);

  // Emulation mode pins the stack page and both widths.
  cpu->sp = 0x1FF0;
  cpu->x = cpu->y = 0xABCD;
  cpu_setFlags(cpu, 0xC3);
  EXPECT_EQ(cpu_getFlags(cpu), 0xC3 | 0x30);
  EXPECT_EQ(cpu->sp, 0x01F0);
  EXPECT_EQ(cpu->x, 0xCD);
  EXPECT_EQ(cpu->y, 0xCD);

  cpu->e = 0;
  cpu->x = cpu->y = 0xABCD;
  cpu_setFlags(cpu, 0x00);
  EXPECT_EQ(cpu_getFlags(cpu), 0x00);
  EXPECT_EQ(cpu->x, 0xABCD);
  cpu_setFlags(cpu, 0x10);
  EXPECT_EQ(cpu->x, 0xCD);
  EXPECT_EQ(cpu->sp, 0x01F0);
  cpu_free(cpu);
}

// A DMA's time reaches the clock whole without the runtime's charge hook,
// also when a timer IRQ is raised partway through it.
TEST_F(SnesBeamTest, DmaChargeWithoutHookAdvancesPastARaisedIrq) {
  snes->vIrqEnabled = 1;
  snes->vTimer = 10;
  set_beam(9, 1000);
  snes->masterClock = 5000;
  snes_charge_master_clocks(snes, 4000);
  EXPECT_EQ(snes->irqFlag, 1);
  EXPECT_EQ(snes->masterClock, 9000u);
  EXPECT_EQ(snes->vPos, 12);
  EXPECT_EQ(snes->hPos, 1000 + 4000 - 3 * kSnesDotsPerLine);
}

// Paying a sound debt runs the clocks in one batch, with the same result as
// clocking the sound unit one clock at a time.
TEST_F(SnesBeamTest, SoundDebtCatchUpMatchesSingleClocks) {
  Apu *single = apu_init();
  ASSERT_NE(single, nullptr);
  apu_reset(single);
  snes->apuCatchupDebt = 30000.75;
  snes_catchupApu(snes);
  for (int i = 0; i < 10000; ++i) apu_cycle(single);  // the debt is capped at 10,000
  EXPECT_EQ(snes->apu->stepCount, single->stepCount);
  EXPECT_EQ(std::memcmp(snes->apu->ram, single->ram, kApuSaveBlockSize), 0);
  EXPECT_EQ(snes->apu->outPorts[0], 0xAA) << "the boot ROM got far enough to announce itself";
  EXPECT_DOUBLE_EQ(snes->apuCatchupDebt, 0.0);
  apu_free(single);
}

}  // namespace
