/*
 * Applies an IPS or BPS patch to a cartridge image in memory, building the result in a zero-filled
 * buffer that never grows past the caller's size limit. snes_rom_patch_apply clears the outputs,
 * checks the arguments and picks apply_ips or apply_bps by signature. Each builds a PatchBuffer,
 * and hand_out releases its memory to the caller only when every check has passed, so any earlier
 * return frees it. IPS writes records over a copy of the source and can extend or truncate it. BPS
 * checks three CRC-32 sums and rebuilds the target from the actions that run_bps_actions carries
 * out.
 */
#include "mods/rom_patch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/bps_reader.h"
#include "base/crc32.h"
#include "base/le_bytes.h"

namespace {

// Every patch is at least this long; for IPS that is the signature plus the three-byte EOF marker.
constexpr uint64_t kMinPatchLength = 8;
constexpr uint64_t kIpsSignatureLength = 5;
constexpr uint64_t kIpsRecordHeader = 5;  // 24-bit offset, 16-bit size
constexpr uint64_t kIpsRunHeader = 3;     // 16-bit count, fill byte
constexpr uint64_t kIpsMarkerLength = 3;  // "EOF", and the optional truncation length
constexpr uint64_t kBpsSignatureLength = 4;
// The signature plus the 12-byte footer of three CRC-32 values: source, target and patch, in that
// order.
constexpr uint64_t kBpsMinLength = 16;
constexpr uint64_t kBpsFooterLength = 12;
// Where allocate starts doubling, unless the limit is lower.
constexpr uint64_t kInitialCapacity = 32768;

// Big-endian readers for the IPS 16-bit sizes and 24-bit offsets.
uint32_t be16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be24(const uint8_t *p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

// The working buffer: zero-filled, never larger than the size limit.
class PatchBuffer {
 public:
  uint8_t *data() const { return bytes_.get(); }
  uint64_t capacity() const { return capacity_; }

  // Capacity doubles from 32 KiB until it holds `needed` (at least 1),
  // stopping at the limit. False when out of memory.
  bool allocate(uint64_t needed, uint64_t limit) {
    // Example: needed 100000 under a 1 MiB limit goes 32768, 65536, 131072. A limit of 1000 skips
    // the loop, and the min gives exactly 1000. The ternary keeps 2 * capacity from overflowing
    // near the limit.
    uint64_t capacity = kInitialCapacity;
    while (capacity < needed && capacity < limit) capacity = capacity > limit - capacity ? limit : 2 * capacity;
    return resize(std::min(capacity, limit));
  }

  // Grows to the larger of `needed` and twice the capacity, capped at the
  // limit (needed <= limit, and the capacity never passes it); the new bytes
  // are zero.
  bool grow(uint64_t needed, uint64_t limit) {
    if (needed <= capacity_) return true;
    // Example: capacity 32768 and needed 40000 resizes to 65536, while needed 100000 resizes to
    // 100000. The subtraction relies on capacity_ never exceeding limit.
    const uint64_t doubled = capacity_ > limit - capacity_ ? limit : 2 * capacity_;
    return resize(std::max(needed, doubled));
  }

  uint8_t *release() { return bytes_.release(); }

 private:
  bool resize(uint64_t capacity) {
    // realloc is never asked for zero bytes, whose null result would read as a failure.
    const size_t size = size_t(std::max<uint64_t>(capacity, 1));
    auto *bytes = static_cast<uint8_t *>(std::realloc(bytes_.get(), size));
    // On failure the old block still belongs to bytes_ and is freed with it.
    if (!bytes) return false;
    (void)bytes_.release();
    // realloc has already taken over the old block, so it is dropped from bytes_ without being
    // freed before the new pointer is owned.
    bytes_.reset(bytes);
    // Zeroing only the growth keeps every byte past what was written zero, so an IPS record beyond
    // the current end leaves zeros in the gap.
    if (capacity > capacity_) std::memset(bytes + capacity_, 0, size_t(capacity - capacity_));
    capacity_ = capacity;
    return true;
  }

  struct Free {
    void operator()(uint8_t *p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> bytes_;
  uint64_t capacity_ = 0;
};

// The whole capacity passes to the caller, and length may be shorter than the block.
int hand_out(PatchBuffer &buffer, uint64_t length, uint8_t **result, uint64_t *result_length) {
  *result = buffer.release();
  *result_length = length;
  return kRomPatchOk;
}

int apply_ips(const uint8_t *source, uint64_t source_length, const uint8_t *patch, uint64_t patch_length,
              uint64_t limit, uint8_t **result, uint64_t *result_length) {
  // The source copy must fit under the limit before any record is read.
  if (limit < source_length) return kRomPatchTooLarge;
  PatchBuffer buffer;
  if (!buffer.allocate(source_length, limit)) return kRomPatchOutOfMemory;
  if (source_length) std::memcpy(buffer.data(), source, size_t(source_length));
  // Records only raise this length, and the EOF truncation only lowers it.
  uint64_t length = source_length;

  uint64_t at = kIpsSignatureLength;
  // Three bytes must remain for either a marker or a record start. The caller's minimum of 8 keeps
  // the first subtraction from wrapping, and each record is bounds-checked before at moves past
  // it.
  while (patch_length - at >= kIpsMarkerLength) {
    const uint8_t *record = patch + at;
    const uint64_t left = patch_length - at;
    // A record whose offset bytes spell EOF is always taken as the end marker. Exactly three bytes
    // after it are a 24-bit truncation length, applied only when it is shorter than the result;
    // any other trailing count is invalid.
    if (std::memcmp(record, "EOF", kIpsMarkerLength) == 0) {
      const uint64_t after = left - kIpsMarkerLength;
      if (after == kIpsMarkerLength) length = std::min<uint64_t>(be24(record + kIpsMarkerLength), length);
      else if (after != 0) return kRomPatchInvalid;
      return hand_out(buffer, length, result, result_length);
    }
    if (left < kIpsRecordHeader) return kRomPatchInvalid;
    const uint64_t offset = be24(record);
    uint64_t size = be16(record + 3);
    // A size of zero marks a run: a 16-bit count and one fill byte follow the header. Example: 01
    // 00 00 00 00 00 10 FF writes sixteen 0xFF bytes at 0x010000 and advances eight bytes.
    const bool run = size == 0;
    if (run) {
      if (left - kIpsRecordHeader < kIpsRunHeader) return kRomPatchInvalid;
      size = be16(record + kIpsRecordHeader);
      if (size == 0) return kRomPatchInvalid;
    } else if (left - kIpsRecordHeader < size) {
      return kRomPatchInvalid;
    }
    // The sum cannot overflow, since it is at most 0xFFFFFF + 0xFFFF.
    if (offset + size > limit) return kRomPatchTooLarge;
    if (!buffer.grow(offset + size, limit)) return kRomPatchOutOfMemory;
    if (run) std::memset(buffer.data() + offset, record[kIpsRecordHeader + 2], size_t(size));
    else std::memcpy(buffer.data() + offset, record + kIpsRecordHeader, size_t(size));
    length = std::max(length, offset + size);
    at += kIpsRecordHeader + (run ? kIpsRunHeader : size);
  }
  // Fewer than three bytes are left and no EOF was seen, so the patch is cut short.
  return kRomPatchInvalid;
}

// Runs the actions into the target; false when any breaks its bounds.
bool run_bps_actions(BpsReader &reader, const uint8_t *source, uint64_t source_length, uint8_t *target,
                     uint64_t target_size, uint64_t *output) {
  // *output is the write position, and SourceRead copies from the same offset of the source.
  // SourceCopy and TargetCopy keep their own cursors, which reader.move_cursor updates against the
  // bound it is given.
  uint64_t source_cursor = 0, target_cursor = 0;
  while (reader.at < reader.end) {
    BpsAction action{};
    if (!reader.action(&action)) return false;
    const uint64_t length = action.length;
    uint8_t *out = target + *output;
    // Checked before every command, so no action writes past target_size and *output never exceeds
    // it.
    if (length > target_size - *output) return false;
    switch (action.command) {
      case BpsCommand::kSourceRead:
        if (*output > source_length || length > source_length - *output) return false;
        std::memcpy(out, source + *output, size_t(length));
        break;
      case BpsCommand::kTargetRead:
        // TargetRead bytes come from the patch stream itself, which must still hold them before
        // the footer.
        if (length > uint64_t(reader.end - reader.at)) return false;
        std::memcpy(out, reader.at, size_t(length));
        reader.at += length;
        break;
      case BpsCommand::kSourceCopy:
        if (!reader.move_cursor(&source_cursor, source_length) || length > source_length - source_cursor)
          return false;
        std::memcpy(out, source + source_cursor, size_t(length));
        source_cursor += length;
        break;
      case BpsCommand::kTargetCopy:
        // The cursor must stay below what has been written so far.
        if (*output == 0 || !reader.move_cursor(&target_cursor, *output - 1)) return false;
        // Byte by byte: an overlapping copy repeats what it has just written.
        for (uint64_t i = 0; i < length; ++i) out[i] = target[target_cursor + i];
        // Example: with output 1 holding 'A', cursor 0 and length 4, the copy writes AAAA, and the
        // cursor then points past the copied run.
        target_cursor += length;
        break;
    }
    *output += length;
  }
  return true;
}

int apply_bps(const uint8_t *source, uint64_t source_length, const uint8_t *patch, uint64_t patch_length,
              uint64_t limit, uint8_t **result, uint64_t *result_length) {
  // Too short to hold the signature, the size numbers and the footer.
  if (patch_length <= kBpsMinLength) return kRomPatchInvalid;
  const uint8_t *footer = patch + patch_length - kBpsFooterLength;
  // The patch's own CRC is checked first, so a damaged patch is reported as invalid rather than as
  // one made for a different source.
  if (crc32_compute(patch, size_t(patch_length - 4)) != le_get<uint32_t>(footer + 8)) return kRomPatchInvalid;
  BpsReader reader{patch + kBpsSignatureLength, footer};
  uint64_t source_size = 0, target_size = 0, metadata_size = 0;
  if (!reader.number(&source_size) || !reader.number(&target_size) || !reader.number(&metadata_size) ||
      metadata_size > uint64_t(reader.end - reader.at))
    return kRomPatchInvalid;
  // Metadata is skipped unread, once its length has been checked against what remains.
  reader.at += metadata_size;
  // Both the declared source size and the source's CRC must match.
  if (source_size != source_length || crc32_compute(source, size_t(source_length)) != le_get<uint32_t>(footer))
    return kRomPatchWrongSource;
  if (target_size > limit) return kRomPatchTooLarge;
  PatchBuffer buffer;
  if (!buffer.allocate(target_size, limit)) return kRomPatchOutOfMemory;
  uint64_t output = 0;
  // The actions must fill the target exactly; a stream that ends early leaves it short and is
  // invalid.
  if (!run_bps_actions(reader, source, source_length, buffer.data(), target_size, &output) || output != target_size)
    return kRomPatchInvalid;
  // A well-formed run whose output still fails the target CRC.
  if (crc32_compute(buffer.data(), size_t(target_size)) != le_get<uint32_t>(footer + 4)) return kRomPatchBadResult;
  return hand_out(buffer, target_size, result, result_length);
}

}  // namespace

// Checks only the signature and the minimum length, so a result of 1 or 2 does not promise that
// apply succeeds.
int snes_rom_patch_detect(const uint8_t *patch, uint64_t length) {
  if (!patch) return 0;
  if (length >= kMinPatchLength && std::memcmp(patch, "PATCH", kIpsSignatureLength) == 0) return 1;
  if (length >= kBpsMinLength && std::memcmp(patch, "BPS1", kBpsSignatureLength) == 0) return 2;
  return 0;
}

int snes_rom_patch_apply(const uint8_t *source, uint64_t source_length, const uint8_t *patch, uint64_t patch_length,
                         uint64_t size_limit, uint8_t **result, uint64_t *result_length) {
  // The outputs are cleared first, so every failure leaves null and 0, even when the other output
  // pointer is missing.
  if (result) *result = nullptr;
  if (result_length) *result_length = 0;
  if (!result_length || !result || !source || !patch || size_limit == 0) return kRomPatchInvalid;
  if (patch_length < kMinPatchLength) return kRomPatchInvalid;
  // IPS is tried before BPS, and patch_length >= 8 already holds for both.
  if (std::memcmp(patch, "PATCH", kIpsSignatureLength) == 0)
    return apply_ips(source, source_length, patch, patch_length, size_limit, result, result_length);
  if (patch_length >= kBpsMinLength && std::memcmp(patch, "BPS1", kBpsSignatureLength) == 0)
    return apply_bps(source, source_length, patch, patch_length, size_limit, result, result_length);
  return kRomPatchInvalid;
}

// Returns static strings, and codes outside the enum get a generic text.
const char *snes_rom_patch_status_text(int status) {
  switch (status) {
    case kRomPatchOk: return "ok";
    case kRomPatchInvalid: return "patch is not a valid IPS or BPS file";
    case kRomPatchWrongSource: return "patch was made for a different source ROM";
    case kRomPatchBadResult: return "patched result failed its own checksum";
    case kRomPatchTooLarge: return "patched result exceeds the size limit";
    case kRomPatchOutOfMemory: return "out of memory";
    default: return "unknown patch error";
  }
}
