/*
 * Computes DSP-1 commands without the firmware, in 16-bit fixed point: a Q15 product is shifted
 * right by 15, and larger values travel as a coefficient with a separate exponent. A table gives
 * each command's input and output word counts. dsp1_hle_execute_state checks a call against that
 * table, copies the inputs into zeroed fixed buffers, and dispatches either to executePlain or to
 * the three projection commands. The projection commands share a Dsp1HleState: $02 fills it and
 * sets valid, and $06 and $0A are refused until it is valid. Sine and cosine interpolate between
 * library-sine samples taken every $100 of angle, and dsp1_inverse refines a seeded reciprocal
 * twice.
 */
#include "coprocessors/dsp1_hle.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// One entry per accepted command: the number of 16-bit words written in and read back.
struct CommandShape {
  uint8_t command, inputs, outputs;
};
// Searched linearly; a command that is not listed is refused by every entry point. $80 takes and
// returns nothing.
constexpr CommandShape kShapes[] = {
    {0x00, 2, 1}, {0x02, 7, 4}, {0x04, 2, 2}, {0x06, 3, 3}, {0x08, 3, 2}, {0x0A, 1, 4},
    {0x0C, 3, 2}, {0x10, 2, 2}, {0x18, 4, 1}, {0x20, 2, 1}, {0x28, 3, 1}, {0x80, 0, 0},
};

// Every wrap to 16 bits goes through here: narrowing is modular, never UB.
constexpr int16_t wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }

// a x b >> 15 of two 16-bit values, kept as an int (it can reach 32768).
constexpr int32_t mulQ15(int32_t a, int32_t b) { return (a * b) >> 15; }

// A mantissa scaled so its top magnitude bit is bit 14, with the shift used.
struct Normalized {
  // 15 for 0 and -1, which have no magnitude bits.
  int shift;
  int16_t coefficient;
};

// Negative values are complemented first. So $0100 has f = $0100, 7 leading zeros, shift 6 and
// coefficient $4000; -2 has f = 1, shift 14, and its coefficient wraps to -$8000.
Normalized normalize(int16_t v) {
  const uint16_t f = static_cast<uint16_t>(v ^ (v >> 15)) & 0x7FFF;
  const int shift = f == 0 ? 15 : std::countl_zero(f) - 1;
  return {shift, wrap16(static_cast<int64_t>(static_cast<uint16_t>(v)) << shift)};
}

// The 32-bit form: shift k puts the top magnitude bit at bit 29.
Normalized normalizeDouble(int32_t p) {
  // The same rule on 30 magnitude bits, with the coefficient taken from bits 15-30 of the shifted
  // value. $10000 has 15 leading zeros, so k = 13 and the coefficient is $4000; zero and -1 give k
  // = 30.
  const uint32_t f = static_cast<uint32_t>(p ^ (p >> 31)) & 0x3FFFFFFF;
  const int k = f == 0 ? 30 : std::countl_zero(f) - 2;
  int16_t c = wrap16((static_cast<uint32_t>(p) << k) >> 15);
  // Only when the shift is 4, bits 11-14 of p are subtracted from the coefficient.
  if (k == 4) c = wrap16(c - ((p & 0x7FFF) >> 11));
  return {k, c};
}

// Applies exponent e to c. Any positive e saturates to $7FFF or -$7FFF by sign, and zero keeps c.
// A negative e shifts right arithmetically, so $4000 at -3 gives $0800, and a shift of 16 or more
// gives 0 for either sign.
int16_t truncateScaled(int16_t c, int e) {
  if (e > 0) return c > 0 ? 0x7FFF : (c < 0 ? -0x7FFF : 0);
  if (e == 0) return c;
  return -e >= 16 ? 0 : static_cast<int16_t>(c >> -e);
}

int16_t shiftDown(int16_t c, int n) {
  // A zero shift still passes through a Q15 multiply by $7FFF, so $4000 becomes $3FFF rather than
  // staying exact.
  if (n == 0) return wrap16(mulQ15(c, 0x7FFF));
  return n >= 16 ? 0 : static_cast<int16_t>(c >> n);
}

