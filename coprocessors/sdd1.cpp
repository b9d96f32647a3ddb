/*
 * Models the S-DD1's registers, its ROM bank mapping and its per-channel decompression streams.
 * Each channel has two streams. A DMA stream is started by sdd1_dma_init and drained through
 * sdd1_dma_get_byte. A CPU stream is armed while the channel's bit is set in both $4800 and $4801,
 * and it answers sdd1_cpu_read at the source address mirrored from that channel's $43x2-$43x4
 * writes. Either stream decompresses its whole block into a heap buffer on its first byte, hands
 * out bytes from readPosition, and on its last byte clears its bit in $4801. Save states keep
 * sizes and positions but not buffers, so a load decompresses again from ROM.
 */
#include "coprocessors/sdd1.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/snes.h"
#include "coprocessors/sdd1_decomp.h"

namespace {

// Largest block a stream holds; a byte count of 0 stands for it, and loaded sizes and counts are
// clamped to it.
constexpr uint32_t kMaxBlock = 0x10000;
// Bus addresses are 24 bits; loaded and programmed addresses are masked to them.
constexpr uint32_t kAddressMask = 0xFFFFFF;
// The first console stream that carries the streams' buffer sizes and read
// positions and the CPU-read streams.
constexpr uint32_t kStreamPositionsVersion = 11;

// Trace line budgets (TARVIX_SDD1_DEBUG).
struct TraceBudget {
  // Lines each kind of trace may still print; sdd1_diagnostics_reset restores these starting
  // counts.
  int mmcReads = 50, registerWrites = 30, channelWrites = 30, cpuReads = 20, cpuDecomps = 10, dmaDecomps = 10;
};
TraceBudget s_budget;

// True, and one line used up, only while S-DD1 tracing is on and this kind has budget left; once a
// count reaches 0 that trace stays silent.
bool spend(int &budget) {
  if (!sdd1_debug_enabled() || budget <= 0) return false;
  --budget;
  return true;
}

// Unread means the environment has not been checked yet; the answer is then cached.
enum class Switch : uint8_t { Unread, Off, On };
Switch s_mmc_map = Switch::Unread;

bool mmcMapTraceEnabled() {
  if (s_mmc_map == Switch::Unread) {
    const char *value = std::getenv("TARVIX_MMC_MAP");
    // On when the variable is set, non-empty and does not start with '0'.
    s_mmc_map = value && value[0] && value[0] != '0' ? Switch::On : Switch::Off;
  }
  return s_mmc_map == Switch::On;
}

// Only $C2:0000-$0FFF, $C2:D000-$DFFF and $CA:6000-$6FFF are traced, to keep the map trace short.
bool inMmcMapTraceRange(uint32_t address) {
  const uint16_t offset = address & 0xFFFF;
  if ((address >> 16) == 0xC2) return offset < 0x1000 || (offset >= 0xD000 && offset < 0xE000);
  return (address >> 16) == 0xCA && offset >= 0x6000 && offset < 0x7000;
}

void printFirst16(const uint8_t *bytes, uint32_t count) {
  for (uint32_t i = 0; i < std::min<uint32_t>(count, 16); ++i) std::fprintf(stderr, "%02X ", bytes[i]);
  std::fputc('\n', stderr);
}

// Bit i is set only when channel i is enabled in both $4800 and $4801; only such channels
// decompress.
uint8_t bothEnables(const Sdd1 *sdd1) { return sdd1->reg4800 & sdd1->reg4801; }

// A zeroed buffer holding count bytes decompressed from start; null when
// memory runs out. Without ROM every compressed byte reads as 0.
uint8_t *decompressBlock(Sdd1 *sdd1, uint32_t start, uint32_t count, uint32_t *stoppedAt) {
  // The buffer is zero-filled, so bytes the decoder does not write read as 0.
  auto *buffer = static_cast<uint8_t *>(std::calloc(count, 1));
  if (!buffer) return nullptr;
  Sdd1Decoder state;
  sdd1_prepareDecomp(&state, sdd1_read_from_stream, sdd1, start, count);
  sdd1_ol_launch(&state, buffer);
  // The decoder's byte pointer after the block is the next compressed address; a DMA stream
  // continues from there.
  if (stoppedAt) *stoppedAt = state.bytePtr;
  return buffer;
}

template <typename Stream>
void releaseBuffer(Stream &stream) {
  std::free(stream.buffer);
  stream.buffer = nullptr;
  stream.bufferSize = 0;
  stream.readPosition = 0;
}

void releaseAll(Sdd1 *sdd1) {
  for (Sdd1DmaStream &stream : sdd1->dma) releaseBuffer(stream);
  for (Sdd1CpuStream &stream : sdd1->cpu) releaseBuffer(stream);
}

// Clearing the $4801 bit also drops the channel from bothEnables, so later reads of its address go
// to ROM.
void disarmCpuStream(Sdd1 *sdd1, int channel) {
  releaseBuffer(sdd1->cpu[channel]);
  sdd1->cpu[channel].armed = 0;
  sdd1->reg4801 &= uint8_t(~(1u << channel));
}

// The loaded size and position of a stream, made safe: a buffer of at most
// one block, read no further than its end.
void clampLoaded(uint32_t *size, uint32_t *position) {
  *size = std::min(*size, kMaxBlock);
  *position = std::min(*position, *size);
}

// Decompresses a loaded stream's block again, so it reads on from the saved
// position; a stream whose buffer cannot be rebuilt is left without one.
template <typename Stream>
void rebuildBuffer(Sdd1 *sdd1, Stream &stream, uint32_t start, uint32_t size, uint32_t position) {
  // A size of 0 leaves the stream without a buffer, and it will not be served from one.
  clampLoaded(&size, &position);
  if (size == 0) return;
  stream.buffer = decompressBlock(sdd1, start, size, nullptr);
  if (!stream.buffer) return;
  stream.bufferSize = size;
  stream.readPosition = position;
}

// The streams' buffer sizes and read positions and the CPU-read streams. On
// load the buffers are decompressed again from ROM and read on from there.
void saveloadStreamPositions(Sdd1 *sdd1, SaveLoadStream *stream, bool loading) {
  // On save these hold the live values that are written. On load they take the saved values, so
  // that releaseAll can free the live buffers before the fields are replaced.
  uint32_t dmaSize[kSdd1Channels], dmaPosition[kSdd1Channels];
  for (int i = 0; i < kSdd1Channels; ++i) {
    dmaSize[i] = sdd1->dma[i].bufferSize;
    dmaPosition[i] = sdd1->dma[i].readPosition;
    saveload_transfer(stream, dmaSize[i]);
    saveload_transfer(stream, dmaPosition[i]);
  }
  // Loaded values go to copies first, so the live streams' buffer pointers survive until
  // releaseAll frees them.
  Sdd1CpuStream cpu[kSdd1Channels];
  for (int i = 0; i < kSdd1Channels; ++i) {
    Sdd1CpuStream &c = cpu[i];
    c = sdd1->cpu[i];
    saveload_transfer(stream, c.sourceAddress);
    saveload_transfer(stream, c.byteCount);
    saveload_transfer(stream, c.armed);
    saveload_transfer(stream, c.bufferSize);
    saveload_transfer(stream, c.readPosition);
  }
  // Saving, or a load that failed partway, ends here and leaves the live streams untouched.
  if (!loading || RtlStateStreamFailed(stream)) return;
  releaseAll(sdd1);
  for (int i = 0; i < kSdd1Channels; ++i) {
    Sdd1DmaStream &d = sdd1->dma[i];
    // An idle stream's buffer is never read again: only its fields return.
    if (d.active && d.bufferValid) {
      rebuildBuffer(sdd1, d, d.startAddress, dmaSize[i], dmaPosition[i]);
    } else {
      d.bufferSize = dmaSize[i];
      d.readPosition = dmaPosition[i];
      clampLoaded(&d.bufferSize, &d.readPosition);
    }
  }
  for (int i = 0; i < kSdd1Channels; ++i) {
    Sdd1CpuStream &s = sdd1->cpu[i];
    // Only the saved fields are taken from the copy; the stale buffer pointer in it is never used.
    s.sourceAddress = cpu[i].sourceAddress & kAddressMask;
    s.byteCount = cpu[i].byteCount;
    s.armed = cpu[i].armed ? 1 : 0;
    // The buffer is rebuilt from sourceAddress, so the next CPU read continues at the saved
    // position and does not start over.
    if (s.armed) rebuildBuffer(sdd1, s, s.sourceAddress, cpu[i].bufferSize, cpu[i].readPosition);
    // A stream read to its end is disarmed as it is read; a state that says
    // otherwise gets the same.
    if (s.buffer && s.readPosition >= s.bufferSize) {
      releaseBuffer(s);
      s.armed = 0;
    }
  }
}

}  // namespace

