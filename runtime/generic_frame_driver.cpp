/*
 * Drives a program that lacks its own beam-timed driver, one frame at a time, all state kept in
 * this file. `run_frame` boots on the first frame (resume PC zero) and on later frames delivers
 * NMI when enabled. It then runs the interpreter in at most 64 slices until the master clock
 * reaches one frame past its start, taking IRQs between slices and ending early on WAI.
 * `draw_ppu_frame` starts HDMA and draws every visible line, raising the V-timer IRQ at its line.
 * Both share `s_resume_pc`, which save states read and set through the accessors.
 */
#include "runtime/generic_frame_driver.h"

#include <cstdio>
#include <cstring>

#include "console/dma.h"
#include "console/ppu.h"
#include "console/ppu_line.h"
#include "console/snes.h"
#include "runtime/beam_frame_driver.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge_deadline.h"
#include "runtime/interp_bridge_run.h"
#include "runtime/recomp_hw.h"
#include "runtime/simple_hdma.h"

namespace {

constexpr int kMaxRuns = 64;
constexpr int kLastDrawnLine = kSnesVblankLine - 1;
constexpr size_t kTitleCapacity = 64;
constexpr int kNoIrqLine = -1;

// Zero means "not booted": the next frame boots, so setting a resume PC of 0 also forces a boot.
uint32_t s_resume_pc = 0;
BootPolicy s_boot = {};
RtlGameInfo s_game_info = {};
char s_title[kTitleCapacity] = "variant";

void take_resume_pc() {
  // A zero answer from the bridge leaves the previous resume point in place.
  if (const uint32_t resume = interp_bridge_lle_resume_pc()) s_resume_pc = resume;
}

void boot() {
  s_resume_pc = frame_driver_read_vector(kResetVector);
  // Pokes are masked to 24 bits and written through the bus before the frame runs; the entry
  // override replaces the reset vector.
  for (uint32_t i = 0; i < s_boot.count; ++i) snes_write(g_snes, s_boot.pokes[i].address & 0xFFFFFF, s_boot.pokes[i].value);
  if (s_boot.entry) s_resume_pc = s_boot.entry & 0xFFFFFF;
  if (s_boot.count || s_boot.entry)
    std::fprintf(stderr, "[frame-driver] boot policy: %u poke(s), entry $%06X\n", s_boot.count, s_resume_pc);
}

// kNoIrqLine is -1, which no drawn line matches, so a disabled V-IRQ never fires.
int irq_line(const Snes *snes) { return snes->vIrqEnabled ? snes->vTimer : kNoIrqLine; }

}  // namespace

void snes_generic_frame_driver_run_frame() {
  Snes *snes = g_snes;
  CpuState *cpu = &g_cpu;
  if (!snes) return;
  // The deadline is fixed before the NMI handler runs, so the handler's time counts against this
  // frame.
  const uint64_t deadline = cpu->master_clock + kSnesClocksPerFrame;
  if (s_resume_pc == 0) {
    boot();
  } else if (snes->nmiEnabled) {
    // The latch is raised only while the NMI is being delivered.
    snes->nmiDeliveryLatch = 1;
    frame_driver_run_interrupt(&s_resume_pc, frame_driver_read_vector(kNmiVector), deadline);
    snes->nmiDeliveryLatch = 0;
  }
  // The run cap guards against slices that return without advancing the clock; the frame then ends
  // short of its deadline.
  for (int run = 0; run < kMaxRuns && cpu->master_clock < deadline; ++run) {
    interp_bridge_set_master_deadline(deadline);
    interp_bridge_run_until_quiescent(cpu, s_resume_pc);
    // The deadline is in force only for this slice.
    interp_bridge_set_master_deadline(0);
    take_resume_pc();
    if (snes->irqFlag && !cpu->i) {
      frame_driver_run_interrupt(&s_resume_pc, frame_driver_read_vector(kIrqVector), deadline);
    } else if (interp_bridge_lle_took_wai()) {
      break;
    }
  }
}

void snes_generic_frame_driver_draw_ppu_frame() {
  Snes *snes = g_snes;
  if (!snes) return;
  dma_startDma(g_dma, g_tarvix_last_hdmaen, true);
  SimpleHdma channels[kDmaChannels];
  for (int i = 0; i < kDmaChannels; ++i) SimpleHdma_Init(&channels[i], &g_dma->channel[i]);
  int irq_at = irq_line(snes);
  // As on the console, the HDMA run of line L comes after the line is drawn
  // and sets the registers line L + 1 is drawn with.
  for (int line = 0; line <= kLastDrawnLine; ++line) {
    if (line == irq_at) {
      snes->irqFlag = 1;
      // The handler runs with deadline 0 mid-picture, and the IRQ line is read again afterwards
      // because the handler may move or disable the V-timer.
      frame_driver_run_interrupt(&s_resume_pc, frame_driver_read_vector(kIrqVector), 0);
      snes->irqFlag = 0;
      irq_at = irq_line(snes);
    }
    ppu_runLine(g_ppu, line);
    for (SimpleHdma &channel : channels) SimpleHdma_DoLine(&channel);
  }
}

void snes_generic_frame_driver_reset() { s_resume_pc = 0; }

uint32_t snes_generic_frame_driver_resume_pc() { return s_resume_pc; }

void snes_generic_frame_driver_set_resume_pc(uint32_t resume_pc) { s_resume_pc = resume_pc & 0xFFFFFF; }

void snes_generic_frame_driver_set_boot_policy(const BootPolicy *policy) {
  if (!policy) {
    s_boot = BootPolicy{};
    return;
  }
  s_boot = *policy;
  // Counts above 8 are clamped so the boot loop never reads past `pokes`.
  if (s_boot.count > kBootPolicyMaxPokes) s_boot.count = kBootPolicyMaxPokes;
}

const BootPolicy *snes_generic_frame_driver_boot_policy() { return &s_boot; }

// The record is rebuilt on each call; a null or empty title keeps the previous one, and snprintf
// truncates longer titles to 63 characters.
const RtlGameInfo *snes_generic_frame_driver_game_info(const char *title) {
  s_game_info = RtlGameInfo{};
  if (title && title[0]) std::snprintf(s_title, sizeof s_title, "%s", title);
  s_game_info.title = s_title;
  s_game_info.save_prefix = "save";
  s_game_info.run_one_frame = snes_generic_frame_driver_run_frame;
  s_game_info.draw_ppu_frame = snes_generic_frame_driver_draw_ppu_frame;
  s_game_info.session_reset = snes_generic_frame_driver_reset;
  return &s_game_info;
}
