// DSP-1 firmware-free model: the commands the games use, computed in 16-bit
// fixed point without the chip's ROM tables, and the model's block of the
// chip record. Angles are 16-bit with $8000 = 180 degrees.
#pragma once

#include <cstdint>

// What command $02 leaves for $06 and $0A (38 bytes, saved inside Dsp1Hle).
struct Dsp1HleState {
  int16_t azimuthSin, azimuthCos, zenithSin, zenithCos;
  int16_t normalX, normalY, normalZ;
  int16_t eyeX, eyeY, eyeZ;
  int16_t distanceCoefficient, distanceExponent, screenDistance;
  int16_t planeCoefficient, planeExponent, verticalOffset;
  int16_t zenithSecantCoefficient, zenithSecantExponent;
  uint8_t valid;
  uint8_t pad;
};
static_assert(sizeof(Dsp1HleState) == 38);

enum Dsp1HlePhase : uint8_t { kDsp1HleWaiting = 0, kDsp1HleParameters = 1, kDsp1HleResults = 2, kDsp1HleStopped = 3 };

constexpr int kDsp1HleMaxInputs = 7;
constexpr int kDsp1HleMaxOutputs = 4;

// The model's part of the chip record, saved whole (104 bytes).
struct Dsp1Hle {
  Dsp1HleState projection;
  uint16_t inputs[kDsp1HleMaxInputs];
  uint16_t outputs[kDsp1HleMaxOutputs];
  uint8_t phase;
  uint8_t command;
  uint8_t inputWords;
  uint8_t outputWords;
  uint8_t inputByte;   // parameter bytes received
  uint8_t outputByte;  // result bytes consumed
  uint8_t writeSeen;   // a data-register write came while results were given
  uint8_t failedCommand;
  uint32_t busy;  // DSP cycles until RQM rises again
  uint16_t lastParameters[kDsp1HleMaxInputs];  // of the last $02
  uint8_t pad[2];
  uint64_t lastAccessTime;  // chip time at the previous data-register access
  uint8_t accessSeen;
  uint8_t pad2[7];
};
static_assert(sizeof(Dsp1Hle) == 104);

// 1 and the word counts for a command byte the model knows, else 0.
int dsp1_hle_command_shape(uint8_t command, int *inputCount, int *outputCount);
// Runs one command; 1 with *outputCount results written, 0 when refused.
int dsp1_hle_execute_state(Dsp1HleState *state, uint8_t command, const uint16_t *inputs, int inputCount,
                           uint16_t *outputs, int outputCapacity, int *outputCount);
// The same without a projection state: $02, $06 and $0A always refuse.
int dsp1_hle_execute(uint8_t command, const uint16_t *inputs, int inputCount, uint16_t *outputs, int outputCapacity,
                     int *outputCount);
void dsp1_hle_state_reset(Dsp1HleState *state);

// The reciprocal of coefficient x 2^exponent as a coefficient and exponent.
void dsp1_inverse(int16_t coefficient, int16_t exponent, int16_t *outCoefficient, int16_t *outExponent);
int16_t dsp1_sin(int16_t angle);
int16_t dsp1_cos(int16_t angle);