// The RAM arguments are unused. Without ROM the size is taken as 0, so every bank map answers
// kSdd1Unmapped.
Sdd1 *sdd1_create(uint8_t *rom, uint32_t romSize, uint8_t *, uint32_t) {
  auto *sdd1 = static_cast<Sdd1 *>(std::calloc(1, sizeof(Sdd1)));
  if (!sdd1) return nullptr;
  sdd1->rom = rom;
  sdd1->romSize = rom ? romSize : 0;
  return sdd1;
}

void sdd1_destroy(Sdd1 *sdd1) {
  if (!sdd1) return;
  releaseAll(sdd1);
  std::free(sdd1);
}

void sdd1_reset(Sdd1 *sdd1) {
  if (!sdd1) return;
  releaseAll(sdd1);
  sdd1->reg4800 = sdd1->reg4801 = 0;
  // The bank registers start at 0-3, so the four 1 MiB windows show the first 4 MiB of ROM in
  // order.
  for (uint8_t i = 0; i < 4; ++i) sdd1->bank[i] = i;
  // This runs after releaseAll, because zeroing first would lose the pointers that must be freed.
  std::memset(sdd1->dma, 0, sizeof sdd1->dma);
  std::memset(sdd1->cpu, 0, sizeof sdd1->cpu);
}

