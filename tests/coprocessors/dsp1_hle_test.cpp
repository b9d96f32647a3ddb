// The DSP-1 firmware-free model: its arithmetic against formulas and the
// separately written projection reference, then its port protocol, busy
// times and stop.
#include "coprocessors/dsp1_hle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/dsp1_projection_reference.h"
#include "tests/coprocessors/dsp1_cart_harness.h"

namespace {

using namespace dsp1_kit;
namespace ref = dsp1_reference;

// Runs one command through the stateful entry point and returns exactly the words it produced, or
// an empty vector when the call reports failure. It also checks that the produced count matches
// the one dsp1_hle_command_shape gives. The arithmetic tests pass no state, while the projection
// test passes one so that $06 and $0A see the set-up left by $02.
std::vector<uint16_t> run(uint8_t command, std::vector<uint16_t> inputs, Dsp1HleState *state = nullptr) {
  int in = 0, out = 0;
  EXPECT_TRUE(dsp1_hle_command_shape(command, &in, &out));
  // Four slots are the most any command here yields, and the $DEAD fill makes a word the call
  // never wrote stand out in a failed comparison.
  std::vector<uint16_t> results(4, 0xDEAD);
  int produced = -1;
  const int ok = dsp1_hle_execute_state(state, command, inputs.data(), int(inputs.size()), results.data(), 4, &produced);
  // A refusal and a command with no outputs both give an empty vector, so {} in an expectation
  // does not by itself tell them apart.
  if (!ok) return {};
  EXPECT_EQ(produced, out);
  results.resize(size_t(produced));
  return results;
}

// Reference Q15 product: the full signed product shifted right by 15 and cut to 16 bits. For
// example, $4000 x $4000 = $10000000, and >> 15 gives $2000. A negative product shifts toward
// minus infinity, so -1 x 1 gives $FFFF.
uint16_t q15(int64_t a, int64_t b) { return uint16_t((a * b) >> 15); }

TEST(Dsp1HleArithmetic, WorkedExamples) {
  // $20 is the $00 product with bit 0 forced on, as the formula test below checks, so $2000
  // becomes $2001.
  EXPECT_EQ(run(0x20, {0x4000, 0x4000}), std::vector<uint16_t>{0x2001});
  EXPECT_EQ(run(0x00, {0x4000, 0x4000}), std::vector<uint16_t>{0x2000});
  // A zero input still yields a coefficient and exponent rather than a refusal.
  EXPECT_EQ(run(0x10, {0, 5}), (std::vector<uint16_t>{0x7FFF, 0x002F}));
  // The returned pair times the input is about 1. {$4000, 0} is 0.5, and $7FFF x 2^1 is just under
  // 2. {$8000, 3} is -1 x 2^3, and $C000 x 2^-2 is -0.125.
  EXPECT_EQ(run(0x10, {0x4000, 0}), (std::vector<uint16_t>{0x7FFF, 1}));
  EXPECT_EQ(run(0x10, {uint16_t(-0x4000), 0}), (std::vector<uint16_t>{0xC000, 2}));
  EXPECT_EQ(run(0x10, {0x8000, 3}), (std::vector<uint16_t>{0xC000, uint16_t(-2)}));
  // $28 gives the length of a three-word vector, so the zero vector gives 0.
  EXPECT_EQ(run(0x28, {0, 0, 0}), std::vector<uint16_t>{0});
  EXPECT_EQ(run(0x28, {0x7FFF, 0x7FFF, 0x7FFF}), std::vector<uint16_t>{});  // the sum wraps negative
  EXPECT_EQ(run(0x80, {}), std::vector<uint16_t>{});
  // $4000 is a quarter turn and -$8000 a half turn. At the half turn, cosine reaches exactly
  // -$8000, while sine at the quarter turn stops at $7FFF.
  EXPECT_EQ(dsp1_cos(-0x8000), -0x8000);
  EXPECT_EQ(dsp1_sin(-0x8000), 0);
  EXPECT_EQ(dsp1_sin(0), 0);
  EXPECT_EQ(dsp1_sin(0x4000), 0x7FFF);
  EXPECT_EQ(dsp1_cos(0), 0x7FFF);
  EXPECT_EQ(dsp1_sin(-0x4000), -0x7FFF);
  // Sine is odd and cosine even, checked here at the one angle $1234.
  EXPECT_EQ(dsp1_sin(0x1234), -dsp1_sin(-0x1234));
  EXPECT_EQ(dsp1_cos(0x1234), dsp1_cos(-0x1234));
}

TEST(Dsp1HleArithmetic, ReciprocalsAreCloseToTheTrueValue) {
  // Steps by 97 across the nonzero 16-bit coefficients with exponent 0. Zero is skipped because it
  // has no reciprocal to compare against.
  for (int c = -0x7FFF; c <= 0x7FFF; c += 97) {
    if (c == 0) continue;
    int16_t rc, re;
    dsp1_inverse(int16_t(c), 0, &rc, &re);
    // c / 2^15 x rc / 2^15 x 2^re is about 1.
    const double product = (c / 32768.0) * (rc / 32768.0) * std::ldexp(1.0, re);
    EXPECT_NEAR(product, 1.0, 0.002) << c;
  }
}

TEST(Dsp1HleArithmetic, PlainCommandsAgainstTheirFormulas) {
  // Zero, both signs of one, the two extremes and some mixed values, so the 100 pairs reach the
  // sign and overflow edges of the formulas.
  const int16_t values[] = {0, 1, -1, 0x7FFF, -0x8000, 0x1234, -0x2345, 0x4000, 100, -3000};
  for (int16_t a : values) {
    for (int16_t b : values) {
      const uint16_t ua = uint16_t(a), ub = uint16_t(b);
      SCOPED_TRACE(testing::Message() << a << ", " << b);
      EXPECT_EQ(run(0x00, {ua, ub}), std::vector<uint16_t>{q15(a, b)});
      EXPECT_EQ(run(0x20, {ua, ub}), std::vector<uint16_t>{uint16_t(q15(a, b) | 1)});
      const int16_t s = dsp1_sin(a), c = dsp1_cos(a);
      // $04 takes an angle a and a radius b, and returns the radius times the sine, then times the
      // cosine, each as a Q15 product.
      EXPECT_EQ(run(0x04, {ua, ub}), (std::vector<uint16_t>{q15(b, s), q15(b, c)}));
      // z and w are derived from a and b only to give the three- and four-input commands varied
      // extra words.
      const int16_t z = int16_t(a ^ b);
      // $08 returns twice the sum of three squares as a 32-bit value, low word first. The sum is
      // formed in 64 bits so -$8000 squared cannot overflow, and the two uint16 casts keep only
      // the low 32 bits.
      const uint64_t twice = 2 * uint64_t(int64_t{a} * a + int64_t{b} * b + int64_t{z} * z);
      EXPECT_EQ(run(0x08, {ua, ub, uint16_t(z)}), (std::vector<uint16_t>{uint16_t(twice), uint16_t(twice >> 16)}));
      // $0C rotates the pair (z, b) by angle a, giving s*z + c*b and then c*z - s*b. Each product
      // is shifted before the add, so rounding happens per term.
      EXPECT_EQ(run(0x0C, {ua, ub, uint16_t(z)}),
                (std::vector<uint16_t>{uint16_t(((s * z) >> 15) + ((c * b) >> 15)),
                                       uint16_t(((c * z) >> 15) - ((s * b) >> 15))}));
      const int16_t w = int16_t(a - b);
      const int64_t squares = int64_t{a} * a + int64_t{b} * b + int64_t{z} * z - int64_t{w} * w;
      // $18 sums three squares minus the fourth, scales down by 2^15 and keeps the low 16 bits.
      EXPECT_EQ(run(0x18, {ua, ub, uint16_t(z), uint16_t(w)}), std::vector<uint16_t>{uint16_t(squares >> 15)});
    }
  }
}

// The table interpolation is coarse (an odd table index takes one step more
// off), so lengths land a few percent under the true value.
TEST(Dsp1HleArithmetic, SquareRootsFollowTheTable) {
  // 300, 400, 0: P = 250000, k = 12, c = $7A12, q = 61; r0 = 31989, r1 = 32250;
  // r = 31989 + ($12 x 261 >> 9) - 261 = 31737; 31737 >> 6 = 495.
  EXPECT_EQ(run(0x28, {300, 400, 0}), std::vector<uint16_t>{495});
  // An axis vector, equal parts, mixed signs, the smallest nonzero length and a negative axis. For
  // example, {$1000, 0, 0} has a true length of 4096.
  const int16_t values[][3] = {{0x1000, 0, 0}, {0x2000, 0x2000, 0x2000}, {-5000, 7000, 123}, {1, 0, 0}, {0, -0x4000, 0}};
  for (const auto &v : values) {
    const double length = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
    const std::vector<uint16_t> r = run(0x28, {uint16_t(v[0]), uint16_t(v[1]), uint16_t(v[2])});
    ASSERT_EQ(r.size(), 1u);
    // The result may exceed the true length by at most 1 and fall short by at most 5 percent plus
    // 1. For {1, 0, 0} that admits anything from 0 to 2.
    EXPECT_LE(r[0], length + 1) << v[0] << " " << v[1] << " " << v[2];
    EXPECT_GE(r[0], length * 0.95 - 1) << v[0] << " " << v[1] << " " << v[2];
  }
}

TEST(Dsp1HleArithmetic, RefusesWhatItDoesNotCover) {
  uint16_t in[7] = {}, out[4] = {};
  int count = 0;
  Dsp1HleState state{};
  // $01 has no shape, and the query may be given null outputs for a command it refuses.
  EXPECT_FALSE(dsp1_hle_command_shape(0x01, nullptr, nullptr));
  EXPECT_EQ(dsp1_hle_execute_state(&state, 0x01, in, 0, out, 4, &count), 0);
  // The input count must match the shape: $00 takes exactly two words, so three is refused.
  EXPECT_EQ(dsp1_hle_execute_state(&state, 0x00, in, 3, out, 4, &count), 0);
  // $02 produces four words, so room for only three is refused.
  EXPECT_EQ(dsp1_hle_execute_state(&state, 0x02, in, 7, out, 3, &count), 0);
  // Null input or output buffers are refused even when the counts fit.
  EXPECT_EQ(dsp1_hle_execute_state(&state, 0x00, nullptr, 2, out, 4, &count), 0);
  EXPECT_EQ(dsp1_hle_execute_state(&state, 0x00, in, 2, nullptr, 4, &count), 0);
  EXPECT_EQ(dsp1_hle_execute_state(&state, 0x06, in, 3, out, 4, &count), 0);  // no set-up yet
  // The stateless entry refuses $02 with these inputs, while the stateful one below accepts them
  // once the seventh word is $3800.
  EXPECT_EQ(dsp1_hle_execute(0x02, in, 7, out, 4, &count), 0);
  // The seventh set-up word has an upper bound of $3800. One past it is refused, while $3800
  // itself is accepted and marks the state valid.
  in[6] = 0x3801;
  EXPECT_EQ(dsp1_hle_execute_state(&state, 0x02, in, 7, out, 4, &count), 0);
  in[6] = 0x3800;
  EXPECT_EQ(dsp1_hle_execute_state(&state, 0x02, in, 7, out, 4, &count), 1);
  EXPECT_EQ(state.valid, 1);
  in[6] = uint16_t(-0x3801);  // a refused set-up also drops the last good one
  EXPECT_EQ(dsp1_hle_execute_state(&state, 0x02, in, 7, out, 4, &count), 0);
  // With the set-up dropped, a $0A line request is refused, just as $06 was before any set-up.
  EXPECT_EQ(dsp1_hle_execute_state(&state, 0x0A, in, 1, out, 4, &count), 0);
  dsp1_hle_state_reset(&state);
  EXPECT_EQ(state.valid, 0);
  // The stateless call still accepts $00 when the output room is exactly the one word it produces.
  EXPECT_EQ(dsp1_hle_execute(0x00, in, 2, out, 1, &count), 1);
}

// Cameras of the kinds the games set up, and points and lines around them.
constexpr int64_t kCameras[][7] = {
    {0x0000, 0x0000, 0x0000, 0x0000, 0x0100, 0x0000, 0x0000},
    {0x0800, 0x0400, 0x0020, 0x0100, 0x0080, 0x1000, 0x2000},
    {0x0EE0, 0x0B10, 0x0000, 0x0400, 0x0100, 0x8000, 0x3000},
    {-0x0300, 0x0200, 0x0010, -0x0200, 0x0180, 0x00C0, -0x1800},
    {0x0200, -0x0700, 0x0005, 0x0080, 0x7FFF, -0x4000, 0x3800},
    {0x1234, 0x0567, 0x0089, 0x0300, 0x0040, 0x6000, 0x0800},
};
// X, Y, Z words, including the corners $7FFF and -$8000 and a small point near the origin.
constexpr int64_t kPoints[][3] = {
    {0, 0, 0}, {0x0800, 0x0400, 0x0020}, {0x1000, -0x1000, 0x0100}, {0x7FFF, 0x7FFF, -0x8000}, {5, -5, 5},
    {0x0E60, 0x0BD0, 0x0040}, {-0x2000, 0x0300, 0x0010},
};
// Screen lines for $0A, including 0, both extremes and a negative one.
constexpr int64_t kLines[] = {0, 1, 0x40, 0x70, -0x40, 0x7FFF, -0x8000};

// Casts each value to 16 bits, so negative entries become two's-complement words; for example,
// -$0300 becomes $FD00.
std::vector<uint16_t> words(const int64_t *values, int n) {
  std::vector<uint16_t> out;
  for (int i = 0; i < n; ++i) out.push_back(uint16_t(values[i]));
  return out;
}

// Each camera gets a fresh state. $02 must match the reference set-up's four words, and then
// points ($06, three words) and lines ($0A, four words) are checked against the state it left.
TEST(Dsp1HleArithmetic, ProjectionAgainstTheReference) {
  for (const auto &camera : kCameras) {
    SCOPED_TRACE(testing::Message() << "camera " << camera[0] << " zenith " << camera[6]);
    Dsp1HleState state{};
    ref::Camera expectedCamera{};
    int64_t expected[4];
    ASSERT_TRUE(ref::setup(camera, &expectedCamera, expected));
    EXPECT_EQ(run(0x02, words(camera, 7), &state), words(expected, 4));
    for (const auto &p : kPoints) {
      SCOPED_TRACE(testing::Message() << "point " << p[0] << "," << p[1] << "," << p[2]);
      ref::point(expectedCamera, p, expected);
      EXPECT_EQ(run(0x06, words(p, 3), &state), words(expected, 3));
    }
    for (int64_t l : kLines) {
      SCOPED_TRACE(testing::Message() << "line " << l);
      ref::line(expectedCamera, l, expected);
      EXPECT_EQ(run(0x0A, {uint16_t(l)}, &state), words(expected, 4));
    }
  }
}

// The model behind a cartridge without firmware.
class Dsp1HlePort : public WorkDirFixture {
 protected:
  // Reset in TearDown before the base fixture's own teardown runs.
  std::unique_ptr<CartHarness> board;
  void SetUp() override {
    WorkDirFixture::SetUp();
    // Building the board prints the firmware search result, and capturing stderr keeps that line
    // out of the test output.
    testing::internal::CaptureStderr();
    board = std::make_unique<CartHarness>();
    testing::internal::GetCapturedStderr();
    // Every test here needs the firmware-free model, so a found firmware image fails the fixture
    // at set-up.
    ASSERT_EQ(dsp1_hle_active(board->dsp()), 1);
  }
  void TearDown() override {
    board.reset();
    WorkDirFixture::TearDown();
  }
  Dsp1Hle &hle() { return board->dsp()->hle; }

