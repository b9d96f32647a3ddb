// Save states and rollback buffers. A save state is "SLTR", a version and the
// console stream, then the execution residue and the title's block; with the
// title's identity it is wrapped in the envelope of snapshot_guard. A rollback
// buffer is a memory state, the title's rollback block, its length and the
// execution residue. A load that fails leaves the machine as it was. A state
// file names its cartridge beside it (state_owner.h): loading another
// cartridge's is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint32_t kStateVersion = 11;
inline constexpr uint32_t kStateOldestVersion = 6;
inline constexpr uint32_t kStateFirstVersionWithResidue = 10;
inline constexpr size_t kRollbackTrailerSize = 4 + 18568;  // u32 block length, residue
inline constexpr size_t kRollbackSnapshotBound = 1067148;

bool RtlSaveSnapshot(const char *path);
bool RtlLoadSnapshot(const char *path);
// Bytes written, with a null buffer the bytes needed; 0 on failure.
size_t RtlSaveSnapshotToMemory(uint8_t *buffer, size_t capacity);
bool RtlLoadSnapshotFromMemory(const uint8_t *data, size_t size);

size_t RtlRollbackSaveToMemory(uint8_t *buffer, size_t capacity);
bool RtlRollbackLoadFromMemory(const uint8_t *data, size_t size);
// A capacity every rollback buffer of the running machine fits in.
size_t RtlRollbackSnapshotBound();

// Size of a version-10 state without the title's blocks (8 + console stream).
size_t RtlSnapshotGuestSize(uint32_t *version);
// Saves with the S-DSP output ring taken as empty, so the bytes do not depend
// on buffered audio; the real ring is put back afterwards.
bool RtlSaveSnapshotRingBlanked(const char *path);
size_t RtlNetplaySnapshotToMemory(uint8_t *buffer, size_t capacity);
// The part of a rollback buffer of that size before its residue.
size_t RtlNetplaySnapshotHashedBytes(size_t size);

// While held, a refused load's "[savestate]" line is kept for the caller,
// which completes it with what became of the file, instead of printed.
void RtlHoldStateRefusals(bool hold);
// The last line kept while held, without its prefix; "" when none.
const char *RtlHeldStateRefusal();
// Why the last RtlLoadSnapshot refused its file, in a few words that fit a
// message on screen beside the slot's name ("other cart", "damaged", "SRAM
// size", "not a file", "no file", "unreadable"); null after a load, or when
// the title vetoed it.
const char *RtlStateLoadRefusal();
// Why the last RtlSaveSnapshot failed, in as few words (WriteFailureWords of
// the file that could not be written: "disk full", "not a file", ...; "no
// state" when the machine gave none); null after a save, or when the title
// vetoed it.
const char *RtlStateSaveFailure();

// + 1 after every successful full load and every console reset (RtlReset).
uint64_t RtlStateGeneration();

// Drops the scratch buffers and puts the counters back (tests).
void rtl_savestate_reset();
