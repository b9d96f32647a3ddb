#include "runtime/beam_frame_driver.h"

#include <algorithm>

#include "console/cart.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "console/ppu_line.h"
#include "console/ppu_raster.h"
#include "console/snes.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_watchdog.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/interp_bridge_run.h"

namespace {

// Caps the run loop; a frame that uses every pass with the CPU still short of the deadline has its
// clock set to the deadline, so the frame always ends.
constexpr int kMaxPasses = 1024;
constexpr int kMaxBeamCatchUps = 1200;
constexpr uint32_t kLastVisibleLine = kSnesVblankLine - 1;

// The address the next interpreter run starts at; 0 means no frame has run, and the next one boots
// from the reset vector.
uint32_t s_resume_pc = 0;
// Set when the interpreter stopped on WAI; the loop then skips the interpreter until an interrupt
// is pending or delivered.
uint8_t s_wai_halted = 0;

bool interrupt_pending(const Snes *snes) { return snes->irqFlag || cart_coprocessor_irq_pending(snes->cart); }

void push8(CpuState *cpu, uint8_t value) {
  cpu_write8(cpu, 0, cpu->S, value);
  --cpu->S;
}

// Beam-timed HDMA off (HDMA is replayed at draw time), beam-timed IRQ
// detection on, the raster recorder armed.
void begin_frame(Snes *snes) {
  snes_set_hdma_beam_enabled(snes, false);
  snes_set_raster_irq_beam_enabled(true);
  ppu_rasterBegin(g_ppu);
}

void deliver_irq(uint64_t deadline) {
  s_wai_halted = 0;
  run_interrupt(frame_driver_read_vector(kIrqVector), deadline);
}

void run_interpreter(CpuState *cpu, uint64_t deadline) {
  interp_bridge_set_master_deadline(deadline);
  interp_bridge_run_until_quiescent(cpu, s_resume_pc);
  interp_bridge_set_master_deadline(0);
  if (const uint32_t resume = interp_bridge_lle_resume_pc()) s_resume_pc = resume;
  if (interp_bridge_lle_took_wai()) s_wai_halted = 1;
}

void sync_beam_and_coprocessor(Snes *snes, CpuState *cpu) {
  snes_sync_master_clock(snes, cpu->master_clock);
  cart_sync_coprocessors(snes->cart, cpu->master_clock);
}

// Idle time up to the next IRQ point, at most one line, never past the deadline.
void skip_idle_time(Snes *snes, CpuState *cpu, uint64_t deadline) {
  // Only once the console has caught up with the CPU. The step reaches one clock past an IRQ point
  // within the line, else a whole line: 100 clocks to the IRQ moves the CPU 101. The max keeps a
  // clock already past the deadline from moving back.
  if (snes->masterClock >= cpu->master_clock) {
    const uint32_t until_irq = snes_master_clocks_until_irq(snes);
    const uint64_t step = until_irq >= 1 && until_irq < kSnesDotsPerLine ? until_irq + 1 : kSnesDotsPerLine;
    cpu->master_clock = std::min(cpu->master_clock + step, std::max(deadline, cpu->master_clock));
    snes_refresh_exempt();
  }
  sync_beam_and_coprocessor(snes, cpu);
}

void bring_console_to(Snes *snes, uint64_t deadline) {
  for (int k = 0; k < kMaxBeamCatchUps && snes->masterClock < deadline; ++k) {
    const uint64_t before = snes->masterClock;
    snes_advance_master_cycles(snes, static_cast<uint32_t>(std::min<uint64_t>(deadline - before, 0xFFFFFFFFu)));
    if (snes->masterClock == before) break;
  }
}

}  // namespace

uint16_t frame_driver_read_vector(uint16_t address) {
  return static_cast<uint16_t>(snes_read(g_snes, address) | snes_read(g_snes, static_cast<uint16_t>(address + 1)) << 8);
}

void frame_driver_run_interrupt(uint32_t *resume_pc, uint16_t vector, uint64_t deadline) {
  CpuState *cpu = &g_cpu;
  // P is rebuilt from the mirrored flags so the pushed byte is current; the bank byte goes only in
  // native mode, then PC high, PC low and P, the order RTI pops.
  cpu_mirrors_to_p(cpu);
  if (!cpu->e) push8(cpu, static_cast<uint8_t>(*resume_pc >> 16));
  push8(cpu, static_cast<uint8_t>(*resume_pc >> 8));
  push8(cpu, static_cast<uint8_t>(*resume_pc));
  push8(cpu, cpu->P);
  interp_bridge_set_master_deadline(deadline);
  interp_bridge_run_interrupt(cpu, vector);
  interp_bridge_set_master_deadline(0);
  if (const uint32_t resume = interp_bridge_lle_resume_pc()) *resume_pc = resume;
}

