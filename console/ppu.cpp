/*
 * Emulates the picture unit's register file and its memory ports. ppu_write notes a register write
 * in the write log and the raster recorder, then write_register sends it by the address's low byte
 * to small helpers. Those helpers pair bytes through the port fields of Ppu: addresses, write
 * latches and "second byte" flags that every later access depends on. ppu_read serves the multiply
 * result, the latched beam counters and the read side of the same ports. Saving writes a tagged,
 * versioned block, and a load clamps the registers and normalizes the port state it restores.
 */
#include "console/ppu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/ppu_raster.h"
#include "console/ppu_wlog.h"
#include "console/snes.h"
#include "console/ws_shadow.h"
#include "base/saveload_stream.h"

// All eight bits set keeps every layer enabled until read_layer_mask_switch replaces the value.
uint8_t g_snes_ppu_dbg_layer_mask = 0xFF;

namespace {

// Null means VRAM data writes go unreported.
PpuVramWriteLogHook s_vram_write_log_hook = nullptr;
// Makes the environment variable be read once, on the first PpuBeginDrawing call.
bool s_layer_mask_read = false;

// Indexed by bits 0-1 of $2115, so the settings 2 and 3 both step by 128 words.
constexpr uint8_t kVramSteps[4] = {1, 32, 128, 128};
constexpr char kSaveTag[4] = {'P', 'P', 'U', '0'};
constexpr uint16_t kScrollMask = 0x3FF;
constexpr uint16_t kM7OffsetMask = 0x1FFF;

// A history line of -1 marks the history empty, so the next line drawn starts a new frame.
void arm_oam_history(Ppu *ppu) { ppu->oam_history.line = -1; }

// Remap modes 1-3 rotate the low 8, 9 or 10 address bits left by three. For mode 1 and address
// 0x0123: 0x0100 | 0x18 | 1 gives 0x0119. The final mask keeps every result inside the 0x8000-word
// VRAM.
uint16_t vram_effective_address(const Ppu *ppu) {
  const uint16_t a = ppu->vram_addr;
  uint16_t mapped = a;
  switch (ppu->vram_remap & 3) {
    case 1: mapped = (a & 0xFF00) | ((a << 3) & 0xF8) | ((a >> 5) & 7); break;
    case 2: mapped = (a & 0xFE00) | ((a << 3) & 0x1F8) | ((a >> 6) & 7); break;
    case 3: mapped = (a & 0xFC00) | ((a << 3) & 0x3F8) | ((a >> 7) & 7); break;
    default: break;
  }
  return mapped & (kPpuVramWords - 1);
}

void vram_prefetch(Ppu *ppu) { ppu->vram_read_latch = ppu->vram[vram_effective_address(ppu)]; }

// Merges one byte into the addressed word and reports it to the hook as byte address word*2+high.
// It steps the address only when the byte side matches the $2115 bit 7 setting, and it never
// refills the read latch.
void vram_write_byte(Ppu *ppu, bool high, uint8_t value) {
  const uint16_t address = vram_effective_address(ppu);
  uint16_t &word = ppu->vram[address];
  word = high ? uint16_t((word & 0x00FF) | value << 8) : uint16_t((word & 0xFF00) | value);
  if (s_vram_write_log_hook) s_vram_write_log_hook(uint32_t(address) * 2 + (high ? 1 : 0), value);
  WsShadowOnVramWrite(address, word);
  if (high == (ppu->vram_incr_on_high != 0)) ppu->vram_addr += ppu->vram_incr;
}

// A read of $2139/$213A that steps: refill the latch from the address before
// the step, so the value returned is always one access behind.
uint8_t vram_read_byte(Ppu *ppu, bool high) {
  const uint8_t value = high ? uint8_t(ppu->vram_read_latch >> 8) : uint8_t(ppu->vram_read_latch);
  if (high == (ppu->vram_incr_on_high != 0)) {
    vram_prefetch(ppu);
    ppu->vram_addr += ppu->vram_incr;
  }
  return value;
}

// After the second byte of a word the OAM address steps; wrapping to 0 flips
// between the low table and the high one (which repeats every 16 words).
void oam_step_after_word(Ppu *ppu) {
  // oam_addr is 8 bits, so the table flips after 256 word steps.
  if (++ppu->oam_addr == 0) ppu->oam_high = ppu->oam_high ? 0 : 1;
}

// The byte index is (oam_addr & 15) * 2 + oam_second. For example, word 0x13, second byte gives
// 3*2+1 = 7, so the 32 bytes repeat every 16 words.
uint8_t &high_oam_byte(Ppu *ppu) { return ppu->high_oam[(ppu->oam_addr & 15) * 2 + (ppu->oam_second & 1)]; }

// In the low table the first byte waits in oam_latch, and only the second commits the whole word.
// High-table bytes are stored at once. oam_second toggles on every byte.
void oam_write(Ppu *ppu, uint8_t value) {
  const bool second = ppu->oam_second != 0;
  if (ppu->oam_high) {
    high_oam_byte(ppu) = value;
  } else if (!second) {
    ppu->oam_latch = value;
  } else {
    ppu->oam[ppu->oam_addr] = uint16_t(value << 8 | ppu->oam_latch);
  }
  if (second) oam_step_after_word(ppu);
  ppu->oam_second = second ? 0 : 1;
}

// Reads come straight from the tables, with no latch, but they step and toggle exactly as writes
// do.
uint8_t oam_read(Ppu *ppu) {
  const bool second = ppu->oam_second != 0;
  uint8_t value;
  if (ppu->oam_high)
    value = high_oam_byte(ppu);
  else
    value = second ? uint8_t(ppu->oam[ppu->oam_addr] >> 8) : uint8_t(ppu->oam[ppu->oam_addr]);
  if (second) oam_step_after_word(ppu);
  ppu->oam_second = second ? 0 : 1;
  return value;
}

// Colour words are committed on the second byte. cgram_addr is 8 bits, so it wraps from 255 to 0.
void cgram_write(Ppu *ppu, uint8_t value) {
  if (!ppu->cgram_second) {
    ppu->cgram_latch = value;
    ppu->cgram_second = 1;
    return;
  }
  ppu->cgram[ppu->cgram_addr++] = uint16_t(value << 8 | ppu->cgram_latch);
  ppu->cgram_second = 0;
}

uint8_t cgram_read(Ppu *ppu) {
  if (!ppu->cgram_second) {
    ppu->cgram_second = 1;
    return uint8_t(ppu->cgram[ppu->cgram_addr]);
  }
  ppu->cgram_second = 0;
  // Bit 7 of the high byte is masked off, so it always reads back as 0.
  return uint8_t(ppu->cgram[ppu->cgram_addr++] >> 8) & 0x7F;
}

void write_hscroll(Ppu *ppu, int layer, uint8_t value) {
  // Example: with scroll_prev 0xAB, scroll_prev2 0x12 and value 0x01, the result is 0x100 | 0xA8 |
  // 0x02 = 0x1AA.
  ppu->regs.hscroll[layer] = (value << 8 | (ppu->scroll_prev & 0xF8) | (ppu->scroll_prev2 & 7)) & kScrollMask;
  ppu->scroll_prev = ppu->scroll_prev2 = value;
}

void write_vscroll(Ppu *ppu, int layer, uint8_t value) {
  // Unlike the horizontal form, scroll_prev2 is left alone here. With scroll_prev 0x20 and value
  // 0x01 the result is 0x120.
  ppu->regs.vscroll[layer] = (value << 8 | ppu->scroll_prev) & kScrollMask;
  ppu->scroll_prev = value;
}

// Mode-7 registers take two writes each; the previous byte written to any of
// them supplies the low half.
void write_m7(Ppu *ppu, int index, uint8_t value, uint16_t mask) {
  // Example with the 13-bit mask: writing 0x34 then 0xFF gives 0xFF34 & 0x1FFF = 0x1F34.
  ppu->regs.m7matrix[index] = int16_t(uint16_t(value << 8 | ppu->m7_prev) & mask);
  ppu->m7_prev = value;
}

void write_fixed_color(Ppu *ppu, uint8_t value) {
  const uint16_t component = value & 0x1F;
  uint16_t &color = ppu->regs.fixed_color;
  // Bits 7, 6 and 5 choose which of blue, green and red take bits 0-4. The value 0xFF sets all
  // three to 31, giving 0x7FFF.
  if (value & 0x80) color = uint16_t((color & ~(0x1F << 10)) | component << 10);
  if (value & 0x40) color = uint16_t((color & ~(0x1F << 5)) | component << 5);
  if (value & 0x20) color = uint16_t((color & ~0x1F) | component);
}

void write_register(Ppu *ppu, uint8_t address, uint8_t value) {
  PpuRegs &r = ppu->regs;
  switch (address) {
    case 0x00: r.inidisp = value; break;
    case 0x01: r.obsel = value; break;
    case 0x02:
      r.oamaddl = value;
      // Writing either address byte reloads the address from both saved bytes and restarts the
      // byte pairing.
      ppu->oam_addr = value;
      ppu->oam_high = r.oamaddh & 1;
      ppu->oam_second = 0;
      break;
    case 0x03:
      r.oamaddh = value;
      ppu->oam_high = value & 1;
      ppu->oam_addr = r.oamaddl;
      ppu->oam_second = 0;
      break;
    case 0x04: oam_write(ppu, value); break;
    case 0x05: r.bgmode = value; break;
    case 0x06:
      r.mosaic = value;
      // Zeroed until the next line, as the field's note in Ppu says.
      ppu->mosaic_start = 0;
      break;
    case 0x07: case 0x08: case 0x09: case 0x0A: r.bgsc[address - 0x07] = value; break;
    case 0x0B: r.bg12nba = value; break;
    case 0x0C: r.bg34nba = value; break;
    case 0x0D:
      // $210D and $210E feed both the mode-7 latch chain and the BG1 scroll chain.
      write_m7(ppu, kM7Hofs, value, kM7OffsetMask);
      write_hscroll(ppu, 0, value);
      break;
    case 0x0E:
      write_m7(ppu, kM7Vofs, value, kM7OffsetMask);
      write_vscroll(ppu, 0, value);
      break;
    // (0x0F - 0x0D) / 2 gives layer 1, 0x11 gives layer 2 and 0x13 gives layer 3. The vertical
    // case works the same way from 0x0E.
    case 0x0F: case 0x11: case 0x13: write_hscroll(ppu, (address - 0x0D) / 2, value); break;
    case 0x10: case 0x12: case 0x14: write_vscroll(ppu, (address - 0x0E) / 2, value); break;
    case 0x15:
      ppu->vram_incr = kVramSteps[value & 3];
      ppu->vram_remap = (value >> 2) & 3;
      ppu->vram_incr_on_high = value >> 7;
      break;
    case 0x16:
      ppu->vram_addr = uint16_t((ppu->vram_addr & 0xFF00) | value);
      // Prefetching here makes the first $2139/$213A read after an address change return the word
      // at the new address.
      vram_prefetch(ppu);
      break;
    case 0x17:
      ppu->vram_addr = uint16_t((ppu->vram_addr & 0x00FF) | value << 8);
      vram_prefetch(ppu);
      break;
    case 0x18: vram_write_byte(ppu, false, value); break;
    case 0x19: vram_write_byte(ppu, true, value); break;
    case 0x1A: r.m7sel = value; break;
    // These four writes land in kM7A through kM7D and keep all 16 bits.
    case 0x1B: case 0x1C: case 0x1D: case 0x1E: write_m7(ppu, kM7A + (address - 0x1B), value, 0xFFFF); break;
    case 0x1F: write_m7(ppu, kM7X, value, kM7OffsetMask); break;
    case 0x20: write_m7(ppu, kM7Y, value, kM7OffsetMask); break;
    case 0x21:
      ppu->cgram_addr = value;
      // Setting the colour address also discards a half-written colour.
      ppu->cgram_second = 0;
      break;
    case 0x22: cgram_write(ppu, value); break;
    case 0x23: r.w12sel = value; break;
    case 0x24: r.w34sel = value; break;
    case 0x25: r.wobjsel = value; break;
    case 0x26: case 0x27: case 0x28: case 0x29: r.window[address - 0x26] = value; break;
    case 0x2A: r.wbglog = value; break;
    case 0x2B: r.wobjlog = value; break;
    case 0x2C: r.tm = value; break;
    case 0x2D: r.ts = value; break;
    case 0x2E: r.tmw = value; break;
    case 0x2F: r.tsw = value; break;
    case 0x30: r.cgwsel = value; break;
    case 0x31: r.cgadsub = value; break;
    case 0x32: write_fixed_color(ppu, value); break;
    case 0x33: r.setini = value; break;
    default: break;  // $2134-$21FF are read-only or not the picture unit's
  }
}

// Data ports are left out of the write log: their traffic is memory, not state.
bool logged_register(uint8_t address) {
  // Admits only $2100-$2133, so reads-only and unknown addresses are never logged.
  return address <= 0x33 && address != 0x04 && address != 0x18 && address != 0x19 && address != 0x22;
}

// The horizontal position is divided by 4. With no console, the counts keep their old values but
// the byte pairing and the latched flag still reset.
void latch_counters(Ppu *ppu) {
  if (g_snes) {
    ppu->h_count = uint16_t(g_snes->hPos / 4);
    ppu->v_count = g_snes->vPos;
  }
  ppu->h_count_second = 0;
  ppu->v_count_second = 0;
  ppu->counters_latched = 1;
}

// The first read returns the low byte and the second returns only bit 8. Each call flips the
// pairing.
uint8_t read_counter(uint16_t count, uint8_t &second) {
  const uint8_t value = second ? uint8_t((count >> 8) & 1) : uint8_t(count);
  second ^= 1;
  return value;
}

// Values the register writers can never produce would reach the renderer's
// tables unchecked, so a loaded block is brought back into their ranges.
void clamp_loaded_registers(PpuRegs &r) {
  for (int i = 0; i < 4; ++i) {
    r.hscroll[i] &= kScrollMask;
    r.vscroll[i] &= kScrollMask;
  }
  for (int i = kM7X; i <= kM7Vofs; ++i) r.m7matrix[i] = int16_t(uint16_t(r.m7matrix[i]) & kM7OffsetMask);
  // spare is padding, so it is zeroed whatever the block held.
  r.spare = 0;
}

uint8_t as_flag(uint8_t value) { return value ? 1 : 0; }

void transfer_ports(Ppu *ppu, SaveLoadStream *stream) {
  // Filled from the live fields, so a save writes them out. A load overwrites p, and the values
  // are then normalized as they are copied back.
  PpuPorts p{ppu->vram_addr, ppu->vram_read_latch, ppu->vram_incr_on_high, ppu->vram_remap, ppu->vram_incr,
             ppu->cgram_addr, ppu->cgram_second, ppu->cgram_latch, ppu->oam_addr, ppu->oam_high, ppu->oam_second,
             ppu->oam_latch, ppu->scroll_prev, ppu->scroll_prev2, ppu->m7_prev, {}};
  saveload_transfer(stream, p);
  ppu->vram_addr = p.vram_addr;
  ppu->vram_read_latch = p.vram_read_latch;
  ppu->vram_incr_on_high = as_flag(p.vram_incr_on_high);
  ppu->vram_remap = p.vram_remap & 3;
  // Only the three steps $2115 can select; anything else takes the first.
  ppu->vram_incr = p.vram_incr == kVramSteps[1] || p.vram_incr == kVramSteps[2] ? p.vram_incr : kVramSteps[0];
  ppu->cgram_addr = p.cgram_addr;
  ppu->cgram_second = as_flag(p.cgram_second);
  ppu->cgram_latch = p.cgram_latch;
  ppu->oam_addr = p.oam_addr;
  ppu->oam_high = as_flag(p.oam_high);
  ppu->oam_second = as_flag(p.oam_second);
  ppu->oam_latch = p.oam_latch;
  ppu->scroll_prev = p.scroll_prev;
  ppu->scroll_prev2 = p.scroll_prev2;
  ppu->m7_prev = p.m7_prev;
}

void read_layer_mask_switch() {
  const char *text = std::getenv("TARVIX_LAYER_MASK");
  if (!text || !*text) return;
  char *end = nullptr;
  // Base 0 accepts decimal, 0x-prefixed hex and leading-zero octal. Trailing characters reject the
  // text, and an accepted value is cut to its low 8 bits.
  const unsigned long value = std::strtoul(text, &end, 0);
  if (end == text || *end != '\0') {
    std::fprintf(stderr, "[ppu] TARVIX_LAYER_MASK='%s' is not a number; all layers stay enabled\n", text);
    return;
  }
  g_snes_ppu_dbg_layer_mask = uint8_t(value);
}

}  // namespace