void sdd1_saveload(Sdd1 *sdd1, SaveLoadStream *stream) {
  if (!sdd1) return;
  // A non-negative count of bytes left marks a load stream; the transfers below then read into the
  // fields.
  const bool loading = RtlStateBytesRemaining(stream) >= 0;
  saveload_transfer(stream, sdd1->reg4800);
  saveload_transfer(stream, sdd1->reg4801);
  stream->transfer(stream, sdd1->bank, sizeof sdd1->bank);
  // Only bit 7 and the low nibble are kept, as sdd1_write keeps them, so a loaded bank value
  // cannot select past 16 MiB.
  for (uint8_t &bank : sdd1->bank) bank &= 0x8F;
  for (Sdd1DmaStream &d : sdd1->dma) {
    saveload_transfer(stream, d.active);
    saveload_transfer(stream, d.startAddress);
    saveload_transfer(stream, d.streamAddress);
    saveload_transfer(stream, d.bytesRemaining);
    saveload_transfer(stream, d.bufferValid);
    d.active = d.active ? 1 : 0;
    d.bufferValid = d.bufferValid ? 1 : 0;
    d.startAddress &= kAddressMask;
    d.streamAddress &= kAddressMask;
    // A loaded count above one block would let a DMA stream outrun its buffer size.
    d.bytesRemaining = std::min(d.bytesRemaining, kMaxBlock);
  }
  if (snes_saveload_get_version() >= kStreamPositionsVersion) {
    saveloadStreamPositions(sdd1, stream, loading);
    return;
  }
  if (!loading) return;
  // An older state holds no positions: nothing may be served from a buffer
  // of before the load.
  releaseAll(sdd1);
  for (Sdd1DmaStream &d : sdd1->dma) d.bufferValid = 0;
  // Each CPU stream is rearmed from the loaded enable masks and decompresses its block from the
  // start on the next matching read.
  for (int i = 0; i < kSdd1Channels; ++i) sdd1->cpu[i].armed = (bothEnables(sdd1) >> i) & 1;
}

