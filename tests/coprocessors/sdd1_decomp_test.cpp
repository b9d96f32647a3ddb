#include "coprocessors/sdd1_decomp.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "coprocessors/sdd1.h"
#include "support/sdd1_compressor.h"

namespace {

std::vector<uint8_t> decompress(const std::vector<uint8_t> &compressed, uint32_t length) {
  std::vector<uint8_t> out(length ? length : 0x10000, 0xEE);
  sdd1_decompress(out.data(), compressed.data(), uint32_t(compressed.size()), length);
  return out;
}

TEST(Sdd1RunCountTable, MatchesItsDefinition) {
  const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 3}, {5, 1}, {6, 2}, {8, 7}, {255, 0}};
  for (const auto &[index, count] : cases) EXPECT_EQ(kSdd1RunCountTable[index], count) << index;
}

// Worked by hand from the tables. Header $C0 plus zeros: every bit is its
// context's most probable symbol, 0. Header $C8 makes the first codeword an
// escape at code 0: one least-probable bit (1), which flips context 0 (state
// 0); bits 0, 2, 4 and 6 of the byte share context 0 and now decode as 1,
// the odd bits use context 16 and stay 0: $55.
TEST(Sdd1Decompressor, HandWorkedStreams) {
  EXPECT_EQ(decompress({0xC0, 0x00, 0x00, 0x00}, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(decompress({0xC8, 0x00, 0x00, 0x00}, 1)[0], 0x55);
  // Plane pairs, most significant bit first: the first bit (an LPS, 1) lands
  // in bit 7 of the first byte, the plane-1 bits of the second byte stay 0,
  // and context 0 (flipped) gives the first byte's bit 5 as 1 too.
  const std::vector<uint8_t> pairs = decompress({0x08, 0x00, 0x00, 0x00}, 2);
  EXPECT_EQ(pairs[0] & 0xF0, 0xA0);
  EXPECT_EQ(pairs[1] & 0xF0, 0x00);
}

// A context in state 2 (reached through state 1 by an LPS run end, which
// flips) keeps its MPS at the next LPS end. Traced through the encoder and
// decoder alike: a block whose bits force that sequence survives the round
// trip only when the two agree on when the MPS flips.
TEST(Sdd1Decompressor, MpsFlipsOnlyInStatesZeroAndOne) {
  Sdd1Decoder d;
  const Sdd1Buffer buffer{nullptr, 0};
  sdd1_prepareDecomp(&d, sdd1_read_from_buf, &buffer, 0, 1);
  // Context 0 in state 2 with MPS 0, code 0: an escape codeword gives an LPS
  // that ends the run without a flip.
  d.contextStatus[0] = 2;
  d.bitplaneType = 0xC0;
  d.bitCount = 0;
  const uint8_t escape[] = {0x80, 0x00};
  const Sdd1Buffer source{escape, 2};
  d.context = &source;
  d.bytePtr = 0;
  EXPECT_EQ(sdd1_cm_getBit(&d), 1);
  EXPECT_EQ(d.contextMps[0], 0) << "state 2 does not flip";
  EXPECT_EQ(d.contextStatus[0], 1) << "next LPS state of 2";
  // The same escape in state 0 flips the MPS.
  d.bitNumber = 0;
  d.prevBits[0] = 0;
  d.contextStatus[0] = 0;
  d.bytePtr = 0;
  d.bitCount = 0;
  EXPECT_EQ(sdd1_cm_getBit(&d), 1);
  EXPECT_EQ(d.contextMps[0], 1);
  EXPECT_EQ(d.contextStatus[0], 25);
}

TEST(Sdd1Decompressor, HeaderNibbleIsTheFirstCodewordBitsAndLengthZeroIs65536) {
  Sdd1Decoder d;
  const uint8_t stream[] = {0x3B, 0x00};
  const Sdd1Buffer buffer{stream, 2};
  sdd1_prepareDecomp(&d, sdd1_read_from_buf, &buffer, 0, 0);
  EXPECT_EQ(d.bitplaneType, 0x00);
  EXPECT_EQ(d.contextBitsInfo, 0x30);
  EXPECT_EQ(d.currBitplane, 1);
  EXPECT_EQ(d.bitCount, 4);
  EXPECT_EQ(d.outputLength, 0x10000u);
  // Header $3B: the low nibble 1011 starts with an escape at code 0.
  EXPECT_EQ(sdd1_cm_getBit(&d), 1);
  EXPECT_EQ(d.bytePtr, 0u) << "the header byte still has bits left";
  std::vector<uint8_t> out = decompress({0xC0}, 0);
  EXPECT_EQ(out.size(), 0x10000u);
  EXPECT_EQ(out[0xFFFF], 0) << "all 65,536 bytes were written";
}

// An escape codeword reads the next byte but moves the pointer only when
// the bit count passes 7.
TEST(Sdd1Decompressor, EscapeReadsAheadWithoutMovingThePointer) {
  Sdd1Decoder d;
  const uint8_t stream[] = {0xC0, 0x80, 0x40};
  const Sdd1Buffer buffer{stream, 3};
  sdd1_prepareDecomp(&d, sdd1_read_from_buf, &buffer, 0, 1);
  d.bytePtr = 1;
  d.bitCount = 0;
  d.contextStatus[0] = 32;  // code 7: an escape takes 8 bits
  EXPECT_EQ(sdd1_cm_getBit(&d), 0) << "the MPS run count from table[$80] = 127";
  EXPECT_EQ(d.bytePtr, 2u) << "1 + 7 bits end the byte";
  Sdd1Decoder e;
  sdd1_prepareDecomp(&e, sdd1_read_from_buf, &buffer, 0, 1);
  e.bytePtr = 1;
  e.bitCount = 0;
  e.contextStatus[0] = 9;  // code 2
  sdd1_cm_getBit(&e);
  EXPECT_EQ(e.bytePtr, 1u);
  EXPECT_EQ(e.bitCount, 3);
}

TEST(Sdd1Decompressor, BytesPastTheGivenDataReadAsZero) {
  // Decoding 4 KiB from a 2-byte stream reads far past it: zeros, no overrun
  // (the sanitizer build watches the reads).
  std::vector<uint8_t> short_stream{0xCF};
  const std::vector<uint8_t> out = decompress(short_stream, 4096);
  std::vector<uint8_t> padded{0xCF, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(out, decompress(padded, 4096));
}

std::vector<uint8_t> structured_block(size_t size, std::mt19937 &rng) {
  // Tiles with a few colours and long flat stretches, as graphics are.
  std::vector<uint8_t> block(size);
  std::uniform_int_distribution<int> colour(0, 3), stretch(1, 40);
  size_t i = 0;
  while (i < size) {
    const uint8_t value = uint8_t(0x11 * colour(rng));
    for (int n = stretch(rng); n > 0 && i < size; --n) block[i++] = value;
  }
  return block;
}

TEST(Sdd1Decompressor, RoundTripsEveryLayoutAndContextSetting) {
  std::mt19937 rng(36);
  std::uniform_int_distribution<int> byte(0, 255);
  for (uint8_t type : {0x00, 0x40, 0x80, 0xC0}) {
    for (uint8_t bits : {0x00, 0x10, 0x20, 0x30}) {
      for (size_t size : {size_t(1), size_t(37), size_t(512), size_t(4099)}) {
        SCOPED_TRACE(testing::Message() << "header " << int(type | bits) << " size " << size);
        std::vector<uint8_t> random(size);
        for (uint8_t &b : random) b = uint8_t(byte(rng));
        for (const std::vector<uint8_t> &block : {random, structured_block(size, rng)}) {
          const std::vector<uint8_t> compressed = sdd1_test_compress(block, uint8_t(type | bits));
          ASSERT_EQ(decompress(compressed, uint32_t(size)), block);
        }
      }
    }
  }
  // A whole 64 KiB block (length 0).
  const std::vector<uint8_t> big = structured_block(0x10000, rng);
  EXPECT_EQ(decompress(sdd1_test_compress(big, 0x10), 0), big);
}

// Single bits and whole bytes share the decoder's state: a block taken by
// turns two bytes a bit at a time and two bytes at once comes out whole.
TEST(Sdd1Decompressor, SingleBitsAndWholeBytesTakeTurns) {
  std::mt19937 rng(3616);
  const std::vector<uint8_t> block = structured_block(700, rng);
  for (uint8_t header : {0x00, 0x50, 0xA0, 0xF0}) {
    SCOPED_TRACE(testing::Message() << "header " << int(header));
    const std::vector<uint8_t> compressed = sdd1_test_compress(block, header);
    const Sdd1Buffer buffer{compressed.data(), uint32_t(compressed.size())};
    Sdd1Decoder d;
    sdd1_prepareDecomp(&d, sdd1_read_from_buf, &buffer, 0, 0);
    std::vector<uint8_t> out(block.size(), 0);
    for (size_t at = 0; at < out.size(); at += 2) {
      if (at % 4 == 0) {
        // 16 bits in the order the layout takes them.
        for (int bit = 0; bit < 16; ++bit) {
          const uint8_t value = sdd1_cm_getBit(&d);
          if (header >= 0xC0)
            out[at + bit / 8] |= uint8_t(value << (bit % 8));
          else
            out[at + bit % 2] |= uint8_t(value << (7 - bit / 2));
        }
      } else {
        d.outputLength = 2;
        sdd1_ol_launch(&d, &out[at]);
      }
    }
    EXPECT_EQ(out, block);
  }
}

// From a bit in mid-byte, the layouts that change plane pairs every 128
// bits do so inside the bytes a launch writes; its bytes are still the bits
// that single steps give, in the layout's order.
TEST(Sdd1Decompressor, BytesFromMidByteMatchSingleBits) {
  std::mt19937 rng(3617);
  const std::vector<uint8_t> block = structured_block(200, rng);
  for (uint8_t header : {0x40, 0x90}) {
    SCOPED_TRACE(testing::Message() << "header " << int(header));
    const std::vector<uint8_t> compressed = sdd1_test_compress(block, header);
    const Sdd1Buffer buffer{compressed.data(), uint32_t(compressed.size())};
    Sdd1Decoder d;
    sdd1_prepareDecomp(&d, sdd1_read_from_buf, &buffer, 0, 0);
    for (int bit = 0; bit < 37; ++bit) sdd1_cm_getBit(&d);
    Sdd1Decoder stepped = d;
    std::vector<uint8_t> launched(40), expected(40, 0);
    d.outputLength = uint32_t(launched.size());
    sdd1_ol_launch(&d, launched.data());
    for (size_t at = 0; at < expected.size(); at += 2)
      for (int bit = 0; bit < 16; ++bit)
        expected[at + bit % 2] |= uint8_t(sdd1_cm_getBit(&stepped) << (7 - bit / 2));
    EXPECT_EQ(launched, expected);
  }
}

TEST(Sdd1Decompressor, FuzzedStreamsStayInsideTheirData) {
  std::mt19937 rng(3636);
  std::uniform_int_distribution<int> byte(0, 255), size(0, 64), length(0, 3000);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> stream(size_t(size(rng)));
    for (uint8_t &b : stream) b = uint8_t(byte(rng));
    const uint32_t n = uint32_t(length(rng)) + 1;
    std::vector<uint8_t> out(n);
    sdd1_decompress(out.data(), stream.data(), uint32_t(stream.size()), n);
  }
}

}  // namespace

namespace {

// TARVIX_SDD1_DEBUG traces every decoded bit and leaves the data as it is.
TEST(Sdd1Decompressor, DebugTraceLeavesTheDataAlone) {
  std::vector<uint8_t> block(40);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 13);
  const std::vector<uint8_t> compressed = sdd1_test_compress(block, 0x20);
  setenv("TARVIX_SDD1_DEBUG", "1", 1);
  sdd1_diagnostics_reset();
  testing::internal::CaptureStderr();
  const std::vector<uint8_t> traced = decompress(compressed, 40);
  const std::string trace = testing::internal::GetCapturedStderr();
  unsetenv("TARVIX_SDD1_DEBUG");
  sdd1_diagnostics_reset();
  EXPECT_EQ(traced, block);
  size_t lines = 0;
  for (size_t at = trace.find("[SDD1_CM] "); at != std::string::npos; at = trace.find("[SDD1_CM] ", at + 1)) ++lines;
  EXPECT_EQ(lines, 40u * 8) << "one context-model line a bit";
  EXPECT_NE(trace.find("[SDD1_DECOMP_TEST] len=40 first16: 00 0D 1A "), std::string::npos);
}

}  // namespace
