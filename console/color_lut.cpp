/*
 * Builds a 32768-entry table that turns each 15-bit console color into 24-bit sRGB as a chosen
 * display model (CRT, composite, Trinitron) would show it, and applies it to pixel buffers. build
 * passes each 5-bit channel through the model's gamma and gain to get linear light. It then moves
 * that light from the model's primaries to sRGB through XYZ and encodes it with the sRGB curve
 * above a black floor. snes_color_lut_setup or snes_color_lut_setup_kind must succeed before map
 * uses the table; until then map copies pixels unchanged.
 */
#include "console/color_lut.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// One entry per 15-bit color, five bits per channel.
constexpr int kEntries = 32768;

struct Chromaticity {
  double x, y;
};
struct DisplayKind {
  const char *name, *display_name;
  Chromaticity red, green, blue;
  double gamma, gain, floor;
};
constexpr Chromaticity kWhite{0.3127, 0.329};
// The index is the kind number: from_name returns it and build reads kKinds[kind]. The raw entry
// has no primaries and is never built.
constexpr DisplayKind kKinds[4] = {
    {"raw", "Raw", {}, {}, {}, 0, 0, 0},
    {"crt", "CRT", {0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}, 2.4, 0.92, 0.004},
    {"composite", "Composite", {0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}, 2.5, 0.9, 0.012},
    {"trinitron", "Trinitron", {0.625, 0.34}, {0.28, 0.595}, {0.155, 0.07}, 2.35, 0.95, 0.002},
};
// Red, green and blue primaries, then the white point passed alongside them to rgb_to_xyz.
constexpr Chromaticity kSrgb[4] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, kWhite};

using Matrix = double[3][3];

// The matrix taking linear RGB of these primaries to XYZ, scaled so that
// (1, 1, 1) maps to the white point.
void rgb_to_xyz(const Chromaticity primaries[3], Chromaticity white, Matrix out) {
  // Each column is one primary's XYZ with its Y set to 1.
  Matrix p;
  for (int k = 0; k < 3; ++k) {
    p[0][k] = primaries[k].x / primaries[k].y;
    p[1][k] = 1.0;
    p[2][k] = (1.0 - primaries[k].x - primaries[k].y) / primaries[k].y;
  }
  const double w[3] = {white.x / white.y, 1.0, (1.0 - white.x - white.y) / white.y};
  // Solve p × s = w for the per-primary scales by Cramer's rule.
  const auto det = [](const Matrix m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  const double d = det(p);
  for (int k = 0; k < 3; ++k) {
    Matrix q;
    std::memcpy(q, p, sizeof q);
    for (int row = 0; row < 3; ++row) q[row][k] = w[row];
    // This is the Y of primary k that makes the three columns sum to the white point.
    const double scale = det(q) / d;
    for (int row = 0; row < 3; ++row) out[row][k] = p[row][k] * scale;
  }
}

void mat_inverse(const Matrix m, Matrix out) {
  const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  out[0][0] = c00 / det;
  out[1][0] = c01 / det;
  out[2][0] = c02 / det;
  out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
}

void apply(const Matrix m, const double in[3], double out[3]) {
  for (int row = 0; row < 3; ++row) out[row] = m[row][0] * in[0] + m[row][1] * in[1] + m[row][2] * in[2];
}

uint32_t encode_srgb(double value, double floor) {
  // The value is clamped to 0..1 and then lifted above the floor: with CRT's 0.004, black becomes
  // 0.004 before encoding.
  const double v = std::min(1.0, std::max(value, 0.0)) * (1.0 - floor) + floor;
  double encoded;
  if (v >= 1.0)
    encoded = 1.0;
  else if (v <= 0.0031308)
    encoded = 12.92 * v;
  else
    encoded = 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  // Rounds to the nearest 8-bit level.
  return uint32_t(std::min(1.0, encoded) * 255.0 + 0.5);
}

uint32_t *s_lut = nullptr;  // kept for the process once built
int s_active = 0;

int build(int kind) {
  if (kind < kColorLutCrt || kind > kColorLutTrinitron) return 0;
  // Allocated once and reused when a later call builds another kind.
  if (!s_lut) s_lut = static_cast<uint32_t *>(std::malloc(kEntries * sizeof(uint32_t)));
  if (!s_lut) {
    s_active = 0;
    return 0;
  }
  const DisplayKind &k = kKinds[kind];
  const Chromaticity primaries[3] = {k.red, k.green, k.blue};
  Matrix to_xyz, srgb_to_xyz, from_xyz;
  rgb_to_xyz(primaries, kWhite, to_xyz);
  rgb_to_xyz(kSrgb, kSrgb[3], srgb_to_xyz);
  mat_inverse(srgb_to_xyz, from_xyz);
  for (int i = 0; i < kEntries; ++i) {
    // Red is in index bits 0-4, green in bits 5-9 and blue in bits 10-14.
    const int c[3] = {i & 31, (i >> 5) & 31, i >> 10};
    double linear[3], xyz[3], rgb[3];
    // With CRT's gain of 0.92, a full channel (31/31) yields linear 0.92 instead of 1.
    for (int n = 0; n < 3; ++n) linear[n] = std::min(1.0, k.gain * std::pow(c[n] / 31.0, k.gamma));
    apply(to_xyz, linear, xyz);
    apply(from_xyz, xyz, rgb);
    // Packed as 0x00RRGGBB.
    s_lut[i] = encode_srgb(rgb[0], k.floor) << 16 | encode_srgb(rgb[1], k.floor) << 8 | encode_srgb(rgb[2], k.floor);
  }
  return 1;
}

}  // namespace

int snes_color_lut_kind_from_name(const char *name, int *kind) {
  if (!name || !kind) return 0;
  for (int k = 0; k < 4; ++k) {
    if (std::strcmp(name, kKinds[k].name) == 0) {
      *kind = k;
      return 1;
    }
  }
  return 0;
}

const char *snes_color_lut_kind_name(int kind) {
  return kind > kColorLutRaw && kind <= kColorLutTrinitron ? kKinds[kind].display_name : kKinds[0].display_name;
}

int snes_color_lut_setup_kind(int kind) {
  // Cleared first so that a refused or failed build leaves mapping off.
  s_active = 0;
  if (kind == kColorLutRaw) return 0;
  if (kind < kColorLutRaw || kind > kColorLutTrinitron) return -1;
  if (!build(kind)) return -1;
  s_active = 1;
  return 1;
}

int snes_color_lut_setup() {
  const char *value = std::getenv("TARVIX_SCREEN");
  int kind;
  // An unset, empty, unknown or "raw" name returns 0 without touching s_active.
  if (!value || !*value || !snes_color_lut_kind_from_name(value, &kind) || kind == kColorLutRaw) return 0;
  s_active = 0;
  if (!build(kind)) return 0;
  s_active = 1;
  return 1;
}

int snes_color_lut_active() { return s_active; }

void snes_color_lut_map(const uint32_t *source, uint32_t *destination, size_t count) {
  if (!s_active || !s_lut) {
    // memmove allows overlapping buffers; an in-place call needs no copy.
    if (source != destination) std::memmove(destination, source, count * sizeof(uint32_t));
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = source[i];
    // Takes the top five bits of each 8-bit channel. Red bits 19-23 go to index bits 0-4, green
    // bits 11-15 to bits 5-9, and blue bits 3-7 to bits 10-14.
    const uint32_t index = ((p >> 19) & 31) | ((p >> 6) & 0x3E0) | ((p << 7) & 0x7C00);
    // The top byte of the source pixel is kept as it is.
    destination[i] = (p & 0xFF000000u) | s_lut[index];
  }
}