Ppu *ppu_init() {
  // calloc leaves every field zero, so only the nonzero defaults are set after it.
  Ppu *ppu = static_cast<Ppu *>(std::calloc(1, sizeof(Ppu)));
  if (!ppu) return nullptr;
  ppu->vram_incr = 1;
  arm_oam_history(ppu);
  return ppu;
}

void ppu_free(Ppu *ppu) { std::free(ppu); }

void ppu_reset(Ppu *ppu) {
  // The host's output bindings outlive a reset; everything else starts over.
  const uint32_t pitch = ppu->pitch;
  uint32_t *const pixels = ppu->pixels;
  const uint32_t render_flags = ppu->render_flags;
  const PpuMode7Hd m7hd = ppu->m7hd;
  PpuOverlaySurface surfaces[kPpuOverlayPlanes];
  std::memcpy(surfaces, ppu->overlay_surface, sizeof surfaces);

  // Clears the widescreen settings, line buffers and memories as well as the registers.
  std::memset(static_cast<void *>(ppu), 0, sizeof(Ppu));

  ppu->pitch = pitch;
  ppu->pixels = pixels;
  ppu->render_flags = render_flags;
  ppu->m7hd = m7hd;
  std::memcpy(ppu->overlay_surface, surfaces, sizeof surfaces);
  ppu->vram_incr = 1;
  arm_oam_history(ppu);
}

