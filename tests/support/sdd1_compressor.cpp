/*
 * Builds an S-DD1 stream by running the decoder's own bit order, context model and probability
 * states forward over the bits it must produce. sdd1_test_compress feeds Encoder::put one bit at a
 * time, and then Encoder::finish packs the codewords. put keeps one open run per Golomb code. Each
 * run's codeword slot is reserved in the stream when the run opens and is filled in if the run
 * ends early. finish is called once, after the last put.
 */
#include "support/sdd1_compressor.h"

#include <cstddef>

#include "coprocessors/sdd1_decomp.h"

namespace {

struct Codeword {
  uint8_t length;  // bits
  uint8_t bits;    // most significant first
};

class Encoder {
 public:
  // kFirstPlane is picked so that the plane step in put lands the first bit on plane 0. For type
  // $40, 7 ^ 1 = 6, then (6 + 2) & 7 = 0. For $80, 3 ^ 1 = 2, then 2 ^ 2 = 0.
  Encoder(uint8_t header) : bitplaneType_(header & 0xC0), contextBits_(header & 0x30) {
    static constexpr uint8_t kFirstPlane[4] = {1, 7, 3, 0};
    plane_ = kFirstPlane[header >> 6];
  }

  // The decoder's next bit must be `bit`.
  void put(uint8_t bit) {
    // Types $00 to $80 alternate the two planes of a pair on every bit. $40 moves to the next
    // pair, and $80 swaps pairs 0-1 and 2-3, at every 128th bit, starting with bit 0. $C0 takes
    // plane = bit number mod 8.
    switch (bitplaneType_) {
      case 0x00: plane_ ^= 1; break;
      case 0x40:
        plane_ ^= 1;
        if ((bitNumber_ & 0x7F) == 0) plane_ = (plane_ + 2) & 7;
        break;
      case 0x80:
        plane_ ^= 1;
        if ((bitNumber_ & 0x7F) == 0) plane_ ^= 2;
        break;
      default: plane_ = bitNumber_ & 7; break;
    }
    const uint16_t h = history_[plane_];
    // Bit 4 is the plane's parity. The low four bits come from that plane's previous bits, chosen
    // by the context setting. With $00, history bits 8-6 become bits 3-1 and history bit 0 becomes
    // bit 0.
    uint8_t context = uint8_t((plane_ & 1) << 4);
    switch (contextBits_) {
      case 0x00: context |= ((h & 0x1C0) >> 5) | (h & 1); break;
      case 0x10: context |= ((h & 0x180) >> 5) | (h & 1); break;
      case 0x20: context |= ((h & 0xC0) >> 5) | (h & 1); break;
      default: context |= ((h & 0x180) >> 5) | (h & 3); break;
    }
    const uint8_t status = status_[context];
    const uint8_t mps = mps_[context];
    const uint8_t code = kSdd1Evolution[status].code;
    const bool mostProbable = bit == mps;
    // The slot goes into the stream when the run starts, so codewords keep the order in which the
    // decoder reads them. It holds the single bit 0 until an LPS rewrites it.
    if (!runOpen_[code]) {
      runOpen_[code] = true;
      runLength_[code] = 0;
      runSlot_[code] = codewords_.size();
      codewords_.push_back({1, 0});  // an all-MPS run unless an LPS comes
    }
    bool endOfRun = false;
    if (mostProbable) {
      // A run of code c ends after 2^c MPS bits; with code 2 that is four.
      if (++runLength_[code] == (1u << code)) endOfRun = true;
    } else {
      // '1' then the c bits whose reversal is 2^c - 1 - k: the decoder's
      // run-count table gives back k.
      const unsigned k = runLength_[code], value = (1u << code) - 1 - k;
      unsigned reversed = 0;
      for (unsigned b = 0; b < code; ++b) reversed |= ((value >> b) & 1) << (code - 1 - b);
      // Example: code 2 and k = 1 give value 2 (binary 10), which reversed is 01, so the codeword
      // is 101, three bits long.
      codewords_[runSlot_[code]] = {uint8_t(1 + code), uint8_t(1u << code | reversed)};
      endOfRun = true;
    }
    if (endOfRun) {
      runOpen_[code] = false;
      if (mostProbable) {
        status_[context] = kSdd1Evolution[status].nextMps;
      } else {
        // In the two lowest states an LPS also swaps which bit is most probable.
        if (status <= 1) mps_[context] ^= 1;
        status_[context] = kSdd1Evolution[status].nextLps;
      }
    }
    history_[plane_] = uint16_t(h << 1 | bit);
    ++bitNumber_;
  }

  // The first byte carries the header's top nibble, so codeword bits start at its bit 3. Each byte
  // is then filled from bit 7 downward.
  std::vector<uint8_t> finish(uint8_t header) const {
    std::vector<uint8_t> out{uint8_t(header & 0xF0)};
    int bitInByte = 4;  // the header's low nibble holds the first bits
    for (const Codeword &c : codewords_) {
      for (int b = c.length - 1; b >= 0; --b) {
        if (bitInByte == 8) {
          out.push_back(0);
          bitInByte = 0;
        }
        out.back() |= uint8_t(((c.bits >> b) & 1) << (7 - bitInByte));
        ++bitInByte;
      }
    }
    // The decoder may look one byte ahead for an escape.
    out.push_back(0);
    return out;
  }

 private:
  uint8_t bitplaneType_, contextBits_, plane_;
  uint16_t bitNumber_ = 0;
  uint16_t history_[8] = {};
  uint8_t status_[32] = {}, mps_[32] = {};
  bool runOpen_[8] = {};
  unsigned runLength_[8] = {};
  size_t runSlot_[8] = {};
  std::vector<Codeword> codewords_;
};

}  // namespace

std::vector<uint8_t> sdd1_test_compress(const std::vector<uint8_t> &data, uint8_t header) {
  Encoder encoder(header);
  const size_t n = data.size();
  // Type $C0 takes each byte's bits lowest first. The other types take two bytes at a time,
  // highest bit first, alternating between them. An odd last byte is paired with 0.
  if ((header & 0xC0) == 0xC0) {
    for (size_t i = 0; i < n; ++i)
      for (int k = 0; k < 8; ++k) encoder.put((data[i] >> k) & 1);
  } else {
    for (size_t i = 0; i < n; i += 2) {
      const uint8_t first = data[i], second = i + 1 < n ? data[i + 1] : 0;
      for (int k = 7; k >= 0; --k) {
        encoder.put((first >> k) & 1);
        encoder.put((second >> k) & 1);
      }
    }
  }
  return encoder.finish(header);
}
