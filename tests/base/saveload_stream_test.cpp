/*
 * Exercises the memory and file save/load streams through their shared base: transfers move data
 * in order, peek reads at an offset without moving the position, and a failed stream ignores later
 * transfers. In these tests RtlStateBytesRemaining gives -1 for a saving, failed or unknown
 * stream, otherwise the unread count.
 */
#include "base/saveload_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

struct Sample {
  uint32_t a;
  uint16_t b;
};

}  // namespace

TEST(MemorySaveLoadStream, RoundTripsAndPeeksWithoutConsuming) {
  uint8_t buffer[16] = {};
  Sample out{0x11223344, 0x5566};
  auto save = memory_saveload_stream(buffer, sizeof buffer, 0, true);
  saveload_transfer(&save.base, out.a);
  saveload_transfer(&save.base, out.b);
  // Each field is transferred on its own, so four bytes of a plus two of b give 6.
  EXPECT_EQ(save.position, 6u);
  EXPECT_FALSE(RtlStateStreamFailed(&save.base));
  EXPECT_EQ(RtlStateBytesRemaining(&save.base), -1);

  auto load = memory_saveload_stream(buffer, 6, 0, false);
  uint16_t peeked = 0;
  EXPECT_TRUE(load.base.peek(&load.base, 4, &peeked, 2));
  EXPECT_EQ(peeked, 0x5566);
  // Offset 5 with 2 bytes would end at 7, past the 6-byte length.
  EXPECT_FALSE(load.base.peek(&load.base, 5, &peeked, 2));
  Sample in{};
  saveload_transfer(&load.base, in.a);
  // Four of the six bytes are read, so 2 remain.
  EXPECT_EQ(RtlStateBytesRemaining(&load.base), 2);
  saveload_transfer(&load.base, in.b);
  EXPECT_EQ(in.a, out.a);
  EXPECT_EQ(in.b, out.b);
}

TEST(MemorySaveLoadStream, ShortReadFailsAndLaterTransfersDoNothing) {
  uint8_t buffer[3] = {1, 2, 3};
  auto load = memory_saveload_stream(buffer, sizeof buffer, 0, false);
  uint32_t word = 0xAAAAAAAA;
  saveload_transfer(&load.base, word);
  EXPECT_TRUE(RtlStateStreamFailed(&load.base));
  // A 4-byte read from 3 bytes fails and leaves the destination untouched.
  EXPECT_EQ(word, 0xAAAAAAAAu);
  uint8_t byte = 9;
  saveload_transfer(&load.base, byte);
  EXPECT_EQ(byte, 9);
  EXPECT_EQ(RtlStateBytesRemaining(&load.base), -1);
  EXPECT_FALSE(load.base.peek(&load.base, 0, &byte, 1));
}

TEST(MemorySaveLoadStream, NullBufferSaveCountsTheSize) {
  // With no buffer a save only advances the position, here from 8 by an 8-byte value to 16.
  auto count = memory_saveload_stream(nullptr, 0, 8, true);
  uint64_t big = 0;
  saveload_transfer(&count.base, big);
  EXPECT_FALSE(count.failed);
  EXPECT_EQ(count.position, 16u);
}

TEST(MemorySaveLoadStream, SaveBeyondCapacityFails) {
  uint8_t buffer[4];
  // Starting at 2, a 4-byte word would end at 6, past the 4-byte capacity, so the position stays
  // at 2.
  auto save = memory_saveload_stream(buffer, sizeof buffer, 2, true);
  uint32_t word = 1;
  saveload_transfer(&save.base, word);
  EXPECT_TRUE(save.failed);
  EXPECT_EQ(save.position, 2u);
}

TEST(FileSaveLoadStream, RoundTripsPeeksAndFailsOnShortRead) {
  std::unique_ptr<FILE, int (*)(FILE *)> file(std::tmpfile(), std::fclose);
  ASSERT_TRUE(file);
  auto save = file_saveload_stream(file.get(), true);
  uint32_t out = 0xCAFEF00D;
  saveload_transfer(&save.base, out);
  uint8_t tail = 0x42;
  saveload_transfer(&save.base, tail);
  // Peek only works while loading.
  EXPECT_FALSE(save.base.peek(&save.base, 0, &tail, 1));
  std::rewind(file.get());

  auto load = file_saveload_stream(file.get(), false);
  // Four bytes of out plus one of tail.
  EXPECT_EQ(RtlStateBytesRemaining(&load.base), 5);
  uint8_t peeked = 0;
  EXPECT_TRUE(load.base.peek(&load.base, 4, &peeked, 1));
  EXPECT_EQ(peeked, 0x42);
  EXPECT_FALSE(load.base.peek(&load.base, 4, &out, 4));
  uint32_t in = 0;
  saveload_transfer(&load.base, in);
  EXPECT_EQ(in, 0xCAFEF00Du);
  // No bytes are left for a second word.
  saveload_transfer(&load.base, in);
  EXPECT_TRUE(RtlStateStreamFailed(&load.base));
}

TEST(SaveLoadStream, FailFlagsOnlyKnownStreams) {
  // Built by hand rather than by either factory, so failing it sets no flag.
  SaveLoadStream unknown{[](SaveLoadStream *, void *, size_t) {}, nullptr};
  RtlStateStreamFail(&unknown);
  EXPECT_FALSE(RtlStateStreamFailed(&unknown));
  EXPECT_EQ(RtlStateBytesRemaining(&unknown), -1);
  uint8_t buffer[1];
  auto load = memory_saveload_stream(buffer, 1, 0, false);
  RtlStateStreamFail(&load.base);
  EXPECT_TRUE(load.failed);
}