void sdd1_sync(Sdd1 *, uint64_t) {}

uint8_t sdd1_read(Sdd1 *sdd1, uint16_t address) {
  if (!sdd1) return 0;
  // The registers mirror every 16 bytes.
  switch (address & 0xF) {
    case 0: return sdd1->reg4800;
    case 1: return sdd1->reg4801;
    // $4804-$4807 map to bank[0]-bank[3].
    case 4: case 5: case 6: case 7: return sdd1->bank[address & 3];
    default: return 0;
  }
}

void sdd1_write(Sdd1 *sdd1, uint16_t address, uint8_t value) {
  if (!sdd1) return;
  const uint8_t reg = address & 0xF;
  // Registers $4802, $4803 and $4808-$480F take no writes.
  if (reg & 8 || reg == 2 || reg == 3) return;
  if (reg <= 1 && spend(s_budget.registerWrites))
    std::fprintf(stderr, "[SDD1_WRITE] $480%d=$%02X (raw=$%04X)\n", reg, value, address);
  if (reg == 0) {
    sdd1->reg4800 = value;
  } else if (reg == 1) {
    sdd1->reg4801 = value;
    for (int i = 0; i < kSdd1Channels; ++i) {
      // A channel enabled in both masks is armed, and an existing buffer keeps its position. A
      // channel that loses either enable drops its buffer, so re-enabling it starts the block
      // over.
      if ((bothEnables(sdd1) >> i) & 1)
        sdd1->cpu[i].armed = 1;
      else if (sdd1->cpu[i].armed) {
        releaseBuffer(sdd1->cpu[i]);
        sdd1->cpu[i].armed = 0;
      }
    }
  } else {
    // The low nibble picks the 1 MiB ROM slice of window reg & 3; bit 7 is the fold flag that
    // sdd1_lorom_window_offset tests.
    sdd1->bank[reg & 3] = value & 0x8F;
  }
}

bool sdd1_cpu_read(Sdd1 *sdd1, uint32_t address, uint8_t *out) {
  if (!sdd1 || !out) return false;
  const uint8_t enabled = bothEnables(sdd1);
  if (spend(s_budget.cpuReads))
    std::fprintf(stderr, "[SDD1_CPU_READ] addr=%06X en=$%02X r4800=$%02X r4801=$%02X\n", address, enabled,
                 sdd1->reg4800, sdd1->reg4801);
  if (!enabled) return false;
  for (int i = 0; i < kSdd1Channels; ++i) {
    Sdd1CpuStream &s = sdd1->cpu[i];
    // A stream answers only reads of exactly its programmed address, so each repeated read of that
    // address yields the next decompressed byte.
    if (!((enabled >> i) & 1) || s.sourceAddress != address || !s.armed) continue;
    if (!s.buffer) {
      // A byte count of 0 means a full block of 65,536 bytes.
      const uint32_t count = s.byteCount ? s.byteCount : kMaxBlock;
      s.buffer = decompressBlock(sdd1, address, count, nullptr);
      // When memory runs out the read falls through to ROM and the stream stays armed, so a later
      // read tries again.
      if (!s.buffer) return false;
      s.bufferSize = count;
      s.readPosition = 0;
      if (spend(s_budget.cpuDecomps)) {
        std::fprintf(stderr, "[SDD1_CPU_DECOMP] ch%d addr=%06X size=%u first16: ", i, address, count);
        printFirst16(s.buffer, count);
      }
    }
    *out = s.buffer[s.readPosition++];
    // The final byte disarms the stream, frees its buffer and clears its $4801 bit.
    if (s.readPosition >= s.bufferSize) disarmCpuStream(sdd1, i);
    return true;
  }
  return false;
}

