#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

// Published test vectors are data this repository does not carry: a fresh
// clone finds them only where the project's own machines lay them beside it.
namespace external_vectors {

// The set's directory: the one the environment variable names, else the
// shared test data beside the checkout.
inline std::filesystem::path directory(const char *variable, const char *shared_subdirectory) {
  const char *named = std::getenv(variable);
  if (named && *named) return named;
  return std::filesystem::path(TARVIX_SHARED_DIR) / "testdata" / shared_subdirectory;
}

// CI sets TARVIX_REQUIRE_VECTORS=1 so that missing vectors can never pass
// there as a skip.
inline bool required() {
  const char *value = std::getenv("TARVIX_REQUIRE_VECTORS");
  return value && std::strcmp(value, "1") == 0;
}

inline std::string missing_message(const char *set, const std::filesystem::path &dir, const char *variable) {
  return std::string(set) + " vectors not found in " + dir.string() + ": get the SingleStepTests " + set +
         " set (one JSON file per opcode) and put it there, or name its folder in " + variable;
}

}  // namespace external_vectors

// Binds dir to the set's directory, or ends the calling test: skipped with one
// line saying where to get the vectors, failed when they are required.
#define TARVIX_VECTOR_DIRECTORY_OR_SKIP(dir, set, variable, shared_subdirectory)                  \
  const std::filesystem::path dir = external_vectors::directory(variable, shared_subdirectory);    \
  if (!std::filesystem::is_directory(dir)) {                                                       \
    const std::string missing = external_vectors::missing_message(set, dir, variable);             \
    if (external_vectors::required()) FAIL() << missing << " (TARVIX_REQUIRE_VECTORS=1)";          \
    GTEST_SKIP() << missing;                                                                       \
  }
