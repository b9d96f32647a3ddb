/*
 * Keeps a fixed-size registry of content variants, each tying an id to a program module, a save
 * directory, selector settings and a boot policy. Builtin variants are registered by the title and
 * stay available; declared ones come from packages, are validated on entry, and are marked
 * unavailable by refresh and prepare. snes_variant_prepare makes a builtin variant the running
 * one: it selects the module and boot policy, resets the frame driver, registers the game info,
 * and points saves at a per-profile directory under a base root captured at its first successful
 * call. A side table binds module names to game info, and the last choice is kept in a text file.
 */
#include "mods/content_variant.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_sram.h"
#include "base/util.h"

namespace {

constexpr const char *kDefaultRoot = "saves";
constexpr const char *kDefaultModule = "main";
constexpr const char *kDefaultGroup = "default";
constexpr const char *kNotChecked = "not yet checked";
constexpr const char *kNoModSupport = "this build has no mod support";
constexpr size_t kPathMax = 1024;
constexpr size_t kSelectionLineMax = 127;

struct Binding {
  char module_name[kVariantTextSize];
  // Game info bound to one module name; entries are added or replaced by binding, and only reset
  // removes them.
  const RtlGameInfo *info;
};

ContentVariant s_variants[kVariantCapacity];
uint32_t s_count;
// The first builtin registered becomes active. Prepare moves it, and clear_declared keeps it on
// the same variant after compaction.
ContentVariant *s_active;
int s_active_profile = 1;
// Empty until the first successful prepare. Later calls reuse it instead of the current save root,
// which by then is a variant's own directory.
char s_base_root[kSaveRootMax + 1];
Binding s_bound[kVariantBindingCapacity];
uint32_t s_bound_count;

// Copies the text (or the fallback when it is empty), cut to the field.
template <size_t N>
void set_text(char (&field)[N], const char *text, const char *fallback = "") {
  // Keeps at most N-1 bytes and always terminates, so a longer text loses its tail; memmove keeps
  // the copy correct even when the source overlaps the field.
  const char *from = text && text[0] ? text : fallback;
  const size_t length = strnlen(from, N - 1);
  std::memmove(field, from, length);
  field[length] = '\0';
}

bool has_text(const char *text) { return text && text[0]; }

// Zero or negative becomes 1, and anything above kVariantProfiles becomes kVariantProfiles.
int clamp_profile(int profile) { return profile < 1 ? 1 : profile > kVariantProfiles ? kVariantProfiles : profile; }

const char *root_or_default(const char *root) { return has_text(root) ? root : kDefaultRoot; }

// Ids and save ids name directories and a line of last-selection.txt: 1 to 63
// letters, digits, '-', '_' and '.', not starting with '.'.
bool usable_id(const char (&id)[kVariantTextSize]) {
  const size_t length = strnlen(id, kVariantTextSize);
  // A length equal to the field size means no terminator lies inside the field. "ab/c" fails on
  // the '/', and ".x" fails on its first character.
  if (length == 0 || length == kVariantTextSize || id[0] == '.') return false;
  for (size_t i = 0; i < length; ++i) {
    const char c = id[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

template <size_t N>
void terminate(char (&field)[N]) {
  // Forces a terminator into the last byte, so later string calls stay inside the field even when
  // the text filled it.
  field[N - 1] = '\0';
}

bool registry_full(const char *id) {
  if (s_count < kVariantCapacity) return false;
  std::fprintf(stderr, "[variant] registry full (%u); '%s' dropped\n", kVariantCapacity, id);
  return true;
}

void set_message(char *message, size_t size, const char *text) {
  if (message && size) std::snprintf(message, size, "%s", text);
}

const RtlGameInfo *bound_info(const char *module_name) {
  for (uint32_t i = 0; i < s_bound_count; ++i)
    if (s_bound[i].info && std::strcmp(s_bound[i].module_name, module_name) == 0) return s_bound[i].info;
  return nullptr;
}

// Base root plus "/variants/<save id>/p<n>", or the base root for profile 1;
// false when it does not fit a save root.
bool profile_root(const char *base, const ContentVariant &variant, int profile, char (&out)[kSaveRootMax + 1]) {
  // Only profile 1 uses the base root directly; base "saves", save id "beta" and profile 3 give
  // "saves/variants/beta/p3". snprintf returns the full length wanted, so a result longer than
  // kSaveRootMax is caught even though out holds a cut copy.
  const int n = profile == 1 ? std::snprintf(out, sizeof out, "%s", base)
                             : std::snprintf(out, sizeof out, "%s/variants/%s/p%d", base, variant.save_id, profile);
  return n >= 0 && size_t(n) <= kSaveRootMax;
}

}  // namespace

ContentVariant *snes_variant_register_builtin(const char *id, const char *display_name, const char *module_name,
                                              const char *group, int32_t selector_order, int32_t selector_enabled,
                                              uint32_t gate_offset, int32_t gate_value) {
  if (!has_text(id)) return nullptr;
  // Ids are unique across builtin and declared variants, so a repeat is reported and refused.
  if (snes_variant_find(id)) {
    std::fprintf(stderr, "[variant] duplicate builtin id '%s'\n", id);
    return nullptr;
  }
  if (registry_full(id)) return nullptr;
  ContentVariant &v = s_variants[s_count++];
  v = ContentVariant{};
  set_text(v.id, id);
  // Missing texts fall back: the display name and save id to the id, the module to "main", and the
  // group to "default".
  set_text(v.display_name, display_name, v.id);
  set_text(v.module_name, module_name, kDefaultModule);
  set_text(v.save_id, v.id);
  set_text(v.group, group, kDefaultGroup);
  v.selector_order = selector_order;
  v.selector_enabled = selector_enabled;
  v.gate_offset = gate_offset;
  v.gate_value = gate_value;
  v.builtin = 1;
  v.available = 1;
  if (!s_active) s_active = &v;
  return &v;
}

ContentVariant *snes_variant_register_declared(const ContentVariant *record) {
  if (!record || record->id[0] == '\0') return nullptr;
  ContentVariant incoming = *record;
  // A package's texts may be unterminated; the id fields must be whole.
  const bool ids_whole = strnlen(incoming.id, kVariantTextSize) < kVariantTextSize &&
                         strnlen(incoming.save_id, kVariantTextSize) < kVariantTextSize;
  terminate(incoming.id);
  terminate(incoming.display_name);
  terminate(incoming.module_name);
  terminate(incoming.save_id);
  terminate(incoming.group);
  // An empty save id takes the id, so both are then checked by the same rule.
  if (incoming.save_id[0] == '\0') set_text(incoming.save_id, incoming.id);
  if (!ids_whole || !usable_id(incoming.id) || !usable_id(incoming.save_id)) {
    std::fprintf(stderr, "[variant] package variant '%s' has an unusable id; ignored\n", incoming.id);
    return nullptr;
  }
  ContentVariant *slot = snes_variant_find(incoming.id);
  // A declared id that is already registered as declared replaces that entry in its slot, while
  // one matching a builtin is refused.
  if (slot && slot->builtin) {
    std::fprintf(stderr, "[variant] package variant '%s' collides with the title's builtin variant; ignored\n",
                 incoming.id);
    return nullptr;
  }
  if (!slot) {
    if (registry_full(incoming.id)) return nullptr;
    slot = &s_variants[s_count++];
  }
  *slot = ContentVariant{};
  // Only the fields laid out before builtin come from the package; builtin, availability, status
  // and module are set here.
  std::memcpy(slot, &incoming, offsetof(ContentVariant, builtin));
  if (slot->display_name[0] == '\0') set_text(slot->display_name, slot->id);
  if (slot->group[0] == '\0') set_text(slot->group, kDefaultGroup);
  // A package's poke count is clamped to kBootPolicyMaxPokes.
  if (slot->boot_policy.count > kBootPolicyMaxPokes) slot->boot_policy.count = kBootPolicyMaxPokes;
  slot->builtin = 0;
  slot->available = 0;
  set_text(slot->status, kNotChecked);
  slot->module = nullptr;
  return slot;
}

void snes_variant_clear_declared() {
  // The active pointer is carried over only when it is a builtin, since declared entries are about
  // to go.
  ContentVariant *active = s_active && s_active->builtin ? s_active : nullptr;
  s_active = nullptr;
  uint32_t kept = 0;
  // Compacts builtins to the front in their order and moves the active pointer with its entry.
  // Builtins at 0 and 2 with a declared one at 1, active at 2, become entries 0 and 1 with active
  // at 1. The freed slots are zeroed, and with no active builtin the first remaining one becomes
  // active.
  for (uint32_t i = 0; i < s_count; ++i) {
    if (!s_variants[i].builtin) continue;
    if (&s_variants[i] == active) s_active = &s_variants[kept];
    if (kept != i) s_variants[kept] = s_variants[i];
    ++kept;
  }
  for (uint32_t i = kept; i < s_count; ++i) s_variants[i] = ContentVariant{};
  s_count = kept;
  if (!s_active && s_count) s_active = &s_variants[0];
}

uint32_t snes_variant_count() { return s_count; }

ContentVariant *snes_variant_at(uint32_t index) { return index < s_count ? &s_variants[index] : nullptr; }

ContentVariant *snes_variant_find(const char *id) {
  if (!id) return nullptr;
  for (uint32_t i = 0; i < s_count; ++i)
    if (std::strcmp(s_variants[i].id, id) == 0) return &s_variants[i];
  return nullptr;
}

ContentVariant *snes_variant_active() { return s_active; }

int snes_variant_active_profile() { return s_active_profile; }

void snes_variant_refresh() {
  for (uint32_t i = 0; i < s_count; ++i) {
    ContentVariant &v = s_variants[i];
    // The module is looked up by name again and may be null. Builtins end up available with an
    // empty status, declared ones unavailable with the no-mod-support note.
    v.module = snes_program_module_find(v.module_name);
    v.available = v.builtin;
    set_text(v.status, v.builtin ? "" : kNoModSupport);
  }
}

void snes_variant_bind_game_info(const char *module_name, const RtlGameInfo *info) {
  if (!has_text(module_name)) return;
  for (uint32_t i = 0; i < s_bound_count; ++i) {
    // Names are compared only up to the length set_text keeps, so binding a long name again
    // replaces its entry instead of adding another. Once the table is full, new names are not
    // recorded.
    if (std::strncmp(s_bound[i].module_name, module_name, kVariantTextSize - 1) == 0) {
      s_bound[i].info = info;
      return;
    }
  }
  if (s_bound_count == kVariantBindingCapacity) return;
  Binding &b = s_bound[s_bound_count++];
  set_text(b.module_name, module_name);
  b.info = info;
}

const RtlGameInfo *snes_variant_game_info_for(const ContentVariant *variant) {
  const RtlGameInfo *info = variant ? bound_info(variant->module_name) : nullptr;
  // Without a binding, the generic frame driver's info is looked up by the variant id, or by null
  // when there is no variant.
  return info ? info : snes_generic_frame_driver_game_info(variant ? variant->id : nullptr);
}

int snes_variant_save_root(const ContentVariant *variant, int profile, const char *root, char *out, size_t size) {
  root = root_or_default(root);
  // Builtins at profile 1 or below share the root itself, while declared variants always get their
  // own subdirectory, even at profile 1. snprintf's result is returned, so a value at or above
  // size means the path was cut.
  if (!variant || (variant->builtin && profile < 2)) return std::snprintf(out, size, "%s", root);
  return std::snprintf(out, size, "%s/variants/%s/p%d", root, variant->save_id, clamp_profile(profile));
}

int snes_variant_load_last_selection(const char *root, char *id, size_t id_size, int *profile) {
  char path[kPathMax];
  const int n = std::snprintf(path, sizeof path, "%s/variants/last-selection.txt", root_or_default(root));
  if (n < 0 || size_t(n) >= sizeof path) return 0;
  size_t size = 0;
  const std::unique_ptr<char, decltype(&std::free)> text(reinterpret_cast<char *>(ReadWholeFile(path, &size)),
                                                         &std::free);
  if (!text) return 0;
  // A bad line 1 (a NUL byte) leaves no id, but line 2 is still the profile.
  TextLines lines = TextLinesOver(text.get(), size, path);
  char *line = NextTextLine(&lines);
  // The first line counts as the id only when it is numbered 1; otherwise it is tried as the
  // profile line if it is numbered 2.
  char *id_line = line && lines.number == 1 ? line : nullptr;
  if (id_line) line = NextTextLine(&lines);
  const char *profile_line = line && lines.number == 2 ? line : "";
  const size_t length = id_line ? std::min(std::strlen(id_line), kSelectionLineMax) : 0;

  char *end = nullptr;
  const long remembered = std::strtol(profile_line, &end, 10);
  // The profile must be a whole number, with nothing after it, in 1..kVariantProfiles: "2" gives
  // 2, while "2x", empty or 0 give 1. The profile is stored even when no id is returned.
  const bool whole = end != profile_line && *end == 0;
  if (profile) *profile = whole && remembered >= 1 && remembered <= kVariantProfiles ? int(remembered) : 1;
  if (length == 0) return 0;
  if (!id || id_size == 0) return 0;
  // An id that does not fit leaves the buffer empty instead of cut, so a cut id is never matched.
  // The result is 1 only when the stored id names a registered variant.
  if (length >= id_size) {
    id[0] = '\0';
    return 0;
  }
  std::memcpy(id, id_line, length);
  id[length] = '\0';
  return snes_variant_find(id) ? 1 : 0;
}

int snes_variant_store_last_selection(const char *root, const ContentVariant *variant, int profile) {
  char directory[kPathMax], path[kPathMax], text[kVariantTextSize + 16];
  const int d = std::snprintf(directory, sizeof directory, "%s/variants", root_or_default(root));
  const int p = std::snprintf(path, sizeof path, "%s/last-selection.txt", directory);
  if (d < 0 || p < 0 || size_t(p) >= sizeof path) return 0;
  // The variants folder is created first. The file holds the id line, empty for a null variant,
  // then the profile line, and 1 is returned only when it was replaced whole.
  mkdir_p(directory);
  const int t = std::snprintf(text, sizeof text, "%s\n%d\n", variant ? variant->id : "", profile);
  return platform_write_file_replacing(path, text, size_t(t)) ? 1 : 0;
}

int snes_variant_prepare(const char *id, int profile, const uint8_t *image, size_t image_length,
                         const uint8_t **out_image, size_t *out_image_length, int *out_image_owned, char *message,
                         size_t message_size) {
  if (message && message_size) message[0] = '\0';
  if (!id || !out_image || !out_image_length || !out_image_owned) {
    set_message(message, message_size, "invalid variant request");
    return 0;
  }
  ContentVariant *v = snes_variant_find(id);
  if (!v) {
    set_message(message, message_size, "unknown variant");
    return 0;
  }
  // The module is looked up again on every request, so it follows the modules currently present.
  v->module = snes_program_module_find(v->module_name);
  if (!v->builtin) {
    set_text(v->status, kNoModSupport);
    v->available = 0;
    set_message(message, message_size, v->status);
    return 0;
  }
  if (!image || image_length == 0) {
    set_message(message, message_size, "no launched ROM");
    return 0;
  }
  // The base root is captured once, so switching variants never nests one
  // variant's directories inside another's; a path that does not fit is
  // refused rather than cut, since a cut one can be shared by two profiles.
  char base[kSaveRootMax + 1];
  // On the first call the base comes from the current save root, and from "saves" when that is
  // empty.
  std::snprintf(base, sizeof base, "%s", s_base_root[0] ? s_base_root : RtlSaveRoot());
  if (!base[0]) set_text(base, kDefaultRoot);
  profile = clamp_profile(profile);
  char save_root[kSaveRootMax + 1];
  if (!profile_root(base, *v, profile, save_root)) {
    set_message(message, message_size, "save path too long");
    return 0;
  }
  // The base root is stored only after the path check passes, so a refused request does not fix
  // it.
  std::memcpy(s_base_root, base, sizeof base);

  v->available = 1;
  // The module, boot policy, driver reset, game info and session reset all run before the save
  // root is switched.
  snes_program_module_select(v->module);
  snes_generic_frame_driver_set_boot_policy(&v->boot_policy);
  snes_generic_frame_driver_reset();
  const RtlGameInfo *info = snes_variant_game_info_for(v);
  RtlRegisterGame(info);
  if (info->session_reset) info->session_reset();

  mkdir_p(save_root);
  RtlSetSaveRoot(save_root);
  RtlEnsureSaveDir();

  s_active = v;
  s_active_profile = profile;
  // The last selection is stored under the base root, not inside the variant's own directory, so
  // the next start can find it.
  snes_variant_store_last_selection(s_base_root, v, profile);
  std::fprintf(stderr, "[variant] active '%s' (module %s) profile %d saves=%s\n", v->id,
               v->module && v->module->id ? v->module->id : "default", profile, save_root);
  *out_image = image;
  *out_image_length = image_length;
  *out_image_owned = 0;
  return 1;
}

bool mkdir_p(const char *path) {
  if (!path) return false;
  const size_t length = std::strlen(path);
  if (length == 0 || length >= kPathMax) return false;
  char prefix[kPathMax];
  std::memcpy(prefix, path, length + 1);
  // Starts at 1 so that a leading separator never yields an empty prefix. For
  // "saves/variants/beta/p3" it creates saves, saves/variants and saves/variants/beta, ignoring
  // their results, and only the final creation decides the return value.
  for (size_t i = 1; i < length; ++i) {
    if (prefix[i] != '/' && prefix[i] != '\\') continue;
    const char separator = prefix[i];
    prefix[i] = '\0';
    platform_make_directory(prefix);
    prefix[i] = separator;
  }
  return platform_make_directory(prefix);
}

void snes_variant_reset() {
  // Restores every piece of state to program start, including the active profile, the captured
  // base root and the bindings.
  for (ContentVariant &v : s_variants) v = ContentVariant{};
  s_count = 0;
  s_active = nullptr;
  s_active_profile = 1;
  s_base_root[0] = '\0';
  for (Binding &b : s_bound) b = Binding{};
  s_bound_count = 0;
}