uint32_t sdd1_mmc_offset(Sdd1 *sdd1, uint32_t address) {
  if (!sdd1) return kSdd1Unmapped;
  const uint32_t result = sdd1_bank_map(sdd1, address);
  if (mmcMapTraceEnabled() && inMmcMapTraceRange(address & kAddressMask))
    std::fprintf(stderr, "[MMC_MAP] addr24=%06X off=%06X p4=%02X p5=%02X p6=%02X p7=%02X\n", address & kAddressMask,
                 result, sdd1->bank[0], sdd1->bank[1], sdd1->bank[2], sdd1->bank[3]);
  return result;
}

uint8_t sdd1_mmc_read(Sdd1 *sdd1, uint32_t address) {
  if (!sdd1) return 0;
  const uint32_t offset = sdd1_mmc_offset(sdd1, address);
  const uint8_t value = offset == kSdd1Unmapped ? 0 : sdd1->rom[offset];
  if (spend(s_budget.mmcReads)) {
    // This trace-only recomputation of the bank map also shows the offset when it lies past the
    // ROM's end.
    const uint32_t linear = uint32_t(sdd1->bank[(address >> 20) & 3] & 0x0F) << 20 | (address & 0xFFFFF);
    std::fprintf(stderr,
                 "[SDD1_MMC_READ] addr24=%06X -> linear_off=%06X rom_size=%u byte=%02X (r4804=%02X r4805=%02X "
                 "r4806=%02X r4807=%02X)\n",
                 address & kAddressMask, linear, sdd1->romSize, offset == kSdd1Unmapped ? 0xFF : value, sdd1->bank[0],
                 sdd1->bank[1], sdd1->bank[2], sdd1->bank[3]);
  }
  return value;
}

uint32_t sdd1_lorom_window_offset(Sdd1 *sdd1, uint8_t bank, uint16_t address) {
  // Only $8000-$FFFF of banks with bit 6 clear ($00-$3F, $80-$BF) are folded here.
  if (!sdd1 || !sdd1->rom || !(address & 0x8000) || (bank & 0x40)) return kSdd1Unmapped;
  uint32_t b = bank & 0x7F;
  // Bit 7 of $4805 folds $20-$3F, and bit 7 of $4807 folds $A0-$BF, onto the first 32 banks. For
  // example, $21:8000 gives offset $8000 when folded and $108000 when not.
  if ((bank >= 0x20 && bank <= 0x3F && (sdd1->bank[1] & 0x80)) || (bank >= 0xA0 && bank <= 0xBF && (sdd1->bank[3] & 0x80)))
    b = bank & 0x1F;
  const uint32_t offset = b << 15 | (address & 0x7FFF);
  return offset < sdd1->romSize ? offset : kSdd1Unmapped;
}

void sdd1_dma_channel_write(Sdd1 *sdd1, uint16_t address, uint8_t value) {
  if (!sdd1 || address < 0x4300 || address > 0x437F) return;
  const int channel = (address >> 4) & 7;
  Sdd1CpuStream &s = sdd1->cpu[channel];
  const uint8_t reg = address & 0xF;
  switch (reg) {
    // The three source bytes and the two count bytes are each replaced in place, in any order.
    // Registers past $43x6 are not mirrored and are not traced.
    case 2: s.sourceAddress = (s.sourceAddress & ~0xFFu) | value; break;
    case 3: s.sourceAddress = (s.sourceAddress & ~0xFF00u) | uint32_t(value) << 8; break;
    case 4: s.sourceAddress = (s.sourceAddress & 0xFFFFu) | uint32_t(value) << 16; break;
    case 5: s.byteCount = uint16_t((s.byteCount & 0xFF00) | value); break;
    case 6: s.byteCount = uint16_t((s.byteCount & 0x00FF) | value << 8); break;
    default: return;
  }
  if (spend(s_budget.channelWrites)) std::fprintf(stderr, "[SDD1_CH_WRITE] ch%d $%04X=$%02X\n", channel, address, value);
}

