#include "console/ppu_raster.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/ppu.h"
#include "console/ppu_wlog.h"
#include "console/snes.h"

namespace {

struct RasterEntry {
  uint16_t line;  // stamp: 0 at beam line 225 of the previous frame, 261 at line 224
  uint16_t address;
  uint8_t value;
};

struct RasterField {
  uint8_t base[sizeof(PpuRegs)];
  uint8_t scroll_prev, scroll_prev2, m7_prev;
  int32_t count;
  int32_t dropped;
  RasterEntry entries[kRasterFieldEntries];
};

constexpr uint16_t kHdmaenAddress = 0x420C;

RasterField s_field[2];
int s_raster_cur = 0;
bool s_raster_armed = false;
bool s_raster_have_completed = false;
bool s_raster_rendering = false;
RasterField *s_raster_render = nullptr;
int s_raster_next = 0;
uint8_t s_raster_port[4];
uint8_t s_raster_hdmaen = 0;
bool s_raster_hdmaen_pending = false;

int stamp_of(int beam_line) { return beam_line < 225 ? beam_line + 37 : beam_line - 225; }

void start_field(RasterField &field, const Ppu *ppu) {
  std::memcpy(field.base, &ppu->regs, sizeof field.base);
  field.scroll_prev = ppu->scroll_prev;
  field.scroll_prev2 = ppu->scroll_prev2;
  field.m7_prev = ppu->m7_prev;
  field.count = 0;
  field.dropped = 0;
}

bool recorded_address(uint16_t address) {
  if (address == kHdmaenAddress) return true;
  if (address < 0x2100 || address > 0x2133) return false;
  const uint8_t low = uint8_t(address);
  return low != 0x04 && !(low >= 0x15 && low <= 0x19) && low != 0x21 && low != 0x22;
}

void replay_write(Ppu *ppu, const RasterEntry &e) {
  const uint8_t saved = g_ppu_wlog_src;
  g_ppu_wlog_src = kPpuWriteReplay;
  ppu_write(ppu, uint8_t(e.address), e.value);
  g_ppu_wlog_src = saved;
}

// A field's count can only be damaged by a bug, but replay must never read
// past the entries.
int safe_count(const RasterField &field) {
  return field.count < 0 ? 0 : (field.count > kRasterFieldEntries ? kRasterFieldEntries : field.count);
}

// Bounded appender: never writes past the buffer, always terminates, and
// counts the length the whole text would have.
struct JsonOut {
  char *buffer;
  size_t size;
  size_t used;  // characters stored, < size
  int total;

  void add(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    const size_t room = size > used ? size - used : 0;
    const int n = std::vsnprintf(room ? buffer + used : nullptr, room, format, args);
    va_end(args);
    if (n < 0) return;
    total += n;
    if (room) used += (size_t(n) < room) ? size_t(n) : room - 1;
  }
};

void dump_field(JsonOut &out, const RasterField &field, size_t share) {
  const size_t start = out.used;
  PpuRegs base;
  std::memcpy(&base, field.base, sizeof base);
  out.add("{\"count\":%d,\"dropped\":%d,\"base\":{\"inidisp\":\"0x%02X\",\"tm\":\"0x%02X\",\"tmw\":\"0x%02X\","
          "\"cgadsub\":\"0x%02X\",\"bg1h\":%u,\"bg1v\":%u},\"entries\":[",
          field.count, field.dropped, base.inidisp, base.tm, base.tmw, base.cgadsub, base.hscroll[0], base.vscroll[0]);
  const int count = safe_count(field);
  for (int i = 0; i < count; ++i) {
    if (out.used - start + 64 > share) break;
    const RasterEntry &e = field.entries[i];
    const int line = e.line >= 37 ? e.line - 37 : e.line + 225;
    out.add("%s{\"l\":%d,\"r\":\"0x%04X\",\"v\":\"0x%02X\"}", i ? "," : "", line, e.address, e.value);
  }
  out.add("]}");
}

}  // namespace

void ppu_rasterReset() {
  // The fields are forgotten too, so a dump after a reset shows nothing stale.
  for (RasterField &field : s_field) {
    std::memset(field.base, 0, sizeof field.base);
    field.scroll_prev = field.scroll_prev2 = field.m7_prev = 0;
    field.count = field.dropped = 0;
  }
  s_raster_cur = 0;
  s_raster_armed = false;
  s_raster_have_completed = false;
  s_raster_rendering = false;
  s_raster_render = nullptr;
  s_raster_hdmaen_pending = false;
}

void ppu_rasterBegin(Ppu *ppu) {
  s_raster_rendering = false;
  if (s_raster_armed) return;
  s_raster_armed = true;
  s_raster_cur = 0;
  s_raster_have_completed = false;
  start_field(s_field[0], ppu);
}

