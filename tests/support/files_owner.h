// Root reads and writes a file whatever its mode, so a test of a file its
// owner may not read would pass as root without trying anything. For a
// scope, the calling thread runs as the files' owner would: root's override
// of file modes, and of other users' ownership (which lets it hard-link
// their files where links are protected), leaves its effective capabilities
// (it stays permitted, and comes back at the scope's end). Another user has
// nothing to drop.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class AsFilesOwner {
 public:
  AsFilesOwner() {
    if (geteuid() != 0 || syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    dropped_ = syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~AsFilesOwner() {
    if (dropped_) syscall(SYS_capset, &header_, saved_);
  }
  AsFilesOwner(const AsFilesOwner &) = delete;
  AsFilesOwner &operator=(const AsFilesOwner &) = delete;

  // Whether file modes now hold for this thread.
  bool modes_hold() const { return geteuid() != 0 || dropped_; }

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
  bool dropped_ = false;
};