void PpuBeginDrawing(Ppu *ppu, uint32_t *pixels, uint32_t pitch, uint32_t render_flags) {
  if (!s_layer_mask_read) {
    s_layer_mask_read = true;
    read_layer_mask_switch();
  }
  ppu->pixels = pixels;
  ppu->pitch = pitch;
  ppu->render_flags = render_flags;
}

void ppu_write(Ppu *ppu, uint8_t address, uint8_t value) {
  // Both the log and the recorder are keyed by the full B-bus address.
  const uint16_t full_address = uint16_t(0x2100 + address);
  if (logged_register(address)) ppu_wlog_note_reg(full_address, value);
  // Only the console's own unit is recorded, using its current line.
  if (g_snes && g_snes->ppu == ppu) ppu_rasterRecord(full_address, g_snes->vPos, value);
  write_register(ppu, address, value);
}

uint32_t ppu_read(Ppu *ppu, uint8_t address) {
  switch (address) {
    case 0x34: case 0x35: case 0x36: {
      // A signed 16-bit A times the signed high byte of B. For A = 256 and B high byte 0xFF the
      // product is -256 = 0xFFFF00, so $2134 reads 0x00, and $2135 and $2136 read 0xFF.
      const int32_t product = int32_t(ppu->regs.m7matrix[kM7A]) * int8_t(uint16_t(ppu->regs.m7matrix[kM7B]) >> 8);
      return uint8_t(uint32_t(product) >> ((address - 0x34) * 8));
    }
    case 0x37:
      // Reading $2137 latches the beam position and always returns 0.
      latch_counters(ppu);
      return 0;
    case 0x38: return oam_read(ppu);
    case 0x39: return vram_read_byte(ppu, false);
    case 0x3A: return vram_read_byte(ppu, true);
    case 0x3B: return cgram_read(ppu);
    case 0x3C: return read_counter(ppu->h_count, ppu->h_count_second);
    case 0x3D: return read_counter(ppu->v_count, ppu->v_count_second);
    case 0x3E: return uint8_t((ppu->time_over ? 0x80 : 0) | (ppu->range_over ? 0x40 : 0) | 1);
    case 0x3F: {
      const uint8_t value = uint8_t((ppu->frame_odd ? 0x80 : 0) | (ppu->counters_latched ? 0x40 : 0) | 3);
      // Reading $213F clears the latched flag and restarts both counters' byte pairing.
      ppu->counters_latched = 0;
      ppu->h_count_second = 0;
      ppu->v_count_second = 0;
      return value;
    }
    default: return 0;
  }
}

