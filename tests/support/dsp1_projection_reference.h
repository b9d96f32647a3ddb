// The DSP-1 model's projection commands ($02 set-up, $06 point, $0A screen
// line) redone step by step in plain 64-bit arithmetic, apart from the
// model's code, as the reference its results are checked against. Only the
// sine, cosine and reciprocal primitives, tested on their own, are shared.
#pragma once

#include <cstdint>

#include "coprocessors/dsp1_hle.h"

namespace dsp1_reference {

// Two's-complement wrap of a value to 16 bits, kept in 64.
inline int64_t w16(int64_t v) { return ((v & 0xFFFF) ^ 0x8000) - 0x8000; }
// A Q15 product, not wrapped, whose shift floors: q15(0x4000, 0x4000) = 0x2000 and q15(-1, 1) =
// -1.
inline int64_t q15(int64_t a, int64_t b) { return (a * b) >> 15; }

struct Scaled {
  int64_t shift, coefficient;
};

// Shifts left until the bit under the sign differs from it: 0x0100 gives shift 6 and coefficient
// 0x4000, while 0 and -1 find no bit and give shift 15.
inline Scaled norm16(int64_t v) {
  v = w16(v);
  const int64_t f = (v < 0 ? ~v : v) & 0x7FFF;
  int64_t shift = 15;
  for (int64_t bit = 14; bit >= 0; --bit) {
    if (f >> bit & 1) {
      shift = 14 - bit;
      break;
    }
  }
  return {shift, w16(v * (int64_t{1} << shift))};
}

// The same over 32 bits, searching down from bit 29 and keeping bits 15-30 of the shifted value:
// 0x10000 gives k 13 and coefficient 0x4000.
inline Scaled norm32(int64_t p) {
  p = static_cast<int32_t>(static_cast<uint32_t>(p));
  const int64_t f = p < 0 ? ~p : p;
  int64_t k = 30;
  for (int64_t i = 0; i < 30; ++i) {
    if (f >> (29 - i) & 1) {
      k = i;
      break;
    }
  }
  int64_t c = w16(((static_cast<uint64_t>(p) << k) & 0xFFFFFFFF) >> 15);
  if (k == 4) c = w16(c - ((p & 0x7FFF) >> 11));
  return {k, c};
}

// A positive e saturates to ±0x7FFF by sign, and a negative e shifts right, reaching 0 from 16 on:
// clip(0x4000, -2) = 0x1000.
inline int64_t clip(int64_t c, int64_t e) {
  if (e > 0) return c > 0 ? 0x7FFF : c < 0 ? -0x7FFF : 0;
  if (e == 0) return c;
  return -e >= 16 ? 0 : c >> -e;
}

// With no gap the component still goes through a Q15 multiply by 0x7FFF: lower(0x4000, 0) =
// 0x3FFF.
inline int64_t lower(int64_t c, int64_t n) {
  if (n == 0) return w16(q15(c, 0x7FFF));
  return n >= 16 ? 0 : c >> n;
}

inline void recip(int64_t c, int64_t e, int64_t *rc, int64_t *re) {
  int16_t a, b;
  dsp1_inverse(static_cast<int16_t>(w16(c)), static_cast<int16_t>(w16(e)), &a, &b);
  *rc = a;
  *re = b;
}

struct Camera {
  int64_t as, ac, zs, zc, nx, ny, nz, ex, ey, ez, dc, de, sd, pc, pe, vo, sc, se;
};

// $02: F (3 words), L, D, A, Z; false when it refuses.
inline bool setup(const int64_t in[7], Camera *cam, int64_t out[4]) {
  const int64_t lens = in[3], d = in[4], z = in[6];
  // Checked before cam is written, so a refusal leaves the camera unchanged.
  if (z < -0x3800 || z > 0x3800) return false;
  Camera &k = *cam;
  k.as = dsp1_sin(static_cast<int16_t>(in[5]));
  k.ac = dsp1_cos(static_cast<int16_t>(in[5]));
  k.zs = dsp1_sin(static_cast<int16_t>(z));
  k.zc = dsp1_cos(static_cast<int16_t>(z));
  // Each Q15 product stored here is wrapped to 16 bits.
  k.nx = w16(q15(k.zs, -k.as));
  k.ny = w16(q15(k.zs, k.ac));
  k.nz = w16(q15(k.zc, 0x7FFF));
  int64_t cx = w16(in[0] + q15(k.nx, lens)), cy = w16(in[1] + q15(k.ny, lens)), cz = w16(in[2] + q15(k.nz, lens));
  k.ex = w16(cx - q15(k.nx, d));
  k.ey = w16(cy - q15(k.ny, d));
  k.ez = w16(cz - q15(k.nz, d));
  const Scaled dn = norm16(d);
  k.dc = dn.coefficient;
  // Exponents are stored negated, so clip(coefficient, exponent) rebuilds the value; sd keeps d
  // raw for point.
  k.de = -dn.shift;
  k.sd = d;
  const Scaled pn = norm16(cz);
  k.pc = pn.coefficient;
  k.pe = -pn.shift;
  int64_t c1, e1;
  recip(k.zc, 0, &c1, &e1);
  const Scaled t = norm16(q15(c1, k.pc));
  // The exponent sums the reciprocal's, cz's and the product's, and w then moves cx and cy along
  // (as, -ac).
  const int64_t reach = clip(t.coefficient, e1 + k.pe - t.shift);
  const int64_t w = q15(reach, k.zs);
  cx = w16(cx + q15(w, k.as));
  cy = w16(cy - q15(w, k.ac));
  k.vo = w16(q15(k.zc, d));
  int64_t cs, es;
  recip(k.zs, 0, &cs, &es);
  const Scaled v = norm16(k.vo);
  const Scaled u = norm16(q15(cs, v.coefficient));
  out[0] = 0;
  // out[1] is -vo/zs, rebuilt with its exponents summed the same way; sc and se keep 1/zc for
  // line.
  out[1] = clip(w16(-u.coefficient), es - v.shift - u.shift);
  out[2] = cx;
  out[3] = cy;
  k.sc = c1;
  k.se = e1;
  return true;
}

// $06: a point X, Y, Z to screen x, y and scale.
inline void point(const Camera &k, const int64_t in[3], int64_t out[3]) {
  const int64_t eye[3] = {k.ex, k.ey, k.ez};
  int64_t c[3], e[3];
  for (int i = 0; i < 3; ++i) {
    const Scaled s = norm32(in[i] - eye[i]);
    e[i] = s.shift - 1;
    c[i] = s.coefficient >> 1;
  }
  // r is the smallest exponent, and the others shift right by their excess: e = {3, 5, 10} gives
  // px = lower(c0, 0), py = c1 >> 2 and pz = c2 >> 7.
  int64_t r = e[0];
  if (e[1] < r) r = e[1];
  if (e[2] < r) r = e[2];
  const int64_t px = lower(c[0], e[0] - r), py = lower(c[1], e[1] - r), pz = lower(c[2], e[2] - r);
  const int64_t dot = w16(-(q15(px, k.nx) + q15(py, k.ny) + q15(pz, k.nz)));
  const int64_t g = 16 - r;
  const int64_t big = g >= 0 ? dot * (int64_t{1} << g) : dot >> -g;
  // A big of -1 counts as 0, since -1 >> 1 stays -1 and would lower sd by one.
  const int64_t aux = (k.sd & 0xFFFF) + (big == -1 ? 0 : big >> 1);
  const Scaled a = norm32(aux);
  const int64_t m = a.shift - 15;
  int64_t ci, ei;
  recip(a.coefficient, 0, &ci, &ei);
  // m carries aux's normalization into each output exponent.
  const int64_t scale = w16(q15(ci, k.dc));
  const int64_t h = w16(q15(px, q15(k.ac, 0x7FFF)) + q15(py, q15(k.as, 0x7FFF)));
  const Scaled hs = norm16(q15(h, scale));
  out[0] = clip(hs.coefficient, k.de + g + m - hs.shift);
  const int64_t v = w16(q15(px, q15(k.zc, -k.as)) + q15(py, q15(k.zc, k.ac)) + q15(pz, q15(-k.zs, 0x7FFF)));
  const Scaled vs = norm16(q15(v, scale));
  out[1] = clip(vs.coefficient, k.de + g + m - vs.shift);
  const Scaled ss = norm16(scale);
  out[2] = clip(ss.coefficient, ei + k.de + m - 7 - ss.shift);
}

// $0A: the ground plane's step vectors for one screen line.
inline void line(const Camera &k, int64_t screenLine, int64_t out[4]) {
  int64_t c, e;
  // The denominator zs * screenLine + vo enters with exponent 7, and cz's exponent pe is then
  // added; t2 also folds in 1/zc.
  recip(w16(q15(k.zs, screenLine) + k.vo), 7, &c, &e);
  e += k.pe;
  const int64_t q1 = w16(q15(c, k.pc));
  const Scaled n1 = norm16(q1);
  const int64_t t1 = clip(n1.coefficient, e - n1.shift);
  out[0] = w16(q15(t1, k.ac));
  out[2] = w16(q15(t1, k.as));
  const Scaled n2 = norm16(q15(q1, k.sc));
  const int64_t t2 = clip(n2.coefficient, e + k.se - n2.shift);
  out[1] = w16(q15(t2, -k.as));
  out[3] = w16(q15(t2, k.ac));
}

}  // namespace dsp1_reference
