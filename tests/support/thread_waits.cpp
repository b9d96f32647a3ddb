/*
 * Builds a pipe-backed gate for threads to block on, and checks through /proc that a given thread
 * is blocked. Opening the gate closes the pipe's write end, so every pending and later read
 * returns end-of-file. The probe reads the thread's current system call number, or else its
 * scheduler state.
 */
#include "support/thread_waits.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

ThreadGate::ThreadGate() {
  int ends[2] = {-1, -1};
  // The test cannot go on without the gate, so a failure aborts.
  if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
  read_end_ = ends[0];
  write_end_ = ends[1];
}

ThreadGate::~ThreadGate() {
  // Waiters are released before the read end they block on is closed.
  open();
  close(read_end_);
}

void ThreadGate::wait() {
  char byte;
  // A read retries only when a signal interrupted it. End-of-file or any other error ends the
  // wait.
  while (read(read_end_, &byte, 1) < 0 && errno == EINTR) {
  }
}

void ThreadGate::open() {
  // Every waiting read, and every later one, ends once no writer is left.
  if (write_end_ >= 0) close(write_end_);
  write_end_ = -1;
}

bool thread_waits_at_gate(uint64_t tid) {
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  std::string call;
  if (std::ifstream(task + "/syscall") >> call) return call == std::to_string(SYS_read);
  // Where system calls are not shown: its state, after the parenthesised name.
  std::string stat;
  std::getline(std::ifstream(task + "/stat"), stat);
  // rfind is used because the thread name in parentheses may itself contain ')'. The state letter
  // follows ") ".
  const size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] == 'S';
}

bool wait_until_thread_waits_at_gate(uint64_t tid, int bound_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
  while (!thread_waits_at_gate(tid)) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Polling is done in 1 ms steps until the deadline.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