void ppu_checkOverscan(Ppu *ppu) { ppu->overscan = (ppu->regs.setini >> 2) & 1; }

void ppu_handleVblank(Ppu *ppu) {
  // Only outside forced blank is the OAM address reloaded from $2102/$2103 and the byte pairing
  // restarted.
  if (!(ppu->regs.inidisp & 0x80)) {
    ppu->oam_addr = ppu->regs.oamaddl;
    ppu->oam_high = ppu->regs.oamaddh & 1;
    ppu->oam_second = 0;
  }
  ppu->interlace = ppu->regs.setini & 1;
}

// Byte n goes to ports[(phase + n) & 3]. Entries that are not memory ports drop their byte. Unlike
// ppu_write, nothing is logged or recorded.
void ppu_write_memory_ports(Ppu *ppu, const uint8_t ports[4], int phase, const uint8_t *values, uint32_t count) {
  for (uint32_t n = 0; n < count; ++n) {
    const uint8_t value = values[n];
    switch (ports[(uint32_t(phase) + n) & 3]) {
      case 0x04: oam_write(ppu, value); break;
      case 0x18: vram_write_byte(ppu, false, value); break;
      case 0x19: vram_write_byte(ppu, true, value); break;
      case 0x22: cgram_write(ppu, value); break;
      default: break;
    }
  }
}

