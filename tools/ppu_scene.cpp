/*
 * Turns a line-oriented text scene into register writes and memory fills on a Ppu, renders it into
 * a pixel buffer and hashes the result. scene_load passes each input line to scene_apply, which
 * picks the action from the first word. The "extra" and "flags" commands only record values in
 * SceneSettings, which the caller later passes to scene_render. scene_render binds a fresh buffer
 * as the drawing target, runs the line renderer and unbinds the buffer before returning the frame.
 */
#include "tools/ppu_scene.h"

#include <cstdlib>
#include <sstream>

#include "console/ppu.h"
#include "console/ppu_line.h"
#include "console/ppu_widescreen.h"
#include "base/crc32.h"

namespace {

bool parse_number(const std::string &text, int base, unsigned long &value) {
  if (text.empty()) return false;
  char *end = nullptr;
  value = std::strtoul(text.c_str(), &end, base);
  // strtoul must consume the whole text. In base 16, "1F" gives 31, while "1G" stops at 'G' and is
  // refused.
  return *end == '\0';
}

// Reads "start count pattern..." and calls store(index, value) count times.
template <typename Store>
bool fill(std::istringstream &args, unsigned long limit, Store store, std::string *error) {
  std::string start_text, count_text, word;
  unsigned long start, count, value;
  if (!(args >> start_text >> count_text) || !parse_number(start_text, 16, start) ||
      !parse_number(count_text, 16, count)) {
    *error = "expected a start, a count and values";
    return false;
  }
  std::vector<unsigned long> pattern;
  while (args >> word) {
    if (!parse_number(word, 16, value) || value > limit) {
      *error = "bad value '" + word + "'";
      return false;
    }
    pattern.push_back(value);
  }
  if (pattern.empty()) {
    *error = "no values";
    return false;
  }
  // The pattern repeats until count values are stored. With start 10, count 5 and pattern A B,
  // indices 10 to 14 get A B A B A. A count of 0 stores nothing but still needs at least one
  // value.
  for (unsigned long i = 0; i < count; ++i) store(start + i, pattern[i % pattern.size()]);
  return true;
}

}  // namespace

bool scene_apply(Ppu *ppu, SceneSettings *settings, const std::string &command, std::string *error) {
  std::string local_error;
  // A null error is pointed at a local string, so the failure paths below can write to it without
  // checks.
  if (!error) error = &local_error;
  // Everything from '#' on is dropped. A blank or comment-only line then has no verb and returns
  // true.
  const std::string text = command.substr(0, command.find('#'));
  std::istringstream args(text);
  std::string verb;
  if (!(args >> verb)) return true;
  if (verb == "reg") {
    std::string a, v;
    unsigned long address, value;
    // The address may be 00-FF or 2100-21FF. The uint8_t cast keeps only the low byte, so 2105 and
    // 05 write the same register.
    if (!(args >> a >> v) || !parse_number(a, 16, address) || !parse_number(v, 16, value) || value > 0xFF ||
        !(address <= 0xFF || (address >= 0x2100 && address <= 0x21FF))) {
      *error = "reg needs a register and a byte";
      return false;
    }
    ppu_write(ppu, uint8_t(address), uint8_t(value));
    return true;
  }
  if (verb == "vram")
    return fill(args, 0xFFFF, [&](unsigned long i, unsigned long v) { ppu->vram[i & 0x7FFF] = uint16_t(v); }, error);
  if (verb == "cgram")
    return fill(args, 0xFFFF, [&](unsigned long i, unsigned long v) { ppu->cgram[i & 0xFF] = uint16_t(v); }, error);
  if (verb == "oam")
    return fill(args, 0xFFFF, [&](unsigned long i, unsigned long v) { ppu->oam[i & 0xFF] = uint16_t(v); }, error);
  if (verb == "hioam")
    return fill(args, 0xFF, [&](unsigned long i, unsigned long v) { ppu->high_oam[i & 31] = uint8_t(v); }, error);
  if (verb == "extra" || verb == "flags") {
    std::string n;
    unsigned long value;
    // extra is decimal and at most 272. flags is hexadecimal and is truncated to 32 bits when
    // stored.
    if (!(args >> n) || !parse_number(n, verb == "extra" ? 10 : 16, value) || (verb == "extra" && value > 272)) {
      *error = verb + " needs a number" + (verb == "extra" ? " up to 272" : "");
      return false;
    }
    if (verb == "extra")
      settings->extra = int(value);
    else
      settings->render_flags = uint32_t(value);
    return true;
  }
  *error = "unknown command '" + verb + "'";
  return false;
}

bool scene_load(Ppu *ppu, SceneSettings *settings, std::istream &in, std::string *error) {
  std::string line, message;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!scene_apply(ppu, settings, line, &message)) {
      if (error) *error = "line " + std::to_string(number) + ": " + message;
      return false;
    }
  }
  return true;
}

SceneFrame scene_render(Ppu *ppu, int extra, uint32_t render_flags) {
  // A negative extra becomes 0. The width is then read back from ppu->extra_space, so extra 16
  // gives 256 + 32 = 288 columns.
  PpuSetExtraSpace(ppu, uint16_t(extra < 0 ? 0 : extra));
  SceneFrame frame;
  frame.width = 256 + 2 * ppu->extra_space;
  frame.height = 224;
  frame.pixels.assign(size_t(frame.width) * size_t(frame.height), 0);
  // The pitch is in bytes, four per pixel.
  PpuBeginDrawing(ppu, frame.pixels.data(), uint32_t(frame.width) * 4, render_flags);
  // ppu_runLine is called for 225 line numbers, 0 through 224, while the frame holds 224 rows.
  for (int line = 0; line <= 224; ++line) ppu_runLine(ppu, line);
  PpuBeginDrawing(ppu, nullptr, 0, render_flags);
  return frame;
}

uint32_t scene_crc(const SceneFrame &frame) {
  // The length is passed in bytes, four per pixel.
  return crc32_compute(frame.pixels.data(), frame.pixels.size() * sizeof(uint32_t));
}
