/*
 * Backs the stream interface with either a FILE or a memory buffer. Each record begins with its
 * SaveLoadStream, whose two function pointers the factories fill, so each callback casts the base
 * pointer back to its full record. The free functions at the end tell the two kinds apart by
 * comparing transfer with the two callbacks. A transfer that moves fewer bytes than asked sets
 * failed, and both kinds then skip every later transfer, so a whole saveload pass can run and be
 * checked once at the end.
 */
#include "base/saveload_stream.h"

#include <cstdint>
#include <cstring>

namespace {

// This is the largest value a 32-bit long holds; peek keeps start plus offset within it, so the
// sum never overflows a long.
constexpr long kMaxFilePosition = 0x7FFFFFFF;

void file_transfer(SaveLoadStream *stream, void *data, size_t size) {
  auto *f = reinterpret_cast<FileSaveLoadStream *>(stream);
  if (f->failed || size == 0) return;
  const size_t moved = f->is_save ? std::fwrite(data, 1, size, f->file) : std::fread(data, 1, size, f->file);
  if (moved != size) f->failed = 1;
}

bool file_peek(SaveLoadStream *stream, size_t offset, void *dst, size_t size) {
  auto *f = reinterpret_cast<FileSaveLoadStream *>(stream);
  if (f->is_save || f->failed) return false;
  const long start = std::ftell(f->file);
  if (start < 0 || offset > size_t(kMaxFilePosition - start)) return false;
  if (std::fseek(f->file, start + long(offset), SEEK_SET) != 0) return false;
  const size_t got = std::fread(dst, 1, size, f->file);
  // Seeks back even after a short read, so the next transfer starts where it would have. A failed
  // seek makes the peek false without marking the stream failed.
  const bool back = std::fseek(f->file, start, SEEK_SET) == 0;
  return got == size && back;
}

void memory_transfer(SaveLoadStream *stream, void *data, size_t size) {
  auto *m = reinterpret_cast<MemorySaveLoadStream *>(stream);
  if (m->failed) return;
  // A save without a buffer only measures, so it has no capacity to pass.
  const bool counting = m->is_save && m->buffer == nullptr;
  // The first test keeps position plus size from wrapping. A counting save skips the capacity
  // test, so it can measure any size up to SIZE_MAX.
  if (size > SIZE_MAX - m->position || (!counting && m->position + size > m->capacity)) {
    m->failed = 1;
    return;
  }
  if (!counting && size != 0) {
    if (m->is_save)
      std::memcpy(m->buffer + m->position, data, size);
    else
      std::memcpy(data, m->buffer + m->position, size);
  }
  m->position += size;
}

bool memory_peek(SaveLoadStream *stream, size_t offset, void *dst, size_t size) {
  auto *m = reinterpret_cast<MemorySaveLoadStream *>(stream);
  if (m->is_save || m->failed || m->buffer == nullptr) return false;
  // Checked as differences, never as sums. Example: with capacity 16, position 10 and offset 4,
  // size may be at most 2.
  if (offset > m->capacity - m->position || size > m->capacity - m->position - offset) return false;
  std::memcpy(dst, m->buffer + m->position + offset, size);
  return true;
}

}  // namespace

FileSaveLoadStream file_saveload_stream(FILE *file, bool is_save) {
  return FileSaveLoadStream{{file_transfer, file_peek}, file, uint8_t(is_save), 0};
}

MemorySaveLoadStream memory_saveload_stream(uint8_t *buffer, size_t capacity, size_t position, bool is_save) {
  return MemorySaveLoadStream{{memory_transfer, memory_peek}, buffer, capacity, position, uint8_t(is_save), 0};
}

void RtlStateStreamFail(SaveLoadStream *stream) {
  if (stream->transfer == file_transfer)
    reinterpret_cast<FileSaveLoadStream *>(stream)->failed = 1;
  else if (stream->transfer == memory_transfer)
    reinterpret_cast<MemorySaveLoadStream *>(stream)->failed = 1;
}

bool RtlStateStreamFailed(const SaveLoadStream *stream) {
  if (stream->transfer == file_transfer) return reinterpret_cast<const FileSaveLoadStream *>(stream)->failed;
  if (stream->transfer == memory_transfer) return reinterpret_cast<const MemorySaveLoadStream *>(stream)->failed;
  return false;
}

int64_t RtlStateBytesRemaining(SaveLoadStream *stream) {
  if (stream->transfer == memory_transfer) {
    auto *m = reinterpret_cast<MemorySaveLoadStream *>(stream);
    if (m->is_save || m->failed) return -1;
    return int64_t(m->capacity - m->position);
  }
  if (stream->transfer == file_transfer) {
    auto *f = reinterpret_cast<FileSaveLoadStream *>(stream);
    if (f->is_save || f->failed) return -1;
    // Measures by seeking to the end and then back to where reading stands.
    const long start = std::ftell(f->file);
    if (start < 0 || std::fseek(f->file, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(f->file);
    if (std::fseek(f->file, start, SEEK_SET) != 0 || end < start) return -1;
    return int64_t(end - start);
  }
  return -1;
}