bool ppu_is_memory_port(uint8_t address) {
  return address == 0x04 || address == 0x18 || address == 0x19 || address == 0x22;
}

void ppu_set_vram_write_log_hook(PpuVramWriteLogHook hook) { s_vram_write_log_hook = hook; }

void ppu_saveload(Ppu *ppu, SaveLoadStream *stream) {
  // The tag is written for the console stream to find the block by; a load
  // takes it as it comes. The version says whether the ports follow, and one
  // this build does not know is refused: read in either layout it would
  // shift every later field.
  char tag[4];
  uint32_t version = kPpuSaveVersion;
  std::memcpy(tag, kSaveTag, sizeof tag);
  stream->transfer(stream, tag, sizeof tag);
  saveload_transfer(stream, version);
  // Any other version fails the stream before a single field is touched.
  if (version != kPpuSaveVersion && version != kPpuSaveVersionNoPorts) {
    RtlStateStreamFail(stream);
    return;
  }
  saveload_transfer(stream, ppu->regs);
  saveload_transfer(stream, ppu->cgram);
  saveload_transfer(stream, ppu->oam);
  saveload_transfer(stream, ppu->high_oam);
  saveload_transfer(stream, ppu->vram);
  // Runs on saves too, where it only re-masks values the writers already keep in range.
  clamp_loaded_registers(ppu->regs);
  // An old block without ports leaves the live port state as it was.
  if (version == kPpuSaveVersion) transfer_ports(ppu, stream);
}

