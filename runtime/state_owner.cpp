#include "runtime/state_owner.h"

#include <cstdio>

#include "base/util.h"
#include "platform/platform.h"

namespace {

// Far above any state this machine writes; a larger file is not one.
constexpr uint64_t kMaxStateFileSize = 64u << 20;

bool same_bytes(const CartFileBytes &a, const CartFileBytes &b) { return a.size == b.size && a.crc32 == b.crc32; }

// How the record beside a state names it.
// kNamesNothing: it is damaged or cannot be read (its claim says which).
enum class Naming { kNoRecord, kNamesNothing, kEntry, kOtherBytes };

struct RecordNaming {
  Naming naming = Naming::kNoRecord;
  CartClaim claim = CartClaim::kNone;
  CartRecord record;
  RecordedState entry;  // for kEntry and kOtherBytes, with the state's bytes
  bool named_bytes = false;
  std::string damage;
};

// The entry of the record beside path that names the state of bytes held:
// the record's first, or the state a replacement under way replaces; one
// naming no bytes (an older build's) names any.
RecordNaming record_naming(const char *path, const CartIdentity &running, const CartFileBytes &held) {
  RecordNaming found;
  found.claim = rtl_read_cart_claim(path, running, &found.record, &found.damage);
  if (found.claim == CartClaim::kNone) return found;
  if (found.claim == CartClaim::kDamaged || found.claim == CartClaim::kUnreadable) {
    found.naming = Naming::kNamesNothing;
    return found;
  }
  const CartRecord &record = found.record;
  found.entry = {record.title, record.map_mode, record.checksum, held};
  found.named_bytes = record.named_bytes;
  found.naming = Naming::kEntry;
  if (!record.named_bytes || same_bytes(held, record.bytes)) return found;
  if (record.names_replaced && same_bytes(held, record.replaced.bytes)) {
    found.entry = record.replaced;
    return found;
  }
  found.naming = Naming::kOtherBytes;
  return found;
}

// What a record says of the state of these bytes that a new one replaces;
// false when it names other bytes.
bool replaced_state(const char *path, const std::vector<uint8_t> &state, RecordedState *replaced) {
  const CartFileBytes held = rtl_cart_file_bytes(state.data(), state.size());
  const CartIdentity *running = rtl_running_cartridge();
  const RecordNaming found = record_naming(path, running ? *running : CartIdentity{}, held);
  if (found.naming == Naming::kOtherBytes) return false;
  *replaced = found.naming == Naming::kEntry ? found.entry : RecordedState{"", -1, -1, held};
  return true;
}

// Keeps the record at write->path to be put back; false when it cannot be
// read: whose state it guards is not known, so it and its state stay.
bool keep_old_record(StateRecordWrite *write) {
  const RecordFile found = rtl_read_record_file(write->path, &write->old_record, &write->unreadable);
  write->had_record = found == RecordFile::kText;
  return found != RecordFile::kUnreadable;
}

}  // namespace

std::vector<uint8_t> rtl_read_state_file(const char *path) {
  std::vector<uint8_t> bytes;
  std::FILE *file = platform_open_regular_file(path);
  if (!file) return bytes;
  uint64_t size = 0;
  if (platform_regular_file_size(file, &size) && size <= kMaxStateFileSize) {
    bytes.resize(size);
    if (size && std::fread(bytes.data(), 1, size, file) != size) bytes.clear();
  }
  std::fclose(file);
  return bytes;
}

bool rtl_state_owner_claim(const char *path, const RecordedState &held, StateRecordWrite *write,
                           bool *create_failed) {
  write->path = rtl_cart_identity_path(path);
  write->held = held;
  if (!keep_old_record(write)) return false;
  const std::vector<uint8_t> there = rtl_read_state_file(path);
  RecordedState replaced;
  write->names_replaced = !there.empty() && replaced_state(path, there, &replaced);
  if (!rtl_write_state_record(path, held, write->names_replaced ? &replaced : nullptr, create_failed)) return false;
  write->named = true;
  // On disk before the state's rename, so no order of the two survives a
  // power cut that the process's own order would not.
  platform_sync_directory_of(write->path.c_str());
  return true;
}

