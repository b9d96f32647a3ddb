#include "runtime/state_owner.h"

#include <cstdio>

#include "base/util.h"
#include "platform/platform.h"
#include "runtime/cart_identity_file.h"

void rtl_state_owner_write(const char *path) {
  const CartIdentity *id = rtl_running_cartridge();
  if (id && rtl_write_cart_claim(path, *id, "state")) return;
  const int error = platform_last_error();
  const std::string record = rtl_cart_identity_path(path);
  if (id)
    std::printf("[savestate] Unable to write %s: %s; the state %s names no cartridge\n", record.c_str(),
                FileFailureText(record.c_str(), error), path);
  // Something that is no regular file under the record's name is not ours
  // to remove; a damaged record names no cartridge either way.
  if (!NonRegularFileKind(record.c_str())) platform_file_remove(record.c_str());
}

std::string rtl_state_owner_refusal(const char *path) {
  const CartIdentity *running = rtl_running_cartridge();
  if (!running) return "";
  std::string title, damage;
  const CartClaim claim = rtl_read_cart_claim(path, *running, &title, &damage);
  if (claim == CartClaim::kDamaged)
    std::printf("[savestate] %s is damaged (%s): %s is taken as a state that names no cartridge\n",
                rtl_cart_identity_path(path).c_str(), damage.c_str(), path);
  if (claim != CartClaim::kOther) return "";
  return "it was saved from another cartridge, \"" + title + "\", as its " + kCartIdentitySuffix + " file says";
}
