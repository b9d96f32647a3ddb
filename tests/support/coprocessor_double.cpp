/*
 * Defines the five chips' operations as recording replacements: each call appends one formatted
 * line to g_chip_double.calls and answers from g_chip_double's fields. The create functions hand
 * back the address of a file-level record, or null when create_fails is set. Only the SuperFX and
 * SA-1 creates keep their ROM pointer and size, so rom_or_read_value can serve that ROM. Each
 * saveload moves one byte through the stream and logs it in loaded_blocks. chip_double_reset
 * clears the shared record and the typed records, so a test that runs after another should call it
 * first.
 */
#include "support/coprocessor_double.h"

#include <cstdarg>
#include <cstdio>

#include "coprocessors/cx4.h"
#include "coprocessors/dsp1.h"
#include "coprocessors/sa1.h"
#include "coprocessors/sdd1.h"
#include "coprocessors/superfx.h"

// The one shared record: every function here appends to its call list or answers from its fields.
ChipDouble g_chip_double;

namespace {

// Records stand for the chips; only the SuperFX's IRQ byte and the S-DD1's
// register bytes are read through them.
SuperFx s_superfx;
Sdd1 s_sdd1;
// Bytes whose addresses serve as the Cx4, DSP-1 and SA-1 handles; this file never reads or writes
// their contents.
alignas(16) uint8_t s_cx4[16], s_dsp1[16], s_sa1[16];

// The format attribute lets the compiler check each record call's arguments against its format
// string.
void record(const char *format, ...) __attribute__((format(printf, 1, 2)));
void record(const char *format, ...) {
  // vsnprintf cuts a longer line to 127 characters plus the terminator, so an overlong call line
  // is stored truncated rather than overflowing.
  char line[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g_chip_double.calls.emplace_back(line);
}

// Stores the ROM even when creation fails. The Cx4, DSP-1 and S-DD1 creates pass no ROM, which
// sets rom back to null and rom_size to 0. Creating one of them after a SuperFX or SA-1 therefore
// stops ROM serving.
template <typename T>
T *created(T *chip, const uint8_t *rom = nullptr, uint32_t romSize = 0) {
  g_chip_double.rom = rom;
  g_chip_double.rom_size = romSize;
  return g_chip_double.create_fails ? nullptr : chip;
}

// Serves ROM only when serve_rom is set and a ROM of nonzero size was kept; otherwise it answers
// read_value. The mask wraps the offset, e.g. size 0x20000 and offset 0x23456 read rom[0x03456].
uint8_t rom_or_read_value(uint32_t offset) {
  const ChipDouble &d = g_chip_double;
  return d.serve_rom && d.rom && d.rom_size ? d.rom[offset & (d.rom_size - 1)] : d.read_value;
}

// One byte stands for a chip's block: its value on save, kept on load.
void transfer_block(SaveLoadStream *stream) {
  // On save the stream takes block_fill; the byte pushed afterwards is block_fill on save and
  // whatever the stream left in it on load.
  uint8_t byte = g_chip_double.block_fill;
  stream->transfer(stream, &byte, 1);
  g_chip_double.loaded_blocks.push_back(byte);
}

}  // namespace

// SuperFx{} also zeroes the IRQ byte copied in at creation, so a previous test's value does not
// carry over.
void chip_double_reset() {
  g_chip_double = ChipDouble{};
  s_superfx = SuperFx{};
  s_sdd1 = Sdd1{};
}

SuperFx *superfx_create(uint8_t *rom, uint32_t romSize, uint8_t *, uint32_t ramSize) {
  record("superfx_create %u %u", romSize, ramSize);
  // Copied only here, so changing superfx_irq after creation has no effect until the chip is
  // created again.
  s_superfx.irqLine = g_chip_double.superfx_irq;
  return created(&s_superfx, rom, romSize);
}
void superfx_destroy(SuperFx *) { record("superfx_destroy"); }
void superfx_reset(SuperFx *) { record("superfx_reset"); }
bool superfx_saveload(SuperFx *, SaveLoadStream *stream) {
  record("superfx_saveload");
  transfer_block(stream);
  return false;
}
void superfx_sync(SuperFx *, uint64_t t) { record("superfx_sync %llu", static_cast<unsigned long long>(t)); }
void superfx_set_time(SuperFx *, uint64_t t) { record("superfx_set_time %llu", static_cast<unsigned long long>(t)); }
void superfx_clamp_time(SuperFx *, uint64_t t) {
  record("superfx_clamp_time %llu", static_cast<unsigned long long>(t));
}
uint8_t superfx_cpu_read_io(SuperFx *, uint16_t address) {
  record("superfx_cpu_read_io %04X", address);
  return g_chip_double.read_value;
}
void superfx_cpu_write_io(SuperFx *, uint16_t address, uint8_t value) {
  record("superfx_cpu_write_io %04X %02X", address, value);
}
uint8_t superfx_cpu_read_rom(SuperFx *, uint32_t offset, uint8_t open) {
  record("superfx_cpu_read_rom %06X %02X", offset, open);
  return rom_or_read_value(offset);
}
uint8_t superfx_cpu_read_ram(SuperFx *, uint32_t offset, uint8_t open) {
  record("superfx_cpu_read_ram %05X %02X", offset, open);
  return g_chip_double.read_value;
}
void superfx_cpu_write_ram(SuperFx *, uint32_t offset, uint8_t value) {
  record("superfx_cpu_write_ram %05X %02X", offset, value);
}
size_t superfx_job_log(SuperFxJob *, int) { return 0; }

Cx4 *cx4_create(uint8_t *, uint32_t romSize, uint8_t *, uint32_t ramSize) {
  record("cx4_create %u %u", romSize, ramSize);
  return created(reinterpret_cast<Cx4 *>(s_cx4));
}
int cx4_load_firmware(Cx4 *, const char *path) {
  record("cx4_load_firmware %s", path ? path : "null");
  return 1;
}
void cx4_destroy(Cx4 *) { record("cx4_destroy"); }
void cx4_reset(Cx4 *) { record("cx4_reset"); }
void cx4_saveload(Cx4 *, SaveLoadStream *stream) {
  record("cx4_saveload");
  transfer_block(stream);
}
// A null handle skips both the record and the transfer; otherwise eight zero bytes move through
// the stream, and on load the value read lands in a local and is dropped.
void cx4_saveload_clock(Cx4 *cx4, SaveLoadStream *stream) {
  if (!cx4) return;
  record("cx4_saveload_clock");
  uint64_t clock = 0;
  stream->transfer(stream, &clock, sizeof clock);
}
void cx4_sync(Cx4 *, uint64_t t) { record("cx4_sync %llu", static_cast<unsigned long long>(t)); }
void cx4_set_time(Cx4 *, uint64_t t) { record("cx4_set_time %llu", static_cast<unsigned long long>(t)); }
uint8_t cx4_read(Cx4 *, uint16_t address) {
  record("cx4_read %04X", address);
  return g_chip_double.read_value;
}
void cx4_write(Cx4 *, uint16_t address, uint8_t value) { record("cx4_write %04X %02X", address, value); }
uint8_t *cx4_ram_ptr(Cx4 *, uint16_t address) {
  record("cx4_ram_ptr %04X", address);
  return g_chip_double.cx4_ram;
}
bool cx4_owns_bus(Cx4 *) {
  record("cx4_owns_bus");
  return g_chip_double.cx4_owns_bus;
}
uint8_t cx4_read_vector_override(Cx4 *, uint16_t address) {
  record("cx4_read_vector_override %04X", address);
  return g_chip_double.read_value;
}
uint8_t cx4_irq_pending(Cx4 *) {
  record("cx4_irq_pending");
  return g_chip_double.cx4_irq;
}

Dsp1 *dsp1_create() {
  record("dsp1_create");
  return created(reinterpret_cast<Dsp1 *>(s_dsp1));
}
int dsp1_load_firmware(Dsp1 *, const char *path) {
  record("dsp1_load_firmware %s", path ? path : "null");
  return 1;
}
void dsp1_destroy(Dsp1 *) { record("dsp1_destroy"); }
void dsp1_reset(Dsp1 *) { record("dsp1_reset"); }
void dsp1_saveload(Dsp1 *, SaveLoadStream *stream) {
  record("dsp1_saveload");
  transfer_block(stream);
}
void dsp1_sync(Dsp1 *, uint64_t t) { record("dsp1_sync %llu", static_cast<unsigned long long>(t)); }
void dsp1_set_time(Dsp1 *, uint64_t t) { record("dsp1_set_time %llu", static_cast<unsigned long long>(t)); }
uint8_t dsp1_read(Dsp1 *, uint8_t port) {
  record("dsp1_read %u", port);
  return g_chip_double.read_value;
}
void dsp1_write(Dsp1 *, uint8_t port, uint8_t value) { record("dsp1_write %u %02X", port, value); }

Sa1 *sa1_create(uint8_t *rom, uint32_t romSize, uint8_t *, uint32_t ramSize) {
  record("sa1_create %u %u", romSize, ramSize);
  return created(reinterpret_cast<Sa1 *>(s_sa1), rom, romSize);
}
void sa1_destroy(Sa1 *) { record("sa1_destroy"); }
void sa1_reset(Sa1 *) { record("sa1_reset"); }
void sa1_saveload(Sa1 *, SaveLoadStream *stream) {
  record("sa1_saveload");
  transfer_block(stream);
}
void sa1_set_cpu_bus_address(Sa1 *, uint32_t address) { record("sa1_set_cpu_bus_address %06X", address); }
void sa1_sync(Sa1 *, uint64_t t) { record("sa1_sync %llu", static_cast<unsigned long long>(t)); }
void sa1_set_time(Sa1 *, uint64_t t) { record("sa1_set_time %llu", static_cast<unsigned long long>(t)); }
void sa1_after_state_load(Sa1 *, uint64_t t) {
  record("sa1_after_state_load %llu", static_cast<unsigned long long>(t));
}
uint8_t sa1_cpu_read(Sa1 *, uint8_t bank, uint16_t address, uint8_t open) {
  record("sa1_cpu_read %02X %04X %02X", bank, address, open);
  // Addresses below $8000 always answer read_value. Higher ones map low-ROM style, e.g. bank $81
  // address $9234: (1 << 15) | $1234 = offset $9234.
  if (address < 0x8000) return g_chip_double.read_value;
  return rom_or_read_value(uint32_t(bank & 0x7F) << 15 | (address & 0x7FFF));
}
void sa1_cpu_write(Sa1 *, uint8_t bank, uint16_t address, uint8_t value) {
  record("sa1_cpu_write %02X %04X %02X", bank, address, value);
}
uint8_t *sa1_cpu_memory_ptr(Sa1 *, uint8_t bank, uint16_t address) {
  record("sa1_cpu_memory_ptr %02X %04X", bank, address);
  return g_chip_double.sa1_memory;
}
uint8_t sa1_cpu_irq_pending(Sa1 *) {
  record("sa1_cpu_irq_pending");
  return g_chip_double.sa1_irq;
}

Sdd1 *sdd1_create(uint8_t *, uint32_t romSize, uint8_t *, uint32_t ramSize) {
  record("sdd1_create %u %u", romSize, ramSize);
  // No ROM is passed, so this create clears the ROM the SuperFX or SA-1 create kept.
  return created(&s_sdd1);
}
void sdd1_destroy(Sdd1 *) { record("sdd1_destroy"); }
void sdd1_reset(Sdd1 *) { record("sdd1_reset"); }
void sdd1_saveload(Sdd1 *, SaveLoadStream *stream) {
  record("sdd1_saveload");
  transfer_block(stream);
}
void sdd1_sync(Sdd1 *, uint64_t t) { record("sdd1_sync %llu", static_cast<unsigned long long>(t)); }
uint8_t sdd1_read(Sdd1 *, uint16_t address) {
  record("sdd1_read %04X", address);
  return g_chip_double.read_value;
}
void sdd1_write(Sdd1 *, uint16_t address, uint8_t value) { record("sdd1_write %04X %02X", address, value); }
bool sdd1_cpu_read(Sdd1 *, uint32_t address, uint8_t *out) {
  record("sdd1_cpu_read %06X", address);
  // *out is written only when the stream answers; with sdd1_stream_answers false the caller's byte
  // is left as it was.
  if (g_chip_double.sdd1_stream_answers) *out = g_chip_double.read_value;
  return g_chip_double.sdd1_stream_answers;
}
uint8_t sdd1_mmc_read(Sdd1 *, uint32_t address) {
  record("sdd1_mmc_read %06X", address);
  return g_chip_double.read_value;
}
uint32_t sdd1_mmc_offset(Sdd1 *, uint32_t address) {
  record("sdd1_mmc_offset %06X", address);
  // Shares one answer with sdd1_lorom_window_offset; both default to 0xFFFFFFFF.
  return g_chip_double.sdd1_offset;
}
uint32_t sdd1_lorom_window_offset(Sdd1 *, uint8_t bank, uint16_t address) {
  record("sdd1_lorom_window_offset %02X %04X", bank, address);
  return g_chip_double.sdd1_offset;
}
void sdd1_dma_channel_write(Sdd1 *, uint16_t address, uint8_t value) {
  record("sdd1_dma_channel_write %04X %02X", address, value);
}
void sdd1_dma_init(Sdd1 *, int channel, uint32_t source, uint32_t count) {
  record("sdd1_dma_init %d %06X %u", channel, source, count);
}
bool sdd1_dma_active(Sdd1 *, int channel) {
  record("sdd1_dma_active %d", channel);
  // Always false here, so no S-DD1 DMA is ever reported as running.
  return false;
}
uint8_t sdd1_dma_get_byte(Sdd1 *, int channel) {
  record("sdd1_dma_get_byte %d", channel);
  return g_chip_double.read_value;
}
uint32_t sdd1_dma_src_addr(Sdd1 *, int channel) {
  record("sdd1_dma_src_addr %d", channel);
  return 0;
}
