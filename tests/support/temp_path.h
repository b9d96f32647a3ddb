#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

// ctest runs each test case in its own process, several at once, and other
// checkouts' runs share the temporary directory: a fixed file name there
// would be written by two runs at the same time.
inline std::string unique_temp_path(const std::string &name) {
  return ::testing::TempDir() + "tarvix_" + std::to_string(getpid()) + "_" + name;
}