// The library sine scaled to 16 bits, clamped at both ends, truncated.
int32_t scaledSin(int32_t angle) {
  // 65536 angle units make a full turn: $4000 gives sin(pi/2) x 32768 = 32768, which clamps to
  // $7FFF.
  const double v = std::sin(angle * std::numbers::pi / 32768.0) * 32768.0;
  if (v >= 32767.0) return 0x7FFF;
  if (v <= -32768.0) return -0x8000;
  return static_cast<int32_t>(v);
}

// The two table values around a non-negative angle and the interpolation step.
struct SineSamples {
  int32_t sin, cos, step;
};

SineSamples sineSamples(int32_t a) {
  // Samples sit at multiples of $100, and the cosine is the sample a quarter turn ($4000) later,
  // wrapped into the 16-bit angle range. step scales the low byte: $80 gives 128 x 102944 >> 15 =
  // 402.
  return {scaledSin(a & 0xFF00), scaledSin(wrap16((a + 0x4000) & 0xFF00)), ((a & 0xFF) * 102944) >> 15};
}

int16_t squareSumShift(const uint16_t *in, int64_t subtracted) {
  // The subtracted term starts the sum, so the difference is taken at full width before the shift;
  // command $18 passes in[3] squared.
  int64_t sum = -subtracted;
  for (int i = 0; i < 3; ++i) sum += static_cast<int64_t>(static_cast<int16_t>(in[i])) * static_cast<int16_t>(in[i]);
  return wrap16(sum >> 15);
}

uint64_t isqrt64(uint64_t v) {
  // The double estimate is corrected in both directions, so the result is the exact floor square
  // root.
  uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

bool squareRoot(const uint16_t *in, uint16_t *out) {
  // The three squares add in 32 bits with wraparound, and the sum is then read as signed.
  uint32_t sum = 0;
  for (int i = 0; i < 3; ++i)
    sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(in[i])) * static_cast<int16_t>(in[i]));
  const auto p = static_cast<int32_t>(sum);
  if (p == 0) {
    out[0] = 0;
    return true;
  }
  const Normalized n = normalizeDouble(p);
  // Zero has already returned, so a shift of 30 here comes only from a sum of -1, which is
  // refused.
  if (n.shift == 30) return false;
  int16_t c = n.coefficient;
  // An odd shift halves the coefficient, so the remaining shift is even and half of it is the
  // root's shift. A positive sum lands q within 16-63; a negative sum gives a negative q and is
  // refused.
  if (n.shift & 1) c = static_cast<int16_t>(c >> 1);
  const int q = c >> 9;
  if (q < 16 || q > 63) return false;
  // Exact roots taken at q and q + 1 bracket the value, and the low nine bits of c interpolate
  // between them; for odd q one interval's width is subtracted.
  const auto r0 = static_cast<int64_t>(isqrt64((static_cast<uint64_t>(q) * 0x3FFF0005u) >> 6));
  const auto r1 = static_cast<int64_t>(isqrt64((static_cast<uint64_t>(q + 1) * 0x3FFF0005u) >> 6));
  int64_t r = r0 + (((c & 0x1FF) * (r1 - r0)) >> 9);
  if (q & 1) r -= r1 - r0;
  out[0] = static_cast<uint16_t>(wrap16(r >> (n.shift >> 1)));
  return true;
}

