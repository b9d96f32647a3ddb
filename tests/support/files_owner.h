// Root reads and writes a file whatever its mode, so a test of a file the
// player may not read skipped as root, and CI runs as root. While an
// AsFilesOwner lives, the calling thread works on files as their owner does:
// capabilities belong to each thread on Linux, and its effective set loses
// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH (both stay permitted and come back
// when it goes). For a user who is not root nothing changes.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class AsFilesOwner {
 public:
  AsFilesOwner() {
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH));
    lowered_ = syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~AsFilesOwner() {
    if (lowered_) syscall(SYS_capset, &header_, saved_);
  }
  AsFilesOwner(const AsFilesOwner &) = delete;
  AsFilesOwner &operator=(const AsFilesOwner &) = delete;

  // Whether this thread opens the file for reading (access() would answer
  // for root's permitted set, not its effective one).
  static bool reads(const char *path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
  }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool lowered_ = false;
};
