// Optional shadow mixer of the S-DSP: a floating-point mix of the same voices
// with cubic interpolation that replaces the main mix while the verifier
// trusts it. Switched on by TARVIX_AUDIO_SHADOW (any value but "0").
#pragma once

#include <cstdint>

#include "console/audio_shadow.h"

struct Dsp;

// Null unless switched on.
AudioShadow *dsp_shadow_create();
void dsp_shadow_free(AudioShadow *state);
// Called once per sample with the main mix after the master volume; the
// outputs get the hardware values, or the shadow mix while it is trusted.
void dsp_shadow_process(AudioShadow *state, const Dsp *dsp, int16_t hardwareLeft, int16_t hardwareRight,
                        int16_t *outLeft, int16_t *outRight);
// Offline checks of the shadow's BRR decoding and echo path. This build has
// none: both do nothing, and nothing calls them.
void dsp_shadow_verify_brr();
void dsp_shadow_verify_echo();
