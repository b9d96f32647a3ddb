// Holds the host's audio lock (RtlApuLock) for a scope.
#pragma once

#include "host/host_contract.h"

class AudioLock {
 public:
  AudioLock() { RtlApuLock(); }
  ~AudioLock() { RtlApuUnlock(); }
  AudioLock(const AudioLock &) = delete;
  AudioLock &operator=(const AudioLock &) = delete;
};
