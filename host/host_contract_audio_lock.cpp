// The guest-audio lock. A re-entrant mutex until the audio device arrives,
// which takes the same lock around its callback.
#include <mutex>

#include "host/host_contract.h"

namespace {
std::recursive_mutex s_audio_lock;
}

void RtlApuLock() { s_audio_lock.lock(); }

void RtlApuUnlock() { s_audio_lock.unlock(); }
