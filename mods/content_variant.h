// Content variants: named ways to run the game (the translated program
// module, the generic frame driver's boot policy, the title hooks and a save
// directory per variant and profile). The title registers builtin variants;
// mod packages declare more, which this build lists but cannot run. The last
// choice is remembered in "variants/last-selection.txt" under the save root.
// Only this module prints, one "[variant]" line on standard error per problem.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/generic_frame_driver.h"
#include "runtime/program_module.h"

struct RtlGameInfo;

constexpr size_t kVariantTextSize = 64;
constexpr size_t kVariantStatusSize = 160;
constexpr size_t kVariantDeclarationSize = 256;
constexpr uint32_t kVariantCapacity = 32;
constexpr uint32_t kVariantBindingCapacity = 16;
constexpr int kVariantProfiles = 3;
constexpr uint32_t kVariantGateOffsetMax = 0x1FFFF;

struct ContentVariant {
  char id[kVariantTextSize];            // never empty
  char display_name[kVariantTextSize];  // default: the id
  char module_name[kVariantTextSize];   // the ProgramModule to run; builtin default "main"
  char save_id[kVariantTextSize];       // directory under "variants"; default: the id
  char group[kVariantTextSize];         // selector group; default "default"
  int32_t selector_order;               // smaller first within the group
  int32_t selector_enabled;             // non-zero: the selector may show while this variant is active
  uint32_t gate_offset;                 // work-RAM offset whose byte must match for the selector to show
  int32_t gate_value;                   // its low byte is compared
  uint8_t declaration[kVariantDeclarationSize];  // a declaring package's own data, carried unread
  BootPolicy boot_policy;
  uint32_t builtin;
  uint32_t available;                   // can be prepared
  char status[kVariantStatusSize];      // empty for builtin variants
  const ProgramModule *module;          // found by the module name, or null
};

// A new builtin record (the first becomes active), or null for an empty id,
// a duplicate id or a full registry.
ContentVariant *snes_variant_register_builtin(const char *id, const char *display_name, const char *module_name,
                                              const char *group, int32_t selector_order, int32_t selector_enabled,
                                              uint32_t gate_offset, int32_t gate_value);
// Copies a package's record up to and including its boot policy (a declared
// id already registered is replaced in place); null when the id is empty,
// unusable as a directory name or taken by a builtin variant, or the
// registry is full. Never becomes active by registering.
ContentVariant *snes_variant_register_declared(const ContentVariant *record);
// Removes the declared records; a builtin active variant stays active.
void snes_variant_clear_declared();

uint32_t snes_variant_count();
ContentVariant *snes_variant_at(uint32_t index);
ContentVariant *snes_variant_find(const char *id);
ContentVariant *snes_variant_active();
int snes_variant_active_profile();
// Binds every record's module and settles its availability.
void snes_variant_refresh();

// The title hooks to register for a module name (the last call for a name
// wins; at most 16 names).
void snes_variant_bind_game_info(const char *module_name, const RtlGameInfo *info);
// The bound hooks of the variant's module name, else the generic frame driver's.
const RtlGameInfo *snes_variant_game_info_for(const ContentVariant *variant);

// The save directory of a variant's profile under root (null or empty:
// "saves"): root itself for no variant or a builtin one's profile 1, else
// "<root>/variants/<save id>/p<1-3>". The length snprintf reports.
int snes_variant_save_root(const ContentVariant *variant, int profile, const char *root, char *out, size_t size);
// 1 when "variants/last-selection.txt" under root remembers the id of a
// registered variant; the id goes to id (never cut: an id that does not fit
// gives 0) and the remembered profile (1-3, else 1) to *profile.
int snes_variant_load_last_selection(const char *root, char *id, size_t id_size, int *profile);
int snes_variant_store_last_selection(const char *root, const ContentVariant *variant, int profile);

// Makes the variant active over the launched image: its module selected, the
// generic frame driver reset under the variant's boot policy, its hooks
// registered and its save directory in force. 1 when active; else 0 with the
// reason in message (when given).
int snes_variant_prepare(const char *id, int profile, const uint8_t *image, size_t image_length,
                         const uint8_t **out_image, size_t *out_image_length, int *out_image_owned, char *message,
                         size_t message_size);

// Creates the directory and every parent it lacks; refuses a path longer
// than 1023 characters. The result of creating the last directory.
bool mkdir_p(const char *path);

// Empties the registry and the bindings and forgets the base save root (tests).
void snes_variant_reset();
