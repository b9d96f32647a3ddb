// Whether a text the program puts on screen is shown whole on the narrowest
// picture: pushed as the on-screen message, its panel stays within that
// picture, and the lines read back from the panel's glyphs give the whole
// text (a space dropped where a line breaks at one).
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "host/snes_osd.h"
#include "host/snes_overlay_draw.h"

namespace osd_fit {

constexpr int kGlyph = 16, kLinePitch = 18, kPadding = 4;
constexpr uint32_t kInk = 0xFFFFFFFF;

// The character whose glyph fills the block at (x, y); 0 for none.
inline char glyph_at(const uint32_t *px, int w, int x, int y) {
  for (int code = kFontFirstCode; code <= kFontLastCode; ++code) {
    const uint8_t *rows = kFont8x8[code - kFontFirstCode];
    bool same = true;
    for (int dy = 0; dy < kGlyph && same; ++dy)
      for (int dx = 0; dx < kGlyph && same; ++dx)
        same = (rows[dy / 2] >> (dx / 2) & 1) == (px[(y + dy) * w + x + dx] == kInk);
    if (same) return char(code);
  }
  return 0;
}

// The panel's lines, without the blanks that pad the shorter ones.
inline std::vector<std::string> panel_lines(const uint32_t *px, int w, int h) {
  std::vector<std::string> lines;
  for (int y = kPadding; y + kGlyph + kPadding <= h; y += kLinePitch) {
    std::string line;
    for (int x = kPadding; x + kGlyph + kPadding <= w; x += kGlyph) line += glyph_at(px, w, x, y);
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

// The text as the font draws it: a code it has no glyph for shows as "?".
inline std::string as_drawn(const std::string &text) {
  std::string drawn = text;
  for (char &c : drawn)
    if (static_cast<unsigned char>(c) < kFontFirstCode || static_cast<unsigned char>(c) > kFontLastCode) c = '?';
  return drawn;
}

// Whether the display shows just this message, whole, within the narrowest
// picture.
inline ::testing::AssertionResult shows_whole(const std::string &text) {
  uint32_t *px = nullptr;
  int w = 0, h = 0;
  auto failure = [&] { return ::testing::AssertionFailure() << "\"" << text << "\": "; };
  if (!snes_osd_image(&px, &w, &h)) return failure() << "nothing is shown";
  if (w + 2 * kOsdMargin > kOsdPanelScale * kOsdNarrowestPictureW ||
      h + 2 * kOsdMargin > kOsdPanelScale * kOsdNarrowestPictureH)
    return failure() << "a panel of " << w << " x " << h << " does not fit the narrowest picture";
  const std::string drawn = as_drawn(text);
  size_t at = 0;
  for (const std::string &line : panel_lines(px, w, h)) {
    if (drawn.compare(at, line.size(), line) != 0) return failure() << "a line shows \"" << line << "\"";
    at += line.size();
    if (at < drawn.size() && drawn[at] == ' ') ++at;
  }
  if (at != drawn.size()) return failure() << "only \"" << drawn.substr(0, at) << "\" is shown";
  return ::testing::AssertionSuccess();
}

// Pushes text as the on-screen message and checks it shows whole. Leaves the
// display empty.
inline ::testing::AssertionResult fits_on_screen(const std::string &text) {
  snes_osd_reset();
  snes_osd_push(text.c_str(), INT_MAX);  // no clock runs out while it is looked at
  const ::testing::AssertionResult whole = shows_whole(text);
  snes_osd_reset();
  return whole;
}

}  // namespace osd_fit
