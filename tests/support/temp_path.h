#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

// A directory of the test's own in the system's temporary directory, removed
// with everything in it when the object goes. ctest runs test cases in
// processes of their own, several at once, and other checkouts' runs share
// the temporary directory: the name is new to it, so no two runs meet.
//
// A death test of the threadsafe style runs the test again in a child process
// from its start: a directory shared with it is named in the environment
// variable shared_as, which the child inherits and takes over, leaving the
// directory to the parent.
class TestTempDir {
 public:
  explicit TestTempDir(const char *shared_as = nullptr) : shared_as_(shared_as) {
    if (const char *inherited = shared_as ? std::getenv(shared_as) : nullptr) {
      path_ = inherited;
      owner_ = false;
      return;
    }
    static std::mt19937_64 s_names{std::random_device{}()};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    do path_ = base / ("tarvix_test_" + std::to_string(s_names()));
    while (!std::filesystem::create_directory(path_));
    if (shared_as) setenv(shared_as, path_.c_str(), 1);
  }
  ~TestTempDir() {
    if (!owner_) return;
    if (shared_as_) unsetenv(shared_as_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TestTempDir(const TestTempDir &) = delete;
  TestTempDir &operator=(const TestTempDir &) = delete;

  const std::filesystem::path &path() const { return path_; }
  std::string str() const { return path_.string(); }
  // A path inside the directory.
  std::string file(const std::string &name) const { return (path_ / name).string(); }

 private:
  const char *shared_as_;
  bool owner_ = true;
  std::filesystem::path path_;
};
