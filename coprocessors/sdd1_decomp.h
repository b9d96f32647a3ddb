// The S-DD1's decompressor: Golomb-coded runs, 32 adaptive contexts over
// previously decoded bits of the same bit plane, and four plane layouts.
// Decompression is bit-serial and touches only the small arrays below.
#pragma once

#include <array>
#include <cstdint>

struct Sdd1;

// Yields the compressed byte at a 24-bit address; 0 past the data's end.
using Sdd1ByteSource = uint8_t (*)(const void *context, uint32_t address);

struct Sdd1Decoder {
  Sdd1ByteSource source;
  const void *context;
  uint32_t bytePtr;  // next compressed byte
  uint8_t bitCount;  // bits of that byte already consumed
  uint8_t MPScount[8];
  uint8_t LPSind[8];
  uint8_t contextStatus[32];
  uint8_t contextMps[32];
  uint8_t bitplaneType;     // header bits 7-6
  uint8_t contextBitsInfo;  // header bits 5-4
  uint8_t currBitplane;
  uint16_t prevBits[8];
  uint16_t bitNumber;
  uint32_t outputLength;  // 1-65,536
};

// A plain buffer as a byte source: addresses index it from 0.
struct Sdd1Buffer {
  const uint8_t *data;
  uint32_t size;
};

// The probability estimator's states: the run generator (code number) each
// uses, and the next state after a most-probable run and after a
// least-probable symbol.
struct Sdd1Evolution {
  uint8_t code, nextMps, nextLps;
};
inline constexpr Sdd1Evolution kSdd1Evolution[33] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},   {1, 8, 6},
    {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12}, {3, 15, 13}, {3, 16, 14},
    {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19}, {6, 22, 20}, {6, 23, 21}, {7, 24, 22},
    {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},  {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18},
    {7, 24, 22}};

// The most-probable run that codeword i (escape bit set) stands for: for i
// in [2^k, 2^(k+1)), 2^k - 1 minus its low k bits read in reverse.
inline constexpr std::array<uint8_t, 256> kSdd1RunCountTable = [] {
  std::array<uint8_t, 256> table{};
  for (int i = 1; i < 256; ++i) {
    int k = 0;
    while ((2 << k) <= i) ++k;
    int reversed = 0;
    for (int b = 0; b < k; ++b) reversed |= ((i >> b) & 1) << (k - 1 - b);
    table[i] = uint8_t(((1 << k) - 1) - reversed);
  }
  return table;
}();

// Starts a decompression at start (the header byte); length 0 means 65,536.
void sdd1_prepareDecomp(Sdd1Decoder *state, Sdd1ByteSource source, const void *context, uint32_t start,
                        uint32_t length);
// Decodes one bit.
uint8_t sdd1_cm_getBit(Sdd1Decoder *state);
// Produces the output length's bytes.
void sdd1_ol_launch(Sdd1Decoder *state, uint8_t *out);

uint8_t sdd1_read_from_buf(const void *buffer, uint32_t address);  // context: Sdd1Buffer
uint8_t sdd1_read_from_stream(const void *sdd1, uint32_t address);  // context: Sdd1, through its bank map

// Whole-buffer entry points. Each gives 0 for every compressed byte past
// what it was given.
void sdd1_decompress(uint8_t *out, const uint8_t *compressed, uint32_t compressedSize, uint32_t length);
// min(capacity, length) bytes (at most 65,535) from ROM through the bank map;
// returns that count, 0 for missing arguments or ROM.
uint32_t sdd1_decompress_to_buf(Sdd1 *sdd1, uint32_t start, uint32_t capacity, uint8_t *out, uint32_t length);
// As above, from a copy of the ROM at the mapped start (count + 255 bytes,
// zero past the ROM); 0 when the start is not mapped.
uint32_t sdd1_test_decompress(Sdd1 *sdd1, uint32_t start, uint32_t capacity, uint8_t *out, uint32_t length);

// TARVIX_SDD1_DEBUG, read once (until the reset below).
bool sdd1_debug_enabled();
void sdd1_decomp_diagnostics_reset();