void sdd1_dma_init(Sdd1 *sdd1, int channel, uint32_t sourceAddress, uint32_t byteCount) {
  // The DMA is not taken over unless the channel is enabled in both masks and ROM is present; the
  // caller then moves ordinary bytes.
  if (!sdd1 || channel < 0 || channel >= kSdd1Channels || !((bothEnables(sdd1) >> channel) & 1) || !sdd1->rom) return;
  Sdd1DmaStream &d = sdd1->dma[channel];
  releaseBuffer(d);
  d.active = 1;
  d.startAddress = d.streamAddress = sourceAddress & kAddressMask;
  // A count of 0 or one above 65,536 becomes a full block.
  d.bytesRemaining = byteCount ? std::min(byteCount, kMaxBlock) : kMaxBlock;
  d.bufferValid = 0;
}

bool sdd1_dma_active(Sdd1 *sdd1, int channel) {
  if (!sdd1 || channel < 0 || channel >= kSdd1Channels) return false;
  return sdd1->dma[channel].active && sdd1->dma[channel].bytesRemaining != 0;
}

uint8_t sdd1_dma_get_byte(Sdd1 *sdd1, int channel) {
  if (!sdd1_dma_active(sdd1, channel)) return 0;
  Sdd1DmaStream &d = sdd1->dma[channel];
  // The first byte of a transfer decompresses all bytes still remaining from streamAddress in one
  // go.
  if (!d.bufferValid) {
    const uint32_t count = d.bytesRemaining;
    uint32_t stoppedAt = d.streamAddress;
    uint8_t *buffer = decompressBlock(sdd1, d.streamAddress, count, &stoppedAt);
    // If memory runs out the transfer ends at once: the stream stops and its $4801 bit is cleared,
    // and the byte reads as 0.
    if (!buffer) {
      d.active = 0;
      sdd1->reg4801 &= uint8_t(~(1u << channel));
      return 0;
    }
    releaseBuffer(d);
    d.buffer = buffer;
    d.bufferSize = count;
    d.bufferValid = 1;
    if (spend(s_budget.dmaDecomps)) {
      std::fprintf(stderr, "[SDD1_DECOMP] ch%d src=%06X size=%u decomp=%u first16: ", channel, d.startAddress,
                   d.bytesRemaining, count);
      printFirst16(buffer, count);
    }
    // streamAddress moves past the compressed data consumed, to where the decoder stopped.
    d.streamAddress = stoppedAt;
  }
  // A read past the buffer's end yields 0 and does not advance readPosition.
  const uint8_t value = d.buffer && d.readPosition < d.bufferSize ? d.buffer[d.readPosition++] : 0;
  // The last counted byte ends the stream and clears its $4801 bit, as on hardware.
  if (--d.bytesRemaining == 0) {
    d.active = 0;
    sdd1->reg4801 &= uint8_t(~(1u << channel));
  }
  return value;
}

uint32_t sdd1_dma_src_addr(Sdd1 *sdd1, int channel) {
  if (!sdd1 || channel < 0 || channel >= kSdd1Channels) return 0;
  return sdd1->dma[channel].startAddress;
}

void sdd1_diagnostics_reset() {
  s_budget = TraceBudget{};
  s_mmc_map = Switch::Unread;
  sdd1_decomp_diagnostics_reset();
}
