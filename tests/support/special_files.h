// Things a path may lead to that are no regular file, made for a test: a
// FIFO, a directory, links to a device that reads as nothing (the null device) or
// without end (the zero device), and links that lead to no file: nowhere,
// round in a loop (to itself, or through a second link), or through a
// regular file taken as a folder. Where the process may make device nodes
// (root) the device is a node of the test's own, so code that wrongly
// replaced it would replace only that; elsewhere the link leads to /dev/null
// or /dev/zero, which such a process cannot replace.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace special_files {

namespace fs = std::filesystem;

enum class Node { kFifo, kDirectory, kNullDevice, kZeroDevice, kDanglingLink, kSelfLink, kLinkLoop, kLinkThroughFile };

struct NodeCase {
  Node node;
  const char *name;  // for the test's trace
  const char *kind;    // as messages name it: "is a FIFO"
  const char *reason;  // as a failure names it: "cannot write x: it is a FIFO, not a regular file"
};
inline constexpr NodeCase kFifoCase{Node::kFifo, "a FIFO", "a FIFO", "it is a FIFO, not a regular file"};
inline constexpr NodeCase kDirectoryCase{Node::kDirectory, "a directory", "a directory",
                                         "it is a directory, not a regular file"};
inline constexpr NodeCase kNullDeviceCase{Node::kNullDevice, "a link to the null device", "a device",
                                          "it is a device, not a regular file"};
inline constexpr NodeCase kZeroDeviceCase{Node::kZeroDevice, "a link to the zero device", "a device",
                                          "it is a device, not a regular file"};
inline constexpr NodeCase kDanglingLinkCase{Node::kDanglingLink, "a link that leads nowhere",
                                            "a link that leads nowhere", "it is a link that leads nowhere"};
inline constexpr NodeCase kSelfLinkCase{Node::kSelfLink, "a link to itself", "a link that goes round in a loop",
                                        "it is a link that goes round in a loop"};
inline constexpr NodeCase kLinkLoopCase{Node::kLinkLoop, "a link to a link back to it",
                                        "a link that goes round in a loop", "it is a link that goes round in a loop"};
inline constexpr NodeCase kLinkThroughFileCase{Node::kLinkThroughFile, "a link through a file",
                                               "a link through a file", "it is a link through a file"};
// Every node a file the program writes is refused at.
inline constexpr NodeCase kOutputCases[] = {kFifoCase, kDirectoryCase, kNullDeviceCase, kZeroDeviceCase,
                                            kDanglingLinkCase, kSelfLinkCase, kLinkLoopCase, kLinkThroughFileCase};

// Whether the node is a link that leads to no file.
inline bool dead_link(Node node) {
  return node == Node::kDanglingLink || node == Node::kSelfLink || node == Node::kLinkLoop ||
         node == Node::kLinkThroughFile;
}

// Makes the node at path: the FIFO or directory itself, or a link to a
// device (its own node goes into node_dir), to a missing file in node_dir,
// to itself, to a link in node_dir back to it, or to a name below a regular
// file in node_dir. False when it could not be made.
inline bool make(Node node, const fs::path &path, const fs::path &node_dir) {
  std::error_code error;
  if (node == Node::kFifo) return mkfifo(path.c_str(), 0644) == 0;
  if (node == Node::kDirectory) return fs::create_directory(path, error);
  if (node == Node::kSelfLink) {
    fs::create_symlink(path.filename(), path, error);
    return !error;
  }
  fs::create_directories(node_dir);
  const fs::path beside = fs::absolute(node_dir / path.filename());
  if (dead_link(node)) {
    fs::path target = beside.string() + ".missing";
    if (node == Node::kLinkLoop) {
      target = beside.string() + ".loop";
      fs::create_symlink(fs::absolute(path), target, error);
    } else if (node == Node::kLinkThroughFile) {
      target = beside.string() + ".file";
      std::ofstream(target) << "a file, no folder\n";
      target /= "record";
    }
    if (!error) fs::create_symlink(target, path, error);
    return !error;
  }
  const bool zero = node == Node::kZeroDevice;
  fs::path device = fs::absolute(node_dir / (path.filename().string() + (zero ? ".zero" : ".null")));
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, zero ? 5 : 3)) != 0) device = zero ? "/dev/zero" : "/dev/null";
  fs::create_symlink(device, path, error);
  return !error;
}

// Whether path is still what make left there: the same FIFO or directory,
// a link to the same character device, or a link that still leads to no
// file (its target not made).
inline bool unchanged(Node node, const fs::path &path) {
  std::error_code error;
  if (node == Node::kFifo) return fs::is_fifo(fs::symlink_status(path, error));
  if (node == Node::kDirectory) return fs::is_directory(fs::symlink_status(path, error));
  if (!fs::is_symlink(fs::symlink_status(path, error))) return false;
  if (dead_link(node)) return !fs::exists(fs::status(path, error));
  const std::string target = fs::read_symlink(path, error).filename().string();
  const bool zero = node == Node::kZeroDevice;
  const bool named = target == (zero ? "zero" : "null") || target == path.filename().string() + (zero ? ".zero" : ".null");
  return named && fs::is_character_file(fs::status(path, error));
}

// Code that opened a FIFO it should never open would wait on it for ever and
// hang the test: after a while this opens the FIFO's other end itself, so
// such code goes on and the test fails on released() instead. Nothing for
// the other nodes.
class FifoRelease {
 public:
  FifoRelease(Node node, const fs::path &fifo, std::chrono::seconds after = std::chrono::seconds(30))
      : thread_([this, node, path = fifo.string(), after] {
          if (node != Node::kFifo) return;
          std::unique_lock<std::mutex> lock(mutex_);
          if (done_changed_.wait_for(lock, after, [this] { return done_; })) return;
          released_ = true;
          const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK);
          if (fd >= 0) close(fd);
        }) {}
  ~FifoRelease() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    thread_.join();
  }
  FifoRelease(const FifoRelease &) = delete;
  FifoRelease &operator=(const FifoRelease &) = delete;

  bool released() {
    std::lock_guard<std::mutex> lock(mutex_);
    return released_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  bool released_ = false;
  std::thread thread_;  // last: it starts once the rest is ready
};

}  // namespace special_files
