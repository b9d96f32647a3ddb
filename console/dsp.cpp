/*
 * Emulates the sound chip's sample generation, one stereo frame per dsp_cycle. Each cycle runs the
 * eight voices in order: BRR blocks are decoded from sound RAM into each voice's decode buffer,
 * read through Gaussian interpolation or replaced by noise, and scaled by an ADSR or gain
 * envelope. The voices are mixed into main and echo sums, the main pair may pass through the
 * shadow processor, the echo FIR reads and writes its buffer in sound RAM, and the frame goes into
 * an output ring that callers peek, read and consume. dsp_write stores each raw register byte in
 * regs and decodes it into voice and global fields. dsp_saveload moves the block starting at regs
 * raw and then sanitizes it.
 */
#include "console/dsp.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "console/dsp_shadow.h"
#include "platform/host_contract.h"
#include "base/saveload_stream.h"

namespace {

// Envelope and noise periods in samples; 0 never steps.
constexpr uint16_t kRateValues[32] = {
    0,   2048, 1536, 1280, 1024, 768, 640, 512, 384, 320, 256, 192, 160, 128, 96, 80,
    64,  48,   40,   32,   24,   20,  16,  12,  10,  8,   6,   5,   4,   3,   2,  1,
};

// The chip's Gaussian interpolation weights.
constexpr int16_t kGaussValues[512] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2,
    2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 5, 5, 5, 5,
    6, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10, 10,
    11, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 15, 16, 16, 17, 17,
    18, 19, 19, 20, 20, 21, 21, 22, 23, 23, 24, 24, 25, 26, 27, 27,
    28, 29, 29, 30, 31, 32, 32, 33, 34, 35, 36, 36, 37, 38, 39, 40,
    41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56,
    58, 59, 60, 61, 62, 64, 65, 66, 67, 69, 70, 71, 73, 74, 76, 77,
    78, 80, 81, 83, 84, 86, 87, 89, 90, 92, 94, 95, 97, 99, 100, 102,
    104, 106, 107, 109, 111, 113, 115, 117, 118, 120, 122, 124, 126, 128, 130, 132,
    134, 137, 139, 141, 143, 145, 147, 150, 152, 154, 156, 159, 161, 163, 166, 168,
    171, 173, 175, 178, 180, 183, 186, 188, 191, 193, 196, 199, 201, 204, 207, 210,
    212, 215, 218, 221, 224, 227, 230, 233, 236, 239, 242, 245, 248, 251, 254, 257,
    260, 263, 267, 270, 273, 276, 280, 283, 286, 290, 293, 297, 300, 304, 307, 311,
    314, 318, 321, 325, 328, 332, 336, 339, 343, 347, 351, 354, 358, 362, 366, 370,
    374, 378, 381, 385, 389, 393, 397, 401, 405, 410, 414, 418, 422, 426, 430, 434,
    439, 443, 447, 451, 456, 460, 464, 469, 473, 477, 482, 486, 491, 495, 499, 504,
    508, 513, 517, 522, 527, 531, 536, 540, 545, 550, 554, 559, 563, 568, 573, 577,
    582, 587, 592, 596, 601, 606, 611, 615, 620, 625, 630, 635, 640, 644, 649, 654,
    659, 664, 669, 674, 678, 683, 688, 693, 698, 703, 708, 713, 718, 723, 728, 732,
    737, 742, 747, 752, 757, 762, 767, 772, 777, 782, 787, 792, 797, 802, 806, 811,
    816, 821, 826, 831, 836, 841, 846, 851, 855, 860, 865, 870, 875, 880, 884, 889,
    894, 899, 904, 908, 913, 918, 923, 927, 932, 937, 941, 946, 951, 955, 960, 965,
    969, 974, 978, 983, 988, 992, 997, 1001, 1005, 1010, 1014, 1019, 1023, 1027, 1032, 1036,
    1040, 1045, 1049, 1053, 1057, 1061, 1066, 1070, 1074, 1078, 1082, 1086, 1090, 1094, 1098, 1102,
    1106, 1109, 1113, 1117, 1121, 1125, 1128, 1132, 1136, 1139, 1143, 1146, 1150, 1153, 1157, 1160,
    1164, 1167, 1170, 1174, 1177, 1180, 1183, 1186, 1190, 1193, 1196, 1199, 1202, 1205, 1207, 1210,
    1213, 1216, 1219, 1221, 1224, 1227, 1229, 1232, 1234, 1237, 1239, 1241, 1244, 1246, 1248, 1251,
    1253, 1255, 1257, 1259, 1261, 1263, 1265, 1267, 1269, 1270, 1272, 1274, 1275, 1277, 1279, 1280,
    1282, 1283, 1284, 1286, 1287, 1288, 1290, 1291, 1292, 1293, 1294, 1295, 1296, 1297, 1297, 1298,
    1299, 1300, 1300, 1301, 1302, 1302, 1303, 1303, 1303, 1304, 1304, 1304, 1304, 1304, 1305, 1305,
};

