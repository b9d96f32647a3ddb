// The beam frame driver: runs guest time from the start of vertical blank of
// one frame to the start of vertical blank of the next, delivering NMI at the
// start and IRQs between interpreter runs, skipping idle time by clock
// arithmetic, then brings the console up to the deadline. Drawing replays the
// register writes recorded while the frame ran, with HDMA, line by line.
#pragma once

#include <cstdint>

struct Ppu;

void snes_beam_frame_driver_run_frame();
void snes_beam_frame_driver_draw_ppu_frame();
using BeamDrawObserver = void (*)(Ppu *ppu, int line, void *user);
void snes_beam_frame_driver_draw_ppu_frame_observed(BeamDrawObserver observer, void *user);
// The next frame boots from the reset vector.
void snes_beam_frame_driver_reset();
// Delivers one interrupt through the handler at $00:vector (pushes the resume
// address and P, runs the handler to its RTI under the deadline).
void run_interrupt(uint16_t vector, uint64_t deadline);

// Where the next interpreter run starts (0 = boot); tests look at it.
uint32_t snes_beam_frame_driver_resume_pc();
// The driver's position between frames, carried by save states and rollback
// buffers so a loaded state resumes where it was saved.
void snes_beam_frame_driver_state_get(uint32_t *resume_pc, uint8_t *wai_halted);
void snes_beam_frame_driver_state_set(uint32_t resume_pc, uint8_t wai_halted);

// Shared with the generic driver: the vector addresses, the 16-bit vector at
// $00:address, and an interrupt delivered for a driver whose resume address
// is *resume_pc (deadline 0: none).
constexpr uint16_t kResetVector = 0xFFFC;  // emulation mode, where boot starts
constexpr uint16_t kNmiVector = 0xFFEA;    // native mode
constexpr uint16_t kIrqVector = 0xFFEE;    // native mode
uint16_t frame_driver_read_vector(uint16_t address);
void frame_driver_run_interrupt(uint32_t *resume_pc, uint16_t vector, uint64_t deadline);
