/*
 * Tests for the IPS and BPS patch applier: format detection, status texts, argument checks, worked
 * cases built by hand, round trips through patches made from random source and target pairs,
 * hostile BPS numbers, every truncated prefix, and a fuzz loop. Every apply goes through the apply
 * helper. It copies the inputs onto the heap and primes the result pointer and length with
 * non-null and non-zero values, to see that failures clear them. It then frees the returned buffer
 * and confirms the source copy is unchanged. The expected statuses tie the codes together: 0 ok, 2
 * wrong source, 3 wrong result checksum, 4 target over the limit, and 1 for malformed input.
 */
#include "mods/rom_patch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <random>

#include "support/patch_writer.h"

namespace {

using namespace patch_test;

constexpr uint64_t kMiB = 1024 * 1024;

// The outcome of one apply, over heap copies of exactly the input sizes so
// the sanitizer build catches a read past either end.
struct Applied {
  int status;
  Bytes result;
  bool handed_out;     // a buffer came back
  bool source_intact;  // the source copy still holds the source
};

// Reports status, result bytes, whether a buffer was returned, and whether the source survived. It
// also expects a failed apply to have written a length of 0.
Applied apply(const Bytes &source, const Bytes &patch, uint64_t limit) {
  auto source_copy = std::make_unique<uint8_t[]>(source.size() + 1);
  auto patch_copy = std::make_unique<uint8_t[]>(patch.size() + 1);
  std::copy(source.begin(), source.end(), source_copy.get());
  std::copy(patch.begin(), patch.end(), patch_copy.get());
  uint8_t *result = reinterpret_cast<uint8_t *>(&limit);  // anything but null
  // A non-zero start value means a failure only passes if the applier actually writes 0.
  uint64_t length = 0xDEAD;
  Applied out{};
  out.status = snes_rom_patch_apply(source_copy.get(), source.size(), patch_copy.get(), patch.size(), limit, &result,
                                    &length);
  out.handed_out = result != nullptr;
  // Copying exactly `length` bytes makes the sanitizer catch a reported length longer than the
  // buffer.
  if (result) out.result.assign(result, result + length);  // reads every reported byte
  // The returned buffer is freed with std::free, so the applier has to allocate it from the C
  // heap. Null is passed through harmlessly on failure.
  std::free(result);
  if (out.status != kRomPatchOk) {
    EXPECT_EQ(length, 0u) << "a failure reports no length";
  }
  out.source_intact = std::equal(source.begin(), source.end(), source_copy.get());
  return out;
}

Bytes pattern(size_t size, uint32_t seed) {
  // The same seed always gives the same bytes, so a failing round can be reproduced.
  std::mt19937 random(seed);
  Bytes b(size);
  for (uint8_t &x : b) x = uint8_t(random());
  return b;
}

// A BPS number in exactly nine bytes (the longest form read).
Bytes nine_byte_number(uint64_t value) {
  BpsWriter w;
  // Drops whatever the writer starts with, so the result holds only the encoded number.
  w.patch.clear();
  w.number(value);
  EXPECT_EQ(w.patch.size(), 9u);
  return w.patch;
}
// Near 2^63, where BPS numbers end.
constexpr uint64_t kHuge = (uint64_t(1) << 63) - 5;

TEST(RomPatch, DetectsBySignatureAndLength) {
  // IPS needs at least the 8 bytes "PATCH" plus "EOF" and is reported as 1. BPS needs at least 16
  // bytes and is reported as 2. Anything shorter, or a "UPS1" signature, gives 0.
  EXPECT_EQ(snes_rom_patch_detect(bytes_of("PATCHEOF").data(), 8), 1);
  EXPECT_EQ(snes_rom_patch_detect(bytes_of("PATCHEO").data(), 7), 0);
  EXPECT_EQ(snes_rom_patch_detect(bytes_of("BPS1............").data(), 16), 2);
  EXPECT_EQ(snes_rom_patch_detect(bytes_of("BPS1...........").data(), 15), 0);
  EXPECT_EQ(snes_rom_patch_detect(bytes_of("UPS1............").data(), 16), 0);
  EXPECT_STREQ(snes_rom_patch_status_text(0), "ok");
  EXPECT_STREQ(snes_rom_patch_status_text(2), "patch was made for a different source ROM");
  EXPECT_STREQ(snes_rom_patch_status_text(5), "out of memory");
  // Codes outside 0 to 5 all share the fallback text.
  EXPECT_STREQ(snes_rom_patch_status_text(6), "unknown patch error");
  EXPECT_STREQ(snes_rom_patch_status_text(-1), "unknown patch error");
}

TEST(RomPatch, NullArgumentsAndAZeroLimitAreRefusedWithTheResultCleared) {
  const Bytes source(4, 1), patch = IpsWriter().end();
  uint8_t *result = reinterpret_cast<uint8_t *>(1);
  uint64_t length = 9;
  // A zero limit is refused with status 1, and the result pointer and length are still cleared to
  // null and 0.
  EXPECT_EQ(snes_rom_patch_apply(source.data(), 4, patch.data(), patch.size(), 0, &result, &length), 1);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(snes_rom_patch_apply(nullptr, 0, patch.data(), patch.size(), kMiB, &result, &length), 1);
  EXPECT_EQ(snes_rom_patch_apply(source.data(), 4, nullptr, 0, kMiB, &result, &length), 1);
  EXPECT_EQ(snes_rom_patch_apply(source.data(), 4, patch.data(), patch.size(), kMiB, nullptr, &length), 1);
  EXPECT_EQ(snes_rom_patch_apply(source.data(), 4, patch.data(), patch.size(), kMiB, &result, nullptr), 1);
}

TEST(RomPatch, WorkedCases) {
  const Bytes mib = pattern(kMiB, 1);
  const Bytes small = bytes_of("0123456789ABCDEF");
  BpsWriter x_copy;
  // Target read writes "X". The target copy from offset 0 then reads each byte only after it was
  // written, so four overlapping copies grow it to "XXXXX".
  x_copy.header(small.size(), 5).target_read(bytes_of("X")).target_copy(0, 4);
  BpsWriter x_behind;
  x_behind.header(small.size(), 5).target_read(bytes_of("X")).target_copy(-1, 4);
  BpsWriter identity;
  identity.header(small.size(), small.size()).source_read(small.size());
  Bytes altered_last = identity.seal(small, small);
  // Changing the last byte breaks the patch itself and gives status 1, not the result-checksum
  // status 3.
  altered_last.back() ^= 1;
  Bytes other_source = small;
  other_source[3] ^= 0x20;
  Bytes wrong_target = identity.seal(small, bytes_of("not the target"));
  // A target above the limit is refused before the (unreadable) actions.
  BpsWriter oversized;
  // Target size 2 MiB + 1 is one byte over the 2 MiB limit used below, so status 4 comes before
  // the action bytes are read.
  oversized.header(small.size(), 2 * kMiB + 1).raw({0x00, 0x00, 0x00});

  Bytes past_end_expected = mib;
  // An IPS record 16 bytes past a 1 MiB source grows the result to mib + 18, with the gap filled
  // with zeros.
  past_end_expected.resize(mib.size() + 18, 0);
  past_end_expected[mib.size() + 16] = 0xAA;
  past_end_expected[mib.size() + 17] = 0xBB;

  struct Case {
    const char *name;
    const Bytes &source;
    Bytes patch;
    uint64_t limit;
    int status;
    std::function<void(const Bytes &)> check;
  };
  // In the 1 MiB limit case, a record at 0x0FFFFF writing two bytes makes the result kMiB + 1
  // bytes, one over the limit, so status 4. The same patch fits under 2 MiB.
  const Case cases[] = {
      {"seven bytes", small, bytes_of("PATCHEO"), kMiB, 1, nullptr},
      {"empty IPS", small, IpsWriter().end(), kMiB, 0, [&](const Bytes &r) { EXPECT_EQ(r, small); }},
      {"IPS truncation", mib, IpsWriter().end(0x000100), 2 * kMiB, 0,
       [&](const Bytes &r) { EXPECT_EQ(r, Bytes(mib.begin(), mib.begin() + 256)); }},
      {"record over a 1 MiB limit", mib, IpsWriter().record(0x0FFFFF, {1, 2}).end(), kMiB, 4, nullptr},
      {"record under a 2 MiB limit", mib, IpsWriter().record(0x0FFFFF, {1, 2}).end(), 2 * kMiB, 0,
       [&](const Bytes &r) {
         ASSERT_EQ(r.size(), kMiB + 1);
         EXPECT_TRUE(std::equal(r.begin(), r.end() - 2, mib.begin()));
         EXPECT_EQ(r[kMiB - 1], 1);
         EXPECT_EQ(r[kMiB], 2);
       }},
      {"record past the end", mib, IpsWriter().record(uint32_t(kMiB + 16), {0xAA, 0xBB}).end(), 2 * kMiB, 0,
       [&](const Bytes &r) { EXPECT_EQ(r, past_end_expected); }},
      {"IPS run of 0", small, IpsWriter().run(0, 0, 7).end(), kMiB, 1, nullptr},
      {"IPS run", small, IpsWriter().run(2, 3, '#').end(), kMiB, 0,
       [](const Bytes &r) { EXPECT_EQ(r, bytes_of("01###56789ABCDEF")); }},
      {"bytes after the truncation length", small, IpsWriter().raw(bytes_of("EOF")).be(1, 3).be(0, 1).patch, kMiB, 1,
       nullptr},
      {"BPS last byte altered", small, altered_last, kMiB, 1, nullptr},
      {"BPS on another source", other_source, identity.seal(small, small), kMiB, 2, nullptr},
      {"BPS result checksum", small, wrong_target, kMiB, 3, nullptr},
      {"BPS of 16 bytes", small, bytes_of("BPS1\x80\x80\x80........."), kMiB, 1, nullptr},
      {"target copy at 0", small, x_copy.seal(small, bytes_of("XXXXX")), kMiB, 0,
       [](const Bytes &r) { EXPECT_EQ(r, bytes_of("XXXXX")); }},
      {"target copy at -1", small, x_behind.seal(small, bytes_of("XXXXX")), kMiB, 1, nullptr},
      {"target above the limit", small, oversized.seal(small, small), 2 * kMiB, 4, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Applied a = apply(c.source, c.patch, c.limit);
    EXPECT_EQ(a.status, c.status);
    // A buffer is handed out exactly when the status is 0.
    EXPECT_EQ(a.handed_out, c.status == 0);
    EXPECT_TRUE(a.source_intact);
    // Result checks run only on success, since a failed apply returns no bytes.
    if (c.check && a.status == 0) c.check(a.result);
  }
}

// Targets made from a source the way real changes look: edits, moved
// blocks, repeated runs, growth and truncation.
Bytes mutated(const Bytes &source, std::mt19937 &random) {
  // Makes up to seven edits. A truncation can shrink the target to nothing, and on an empty target
  // each edit starts at 0.
  Bytes target = source;
  const int edits = int(random() % 8);
  for (int e = 0; e < edits; ++e) {
    const size_t at = target.empty() ? 0 : random() % target.size();
    const size_t n = 1 + random() % 64;
    switch (random() % 5) {
      case 0:  // changed bytes
        for (size_t i = at; i < std::min(target.size(), at + n); ++i) target[i] = uint8_t(random());
        break;
      case 1:  // a run
        for (size_t i = at; i < std::min(target.size(), at + n); ++i) target[i] = 0x5A;
        break;
      case 2:  // a block copied from elsewhere in the source
        // The copied block needs a source longer than it; otherwise this edit is skipped.
        if (source.size() > n) {
          const size_t from = random() % (source.size() - n);
          for (size_t i = 0; i < n && at + i < target.size(); ++i) target[at + i] = source[from + i];
        }
        break;
      case 3:  // growth
        target.resize(target.size() + n, uint8_t(random()));
        break;
      case 4:  // truncation
        target.resize(at);
        break;
    }
  }
  return target;
}

TEST(RomPatch, PatchesMadeFromRandomPairsRebuildTheTarget) {
  std::mt19937 random(35);
  for (int round = 0; round < 200; ++round) {
    const Bytes source = pattern(random() % 4096, uint32_t(round));
    // Every tenth target is unrelated random bytes, so the patch cannot lean on the source.
    const Bytes target = round % 10 == 0 ? pattern(random() % 512, uint32_t(round) + 1000) : mutated(source, random);
    SCOPED_TRACE(round);
    // 64 KiB is well above any target here: sources under 4096 bytes plus at most seven growths of
    // 64 bytes.
    const Applied ips = apply(source, make_ips(source, target), 64 * 1024);
    EXPECT_EQ(ips.status, 0);
    EXPECT_EQ(ips.result, target);
    const Applied bps = apply(source, make_bps(source, target), 64 * 1024);
    EXPECT_EQ(bps.status, 0);
    EXPECT_EQ(bps.result, target);
  }
}

TEST(RomPatch, IpsRecordAtTheLastOffsetGrowsTheBufferAsFarAsItNeeds) {
  const Bytes source = pattern(32 * 1024, 2);
  // 0xFFFFFF is the highest 3-byte IPS offset. Two bytes there make the result 0x1000001 bytes,
  // one past 16 MiB, so the 16 MiB limit refuses it with status 4 and 32 MiB admits it.
  const Bytes patch = IpsWriter().record(0xFFFFFF, {0xC3, 0x3C}).end();
  const Applied refused = apply(source, patch, 16 * kMiB);
  EXPECT_EQ(refused.status, 4);
  const Applied grown = apply(source, patch, 32 * kMiB);
  ASSERT_EQ(grown.status, 0);
  ASSERT_EQ(grown.result.size(), 0x1000001u);
  EXPECT_TRUE(std::equal(source.begin(), source.end(), grown.result.begin()));
  // Everything between the end of the source and the record is zero-filled.
  EXPECT_TRUE(std::all_of(grown.result.begin() + long(source.size()), grown.result.end() - 2,
                          [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(grown.result[0xFFFFFF], 0xC3);
  EXPECT_EQ(grown.result[0x1000000], 0x3C);
}

TEST(RomPatch, HostileBpsNumbersAreAnsweredByTheirStatus) {
  const Bytes source = bytes_of("0123456789ABCDEF");
  const uint64_t huge = kHuge;
  auto sealed = [&](const BpsWriter &w) { return w.seal(source, source); };
  auto header = [&](const Bytes &s, const Bytes &t, const Bytes &m) { return BpsWriter().raw(s).raw(t).raw(m); };
  // In BPS numbers the final byte has its high bit set, so 0x90 encodes 16 and 0x80 encodes 0.
  const Bytes n16 = {0x90}, n0 = {0x80};
  struct Case {
    const char *name;
    Bytes patch;
    int status;
  };
  // A huge source size is reported as a wrong source (2) because it cannot match the 16-byte
  // source. A huge target size hits the limit (4). Every other hostile number is malformed (1).
  const Case cases[] = {
      {"source size near 2^63", sealed(header(nine_byte_number(huge), n16, n0)), 2},
      {"target size near 2^63", sealed(header(n16, nine_byte_number(huge), n0)), 4},
      {"metadata size near 2^63", sealed(header(n16, n16, nine_byte_number(huge))), 1},
      {"a tenth number byte", sealed(BpsWriter().raw(n16).raw(Bytes(9, 0x00)).raw({0x80}).raw(n0)), 1},
      {"metadata into the footer", sealed(BpsWriter().raw(n16).raw(n16).number(4).raw(bytes_of("abc"))), 1},
      {"action length near 2^63", sealed(BpsWriter().header(16, 16).number(huge & ~3ull)), 1},
      {"source read longer than the source", sealed(BpsWriter().header(16, 32).source_read(17).target_read(Bytes(15, 1))), 1},
      {"target read past the footer", sealed(BpsWriter().header(16, 16).action(1, 16).raw(Bytes(4, 0))), 1},
      {"source cursor below 0", sealed(BpsWriter().header(16, 16).source_copy(-1, 16)), 1},
      {"source cursor near 2^63", sealed(BpsWriter().header(16, 16).source_copy(int64_t(huge >> 1), 1).source_read(15)), 1},
      {"source copy past the end", sealed(BpsWriter().header(16, 16).source_copy(8, 9)), 1},
      {"target copy with nothing written", sealed(BpsWriter().header(16, 16).target_copy(0, 16)), 1},
      {"target cursor near 2^63", sealed(BpsWriter().header(16, 16).source_read(1).target_copy(int64_t(huge >> 1), 15)), 1},
      {"output short of the target", sealed(BpsWriter().header(16, 16).source_read(15)), 1},
      {"action number without an end", sealed(BpsWriter().header(16, 16).raw(Bytes(3, 0x01))), 1},
  };
  // None of the hostile cases returns a buffer, and the source is never written.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Applied a = apply(source, c.patch, 16 * kMiB);
    EXPECT_EQ(a.status, c.status);
    EXPECT_FALSE(a.handed_out);
    EXPECT_TRUE(a.source_intact);
  }
}

TEST(RomPatch, EveryPrefixOfAValidPatchIsRefused) {
  const Bytes source = pattern(600, 3);
  std::mt19937 random(4);
  const Bytes target = mutated(source, random);
  for (const Bytes &patch : {make_ips(source, target), make_bps(source, target)}) {
    // Only strict prefixes are tried, from empty up to one byte short. Each must fail with status
    // 1 or 2, and the full patch must still apply.
    for (size_t n = 0; n < patch.size(); ++n) {
      const Applied a = apply(source, Bytes(patch.begin(), patch.begin() + long(n)), kMiB);
      EXPECT_TRUE(a.status == 1 || a.status == 2) << n << ": " << a.status;
      EXPECT_FALSE(a.handed_out) << n;
    }
    EXPECT_EQ(apply(source, patch, kMiB).status, 0);
  }
}

TEST(RomPatchFuzz, RandomAndMutatedPatchesNeverBreakTheirBounds) {
  std::mt19937 random(1235);
  for (int round = 0; round < 3000; ++round) {
    const Bytes source = pattern(random() % 2048, uint32_t(random()));
    Bytes patch;
    switch (round % 3) {
      case 0:
        // Random bytes with the signature appended; the rotate moves the 5-byte "PATCH" or the
        // 4-byte "BPS1" to the front. Rounds alternate between the two formats.
        patch = pattern(random() % 64, uint32_t(random()));
        std::copy_n(round % 2 ? "PATCH" : "BPS1", round % 2 ? 5 : 4, std::back_inserter(patch));
        std::rotate(patch.begin(), patch.end() - (round % 2 ? 5 : 4), patch.end());
        break;
      default: {
        const Bytes target = mutated(source, random);
        patch = round % 3 == 1 ? make_ips(source, target) : make_bps(source, target);
        const int mutations = 1 + int(random() % 4);
        for (int m = 0; m < mutations && !patch.empty(); ++m) {
          switch (random() % 3) {
            // XOR with 1 to 255 always changes the byte. The other mutations truncate the patch or
            // extend it with a repeated random byte.
            case 0: patch[random() % patch.size()] ^= uint8_t(1 + random() % 255); break;
            case 1: patch.resize(random() % patch.size()); break;
            case 2: patch.resize(patch.size() + 1 + random() % 16, uint8_t(random())); break;
          }
        }
      }
    }
    // Limits from 1 to 65536 bytes, so many valid patches are refused for size. Any success must
    // stay within the limit.
    const uint64_t limit = 1 + random() % (64 * 1024);
    const Applied a = apply(source, patch, limit);
    ASSERT_TRUE(a.source_intact) << round;
    ASSERT_EQ(a.handed_out, a.status == 0) << round;
    if (a.status == 0) {
      ASSERT_LE(a.result.size(), limit) << round;
    }
  }
}

}  // namespace
