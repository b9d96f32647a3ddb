/*
 * Runs the in-game variant selector as per-frame state. Each call to
 * snes_variant_selector_filter_input rebuilds the list of registered variants that share the
 * active one's group and decides from the gate byte whether the selector shows. navigate then
 * turns newly pressed buttons into highlight, profile and confirm changes, withholding consumed
 * buttons from the game until they are released. A confirmed choice waits by id until
 * snes_variant_selector_take_switch looks it up, snes_variant_selector_sync realigns the state
 * with the registry afterwards, and snes_variant_selector_draw paints the panel from the same
 * state.
 */
#include "mods/variant_selector.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/host_contract.h"

namespace {

// The twelve button bits; bits above them pass through to the game untouched.
constexpr uint32_t kPadMask = 0xFFF;
constexpr uint32_t kB = 1u << 0, kY = 1u << 1, kStart = 1u << 3, kUp = 1u << 4, kDown = 1u << 5, kLeft = 1u << 6,
                   kRight = 1u << 7, kA = 1u << 8, kX = 1u << 9;
// Every button but Select, L and R.
constexpr uint32_t kNavigation = 0x3FB;

constexpr uint32_t kPanelColour = 0xC0101018;
constexpr uint32_t kActiveNameColour = 0xFF6BE06B;
constexpr uint32_t kTextColour = 0xFFF0F0F0;
constexpr uint32_t kAccentColour = 0xFFFFD24D;
constexpr uint32_t kDimColour = 0xFF8A8A96;
constexpr uint32_t kUnavailableColour = 0xFFFF8A6B;
constexpr int kGlyph = 8;
// The frame-counter bit that blinks the arrows, flipping every 16 frames.
constexpr uint32_t kBlinkBit = 1u << 4;

// The active group sorted by selector_order, rebuilt on every filter call.
ContentVariant *s_group[kVariantGroupCapacity];
int s_group_count;
// Index into s_group of the variant shown; s_profile is the profile offered for it, from 1 to
// kVariantProfiles.
int s_highlight;
int s_profile = 1;
int s_visible;
uint32_t s_prev;
// Buttons the selector consumed, withheld from the game until released, because filter_input keeps
// only the bits still held.
uint32_t s_guard;
uint32_t s_frame;
// A confirmed switch is kept by id: the registry may close up before it is taken.
int s_switch_pending;
char s_switch_id[kVariantTextSize];
int s_switch_profile;

// The active variant is included in its own group, and at most kVariantGroupCapacity are kept. The
// stable sort keeps index order among equal selector_order values. With no active variant the
// group is empty.
void rebuild_group() {
  s_group_count = 0;
  const ContentVariant *active = snes_variant_active();
  if (!active) return;
  for (uint32_t i = 0; i < snes_variant_count() && s_group_count < int(kVariantGroupCapacity); ++i) {
    ContentVariant *v = snes_variant_at(i);
    if (std::strcmp(v->group, active->group) == 0) s_group[s_group_count++] = v;
  }
  std::stable_sort(s_group, s_group + s_group_count,
                   [](const ContentVariant *a, const ContentVariant *b) { return a->selector_order < b->selector_order; });
}

// -1 when the active variant did not make it into the group.
int active_index() {
  const ContentVariant *active = snes_variant_active();
  for (int i = 0; i < s_group_count; ++i)
    if (s_group[i] == active) return i;
  return -1;
}

bool gate_open(const uint8_t *wram) {
  const ContentVariant *active = snes_variant_active();
  return s_group_count >= 2 && active && active->selector_enabled && wram &&
         active->gate_offset <= kVariantGateOffsetMax && wram[active->gate_offset] == uint8_t(active->gate_value);
}

// A showing selector's answer to the newly pressed buttons; the buttons the
// game receives.
uint32_t navigate(uint32_t pad, uint32_t pressed) {
  // Left and Right come first, with Left winning when both are new. After them come Up/Down, then
  // A/Start, then B/Y/X, one action per frame.
  const int a = active_index();
  const uint32_t unguarded = pad & ~s_guard;
  if (pressed & (kLeft | kRight)) {
    const uint32_t button = pressed & kLeft ? kLeft : kRight;
    // Adding count - 1 modulo count steps back with wrap-around: with count 3 and highlight 0,
    // Left gives 2.
    s_highlight = (s_highlight + (button == kLeft ? s_group_count - 1 : 1)) % s_group_count;
    s_guard |= button;
    // Moving onto another variant offers profile 1 and withholds every navigation button. Landing
    // back on the active variant restores its profile and lets the pad through apart from guarded
    // buttons.
    if (s_highlight != a) {
      s_profile = 1;
      return pad & ~s_guard & ~kNavigation;
    }
    s_profile = snes_variant_active_profile();
    return pad & ~s_guard;
  }
  // While the active variant is highlighted, only Left and Right are answered, and everything else
  // reaches the game.
  if (s_highlight == a) return unguarded;
  if (pressed & (kUp | kDown)) {
    const uint32_t button = pressed & kUp ? kUp : kDown;
    s_profile = button == kUp ? (s_profile == 1 ? kVariantProfiles : s_profile - 1)
                              : (s_profile == kVariantProfiles ? 1 : s_profile + 1);
    s_guard |= button;
  } else if (pressed & (kA | kStart)) {
    const ContentVariant *chosen = s_group[s_highlight];
    // An unavailable variant consumes the press but records no switch.
    if (chosen->available) {
      s_switch_pending = 1;
      std::memcpy(s_switch_id, chosen->id, sizeof s_switch_id);
      s_switch_profile = s_profile;
    }
    s_guard |= pressed & (kA | kStart);
  } else if (pressed & (kB | kY | kX)) {
    // Back to the active variant and its profile; once there, the pad reaches the game again this
    // frame.
    if (a != -1) s_highlight = a;
    s_profile = snes_variant_active_profile();
    s_guard |= pressed & (kB | kY | kX);
    if (s_highlight == a) return pad & ~s_guard;
  }
  // On a non-active highlight, every navigation button is withheld, whether newly pressed or held.
  return pad & ~s_guard & ~kNavigation;
}

void upper_case(char *text) {
  for (; *text; ++text)
    if (*text >= 'a' && *text <= 'z') *text = char(*text - 'a' + 'A');
}

int text_width(const char *text, int scale) { return kGlyph * scale * int(std::strlen(text)); }

}  // namespace

