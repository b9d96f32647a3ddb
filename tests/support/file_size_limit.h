// A disk with no room, without filling one: while a FileSizeLimit lives, a
// write that takes a file of this process past the byte count fails (EFBIG,
// "File too large") as one on a full disk does, for root too. Its signal is
// ignored meanwhile; both are put back when it goes.
#pragma once

#include <sys/resource.h>

#include "platform/platform.h"

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    platform_ignore_file_size_signal();
    const rlimit low{bytes, old_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &low);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    platform_restore_file_size_signal();
  }
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

 private:
  rlimit old_{};
};