// kGaussValues regrouped by fraction: the four weights of the four points
// s[0..3] side by side, so one interpolation reads one small row.
struct GaussRow {
  int16_t weight[4];
};

// Row f takes entries 255-f, 511-f, 256+f and f. At f = 0 these are entries 255, 511, 256 and 0,
// and entry 0 is 0, so s[3] drops out. At f = 255 they are 0, 256, 511 and 255, so s[0] drops out.
constexpr std::array<GaussRow, 256> make_gauss_rows() {
  std::array<GaussRow, 256> rows{};
  for (int f = 0; f < 256; f++) {
    rows[f] = {{kGaussValues[255 - f], kGaussValues[511 - f], kGaussValues[256 + f], kGaussValues[f]}};
  }
  return rows;
}

constexpr std::array<GaussRow, 256> kGaussRows = make_gauss_rows();

constexpr uint8_t kRegEndx = 0x7C;
constexpr int kEnvelopeMax = 2047;

// Overflow is rare in a mix, so a predicted branch is cheaper here than two
// conditional moves and leaves the running sums without a dependency chain.
int16_t clamp16(int value) {
  if (value < -32768 || value > 32767) [[unlikely]] return value < 0 ? -32768 : 32767;
  return static_cast<int16_t>(value);
}

// Sound-RAM addresses wrap at 16 bits byte by byte, so no address formed from
// registers or a loaded state can leave the 64 KiB.
uint8_t ram_read8(const Dsp *dsp, uint32_t address) { return dsp->ram[address & 0xFFFF]; }

// Little-endian, and each byte wraps on its own, so address 0xFFFF reads bytes 0xFFFF and 0x0000.
uint16_t ram_read16(const Dsp *dsp, uint32_t address) {
  return static_cast<uint16_t>(ram_read8(dsp, address) | ram_read8(dsp, address + 1) << 8);
}

void ram_write16(Dsp *dsp, uint32_t address, uint16_t value) {
  dsp->ram[address & 0xFFFF] = static_cast<uint8_t>(value);
  dsp->ram[(address + 1) & 0xFFFF] = static_cast<uint8_t>(value >> 8);
}

// Word of the sample directory: +0 start address, +2 loop address.
uint16_t directory_entry(const Dsp *dsp, const DspVoice &voice, uint32_t which) {
  // Each source takes four bytes. With dirPage 0x0200 and srcn 3, the start word is at 0x020C and
  // the loop word at 0x020E.
  return ram_read16(dsp, dsp->dirPage + voice.srcn * 4u + which);
}

// Clamped to 16 bits, then bit 15 follows bit 14: the decoder keeps 15 bits.
int16_t brr_store(int value) { return static_cast<int16_t>(static_cast<int16_t>(clamp16(value) << 1) >> 1); }

// One decoded sample from its sign-extended nibble and the two samples before it.
inline int16_t brr_sample(int nibble, int shift, int filter, int p1, int p2) {
  // For shifts 0-12 the nibble is shifted and halved: nibble -3 with shift 4 gives -48 >> 1 = -24.
  // Shifts 13-15 give -2048 for a negative nibble and 0 otherwise. Filters 1-3 add weighted parts
  // of p1, the newer sample, and p2.
  int s = shift <= 12 ? (nibble << shift) >> 1 : (nibble < 0 ? -2048 : 0);
  switch (filter) {
    case 1: s += p1 + (-p1 >> 4); break;
    case 2: s += 2 * p1 + (-3 * p1 >> 5) - p2 + (p2 >> 4); break;
    case 3: s += 2 * p1 + (-13 * p1 >> 6) - p2 + (3 * p2 >> 4); break;
    default: break;
  }
  return brr_store(s);
}

