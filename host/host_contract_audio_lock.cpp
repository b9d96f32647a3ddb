// The guest-audio lock: the audio device's mutex, re-entrant per thread, with
// the producer's wait at the outermost release.
#include "host/host_audio.h"
#include "platform/host_contract.h"

void RtlApuLock() { host_audio_lock(); }

void RtlApuUnlock() { host_audio_unlock(); }
