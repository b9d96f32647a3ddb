// The generic frame driver, for programs without a beam-timed driver of their
// own: a fixed frame length, at most 64 interpreter runs a frame, HDMA through
// the simple HDMA engine and the V-timer IRQ delivered while the picture is
// drawn. Before the first frame a boot policy can poke guest memory and pick
// an entry address other than the reset vector.
#pragma once

#include <cstdint>

#include "runtime/common_rtl.h"

constexpr uint32_t kBootPolicyMaxPokes = 8;

struct BootPoke {
  uint32_t address;  // 24-bit guest address
  uint8_t value;
};

struct BootPolicy {
  BootPoke pokes[kBootPolicyMaxPokes];
  uint32_t count;  // at most 8
  uint32_t entry;  // 24-bit; 0 = the reset vector
};

void snes_generic_frame_driver_run_frame();
void snes_generic_frame_driver_draw_ppu_frame();
// The next frame boots.
void snes_generic_frame_driver_reset();
// Where the next interpreter run starts, carried by save states and rollback
// buffers.
uint32_t snes_generic_frame_driver_resume_pc();
void snes_generic_frame_driver_set_resume_pc(uint32_t resume_pc);
// Copies the policy (a count above 8 becomes 8); null clears it.
void snes_generic_frame_driver_set_boot_policy(const BootPolicy *policy);
const BootPolicy *snes_generic_frame_driver_boot_policy();
// The driver's title record, rebuilt with the title (at most 63 characters;
// "variant" until one is given).
const RtlGameInfo *snes_generic_frame_driver_game_info(const char *title);
