// Everything the runtime, the console model and the coprocessors call on the
// host. The desktop host implements it; tests link a recording double.
#pragma once

#include <cstdarg>
#include <cstdint>

// Records the message for the crash report, shows it and exits with code 1.
[[noreturn]] void Die(const char *message);

// The guest-audio lock: the host's audio mutex, re-entrant per thread. Taken
// around every access to the sound unit, its ports and its output ring.
void RtlApuLock();
void RtlApuUnlock();

// Holds the guest-audio lock for the rest of a scope.
class ApuLockScope {
 public:
  ApuLockScope() { RtlApuLock(); }
  ~ApuLockScope() { RtlApuUnlock(); }
  ApuLockScope(const ApuLockScope &) = delete;
  ApuLockScope &operator=(const ApuLockScope &) = delete;
};

// One line in the breadcrumb ring of the crash report, echoed to stdout.
void host_report_breadcrumb(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Debugger hook points, called after every work-RAM write through the guest
// and console buses with the 17-bit offset and the values before and after.
void debug_on_wram_write_byte(uint32_t offset, uint8_t old_value, uint8_t new_value);
void debug_on_wram_write_word(uint32_t offset, uint16_t old_value, uint16_t new_value);
// Debugger hook point before every interpreted instruction, with its 24-bit
// address and the registers it starts with. It observes only: the
// interpreter does not read the guest state back after it.
void debug_on_block_enter(uint32_t pc24, uint16_t a, uint16_t x, uint16_t y);

// Audio trace: who is producing samples (0 normally, 1 during the CPU side's
// sound syncs) and what the main CPU read from a sound port.
void audio_trace_set_producer(int mark);
void audio_trace_on_cpu_port_read(int port, uint8_t value);

// PPU/DMA trace: each channel of a general DMA, reported at its start, and
// the end of every guest frame (the host's trace module).
void ppudma_record_dma(int channel, uint8_t fromB, uint8_t aBank, uint16_t aAdr, uint8_t bAdr, uint16_t size);
void ppudma_frame_snapshot();
// PPU/DMA trace: a frame driver's interrupt handler run begins at this 24-bit address.
void ppudma_note_interrupt(uint32_t handler_pc24);
// Audio trace: the probe it asks for the beam position (line, dot); the
// host's trace module keeps it.
using AudioTraceBeamProbe = void (*)(int16_t *line, uint16_t *dot);
void audio_trace_set_beam_probe(AudioTraceBeamProbe probe);
// Audio trace: the S-DSP reports every output frame (dropped when its ring was
// full; fill = frames unread after it), register write and ring consumption.
void audio_trace_on_sample(int16_t left, int16_t right, bool dropped, uint32_t fill);
void audio_trace_on_reg_write(uint8_t reg, uint8_t value);
void audio_trace_on_consume(uint32_t read_position, uint32_t frames, uint32_t fill);
// Audio output: a block of silence while the ring fills, a block the ring ran
// dry in (fill before it, frames missing), and audio trimmed after fast-forward.
void audio_trace_on_output_priming(uint32_t fill);
void audio_trace_on_output_underflow(uint32_t fill, uint32_t frames);
void audio_trace_on_fast_forward_discard(uint32_t frames, uint32_t left);
// Sound-port traffic on the sound unit's side: a main-CPU write taking effect
// in the ports the sound CPU reads, and the sound CPU's reads and writes of them.
void audio_trace_on_cpu_port_apply(uint8_t port, uint8_t value);
void audio_trace_on_spc_port_read(uint8_t port, uint8_t value);
void audio_trace_on_spc_port_write(uint8_t port, uint8_t value);
// Audio trace, the CPU side of the sound ports: every main-CPU port write, the
// sound steps run by a sync (kind 1 frame boundary, 0 a CPU port access), and
// each wall-clock pacing decision (device consuming, sound steps credited).
void audio_trace_on_cpu_port_write(uint8_t port, uint8_t value);
void audio_trace_on_guest_sync(int kind, uint64_t steps);
void audio_trace_on_pace(bool consuming, uint64_t credit);

// Run-ahead is on and a console exists.
bool snes_runahead_active();

// Overlay drawing primitives over 0xAARRGGBB pixels with a row stride of w
// pixels and h rows, clipped per pixel and stored unblended. Text uses the
// host's 8 x 8 font at scale x scale per font pixel, 8 x scale per character;
// lower case draws as upper case, codes outside 32..90 as "?".
void snes_ovl_fill_rect(uint32_t *img, int w, int h, int x, int y, int rw, int rh, uint32_t colour);
void snes_ovl_draw_text(uint32_t *img, int w, int h, int x, int y, const char *text, uint32_t colour, int scale);
