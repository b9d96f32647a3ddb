// What the on-screen display shows, compared with the panel a direct push of
// a text gives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/snes_osd.h"

namespace osd_probe {

// The text panel's pixels; empty when nothing is shown.
inline std::vector<uint32_t> osd_image() {
  uint32_t *px = nullptr;
  int w = 0, h = 0;
  if (!snes_osd_image(&px, &w, &h)) return {};
  return std::vector<uint32_t>(px, px + w * h);
}

// Whether the display shows just this message (it is cleared afterwards).
inline ::testing::AssertionResult osd_shows(const std::string &text) {
  const std::vector<uint32_t> seen = osd_image();
  snes_osd_reset();
  snes_osd_push(text.c_str(), 0);
  if (seen == osd_image()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the on-screen message is not \"" << text << "\"";
}

}  // namespace osd_probe