void ppu_rb_residue_get(const Ppu *ppu, PpuResidue *out) {
  // A null pointer on either side makes this a no-op. Zeroing first fills the padding with zeros.
  if (!ppu || !out) return;
  std::memset(out, 0, sizeof *out);
  out->oam_addr = ppu->oam_addr;
  out->oam_high = ppu->oam_high;
  out->oam_second = ppu->oam_second;
  out->oam_latch = ppu->oam_latch;
  const PpuOamHistory &h = ppu->oam_history;
  out->history_line = h.line;
  std::memcpy(out->last_x, h.last_x, sizeof out->last_x);
  std::memcpy(out->last_key, h.last_key, sizeof out->last_key);
  std::memcpy(out->seen, h.seen, sizeof out->seen);
  std::memcpy(out->hold, h.hold, sizeof out->hold);
}

void ppu_rb_residue_set(Ppu *ppu, const PpuResidue *in) {
  if (!ppu || !in) return;
  ppu->oam_addr = in->oam_addr;
  // Flags are folded to 0 or 1 as they are restored.
  ppu->oam_high = in->oam_high ? 1 : 0;
  ppu->oam_second = in->oam_second ? 1 : 0;
  ppu->oam_latch = in->oam_latch;
  PpuOamHistory &h = ppu->oam_history;
  h.line = in->history_line;
  std::memcpy(h.last_x, in->last_x, sizeof h.last_x);
  std::memcpy(h.last_key, in->last_key, sizeof h.last_key);
  std::memcpy(h.seen, in->seen, sizeof h.seen);
  std::memcpy(h.hold, in->hold, sizeof h.hold);
}

void PpuResetWidescreenOamHistory(Ppu *ppu) {
  if (!ppu) return;
  // Zeroed and then re-armed, so the next line drawn starts a new frame.
  std::memset(&ppu->oam_history, 0, sizeof ppu->oam_history);
  arm_oam_history(ppu);
}
