#include "runtime/state_owner.h"

#include <cstdio>
#include <cstdlib>

#include "base/util.h"
#include "platform/platform.h"

namespace {

// A record is a few short lines; a longer one is damaged and is not kept.
constexpr size_t kRecordMax = 4096;

}  // namespace

bool rtl_state_owner_claim(const char *path, const std::vector<uint8_t> &state, StateRecordWrite *write,
                           bool *create_failed) {
  write->path = rtl_cart_identity_path(path);
  const CartIdentity *id = rtl_running_cartridge();
  if (!id) return true;
  size_t length = 0;
  if (uint8_t *text = ReadSmallFile(write->path.c_str(), kRecordMax, &length)) {
    write->had_record = true;
    write->old_record.assign(reinterpret_cast<char *>(text), length);
    std::free(text);
  }
  const CartFileBytes bytes = rtl_cart_file_bytes(state.data(), state.size());
  if (!rtl_write_cart_claim(path, *id, "state", &bytes, create_failed)) return false;
  write->named = true;
  // On disk before the state's rename, so no order of the two survives a
  // power cut that the process's own order would not.
  platform_sync_directory_of(write->path.c_str());
  return true;
}

void rtl_state_owner_written(const char *path, const StateRecordWrite &write) {
  if (!write.named) rtl_state_owner_forget(path);
}

void rtl_state_owner_failed(const StateRecordWrite &write) {
  if (!write.named) return;
  // A record that could not be read back is taken as none, as a damaged one is.
  const char *record = write.path.c_str();
  if (!write.had_record || !platform_write_file_replacing(record, write.old_record.data(), write.old_record.size()))
    platform_file_remove(record);
}

void rtl_state_owner_forget(const char *path) {
  const std::string record = rtl_cart_identity_path(path);
  if (!NonRegularFileKind(record.c_str())) platform_file_remove(record.c_str());
}

StateOwnership rtl_state_owner_of(const char *path, const std::vector<uint8_t> &state) {
  StateOwnership owner;
  const CartIdentity *running = rtl_running_cartridge();
  if (!running) return owner;
  owner.claim = rtl_read_cart_claim(path, *running, &owner.record, &owner.damage);
  if (owner.record.named_bytes && (owner.claim == CartClaim::kRunning || owner.claim == CartClaim::kOther)) {
    const CartFileBytes held = rtl_cart_file_bytes(state.data(), state.size());
    const bool same = held.size == owner.record.bytes.size && held.crc32 == owner.record.bytes.crc32;
    owner.bytes = same ? StateBytes::kThese : StateBytes::kOthers;
  }
  return owner;
}

std::string rtl_state_owner_refusal(const char *path, const std::vector<uint8_t> &state, bool *other_cartridge) {
  const StateOwnership owner = rtl_state_owner_of(path, state);
  *other_cartridge = owner.claim == CartClaim::kOther;
  if (owner.claim == CartClaim::kDamaged)
    std::printf("[savestate] %s is damaged (%s): %s is taken as a state that names no cartridge\n",
                rtl_cart_identity_path(path).c_str(), owner.damage.c_str(), path);
  if (owner.claim == CartClaim::kOther)
    return "it was saved from another cartridge, \"" + owner.record.title + "\", as its " + kCartIdentitySuffix +
           " file says";
  if (owner.bytes == StateBytes::kOthers)
    return std::string("it is not the state its ") + kCartIdentitySuffix +
           " file names (a save was cut off before the state was in place)";
  return "";
}
