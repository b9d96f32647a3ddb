// Tests that look at another thread while it waits must first see it
// waiting: a thread that has said where it is going may still be on its
// way, for as long as a loaded machine leaves it unscheduled.
#pragma once

#include <cstdint>

// A gate threads wait at in one system call that only opening the gate
// ends (a read of a pipe), so that a thread once seen waiting there stays
// waiting until then, whatever signals it blocks.
class ThreadGate {
 public:
  ThreadGate();
  ~ThreadGate();
  ThreadGate(const ThreadGate &) = delete;
  ThreadGate &operator=(const ThreadGate &) = delete;
  // Waits until the gate opens; at once when it is open.
  void wait();
  void open();

 private:
  int read_end_, write_end_;
};

// Whether thread tid of this process sleeps in the kernel as the system
// shows it: inside a read (the gate's system call) where the system shows
// system calls, else sleeping at all.
bool thread_waits_at_gate(uint64_t tid);
// Polls for that, up to bound_ms (far longer than any scheduling delay);
// false when it never came.
bool wait_until_thread_waits_at_gate(uint64_t tid, int bound_ms = 20000);
