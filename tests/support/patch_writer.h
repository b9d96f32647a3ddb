// Writers of IPS and BPS patches, record by record or action by action, and
// patch makers that turn a source and a target image into a patch between
// them using every record and action kind.
#pragma once

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "base/crc32.h"

namespace patch_test {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes_of(const char *s) { return Bytes(s, s + std::strlen(s)); }

inline void put_le32(Bytes &out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// IPS: "PATCH", records, "EOF" and an optional truncation length.
struct IpsWriter {
  Bytes patch = bytes_of("PATCH");

  IpsWriter &raw(const Bytes &bytes) {
    patch.insert(patch.end(), bytes.begin(), bytes.end());
    return *this;
  }
  IpsWriter &be(uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) patch.push_back(uint8_t(value >> (8 * i)));
    return *this;
  }
  IpsWriter &record(uint32_t offset, const Bytes &data) { return be(offset, 3).be(uint32_t(data.size()), 2).raw(data); }
  IpsWriter &run(uint32_t offset, uint32_t count, uint8_t fill) { return be(offset, 3).be(0, 2).be(count, 2).be(fill, 1); }
  Bytes end() const { return IpsWriter(*this).raw(bytes_of("EOF")).patch; }
  Bytes end(uint32_t truncate_to) const { return IpsWriter(*this).raw(bytes_of("EOF")).be(truncate_to, 3).patch; }
};

// BPS: "BPS1", the header, actions; seal() appends the three checksums.
struct BpsWriter {
  Bytes patch = bytes_of("BPS1");

  BpsWriter &number(uint64_t value) {
    for (;;) {
      const uint8_t low = value & 0x7F;
      value >>= 7;
      if (value == 0) {
        patch.push_back(0x80 | low);
        return *this;
      }
      patch.push_back(low);
      --value;
    }
  }
  BpsWriter &raw(const Bytes &bytes) {
    patch.insert(patch.end(), bytes.begin(), bytes.end());
    return *this;
  }
  BpsWriter &header(uint64_t source_size, uint64_t target_size, const char *metadata = "") {
    return number(source_size).number(target_size).number(std::strlen(metadata)).raw(bytes_of(metadata));
  }
  BpsWriter &action(int command, uint64_t length) { return number((length - 1) << 2 | uint64_t(command)); }
  BpsWriter &signed_number(int64_t delta) {
    return number(uint64_t(delta < 0 ? -delta : delta) << 1 | (delta < 0 ? 1 : 0));
  }
  BpsWriter &source_read(uint64_t length) { return action(0, length); }
  BpsWriter &target_read(const Bytes &bytes) { return action(1, bytes.size()).raw(bytes); }
  BpsWriter &source_copy(int64_t delta, uint64_t length) { return action(2, length).signed_number(delta); }
  BpsWriter &target_copy(int64_t delta, uint64_t length) { return action(3, length).signed_number(delta); }

  Bytes seal(uint32_t source_crc, uint32_t target_crc) const {
    Bytes out = patch;
    put_le32(out, source_crc);
    put_le32(out, target_crc);
    put_le32(out, crc32_compute(out.data(), out.size()));
    return out;
  }
  Bytes seal(const Bytes &source, const Bytes &target) const {
    return seal(crc32_compute(source.data(), source.size()), crc32_compute(target.data(), target.size()));
  }
};

// An IPS patch from source to target: a run record for eight or more equal
// changed bytes, data records for the rest, the truncation length when the
// target is shorter. Images stay below the offset that spells "EOF".
inline Bytes make_ips(const Bytes &source, const Bytes &target) {
  IpsWriter w;
  auto old_byte = [&](size_t i) { return i < source.size() ? source[i] : uint8_t(0); };
  auto changed = [&](size_t i) { return target[i] != old_byte(i) || (i + 1 == target.size() && i >= source.size()); };
  for (size_t i = 0; i < target.size();) {
    if (!changed(i)) {
      ++i;
      continue;
    }
    size_t same = 1;
    while (i + same < target.size() && same < 0xFFFF && target[i + same] == target[i]) ++same;
    if (same >= 8) {
      w.run(uint32_t(i), uint32_t(same), target[i]);
      i += same;
      continue;
    }
    size_t end = i + 1;
    while (end < target.size() && end - i < 0xFFFF && changed(end)) ++end;
    w.record(uint32_t(i), Bytes(target.begin() + long(i), target.begin() + long(end)));
    i = end;
  }
  return target.size() < source.size() ? w.end(uint32_t(target.size())) : w.end();
}

// A BPS patch from source to target: source reads where the bytes stay,
// target copies for repeats, source copies for moved blocks of four or more
// bytes and target reads for the rest.
inline Bytes make_bps(const Bytes &source, const Bytes &target) {
  BpsWriter w;
  w.header(source.size(), target.size(), "made by the test");
  std::unordered_map<uint32_t, size_t> blocks;  // first source offset of each 4-byte block
  auto key = [](const Bytes &b, size_t i) { return uint32_t(b[i]) | b[i + 1] << 8 | b[i + 2] << 16 | uint32_t(b[i + 3]) << 24; };
  for (size_t i = 0; i + 4 <= source.size(); ++i) blocks.emplace(key(source, i), i);
  int64_t source_cursor = 0, target_cursor = 0;
  Bytes literal;
  auto flush = [&] {
    if (!literal.empty()) w.target_read(literal);
    literal.clear();
  };
  for (size_t i = 0; i < target.size();) {
    size_t n = 0;
    while (i + n < target.size() && i + n < source.size() && source[i + n] == target[i + n]) ++n;
    if (n >= 4) {
      flush();
      w.source_read(n);
      i += n;
      continue;
    }
    n = 0;
    while (i > 0 && i + n < target.size() && target[i + n] == target[i - 1 + n]) ++n;
    if (n >= 4) {
      flush();
      w.target_copy(int64_t(i - 1) - target_cursor, n);
      target_cursor = int64_t(i - 1 + n);
      i += n;
      continue;
    }
    if (i + 4 <= target.size()) {
      if (auto found = blocks.find(key(target, i)); found != blocks.end()) {
        size_t from = found->second;
        n = 0;
        while (i + n < target.size() && from + n < source.size() && source[from + n] == target[i + n]) ++n;
        flush();
        w.source_copy(int64_t(from) - source_cursor, n);
        source_cursor = int64_t(from + n);
        i += n;
        continue;
      }
    }
    literal.push_back(target[i++]);
  }
  flush();
  return w.seal(source, target);
}

}  // namespace patch_test
