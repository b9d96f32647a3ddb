/*
 * Tests the cartridge loader and bus. Covered are header scoring and reading by cart_readHeader,
 * the choice of board type and battery RAM size when snes_loadRom loads an image, refusal of
 * images that are not cartridges, copier headers, capping and power-of-two padding, and address
 * decoding through cart_read, cart_write and cart_getRomPtr. Images are built from patterned bytes
 * plus writeHeader, which lays one header at a candidate offset with a checksum pair, a reset
 * vector and the first opcode that vector reaches. imageWithFullHeader then overwrites the title,
 * ROM size code and checksum pair when a test needs them. The CartTest fixture owns one cartridge
 * from cart_init to cart_free, reloads it through snes_loadRom, and captures what the loader
 * prints. Refused loads are checked to leave the previously loaded cartridge in place.
 */
#include "console/cart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "base/util.h"
#include "console/snes.h"
#include "support/not_a_cartridge.h"

namespace {

constexpr uint32_t kKiB = 1024;
constexpr uint32_t kMiB = 1024 * 1024;

using Image = std::vector<uint8_t>;

// The reader returns the title padded with spaces to all 21 bytes, so expectations use this form.
const std::string kTitle = std::string("TEST IMAGE") + std::string(11, ' ');

// One internal header as a test image carries it; defaults give the
// worked example: fast high-mapped board, ROM + RAM + battery, valid
// checksum pair, reset vector $8000 pointing at SEI.
struct HeaderFields {
  // Offset of the header within the image. The tests use $FFC0 for high-mapped boards and $7FC0
  // for low-mapped ones, plus 512 behind a copier header.
  uint32_t at = 0xFFC0;
  const char *title = "TEST IMAGE";
  uint8_t mapByte = 0x31;
  uint8_t cartByte = 0x02;  // coprocessor << 4 | chips
  uint8_t ramCode = 0x03;   // 8 KiB
  uint8_t region = 0x01;
  uint8_t maker = 0x01;
  bool validChecksum = true;
  uint16_t reset = 0x8000;
  uint8_t firstOpcode = 0x78;
  // These two land just below the header start, at offsets -3 and -1, so the header must not start
  // at the very front of the image.
  uint8_t expansionRamCode = 0;
  uint8_t subType = 0;
};

void writeHeader(Image &image, const HeaderFields &h) {
  uint8_t *p = image.data() + h.at;
  // The title is space-filled first, so a short title is padded and a long one is cut at 21 bytes.
  std::memset(p, ' ', 21);
  std::memcpy(p, h.title, std::min<size_t>(std::strlen(h.title), 21));
  p[0x15] = h.mapByte;
  p[0x16] = h.cartByte;
  // ROM size code, fixed here. imageWithFullHeader overwrites it.
  p[0x17] = 0x0B;
  p[0x18] = h.ramCode;
  p[0x19] = h.region;
  p[0x1A] = h.maker;
  const uint16_t checksum = 0x1234;
  // The complement of $1234 is $EDCB, and $1234 + $EDCB = $FFFF. A zero complement breaks that
  // sum.
  const uint16_t complement = h.validChecksum ? uint16_t(~checksum) : 0;
  p[0x1C] = uint8_t(complement);
  p[0x1D] = uint8_t(complement >> 8);
  p[0x1E] = uint8_t(checksum);
  p[0x1F] = uint8_t(checksum >> 8);
  // The reset vector is stored little-endian at header offset $3C.
  p[0x3C] = uint8_t(h.reset);
  p[0x3D] = uint8_t(h.reset >> 8);
  p[-0x03] = h.expansionRamCode;
  p[-0x01] = h.subType;
  // Image offset of the reset target within the header's 32 KiB half. At $FFC0 with reset $8000
  // this is $8000 + 0 = $8000, and at $7FC0 it is 0 + 0 = 0. A target past the image end is not
  // written.
  const size_t opcodeAt = h.at - 0x7FC0 + (h.reset & 0x7FFF);
  if (opcodeAt < image.size()) image[opcodeAt] = h.firstOpcode;
}

// Every byte differs from its neighbours and from the same offset of the
// next 64 KiB, so a wrong mapping or mirror shows.
Image patterned(size_t size) {
  Image image(size);
  // Byte i is i*7 + (i >> 16)*13 + 1, modulo 256. Offset 0 holds 1 and offset 1 holds 8, while
  // offset $10000 holds 0 + 13 + 1 = 14, so one 64 KiB bank never repeats the previous one.
  for (size_t i = 0; i < size; ++i) image[i] = uint8_t(i * 7 + (i >> 16) * 13 + 1);
  return image;
}

Image imageWithHeader(size_t size, const HeaderFields &h = {}) {
  Image image = patterned(size);
  writeHeader(image, h);
  return image;
}

class CartTest : public ::testing::Test {
 protected:
  // A fresh cartridge for each test. The Snes is otherwise left zeroed.
  void SetUp() override { snes.cart = cart_init(&snes); }
  void TearDown() override { cart_free(snes.cart); }

  // Loads and returns what the loader printed.
  std::string load(const Image &image, bool expectLoaded = true) {
    testing::internal::CaptureStdout();
    const bool loaded = snes_loadRom(&snes, image.data(), uint32_t(image.size()));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(loaded, expectLoaded) << out;
    return out;
  }

  // The image is refused for want of a header; the loaded cartridge stays.
  void expectNoCartridgeHeader(const Image &image, const std::string &name) {
    // A known 64 KiB high-mapped cartridge is loaded first. The refused load that follows must
    // keep its rom buffer and type.
    load(imageWithHeader(64 * kKiB));
    const uint8_t *rom = cart()->rom;
    const std::string reason = "no cartridge header found (is this a cartridge image?)";
    EXPECT_EQ(load(image, false), "Failed to load rom: " + reason + "\n") << name;
    // The reason given by cart_load_refusal must be the printed message without its prefix and
    // newline.
    EXPECT_EQ(cart_load_refusal(), reason) << name;
    EXPECT_EQ(cart()->rom, rom) << name;
    EXPECT_EQ(cart()->type, kCartHirom) << name;
  }

  Cart *cart() { return snes.cart; }