// Inputs in order are focus x, y, z, lens, distance, azimuth and zenith. The normal is (zs x -as,
// zs x ac, zc x $7FFF). The centre sits lens along the normal from the focus, and the eye sits
// distance back from the centre. Distance and centre z are kept as a coefficient plus a negated
// shift for later scaling.
void projectionSetup(Dsp1HleState *s, const uint16_t *in, uint16_t *out) {
  const int16_t focus[3] = {static_cast<int16_t>(in[0]), static_cast<int16_t>(in[1]), static_cast<int16_t>(in[2])};
  const auto lens = static_cast<int16_t>(in[3]);
  const auto distance = static_cast<int16_t>(in[4]);
  const auto azimuth = static_cast<int16_t>(in[5]);
  const auto zenith = static_cast<int16_t>(in[6]);
  s->azimuthSin = dsp1_sin(azimuth);
  s->azimuthCos = dsp1_cos(azimuth);
  s->zenithSin = dsp1_sin(zenith);
  s->zenithCos = dsp1_cos(zenith);
  const int16_t zs = s->zenithSin, zc = s->zenithCos, as = s->azimuthSin, ac = s->azimuthCos;
  s->normalX = wrap16(mulQ15(zs, -as));
  s->normalY = wrap16(mulQ15(zs, ac));
  s->normalZ = wrap16(mulQ15(zc, 0x7FFF));
  const int16_t normal[3] = {s->normalX, s->normalY, s->normalZ};
  int16_t centre[3], eye[3];
  for (int axis = 0; axis < 3; ++axis) {
    centre[axis] = wrap16(focus[axis] + mulQ15(normal[axis], lens));
    eye[axis] = wrap16(centre[axis] - mulQ15(normal[axis], distance));
  }
  s->eyeX = eye[0];
  s->eyeY = eye[1];
  s->eyeZ = eye[2];
  const Normalized d = normalize(distance);
  s->distanceCoefficient = d.coefficient;
  s->distanceExponent = wrap16(-d.shift);
  s->screenDistance = distance;
  const Normalized plane = normalize(centre[2]);
  s->planeCoefficient = plane.coefficient;
  s->planeExponent = wrap16(-plane.shift);

  int16_t secant, secantExponent;
  // The zenith cosine's reciprocal times the plane coefficient gives a reach, which moves the
  // centre's x and y along the azimuth by reach x zs; these become outputs 2 and 3.
  dsp1_inverse(zc, 0, &secant, &secantExponent);
  const Normalized t = normalize(wrap16(mulQ15(secant, s->planeCoefficient)));
  const int16_t reach = truncateScaled(t.coefficient, secantExponent + s->planeExponent - t.shift);
  const int32_t w = mulQ15(reach, zs);
  centre[0] = wrap16(centre[0] + mulQ15(w, as));
  centre[1] = wrap16(centre[1] - mulQ15(w, ac));

  // Kept for rasterLine. Output 1 is minus the zenith cosecant times this offset, scaled by both
  // exponents, and output 0 is always 0.
  s->verticalOffset = wrap16(mulQ15(zc, distance));
  int16_t cosecant, cosecantExponent;
  dsp1_inverse(zs, 0, &cosecant, &cosecantExponent);
  const Normalized v = normalize(s->verticalOffset);
  const Normalized u = normalize(wrap16(mulQ15(cosecant, v.coefficient)));
  out[0] = 0;
  out[1] = static_cast<uint16_t>(truncateScaled(wrap16(-u.coefficient), cosecantExponent - v.shift - u.shift));
  out[2] = static_cast<uint16_t>(centre[0]);
  out[3] = static_cast<uint16_t>(centre[1]);
  s->zenithSecantCoefficient = secant;
  s->zenithSecantExponent = secantExponent;
  // Set last; $06 and $0A read the fields stored above.
  s->valid = 1;
}