uint32_t snes_variant_selector_filter_input(uint32_t pad, const uint8_t *wram) {
  ++s_frame;
  rebuild_group();
  const uint32_t held = pad & kPadMask;
  // Released buttons leave the guard before edges are computed. s_prev updates even while the
  // selector is hidden, so a button already held when the gate opens counts as no press.
  s_guard &= held;
  const uint32_t pressed = held & ~s_prev;
  s_prev = held;
  if (!gate_open(wram)) {
    s_visible = 0;
    // A hidden selector snaps back to the active variant, yet guarded buttons stay withheld until
    // they are released.
    if (const int a = active_index(); a >= 0) s_highlight = a;
    return pad & ~s_guard;
  }
  s_visible = 1;
  // The group can shrink between frames, which would leave the highlight out of range.
  if (s_highlight >= s_group_count) s_highlight = 0;
  return navigate(pad, pressed);
}

int snes_variant_selector_take_switch(ContentVariant **variant, int *profile) {
  // The flag clears even when the id no longer resolves, so a stale switch is dropped.
  if (!s_switch_pending) return 0;
  s_switch_pending = 0;
  ContentVariant *chosen = snes_variant_find(s_switch_id);
  if (!chosen) return 0;
  if (variant) *variant = chosen;
  if (profile) *profile = s_switch_profile;
  return 1;
}

int snes_variant_selector_sync() {
  rebuild_group();
  const int a = active_index();
  // Index 0 is the fallback when the active variant is not in the group.
  s_highlight = a >= 0 ? a : 0;
  s_profile = snes_variant_active_profile();
  s_switch_pending = 0;
  s_guard = 0;
  return s_profile;
}

int snes_variant_selector_visible() { return s_visible; }

int snes_variant_selector_highlight_index() { return s_highlight; }

int snes_variant_selector_highlight_profile() { return s_profile; }

void snes_variant_selector_draw(uint32_t *pixels, int pitch_bytes, int width, int height) {
  // Draws only when the last filter call showed the selector and the highlight names a group
  // member.
  if (!s_visible || !pixels || width <= 0 || height <= 0 || s_highlight < 0 || s_highlight >= s_group_count) return;
  const int stride = pitch_bytes / 4;
  const int s = width < 512 ? 1 : 2;
  const ContentVariant *shown = s_group[s_highlight];
  const bool on_active = shown == snes_variant_active();

  char name[kVariantTextSize];
  std::snprintf(name, sizeof name, "%s", shown->display_name);
  upper_case(name);
  char detail[kVariantStatusSize + 32];
  if (on_active)
    std::snprintf(detail, sizeof detail, "PLAYING  PROFILE %d", snes_variant_active_profile());
  else if (shown->available)
    std::snprintf(detail, sizeof detail, "PROFILE %d/%d  A: PLAY  B: BACK", s_profile, kVariantProfiles);
  else
    std::snprintf(detail, sizeof detail, "%s", shown->status);
  upper_case(detail);

  snes_ovl_fill_rect(pixels, stride, height, 0, 4 * s, width, 26 * s, kPanelColour);
  // A name wider than the picture gives a negative x, which the primitives clip per pixel.
  const int name_x = (width - text_width(name, s)) / 2;
  snes_ovl_draw_text(pixels, stride, height, name_x, 7 * s, name, on_active ? kActiveNameColour : kTextColour, s);
  // The arrows stay steady on another variant and blink on the active one.
  if (s_group_count > 1 && (!on_active || (s_frame & kBlinkBit))) {
    snes_ovl_draw_text(pixels, stride, height, name_x - 16 * s, 7 * s, "<", kAccentColour, s);
    snes_ovl_draw_text(pixels, stride, height, name_x + text_width(name, s) + 8 * s, 7 * s, ">", kAccentColour, s);
  }
  const uint32_t detail_colour = on_active ? kDimColour : shown->available ? kTextColour : kUnavailableColour;
  snes_ovl_draw_text(pixels, stride, height, std::max(0, (width - text_width(detail, s)) / 2), 17 * s, detail,
                     detail_colour, s);
  // One dot per variant at 6 x scale spacing; three variants at width 256 and scale 1 start at x
  // 119.
  const int first_dot = (width - 6 * s * s_group_count) / 2;
  for (int i = 0; i < s_group_count; ++i)
    snes_ovl_fill_rect(pixels, stride, height, first_dot + 6 * s * i, 27 * s, 4 * s, 2 * s,
                       i == s_highlight ? kAccentColour : kDimColour);
}

void snes_variant_selector_reset() {
  std::fill(std::begin(s_group), std::end(s_group), nullptr);
  s_group_count = 0;
  s_highlight = 0;
  s_profile = 1;
  s_visible = 0;
  s_prev = 0;
  s_guard = 0;
  s_frame = 0;
  s_switch_pending = 0;
  s_switch_id[0] = '\0';
  s_switch_profile = 0;
}
