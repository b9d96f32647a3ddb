// IPS and BPS patches of a cartridge image, applied in memory under a size
// limit with every check the formats carry. Nothing is printed: the outcome
// is a status code with a fixed text.
#pragma once

#include <cstdint>

enum RomPatchStatus : int {
  kRomPatchOk = 0,
  kRomPatchInvalid = 1,
  kRomPatchWrongSource = 2,
  kRomPatchBadResult = 3,
  kRomPatchTooLarge = 4,
  kRomPatchOutOfMemory = 5,
};

// 1 for an IPS patch, 2 for a BPS patch, 0 for neither.
int snes_rom_patch_detect(const uint8_t *patch, uint64_t length);

// Patches the source into a new buffer of at most size_limit bytes. On
// kRomPatchOk *result is a buffer the caller frees with free() (it may be
// longer than *result_length); on any other status *result is null and
// *result_length 0. The source is never written.
int snes_rom_patch_apply(const uint8_t *source, uint64_t source_length, const uint8_t *patch, uint64_t patch_length,
                         uint64_t size_limit, uint8_t **result, uint64_t *result_length);

const char *snes_rom_patch_status_text(int status);