// Runs when the voice's pitch counter wraps. It writes 16 samples into decodeBuffer[3..18] and
// keeps prev1 and prev2 as filter history for the next block.
void decode_brr_block(Dsp *dsp, int v) {
  DspVoice &voice = dsp->voices[v];
  // The previous block's last three samples become entries 0-2. A window starting at index 15
  // reads entries 15-18, so windows near the end of a block see continuous history.
  voice.decodeBuffer[0] = voice.decodeBuffer[16];
  voice.decodeBuffer[1] = voice.decodeBuffer[17];
  voice.decodeBuffer[2] = voice.decodeBuffer[18];
  // blockFlags still holds the previous block's header bits. Bit 0 jumps to the loop address and
  // sets this voice's ENDX bit. Flags of exactly 1, end without loop, also release the voice at
  // envelope 0.
  if (voice.blockFlags & 1) {
    voice.decodeOffset = directory_entry(dsp, voice, 2);
    dsp->regs[kRegEndx] |= static_cast<uint8_t>(1 << v);
    if (voice.blockFlags == 1) {
      voice.envState = kEnvRelease;
      voice.envelope = 0;
    }
  }
  const uint8_t header = ram_read8(dsp, voice.decodeOffset);
  // Header byte: bits 0-1 are the flags, bits 2-3 the filter and bits 4-7 the shift.
  voice.blockFlags = header & 3;
  const int shift = header >> 4;
  const int filter = (header >> 2) & 3;
  // Locals throughout: the byte-wide stores below could otherwise alias the voice's fields.
  const uint16_t data = static_cast<uint16_t>(voice.decodeOffset + 1);
  int16_t *out = voice.decodeBuffer + 3;
  int p1 = voice.prev1;
  int p2 = voice.prev2;
  // The high nibble comes first and becomes p1 for the low one. Byte 0x7F gives nibbles 7 and then
  // -1, because 0xF0 read as int8_t and shifted right by 4 is -1.
  for (int i = 0; i < 8; i++) {
    const uint8_t byte = ram_read8(dsp, data + i);
    const int16_t high = brr_sample(static_cast<int8_t>(byte) >> 4, shift, filter, p1, p2);
    const int16_t low = brr_sample(static_cast<int8_t>(byte << 4) >> 4, shift, filter, high, p1);
    out[2 * i] = high;
    out[2 * i + 1] = low;
    p2 = high;
    p1 = low;
  }
  // The offset moves nine bytes past the header, wrapping at 16 bits.
  voice.decodeOffset = static_cast<uint16_t>(data + 8);
  voice.prev1 = static_cast<int16_t>(p1);
  voice.prev2 = static_cast<int16_t>(p2);
}

// Keying a voice on also clears its ENDX bit, as the chip does, so a driver
// polling ENDX does not see the new note as already ended.
void key_on(Dsp *dsp, DspVoice &voice) {
  // The voice's index is taken by pointer difference, so voice must be an element of dsp->voices.
  // No block is decoded here. The start block is read at the next pitch-counter wrap, and until
  // then interpolation reads the zeroed buffer. blockFlags of 0 keeps that first decode from
  // jumping to the loop address.
  const auto v = static_cast<int>(&voice - dsp->voices);
  dsp->regs[kRegEndx] &= static_cast<uint8_t>(~(1u << v));
  voice.keyOn = 0;
  voice.blockFlags = 0;
  voice.decodeOffset = directory_entry(dsp, voice, 0);
  std::memset(voice.decodeBuffer, 0, sizeof voice.decodeBuffer);
  voice.envState = kEnvAttack;
  voice.envelope = 0;
}

// True when the voice's rate counter completes a period this sample.
bool rate_tick(DspVoice &voice, uint16_t period) {
  if (period == 0) return false;
  ++voice.rateCounter;
  // >= rather than == so a counter restored past its period cannot stall.
  if (voice.rateCounter < period) return false;
  voice.rateCounter = 0;
  return true;
}

// Subtracts ((e - 1) >> 8) + 1. So 2047 becomes 2039 and 1 becomes 0, while 0 stays 0 because -1
// >> 8 is -1.
int exponential_decrease(int envelope) { return envelope - (((envelope - 1) >> 8) + 1); }

void follow_decay_state(DspVoice &voice, int envelope) {
  // sustainLevel runs from 256 to 2048, so the top level switches to sustain at the first decay
  // step.
  if (voice.envState == kEnvDecay && envelope < voice.sustainLevel) voice.envState = kEnvSustain;
}

// Release never reaches here. Decay and sustain both fall exponentially and differ only in their
// period. Attack adds 32 per tick, or 1024 when attackRate is 1 (attack nibble 15). With that
// nibble the envelope goes 0, 1024, then 2047 (capped) and enters decay after two ticks.
void step_adsr(DspVoice &voice) {
  const uint16_t period = voice.envState == kEnvAttack  ? voice.attackRate
                          : voice.envState == kEnvDecay ? voice.decayRate
                                                        : voice.sustainRate;
  if (!rate_tick(voice, period)) return;
  int envelope = voice.envelope;
  if (voice.envState == kEnvAttack) {
    envelope += voice.attackRate == 1 ? 1024 : 32;
    if (envelope > kEnvelopeMax) envelope = kEnvelopeMax;
    if (envelope >= 2016) voice.envState = kEnvDecay;
  } else {
    envelope = exponential_decrease(envelope);
    follow_decay_state(voice, envelope);
  }
  voice.envelope = static_cast<uint16_t>(envelope);
}

