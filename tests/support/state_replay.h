// Save states and rollbacks of a chip cartridge against a straight run: a
// state saved after a frame loads into a fresh console, saves back to the
// same bytes and from there runs frame for frame like the straight run; so
// does a run that takes a rollback every frame, runs the frame, restores the
// rollback and runs it again.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/common_rtl.h"
#include "runtime/common_rtl_savestate.h"

namespace state_replay {

inline std::vector<uint8_t> snapshot() {
  std::vector<uint8_t> bytes(RtlSaveSnapshotToMemory(nullptr, 0));
  EXPECT_EQ(RtlSaveSnapshotToMemory(bytes.data(), bytes.size()), bytes.size());
  return bytes;
}

// restart() brings up a fresh console on the cartridge; dumps() returns what
// the frames are compared by; busy() tells a state saved mid-work. States are
// saved after frames 1, 1 + every, ... below frames. Returns how many of them
// were saved while busy.
template <class Restart, class Dumps, class Busy>
int expectStatesAndRollbacksRunLikeAStraightRun(Restart restart, Dumps dumps, Busy busy, int frames, int every = 1) {
  restart();
  std::vector<decltype(dumps())> straight{dumps()};
  for (int frame = 1; frame <= frames; ++frame) {
    RtlRunFrame(0);
    straight.push_back(dumps());
  }

  int savedBusy = 0;
  for (int savedAt = 1; savedAt < frames; savedAt += every) {
    SCOPED_TRACE(savedAt);
    restart();
    for (int frame = 1; frame <= savedAt; ++frame) RtlRunFrame(0);
    savedBusy += busy();
    const std::vector<uint8_t> saved = snapshot();
    restart();
    EXPECT_TRUE(RtlLoadSnapshotFromMemory(saved.data(), saved.size()));
    EXPECT_EQ(snapshot(), saved) << "save, load and save";
    for (int frame = savedAt + 1; frame <= frames; ++frame) {
      RtlRunFrame(0);
      EXPECT_TRUE(dumps() == straight[frame]) << "frame " << frame;
    }
  }

  restart();
  std::vector<uint8_t> rollback(RtlRollbackSnapshotBound());
  for (int frame = 1; frame <= frames; ++frame) {
    const size_t size = RtlRollbackSaveToMemory(rollback.data(), rollback.size());
    EXPECT_GT(size, 0u);
    RtlRunFrame(0);
    EXPECT_TRUE(RtlRollbackLoadFromMemory(rollback.data(), size));
    RtlRunFrame(0);
    EXPECT_TRUE(dumps() == straight[frame]) << "rollback, frame " << frame;
  }
  return savedBusy;
}

}  // namespace state_replay