  Snes snes{};
};

TEST(CartHeader, WorkedExampleScores47) {
  const Image image = imageWithHeader(2 * kMiB);
  // Read at $FFC0, the default header's own offset, in a 2 MiB image.
  const CartHeader h = cart_readHeader(image.data(), uint32_t(image.size()), 0xFFC0);
  EXPECT_EQ(h.score, 47);
  // Kind 1: neither the extended fields nor the sub-type were read.
  EXPECT_EQ(h.kind, 1);
  EXPECT_EQ(std::string(h.title), kTitle);
  EXPECT_EQ(h.mappingGuess, kCartHirom);
  EXPECT_EQ(h.ramSize, 8 * kKiB);
  EXPECT_FALSE(h.pal);
}

TEST(CartHeader, ScoreTermsAndUnreadCandidates) {
  struct Case {
    const char *name;
    HeaderFields header;
    int expected;
  };
  // Builds the default header with one change applied, so each case differs from the worked
  // example in one field.
  auto with = [](auto change) {
    HeaderFields h;
    change(h);
    return h;
  };
  const Case cases[] = {
      {"slow speed nibble", with([](HeaderFields &h) { h.mapByte = 0x01; }), 47 - 9},
      {"map nibble 5 counts as plain", with([](HeaderFields &h) { h.mapByte = 0x35; }), 47},
      {"other map, fast", with([](HeaderFields &h) { h.mapByte = 0x3A; }), 47 - 7},
      {"other map, slow", with([](HeaderFields &h) { h.mapByte = 0x0A; }), 47 - 16},
      {"coprocessor 6-13", with([](HeaderFields &h) { h.cartByte = 0x62; }), 47 - 7},
      {"chips nibble 7", with([](HeaderFields &h) { h.cartByte = 0x07; }), 47 - 7},
      {"region $15", with([](HeaderFields &h) { h.region = 0x15; }), 47 - 7},
      {"checksum mismatch", with([](HeaderFields &h) { h.validChecksum = false; }), 47 - 14},
      {"reset below $8000", with([](HeaderFields &h) { h.reset = 0x7FFF; }), 47 - 28},
      {"JML first", with([](HeaderFields &h) { h.firstOpcode = 0x5C; }), 47 - 3},
      {"STP first", with([](HeaderFields &h) { h.firstOpcode = 0xDB; }), 47 - 12},
      {"other first opcode", with([](HeaderFields &h) { h.firstOpcode = 0xEA; }), 47 - 6},
  };
  for (const Case &c : cases) {
    // A zeroed, unpatterned image, so only the header and its first opcode affect the score.
    Image image(2 * kMiB);
    writeHeader(image, c.header);
    EXPECT_EQ(cart_readHeader(image.data(), uint32_t(image.size()), 0xFFC0).score, c.expected) << c.name;
  }
  const Image small(0x10000);
  // A candidate that does not fit in the image is never read.
  EXPECT_EQ(cart_readHeader(small.data(), uint32_t(small.size()), 0xFFC1).score, -50);
  EXPECT_EQ(cart_readHeader(small.data(), uint32_t(small.size()), 0xFFC1).kind, 0);
}

TEST(CartHeader, ExtendedAndSubTypeKinds) {
  Image image(0x10000);
  HeaderFields h;
  // Maker $33 makes the reader take the extended fields from $FFB0 on.
  h.maker = 0x33;
  h.expansionRamCode = 5;
  h.subType = 0x10;
  writeHeader(image, h);
  // The unprintable $01 of the maker code reads back as '.'.
  std::memcpy(&image[0xFFB0], "\x01Z", 2);
  std::memcpy(&image[0xFFB2], "ABCD", 4);
  CartHeader ext = cart_readHeader(image.data(), uint32_t(image.size()), 0xFFC0);
  EXPECT_EQ(ext.kind, 3);
  EXPECT_STREQ(ext.makerCode, ".Z");
  EXPECT_STREQ(ext.gameCode, "ABCD");
  // Expansion RAM code 5 gives 1024 << 5 = 32 KiB.
  EXPECT_EQ(ext.expansionRamSize, 32 * kKiB);
  EXPECT_EQ(ext.subType, 0x10);

  // With maker $01 the extended fields are no longer read.
  h.maker = 0x01;
  writeHeader(image, h);
  // With the title's last byte zero, the sub-type is still read (kind 2), while the expansion RAM
  // size stays 0.
  image[0xFFD4] = 0;  // the title's 21st byte
  CartHeader subOnly = cart_readHeader(image.data(), uint32_t(image.size()), 0xFFC0);
  EXPECT_EQ(subOnly.kind, 2);
  EXPECT_EQ(subOnly.subType, 0x10);
  EXPECT_EQ(subOnly.expansionRamSize, 0u);
  // The zero byte appears as '.' in the returned title.
  EXPECT_EQ(subOnly.title[20], '.');
}

TEST_F(CartTest, WorkedExampleLoadsAsHighMappedBoard) {
  const Image image = imageWithHeader(2 * kMiB);
  // The trace line keeps standard output free for a program's results.
  testing::internal::CaptureStderr();
  EXPECT_EQ(load(image), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[snes_load] name=" + kTitle + " coproc=0 chips=2 maker=01 -> cartType=2\n");
  // 2 MiB is already a power of two, so romSize and loadedSize agree and no mirroring is added.
  EXPECT_EQ(cart()->type, kCartHirom);
  EXPECT_EQ(cart()->romSize, 2 * kMiB);
  EXPECT_EQ(cart()->loadedSize, 2 * kMiB);
  EXPECT_EQ(cart()->ramSize, 8 * kKiB);
  EXPECT_EQ(std::memcmp(cart()->rom, image.data(), image.size()), 0);
}

// The battery save goes by the identity of the header the loader chose.
TEST_F(CartTest, IdentityComesFromTheChosenHeaderAndGoesWithAnotherLoad) {
  EXPECT_FALSE(cart()->identity.known);
  load(imageWithHeader(2 * kMiB, [] {
    HeaderFields h;
    // The stray $01 shows as '.' in the identity title, as in the header reader.
    h.title = "SAVE\x01ME";
    h.mapByte = 0x35;
    return h;
  }()));
  const CartIdentity &id = cart()->identity;
  EXPECT_TRUE(id.known);
  EXPECT_EQ(std::string(id.title), "SAVE.ME" + std::string(14, ' '));
  EXPECT_EQ(id.mapMode, 0x35);
  EXPECT_EQ(id.checksum, 0x1234);
  // Loading with no image must clear the identity the previous load set.
  cart_load(cart(), kCartLorom, nullptr, 0, 0);
  EXPECT_FALSE(cart()->identity.known) << "a cartridge loaded without a header has no identity";
}

TEST_F(CartTest, CopierHeaderIsDropped) {
  const Image plain = imageWithHeader(2 * kMiB);
  // 512 bytes of $EE ahead of the image, the length of a copier header.
  Image withCopier(512 + plain.size(), 0xEE);
  std::memcpy(withCopier.data() + 512, plain.data(), plain.size());
  // Behind the copier header the high candidate moves to $FFC0 + $200 = $101C0, and it still
  // scores the full 47.
  EXPECT_EQ(cart_readHeader(withCopier.data(), uint32_t(withCopier.size()), 0x101C0).score, 47);
  load(withCopier);
  EXPECT_EQ(cart()->type, kCartHirom);
  EXPECT_EQ(cart()->loadedSize, 2 * kMiB);
  EXPECT_EQ(cart()->romSize, 2 * kMiB);
  // The ROM starts after the dropped 512 bytes, byte for byte the plain image.
  EXPECT_EQ(std::memcmp(cart()->rom, plain.data(), plain.size()), 0);
}

TEST_F(CartTest, TooSmallImagesAreRefusedWithoutTouchingTheCartridge) {
  const Image loaded = imageWithHeader(2 * kMiB);
  load(loaded);
  const uint8_t *rom = cart()->rom;
  // One byte short of 32 KiB.
  const Image small(32767);
  EXPECT_EQ(load(small, false), "Failed to load rom: image too small (32767 bytes)\n");
  testing::internal::CaptureStdout();
  // A null image is reported as 0 bytes, whatever length is passed.
  EXPECT_FALSE(snes_loadRom(&snes, nullptr, 4 * kMiB));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to load rom: image too small (0 bytes)\n");
  EXPECT_STREQ(cart_load_refusal(), "image too small (0 bytes)");
  EXPECT_EQ(cart()->rom, rom);
  EXPECT_EQ(cart()->type, kCartHirom);
}

// The launcher asks about a remembered image before any console exists: the
// answer is the loader's, and nothing is printed or kept as its refusal.
TEST_F(CartTest, ImageRefusalIsTheLoadersWithoutAWord) {
  const std::string text = not_a_cartridge::text(40 * kKiB);
  const struct {
    const char *name;
    Image image;
  } cases[] = {
      {"5 bytes", Image(5, 'x')},
      {"text", Image(text.begin(), text.end())},
      {"a header", imageWithHeader(64 * kKiB)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A successful load first resets cart_load_refusal to empty, so the query's silence on it can
    // be seen.
    load(imageWithHeader(64 * kKiB));
    testing::internal::CaptureStdout();
    const char *refusal = cart_image_refusal(c.image.data(), uint32_t(c.image.size()));
    // No refusal is returned as null and compared as the empty string.
    const std::string told = refusal ? refusal : "";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_STREQ(cart_load_refusal(), "");
    // The real load must succeed exactly when the query found nothing to refuse, and it must give
    // the same reason.
    load(c.image, told.empty());
    EXPECT_EQ(told, cart_load_refusal());
  }
}

// A header with the fields the worked example keeps fixed: its title bytes
// (padded with spaces to 21), ROM size code and checksum pair, in an image
// of `size` bytes, patterned or erased ($FF, as an assembler fills a ROM).
struct FullHeader {
  HeaderFields fields;
  std::string title = "TEST IMAGE";
  uint8_t romCode = 0x0B;
  // The default pair sums to $FFFF, as writeHeader's valid pair does.
  uint16_t checksum = 0x1234, complement = 0xEDCB;
  size_t size = 64 * kKiB;
  bool erased = false;
};

Image imageWithFullHeader(const FullHeader &h) {
  Image image = h.erased ? Image(h.size, 0xFF) : patterned(h.size);
  writeHeader(image, h.fields);
  uint8_t *p = image.data() + h.fields.at;
  std::string title = h.title;
  // resize pads a short title with spaces or cuts a long one. Embedded zero bytes survive because
  // std::string carries its length.
  title.resize(21, ' ');
  std::memcpy(p, title.data(), 21);
  p[0x17] = h.romCode;
  p[0x1C] = uint8_t(h.complement);
  p[0x1D] = uint8_t(h.complement >> 8);
  p[0x1E] = uint8_t(h.checksum);
  p[0x1F] = uint8_t(h.checksum >> 8);
  return image;
}

// Low-mapped header at $7FC0 with map byte $20, as the loader tests use it.
HeaderFields lowMapped() {
  HeaderFields h;
  h.at = 0x7FC0;
  h.mapByte = 0x20;
  return h;
}

// A test cartridge as homebrew tools build one, in a file of `size` bytes:
// erased fill, a low-mapped header with no chips that declares 2 KiB ($01)
// and a checksum pair that does not add up to $FFFF.
template <typename Change>
FullHeader homebrew(size_t size, Change change) {
  FullHeader h;
  h.size = size;
  h.erased = true;
  h.fields = lowMapped();
  h.fields.cartByte = 0x00;
  h.fields.ramCode = 0x00;
  h.title = "SNES CPU TEST";
  h.romCode = 0x01;
  // $5343 + $4343 = $9686, not $FFFF, so the pair does not agree.
  h.checksum = 0x5343, h.complement = 0x4343;
  // Applied last, so a case can override any of the homebrew defaults.
  change(h);
  return h;
}

// Homebrew and test cartridges declare a ROM far smaller than their file
// (or none), leave the checksum pair unmatched or zero and the title blank,
// and real boards carry odd titles and map bytes: all of them load, from the
// header they were built with.
TEST_F(CartTest, CartridgeHeadersLoadWhateverTheirChecksums) {
  auto with = [](auto change) {
    FullHeader h;
    change(h);
    return h;
  };
  auto unchanged = [](FullHeader &) {};
  // Restores a pair that sums to $FFFF.
  auto agreeing = [](FullHeader &h) { h.checksum = 0x1234, h.complement = 0xEDCB; };
  const struct {
    const char *name;
    FullHeader header;
    uint8_t type;
  } cases[] = {
      {"$4343 against $5343, high-mapped", with([](FullHeader &h) { h.checksum = 0x4343, h.complement = 0x5343; }),
       kCartHirom},
      {"$4343 against $5343, low-mapped",
       with([](FullHeader &h) { h.fields = lowMapped(), h.checksum = 0x4343, h.complement = 0x5343; }), kCartLorom},
      {"zeros, high-mapped", with([](FullHeader &h) { h.checksum = 0, h.complement = 0; }), kCartHirom},
      {"zeros, low-mapped", with([](FullHeader &h) { h.fields = lowMapped(), h.checksum = 0, h.complement = 0; }),
       kCartLorom},
      {"half-width katakana title", with([](FullHeader &h) { h.title = "\xB5\xD9\xD7\xDD\xC3\xDE\xA8\xDD"; }),
       kCartHirom},
      {"title with two stray bytes", with([](FullHeader &h) { h.title = "SAVE\x01ME\x02"; }), kCartHirom},
      {"title of zeros", with([](FullHeader &h) { h.title = std::string(21, '\0'); }), kCartHirom},
      {"title of $FF", with([](FullHeader &h) { h.title = std::string(21, '\xFF'); }), kCartHirom},
      {"ROM size 32 KiB", with([](FullHeader &h) { h.romCode = 5; }), kCartHirom},
      {"ROM size 16 MiB", with([](FullHeader &h) { h.romCode = 14; }), kCartHirom},
      {"ROM size 32 MiB", with([](FullHeader &h) { h.romCode = 15; }), kCartHirom},
      {"SA-1 map byte", with([](FullHeader &h) { h.fields.mapByte = 0x23; }), kCartHirom},
      {"extended high map byte", with([](FullHeader &h) { h.fields.mapByte = 0x25; }), kCartHirom},
      {"extended low map byte", with([](FullHeader &h) { h.fields.mapByte = 0x32; }), kCartHirom},
      {"SPC7110 map byte", with([](FullHeader &h) { h.fields.mapByte = 0x3A; }), kCartHirom},
      {"reset vector $FFFF, the top of ROM", with([](FullHeader &h) { h.fields.reset = 0xFFFF; }), kCartHirom},
      // The shapes of third-party test cartridges, none of which a console
      // checks: picture, sound, CPU, SuperFX and SA-1 test programs.
      {"2 KiB declared in 32 KiB", homebrew(32 * kKiB, unchanged), kCartLorom},
      {"4 KiB declared in 64 KiB, checksums agreeing",
       homebrew(64 * kKiB, [&](FullHeader &h) { h.romCode = 0x02, agreeing(h); }), kCartLorom},
      {"8 KiB declared in 96 KiB", homebrew(96 * kKiB, [](FullHeader &h) { h.romCode = 0x03; }), kCartLorom},
      {"16 KiB declared in 128 KiB", homebrew(128 * kKiB, [](FullHeader &h) { h.romCode = 0x04; }), kCartLorom},
      {"512 KiB declared in 64 KiB", homebrew(64 * kKiB, [](FullHeader &h) { h.romCode = 0x09; }), kCartLorom},
      {"66 KiB file", homebrew(66 * kKiB, [](FullHeader &h) { h.romCode = 0x04; }), kCartLorom},
      {"SuperFX $13", homebrew(32 * kKiB, [](FullHeader &h) { h.fields.cartByte = 0x13; }), kCartSuperFx},
      {"SuperFX $14 in 256 KiB", homebrew(256 * kKiB, [](FullHeader &h) { h.fields.cartByte = 0x14; }),
       kCartSuperFx},
      {"blank title, no ROM size, $AAAA against $5555", homebrew(32 * kKiB, [](FullHeader &h) {
         h.title = std::string(21, '\0'), h.romCode = 0x00, h.checksum = 0xAAAA, h.complement = 0x5555;
       }),
       kCartLorom},
      {"map $30", homebrew(32 * kKiB, [](FullHeader &h) { h.fields.mapByte = 0x30; }), kCartLorom},
      {"map $30, 128 KiB declared, checksums agreeing",
       homebrew(128 * kKiB, [&](FullHeader &h) { h.fields.mapByte = 0x30, h.romCode = 0x07, agreeing(h); }),
       kCartLorom},
      {"map $30, 256 KiB declared",
       homebrew(256 * kKiB, [](FullHeader &h) { h.fields.mapByte = 0x30, h.romCode = 0x08; }), kCartLorom},
      {"map $21 at $FFC0", homebrew(64 * kKiB, [](FullHeader &h) {
         h.fields.at = 0xFFC0, h.fields.mapByte = 0x21, h.romCode = 0x02;
       }),
       kCartHirom},
      {"map $21 at $FFC0 in a 134 KiB file", homebrew(134 * kKiB, [](FullHeader &h) {
         h.fields.at = 0xFFC0, h.fields.mapByte = 0x21, h.romCode = 0x02;
       }),
       kCartHirom},
      {"SA-1 $35, 32 KiB declared", homebrew(128 * kKiB, [&](FullHeader &h) {
         h.fields.mapByte = 0x23, h.fields.cartByte = 0x35, h.romCode = 0x05, agreeing(h);
       }),
       kCartSa1},
      {"SA-1 $35, 512 KiB declared", homebrew(512 * kKiB, [&](FullHeader &h) {
         h.fields.mapByte = 0x23, h.fields.cartByte = 0x35, h.romCode = 0x09, agreeing(h);
       }),
       kCartSa1},
  };
  for (const auto &c : cases) {
    // The cartridge is reset to unknown first, so the type checked comes from this load alone.
    cart_load(cart(), kCartUnknown, nullptr, 0, 0);
    load(imageWithFullHeader(c.header));
    EXPECT_EQ(cart()->type, c.type) << c.name;
    // The header it was built with, whole: no copier header dropped.
    EXPECT_EQ(cart()->identity.mapMode, c.header.fields.mapByte) << c.name;
    EXPECT_EQ(cart()->identity.checksum, c.header.checksum) << c.name;
    EXPECT_EQ(cart()->loadedSize, c.header.size) << c.name;
  }
}

// A text file, an archive or random bytes used to run as a cartridge, with
// a garbage header naming its battery save. An image where no header
// position reads as a cartridge's header is refused, the cartridge kept; so
// is one whose only header misses a single mark of one.
TEST_F(CartTest, ImagesWithoutACartridgeHeaderAreRefused) {
  auto with = [](auto change) {
    FullHeader h;
    change(h);
    return imageWithFullHeader(h);
  };
  // Turns a generated file's text into image bytes unchanged.
  auto bytes = [](const std::string &file) { return Image(file.begin(), file.end()); };
  const struct {
    const char *name;
    Image image;
  } cases[] = {
      {"text", bytes(not_a_cartridge::text(40 * kKiB))},
      {"random bytes, 32 KiB", bytes(not_a_cartridge::random_bytes(32 * kKiB, 3))},
      {"random bytes, 64 KiB", bytes(not_a_cartridge::random_bytes(64 * kKiB, 1))},
      {"random bytes behind a copier header's length", bytes(not_a_cartridge::random_bytes(2 * kMiB + 512, 2))},
      {"random bytes, 4 MiB", bytes(not_a_cartridge::random_bytes(4 * kMiB, 4))},
      {"zip archive", bytes(not_a_cartridge::zip_like(64 * kKiB))},
      {"zeros", Image(64 * kKiB, 0x00)},
      {"erased, all $FF", Image(64 * kKiB, 0xFF)},
      {"map byte $00", with([](FullHeader &h) { h.fields.mapByte = 0x00; })},
      {"map byte $41", with([](FullHeader &h) { h.fields.mapByte = 0x41; })},
      {"reset vector $7FFF, just below ROM", with([](FullHeader &h) { h.fields.reset = 0x7FFF; })},
      {"reset vector $0000, into work RAM", with([](FullHeader &h) { h.fields.reset = 0x0000; })},
      {"title with three stray bytes", with([](FullHeader &h) { h.title = "SAVE\x01ME\x02\x03"; })},
  };
  // Each image is refused while a valid cartridge stays loaded.
  for (const auto &c : cases) expectNoCartridgeHeader(c.image, c.name);
}

// Greek and Cyrillic text ran as a game: its UTF-8 letters lie in the
// title's katakana range and make reset vectors into ROM, so a text may
// carry a position that reads as a header. Text in any script is refused,
// whatever its length and wherever such a position lies.
TEST_F(CartTest, TextInAnyScriptIsRefused) {
  using not_a_cartridge::Script;
  auto bytes = [](const std::string &file) { return Image(file.begin(), file.end()); };
  auto hex = [](uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "$%X", value);
    return std::string(text);
  };
  // The low and high header positions, each also 512 bytes later for a copier header: $81C0 =
  // $7FC0 + $200 and $101C0 = $FFC0 + $200.
  constexpr uint32_t kCandidates[] = {0x7FC0, 0x81C0, 0xFFC0, 0x101C0};
  // Sizes cut inside a letter and of a copier header's length among them;
  // the texts marked read as a header at a candidate and used to run.
  const struct {
    Script script;
    uint32_t size, seed;
    bool readsAsAHeader;
  } texts[] = {
      {Script::greek, 40 * kKiB, 1, false},          {Script::greek, 64 * kKiB + 2, 191, true},
      {Script::greek, 100 * kKiB + 2, 23, true},     {Script::greek, 108 * kKiB + 2, 53, true},
      {Script::greek, 140 * kKiB, 4, false},         {Script::cyrillic, 57 * kKiB + 1, 2, false},
      {Script::cyrillic, 96 * kKiB + 512, 3, false}, {Script::cyrillic, 111 * kKiB + 2, 140, true},
      {Script::cyrillic, 140 * kKiB + 1, 274, true},
  };
  for (const auto &t : texts) {
    const Image text = bytes(not_a_cartridge::text_in(t.script, t.size, t.seed));
    const std::string name = std::string(t.script == Script::greek ? "Greek" : "Cyrillic") + " text of " +
                             std::to_string(t.size) + " bytes, seed " + std::to_string(t.seed);
    // For marked texts the test first proves some candidate reads as plausible. The refusal that
    // follows therefore rests on more than header plausibility.
    if (t.readsAsAHeader) {
      ASSERT_TRUE(std::any_of(std::begin(kCandidates), std::end(kCandidates), [&](uint32_t at) {
        return cart_readHeader(text.data(), uint32_t(text.size()), at).plausible;
      })) << name;
    }
    expectNoCartridgeHeader(text, name);
  }
  for (const Script script : {Script::greek, Script::cyrillic})
    for (const uint32_t at : kCandidates) {
      // A text built to read as a header at exactly `at`, asserted plausible there and still
      // refused.
      const Image text = bytes(not_a_cartridge::text_with_header_at(script, 100 * kKiB, at, at));
      const std::string name = std::string(script == Script::greek ? "Greek" : "Cyrillic") +
                               " text reading as a header at " + hex(at);
      ASSERT_TRUE(cart_readHeader(text.data(), uint32_t(text.size()), at).plausible) << name;
      expectNoCartridgeHeader(text, name);
    }
}

// Zero bytes are what set an image apart from text even when every other
// byte of it is well-formed UTF-8, as in this zero-filled test image.
TEST_F(CartTest, ZeroFilledImageWithAHeaderOfUtf8LettersLoads) {
  Image image(64 * kKiB, 0x00);
  HeaderFields h;
  h.reset = 0x80C2;  // $C2 $80, one UTF-8 letter
  writeHeader(image, h);
  // Little-endian: complement $7F3D and checksum $80C2, which sum to $FFFF. $C2 $80 is a UTF-8
  // letter, and $3D and $7F are ASCII.
  const uint8_t checksums[] = {0x3D, 0x7F, 0xC2, 0x80};  // $7F3D against $80C2
  std::memcpy(&image[h.at + 0x1C], checksums, sizeof checksums);
  Image withoutZeros = image;
  // With its zeros turned to spaces the image is valid UTF-8 text. This shows it is the zeros
  // alone that let the original load.
  std::replace(withoutZeros.begin(), withoutZeros.end(), uint8_t(0), uint8_t(' '));
  ASSERT_TRUE(IsUtf8Text(withoutZeros.data(), withoutZeros.size()));
  load(image);
  EXPECT_EQ(cart()->type, kCartHirom);
  // The checksum read into the identity is the one written over the header.
  EXPECT_EQ(cart()->identity.checksum, 0x80C2);
}

// An extended high-mapped image over 4 MiB may carry its header only where
// bank $00 reads it, 4 MiB in: it loads, as it did before images were checked;
// the same file without that header is refused.
TEST_F(CartTest, ExtendedImagesWithTheirHeaderOnlyBeyond4MiBLoad) {
  for (const uint32_t copier : {0u, 512u}) {
    SCOPED_TRACE(copier ? "behind a copier header" : "plain");
    // A zero-filled 6 MiB image. The copy taken before the header is written serves as the
    // headerless twin.
    Image image(6 * kMiB + copier, 0x00);
    const Image headerless = image;
    HeaderFields h;
    // $40FFC0 is 4 MiB plus $FFC0, moved a further 512 bytes behind a copier header.
    h.at = 0x40FFC0 + copier;
    h.mapByte = 0x25;
    writeHeader(image, h);
    load(image);
    load(headerless, false);
  }
}

TEST_F(CartTest, SmallestImageIsExaminedOnlyAtTheLowCandidate) {
  HeaderFields h;
  h.at = 0x7FC0;
  h.mapByte = 0x20;
  // 32 KiB is the smallest size the loader accepts.
  const Image image = imageWithHeader(32 * kKiB, h);
  load(image);
  EXPECT_EQ(cart()->type, kCartLorom);
  // Already a power of two, so no padding is added.
  EXPECT_EQ(cart()->romSize, 32 * kKiB);
}

TEST_F(CartTest, OversizedImageIsCappedWithAWarning) {
  const Image image = imageWithHeader(kCartMaxRomSize + 1);
  const std::string out = load(image);
  // 16777217 bytes is one past the cap of 16777216. The loader warns but still loads.
  EXPECT_NE(out.find("Warning! rom image of 16777217 bytes exceeds 16777216 bytes; only the first 16777216 "
                     "bytes are loaded.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(cart()->romSize, kCartMaxRomSize);
  EXPECT_EQ(cart()->loadedSize, kCartMaxRomSize);
  // The last byte kept is the image's own, not a mirror.
  EXPECT_EQ(cart()->rom[kCartMaxRomSize - 1], image[kCartMaxRomSize - 1]);
}

TEST_F(CartTest, ImagesArePaddedToAPowerOfTwoByMirroringTheirTail) {
  struct Segment {
    // Bytes at `to` must equal the image bytes at `from` for `length` bytes.
    uint32_t to, from, length;
  };
  struct Case {
    uint32_t size;
    uint32_t padded;
    std::vector<Segment> mirrored;
  };
  // The remainder above the largest power of two below the size is repeated up to the padded size.
  // A 3 MiB image copies 2–3 MiB into 3–4 MiB. A 40 KiB image repeats its 8 KiB tail above 32 KiB
  // at 40, 48 and 56 KiB.
  const Case cases[] = {
      {3 * kMiB, 4 * kMiB, {{3 * kMiB, 2 * kMiB, kMiB}}},
      {3 * kMiB / 2, 2 * kMiB, {{3 * kMiB / 2, kMiB, 512 * kKiB}}},
      {5 * kMiB / 4, 2 * kMiB, {{5 * kMiB / 4, kMiB, 256 * kKiB}, {3 * kMiB / 2, kMiB, 256 * kKiB},
                                {7 * kMiB / 4, kMiB, 256 * kKiB}}},
      {40 * kKiB, 64 * kKiB, {{40 * kKiB, 32 * kKiB, 8 * kKiB}, {48 * kKiB, 32 * kKiB, 8 * kKiB},
                              {56 * kKiB, 32 * kKiB, 8 * kKiB}}},
  };
  for (const Case &c : cases) {
    HeaderFields h;
    h.at = 0x7FC0;
    h.mapByte = 0x20;
    const Image image = imageWithHeader(c.size, h);
    load(image);
    ASSERT_EQ(cart()->romSize, c.padded) << c.size;
    // loadedSize stays the file size, while romSize is the padded size.
    EXPECT_EQ(cart()->loadedSize, c.size);
    EXPECT_EQ(std::memcmp(cart()->rom, image.data(), c.size), 0) << c.size;
    for (const Segment &s : c.mirrored)
      EXPECT_EQ(std::memcmp(cart()->rom + s.to, image.data() + s.from, s.length), 0)
          << c.size << " at " << s.to;
  }
}

TEST_F(CartTest, BatteryRamSizeByBoard) {
  struct Case {
    const char *name;
    uint32_t at;
    uint8_t mapByte, cartByte, ramCode, maker, expansionRamCode;
    uint8_t type;
    uint32_t ramSize;
  };
  // RAM code n asks for 1024 << n bytes: 3 gives 8 KiB and 5 gives 32 KiB. Chips 0 gives none. The
  // kCartSuperFx rows get 64 KiB from a small code, 32 KiB from expansion code 5 with maker $33,
  // and 64 KiB when expansion code 9 asks for more. The kCartDsp1 rows treat code 0 (1 KiB) as
  // none. kCartCx4 gets none whatever its code.
  const Case cases[] = {
      {"hirom with battery", 0xFFC0, 0x31, 0x02, 0x03, 0x01, 0, kCartHirom, 8 * kKiB},
      {"hirom, chips 0", 0xFFC0, 0x31, 0x00, 0x03, 0x01, 0, kCartHirom, 0},
      {"lorom with battery", 0x7FC0, 0x20, 0x02, 0x05, 0x01, 0, kCartLorom, 32 * kKiB},
      {"superfx, small RAM code", 0x7FC0, 0x20, 0x15, 0x00, 0x01, 0, kCartSuperFx, 64 * kKiB},
      {"superfx, expansion RAM", 0x7FC0, 0x20, 0x15, 0x00, 0x33, 0x05, kCartSuperFx, 32 * kKiB},
      {"superfx, expansion too big", 0x7FC0, 0x20, 0x15, 0x06, 0x33, 0x09, kCartSuperFx, 64 * kKiB},
      {"cx4 has none", 0x7FC0, 0x20, 0xF3, 0x05, 0x33, 0, kCartCx4, 0},
      {"dsp1, 1 KiB is none", 0x7FC0, 0x20, 0x03, 0x00, 0x01, 0, kCartDsp1, 0},
      {"dsp1, 2 KiB", 0x7FC0, 0x20, 0x03, 0x01, 0x01, 0, kCartDsp1, 2 * kKiB},
      {"sa1", 0x7FC0, 0x23, 0x35, 0x03, 0x01, 0, kCartSa1, 8 * kKiB},
      {"sdd1", 0x7FC0, 0x22, 0x45, 0x03, 0x33, 0, kCartSdd1, 8 * kKiB},
  };
  for (const Case &c : cases) {
    HeaderFields h;
    h.at = c.at;
    h.mapByte = c.mapByte;
    h.cartByte = c.cartByte;
    h.ramCode = c.ramCode;
    h.maker = c.maker;
    h.expansionRamCode = c.expansionRamCode;
    // Sub-type $10 for every row, so it does not decide the board.
    h.subType = 0x10;
    load(imageWithHeader(64 * kKiB, h));
    EXPECT_EQ(cart()->type, c.type) << c.name;
    EXPECT_EQ(cart()->ramSize, c.ramSize) << c.name;
    // A RAM buffer exists exactly when the size is nonzero.
    EXPECT_EQ(cart()->ram != nullptr, c.ramSize != 0) << c.name;
  }
}

TEST_F(CartTest, HeaderRamSizeIsCappedWithAWarning) {
  // $16 once wrapped a 32-bit size to 0; $1F asks for 2 TiB.
  for (uint8_t code : {uint8_t(0x16), uint8_t(0x1F)}) {
    HeaderFields h;
    h.ramCode = code;
    const std::string out = load(imageWithHeader(64 * kKiB, h));
    // 1024 << $16 is 2^32, which is 0 in 32 bits, and 1024 << $1F is 2^41.
    const unsigned long long asked = 1024ull << code;
    EXPECT_NE(out.find("Warning! battery RAM of " + std::to_string(asked) +
                       " bytes from the header exceeds 1048576 bytes; capped.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(cart()->ramSize, kCartMaxRamSize);
    // Bank $3F at $7FFF is $7E000 | $1FFF = $7FFFF, well inside the capped 1 MiB buffer, so the
    // capped size is really allocated.
    cart_write(cart(), 0x3F, 0x7FFF, 0x5A);
    EXPECT_EQ(cart()->ram[0x7FFFF], 0x5A);
  }
}

TEST_F(CartTest, BoardTypeFromCoprocessorAndTitle) {
  struct Case {
    const char *title;
    uint8_t mapByte, cartByte, maker, subType;
    bool loads;
    uint8_t type;
    const char *message;
  };
  // Coprocessor nibble 0 with chips 5 on map $31 loads as kCartDsp1Hirom only for one listed
  // title; any other title, or chips 3 on map $30, is refused. Nibble $F with sub-type 02 loads as
  // plain kCartHirom with a warning. Nibble 4 without maker $33 is plain kCartHirom. Two titles
  // load as kCartSdd1 from chips 02 alone, and a similar third title does not.
  const Case cases[] = {
      {"SUPER BASES LOADED 2", 0x31, 0x05, 0x01, 0, true, kCartDsp1Hirom, nullptr},
      {"ANOTHER DSP TITLE", 0x31, 0x05, 0x01, 0, false, 0,
       "Failed to load rom: unsupported NEC DSP board (map=31, cartridge type=05)\n"},
      {"DSP ON WRONG MAP", 0x30, 0x03, 0x01, 0, false, 0,
       "Failed to load rom: unsupported NEC DSP board (map=30, cartridge type=03)\n"},
      {"CX4", 0x20, 0xF3, 0x33, 0x10, true, kCartCx4, nullptr},
      {"CUSTOM CHIP", 0x31, 0xF2, 0x33, 0x02, true, kCartHirom,
       "Warning! Unmodelled custom coprocessor ($FFBF sub-type 02) \u2014 its register window is unbacked; "
       "expect off-rails reads.\n"},
      {"S-DD1 WITHOUT MAKER 33", 0x31, 0x45, 0x01, 0, true, kCartHirom, nullptr},
      {"STAR OCEAN", 0x31, 0x02, 0x01, 0, true, kCartSdd1, nullptr},
      {"STREET FIGHTER ZERO2", 0x31, 0x02, 0x01, 0, true, kCartSdd1, nullptr},
      {"STREET FIGHTER ALPHA", 0x31, 0x02, 0x01, 0, true, kCartHirom, nullptr},
  };
  for (const Case &c : cases) {
    // Reset to unknown, so a refused load leaves kCartUnknown to check.
    cart_load(cart(), kCartUnknown, nullptr, 0, 0);
    HeaderFields h;
    h.title = c.title;
    h.mapByte = c.mapByte;
    h.cartByte = c.cartByte;
    h.maker = c.maker;
    h.subType = c.subType;
    const std::string out = load(imageWithHeader(64 * kKiB, h), c.loads);
    EXPECT_EQ(cart()->type, c.loads ? c.type : kCartUnknown) << c.title;
    if (c.message) {
      // The message must start the captured output, not merely appear in it.
      EXPECT_EQ(out.find(c.message), 0u) << out;
    }
    // The host names the reason of a refusal beside the file.
    if (c.loads) {
      EXPECT_STREQ(cart_load_refusal(), "") << c.title;
    } else {
      // Refusal text and printed message agree, apart from the prefix and newline.
      EXPECT_EQ("Failed to load rom: " + std::string(cart_load_refusal()) + "\n", c.message) << c.title;
    }
  }
}

// A 1 MiB low-mapped board with 32 KiB of battery RAM.
class LoromCartTest : public CartTest {
 protected:
  void SetUp() override {
    CartTest::SetUp();
    HeaderFields h;
    h.at = 0x7FC0;
    h.mapByte = 0x20;
    h.ramCode = 0x05;
    // Kept so reads can be checked against the bytes at their expected ROM index.
    image = imageWithHeader(kMiB, h);
    load(image);
    ASSERT_EQ(cart()->type, kCartLorom);
  }
  Image image;
};

TEST_F(LoromCartTest, RomMap) {
  struct Case {
    uint8_t bank;
    uint16_t offset;
    int romIndex;  // -1: no ROM here
  };
  // Low-mapped index is (bank & $7F) << 15 | (offset & $7FFF), wrapped to 1 MiB. Bank $C1 at $1234
  // gives $208000 | $1234, which wraps to $9234. Bank $70 at $8000 gives $380000, which wraps to
  // $80000. Banks from $40 use both halves. Below $8000 in banks $00–$3F, and bank $7E, there is
  // no ROM.
  const Case cases[] = {
      {0x00, 0x8000, 0x0000}, {0x01, 0x8000, 0x8000},   {0x80, 0x8123, 0x0123}, {0x1F, 0xFFFF, 0xFFFFF},
      {0x20, 0x8000, 0x0000}, {0x40, 0x0000, 0x0000},   {0xC1, 0x1234, 0x9234}, {0x00, 0x7FFF, -1},
      {0x3F, 0x6000, -1},     {0x70, 0x8000, 0x80000},  {0x7E, 0x8000, -1},
  };
  for (const Case &c : cases) {
    const uint8_t *p = cart_getRomPtr(cart(), c.bank, c.offset);
    // Addresses with no ROM read 0.
    const uint8_t expected = c.romIndex < 0 ? 0 : image[c.romIndex];
    EXPECT_EQ(cart_read(cart(), c.bank, c.offset), expected) << int(c.bank) << ":" << c.offset;
    if (c.romIndex < 0)
      EXPECT_EQ(p, nullptr) << int(c.bank) << ":" << c.offset;
    else
      EXPECT_EQ(p, cart()->rom + c.romIndex) << int(c.bank) << ":" << c.offset;
  }
}

TEST_F(LoromCartTest, BatteryRamInBanks70AndF0) {
  cart_write(cart(), 0xF0, 0x0000, 0xAB);
  EXPECT_EQ(cart_read(cart(), 0x70, 0x0000), 0xAB);
  EXPECT_EQ(cart()->ram[0], 0xAB);
  cart_write(cart(), 0x71, 0x0001, 0xCD);  // beyond 32 KiB: wraps
  EXPECT_EQ(cart()->ram[1], 0xCD);
  // The RAM area gives no ROM pointer.
  EXPECT_EQ(cart_getRomPtr(cart(), 0x70, 0x0000), nullptr);
  EXPECT_EQ(cart_getRomPtr(cart(), 0xFF, 0x7FFF), nullptr);
  // Writes outside the RAM area never reach ROM or RAM.
  cart_write(cart(), 0x00, 0x8000, 0x11);
  cart_write(cart(), 0x6F, 0x0000, 0x22);
  EXPECT_EQ(cart()->rom[0], image[0]);
  EXPECT_EQ(cart()->ram[0], 0xAB);
}

// Chips 0, so the board has no battery RAM.
TEST_F(CartTest, LoromWithoutRamReadsRomInTheRamArea) {
  HeaderFields h;
  h.at = 0x7FC0;
  h.mapByte = 0x20;
  h.cartByte = 0x00;
  const Image image = imageWithHeader(kMiB, h);
  load(image);
  ASSERT_EQ(cart()->ramSize, 0u);
  // With no RAM, bank $70 at $0010 reads ROM: $380010 wraps to $80010 in 1 MiB.
  EXPECT_EQ(cart_read(cart(), 0x70, 0x0010), image[0x80010]);
  EXPECT_EQ(cart_getRomPtr(cart(), 0x70, 0x0010), cart()->rom + 0x80010);
}

// The worked example: a 2 MiB high-mapped board with 8 KiB of battery RAM.
class HiromCartTest : public CartTest {
 protected:
  void SetUp() override {
    CartTest::SetUp();
    image = imageWithHeader(2 * kMiB);
    load(image);
    ASSERT_EQ(cart()->type, kCartHirom);
  }
  Image image;
};

TEST_F(HiromCartTest, RomMap) {
  struct Case {
    uint8_t bank;
    uint16_t offset;
    int romIndex;
  };
  // High-mapped index is (bank & $3F) << 16 | offset, wrapped to 2 MiB. Bank $DF at $FFFF gives
  // $1FFFFF. Bank $E0 wraps to 0. Bank $7D at $0010 gives $3D0010, which wraps to $1D0010. Banks
  // $00–$3F show ROM only from $8000, and bank $7F has none.
  const Case cases[] = {
      {0x00, 0x8000, 0x8000},   {0x80, 0xFFFF, 0xFFFF},   {0x01, 0x8000, 0x18000}, {0xC0, 0x0000, 0x0000},
      {0x40, 0x1234, 0x1234},   {0xDF, 0xFFFF, 0x1FFFFF}, {0xE0, 0x0000, 0x0000},  {0x7D, 0x0010, 0x1D0010},
      {0x00, 0x7FFF, -1},       {0x00, 0x0000, -1},       {0x7F, 0x8000, -1},
  };
  for (const Case &c : cases) {
    const uint8_t *p = cart_getRomPtr(cart(), c.bank, c.offset);
    if (c.romIndex < 0) {
      EXPECT_EQ(p, nullptr) << int(c.bank) << ":" << c.offset;
      continue;
    }
    EXPECT_EQ(cart_read(cart(), c.bank, c.offset), image[c.romIndex]) << int(c.bank) << ":" << c.offset;
    EXPECT_EQ(p, cart()->rom + c.romIndex) << int(c.bank) << ":" << c.offset;
  }
  // Unmapped addresses read 0.
  EXPECT_EQ(cart_read(cart(), 0x7E, 0x8000), 0);
  EXPECT_EQ(cart_read(cart(), 0x00, 0x5FFF), 0);
}

TEST_F(HiromCartTest, BatteryRamWindow) {
  cart_write(cart(), 0x30, 0x6000, 0x42);  // (48 << 13) & $1FFF = 0
  EXPECT_EQ(cart()->ram[0], 0x42);
  // Bank $20 reaches the same RAM byte as bank $30.
  EXPECT_EQ(cart_read(cart(), 0x20, 0x6000), 0x42);
  // $7FFF in bank $A0 lands on the last byte of the 8 KiB RAM.
  cart_write(cart(), 0xA0, 0x7FFF, 0x43);
  EXPECT_EQ(cart()->ram[0x1FFF], 0x43);
  EXPECT_EQ(cart_getRomPtr(cart(), 0x20, 0x6000), nullptr);
  // Banks with bit 6 set show ROM there and take no RAM writes.
  cart_write(cart(), 0x40, 0x6000, 0x99);
  EXPECT_EQ(cart()->ram[0], 0x42);
  // Bank $40 at $6000 reads ROM index $6000 instead of RAM.
  EXPECT_EQ(cart_read(cart(), 0x40, 0x6000), image[0x6000]);
}

TEST_F(CartTest, HiromWithoutBatteryReadsZeroInTheRamWindow) {
  HeaderFields h;
  h.cartByte = 0x00;
  load(imageWithHeader(2 * kMiB, h));
  // Chips 0 gives no RAM buffer, so the window writes nowhere and reads 0.
  ASSERT_EQ(cart()->ram, nullptr);
  cart_write(cart(), 0x20, 0x6000, 0x42);
  EXPECT_EQ(cart_read(cart(), 0x20, 0x6000), 0);
}

TEST_F(CartTest, EmptyCartridgeHasAZeroRomAndReadsZero) {
  // Even empty, rom is a readable buffer that reads zero.
  ASSERT_NE(cart()->rom, nullptr);
  EXPECT_EQ(cart()->romSize, 0u);
  EXPECT_EQ(cart()->rom[0], 0);
  // By default the coprocessors are timed by the console's master clock.
  EXPECT_EQ(cart()->masterClockSource, &snes.masterClock);
  EXPECT_EQ(cart_read(cart(), 0xC0, 0x8000), 0);
  EXPECT_EQ(cart_getRomPtr(cart(), 0xC0, 0x8000), nullptr);
  EXPECT_STREQ(cart_typeName(cart()->type), "unknown");

  // The runtime's image-less start: battery RAM only.
  cart_load(cart(), kCartUnknown, nullptr, 0, 2048);
  ASSERT_NE(cart()->rom, nullptr);
  EXPECT_EQ(cart()->romSize, 0u);
  EXPECT_EQ(cart()->ramSize, 2048u);
  EXPECT_EQ(cart()->ram[2047], 0);
  // The write through bank $70 leaves the RAM of an unknown board untouched.
  cart_write(cart(), 0x70, 0x0000, 1);
  EXPECT_EQ(cart()->ram[0], 0);
}

TEST_F(CartTest, RomPointersStayReadableForAWordAtTheLastByte) {
  load(imageWithHeader(2 * kMiB));
  // The last ROM byte is reached through bank $FF at $FFFF.
  const uint8_t *last = cart_getRomPtr(cart(), 0xFF, 0xFFFF);
  ASSERT_EQ(last, cart()->rom + 2 * kMiB - 1);
  EXPECT_EQ(last[1] | last[2], 0);  // inside the buffer: the sanitizer tree checks it
}

TEST_F(CartTest, BoardsWithoutTheirChipAnswerWithoutCrashing) {
  const Image image = patterned(kMiB);
  // Every board without its chip image, plus one raw type number, is driven through the whole bus:
  // note, write, read and pointer. Only kCartSuperFx gets a superfx state.
  const uint8_t types[] = {kCartSuperFx, kCartCx4, kCartDsp1, kCartDsp1Hirom, kCartSdd1, 9};
  const uint8_t banks[] = {0x00, 0x20, 0x3F, 0x40, 0x60, 0x70, 0x71, 0x7D, 0x7E, 0x80, 0xC0, 0xF0, 0xFF};
  const uint16_t offsets[] = {0x0000, 0x3000, 0x4800, 0x6000, 0x7000, 0x7FFF, 0x8000, 0xFFC0, 0xFFFF};
  for (uint8_t type : types) {
    cart_load(cart(), type, image.data(), kMiB, 8 * kKiB);
    EXPECT_EQ(cart()->superfx != nullptr, type == kCartSuperFx);
    cart_reset(cart());
    cart_sync_coprocessors(cart(), 1000);
    for (uint8_t bank : banks) {
      for (uint16_t offset : offsets) {
        cart_note_cpu_bus(cart(), bank, offset);
        cart_write(cart(), bank, offset, 0x5A);
        (void)cart_read(cart(), bank, offset);
        // Any pointer returned must lie inside the ROM.
        if (const uint8_t *p = cart_getRomPtr(cart(), bank, offset)) {
          EXPECT_GE(p, cart()->rom);
          EXPECT_LT(p, cart()->rom + cart()->romSize);
        }
      }
    }
  }
  // The DSP boards' windows: chip ports read 0, RAM at bank & $60 = $20.
  cart_load(cart(), kCartDsp1, image.data(), kMiB, 8 * kKiB);
  cart_write(cart(), 0x20, 0x6001, 0x77);
  EXPECT_EQ(cart()->ram[1], 0x77);
  EXPECT_EQ(cart_read(cart(), 0x00, 0x6000), 0);
  EXPECT_EQ(cart_getRomPtr(cart(), 0x00, 0x6000), nullptr);
  EXPECT_EQ(cart_getRomPtr(cart(), 0x20, 0x6000), nullptr);
  // Bank $40 at $6000 reads ROM: ($200000 | $6000) mod 1 MiB = $6000.
  EXPECT_EQ(cart_read(cart(), 0x40, 0x6000), image[(0x40 << 15 | 0x6000) % kMiB]);
}

TEST_F(CartTest, SyncReadsTheMasterClockSourceAndNullCartridgesAreIgnored) {
  uint64_t blockClock = 5;
  // A caller's clock replaces the console's master clock as the source.
  cart_set_master_clock_source(cart(), &blockClock);
  EXPECT_EQ(cart()->masterClockSource, &blockClock);
  cart_note_cpu_bus(cart(), 0x12, 0x3456);
  // The bus address is stored as bank << 16 | offset.
  EXPECT_EQ(cart()->cpuBusAddress, 0x123456u);
  // Every call with a null cartridge returns without effect.
  cart_set_master_clock_source(nullptr, &blockClock);
  cart_note_cpu_bus(nullptr, 0, 0);
  cart_sync_coprocessors(nullptr, 0);
  cart_reset(nullptr);
  cart_free(nullptr);
}

TEST_F(CartTest, SaveloadCarriesTheBatteryRam) {
  load(imageWithHeader(2 * kMiB));
  // Byte i of the RAM holds i*3 mod 256, so every byte is checked.
  for (uint32_t i = 0; i < cart()->ramSize; ++i) cart()->ram[i] = uint8_t(i * 3);
  std::vector<uint8_t> state(cart()->ramSize);
  auto save = memory_saveload_stream(state.data(), state.size(), 0, true);
  cart_saveload(cart(), &save.base);
  // Saving wrote exactly the 8 KiB of battery RAM.
  EXPECT_EQ(save.position, 8 * kKiB);
  std::memset(cart()->ram, 0, cart()->ramSize);
  auto restore = memory_saveload_stream(state.data(), state.size(), 0, false);
  cart_saveload(cart(), &restore.base);
  EXPECT_FALSE(RtlStateStreamFailed(&restore.base));
  // Restored: 100 * 3 = 300, which is 44 as a byte.
  EXPECT_EQ(cart()->ram[100], uint8_t(300));
}

}  // namespace