  // Sends a command's bytes without moving the clock after the last one, and
  // measures in DSP cycles how long RQM then stays low.
  uint64_t observedBusy(uint8_t command, const std::vector<uint16_t> &inputs) {
    board->sendCommand(command, inputs);
    // Bit $80 of the status port is RQM, and it must already be low once the command's last byte
    // is in.
    EXPECT_EQ(board->status() & 0x80, 0);
    const Dsp1 *d = board->dsp();
    // Counts master-clock ticks one at a time until RQM rises, starting from the remainder the
    // chip carried.
    const uint64_t start = board->clock;
    const uint32_t remainder = d->clockRemainder;
    while (!(board->status() & 0x80)) ++board->clock;
    // Converts ticks to DSP cycles by the 7600000/21477272 ratio plus that remainder. For example,
    // 100 ticks from a remainder of 0 give 760000000 / 21477272 = 35 cycles.
    return ((board->clock - start) * 7600000 + remainder) / 21477272;
  }

  // Reads the results of the command in progress.
  void drain() {
    while (hle().phase == kDsp1HleResults) board->readWord();
  }
};

TEST_F(Dsp1HlePort, BusyTimesFromTheLatencyTable) {
  struct Case {
    uint8_t command;
    std::vector<uint16_t> inputs;
    uint64_t cycles;
  };
  // Here the busy time depends only on the command. For example, the reciprocal $10 takes 40, the
  // square root $28 takes 65, and the multiplies take 4.
  const Case plain[] = {
      {0x00, {1, 2}, 4}, {0x04, {1, 2}, 4}, {0x0C, {1, 2, 3}, 4}, {0x20, {1, 2}, 4},
      {0x08, {1, 2, 3}, 6}, {0x18, {1, 2, 3, 4}, 6}, {0x10, {0x4000, 0}, 40}, {0x28, {0x1000, 0, 0}, 65},
  };
  for (const Case &c : plain) {
    EXPECT_EQ(observedBusy(c.command, c.inputs), c.cycles) << int(c.command);
    drain();
  }
  // $02 by its F and azimuth; $06 by the last $02's F and azimuth and its own X and Y.
  const struct {
    uint16_t f, azimuth;
    uint64_t setup;
    std::vector<std::pair<std::pair<uint16_t, uint16_t>, uint64_t>> points;  // (X, Y) -> cycles
  } projections[] = {
      {0x0880, 0x1000, 529, {{{0x0100, 0}, 338}}},
      {0x0800, 0x1000, 483, {{{0, 0x0B0F}, 336}, {{0, 0x0B10}, 334}}},
      {0x0EE0, 0x8000, 505, {{{0x0430, 0}, 339}, {{0x0E60, 0}, 353}, {{0x0EE0, 0}, 321}, {{0x0500, 0}, 338}}},
      {0x0EE0, 0x00C0, 517,
       {{{0x0100, 0}, 327}, {{0x0E60, 0x0080}, 351}, {{0x0E60, 0x0040}, 353}, {{0x0EE0, 0x0B10}, 346},
        {{0x0EE0, 0x0BD0}, 346}, {{0x0EE0, 0x0A50}, 342}, {{0x0EE0, 0x0100}, 344}}},
      {0x0EE0, 0x1000, 521, {{{0x0100, 0}, 334}, {{0x0E60, 0}, 356}, {{0x0EE0, 0x0BD0}, 298}, {{0x0EE0, 0}, 338}}},
      {0x0123, 0x1000, 503, {{{0x0EE0, 0}, 338}}},
  };
  for (const auto &p : projections) {
    SCOPED_TRACE(testing::Message() << std::hex << p.f << " " << p.azimuth);
    // Only F and azimuth vary and the other words stay fixed. The busy time depends on both, so at
    // azimuth $1000, F $0880 takes 529 cycles and F $0800 takes 483.
    EXPECT_EQ(observedBusy(0x02, {p.f, 0, 0, 0x0100, 0x0100, p.azimuth, 0x1000}), p.setup);
    drain();
    // Each $06 is timed against the set-up just made. The points at Y $0B0F and $0B10 show that a
    // one-step change in Y alone moves the time from 336 to 334.
    for (const auto &[xy, cycles] : p.points) {
      EXPECT_EQ(observedBusy(0x06, {xy.first, xy.second, 0}), cycles) << std::hex << xy.first << " " << xy.second;
      drain();
    }
    // The first line of a stream costs 130 cycles after every set-up in this table.
    EXPECT_EQ(observedBusy(0x0A, {0x40}), 130u);
    board->sendCommand(0x00, {});  // ends the line stream: a write during the results
    drain();
  }
  // RQM must be high before a command byte is written.
  board->waitRqm();
  board->writeData(0x80);  // no parameters: two cycles
  EXPECT_EQ(hle().busy, 2u);
  EXPECT_EQ(hle().phase, kDsp1HleWaiting);
}

TEST_F(Dsp1HlePort, LineStreamRunsUntilAWriteDuringTheResults) {
  const int64_t camera[7] = {0x0800, 0x0400, 0x0020, 0x0100, 0x0080, 0x1000, 0x2000};
  ref::Camera k{};
  int64_t expected[4];
  ASSERT_TRUE(ref::setup(camera, &k, expected));
  // Sets up the camera through the ports and checks its four result words against the reference.
  EXPECT_EQ(board->runCommand(0x02, words(camera, 7), 4), words(expected, 4));
  board->sendCommand(0x0A, {0x50});
  // Each line's four words come out in order. The last word is read byte by byte so the state can
  // be checked right after its high byte.
  for (int64_t line = 0x50; line < 0x53; ++line) {
    ref::line(k, line, expected);
    EXPECT_EQ(board->readWord(), uint16_t(expected[0]));
    EXPECT_EQ(board->readWord(), uint16_t(expected[1]));
    EXPECT_EQ(board->readWord(), uint16_t(expected[2]));
    ASSERT_TRUE(board->waitRqm());
    EXPECT_EQ(board->readData(), uint8_t(expected[3]));
    EXPECT_EQ(board->readData(), uint8_t(uint16_t(expected[3]) >> 8));
    EXPECT_EQ(hle().busy, 121u);  // the next line
    // The next line number is queued as input without any write from the host.
    EXPECT_EQ(hle().inputs[0], uint16_t(line + 1));
  }
  ref::line(k, 0x53, expected);
  EXPECT_EQ(board->readWord(), uint16_t(expected[0]));
  ASSERT_TRUE(board->waitRqm());
  EXPECT_EQ(board->readData(), uint8_t(expected[1]));
  board->writeData(0xAA);  // takes the place of the high byte
  // The write ends the stream, yet the remaining two words of line $53 still come out.
  EXPECT_EQ(board->readWord(), uint16_t(expected[2]));
  EXPECT_EQ(board->readWord(), uint16_t(expected[3]));
  // After the last word the model waits for a command with 3 busy cycles left, and a plain $00
  // then runs normally.
  EXPECT_EQ(hle().phase, kDsp1HleWaiting);
  EXPECT_EQ(hle().busy, 3u);
  EXPECT_EQ(board->runCommand(0x00, {0x4000, 0x4000}, 1), std::vector<uint16_t>{0x2000});
}

TEST_F(Dsp1HlePort, AccessesAtOneInstantStillCostCycles) {
  hle().busy = 10;
  board->dsp()->sr.rqm = 0;
  EXPECT_EQ(board->readData(), 0);
  EXPECT_EQ(hle().busy, 10u);  // the first access of the instant
  EXPECT_EQ(board->readData(), 0);
  // Each further access at the same master time takes 6 cycles off. Here 10 became 4, and the next
  // access brings 4 to 0 rather than below, which raises RQM.
  EXPECT_EQ(hle().busy, 4u);
  EXPECT_EQ(board->status() & 0x80, 0);
  EXPECT_EQ(board->readData(), 0);
  EXPECT_EQ(hle().busy, 0u);
  EXPECT_EQ(board->status() & 0x80, 0x80);
}

TEST_F(Dsp1HlePort, ReadsDuringTheParametersGiveZero) {
  // Only the $00 command byte is sent here, and its two parameter words follow separately.
  board->sendCommand(0x00, {});
  board->writeWord(0x4000);
  ASSERT_TRUE(board->waitRqm());
  // Only the low byte of the second word goes in, leaving a parameter word half written.
  board->writeData(0x00);
  // Reads at this point return 0 and do not disturb the half-written word, which completes to
  // $2000 below.
  EXPECT_EQ(board->readData(), 0);
  EXPECT_EQ(board->readData(), 0);
  board->writeData(0x20);
  EXPECT_EQ(hle().inputs[0], 0x4000);
  EXPECT_EQ(hle().inputs[1], 0x2000);
  // $4000 x $2000 >> 15 = $1000.
  EXPECT_EQ(board->readWord(), 0x1000);
}

TEST_F(Dsp1HlePort, AStopDumpsTheHostLogAndHoldsRqmLow) {
  // Ten earlier commands give the host log more accesses than the 32 entries it prints.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(board->runCommand(0x20, {0x4000, 0x4000}, 1), std::vector<uint16_t>{0x2001});
  ASSERT_TRUE(board->waitRqm());
  testing::internal::CaptureStderr();
  board->writeData(0x0A);  // a screen line before any set-up
  board->writeData(0x05);
  board->clock += 1000;
  // The stop comes on this third byte, which completes $0A's one parameter word. The log entry
  // just before shows input_byte=1.
  board->writeData(0x00);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(dsp1_hle_failed(board->dsp()), 1);
  EXPECT_EQ(dsp1_hle_failed_command(board->dsp()), 0x0A);
  // 32 entries, oldest first, ending with the bytes of the $0A command.
  std::vector<std::string> lines;
  // Splits the captured text at newlines, and any text after the last newline is dropped.
  for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(out.substr(at, end - at));
  // 32 log entries followed by the stop message.
  ASSERT_EQ(lines.size(), 33u);
  uint64_t previous = 0;
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(lines[i].rfind("[dsp1-host] master=", 0), 0u) << lines[i];
    // 19 is the length of the "[dsp1-host] master=" prefix, so stoull reads the master time that
    // follows it.
    const uint64_t master = std::stoull(lines[i].substr(19));
    EXPECT_GE(master, previous);
    previous = master;
  }
  // The last three entries are the three bytes written: $0A while waiting (phase 0), $05 as the
  // first parameter byte (phase 1), and $00 with one parameter byte already taken.
  EXPECT_NE(lines[29].find(" W=0a sr=84 phase=0 command=00 input_byte=0 output_byte=0"), std::string::npos)
      << lines[29];
  EXPECT_NE(lines[30].find(" W=05 sr=80 phase=1 command=0a input_byte=0 output_byte=0"), std::string::npos)
      << lines[30];
  EXPECT_NE(lines[31].find(" W=00 sr=90 phase=1 command=0a input_byte=1 output_byte=0"), std::string::npos)
      << lines[31];
  EXPECT_EQ(lines[32], "[dsp1] HLE stopped on unsupported or invalid command 0a; provide DSP-1 firmware to continue");

