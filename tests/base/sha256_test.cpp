#include "base/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Not periodic at 256 bytes, so block order and offsets show in the digest.
std::vector<uint8_t> pattern(size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t((i * 167) ^ (i >> 11));
  return bytes;
}

std::string hex_digest(const void *data, size_t length) {
  uint8_t digest[kSha256DigestSize];
  sha256_compute(data, length, digest);
  std::string hex;
  char pair[3];
  for (uint8_t b : digest) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  return hex;
}

}  // namespace

TEST(Sha256, MatchesStandardExamples) {
  EXPECT_EQ(hex_digest("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex_digest(nullptr, 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Expected digests from sha256sum over the same pattern. 55 and 56 bytes sit
// either side of the one/two padding block boundary; 64 and 65 either side
// of a whole block.
TEST(Sha256, PaddingBoundariesAndLargeInputMatchReferenceTool) {
  struct Case {
    size_t length;
    const char *digest;
  };
  const Case cases[] = {
      {55, "47af9aa0b415d57c17d3232fe2d026d1f9be819690119a1f7ec3ed51e8e2b2f7"},
      {56, "269c6e4a4e528f09c67605a5af26e6275900e79ceafad69177f3a6cde22b826f"},
      {64, "b356b4a479b7b051e5d2063580ca0b67068c3e7c8621c32fda6885d8c7ecc0b0"},
      {65, "b5cbb64983488ab8b5d883daa896229fd83c18e924582d3af1d779c9c7aa1ed4"},
      {2 * 1024 * 1024, "7c54062d7a48ffd260e5fd19418ab915682bad1e32aec160203fb1271d7290d6"},
  };
  for (const Case &c : cases) {
    const std::vector<uint8_t> input = pattern(c.length);
    EXPECT_EQ(hex_digest(input.data(), input.size()), c.digest) << c.length << " bytes";
  }
}
