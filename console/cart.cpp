#include "console/cart.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "base/util.h"
#include "console/snes.h"
#include "coprocessors/cx4.h"
#include "coprocessors/dsp1.h"
#include "coprocessors/sa1.h"
#include "coprocessors/sdd1.h"
#include "coprocessors/superfx.h"

namespace {

// Bytes readable past the end of every ROM buffer: the runtime reads words
// and 24-bit pointers straight through ROM pointers.
constexpr uint32_t kRomTail = 16;

// The ROM of an empty cartridge: a bank's worth, so a pointer standing for
// a bank's start can be read to the bank's end.
uint8_t s_zero_rom[0x10000 + kRomTail];

constexpr const char *kTypeNames[] = {"unknown", "lorom", "hirom", "superfx", "cx4", "dsp1", "dsp1_hirom", "sa1", "sdd1"};

// The one title admitted on a high-mapped DSP-1 board (the whole 21
// characters), and the titles that force the S-DD1 board (as prefixes).
constexpr const char *kDsp1HiromTitles[] = {"SUPER BASES LOADED 2 "};
struct TitlePrefix {
  const char *text;
  size_t length;
};
constexpr TitlePrefix kSdd1Titles[] = {
    {"STAR OCEAN", 10}, {"STREET FIGHTER ALPHA2", 21}, {"STREET FIGHTER ZERO2", 20}};

// Header positions in the file, in the order they are tried; two of them sit
// behind a 512-byte copier header.
struct HeaderCandidate {
  uint32_t offset;
  bool copierHeader;
};
constexpr HeaderCandidate kHeaderCandidates[] = {{0x7FC0, false}, {0x81C0, true}, {0xFFC0, false}, {0x101C0, true}};
// Images over 4 MiB for the extended high-mapped board hold their header
// where bank $00 reads it, 4 MiB further on. The choice never looks there,
// but a header there still tells a cartridge from a file that is none.
constexpr uint32_t kExtendedHeaderCandidates[] = {0x40FFC0, 0x4101C0};
constexpr int16_t kUnreadScore = -50;

bool isRamBank(uint8_t bank) { return (bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0; }
bool isWramBank(uint8_t bank) { return (bank & 0xFE) == 0x7E; }
bool hasBit6(uint8_t bank) { return (bank & 0x40) != 0; }
bool inWindow6000(uint16_t offset) { return offset >= 0x6000 && offset < 0x8000; }

uint32_t romIndex(const Cart *cart, uint32_t index) {
  const uint32_t size = cart->romSize;
  if (size == 0) return 0;
  return (size & (size - 1)) == 0 ? index & (size - 1) : index % size;
}
uint32_t loIndex(const Cart *cart, uint8_t bank, uint16_t offset) {
  return romIndex(cart, uint32_t(bank & 0x7F) << 15 | (offset & 0x7FFF));
}
uint32_t hiIndex(const Cart *cart, uint8_t bank, uint16_t offset) {
  return romIndex(cart, uint32_t(bank & 0x3F) << 16 | offset);
}

// Battery RAM of the low-mapped area (banks $70-$7D/$F0-$FF below $8000).
uint8_t *loRam(Cart *cart, uint8_t bank, uint16_t offset) {
  if (!cart->ram || !isRamBank(bank) || offset >= 0x8000) return nullptr;
  return &cart->ram[(uint32_t(bank & 0x0F) << 15 | offset) & (cart->ramSize - 1)];
}
// Battery RAM of the high-mapped area ($6000-$7FFF of banks $00-$3F/$80-$BF).
uint8_t *hiRam(Cart *cart, uint8_t bank, uint16_t offset) {
  if (!cart->ram || hasBit6(bank) || !inWindow6000(offset)) return nullptr;
  return &cart->ram[(uint32_t(bank & 0x7F) << 13 | (offset & 0x1FFF)) & (cart->ramSize - 1)];
}
// The DSP boards' RAM window: $6000-$7FFF where bank & $60 = $20.
uint8_t *dspRam(Cart *cart, uint8_t bank, uint16_t offset) {
  if (!cart->ram || (bank & 0x60) != 0x20 || !inWindow6000(offset)) return nullptr;
  return &cart->ram[(offset & 0x1FFF) & (cart->ramSize - 1)];
}

bool generalLowMapsRom(uint8_t bank, uint16_t offset) { return hasBit6(bank) || offset >= 0x8000; }

uint64_t sourceClock(const Cart *cart) { return cart->masterClockSource ? *cart->masterClockSource : 0; }

void syncBeforeAccess(Cart *cart) { cart_sync_coprocessors(cart, sourceClock(cart)); }

uint8_t readGeneral(const Cart *cart, uint8_t bank, uint16_t offset, bool high) {
  if (!generalLowMapsRom(bank, offset)) return 0;
  return cart->rom[high ? hiIndex(cart, bank, offset) : loIndex(cart, bank, offset)];
}

// What ROM a board shows once its RAM areas did not answer.
uint8_t readRomByType(Cart *cart, uint8_t bank, uint16_t offset) {
  if (cart->romSize == 0 || isWramBank(bank)) return 0;
  switch (cart->type) {
    case kCartLorom:
    case kCartCx4:
    case kCartDsp1:
      return readGeneral(cart, bank, offset, false);
    case kCartHirom:
    case kCartDsp1Hirom:
      return readGeneral(cart, bank, offset, true);
    case kCartSa1: {
      const uint8_t *p = cart->sa1 ? sa1_cpu_memory_ptr(cart->sa1, bank, offset) : nullptr;
      return p ? *p : 0;
    }
    case kCartSdd1: {
      if (cart->sdd1) {
        const uint32_t address = uint32_t(bank) << 16 | offset;
        const uint32_t mapped = bank >= 0xC0 ? sdd1_mmc_offset(cart->sdd1, address)
                                             : sdd1_lorom_window_offset(cart->sdd1, bank, offset);
        if (mapped != kSdd1Unmapped) return cart->rom[romIndex(cart, mapped)];
        if (bank >= 0xC0) return 0;
      }
      return readGeneral(cart, bank, offset, false);
    }
    default:
      return 0;
  }
}

uint8_t readLorom(Cart *cart, uint8_t bank, uint16_t offset) {
  if (const uint8_t *ram = loRam(cart, bank, offset)) return *ram;
  return readRomByType(cart, bank, offset);
}

uint8_t readHirom(Cart *cart, uint8_t bank, uint16_t offset) {
  if (const uint8_t *ram = hiRam(cart, bank, offset)) return *ram;
  return readRomByType(cart, bank, offset);
}

uint8_t readSuperFx(Cart *cart, uint8_t bank, uint16_t offset) {
  SuperFx *fx = cart->superfx;
  if (!fx) return 0;
  if (hasBit6(bank)) {
    if ((bank & 0x7E) == 0x70) return superfx_cpu_read_ram(fx, uint32_t(bank & 1) << 16 | offset, 0);
    return superfx_cpu_read_rom(fx, uint32_t((bank & 0x7F) - 0x40) << 16 | offset, 0);
  }
  if (offset >= 0x3000 && offset < 0x3300) return superfx_cpu_read_io(fx, offset);
  if (inWindow6000(offset)) return superfx_cpu_read_ram(fx, offset & 0x1FFF, 0);
  if (offset >= 0x8000) return superfx_cpu_read_rom(fx, loIndex(cart, bank, offset), 0);
  return 0;
}

uint8_t readCx4(Cart *cart, uint8_t bank, uint16_t offset) {
  syncBeforeAccess(cart);
  if (inWindow6000(offset)) {
    if (hasBit6(bank)) return readLorom(cart, bank, offset);
    return cart->cx4 ? cx4_read(cart->cx4, offset) : 0;
  }
  if (cart->cx4 && cx4_owns_bus(cart->cx4) && (bank & 0x7F) == 0 && offset >= 0xFFC0)
    return cx4_read_vector_override(cart->cx4, offset);
  return readLorom(cart, bank, offset);
}

uint8_t readDsp1(Cart *cart, uint8_t bank, uint16_t offset) {
  syncBeforeAccess(cart);
  if (inWindow6000(offset) && (bank & 0x60) == 0)
    return cart->dsp1 ? dsp1_read(cart->dsp1, (offset >> 12) & 1) : 0;
  if (const uint8_t *ram = dspRam(cart, bank, offset)) return *ram;
  return cart->type == kCartDsp1Hirom ? readHirom(cart, bank, offset) : readLorom(cart, bank, offset);
}

uint8_t readSdd1(Cart *cart, uint8_t bank, uint16_t offset) {
  syncBeforeAccess(cart);
  Sdd1 *chip = cart->sdd1;
  if (!hasBit6(bank) && offset >= 0x4800 && offset <= 0x4807) return chip ? sdd1_read(chip, offset) : 0;
  if (chip && bank >= 0xC0) {
    const uint32_t address = uint32_t(bank) << 16 | offset;
    uint8_t value = 0;
    if (offset >= 0x8000 && sdd1_cpu_read(chip, address, &value)) return value;
    return sdd1_mmc_read(chip, address);
  }
  return readLorom(cart, bank, offset);
}

void writeLoRam(Cart *cart, uint8_t bank, uint16_t offset, uint8_t value) {
  if (uint8_t *ram = loRam(cart, bank, offset)) *ram = value;
}

void destroyCoprocessors(Cart *cart) {
  if (cart->superfx) superfx_destroy(cart->superfx);
  if (cart->cx4) cx4_destroy(cart->cx4);
  if (cart->dsp1) dsp1_destroy(cart->dsp1);
  if (cart->sa1) sa1_destroy(cart->sa1);
  if (cart->sdd1) sdd1_destroy(cart->sdd1);
  cart->superfx = nullptr;
  cart->cx4 = nullptr;
  cart->dsp1 = nullptr;
  cart->sa1 = nullptr;
  cart->sdd1 = nullptr;
}

void releaseMemory(Cart *cart) {
  if (cart->rom != s_zero_rom) std::free(cart->rom);
  std::free(cart->ram);
  cart->rom = s_zero_rom;
  cart->romSize = 0;
  cart->loadedSize = 0;
  cart->ram = nullptr;
  cart->ramSize = 0;
}

void copyPrintable(char *out, const uint8_t *in, size_t length) {
  for (size_t i = 0; i < length; ++i) out[i] = (in[i] >= 0x20 && in[i] <= 0x7E) ? char(in[i]) : '.';
  out[length] = '\0';
}

uint64_t kibShift(uint8_t code) { return uint64_t(1024) << (code & 31); }

// Whether a header candidate reads as a cartridge's internal header, so that
// text, an archive or random bytes are not run as a game. Asked for is only
// what every cartridge image carries: homebrew and test cartridges declare a
// ROM far smaller than their file ($01, $00), leave the checksum pair
// unmatched and the title blank, so none of those counts, nor does the
// score, whose checksum term would:
//  - the reset vector points into bank $00's ROM ($8000-$FFFF), where the
//    console starts executing; below lie work RAM, I/O and open bus. Text
//    (bytes below $80) and zero-filled files fail here;
//  - the map mode byte lies in $20-$3F: every board sets bit 5 and clears
//    bits 6-7 (speed in bit 4, layout in the low nibble). Erased ($FF) files
//    and most random bytes fail here;
//  - at most 2 of the title's 21 bytes are other than printable ASCII,
//    half-width katakana ($A1-$DF) or the blank fills $00 and $FF. Random
//    bytes and archives fail here.
constexpr uint16_t kMinResetVector = 0x8000;
constexpr uint8_t kMinMapModeByte = 0x20, kMaxMapModeByte = 0x3F;
constexpr int kMaxStrayTitleBytes = 2;

bool titleByteReadable(uint8_t c) {
  return (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xDF) || c == 0x00 || c == 0xFF;
}

bool plausibleHeader(const uint8_t *p, uint16_t resetVector) {
  const int stray = int(std::count_if(p, p + 21, [](uint8_t c) { return !titleByteReadable(c); }));
  return resetVector >= kMinResetVector && p[0x15] >= kMinMapModeByte && p[0x15] <= kMaxMapModeByte &&
         stray <= kMaxStrayTitleBytes;
}

int firstOpcodeScore(const uint8_t *image, uint32_t size, uint32_t candidate, uint16_t resetVector) {
  const uint64_t at = uint64_t(candidate) - 0x7FC0 + (resetVector & 0x7FFF);
  if (at >= size) return -20;
  switch (image[at]) {
    case 0x78:  // SEI
    case 0x18:  // CLC
      return 6;
    case 0x4C:  // JMP
    case 0x5C:  // JML
    case 0x9C:  // STZ
      return 3;
    case 0x00:
    case 0xFF:
    case 0xDB:  // STP
      return -6;
    default:
      return 0;
  }
}

bool titleAdmitsDsp1Hirom(const char *title) {
  return std::any_of(std::begin(kDsp1HiromTitles), std::end(kDsp1HiromTitles),
                     [&](const char *t) { return std::strcmp(title, t) == 0; });
}

bool titleForcesSdd1(const char *title) {
  return std::any_of(std::begin(kSdd1Titles), std::end(kSdd1Titles),
                     [&](const TitlePrefix &t) { return std::strncmp(title, t.text, t.length) == 0; });
}

// Why the loader refused the last image, for the host's error message.
char s_load_refusal[96];
// Why cart_image_refusal refuses an image, when the text is made up.
thread_local char s_image_refusal[48];

// Records and prints why the image is refused; false, for the caller to return.
[[gnu::format(printf, 1, 2)]] bool refuse(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(s_load_refusal, sizeof s_load_refusal, format, args);
  va_end(args);
  std::printf("Failed to load rom: %s\n", s_load_refusal);
  return false;
}

// The board type the chosen header asks for; false for an unsupported board.
bool boardType(const CartHeader &h, uint8_t *type) {
  *type = h.mappingGuess;
  const uint8_t mapByte = uint8_t(h.speed << 4 | h.map);
  if (h.coprocessor == 1) {
    *type = kCartSuperFx;
  } else if (h.coprocessor == 3) {
    *type = kCartSa1;
  } else if (h.coprocessor == 15) {
    if (h.subType == 0x10)
      *type = kCartCx4;
    else
      std::printf(
          "Warning! Unmodelled custom coprocessor ($FFBF sub-type %02x) \u2014 its register window is "
          "unbacked; expect off-rails reads.\n",
          h.subType);
  } else if (h.coprocessor == 0 && (h.chips == 3 || h.chips == 5)) {
    if (mapByte == 0x20 && h.chips == 3) {
      *type = kCartDsp1;
    } else if (mapByte == 0x31 && h.chips == 5 && titleAdmitsDsp1Hirom(h.title)) {
      *type = kCartDsp1Hirom;
    } else {
      return refuse("unsupported NEC DSP board (map=%x, cartridge type=%02x)", mapByte, h.chips);
    }
  } else if (h.coprocessor == 4 && (h.chips == 3 || h.chips == 5) && h.maker == 0x33) {
    *type = kCartSdd1;
  }
  if (titleForcesSdd1(h.title)) *type = kCartSdd1;
  return true;
}

uint64_t batteryRamSize(const CartHeader &h, uint8_t type) {
  switch (type) {
    case kCartSuperFx:
      if (h.kind == 3 && h.expansionRamSize > 1024 && h.expansionRamSize <= 0x40000) return h.expansionRamSize;
      return h.ramSize <= 1024 ? 0x10000 : h.ramSize;
    case kCartCx4:
      return 0;
    case kCartDsp1:
    case kCartDsp1Hirom:
    case kCartSa1:
    case kCartSdd1:
      return h.ramSize <= 1024 ? 0 : h.ramSize;
    default:
      return h.chips != 0 ? h.ramSize : 0;
  }
}

// Fills buffer[filled, size) by repeating the image's tail, so a 3 MiB image
// gets its last 1 MiB again and a 1.5 MiB image its last 512 KiB.
void mirrorPad(uint8_t *buffer, uint64_t filled, uint64_t size) {
  for (uint64_t b = 1; filled < size; b <<= 1) {
    if (filled & b) {
      std::memcpy(buffer + filled, buffer + filled - b, b);
      filled += b;
    }
  }
}

}  // namespace

const char *cart_typeName(uint8_t type) {
  return type < std::size(kTypeNames) ? kTypeNames[type] : kTypeNames[kCartUnknown];
}

Cart *cart_init(Snes *snes) {
  auto *cart = static_cast<Cart *>(std::calloc(1, sizeof(Cart)));
  if (!cart) return nullptr;
  cart->snes = snes;
  cart->type = kCartUnknown;
  cart->rom = s_zero_rom;
  cart->masterClockSource = snes ? &snes->masterClock : nullptr;
  return cart;
}

void cart_free(Cart *cart) {
  if (!cart) return;
  destroyCoprocessors(cart);
  releaseMemory(cart);
  std::free(cart);
}

void cart_reset(Cart *cart) {
  if (!cart) return;
  // A reset chip has run up to now: it owes nothing for the time before.
  const uint64_t now = sourceClock(cart);
  if (cart->superfx) {
    superfx_reset(cart->superfx);
    superfx_set_time(cart->superfx, now);
  }
  if (cart->cx4) {
    cx4_reset(cart->cx4);
    cx4_set_time(cart->cx4, now);
  }
  if (cart->dsp1) {
    dsp1_reset(cart->dsp1);
    dsp1_set_time(cart->dsp1, now);
  }
  if (cart->sa1) {
    sa1_reset(cart->sa1);
    sa1_set_time(cart->sa1, now);
  }
  if (cart->sdd1) sdd1_reset(cart->sdd1);
}

void cart_after_state_load(Cart *cart, uint64_t masterTime) {
  if (!cart) return;
  if (cart->superfx) superfx_clamp_time(cart->superfx, masterTime);
  if (cart->cx4) cx4_set_time(cart->cx4, masterTime);
  if (cart->dsp1) dsp1_set_time(cart->dsp1, masterTime);
  if (cart->sa1) sa1_after_state_load(cart->sa1, masterTime);
}

void cart_load(Cart *cart, uint8_t type, const uint8_t *image, uint32_t size, int32_t ramSize) {
  if (!cart) return;
  destroyCoprocessors(cart);
  releaseMemory(cart);
  cart->type = type;
  cart->identity = CartIdentity{};
  if (image && size > 0) {
    if (auto *rom = static_cast<uint8_t *>(std::malloc(size_t(size) + kRomTail))) {
      std::memcpy(rom, image, size);
      std::memset(rom + size, 0, kRomTail);
      cart->rom = rom;
      cart->romSize = cart->loadedSize = size;
    } else {
      std::fprintf(stderr, "[cart] no memory for a %u-byte ROM image\n", size);
    }
  }
  if (ramSize > 0) {
    cart->ram = static_cast<uint8_t *>(std::calloc(size_t(ramSize), 1));
    if (cart->ram)
      cart->ramSize = uint32_t(ramSize);
    else
      std::fprintf(stderr, "[cart] no memory for %d bytes of battery RAM\n", ramSize);
  }
  uint8_t *rom = cart->romSize ? cart->rom : nullptr;
  switch (type) {
    case kCartSuperFx:
      cart->superfx = superfx_create(rom, cart->romSize, cart->ram, cart->ramSize);
      break;
    case kCartCx4:
      cart->cx4 = cx4_create(rom, cart->romSize, cart->ram, cart->ramSize);
      if (cart->cx4) cx4_load_firmware(cart->cx4, nullptr);
      break;
    case kCartDsp1:
    case kCartDsp1Hirom:
      cart->dsp1 = dsp1_create();
      if (cart->dsp1) dsp1_load_firmware(cart->dsp1, nullptr);
      break;
    case kCartSa1:
      cart->sa1 = sa1_create(rom, cart->romSize, cart->ram, cart->ramSize);
      break;
    case kCartSdd1:
      cart->sdd1 = sdd1_create(rom, cart->romSize, cart->ram, cart->ramSize);
      break;
    default:
      break;
  }
}

void cart_saveload(Cart *cart, SaveLoadStream *stream) {
  if (!cart) return;
  if (cart->ram && cart->ramSize) stream->transfer(stream, cart->ram, cart->ramSize);
  if (cart->superfx && snes_saveload_get_version() > 8) superfx_saveload(cart->superfx, stream);
  if (cart->cx4) cx4_saveload(cart->cx4, stream);
  if (cart->dsp1) dsp1_saveload(cart->dsp1, stream);
  if (cart->sdd1) sdd1_saveload(cart->sdd1, stream);
  if (cart->sa1) {
    saveload_transfer(stream, cart->cpuBusAddress);
    cart->cpuBusAddress &= 0xFFFFFF;
    sa1_saveload(cart->sa1, stream);
  }
}

void cart_sync_coprocessors(Cart *cart, uint64_t masterTime) {
  if (!cart) return;
  if (cart->superfx) superfx_sync(cart->superfx, masterTime);
  if (cart->cx4) cx4_sync(cart->cx4, masterTime);
  if (cart->dsp1) dsp1_sync(cart->dsp1, masterTime);
  if (cart->sdd1) sdd1_sync(cart->sdd1, masterTime);
  if (cart->sa1) {
    sa1_set_cpu_bus_address(cart->sa1, cart->cpuBusAddress);
    sa1_sync(cart->sa1, masterTime);
  }
}

bool cart_coprocessor_irq_pending(const Cart *cart) {
  if (!cart) return false;
  if (cart->superfx && cart->superfx->irqLine) return true;
  if (cart->cx4 && cx4_irq_pending(cart->cx4)) return true;
  return cart->sa1 && sa1_cpu_irq_pending(cart->sa1);
}

void cart_set_master_clock_source(Cart *cart, const uint64_t *source) {
  if (cart) cart->masterClockSource = source;
}

void cart_note_cpu_bus(Cart *cart, uint8_t bank, uint16_t offset) {
  if (cart) cart->cpuBusAddress = uint32_t(bank) << 16 | offset;
}

uint8_t cart_read(Cart *cart, uint8_t bank, uint16_t offset) {
  if (!cart) return 0;
  switch (cart->type) {
    case kCartLorom:
      return readLorom(cart, bank, offset);
    case kCartHirom:
      return readHirom(cart, bank, offset);
    case kCartSuperFx:
      return readSuperFx(cart, bank, offset);
    case kCartCx4:
      return readCx4(cart, bank, offset);
    case kCartDsp1:
    case kCartDsp1Hirom:
      return readDsp1(cart, bank, offset);
    case kCartSa1:
      syncBeforeAccess(cart);
      // Without the chip nothing answers: the open value the chip would get.
      return cart->sa1 ? sa1_cpu_read(cart->sa1, bank, offset, 0xFF) : 0xFF;
    case kCartSdd1:
      return readSdd1(cart, bank, offset);
    default:
      return 0;
  }
}

void cart_write(Cart *cart, uint8_t bank, uint16_t offset, uint8_t value) {
  if (!cart) return;
  switch (cart->type) {
    case kCartLorom:
      writeLoRam(cart, bank, offset, value);
      return;
    case kCartHirom:
      if (uint8_t *ram = hiRam(cart, bank, offset)) *ram = value;
      return;
    case kCartSuperFx: {
      SuperFx *fx = cart->superfx;
      if (!fx) return;
      if ((bank & 0x7E) == 0x70) {
        superfx_cpu_write_ram(fx, uint32_t(bank & 1) << 16 | offset, value);
      } else if (!hasBit6(bank)) {
        if (offset >= 0x3000 && offset < 0x3300)
          superfx_cpu_write_io(fx, offset, value);
        else if (inWindow6000(offset))
          superfx_cpu_write_ram(fx, offset & 0x1FFF, value);
      }
      return;
    }
    case kCartCx4:
      syncBeforeAccess(cart);
      if (inWindow6000(offset) && !hasBit6(bank)) {
        if (cart->cx4) cx4_write(cart->cx4, offset, value);
        return;
      }
      writeLoRam(cart, bank, offset, value);
      return;
    case kCartDsp1:
    case kCartDsp1Hirom:
      syncBeforeAccess(cart);
      if (inWindow6000(offset) && (bank & 0x60) == 0) {
        if (cart->dsp1) dsp1_write(cart->dsp1, (offset >> 12) & 1, value);
        return;
      }
      if (uint8_t *ram = dspRam(cart, bank, offset)) {
        *ram = value;
        return;
      }
      if (cart->type == kCartDsp1) writeLoRam(cart, bank, offset, value);
      return;
    case kCartSa1:
      syncBeforeAccess(cart);
      if (cart->sa1) sa1_cpu_write(cart->sa1, bank, offset, value);
      return;
    case kCartSdd1:
      syncBeforeAccess(cart);
      if (!hasBit6(bank) && offset >= 0x4800 && offset <= 0x4807) {
        if (cart->sdd1) sdd1_write(cart->sdd1, offset, value);
        return;
      }
      writeLoRam(cart, bank, offset, value);
      return;
    default:
      return;
  }
}

uint8_t *cart_getRomPtr(Cart *cart, uint8_t bank, uint16_t offset) {
  if (!cart || cart->romSize == 0 || isWramBank(bank)) return nullptr;
  const auto lowRule = [&]() -> uint8_t * {
    return generalLowMapsRom(bank, offset) ? &cart->rom[loIndex(cart, bank, offset)] : nullptr;
  };
  const auto highRule = [&]() -> uint8_t * {
    return generalLowMapsRom(bank, offset) ? &cart->rom[hiIndex(cart, bank, offset)] : nullptr;
  };
  // The DSP boards' chip window and RAM window hold no ROM.
  const auto dspWindow = [&]() {
    return inWindow6000(offset) && ((bank & 0x60) == 0 || ((bank & 0x60) == 0x20 && cart->ram));
  };
  switch (cart->type) {
    case kCartLorom:
      if (isRamBank(bank) && offset < 0x8000 && cart->ram) return nullptr;
      return lowRule();
    case kCartCx4:
      return lowRule();
    case kCartHirom:
      return highRule();
    case kCartDsp1:
      return dspWindow() ? nullptr : lowRule();
    case kCartDsp1Hirom:
      return dspWindow() ? nullptr : highRule();
    case kCartSa1:
      return cart->sa1 ? sa1_cpu_memory_ptr(cart->sa1, bank, offset) : nullptr;
    case kCartSdd1: {
      if (!hasBit6(bank) && offset >= 0x4800 && offset <= 0x4807) return nullptr;
      if (cart->sdd1) {
        const uint32_t mapped = bank >= 0xC0 ? sdd1_mmc_offset(cart->sdd1, uint32_t(bank) << 16 | offset)
                                             : sdd1_lorom_window_offset(cart->sdd1, bank, offset);
        if (mapped != kSdd1Unmapped) return &cart->rom[romIndex(cart, mapped)];
        if (bank >= 0xC0) return nullptr;
      }
      return lowRule();
    }
    default:
      return nullptr;
  }
}

CartHeader cart_readHeader(const uint8_t *image, uint32_t size, uint32_t offset) {
  CartHeader h{};
  h.score = kUnreadScore;
  // The extended fields lie 16 bytes before the candidate.
  if (!image || offset < 0x10 || offset > size || size - offset < 0x40) return h;
  const uint8_t *p = image + offset;
  copyPrintable(h.title, p, 21);
  h.speed = p[0x15] >> 4;
  h.map = p[0x15] & 0x0F;
  h.coprocessor = p[0x16] >> 4;
  h.chips = p[0x16] & 0x0F;
  h.romSize = kibShift(p[0x17]);
  h.ramSize = kibShift(p[0x18]);
  h.region = p[0x19];
  h.maker = p[0x1A];
  h.version = p[0x1B];
  h.checksumComplement = uint16_t(p[0x1C] | p[0x1D] << 8);
  h.checksum = uint16_t(p[0x1E] | p[0x1F] << 8);
  if (h.maker == 0x33) {
    h.kind = 3;
    copyPrintable(h.makerCode, p - 0x10, 2);
    copyPrintable(h.gameCode, p - 0x0E, 4);
    h.flashSize = kibShift(p[-0x04]);
    h.expansionRamSize = kibShift(p[-0x03]);
    h.specialVersion = p[-0x02];
    h.subType = p[-0x01];
  } else if (p[0x14] == 0) {
    h.kind = 2;
    h.subType = p[-0x01];
  } else {
    h.kind = 1;
  }
  h.pal = (h.region >= 2 && h.region <= 12) || h.region == 17;
  h.mappingGuess = offset < 0x9000 ? kCartLorom : kCartHirom;

  int score = 0;
  const bool plainMap = (p[0x15] & 0x0C) == 0 || h.map == 5;
  const bool fastOrSlowMarked = h.speed == 2 || h.speed == 3;
  if (plainMap)
    score += fastOrSlowMarked ? 10 : 1;
  else
    score += fastOrSlowMarked ? 3 : -6;
  if (h.coprocessor >= 6 && h.coprocessor <= 13) score -= 7;
  if (((0x067F >> h.chips) & 1) == 0) score -= 7;
  if (h.region < 0x15) score += 7;
  score += (uint32_t(h.checksum) + h.checksumComplement == 0xFFFF) ? 8 : -6;
  const uint16_t resetVector = uint16_t(p[0x3C] | p[0x3D] << 8);
  if (resetVector >= kMinResetVector) score += 28;
  score -= 12;
  score += firstOpcodeScore(image, size, offset, resetVector);
  h.score = int16_t(score);
  h.plausible = plausibleHeader(p, resetVector);
  return h;
}

const char *cart_load_refusal() { return s_load_refusal; }

const char *cart_image_size_refusal(uint64_t size) {
  if (size == 0) return "is empty";
  if (size > kCartMaxImageFileSize) return "is larger than the largest cartridge (16 MiB)";
  return nullptr;
}

const char *cart_image_refusal(const uint8_t *image, uint32_t size) {
  if (!image) size = 0;
  if (size < kCartMinRomSize) {
    std::snprintf(s_image_refusal, sizeof s_image_refusal, "image too small (%d bytes)", int(size));
    return s_image_refusal;
  }
  bool anyPlausible = false;
  for (const HeaderCandidate &candidate : kHeaderCandidates)
    anyPlausible = anyPlausible || cart_readHeader(image, size, candidate.offset).plausible;
  for (const uint32_t offset : kExtendedHeaderCandidates)
    anyPlausible = anyPlausible || cart_readHeader(image, size, offset).plausible;
  // Only an image without any header is refused; which one is used is the
  // score's choice. Greek or Cyrillic text may seem to carry one: its UTF-8
  // letters fall in the title's katakana range and make reset vectors into
  // ROM. No image is text: its code and data hold zero bytes (BRK, operands,
  // fill), which no text holds, and bytes that UTF-8 never uses ($C0, $C1,
  // $F5-$FF) or uses only inside a character. Either alone tells them apart;
  // refusing only what has both marks of text keeps a zero-filled test image
  // loading whose few header bytes happen to be well-formed UTF-8.
  if (!anyPlausible || IsUtf8Text(image, size)) return "no cartridge header found (is this a cartridge image?)";
  return nullptr;
}

bool snes_loadRom(Snes *snes, const uint8_t *image, uint32_t size) {
  s_load_refusal[0] = 0;
  if (const char *refusal = cart_image_refusal(image, size)) return refuse("%s", refusal);
  if (!snes || !snes->cart) return false;

  CartHeader chosen = cart_readHeader(image, size, kHeaderCandidates[0].offset);
  bool copierHeader = false;
  int bestScore = std::max<int>(chosen.score, 0);
  for (size_t i = 1; i < std::size(kHeaderCandidates); ++i) {
    const CartHeader h = cart_readHeader(image, size, kHeaderCandidates[i].offset);
    if (h.score > bestScore) {
      bestScore = h.score;
      chosen = h;
      copierHeader = kHeaderCandidates[i].copierHeader;
    }
  }
  const uint32_t skip = copierHeader ? kCartCopierHeaderSize : 0;

  uint8_t type = kCartUnknown;
  if (!boardType(chosen, &type)) return false;
  // A trace line, on standard error: the programs that load a cartridge keep
  // standard output for their results (the benchmarks' JSON).
  std::fprintf(stderr, "[snes_load] name=%s coproc=%d chips=%d maker=%02x -> cartType=%d\n", chosen.title,
               chosen.coprocessor, chosen.chips, chosen.maker, type);

  uint32_t imageSize = size - skip;
  if (imageSize > kCartMaxRomSize) {
    std::printf("Warning! rom image of %u bytes exceeds %u bytes; only the first %u bytes are loaded.\n",
                imageSize, kCartMaxRomSize, kCartMaxRomSize);
    imageSize = kCartMaxRomSize;
  }
  uint64_t padded = kCartMinRomSize;
  while (padded < imageSize) padded <<= 1;

  uint64_t ramSize = batteryRamSize(chosen, type);
  if (ramSize > kCartMaxRamSize) {
    std::printf("Warning! battery RAM of %llu bytes from the header exceeds %u bytes; capped.\n",
                static_cast<unsigned long long>(ramSize), kCartMaxRamSize);
    ramSize = kCartMaxRamSize;
  }

  std::vector<uint8_t> buffer(padded);
  std::memcpy(buffer.data(), image + skip, imageSize);
  mirrorPad(buffer.data(), imageSize, padded);
  cart_load(snes->cart, type, buffer.data(), uint32_t(padded), int32_t(ramSize));
  snes->cart->loadedSize = imageSize;
  CartIdentity &identity = snes->cart->identity;
  identity.known = true;
  std::memcpy(identity.title, chosen.title, sizeof identity.title);
  identity.mapMode = uint8_t(chosen.speed << 4 | chosen.map);
  identity.checksum = chosen.checksum;
  return true;
}
