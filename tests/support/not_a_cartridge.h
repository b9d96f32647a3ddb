// Files a player may hand the program in place of a cartridge image, each
// large enough to pass the size check: only the header search can tell.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace not_a_cartridge {

inline std::string text(size_t size) {
  const std::string line = "Orlandine walkthrough, stage 1: jump the first gap, then hold right.\n";
  std::string bytes;
  while (bytes.size() < size) bytes += line;
  bytes.resize(size);
  return bytes;
}

// Scripts whose UTF-8 letters are two bytes each, both at $80 and above.
enum class Script { greek, cyrillic };

// A letter of U+0080-U+07FF in UTF-8.
inline void append_letter(std::string &text, uint32_t code_point) {
  text += char(0xC0 | code_point >> 6);
  text += char(0x80 | (code_point & 0x3F));
}

// Words of the script, spaces, commas, full stops and line ends, of a fixed
// seed, cut at size bytes, perhaps inside a letter.
inline std::string text_in(Script script, size_t size, uint32_t seed) {
  // Lower case with the accented vowels, and upper case for a word's start.
  const uint32_t lower_first = script == Script::greek ? 0x3AC : 0x430;
  const uint32_t lower_last = script == Script::greek ? 0x3CE : 0x44F;
  const uint32_t upper_first = script == Script::greek ? 0x391 : 0x410;
  const uint32_t upper_last = script == Script::greek ? 0x3A9 : 0x42F;
  std::mt19937 generator(seed);
  auto pick = [&](uint32_t first, uint32_t last) { return first + generator() % (last - first + 1); };
  std::string text;
  size_t line_start = 0;
  while (text.size() < size) {
    const uint32_t letters = pick(1, 12);
    uint32_t first = pick(0, 5) == 0 ? pick(upper_first, upper_last) : pick(lower_first, lower_last);
    if (first == 0x3A2) first = 0x3A3;  // the one gap among the Greek capitals
    append_letter(text, first);
    for (uint32_t i = 1; i < letters; ++i) append_letter(text, pick(lower_first, lower_last));
    const uint32_t mark = pick(0, 15);
    text += mark == 0 ? ". " : mark == 1 ? ", " : " ";
    if (text.size() - line_start > 120) {
      text.back() = '\n';
      line_start = text.size();
    }
  }
  text.resize(size);
  return text;
}

// A text of that script whose bytes at `at` read as a cartridge header: a
// title of letters in the katakana byte range and spaces, a space as the map
// mode byte and a letter as the reset vector, pointing into ROM.
inline std::string text_with_header_at(Script script, size_t size, uint32_t seed, size_t at) {
  std::string text = text_in(script, size, seed);
  // Letters whose second byte is $B0-$BF.
  const uint32_t first = script == Script::greek ? 0x3B0 : 0x430;
  std::string header;
  for (uint32_t i = 0; i < 10; ++i) append_letter(header, first + i);
  header += "  ";
  for (uint32_t i = 0; i < 21; ++i) append_letter(header, first + i % 16);
  // Whole letters on both sides: the parts of letters the window cuts
  // become spaces.
  size_t lead = at;
  while (lead > 0 && (uint8_t(text[lead]) & 0xC0) == 0x80) --lead;
  std::fill(text.begin() + lead, text.begin() + at, ' ');
  text.replace(at, header.size(), header);
  for (size_t i = at + header.size(); i < text.size() && (uint8_t(text[i]) & 0xC0) == 0x80; ++i) text[i] = ' ';
  return text;
}

// Bytes of a fixed seed, the same on every machine.
inline std::string random_bytes(size_t size, uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, 0);
  for (char &byte : bytes) byte = char(generator() & 0xFF);
  return bytes;
}

// A zip archive's frame around compressed (random-looking) data: the local
// file header, the central directory entry and the end record.
inline std::string zip_like(size_t size) {
  std::string bytes = random_bytes(size, 58);
  bytes.replace(0, 30, std::string("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) + std::string(20, '\x01'));
  bytes.replace(30, 9, "cart.sfc\n");
  bytes.replace(size - 22 - 46, 4, "PK\x01\x02");
  bytes.replace(size - 22, 22, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  return bytes;
}

}  // namespace not_a_cartridge
