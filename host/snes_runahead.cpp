/*
 * Runs each real frame, then a few speculative frames with the same input, shows the picture of
 * the last of those, and restores the machine from a rollback buffer saved after the real frame.
 * The host's capture callback draws the pictures; without one, run-ahead turns itself off. The
 * buffer is sized from the machine's rollback bound and kept across frames until shutdown. A title
 * that keeps refusing rollback, or a failed restore, also sets s_frames to 0.
 */
#include "host/snes_runahead.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "console/snes.h"
#include "runtime/audio_output.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_savestate.h"

namespace {

// A title that refuses rollback this many frames in a row never will.
constexpr int kUnrewindableLimit = 120;

// Number of frames run ahead; 0 is off, and the code below sets it to 0 to disable run-ahead.
int s_frames;
SnesRunaheadCapture s_capture;
void *s_capture_ctx;
uint8_t *s_blob;
size_t s_cap;
// Consecutive frames on which the title refused rollback; any frame where it did not resets it.
int s_unrewindable;
bool s_warned_no_capture;
bool s_warned_no_buffer;

bool title_refuses_rollback() {
  const RtlGameInfo *info = g_rtl_game_info;
  // The title refuses when it supplies a rollback bound function that reports zero.
  return info && info->rollback_ext_bound && info->rollback_ext_bound() == 0;
}

// The buffer grows to the machine's bound and is kept; false when there is none.
bool ensure_buffer() {
  const size_t size = RtlRollbackSnapshotBound();
  if (size == 0) return false;
  // The buffer only grows; a smaller bound keeps the existing one.
  if (s_blob && s_cap >= size) return true;
  std::free(s_blob);
  s_blob = static_cast<uint8_t *>(std::malloc(size));
  s_cap = s_blob ? size : 0;
  if (s_blob) std::fprintf(stderr, "[runahead] snapshot buffer is %zu bytes\n", size);
  return s_blob != nullptr;
}

void show_last() { s_capture(s_capture_ctx, true); }

}  // namespace

void snes_runahead_set_frames(int n) {
  const int frames = std::clamp(n, 0, kRunaheadMaxFrames);
  if (frames == s_frames) return;
  s_frames = frames;
  // Logs only on a change; "(off)" follows a request of zero or less.
  std::fprintf(stderr, "[runahead] %d frame(s)%s\n", frames, n <= 0 ? " (off)" : "");
}

void snes_runahead_configure() {
  const char *text = std::getenv("TARVIX_RUNAHEAD");
  if (text && text[0]) snes_runahead_set_frames(std::atoi(text));
}

int snes_runahead_frames() { return s_frames; }

void snes_runahead_set_capture(SnesRunaheadCapture fn, void *ctx) {
  s_capture = fn;
  s_capture_ctx = ctx;
}

bool snes_runahead_run_frame(uint32_t input) {
  const int ahead = s_frames;
  if (ahead == 0 || !g_snes) return false;
  if (!s_capture) {
    if (!s_warned_no_capture)
      std::fprintf(stderr, "[runahead] host provided no frame capture; disabling run-ahead\n");
    s_warned_no_capture = true;
    s_frames = 0;
    return false;
  }
  RtlRunFrame(input);

  if (title_refuses_rollback()) {
    if (++s_unrewindable >= kUnrewindableLimit) {
      std::fprintf(stderr, "[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n");
      s_frames = 0;
    }
    // The picture shown is the real frame's, as with run-ahead off.
    show_last();
    return true;
  }
  s_unrewindable = 0;

  if (!ensure_buffer()) {
    if (!s_warned_no_buffer) std::fprintf(stderr, "[runahead] no snapshot buffer; running normally\n");
    s_warned_no_buffer = true;
    show_last();
    return true;
  }
  s_capture(s_capture_ctx, false);
  const size_t saved = RtlRollbackSaveToMemory(s_blob, s_cap);
  if (saved == 0) {
    show_last();
    return true;
  }

  // renderSkip, the frame counter and the audio cursor are kept so the speculative frames leave no
  // lasting change to them.
  const uint8_t render_skip = g_snes->renderSkip;
  const uint64_t frame_counter = snes_frame_counter;
  const uint32_t audio_cursor = RtlAudioProducerCursor();
  RtlSetSpeculativeFrame(true);
  for (int i = 1; i <= ahead; ++i) {
    // Only the last speculative frame renders; the earlier ones skip rendering.
    g_snes->renderSkip = i < ahead;
    RtlRunFrame(input);
  }
  g_snes->renderSkip = render_skip;
  show_last();
  RtlSetSpeculativeFrame(false);
  // Moving the producer back to the cursor taken after the real frame drops the speculative
  // frames' audio.
  RtlAudioRewindProducer(audio_cursor);

  if (!RtlRollbackLoadFromMemory(s_blob, saved)) {
    std::fprintf(stderr,
                 "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced %d extra frame(s))\n",
                 ahead);
    s_frames = 0;
  }
  // Restored whether or not the load succeeded.
  snes_frame_counter = frame_counter;
  g_snes->renderSkip = render_skip;
  return true;
}

void snes_runahead_shutdown() {
  std::free(s_blob);
  s_blob = nullptr;
  s_cap = 0;
}

void snes_runahead_reset() {
  snes_runahead_shutdown();
  s_frames = 0;
  s_capture = nullptr;
  s_capture_ctx = nullptr;
  s_unrewindable = 0;
  s_warned_no_capture = s_warned_no_buffer = false;
}