void step_gain(DspVoice &voice) {
  // Direct gain sets the envelope to gainValue on every sample. Otherwise mode 0 falls by 32, mode
  // 1 falls exponentially, mode 2 rises by 32, and mode 3 rises by 32 up to 1535, then by 8. Gain
  // still moves envState, so a later switch to ADSR resumes from decay or sustain.
  if (voice.directGain) {
    voice.envelope = voice.gainValue;
    return;
  }
  if (!rate_tick(voice, voice.gainRate)) return;
  int envelope = voice.envelope;
  switch (voice.gainMode) {
    case 0: envelope = std::max(envelope - 32, 0); break;
    case 1: envelope = exponential_decrease(envelope); break;
    case 2: envelope = std::min(envelope + 32, kEnvelopeMax); break;
    default: envelope = std::min(envelope + (envelope <= 1535 ? 32 : 8), kEnvelopeMax); break;
  }
  if (voice.envState == kEnvAttack && envelope >= 2016) voice.envState = kEnvDecay;
  follow_decay_state(voice, envelope);
  voice.envelope = static_cast<uint16_t>(envelope);
}

void step_envelope(Dsp *dsp, DspVoice &voice) {
  // Key flags are acted on only every other sample, and key-off wins over key-on. key_on clears
  // keyOn, but nothing here clears keyOff, so it keeps the voice releasing until $5C is rewritten.
  if (dsp->evenCycle) {
    if (voice.keyOff) {
      voice.envState = kEnvRelease;
    } else if (voice.keyOn) {
      key_on(dsp, voice);
    }
  }
  // While soft reset is set, every voice is held released at envelope 0 on every sample.
  if (dsp->softReset) {
    voice.envState = kEnvRelease;
    voice.envelope = 0;
  } else if (voice.envState == kEnvRelease) {
    // Release ignores every rate and drops 8 per sample: from 2047 to 0 in 256 samples.
    voice.envelope = static_cast<uint16_t>(std::max(voice.envelope - 8, 0));
  } else if (voice.useGain) {
    step_gain(voice);
  } else {
    step_adsr(voice);
  }
}

// Four points s[0..3] weighted by the Gaussian table at fraction f (0-255).
inline int16_t gaussian_interpolate(const int16_t *s, int f) {
  // The first three products are summed in int, wrapped to 16 bits, then the fourth is added
  // before clamping and halving. With all four points at 1000 and f = 0, the weights 370, 1305,
  // 374 and 0 give 361 + 1274 + 365 + 0 = 2000, and halving returns 1000.
  const int16_t *w = kGaussRows[f].weight;
  int out = w[0] * s[0] >> 10;
  out += w[1] * s[1] >> 10;
  out += w[2] * s[2] >> 10;
  out = static_cast<int16_t>(out) + (w[3] * s[3] >> 10);
  return static_cast<int16_t>(clamp16(out) >> 1);
}

// Voices run in order within a cycle, so voice v - 1's sampleOut is from this sample. A sampleOut
// of 16384 gives a factor of 2048, which doubles the pitch. Voice 0 is never modulated.
uint16_t voice_pitch(const Dsp *dsp, int v) {
  const DspVoice &voice = dsp->voices[v];
  if (v == 0 || !voice.pitchMod) return voice.pitch;
  const int factor = static_cast<int16_t>((dsp->voices[v - 1].sampleOut >> 4) + 1024);
  const uint16_t modulated = static_cast<uint16_t>((factor * voice.pitch) >> 10);
  return std::min<uint16_t>(modulated, 0x3FFF);
}

struct StereoSum {
  int left = 0;
  int right = 0;
  // Each add saturates on its own, so with several loud voices the result depends on the order
  // voices are added. sample * volume >> 6 lets a volume of 64 pass the sample at full scale.
  void add(int sample, int8_t volumeL, int8_t volumeR) {
    left = clamp16(left + (sample * volumeL >> 6));
    right = clamp16(right + (sample * volumeR >> 6));
  }
};

// A released voice at envelope 0 that no key-on is waiting for keeps
// envelope 0 this sample.
bool stays_silent(const DspVoice &voice) {
  return voice.envState == kEnvRelease && voice.envelope == 0 && !voice.keyOn;
}

int source_sample(const Dsp *dsp, const DspVoice &voice) {
  if (voice.useNoise) return dsp->noiseSample;
  // pitchCounter bits 12-15 pick the window start (0-15) and bits 4-11 the fraction. For example,
  // 0x3A50 gives index 3 and fraction 0xA5. Noise ignores both, but run_voice still advances the
  // counter and decodes blocks.
  return gaussian_interpolate(voice.decodeBuffer + (voice.pitchCounter >> 12), (voice.pitchCounter >> 4) & 0xFF);
}