bool rtl_state_owner_claim_running(const char *path, const std::vector<uint8_t> &state, StateRecordWrite *write,
                                   bool *create_failed) {
  const CartIdentity *id = rtl_running_cartridge();
  if (id)
    return rtl_state_owner_claim(path, rtl_recorded_state(*id, rtl_cart_file_bytes(state.data(), state.size())),
                                 write, create_failed);
  write->path = rtl_cart_identity_path(path);
  return keep_old_record(write);
}

void rtl_state_owner_written(const char *path, const StateRecordWrite &write) {
  if (!write.named) {
    rtl_state_owner_forget(path);
    return;
  }
  // Left naming both when this fails: it names the state that is there.
  if (write.names_replaced) rtl_write_state_record(path, write.held, nullptr, nullptr);
}

void rtl_state_owner_failed(const StateRecordWrite &write) {
  if (!write.named) return;
  const char *record = write.path.c_str();
  if (write.had_record)
    platform_write_file_replacing(record, write.old_record.data(), write.old_record.size());
  else
    platform_file_remove(record);
}

bool rtl_state_owner_copy(const char *path, const char *to) {
  const std::string record = rtl_cart_identity_path(path), copy = rtl_cart_identity_path(to);
  std::string text, why;
  const RecordFile found = rtl_read_record_file(record, &text, &why);
  if (found == RecordFile::kUnreadable) return false;
  if (found != RecordFile::kText)
    return !platform_path_exists(copy.c_str()) ||
           (!NonRegularFileKind(copy.c_str()) && platform_file_remove(copy.c_str()));
  return platform_write_file_replacing(copy.c_str(), text.data(), text.size());
}

void rtl_state_owner_forget(const char *path) {
  const std::string record = rtl_cart_identity_path(path);
  if (!NonRegularFileKind(record.c_str())) platform_file_remove(record.c_str());
}

StateOwnership rtl_state_owner_of(const char *path, const std::vector<uint8_t> &state) {
  StateOwnership owner;
  const CartIdentity *running = rtl_running_cartridge();
  if (!running) return owner;
  const RecordNaming found = record_naming(path, *running, rtl_cart_file_bytes(state.data(), state.size()));
  owner.damage = found.damage;
  owner.entry = found.entry;
  switch (found.naming) {
    case Naming::kNoRecord:
      break;
    case Naming::kNamesNothing:
      owner.claim = found.claim;
      break;
    case Naming::kOtherBytes:
      owner.claim = found.claim;
      owner.bytes = StateBytes::kOthers;
      break;
    case Naming::kEntry:
      // A state of no cartridge, named so while another replaced it.
      if (found.entry.map_mode < 0) break;
      owner.claim = rtl_cart_is_running(found.entry.title, found.entry.map_mode, found.entry.checksum, *running)
                        ? CartClaim::kRunning
                        : CartClaim::kOther;
      owner.bytes = found.named_bytes ? StateBytes::kThese : StateBytes::kNotNamed;
      break;
  }
  return owner;
}

std::string rtl_state_owner_refusal(const char *path, const std::vector<uint8_t> &state, CartClaim *claim) {
  const StateOwnership owner = rtl_state_owner_of(path, state);
  *claim = owner.claim;
  const std::string record = rtl_cart_identity_path(path);
  if (owner.claim == CartClaim::kDamaged)
    std::printf("[savestate] %s is damaged (%s): %s is taken as a state that names no cartridge\n", record.c_str(),
                owner.damage.c_str(), path);
  if (owner.claim == CartClaim::kUnreadable)
    return record + ", which names its cartridge, cannot be read (" + owner.damage + ")";
  if (owner.claim == CartClaim::kOther)
    return "it was saved from another cartridge, \"" + owner.entry.title + "\", as its " + kCartIdentitySuffix +
           " file says";
  if (owner.bytes == StateBytes::kOthers)
    return std::string("it is not the state its ") + kCartIdentitySuffix +
           " file names (a save was cut off before the state was in place)";
  return "";
}
