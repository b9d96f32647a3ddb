/*
 * Tests the checksum against the standard check value for "123456789", and shows that feeding the
 * input in two pieces, empty ones included, gives the same result as one pass.
 */
#include "base/crc32.h"

#include <gtest/gtest.h>

namespace {
constexpr char kCheckInput[] = "123456789";
constexpr size_t kCheckLength = sizeof kCheckInput - 1;
}  // namespace

TEST(Crc32, MatchesPublishedCheckValueAndIsZeroForNothing) {
  EXPECT_EQ(crc32_compute(kCheckInput, kCheckLength), 0xCBF43926u);
  EXPECT_EQ(crc32_compute(nullptr, 0), 0u);
}

TEST(Crc32, UpdateInPiecesEqualsOneComputation) {
  for (size_t split = 0; split <= kCheckLength; ++split) {
    // crc32_update works on the raw register, so the caller starts from all ones and complements
    // once at the end.
    uint32_t r = crc32_update(0xFFFFFFFFu, kCheckInput, split);
    r = crc32_update(r, kCheckInput + split, kCheckLength - split);
    EXPECT_EQ(~r, 0xCBF43926u) << "split at " << split;
  }
}