  // Stopped: RQM stays low, reads give 0, the game waits.
  for (int i = 0; i < 20; ++i) {
    // Passing time does not restart a stopped model. Status stays $04 with RQM low, reads give 0
    // and writes change nothing visible.
    board->clock += 5000;
    EXPECT_EQ(board->status(), 0x04);
    EXPECT_EQ(board->readData(), 0);
    board->writeData(0x00);
  }
  // With these limits waitRqm must give up.
  EXPECT_FALSE(board->waitRqm(64, 100));
  // A cart reset clears the stop and brings back the ready status $84.
  cart_reset(board->cart);
  EXPECT_EQ(dsp1_hle_failed(board->dsp()), 0);
  EXPECT_EQ(board->status(), 0x84);
  EXPECT_EQ(board->runCommand(0x00, {0x4000, 0x4000}, 1), std::vector<uint16_t>{0x2000});
}

TEST_F(Dsp1HlePort, RefusedInputsStopTheModel) {
  const struct {
    uint8_t command;
    std::vector<uint16_t> inputs;
  } cases[] = {
      {0x06, {1, 2, 3}},                        // no set-up yet
      {0x02, {0, 0, 0, 0, 0x100, 0, 0x3801}},   // zenith beyond the range
      {0x28, {0x7FFF, 0x7FFF, 0x7FFF}},         // the 32-bit sum wraps negative
      {0x03, {}},                               // no such command
  };
  for (const auto &c : cases) {
    // Each case starts from a cart reset so the previous case's stop does not carry over.
    cart_reset(board->cart);
    testing::internal::CaptureStderr();
    board->sendCommand(c.command, c.inputs);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(dsp1_hle_failed(board->dsp()), 1) << int(c.command);
    EXPECT_EQ(dsp1_hle_failed_command(board->dsp()), c.command);
    EXPECT_NE(out.find("HLE stopped on unsupported or invalid command"), std::string::npos);
  }
  // The refused unknown command $03 is still counted, once.
  EXPECT_EQ(dsp1_command_count(board->dsp(), 0x03), 1u);
}

}  // namespace
