// Root reads and writes a file whatever its mode, so a test that needs a
// file its user cannot read (mode 000) sees nothing of it as root. While a
// DroppedFileOverride lives, the calling thread has no such override (its
// effective capabilities lose CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH) and
// meets file modes as any other user does; they come back with its end.
// For another user it changes nothing.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class DroppedFileOverride {
 public:
  DroppedFileOverride() {
    if (geteuid() != 0) return;
    if (syscall(SYS_capget, &header_, kept_) != 0) return;
    __user_cap_data_struct dropped[2] = {kept_[0], kept_[1]};
    dropped[0].effective &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH);
    restore_ = syscall(SYS_capset, &header_, dropped) == 0;
  }
  ~DroppedFileOverride() {
    if (restore_) syscall(SYS_capset, &header_, kept_);
  }
  DroppedFileOverride(const DroppedFileOverride &) = delete;
  DroppedFileOverride &operator=(const DroppedFileOverride &) = delete;

  // Whether file modes now hold for this thread.
  bool in_force() const { return geteuid() != 0 || restore_; }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct kept_[2] = {};
  bool restore_ = false;
};