void run_voice(Dsp *dsp, int v) {
  DspVoice &voice = dsp->voices[v];
  const uint16_t pitch = voice_pitch(dsp, v);
  // Decoding only ever releases a voice at envelope 0, and a silent voice's
  // envelope step leaves it released at 0: whatever its source, it outputs 0
  // (as does one that this sample's decoding releases).
  const bool silent = stays_silent(voice);
  // Decoding comes before the counter is read. With the counter at 0xFF00 and pitch 0x0200, a
  // block is decoded and the counter becomes 0x0100, so this sample already reads window 0 of the
  // new block.
  if (voice.pitchCounter + pitch > 0xFFFF) decode_brr_block(dsp, v);
  voice.pitchCounter = static_cast<uint16_t>(voice.pitchCounter + pitch);
  if (silent) {
    voice.sampleOut = 0;
    dsp->regs[v * 16 + 8] = 0;
    dsp->regs[v * 16 + 9] = 0;
    return;
  }
  // The source is read before the envelope steps, so a key-on this sample still scales the old
  // source by the new envelope of 0. Register $x8 gets envelope >> 4 (0-127) and $x9 gets the
  // product shifted by 18, the high byte of sampleOut << 4.
  const int source = source_sample(dsp, voice);
  step_envelope(dsp, voice);
  const int envelope = voice.envelope;
  voice.sampleOut = static_cast<int16_t>(source * envelope >> 11);
  dsp->regs[v * 16 + 8] = static_cast<uint8_t>(envelope >> 4);
  dsp->regs[v * 16 + 9] = static_cast<uint8_t>(source * envelope >> 18);
}

// The last FIR tap on a sum of the first seven, wrapped to 16 bits.
int16_t fir_finish(int sum, int newest_sample, int8_t coeff) {
  sum = static_cast<int16_t>(sum) + (newest_sample * coeff >> 6);
  return static_cast<int16_t>(clamp16(sum) & ~1);
}

// Both channels in one pass over the taps: they share the history slots.
StereoSum fir_output(const Dsp *dsp, uint8_t newest) {
  // For k = 0-6 the slots run from oldest to second newest. With newest 5, k = 0 reads slot 6 and
  // k = 6 reads slot 4, and coefficient 7 takes slot 5.
  int left = 0;
  int right = 0;
  for (int k = 0; k < 7; k++) {
    const int slot = (newest + 1 + k) & 7;
    left += dsp->firBufferL[slot] * dsp->firCoeff[k] >> 6;
    right += dsp->firBufferR[slot] * dsp->firCoeff[k] >> 6;
  }
  StereoSum fir;
  fir.left = fir_finish(left, dsp->firBufferL[newest], dsp->firCoeff[7]);
  fir.right = fir_finish(right, dsp->firBufferR[newest], dsp->firCoeff[7]);
  return fir;
}

// Runs the echo stage on the echo input; returns the FIR output pair.
StereoSum run_echo(Dsp *dsp, const StereoSum &input) {
  // The frame is read before it is written, so the FIR takes what was written one full pass
  // earlier. With echoBufferAdr 0xF000 and echoIndex 0x500, the address wraps to 0x0400. Stored
  // samples are halved on entry to the history.
  const uint32_t frame = static_cast<uint16_t>(dsp->echoBufferAdr + dsp->echoIndex * 4u);
  const uint8_t newest = dsp->firIndex & 7;
  dsp->firBufferL[newest] = static_cast<int16_t>(static_cast<int16_t>(ram_read16(dsp, frame)) >> 1);
  dsp->firBufferR[newest] = static_cast<int16_t>(static_cast<int16_t>(ram_read16(dsp, frame + 2)) >> 1);
  // The filter is heard only unmuted and fed back only into echo writes.
  StereoSum fir;
  if (dsp->echoWrites || !dsp->mute) fir = fir_output(dsp, newest);
  if (dsp->echoWrites) {
    // Feedback is scaled by >> 7 and added to the echo input. The low bit is cleared before the
    // word goes back to sound RAM.
    const int left = clamp16(input.left + (fir.left * dsp->feedback >> 7)) & ~1;
    const int right = clamp16(input.right + (fir.right * dsp->feedback >> 7)) & ~1;
    ram_write16(dsp, frame, static_cast<uint16_t>(left));
    ram_write16(dsp, frame + 2, static_cast<uint16_t>(right));
  }
  ++dsp->echoIndex;
  dsp->firIndex = (newest + 1) & 7;
  // <= 1 so a restored remain of 0 ends the pass instead of running 64 Ki frames.
  if (dsp->echoRemain <= 1) {
    dsp->echoIndex = 0;
    dsp->echoRemain = dsp->echoLength;
  } else {
    --dsp->echoRemain;
  }
  return fir;
}