// Each offset from the eye is taken in 32 bits and normalized with its coefficient halved. The
// largest offset has the least exponent, and the others are shifted down by their extra so all
// three share one scale.
void projectPoint(const Dsp1HleState *s, const uint16_t *in, uint16_t *out) {
  const int16_t eye[3] = {s->eyeX, s->eyeY, s->eyeZ};
  Normalized axis[3];
  int exponent[3];
  for (int i = 0; i < 3; ++i) {
    axis[i] = normalizeDouble(static_cast<int16_t>(in[i]) - static_cast<int32_t>(eye[i]));
    exponent[i] = axis[i].shift - 1;
    axis[i].coefficient = static_cast<int16_t>(axis[i].coefficient >> 1);
  }
  const int least = std::min({exponent[0], exponent[1], exponent[2]});
  const int16_t px = shiftDown(axis[0].coefficient, exponent[0] - least);
  const int16_t py = shiftDown(axis[1].coefficient, exponent[1] - least);
  const int16_t pz = shiftDown(axis[2].coefficient, exponent[2] - least);

  // Minus the dot product with the normal is rescaled by g = 16 - least, halved and added to the
  // screen distance; a rescaled -1 adds nothing instead of the -1 an arithmetic shift would leave.
  const int16_t dot = wrap16(-(mulQ15(px, s->normalX) + mulQ15(py, s->normalY) + mulQ15(pz, s->normalZ)));
  const int g = 16 - least;
  const int64_t big = g >= 0 ? dot * (int64_t{1} << g) : dot >> -g;
  const int64_t aux = static_cast<uint16_t>(s->screenDistance) + (big == -1 ? 0 : big >> 1);
  const Normalized depth = normalizeDouble(static_cast<int32_t>(static_cast<uint32_t>(aux)));
  const int m = depth.shift - 15;
  int16_t reciprocal, reciprocalExponent;
  dsp1_inverse(depth.coefficient, 0, &reciprocal, &reciprocalExponent);
  // scale is the reciprocal depth times the distance coefficient. The horizontal and vertical
  // components are multiplied by it and re-scaled by the exponents gathered on the way; output 2
  // is scale itself with 7 more taken off.
  const int16_t scale = wrap16(mulQ15(reciprocal, s->distanceCoefficient));

  const int16_t zs = s->zenithSin, zc = s->zenithCos, as = s->azimuthSin, ac = s->azimuthCos;
  const int16_t h = wrap16(mulQ15(px, mulQ15(ac, 0x7FFF)) + mulQ15(py, mulQ15(as, 0x7FFF)));
  const Normalized hn = normalize(wrap16(mulQ15(h, scale)));
  out[0] = static_cast<uint16_t>(truncateScaled(hn.coefficient, s->distanceExponent + g + m - hn.shift));
  const int16_t v = wrap16(mulQ15(px, mulQ15(zc, -as)) + mulQ15(py, mulQ15(zc, ac)) + mulQ15(pz, mulQ15(-zs, 0x7FFF)));
  const Normalized vn = normalize(wrap16(mulQ15(v, scale)));
  out[1] = static_cast<uint16_t>(truncateScaled(vn.coefficient, s->distanceExponent + g + m - vn.shift));
  const Normalized sn = normalize(scale);
  out[2] = static_cast<uint16_t>(truncateScaled(sn.coefficient, reciprocalExponent + s->distanceExponent + m - 7 - sn.shift));
}

void rasterLine(const Dsp1HleState *s, const uint16_t *in, uint16_t *out) {
  const int16_t line = static_cast<int16_t>(in[0]);
  int16_t c, e16;
  // zs x line + verticalOffset is inverted with a starting exponent of 7. Times the plane
  // coefficient it gives t1 for outputs 0 and 2, and with the zenith secant as well it gives t2
  // for outputs 1 and 3; both are turned by the azimuth.
  dsp1_inverse(wrap16(mulQ15(s->zenithSin, line) + s->verticalOffset), 7, &c, &e16);
  const int e = e16 + s->planeExponent;
  const int16_t q1 = wrap16(mulQ15(c, s->planeCoefficient));
  const Normalized n1 = normalize(q1);
  const int16_t t1 = truncateScaled(n1.coefficient, e - n1.shift);
  out[0] = static_cast<uint16_t>(wrap16(mulQ15(t1, s->azimuthCos)));
  out[2] = static_cast<uint16_t>(wrap16(mulQ15(t1, s->azimuthSin)));
  const Normalized n2 = normalize(wrap16(mulQ15(q1, s->zenithSecantCoefficient)));
  const int16_t t2 = truncateScaled(n2.coefficient, e + s->zenithSecantExponent - n2.shift);
  out[1] = static_cast<uint16_t>(wrap16(mulQ15(t2, -s->azimuthSin)));
  out[3] = static_cast<uint16_t>(wrap16(mulQ15(t2, s->azimuthCos)));
}

