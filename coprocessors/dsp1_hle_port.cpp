// The firmware-free model behind the host port: the firmware's byte protocol
// (a command byte, 16-bit parameter words, 16-bit result words), RQM held low
// for the chip's modelled busy times, and the stop with its diagnostic dump.
#include <cstdio>
#include <cstring>

#include "coprocessors/dsp1_internal.h"

namespace {

// DSP cycles RQM stays low after each byte of a command byte or parameter word and after each
// result word that is not the last.
constexpr uint32_t kBusyTransfer = 2;
// DSP cycles RQM stays low after a command's last result byte before the next command byte is
// taken.
constexpr uint32_t kBusyCommandEnd = 3;
// DSP cycles RQM stays low between two runs of $0A when the host keeps reading.
constexpr uint32_t kBusyNextLine = 121;
// Accesses with no master time between them still cost the chip this much.
constexpr uint32_t kSameInstantCycles = 6;

// Busy time of $02, chosen only from its first parameter word and its sixth (in[5]); for example
// in[0] = $0EE0 with in[5] = $00C0 gives 517, and any first word not listed gives 503.
uint32_t projectionLatency(const uint16_t *in) {
  switch (in[0]) {
    case 0x0880: return 529;
    case 0x0800: return 483;
    case 0x0EE0: return in[5] == 0x8000 ? 505 : (in[5] == 0x00C0 ? 517 : 521);
    default: return 503;
  }
}

// Busy time of $06, chosen from the first and sixth parameter words of the last $02 (saved by
// dsp1_hle_run_command) and from $06's own first two words; with no $02 yet, lastParameters is all
// zero and the result is 338.
uint32_t pointLatency(const Dsp1Hle &h) {
  const uint16_t f = h.lastParameters[0], a = h.lastParameters[5], x = h.inputs[0], y = h.inputs[1];
  if (f == 0x0800) return y < 0x0B10 ? 336 : 334;
  if (f != 0x0EE0) return 338;
  if (x <= 0x0430) return a == 0x00C0 ? 327 : (a == 0x8000 ? 339 : 334);
  if (x == 0x0E60) {
    if (a == 0x00C0) return y & 0x80 ? 351 : 353;
    return a == 0x8000 ? 353 : 356;
  }
  if (x == 0x0EE0) {
    if (a == 0x00C0) return y == 0x0B10 || y == 0x0BD0 ? 346 : (y == 0x0A50 ? 342 : 344);
    if (a == 0x8000) return 321;
    return y == 0x0BD0 ? 298 : 338;
  }
  return 338;
}

// DSP cycles from the last parameter word to the results.
uint32_t commandLatency(const Dsp1Hle &h) {
  // Commands not listed here cost 2 cycles.
  switch (h.command) {
    case 0x00: case 0x04: case 0x0C: case 0x20: return 4;
    case 0x08: case 0x18: return 6;
    case 0x10: return 40;
    case 0x28: return 65;
    case 0x0A: return 130;
    case 0x02: return projectionLatency(h.inputs);
    case 0x06: return pointLatency(h);
    default: return 2;
  }
}

// Only dsp1_hle_advance or sameInstantStep raise RQM again, once the countdown reaches zero.
void holdBusy(Dsp1 *d, uint32_t cycles) {
  d->hle.busy = cycles;
  d->sr.rqm = 0;
}

// Returns to the command-byte state: DRC set while a single command byte is awaited, cleared again
// for the 16-bit word phases.
void waitForCommand(Dsp1 *d) {
  Dsp1Hle &h = d->hle;
  h.phase = kDsp1HleWaiting;
  h.command = h.inputWords = h.outputWords = 0;
  h.inputByte = h.outputByte = 0;
  h.writeSeen = 0;
  d->sr.drc = 1;
  d->sr.drs = 0;
}

// After a command's last result, the next command byte must wait kBusyCommandEnd cycles.
void endCommand(Dsp1 *d) {
  waitForCommand(d);
  holdBusy(d, kBusyCommandEnd);
}

// Ring of the last kDsp1HostLogSize accesses; hostLogCount never wraps and picks the slot modulo
// the size. Writes are logged before they change the phase, reads after.
void logAccess(Dsp1 *d, uint8_t value, bool isWrite) {
  const Dsp1Hle &h = d->hle;
  Dsp1HostLogEntry &e = d->hostLog[d->hostLogCount++ % kDsp1HostLogSize];
  e = {};
  e.masterTime = d->lastSyncTime;
  e.value = value;
  e.isWrite = isWrite;
  e.status = static_cast<uint8_t>(dsp1_status_pack(d) >> 8);
  e.phase = h.phase;
  e.command = h.command;
  e.inputByte = h.inputByte;
  e.outputByte = h.outputByte;
}

// Stops the model for good: no later write changes the phase, and reads return 0 because the phase
// is never Results again until a reset.
void dsp1_hle_fail(Dsp1 *d, uint8_t command) {
  Dsp1Hle &h = d->hle;
  h.phase = kDsp1HleStopped;
  h.failedCommand = command;
  d->sr.drc = 1;
  d->sr.drs = 0;
  d->sr.rqm = 0;
  // Prints the logged accesses oldest first; after 40 accesses, count is 32 and i runs 8..39,
  // which is slots 8..31 and then 0..7.
  const uint64_t count = d->hostLogCount < kDsp1HostLogSize ? d->hostLogCount : kDsp1HostLogSize;
  for (uint64_t i = d->hostLogCount - count; i < d->hostLogCount; ++i) {
    const Dsp1HostLogEntry &e = d->hostLog[i % kDsp1HostLogSize];
    std::fprintf(stderr, "[dsp1-host] master=%llu %c=%02x sr=%02x phase=%u command=%02x input_byte=%u output_byte=%u\n",
                 static_cast<unsigned long long>(e.masterTime), e.isWrite ? 'W' : 'R', e.value, e.status,
                 static_cast<unsigned>(e.phase), e.command, static_cast<unsigned>(e.inputByte),
                 static_cast<unsigned>(e.outputByte));
  }
  std::fprintf(stderr, "[dsp1] HLE stopped on unsupported or invalid command %02x; provide DSP-1 firmware to continue\n",
               command);
}

// Computes the current command; false when that stopped the model.
bool dsp1_hle_run_command(Dsp1 *d) {
  Dsp1Hle &h = d->hle;
  // Saved before execution so a later $06 can pick its busy time from these words; unused words
  // are zero because startCommand clears them.
  if (h.command == 0x02) std::memcpy(h.lastParameters, h.inputs, sizeof h.inputs);
  int produced = 0;
  if (!dsp1_hle_execute_state(&h.projection, h.command, h.inputs, h.inputWords, h.outputs, kDsp1HleMaxOutputs,
                              &produced)) {
    dsp1_hle_fail(d, h.command);
    return false;
  }
  // A command with no results goes straight back to waiting for a command byte.
  h.outputWords = static_cast<uint8_t>(produced);
  h.inputByte = h.outputByte = 0;
  if (produced) {
    h.phase = kDsp1HleResults;
    d->sr.drc = 0;
    d->sr.drs = 0;
  } else {
    waitForCommand(d);
  }
  // On success every caller follows with holdBusy, so RQM ends low until the command's busy time
  // runs out.
  d->sr.rqm = 1;
  return true;
}

// Two accesses at one master time: the chip still counts some cycles.
void sameInstantStep(Dsp1 *d) {
  Dsp1Hle &h = d->hle;
  // Only a second access at the same master time with a countdown pending is charged. For example,
  // busy 2 is released at once, while busy 121 drops to 115.
  if (h.accessSeen && h.lastAccessTime == d->lastSyncTime && h.busy) {
    if (h.busy <= kSameInstantCycles) {
      h.busy = 0;
      d->sr.rqm = 1;
    } else {
      h.busy -= kSameInstantCycles;
    }
  }
  h.accessSeen = 1;
  h.lastAccessTime = d->lastSyncTime;
}

void startCommand(Dsp1 *d, uint8_t command) {
  Dsp1Hle &h = d->hle;
  // Counted even when the command is then refused.
  ++d->commandCounts[command];
  int inputs = 0, outputs = 0;
  if (!dsp1_hle_command_shape(command, &inputs, &outputs)) {
    dsp1_hle_fail(d, command);
    return;
  }
  // Cleared so that words a command does not take stay zero for lastParameters and for the execute
  // call.
  std::memset(h.inputs, 0, sizeof h.inputs);
  h.inputByte = h.outputByte = 0;
  h.command = command;
  h.inputWords = static_cast<uint8_t>(inputs);
  h.outputWords = static_cast<uint8_t>(outputs);
  h.writeSeen = 0;
  // Commands without parameters run at once on the command byte.
  if (inputs) {
    h.phase = kDsp1HleParameters;
    d->sr.drc = 0;
    d->sr.drs = 0;
    holdBusy(d, kBusyTransfer);
  } else if (dsp1_hle_run_command(d)) {
    holdBusy(d, kBusyTransfer);
  }
}

void takeParameterByte(Dsp1 *d, uint8_t value) {
  Dsp1Hle &h = d->hle;
  // Parameter words arrive low byte first. For a two-word command, bytes 0 to 3 fill inputs[0] and
  // inputs[1], and after byte 3 inputByte is 4, equal to 2 × 2, so the command runs.
  uint16_t &word = h.inputs[h.inputByte / 2];
  if (!(h.inputByte & 1)) {
    word = static_cast<uint16_t>((word & 0xFF00) | value);
    // DRS is 1 between the two bytes of a word.
    d->sr.drs = 1;
    ++h.inputByte;
    return;
  }
  word = static_cast<uint16_t>((word & 0x00FF) | value << 8);
  ++h.inputByte;
  d->sr.drs = 0;
  if (h.inputByte != 2 * h.inputWords) {
    holdBusy(d, kBusyTransfer);
  } else if (dsp1_hle_run_command(d)) {
    holdBusy(d, commandLatency(h));
  }
}

// The results were used up by a read, or by a write that counts as one.
void resultsConsumed(Dsp1 *d) {
  Dsp1Hle &h = d->hle;
  // Called after each high byte is read, so outputByte is even here.
  if (h.outputByte != 2 * h.outputWords) {
    holdBusy(d, kBusyTransfer);
  } else if (h.command == 0x0A && !h.writeSeen) {
    ++h.inputs[0];
    if (dsp1_hle_run_command(d)) holdBusy(d, kBusyNextLine);
  } else {
    endCommand(d);
  }
}

// The phase, counts and byte indexes agree with each other and the command
// table, so no access reaches past the parameter or result words.
bool blockFits(const Dsp1Hle &h) {
  int inputs = 0, outputs = 0;
  switch (h.phase) {
    case kDsp1HleWaiting:
      // A waiting block must have every count and index zero.
      return h.command == 0 && h.inputWords == 0 && h.outputWords == 0 && h.inputByte == 0 && h.outputByte == 0;
    case kDsp1HleParameters:
    case kDsp1HleResults:
      if (!dsp1_hle_command_shape(h.command, &inputs, &outputs)) return false;
      if (h.inputWords != inputs || h.outputWords != outputs) return false;
      // The active byte index must stay below the word total times two, and the other index must
      // be zero.
      return h.phase == kDsp1HleParameters ? h.inputByte < 2 * inputs && h.outputByte == 0
                                           : h.outputByte < 2 * outputs && h.inputByte == 0;
    case kDsp1HleStopped:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Clears the projection state too, so $06 and $0A refuse until a new $02.
void dsp1_hle_reset(Dsp1 *d) {
  std::memset(&d->hle, 0, sizeof d->hle);
  d->sr.drc = 1;
  d->sr.drs = 0;
  d->sr.rqm = 1;
}

void dsp1_hle_write(Dsp1 *d, uint8_t value) {
  sameInstantStep(d);
  logAccess(d, value, true);
  Dsp1Hle &h = d->hle;
  switch (h.phase) {
    case kDsp1HleWaiting:
      startCommand(d, value);
      break;
    case kDsp1HleParameters:
      takeParameterByte(d, value);
      break;
    case kDsp1HleResults:
      // A write in the result phase stands in for reading one byte. It ends the command directly
      // when it takes the last byte, and it marks writeSeen so a $0A finished by reads does not
      // repeat.
      h.writeSeen = 1;
      ++h.outputByte;
      d->sr.drs = h.outputByte & 1;
      if (h.outputByte & 1) break;
      if (h.outputByte == 2 * h.outputWords)
        endCommand(d);
      else
        holdBusy(d, kBusyTransfer);
      break;
    default:
      break;
  }
}

uint8_t dsp1_hle_read(Dsp1 *d) {
  sameInstantStep(d);
  Dsp1Hle &h = d->hle;
  uint8_t value = 0;
  // Reading while RQM is low, or outside results, returns 0 and does not move outputByte.
  if (h.phase == kDsp1HleResults && d->sr.rqm) {
    const uint16_t word = h.outputs[h.outputByte / 2];
    if (!(h.outputByte & 1)) {
      value = static_cast<uint8_t>(word);
      ++h.outputByte;
      d->sr.drs = 1;
    } else {
      value = static_cast<uint8_t>(word >> 8);
      ++h.outputByte;
      d->sr.drs = 0;
      resultsConsumed(d);
    }
  }
  logAccess(d, value, false);
  return value;
}

void dsp1_hle_advance(Dsp1 *d, uint64_t cycles) {
  Dsp1Hle &h = d->hle;
  if (!h.busy) return;
  // A step longer than the remaining countdown just ends it.
  if (cycles >= h.busy) {
    h.busy = 0;
    d->sr.rqm = 1;
  } else {
    h.busy -= static_cast<uint32_t>(cycles);
  }
}

void dsp1_hle_check_loaded(Dsp1 *d) {
  Dsp1Hle &h = d->hle;
  // Forces the loaded flag to 0 or 1.
  h.projection.valid = h.projection.valid != 0;
  if (!blockFits(h)) {
    // With the model inactive, the block is zeroed without touching the status register.
    if (d->hleActive)
      dsp1_hle_reset(d);
    else
      std::memset(&h, 0, sizeof h);
    return;
  }
  // Every lowering of RQM starts a countdown; a block saved by the firmware
  // engine has none, and its RQM would otherwise never rise.
  if (d->hleActive && h.phase != kDsp1HleStopped && h.busy == 0) d->sr.rqm = 1;
}