// A 15-bit shift register advanced once per noiseRate samples. Bit 0 xor bit 1 enters at bit 14,
// and bit 14 is then copied into bit 15. From the reset value 0xC000 (-16384), the feedback is 0,
// next is 0x2000, and the sample becomes 8192.
void step_noise(Dsp *dsp) {
  if (dsp->noiseRate == 0) return;
  if (++dsp->noiseCounter < dsp->noiseRate) return;
  dsp->noiseCounter = 0;
  const int n = dsp->noiseSample;
  const int feedback = (n ^ (n >> 1)) & 1;
  const int next = ((n >> 1) & 0x3FFF) | feedback << 14;
  dsp->noiseSample = static_cast<int16_t>(static_cast<int16_t>(next << 1) >> 1);
}

// ringWrite and ringRead run freely and are masked only for indexing, so their difference stays
// correct across 32-bit wrap. A full ring discards the new frame rather than overwriting old ones.
// The trace hook is called in both cases.
void ring_push(Dsp *dsp, int16_t left, int16_t right) {
  OutputRing &ring = dsp->ring;
  const bool dropped = ring.ringWrite - ring.ringRead > kOutputRingFrames - 1;
  if (!dropped) {
    int16_t *frame = ring.frames[ring.ringWrite & kOutputRingMask];
    frame[0] = left;
    frame[1] = right;
    ++ring.ringWrite;
  }
  audio_trace_on_sample(left, right, dropped, ring.ringWrite - ring.ringRead);
}

// Consumes at most what is available. Consuming nothing returns before the trace hook.
uint32_t ring_consume(Dsp *dsp, uint32_t frames) {
  const uint32_t available = dsp_available(dsp);
  const uint32_t consumed = std::min(frames, available);
  if (consumed == 0) return 0;
  const uint32_t old_read = dsp->ring.ringRead;
  dsp->ring.ringRead += consumed;
  audio_trace_on_consume(old_read, consumed, available - consumed);
  return consumed;
}

// A restored ring must satisfy 0 <= fill <= 8192; anything else is dropped.
void sanitize_ring(OutputRing &ring) {
  if (ring.ringWrite - ring.ringRead > kOutputRingFrames) ring.ringRead = ring.ringWrite;
}

// Brings fields whose range the mixer relies on back into range after a
// state was restored; a consistent state is left unchanged.
void sanitize_loaded_state(Dsp *dsp) {
  for (DspVoice &voice : dsp->voices) {
    voice.pitch &= 0x3FFF;
    voice.blockFlags &= 3;
    voice.gainMode &= 3;
    if (voice.envState > kEnvSustain && voice.envState != kEnvRelease) voice.envState = kEnvRelease;
  }
  dsp->firIndex &= 7;
  sanitize_ring(dsp->ring);
}

// For $x5, the 4-bit attack value picks odd table entries 1-31 and the 3-bit decay value picks
// entries 16-30. Bit 7 clear selects gain. Value 0x8F gives attack period 1, decay period 64 and
// ADSR.
void write_voice_register(DspVoice &voice, uint8_t reg, uint8_t value) {
  switch (reg) {
    case 0x0: voice.volumeL = static_cast<int8_t>(value); break;
    case 0x1: voice.volumeR = static_cast<int8_t>(value); break;
    case 0x2: voice.pitch = static_cast<uint16_t>((voice.pitch & 0x3F00) | value); break;
    // Pitch keeps 14 bits. 0x1000 advances one decoded sample per output sample.
    case 0x3: voice.pitch = static_cast<uint16_t>((voice.pitch & 0x00FF) | (value & 0x3F) << 8); break;
    case 0x4: voice.srcn = value; break;
    case 0x5:
      voice.attackRate = kRateValues[(value & 0xF) * 2 + 1];
      voice.decayRate = kRateValues[((value >> 4) & 7) * 2 + 16];
      voice.useGain = !(value & 0x80);
      break;
    case 0x6:
      voice.sustainRate = kRateValues[value & 0x1F];
      voice.sustainLevel = static_cast<uint16_t>(((value >> 5) + 1) * 256);
      break;
    case 0x7:
      // Bit 7 clear sets direct gain to value * 16, at most 2032. Bit 7 set keeps gainValue and
      // takes the mode from bits 5-6 and the rate from bits 0-4.
      voice.directGain = !(value & 0x80);
      if (value & 0x80) {
        voice.gainMode = (value >> 5) & 3;
        voice.gainRate = kRateValues[value & 0x1F];
      } else {
        voice.gainValue = static_cast<uint16_t>(value * 16);
      }
      break;
    default: break;
  }
}