// Commands that need no projection state; false refuses.
bool executePlain(uint8_t command, const uint16_t *in, uint16_t *out) {
  const auto in0 = static_cast<int16_t>(in[0]), in1 = static_cast<int16_t>(in[1]), in2 = static_cast<int16_t>(in[2]);
  switch (command) {
    case 0x00:
    case 0x20:
      // $20 is $00 with the product's low bit forced to 1: $4000 x $4000 gives $2000 for $00 and
      // $2001 for $20.
      out[0] = static_cast<uint16_t>(wrap16(mulQ15(in0, in1)) | (command == 0x20 ? 1 : 0));
      return true;
    case 0x04:
      out[0] = static_cast<uint16_t>(wrap16(mulQ15(in1, dsp1_sin(in0))));
      out[1] = static_cast<uint16_t>(wrap16(mulQ15(in1, dsp1_cos(in0))));
      return true;
    case 0x08: {
      // The squares are summed at 64 bits, doubled and kept modulo 2^32, low word first: in0 =
      // $4000 alone gives $20000000, so the outputs are $0000 then $2000.
      const int64_t squares = int64_t{in0} * in0 + int64_t{in1} * in1 + int64_t{in2} * in2;
      const auto doubled = static_cast<uint32_t>(static_cast<uint64_t>(squares) * 2);
      out[0] = static_cast<uint16_t>(doubled);
      out[1] = static_cast<uint16_t>(doubled >> 16);
      return true;
    }
    case 0x0C: {
      const int16_t s = dsp1_sin(in0), c = dsp1_cos(in0);
      // Rotates (in1, in2) by the angle in0.
      out[0] = static_cast<uint16_t>(wrap16(mulQ15(s, in2) + mulQ15(c, in1)));
      out[1] = static_cast<uint16_t>(wrap16(mulQ15(c, in2) - mulQ15(s, in1)));
      return true;
    }
    case 0x10: {
      int16_t c, e;
      dsp1_inverse(in0, in1, &c, &e);
      out[0] = static_cast<uint16_t>(c);
      out[1] = static_cast<uint16_t>(e);
      return true;
    }
    case 0x18: {
      const auto in3 = static_cast<int16_t>(in[3]);
      out[0] = static_cast<uint16_t>(squareSumShift(in, int64_t{in3} * in3));
      return true;
    }
    case 0x28:
      return squareRoot(in, out);
    case 0x80:
      return true;
    default:
      return false;
  }
}

}  // namespace

int dsp1_hle_command_shape(uint8_t command, int *inputCount, int *outputCount) {
  for (const CommandShape &shape : kShapes) {
    if (shape.command != command) continue;
    if (inputCount) *inputCount = shape.inputs;
    if (outputCount) *outputCount = shape.outputs;
    return 1;
  }
  return 0;
}

int dsp1_hle_execute_state(Dsp1HleState *state, uint8_t command, const uint16_t *inputs, int inputCount,
                           uint16_t *outputs, int outputCapacity, int *outputCount) {
  int wantIn = 0, wantOut = 0;
  if (!dsp1_hle_command_shape(command, &wantIn, &wantOut)) return 0;
  // A call is refused, with outputs untouched, unless the input count is exact, the capacity
  // covers the command's outputs and both pointers are non-null; this holds even for $80, which
  // moves no words.
  if (inputCount != wantIn || outputCapacity < wantOut || !inputs || !outputs) return 0;
  // The commands read their words from a full-size copy, so none reads past
  // what the caller passed.
  uint16_t words[kDsp1HleMaxInputs] = {};
  std::copy_n(inputs, inputCount, words);
  // Results are gathered locally and copied only on success, so a refused command writes nothing
  // to outputs.
  uint16_t results[kDsp1HleMaxOutputs] = {};
  switch (command) {
    case 0x02:
      if (!state) return 0;
      // valid is cleared before the range check, so a refused $02 also leaves $06 and $0A refused
      // until a later $02 succeeds.
      state->valid = 0;
      if (static_cast<int16_t>(words[6]) < -0x3800 || static_cast<int16_t>(words[6]) > 0x3800) return 0;
      projectionSetup(state, words, results);
      break;
    case 0x06:
    case 0x0A:
      if (!state || !state->valid) return 0;
      (command == 0x06 ? projectPoint : rasterLine)(state, words, results);
      break;
    default:
      if (!executePlain(command, words, results)) return 0;
      break;
  }
  std::copy_n(results, wantOut, outputs);
  if (outputCount) *outputCount = wantOut;
  return 1;
}

