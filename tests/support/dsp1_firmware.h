// Synthetic DSP-1 firmware for tests and benchmarks: an encoder of the four
// instruction formats and an 8,192-byte image in either byte order.
#pragma once

#include <cstdint>
#include <vector>

namespace dsp1_kit {

// Fields of an OP or RT word.
struct Op {
  uint8_t pSelect = 0;  // 0 RAM[DP], 1 IDB, 2 M, 3 N
  uint8_t alu = 0;
  uint8_t onB = 0;
  uint8_t dpl = 0;
  uint8_t dphm = 0;
  uint8_t rpdcr = 0;
  uint8_t src = 0;
  uint8_t dst = 0;
};

inline uint32_t encode(const Op &o, bool returns = false) {
  return uint32_t{returns} << 22 | uint32_t(o.pSelect & 3) << 20 | uint32_t(o.alu & 15) << 16 |
         uint32_t(o.onB & 1) << 15 | uint32_t(o.dpl & 3) << 13 | uint32_t(o.dphm & 15) << 9 |
         uint32_t(o.rpdcr & 1) << 8 | uint32_t(o.src & 15) << 4 | (o.dst & 15u);
}
inline uint32_t op(const Op &o) { return encode(o); }
inline uint32_t rt(const Op &o = {}) { return encode(o, true); }
inline uint32_t jp(uint16_t condition, uint16_t target) {
  return 2u << 22 | uint32_t(condition & 0x1FF) << 13 | uint32_t(target & 0x7FF) << 2;
}
inline uint32_t ld(uint16_t value, uint8_t dst) { return 3u << 22 | uint32_t{value} << 6 | (dst & 15u); }

// Sources and destinations by name.
enum : uint8_t { kTrb, kA, kB, kTr, kDp, kRp, kRom, kSat, kDr, kDrQuiet, kSr, kSi, kSi2, kK, kL, kRam };
enum : uint8_t { kNone = 0, kToA = 1, kToB = 2, kToTr = 3, kToDp = 4, kToRp = 5, kToDr = 6, kToSr = 7, kToSo = 8,
                 kToK = 10, kToKRom = 11, kToLRam = 12, kToL = 13, kToTrb = 14, kToRam = 15 };
// Jump conditions.
enum : uint16_t { kJmpSo = 0x000, kJmp = 0x100, kCall = 0x140, kJnrqm = 0x0BC, kJrqm = 0x0BE };

struct Firmware {
  std::vector<uint32_t> program = std::vector<uint32_t>(2048);
  std::vector<uint16_t> data = std::vector<uint16_t>(1024);

  std::vector<uint8_t> bytes(bool forward) const {
    std::vector<uint8_t> out;
    out.reserve(8192);
    for (uint32_t word : program) {
      const uint8_t b[3] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16)};
      if (forward)
        out.insert(out.end(), {b[0], b[1], b[2]});
      else
        out.insert(out.end(), {b[2], b[1], b[0]});
    }
    for (uint16_t word : data) {
      if (forward)
        out.insert(out.end(), {uint8_t(word), uint8_t(word >> 8)});
      else
        out.insert(out.end(), {uint8_t(word >> 8), uint8_t(word)});
    }
    return out;
  }
};

}  // namespace dsp1_kit
