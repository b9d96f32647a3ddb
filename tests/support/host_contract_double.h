// Recording double of the host contract for tests and benchmarks.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// Thrown by the double's Die so a test can observe a fatal path.
struct HostDieCalled : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct HostContractRecord {
  std::vector<std::string> breadcrumbs;
  int apu_lock_depth = 0;
  int apu_lock_calls = 0;
};

// What the double has seen since the last reset.
HostContractRecord &host_double();
void host_double_reset();
