// S-DSP: mixes eight BRR voices from sound RAM into one stereo frame per
// dsp_cycle and queues it in the output ring the audio thread drains.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;
struct AudioShadow;

inline constexpr uint32_t kOutputRingFrames = 8192;
inline constexpr uint32_t kOutputRingMask = kOutputRingFrames - 1;
inline constexpr size_t kDspSaveBlockSize = 33664;
inline constexpr size_t kOutputRingSaveSize = 32776;

// Stereo frames in arrival order; the counters run free, positions are
// counter & kOutputRingMask and the fill is ringWrite - ringRead (0..8192).
struct OutputRing {
  int16_t frames[kOutputRingFrames][2];  // left, right
  uint32_t ringWrite;
  uint32_t ringRead;
};
static_assert(sizeof(OutputRing) == kOutputRingSaveSize);

// Field layout is the voice's bytes in the save block.
struct DspVoice {
  uint16_t pitch;         // 14 bits
  uint16_t pitchCounter;  // bits 12-15 sample in block, bits 4-11 interpolation position
  uint8_t pitchMod;
  uint8_t zero0;
  int16_t decodeBuffer[19];  // 0-2 tail of the previous block, 3-18 the current block
  uint8_t srcn;
  uint8_t zero1;
  uint16_t decodeOffset;  // sound-RAM address of the next BRR byte
  uint8_t blockFlags;     // end (bit 0) and loop (bit 1) of the current block
  uint8_t zero2;
  int16_t prev1;
  int16_t prev2;
  uint8_t useNoise;
  uint8_t zero3;
  uint16_t attackRate;  // periods, 0 = never
  uint16_t decayRate;
  uint16_t sustainRate;
  uint16_t gainRate;
  uint16_t rateCounter;
  uint8_t envState;  // DspEnvState
  uint8_t zero4;
  uint16_t sustainLevel;
  uint8_t useGain;
  uint8_t gainMode;
  uint8_t directGain;
  uint8_t zero5;
  uint16_t gainValue;
  uint16_t envelope;  // 0-2047
  uint8_t keyOn;
  uint8_t keyOff;
  int16_t sampleOut;
  int8_t volumeL;
  int8_t volumeR;
  uint8_t echoEnable;
  uint8_t zero6;
};
static_assert(sizeof(DspVoice) == 86);

enum DspEnvState : uint8_t {
  kEnvAttack = 0,
  kEnvDecay = 1,
  kEnvSustain = 2,
  kEnvRelease = 4,
};

// Everything from `regs` to `zero9` is the save block, byte for byte.
struct Dsp {
  uint8_t *ram;         // 64 KiB sound RAM, owned by the sound unit
  AudioShadow *shadow;  // shadow mixer, null unless switched on
  uint8_t regs[128];
  DspVoice voices[8];
  uint16_t dirPage;
  uint8_t evenCycle;
  uint8_t mute;
  uint8_t softReset;
  int8_t masterVolL;
  int8_t masterVolR;
  uint8_t zero7;
  int16_t noiseSample;
  uint16_t noiseRate;
  uint16_t noiseCounter;
  uint8_t echoWrites;
  int8_t echoVolL;
  int8_t echoVolR;
  int8_t feedback;
  uint16_t echoBufferAdr;
  uint16_t echoLength;
  uint16_t echoRemain;
  uint16_t echoIndex;
  uint8_t firIndex;
  int8_t firCoeff[8];
  uint8_t zero8;
  int16_t firBufferL[8];
  int16_t firBufferR[8];
  OutputRing ring;
  uint32_t zero9;
};
static_assert(std::endian::native == std::endian::little, "save block is stored in host order");
static_assert(offsetof(Dsp, voices) - offsetof(Dsp, regs) == 128);
static_assert(offsetof(Dsp, dirPage) - offsetof(Dsp, regs) == 816);
static_assert(offsetof(Dsp, noiseSample) - offsetof(Dsp, regs) == 824);
static_assert(offsetof(Dsp, echoWrites) - offsetof(Dsp, regs) == 830);
static_assert(offsetof(Dsp, echoBufferAdr) - offsetof(Dsp, regs) == 834);
static_assert(offsetof(Dsp, firIndex) - offsetof(Dsp, regs) == 842);
static_assert(offsetof(Dsp, firBufferL) - offsetof(Dsp, regs) == 852);
static_assert(offsetof(Dsp, ring) - offsetof(Dsp, regs) == 884);
static_assert(offsetof(Dsp, ring) + offsetof(OutputRing, ringWrite) - offsetof(Dsp, regs) == 33652);
static_assert(sizeof(Dsp) - offsetof(Dsp, regs) == kDspSaveBlockSize);

// Creates the mixer over the sound RAM (and the shadow mixer when switched on).
Dsp *dsp_init(uint8_t *ram);
void dsp_free(Dsp *dsp);
void dsp_reset(Dsp *dsp);

uint8_t dsp_read(const Dsp *dsp, uint8_t address);
void dsp_write(Dsp *dsp, uint8_t address, uint8_t value);
// One stereo output frame; the sound unit calls it every 32 sound clocks.
void dsp_cycle(Dsp *dsp);
// Whether the samples to come may write an echo frame over any of the
// `length` bytes from `address`, as long as no register is written: sound RAM
// is written nowhere else.
bool dsp_echoMayWrite(const Dsp *dsp, uint16_t address, int length);
// Gaussian interpolation over decodeBuffer[index..index + 3] (index 0-15).
int16_t dsp_getSample(const Dsp *dsp, int voice, int index, int fraction);
void dsp_saveload(Dsp *dsp, SaveLoadStream *stream);

// Output ring; callers hold the audio lock.
uint32_t dsp_available(const Dsp *dsp);
// Frame at ringRead + offset, not consumed; offset must be below dsp_available.
void dsp_peek(const Dsp *dsp, uint32_t offset, int16_t *left, int16_t *right);
void dsp_advance(Dsp *dsp, uint32_t frames);
// Copies and consumes up to count frames as left/right pairs; returns frames copied.
int dsp_getSamples(Dsp *dsp, int16_t *out, int count);
// Drops all but the newest `keep` frames; returns frames dropped.
uint32_t dsp_trimSamples(Dsp *dsp, uint32_t keep);
uint32_t dsp_output_ring_write(const Dsp *dsp);
// Moves the producer (run-ahead); a position behind ringRead empties the ring.
void dsp_output_ring_set_write(Dsp *dsp, uint32_t position);
// kOutputRingSaveSize bytes: the frames, then ringWrite and ringRead.
void dsp_output_ring_save(const Dsp *dsp, uint8_t *buffer);
void dsp_output_ring_restore(Dsp *dsp, const uint8_t *buffer);