int dsp1_hle_execute(uint8_t command, const uint16_t *inputs, int inputCount, uint16_t *outputs, int outputCapacity,
                     int *outputCount) {
  // No state is passed, so $02, $06 and $0A are always refused here.
  return dsp1_hle_execute_state(nullptr, command, inputs, inputCount, outputs, outputCapacity, outputCount);
}

void dsp1_hle_state_reset(Dsp1HleState *state) {
  // Zeroing also clears valid.
  if (state) std::memset(state, 0, sizeof *state);
}

// Gives coefficient and exponent for the reciprocal of coefficient x 2^exponent. Zero gives $7FFF
// at exponent $2F whatever exponent came in. $4000 at exponent 0 needs no shift and gives $7FFF at
// exponent 1, about 2 = 1 / 0.5; $1000 is shifted twice to e = -2, giving $7FFF at 3.
void dsp1_inverse(int16_t coefficient, int16_t exponent, int16_t *outCoefficient, int16_t *outExponent) {
  int e = exponent;
  int16_t result;
  if (coefficient == 0) {
    *outCoefficient = 0x7FFF;
    *outExponent = 0x002F;
    return;
  }
  if (coefficient == -0x8000) {
    // -$8000 has no positive counterpart, so it maps to -$4000 with the exponent left as given.
    result = wrap16(0xC000);
  } else {
    const bool negative = coefficient < 0;
    int32_t m = negative ? -coefficient : coefficient;
    while (m < 0x4000) {
      m <<= 1;
      --e;
    }
    // Exact powers of two skip the refinement; a negative one takes one more step of exponent, so
    // -$4000 at 0 gives -$4000 at 2, about -2.
    if (m == 0x4000) {
      result = negative ? wrap16(0xC000) : int16_t{0x7FFF};
      if (negative) --e;
    } else {
      // The seven bits below the top one pick a seed, capped at $7FFF. Two refinement steps
      // follow, the first doubled and wrapped before the second, and the sign is restored before
      // the final doubling.
      const uint32_t q = static_cast<uint32_t>(m - 0x4000) >> 7;
      const int32_t guess = static_cast<int32_t>(std::min<uint32_t>(0x7FFF, (0x20002000u + 64 * q) / (0x4000u + 128 * q)));
      const auto refine = [m](int32_t i) { return i + ((((m * i) >> 15) * -i) >> 15); };
      const int32_t first = wrap16(refine(guess) * 2);
      int32_t second = refine(first);
      if (negative) second = -second;
      result = wrap16(second * 2);
    }
  }
  *outCoefficient = result;
  *outExponent = wrap16(1 - e);
}

int16_t dsp1_sin(int16_t angle) {
  // -$8000 is a half turn, with sine 0. Negative angles use the positive angle and flip the sign,
  // and the sample plus cosine times step is capped at $7FFF, so $4000 gives $7FFF.
  if (angle == -0x8000) return 0;
  const bool negative = angle < 0;
  const int32_t a = negative ? -angle : angle;
  const SineSamples t = sineSamples(a);
  const int32_t result = std::min<int32_t>(0x7FFF, t.sin + ((t.cos * t.step) >> 15));
  return wrap16(negative ? -result : result);
}

int16_t dsp1_cos(int16_t angle) {
  // The sign is simply dropped for negative angles. A half turn gives -$8000, and an interpolated
  // result below -32768 is held at -32767.
  if (angle == -0x8000) return -0x8000;
  const int32_t a = angle < 0 ? -angle : angle;
  const SineSamples t = sineSamples(a);
  const int32_t result = t.cos - ((t.step * t.sin) >> 15);
  return wrap16(result < -32768 ? -32767 : result);
}
