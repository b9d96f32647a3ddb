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
// True when the residue's clocks lie within a frame of its CPU clock: a beam
// clock far ahead would make the next frame walk the beam towards it for hours.
bool rtl_rb_residue_clocks_agree(const uint8_t *residue);
// True when the residue's sound-port schedule is one a running sound unit
// can have, and within reach of the residue's own guest time.
bool rtl_rb_residue_port_sched_possible(const uint8_t *residue, uint32_t version);
// Gives every field back to its owner, each range-checked; a version-6
// residue keeps the current frame clock. Callers check the clocks and the
// port schedule first.
void rtl_rb_residue_apply(const uint8_t *residue, uint32_t version);

// Stream forms: the length, the residue and the Cx4 clock. A load fails the
// stream unless the residue's tag names the version its length gives, its
// clocks agree and its port schedule is possible.
void RtlSaveExecutionState(SaveLoadStream *stream);
void RtlLoadExecutionState(SaveLoadStream *stream);
// Applies a residue loaded by RtlLoadExecutionState once.
void RtlApplyExecutionState();
void rtl_execution_state_reset();
