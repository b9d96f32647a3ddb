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

// One line in the breadcrumb ring of the crash report, echoed to stdout.
void host_report_breadcrumb(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Debugger hook points, called after every work-RAM write through the guest
// and console buses with the 17-bit offset and the values before and after.
void debug_on_wram_write_byte(uint32_t offset, uint8_t old_value, uint8_t new_value);
void debug_on_wram_write_word(uint32_t offset, uint16_t old_value, uint16_t new_value);

// Audio trace: who is producing samples (0 normally, 1 during the CPU side's
// sound syncs) and what the main CPU read from a sound port.
void audio_trace_set_producer(int mark);
void audio_trace_on_cpu_port_read(int port, uint8_t value);

// PPU/DMA trace: each channel of a general DMA, reported at its start.
void ppudma_record_dma(int channel, uint8_t fromB, uint8_t aBank, uint16_t aAdr, uint8_t bAdr, uint16_t size);
