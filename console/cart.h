// The cartridge: ROM image, battery RAM and the one coprocessor of its board
// type; answers the bus under the board's memory map. Also the ROM loader
// that reads the internal header and decides the board type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/saveload_stream.h"

struct Snes;
struct SuperFx;
struct Cx4;
struct Dsp1;
struct Sa1;
struct Sdd1;

constexpr uint8_t kCartUnknown = 0;  // nothing loaded: reads 0, writes ignored
constexpr uint8_t kCartLorom = 1;
constexpr uint8_t kCartHirom = 2;
constexpr uint8_t kCartSuperFx = 3;
constexpr uint8_t kCartCx4 = 4;
constexpr uint8_t kCartDsp1 = 5;       // DSP-1 on a low-mapped board
constexpr uint8_t kCartDsp1Hirom = 6;  // DSP-1 on a high-mapped board
constexpr uint8_t kCartSa1 = 7;
constexpr uint8_t kCartSdd1 = 8;

// Refused below this; the loader also pads every image up to at least this.
constexpr uint32_t kCartMinRomSize = 0x8000;
// Images above this are loaded only up to it: the 24-bit bus reaches no more.
constexpr uint32_t kCartMaxRomSize = 0x1000000;
// A 512-byte copier header in front of the image is dropped by the loader.
constexpr uint32_t kCartCopierHeaderSize = 512;
// The largest file the loader maps whole: the largest cartridge behind a
// copier header. Anything larger is not a cartridge image.
constexpr uint64_t kCartMaxImageFileSize = uint64_t{kCartMaxRomSize} + kCartCopierHeaderSize;
// Battery RAM from a header is capped here: no board's map reaches further.
constexpr uint32_t kCartMaxRamSize = 0x100000;

// What tells one cartridge from another, from the internal header the loader
// chose: its title (as CartHeader shows it), map mode byte and checksum.
struct CartIdentity {
  bool known;  // false until an image was loaded through snes_loadRom
  char title[22];
  uint8_t mapMode;
  uint16_t checksum;
};

struct Cart {
  Snes *snes;
  uint8_t type;
  // Never null: without an image it points at a shared zero page and romSize
  // is 0. A few bytes past romSize are readable so a word or long pointer
  // read at the last ROM byte stays inside the buffer.
  uint8_t *rom;
  uint32_t romSize;     // a power of two when loaded through snes_loadRom
  uint32_t loadedSize;  // image length before padding
  uint8_t *ram;         // null when there is none
  uint32_t ramSize;
  // Read before every coprocessor access: the console's masterClock until the
  // runtime points it at its block-start clock.
  const uint64_t *masterClockSource;
  uint32_t cpuBusAddress;  // bank << 16 | offset of the last main-CPU access
  SuperFx *superfx;
  Cx4 *cx4;
  Dsp1 *dsp1;
  Sa1 *sa1;
  Sdd1 *sdd1;
  CartIdentity identity;
};

// One internal-header candidate of an image. Sizes are kept in 64 bits: the
// header's shift counts are outside input and may be nonsense.
struct CartHeader {
  uint8_t kind;      // 0 not read, 1 plain, 2 only the chip sub-type, 3 extended
  char title[22];    // 21 characters, non-printable bytes shown as "."
  uint8_t speed;     // high nibble of $FFD5
  uint8_t map;       // low nibble of $FFD5
  uint8_t coprocessor;  // high nibble of $FFD6
  uint8_t chips;        // low nibble of $FFD6
  uint64_t romSize;
  uint64_t ramSize;
  uint8_t region;
  uint8_t maker;
  uint8_t version;
  uint16_t checksumComplement;
  uint16_t checksum;
  char makerCode[3];  // extended header only
  char gameCode[5];   // extended header only
  uint64_t flashSize;
  uint64_t expansionRamSize;
  uint8_t specialVersion;
  uint8_t subType;    // $FFBF
  bool pal;
  uint8_t mappingGuess;  // kCartLorom below file offset $9000, else kCartHirom
  int16_t score;
  // Reads as a cartridge's header (the rule is beside the scoring); an image
  // with no such candidate is refused.
  bool plausible;
};

// The name of a board type ("unknown" beyond the known ones).
const char *cart_typeName(uint8_t type);
// Why a file of this many bytes is refused as a cartridge image ("is empty",
// "is larger than ..."), or null when its size is fine.
const char *cart_image_size_refusal(uint64_t size);

Cart *cart_init(Snes *snes);
void cart_free(Cart *cart);
// Resets each chip, which then counts itself synced to the clock source.
void cart_reset(Cart *cart);
// Copies size bytes of image as the ROM; ramSize <= 0 means no battery RAM.
void cart_load(Cart *cart, uint8_t type, const uint8_t *image, uint32_t size, int32_t ramSize);
void cart_saveload(Cart *cart, SaveLoadStream *stream);
// After a successful state load: the chips whose blocks carry no time of
// their own (Cx4, DSP-1) take the loaded master clock as their last sync;
// the SA-1's loaded clock is kept within a frame of it.
void cart_after_state_load(Cart *cart, uint64_t masterTime);
void cart_sync_coprocessors(Cart *cart, uint64_t masterTime);
// The board's coprocessor signals an interrupt to the main CPU (no side effect).
bool cart_coprocessor_irq_pending(const Cart *cart);
void cart_set_master_clock_source(Cart *cart, const uint64_t *source);
void cart_note_cpu_bus(Cart *cart, uint8_t bank, uint16_t offset);

uint8_t cart_read(Cart *cart, uint8_t bank, uint16_t offset);
void cart_write(Cart *cart, uint8_t bank, uint16_t offset, uint8_t value);
// A direct pointer into ROM (never into RAM), or null where no ROM is mapped.
uint8_t *cart_getRomPtr(Cart *cart, uint8_t bank, uint16_t offset);

// Reads the header candidate at file offset `offset` and scores it.
CartHeader cart_readHeader(const uint8_t *image, uint32_t size, uint32_t offset);
// Why snes_loadRom refuses the image ("image too small (5 bytes)", "no
// cartridge header found (is this a cartridge image?)"), told without a
// console and without a word on any output; null when its header is taken.
// The text lasts until the next call.
const char *cart_image_refusal(const uint8_t *image, uint32_t size);
// Loads an image into the console's cartridge; false (cartridge untouched)
// when it is refused.
bool snes_loadRom(Snes *snes, const uint8_t *image, uint32_t size);
// Why the last snes_loadRom call refused its image ("image too small (5
// bytes)", ...); empty after a load, or when the refusal was not the image's.
const char *cart_load_refusal();
