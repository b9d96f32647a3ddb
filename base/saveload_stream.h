// One stream interface through which every component both saves and loads
// its state: a single saveload routine per component serves both directions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct SaveLoadStream;

// On save copies data into the stream, on load fills data from it. Once the
// stream has failed, every later transfer does nothing.
using SaveLoadTransferFn = void (*)(SaveLoadStream *stream, void *data, size_t size);
// Load only: reads size bytes offset bytes ahead without consuming them.
using SaveLoadPeekFn = bool (*)(SaveLoadStream *stream, size_t offset, void *dst, size_t size);

struct SaveLoadStream {
  SaveLoadTransferFn transfer;
  SaveLoadPeekFn peek;
};

struct FileSaveLoadStream {
  SaveLoadStream base;
  FILE *file;
  uint8_t is_save;
  uint8_t failed;
};

// A null buffer on save only counts: the position measures the state's size.
struct MemorySaveLoadStream {
  SaveLoadStream base;
  uint8_t *buffer;
  size_t capacity;
  size_t position;
  uint8_t is_save;
  uint8_t failed;
};

FileSaveLoadStream file_saveload_stream(FILE *file, bool is_save);
MemorySaveLoadStream memory_saveload_stream(uint8_t *buffer, size_t capacity, size_t position, bool is_save);

void RtlStateStreamFail(SaveLoadStream *stream);
bool RtlStateStreamFailed(const SaveLoadStream *stream);
// Bytes left to read; -1 on save, after a failure or for an unknown stream.
int64_t RtlStateBytesRemaining(SaveLoadStream *stream);

// The one call components make: stream->transfer over a whole object.
template <typename T>
inline void saveload_transfer(SaveLoadStream *stream, T &value) {
  stream->transfer(stream, &value, sizeof value);
}