// Registers $xC, $xD and $xF: globals and one bit per voice.
void write_global_register(Dsp *dsp, uint8_t address, uint8_t value) {
  // v is the register's high nibble, used as the FIR coefficient index for $xF. per_voice sets the
  // chosen byte field of voice i to bit i of value.
  const int v = address >> 4;
  const auto per_voice = [&](uint8_t DspVoice::*field) {
    for (int i = 0; i < 8; i++) dsp->voices[i].*field = (value >> i) & 1;
  };
  switch (address) {
    case 0x0C: dsp->masterVolL = static_cast<int8_t>(value); break;
    case 0x1C: dsp->masterVolR = static_cast<int8_t>(value); break;
    case 0x2C: dsp->echoVolL = static_cast<int8_t>(value); break;
    case 0x3C: dsp->echoVolR = static_cast<int8_t>(value); break;
    case 0x4C: per_voice(&DspVoice::keyOn); break;
    case 0x5C: per_voice(&DspVoice::keyOff); break;
    case 0x6C:
      dsp->softReset = (value >> 7) & 1;
      dsp->mute = (value >> 6) & 1;
      // Bit 5 set stops echo writes; run_echo still reads and advances.
      dsp->echoWrites = !(value & 0x20);
      dsp->noiseRate = kRateValues[value & 0x1F];
      break;
    // dsp_write has already stored the value, so any write to $7C leaves every ENDX bit clear.
    case 0x7C: dsp->regs[kRegEndx] = 0; break;
    case 0x0D: dsp->feedback = static_cast<int8_t>(value); break;
    case 0x2D: per_voice(&DspVoice::pitchMod); break;
    case 0x3D: per_voice(&DspVoice::useNoise); break;
    case 0x4D: per_voice(&DspVoice::echoEnable); break;
    case 0x5D: dsp->dirPage = static_cast<uint16_t>(value << 8); break;
    case 0x6D: dsp->echoBufferAdr = static_cast<uint16_t>(value << 8); break;
    // Each step adds 512 frames of 4 bytes: a value of 3 gives 1536 frames (6 KiB). A value of 0
    // gives one frame.
    case 0x7D: dsp->echoLength = (value & 0xF) ? static_cast<uint16_t>((value & 0xF) * 512) : 1; break;
    default:
      if ((address & 0xF) == 0xF) dsp->firCoeff[v] = static_cast<int8_t>(value);
      break;
  }
}

}  // namespace

// ram stays owned by the caller, and dsp_free frees only the shadow and the Dsp. dsp_cycle runs
// the shadow only while the pointer is non-null.
Dsp *dsp_init(uint8_t *ram) {
  Dsp *dsp = static_cast<Dsp *>(std::calloc(1, sizeof(Dsp)));
  if (!dsp) return nullptr;
  dsp->ram = ram;
  dsp->shadow = dsp_shadow_create();
  return dsp;
}

void dsp_free(Dsp *dsp) {
  if (!dsp) return;
  dsp_shadow_free(dsp->shadow);
  std::free(dsp);
}

void dsp_reset(Dsp *dsp) {
  // Zeroes the same span dsp_saveload transfers. It then marks every voice as ended and turns on
  // mute and soft reset, so no voice sounds until $6C is written.
  std::memset(reinterpret_cast<uint8_t *>(dsp) + offsetof(Dsp, regs), 0, kDspSaveBlockSize);
  dsp->regs[kRegEndx] = 0xFF;
  dsp->mute = 1;
  dsp->softReset = 1;
  dsp->noiseSample = static_cast<int16_t>(0xC000);
  dsp->echoLength = 1;
  dsp->echoRemain = 1;
}

uint8_t dsp_read(const Dsp *dsp, uint8_t address) { return dsp->regs[address & 0x7F]; }

// The raw byte is always stored. Low nibbles 8-9, A, B and E are stored only, and the mixer
// overwrites $x8, $x9 and $7C. A write to $45 reaches voice 4's register 5.
void dsp_write(Dsp *dsp, uint8_t address, uint8_t value) {
  address &= 0x7F;
  audio_trace_on_reg_write(address, value);
  dsp->regs[address] = value;
  const uint8_t low = address & 0xF;
  if (low <= 0x7) {
    write_voice_register(dsp->voices[address >> 4], low, value);
  } else if (low == 0xC || low == 0xD || low == 0xF) {
    write_global_register(dsp, address, value);
  }
}

// Masking keeps the four-point window inside entries 0-18 of the decode buffer.
int16_t dsp_getSample(const Dsp *dsp, int voice, int index, int fraction) {
  return gaussian_interpolate(dsp->voices[voice & 7].decodeBuffer + (index & 15), fraction & 0xFF);
}