void ppu_rasterFieldBoundary() {
  if (!g_snes || !g_snes->ppu || !s_raster_armed) return;
  s_raster_rendering = false;
  s_raster_have_completed = true;
  s_raster_cur ^= 1;
  start_field(s_field[s_raster_cur], g_snes->ppu);
}

void ppu_rasterRecord(uint16_t address, uint16_t line, uint8_t value) {
  if (!s_raster_armed || s_raster_rendering || !recorded_address(address)) return;
  if (g_ppu_wlog_src == kPpuWriteReplay) return;
  RasterField &field = s_field[s_raster_cur];
  if (field.count >= kRasterFieldEntries) {
    ++field.dropped;
    return;
  }
  field.entries[field.count++] = {uint16_t(stamp_of(line)), address, value};
}

void ppu_rasterRebase(Ppu *ppu) {
  if (!s_raster_armed || !ppu) return;
  s_raster_rendering = false;
  s_raster_have_completed = false;
  s_raster_render = nullptr;
  s_raster_hdmaen_pending = false;
  start_field(s_field[s_raster_cur], ppu);
  s_field[s_raster_cur ^ 1].count = 0;
  s_field[s_raster_cur ^ 1].dropped = 0;
}

void ppu_rasterRenderBegin(Ppu *ppu) {
  if (!s_raster_armed) return;
  RasterField &field = s_field[s_raster_have_completed ? s_raster_cur ^ 1 : s_raster_cur];
  s_raster_render = &field;
  std::memcpy(&ppu->regs, field.base, sizeof field.base);
  ppu->scroll_prev = field.scroll_prev;
  ppu->scroll_prev2 = field.scroll_prev2;
  ppu->m7_prev = field.m7_prev;
  s_raster_port[0] = ppu->oam_addr;
  s_raster_port[1] = ppu->oam_high;
  s_raster_port[2] = ppu->oam_second;
  s_raster_port[3] = ppu->oam_latch;
  s_raster_next = 0;
  s_raster_hdmaen_pending = false;
  s_raster_rendering = true;
}

void ppu_rasterApplyLine(Ppu *ppu, int line) {
  if (!s_raster_armed || !s_raster_render || line < 0) return;
  const int target = line < 225 ? line + 37 : line - 225;
  const RasterField &field = *s_raster_render;
  const int count = safe_count(field);
  while (s_raster_next < count && field.entries[s_raster_next].line <= target) {
    const RasterEntry &e = field.entries[s_raster_next++];
    if (e.address == kHdmaenAddress) {
      s_raster_hdmaen = e.value;
      s_raster_hdmaen_pending = true;
    } else {
      replay_write(ppu, e);
    }
  }
}

int ppu_rasterTakeHdmaen(uint8_t *out) {
  if (!s_raster_hdmaen_pending) return 0;
  if (out) *out = s_raster_hdmaen;
  s_raster_hdmaen_pending = false;
  return 1;
}

void ppu_rasterRenderEnd(Ppu *ppu) {
  if (!s_raster_armed || !s_raster_rendering) return;
  s_raster_rendering = false;
  if (s_raster_have_completed) {
    // The recording field started where the drawn one ended, so its writes
    // bring the registers back to the live state of the current frame.
    const RasterField &field = s_field[s_raster_cur];
    const int count = safe_count(field);
    for (int i = 0; i < count; ++i)
      if (field.entries[i].address != kHdmaenAddress) replay_write(ppu, field.entries[i]);
  }
  ppu->oam_addr = s_raster_port[0];
  ppu->oam_high = s_raster_port[1] ? 1 : 0;
  ppu->oam_second = s_raster_port[2] ? 1 : 0;
  ppu->oam_latch = s_raster_port[3];
}

int ppu_rasterDebugDump(char *buffer, size_t size) {
  JsonOut out{buffer, size, 0, 0};
  if (buffer && size) buffer[0] = '\0';
  out.add("{\"armed\":%d,\"have_completed\":%d", s_raster_armed ? 1 : 0, s_raster_have_completed ? 1 : 0);
  const size_t remaining = size > out.used ? size - out.used : 0;
  if (remaining >= 264) {
    const size_t completed_share = remaining / 2 - 4;
    out.add(",\"completed\":");
    dump_field(out, s_field[s_raster_cur ^ 1], completed_share);
    const size_t rest = size > out.used ? size - out.used : 0;
    out.add(",\"recording\":");
    dump_field(out, s_field[s_raster_cur], rest > 2 ? rest - 2 : 0);
  }
  out.add("}");
  return out.total;
}