void run_interrupt(uint16_t vector, uint64_t deadline) { frame_driver_run_interrupt(&s_resume_pc, vector, deadline); }

void snes_beam_frame_driver_run_frame() {
  Snes *snes = g_snes;
  CpuState *cpu = &g_cpu;
  if (!snes) return;
  const uint32_t until_vblank = snes_master_clocks_until_line(snes, kSnesVblankLine);
  // On the vertical blank line itself the count is 0, and a whole frame's clocks are run instead.
  const uint64_t deadline = snes->masterClock + (until_vblank ? until_vblank : kSnesClocksPerFrame);

  if (s_resume_pc == 0) {
    s_resume_pc = frame_driver_read_vector(kResetVector);
    begin_frame(snes);
  } else {
    // The vertical blank the previous frame ended on is handled here, before the recorder is armed
    // for this frame.
    ppu_checkOverscan(g_ppu);
    ppu_handleVblank(g_ppu);
    begin_frame(snes);
    if (snes->nmiEnabled) {
      snes->nmiDeliveryLatch = 1;
      s_wai_halted = 0;
      run_interrupt(frame_driver_read_vector(kNmiVector), deadline);
      snes->nmiDeliveryLatch = 0;
    }
  }

  int pass = 0;
  for (; pass < kMaxPasses && cpu->master_clock < deadline; ++pass) {
    if (s_wai_halted && interrupt_pending(snes)) s_wai_halted = 0;
    if (!s_wai_halted) {
      if (!cpu->i && interrupt_pending(snes)) {
        if (cpu->master_clock >= deadline) break;
        deliver_irq(deadline);
        continue;
      }
      run_interpreter(cpu, deadline);
    }
    if (cpu->master_clock >= deadline) break;
    if (!cpu->i && interrupt_pending(snes)) {
      deliver_irq(deadline);
      continue;
    }
    skip_idle_time(snes, cpu, deadline);
  }
  if (pass == kMaxPasses && cpu->master_clock < deadline) {
    cpu->master_clock = deadline;
    snes_refresh_exempt();
    sync_beam_and_coprocessor(snes, cpu);
  }
  // The CPU can stop short with the console behind it; advancing the console to the deadline makes
  // the next frame start at vertical blank.
  bring_console_to(snes, deadline);
  cart_sync_coprocessors(snes->cart, cpu->master_clock);
}

void snes_beam_frame_driver_draw_ppu_frame_observed(BeamDrawObserver observer, void *user) {
  Snes *snes = g_snes;
  if (!snes) return;
  snes_set_hdma_beam_enabled(snes, false);
  ppu_rasterRenderBegin(g_ppu);
  // HDMA runs once per line from line 0, and the run of line L sets the
  // registers line L + 1 is drawn with: line 0's run comes before line 1,
  // each later line's run right after the line is drawn.
  dma_initHdma(g_dma);
  dma_primeHdmaFirstLine(g_dma);
  ppu_runLine(g_ppu, 0);
  if (observer) observer(g_ppu, 0, user);
  // The writes recorded during line L - 1 are applied before line L is drawn, and any HDMA
  // channels they enabled are started.
  for (int line = 1; line <= static_cast<int>(kLastVisibleLine); ++line) {
    ppu_rasterApplyLine(g_ppu, line - 1);
    uint8_t hdmaen = 0;
    if (ppu_rasterTakeHdmaen(&hdmaen)) dma_startDma(g_dma, hdmaen, true);
    ppu_runLine(g_ppu, line);
    dma_doHdma(g_dma);
    if (observer) observer(g_ppu, line, user);
  }
  ppu_rasterRenderEnd(g_ppu);
}

void snes_beam_frame_driver_draw_ppu_frame() { snes_beam_frame_driver_draw_ppu_frame_observed(nullptr, nullptr); }

void snes_beam_frame_driver_reset() {
  s_resume_pc = 0;
  s_wai_halted = 0;
}

uint32_t snes_beam_frame_driver_resume_pc() { return s_resume_pc; }

void snes_beam_frame_driver_state_get(uint32_t *resume_pc, uint8_t *wai_halted) {
  *resume_pc = s_resume_pc;
  *wai_halted = s_wai_halted;
}

void snes_beam_frame_driver_state_set(uint32_t resume_pc, uint8_t wai_halted) {
  s_resume_pc = resume_pc & 0xFFFFFF;
  s_wai_halted = wai_halted ? 1 : 0;
}