void dsp_cycle(Dsp *dsp) {
  StereoSum main;
  StereoSum echo_input;
  for (int v = 0; v < 8; v++) {
    run_voice(dsp, v);
    const DspVoice &voice = dsp->voices[v];
    if (voice.sampleOut == 0) continue;  // the sums are already in range: adding 0 changes nothing
    main.add(voice.sampleOut, voice.volumeL, voice.volumeR);
    if (voice.echoEnable) echo_input.add(voice.sampleOut, voice.volumeL, voice.volumeR);
  }
  int16_t left = clamp16(main.left * dsp->masterVolL >> 7);
  int16_t right = clamp16(main.right * dsp->masterVolR >> 7);
  // The shadow sees the dry mix after master volume and before echo is added.
  if (dsp->shadow) dsp_shadow_process(dsp->shadow, dsp, left, right, &left, &right);

  // Echo runs even while muted, so buffer writes and the frame index keep moving.
  const StereoSum fir = run_echo(dsp, echo_input);
  if (dsp->mute) {
    left = right = 0;
  } else {
    left = clamp16(left + (fir.left * dsp->echoVolL >> 7));
    right = clamp16(right + (fir.right * dsp->echoVolR >> 7));
  }
  step_noise(dsp);
  ring_push(dsp, left, right);
  // Key-on and key-off are acted on only when evenCycle is set, which happens on every other
  // sample.
  dsp->evenCycle ^= 1;
}

bool dsp_echoMayWrite(const Dsp *dsp, uint16_t address, int length) {
  if (!dsp->echoWrites) return false;
  // Frames from echoIndex to the end of this pass, then 0 to echoLength - 1
  // in every later pass (a pass of 0 frames ends at once, like one of 1).
  const uint32_t passEnd = dsp->echoIndex + std::max<uint32_t>(dsp->echoRemain, 1);
  // With echoBufferAdr 0x8000, echoLength 512, echoIndex 0 and echoRemain 512, frames is 512 and
  // bytes is 2048, so addresses 0x8000-0x87FF match.
  const uint32_t frames = std::max<uint32_t>(passEnd, std::max<uint32_t>(dsp->echoLength, 1));
  const uint32_t bytes = frames * 4;  // from echoBufferAdr, wrapping at 64 KiB
  for (int k = 0; k < length; ++k)
    if (static_cast<uint16_t>(address + k - dsp->echoBufferAdr) < bytes) return true;
  return false;
}

// The same call loads or saves, and sanitizing afterwards leaves a saved, consistent state
// unchanged.
void dsp_saveload(Dsp *dsp, SaveLoadStream *stream) {
  stream->transfer(stream, reinterpret_cast<uint8_t *>(dsp) + offsetof(Dsp, regs), kDspSaveBlockSize);
  sanitize_loaded_state(dsp);
}

uint32_t dsp_available(const Dsp *dsp) { return dsp->ring.ringWrite - dsp->ring.ringRead; }

// offset should be below dsp_available. Masking keeps the index inside the ring either way.
void dsp_peek(const Dsp *dsp, uint32_t offset, int16_t *left, int16_t *right) {
  const int16_t *frame = dsp->ring.frames[(dsp->ring.ringRead + offset) & kOutputRingMask];
  *left = frame[0];
  *right = frame[1];
}

void dsp_advance(Dsp *dsp, uint32_t frames) { ring_consume(dsp, frames); }

// out holds count interleaved left and right pairs. The frames read are consumed afterwards.
int dsp_getSamples(Dsp *dsp, int16_t *out, int count) {
  if (count <= 0) return 0;
  const uint32_t frames = std::min(static_cast<uint32_t>(count), dsp_available(dsp));
  for (uint32_t i = 0; i < frames; i++) dsp_peek(dsp, i, &out[2 * i], &out[2 * i + 1]);
  return static_cast<int>(ring_consume(dsp, frames));
}

// Drops the oldest frames and keeps the newest keep. With 3000 available and keep 1024, 1976
// frames are dropped.
uint32_t dsp_trimSamples(Dsp *dsp, uint32_t keep) {
  const uint32_t available = dsp_available(dsp);
  const uint32_t dropped = available - std::min(keep, available);
  dsp->ring.ringRead += dropped;
  return dropped;
}

uint32_t dsp_output_ring_write(const Dsp *dsp) { return dsp ? dsp->ring.ringWrite : 0; }

void dsp_output_ring_set_write(Dsp *dsp, uint32_t position) {
  // The signed difference puts positions behind ringRead even across 32-bit wrap, and such a
  // position leaves the ring empty.
  const bool behind_read = static_cast<int32_t>(position - dsp->ring.ringRead) < 0;
  dsp->ring.ringWrite = behind_read ? dsp->ring.ringRead : position;
}

void dsp_output_ring_save(const Dsp *dsp, uint8_t *buffer) {
  if (!dsp || !buffer) return;
  std::memcpy(buffer, &dsp->ring, kOutputRingSaveSize);
}

// The bytes are copied raw, so a fill beyond the ring's size is reset to empty.
void dsp_output_ring_restore(Dsp *dsp, const uint8_t *buffer) {
  if (!dsp || !buffer) return;
  std::memcpy(&dsp->ring, buffer, kOutputRingSaveSize);
  sanitize_ring(dsp->ring);
}
