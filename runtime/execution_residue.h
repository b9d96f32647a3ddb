// The execution residue: the runtime state outside the console stream that an
// exact replay needs (guest registers, the sound-port schedule, pacing and
// frame clocks, refresh, the interpreter bridge's resume point, the picture
// unit's OAM port and sprite history). Rollback buffers end with it, and save
// states carry it after the console stream so a state saved at any point of a
// frame continues exactly.
#pragma once

#include <cstddef>
#include <cstdint>

struct SaveLoadStream;

inline constexpr size_t kResidueSize = 18568;
inline constexpr size_t kResidueV6Size = 18536;  // without the frame clock
inline constexpr uint32_t kResidueVersion = 7;
inline constexpr char kResidueTag[4] = {'R', 'B', 'R', 'S'};

// Captures the residue of the running machine (the work-RAM pointer slot
// stays zero, so equal machines give equal bytes); needs a console.
void rtl_rb_residue_capture(uint8_t *out);
// True when the buffer starts with the tag and names the version.
bool rtl_rb_residue_is(const uint8_t *residue, uint32_t version);
// Why the residue is one no running machine holds, or null when it is one:
// its beam clock more than a frame from its CPU clock (the next frame would
// walk the beam towards it for hours) or its block clock more than a frame
// ahead of it, sound pacing marks ahead of the clocks and counts they were
// taken from, a sound-port schedule a running sound unit cannot have or
// reach, or a sound frame clock no frame makes. Under extended frame timing the frame clock's target becomes the
// next frame's start, so it must also lie within the sound unit's reach;
// under the fixed timing the frame counter sets every target instead. A
// version-6 residue is checked with the frame clock in force.
const char *rtl_rb_residue_damage(const uint8_t *residue, uint32_t version);
// Gives every field back to its owner, each range-checked; a version-6
// residue keeps the current frame clock. Callers check for damage first.
void rtl_rb_residue_apply(const uint8_t *residue, uint32_t version);

// Stream forms: the length, the residue and the Cx4 clock. A load fails the
// stream unless the residue's tag names the version its length gives and it
// shows no damage.
void RtlSaveExecutionState(SaveLoadStream *stream);
void RtlLoadExecutionState(SaveLoadStream *stream);
// The damage the last RtlLoadExecutionState refused the residue for; null
// when it was not refused for its contents.
const char *rtl_execution_state_damage();
// Applies a residue loaded by RtlLoadExecutionState once.
void RtlApplyExecutionState();
void rtl_execution_state_reset();
