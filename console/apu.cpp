#include "console/apu.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "console/dsp.h"
#include "console/spc.h"
#include "platform/host_contract.h"
#include "base/saveload_stream.h"

uint64_t g_apu_timer0_total_ticks = 0;
bool g_apu_skip_polls = true;

namespace {

constexpr uint8_t kPrescalerReload[3] = {127, 127, 15};  // timers 0 and 1 every 128 clocks, timer 2 every 16
constexpr uint8_t kOpcodeClocksAtReset = 7;
constexpr uint32_t kDspClockMask = 31;  // one S-DSP sample every 32 clocks

inline uint32_t queue_depth(const Apu *apu) { return apu->queueTail - apu->queueHead; }
inline const PortWriteQueueEntry &queue_head(const Apu *apu) { return apu->portQueue[apu->queueHead & kPortQueueMask]; }

inline void apply_port(Apu *apu, uint8_t port, uint8_t value) {
  port &= 3;
  apu->inPorts[port] = value;
  audio_trace_on_cpu_port_apply(port, value);
}

// Advances a timer's stage 2 by `reloads` prescaler reloads: each one raises
// it, and reaching the target (0 meaning 256) returns it to 0 and counts.
void advance_stage2(ApuTimer &t, uint64_t reloads, int index) {
  const unsigned target = t.target != 0 ? t.target : 256u;
  if (t.stage2 >= target) {  // target lowered under the count: it runs up through 255 and wraps, uncounted
    const unsigned toWrap = 256u - t.stage2;
    if (reloads < toWrap) {
      t.stage2 = uint8_t(t.stage2 + reloads);
      return;
    }
    reloads -= toWrap;
    t.stage2 = 0;
  }
  const uint64_t total = t.stage2 + reloads;
  const uint64_t ticks = total / target;
  t.stage2 = uint8_t(total % target);
  t.counter = uint8_t((t.counter + ticks) & 15);
  if (index == 0) g_apu_timer0_total_ticks += ticks;
}

// advance_timer for runs that reach a reload.
[[gnu::noinline]] void advance_timer_past_reload(ApuTimer &t, uint64_t clocks, int index) {
  const uint64_t reload = kPrescalerReload[index];
  const uint64_t afterFirst = clocks - t.prescaler - 1;
  const uint64_t reloads = 1 + afterFirst / (reload + 1);
  t.prescaler = uint8_t(reload - afterFirst % (reload + 1));
  if (t.enabled) advance_stage2(t, reloads, index);
}

// The same as `clocks` single clocks: a non-zero prescaler is lowered, one at 0
// reloads and, while the timer is enabled, raises stage 2. The sound CPU polls
// the counters every few clocks, so the short run stays inline.
inline void advance_timer(ApuTimer &t, uint64_t clocks, int index) {
  if (clocks <= t.prescaler) {
    t.prescaler = uint8_t(t.prescaler - clocks);
    return;
  }
  advance_timer_past_reload(t, clocks, index);
}

// Timers run lazily: only the sound CPU's register accesses and the end of a
// run look at them, so they are brought up to stepCount just before those. A
// counter poll brings only its own timer up.
inline void sync_timer(Apu *apu, int k) {
  advance_timer(apu->timers[k], apu->stepCount - apu->timerSyncStep[k], k);
  apu->timerSyncStep[k] = apu->stepCount;
}

void sync_timers(Apu *apu) {
  for (int k = 0; k < 3; ++k) sync_timer(apu, k);
}

void set_timer_sync_steps(Apu *apu, uint64_t step) {
  for (uint64_t &synced : apu->timerSyncStep) synced = step;
}

inline void apply_due_writes(Apu *apu) {
  while (queue_depth(apu) != 0 && queue_head(apu).due <= apu->stepCount) {
    const PortWriteQueueEntry &e = queue_head(apu);
    apply_port(apu, e.port, e.value);
    ++apu->queueHead;
  }
}

// ---- poll skip ----
//
// A sound driver waits spinning on two instructions: a read of a timer
// counter or a port, then a conditional branch back to it. Fetching code
// outside the register page has no effect and the loop writes nothing, so
// its instructions are run without fetching them, or skipped while they
// change nothing but the clock. An instruction is run or skipped so only
// when it would have started before the run's end and the next due port
// write.
// Counter loops (`MOV reg,counter` / `BEQ`): while the counter reads 0 the
// load puts 0 in the register with Z set and N clear, its read clears a
// counter that is already 0, and the taken branch returns to the load. Those
// iterations are skipped by arithmetic, a load only while its read returns 0.
// Port loops (a load or compare of a port, any conditional branch): nothing
// but a due write changes the port, so each instruction is run from its
// known effect: the read reports the port and sets registers and flags, the
// branch returns to it while its condition holds.
// Samples: the S-DSP reads nothing the loop changes and writes sound RAM only
// in echo frames. While those stay clear of the loop's bytes, iterations and
// samples commute, so the skip may span samples, which run in their order
// among the port reads; otherwise it stops at the stretch's sample.

constexpr uint8_t kOpBeq = 0xF0;
constexpr uint8_t kBranchTakenClocks = 4;
constexpr uint16_t kFirstPort = 0xF4;
constexpr uint16_t kFirstCounter = 0xFD;

inline uint8_t read_port(const Apu *apu, uint8_t port) {
  audio_trace_on_spc_port_read(port, apu->inPorts[port]);
  return apu->inPorts[port];
}

// Reads a poll loop may spin on (those of spc_applyRead).
struct PollRead {
  uint8_t opcode;
  uint8_t length;
  uint8_t clocks;
  uint8_t addressAt;  // offset of the register address in the instruction
  bool absolute;      // a 16-bit address; else a direct-page offset
  bool load;          // MOV into a register; else a compare
};
constexpr PollRead kPollReads[] = {
    {0xE4, 2, 3, 1, false, true},  {0xF8, 2, 3, 1, false, true},  {0xEB, 2, 3, 1, false, true},   // MOV r,dp
    {0xE5, 3, 4, 1, true, true},   {0xE9, 3, 4, 1, true, true},   {0xEC, 3, 4, 1, true, true},    // MOV r,!abs
    {0x64, 2, 3, 1, false, false}, {0x3E, 2, 3, 1, false, false}, {0x7E, 2, 3, 1, false, false},  // CMP r,dp
    {0x65, 3, 4, 1, true, false},  {0x1E, 3, 4, 1, true, false},  {0x5E, 3, 4, 1, true, false},   // CMP r,!abs
    {0x78, 3, 5, 2, false, false},                                                                // CMP dp,#imm
};

struct PollLoop {
  uint16_t load;  // the read; the branch follows it
  uint16_t branch;
  uint8_t branchOpcode;
  const PollRead *op;
  uint16_t address;   // read by the load
  uint8_t immediate;  // CMP dp,#imm's operand
};

bool is_conditional_branch(uint8_t opcode) { return (opcode & 0x1F) == 0x10; }

// Code as the sound CPU fetches it; false for bytes in the register page,
// whose reads have effects.
bool read_code(Apu *apu, uint16_t address, uint8_t *out, int count) {
  for (int k = 0; k < count; ++k) {
    const uint16_t at = uint16_t(address + k);
    if (apu_isIoPage(at)) return false;
    out[k] = apu_cpuRead(apu, at);
  }
  return true;
}

// The poll loop whose load or branch the sound CPU is about to execute.
bool find_poll_loop(Apu *apu, const Spc *spc, PollLoop &loop) {
  uint8_t code[5];
  if (!read_code(apu, spc->pc, code, 2)) return false;
  loop.load = is_conditional_branch(code[0]) ? uint16_t(spc->pc + 2 + int8_t(code[1])) : spc->pc;
  if (!read_code(apu, loop.load, code, 1)) return false;
  loop.op = std::find_if(std::begin(kPollReads), std::end(kPollReads),
                         [&](const PollRead &op) { return op.opcode == code[0]; });
  if (loop.op == std::end(kPollReads)) return false;
  const int length = loop.op->length;
  if (!read_code(apu, loop.load, code, length + 2)) return false;
  const uint8_t low = code[loop.op->addressAt];
  loop.address = loop.op->absolute ? uint16_t(low | code[2] << 8) : uint16_t((spc->p ? 0x100 : 0) | low);
  loop.immediate = code[1];
  loop.branchOpcode = code[length];
  if (!is_conditional_branch(loop.branchOpcode) || int8_t(code[length + 1]) != -(length + 2)) return false;
  loop.branch = uint16_t(loop.load + length);
  return spc->pc == loop.load || spc->pc == loop.branch;
}

// Runs the samples due before `clock` and runLimit, the first at `sample`,
// and moves `sample` past them.
void run_samples_before(Apu *apu, uint64_t &sample, uint64_t clock, uint64_t runLimit) {
  for (; sample < clock && sample < runLimit; sample += kDspClockMask + 1) dsp_cycle(apu->dsp);
}

// The first clock at which a read of timer k's counter, now synced and 0,
// returns non-zero: the prescaler's reloads that bring stage 2 to the target.
uint64_t first_count_clock(const Apu *apu, int k) {
  const ApuTimer &t = apu->timers[k];
  if (!t.enabled) return UINT64_MAX;
  const unsigned target = t.target != 0 ? t.target : 256u;
  const unsigned reloads = t.stage2 < target ? target - t.stage2 : 256u - t.stage2 + target;
  return apu->timerSyncStep[k] + t.prescaler + 1 + uint64_t(reloads - 1) * (kPrescalerReload[k] + 1u);
}

uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Skips the counter loop's instructions from the one starting at clock
// `next` that would start before `skipLimit` and read 0. Returns the start
// of the first instruction left.
uint64_t skip_counter_polls(Apu *apu, const PollLoop &loop, uint64_t next, uint64_t skipLimit) {
  Spc *spc = apu->spc;
  const int timer = loop.address - kFirstCounter;
  if (spc->pc == loop.branch) {  // after the load: taken when it read 0
    if (!spc_branchTaken(spc, loop.branchOpcode)) return next;
    spc->pc = loop.load;
    spc->cyclesUsed = kBranchTakenClocks;
    next += kBranchTakenClocks;
  }
  sync_timer(apu, timer);
  if (apu->timers[timer].counter != 0) return next;
  // Loads that start before `stop` read 0 and start in time.
  const uint64_t stop = std::min(skipLimit, first_count_clock(apu, timer));
  if (next < stop) {
    // Whole iterations also need their branch to start in time.
    const uint64_t loadClocks = loop.op->clocks;
    const uint64_t period = loadClocks + kBranchTakenClocks;
    if (next + loadClocks < skipLimit)
      next += period * std::min(ceil_div(stop - next, period), ceil_div(skipLimit - loadClocks - next, period));
    spc->cyclesUsed = kBranchTakenClocks;
    if (next < stop) {  // the load alone: its branch starts too late
      spc->pc = loop.branch;
      spc->cyclesUsed = uint8_t(loadClocks);
      next += loadClocks;
    }
    spc_applyRead(spc, loop.op->opcode, 0, loop.immediate);
  }
  return next;
}

// Runs the port loop's instructions from the one starting at clock `next`
// that start before `skipLimit`, with the samples due among them, and leaves
// a branch not taken to the interpreter. Returns the start of the first
// instruction left.
uint64_t run_port_polls(Apu *apu, const PollLoop &loop, uint64_t next, uint64_t &sample, uint64_t skipLimit,
                        uint64_t runLimit) {
  Spc *spc = apu->spc;
  const uint8_t port = uint8_t(loop.address - kFirstPort);
  const uint64_t readClocks = loop.op->clocks;
  bool read = false;
  while (next < skipLimit) {
    if (spc->pc == loop.branch) {
      if (!spc_branchTaken(spc, loop.branchOpcode)) break;
      spc->pc = loop.load;
      spc->cyclesUsed = kBranchTakenClocks;
      next += kBranchTakenClocks;
      // After a read and its taken branch each whole iteration repeats them:
      // the read finds the same value and sets what it set before.
      if (read) {
        for (; next + readClocks < skipLimit; next += readClocks + kBranchTakenClocks) {
          run_samples_before(apu, sample, next, runLimit);
          read_port(apu, port);
        }
      }
      continue;
    }
    run_samples_before(apu, sample, next, runLimit);
    spc_applyRead(spc, loop.op->opcode, read_port(apu, port), loop.immediate);
    spc->pc = loop.branch;
    spc->cyclesUsed = uint8_t(readClocks);
    next += readClocks;
    read = true;
  }
  return next;
}

// Skips poll loop instructions from the one starting at clock `next` that
// would start before the stretch's `limit`, or before `runLimit` (the run's
// end or due write) when they may span samples. Runs the samples spanned and
// moves `limit` to the stretch's new end: the first sample at or after the
// returned start of the first instruction left, or `runLimit`.
uint64_t skip_polls(Apu *apu, uint64_t next, uint64_t &limit, uint64_t runLimit) {
  Spc *spc = apu->spc;
  PollLoop loop;
  if (spc->stopped || !find_poll_loop(apu, spc, loop)) return next;
  const int loopBytes = loop.op->length + 2;
  const uint64_t skipLimit = dsp_echoMayWrite(apu->dsp, loop.load, loopBytes) ? limit : runLimit;
  // A limit short of runLimit is a sample's clock; so are the ones 32 apart.
  uint64_t sample = limit;
  if (loop.address >= kFirstPort && loop.address < kFirstPort + 4) {
    next = run_port_polls(apu, loop, next, sample, skipLimit, runLimit);
  } else if (loop.address >= kFirstCounter && loop.address <= 0xFF && loop.op->load && loop.branchOpcode == kOpBeq) {
    next = skip_counter_polls(apu, loop, next, skipLimit);
  }
  run_samples_before(apu, sample, next, runLimit);
  limit = std::min(sample, runLimit);
  return next;
}

// Exactly n sound clocks. Each clock applies due port writes, starts the next
// instruction when the last one's clocks are spent and mixes a sample every
// 32 clocks, in that order. Between samples and due writes only instructions
// happen, so those stretches run instruction to instruction.
void run_clocks(Apu *apu, uint64_t n) {
  const uint64_t end = apu->stepCount + n;
  while (apu->stepCount < end) {
    apply_due_writes(apu);
    if (apu->opcodeClocksLeft == 0) apu->opcodeClocksLeft = uint8_t(spc_runOpcode(apu->spc));
    const uint32_t phase = apu->clockCount & kDspClockMask;
    if (phase == 0) dsp_cycle(apu->dsp);
    // First clock after this one with a sample, a due write or the end.
    const uint64_t start = apu->stepCount;
    const uint64_t runLimit = queue_depth(apu) != 0 ? std::min(end, queue_head(apu).due) : end;
    uint64_t limit = std::min<uint64_t>(start + (kDspClockMask + 1 - phase), runLimit);
    uint64_t next = start + apu->opcodeClocksLeft;
    // A trace records every instruction, so it sees no skip.
    if (next < limit && g_apu_skip_polls && !spc_tracing()) next = skip_polls(apu, next, limit, runLimit);
    // The sound CPU's register accesses bring the timers up to stepCount.
    next = spc_runUntil(apu->spc, &apu->stepCount, next, limit);
    apu->opcodeClocksLeft = uint8_t(next - limit);
    apu->clockCount += uint32_t(limit - start);
    apu->stepCount = limit;
  }
  sync_timers(apu);
}

void sanitize_loaded_registers(Apu *apu) {
  apu->romReadable = apu->romReadable != 0;
  for (ApuTimer &t : apu->timers) {
    t.counter &= 15;
    t.enabled = t.enabled != 0;
  }
}

// ---- rollback residue layout ----

// Guest times come from a 32-bit frame counter at 17,088 sound clocks a frame,
// below 2^47; the sound unit follows them. Twice that is out of any running
// machine's reach, and keeps every sum of them far from wrapping.
constexpr uint64_t kMaxSchedClock = uint64_t(1) << 48;
// The frame boundary runs the sound unit up to the frame's guest time, and a
// write is due at the guest time of the frame that queued it: no running
// machine's sound unit lags four seconds of sound behind what it owes.
constexpr uint64_t kMaxDueLead = uint64_t(1) << 22;

// The port scheduler's fields in residue order, each handed to `field`; one
// list serves save (const Apu), restore and the check.
template <typename ApuRecord, typename Field>
void port_sched_fields(ApuRecord *apu, Field field) {
  field(apu->portQueue);
  field(apu->queueHead);
  field(apu->queueTail);
  field(apu->stepCount);
  field(apu->anchorGuest);
  field(apu->anchorStep);
  field(apu->lastGuest);
  field(apu->lastDue);
  field(apu->anchored);
}

template <typename ApuRecord>
void read_port_sched(ApuRecord *into, const uint8_t *buffer) {
  port_sched_fields(into, [&buffer](auto &value) {
    std::memcpy(&value, buffer, sizeof value);
    buffer += sizeof value;
  });
}

// The scheduler's fields apart from the sound unit, for the check.
struct PortSched {
  PortWriteQueueEntry portQueue[kPortQueueEntries];
  uint32_t queueHead, queueTail;
  uint64_t stepCount, anchorGuest, anchorStep, lastGuest, lastDue;
  uint8_t anchored;
};

bool queued_writes_possible(const PortSched &s) {
  uint64_t due = s.stepCount;
  for (uint32_t k = s.queueHead; k != s.queueTail; ++k) {
    const PortWriteQueueEntry &e = s.portQueue[k & kPortQueueMask];
    const bool padded = std::all_of(std::begin(e.zero), std::end(e.zero), [](uint8_t b) { return b == 0; });
    if (e.port > 3 || !padded || e.due < due) return false;
    due = e.due;
  }
  // Empty, the last write has been applied, so its step has passed.
  return s.queueHead == s.queueTail ? s.lastDue <= s.stepCount : due == s.lastDue;
}

bool port_sched_possible(const PortSched &s) {
  if (s.anchored > 1 || s.queueTail - s.queueHead > kPortQueueEntries) return false;
  // Only clearing the queue drops the anchor, and it zeroes all of these.
  if (!s.anchored)
    return (s.queueHead | s.queueTail | s.anchorGuest | s.anchorStep | s.lastGuest | s.lastDue) == 0 &&
           s.stepCount < kMaxSchedClock;
  return s.stepCount < kMaxSchedClock && s.lastGuest < kMaxSchedClock && s.anchorStep <= s.stepCount &&
         s.anchorGuest <= s.lastGuest && s.lastDue <= s.stepCount + kMaxDueLead && queued_writes_possible(s);
}

}  // namespace

Apu *apu_init() {
  Apu *apu = new (std::nothrow) Apu{};
  if (apu == nullptr) return nullptr;
  apu->spc = spc_init(apu);
  apu->dsp = dsp_init(apu->ram);
  if (apu->spc == nullptr || apu->dsp == nullptr) {
    apu_free(apu);
    return nullptr;
  }
  return apu;
}

void apu_free(Apu *apu) {
  if (apu == nullptr) return;
  spc_free(apu->spc);
  dsp_free(apu->dsp);
  delete apu;
}

void apu_reset(Apu *apu) {
  apu->romReadable = 1;
  spc_reset(apu->spc);
  dsp_reset(apu->dsp);
  std::memset(apu->ram, 0, sizeof apu->ram);
  apu->dspAdr = 0;
  apu->clockCount = 0;
  std::memset(apu->inPorts, 0, sizeof apu->inPorts);
  std::memset(apu->outPorts, 0, sizeof apu->outPorts);
  std::memset(apu->ramRegs, 0, sizeof apu->ramRegs);
  std::memset(apu->timers, 0, sizeof apu->timers);
  apu->opcodeClocksLeft = kOpcodeClocksAtReset;
  apu_clearPortQueue(apu);
  apu->stepCount = 0;
  set_timer_sync_steps(apu, 0);
}

void apu_saveload(Apu *apu, SaveLoadStream *stream) {
  sync_timers(apu);
  stream->transfer(stream, apu->ram, kApuSaveBlockSize);
  sanitize_loaded_registers(apu);
  dsp_saveload(apu->dsp, stream);
  spc_saveload(apu->spc, stream);
}

void apu_cycle(Apu *apu) { run_clocks(apu, 1); }

void apu_runClocks(Apu *apu, uint64_t n) {
  if (n) run_clocks(apu, n);
}

void apu_writePortNow(Apu *apu, uint8_t port, uint8_t value) { apply_port(apu, port, value); }

bool apu_schedulePortWrite(Apu *apu, uint8_t port, uint8_t value, uint64_t guestTime) {
  if (queue_depth(apu) >= kPortQueueEntries) return false;
  uint64_t due;
  if (apu->anchored && guestTime >= apu->lastGuest) {
    due = guestTime + apu->anchorStep - apu->anchorGuest;
    if (due < apu->stepCount) {
      apu->anchorGuest = guestTime;
      apu->anchorStep = apu->stepCount;
      due = apu->stepCount;
    }
  } else {
    apu->anchorGuest = guestTime;
    apu->anchorStep = apu->stepCount;
    apu->anchored = 1;
    due = apu->stepCount;
  }
  due = std::max(due, apu->lastDue);
  PortWriteQueueEntry &e = apu->portQueue[apu->queueTail & kPortQueueMask];
  e = PortWriteQueueEntry{due, uint8_t(port & 3), value, {}};
  ++apu->queueTail;
  apu->lastGuest = guestTime;
  apu->lastDue = due;
  return true;
}

bool apu_runToGuestCycle(Apu *apu, uint64_t guestTime, uint64_t budget) {
  // The sound unit runs from power-on along the guest clock, so the first
  // sync anchors the timeline as a port write would; guest code that polls
  // for the boot ROM's ready signal before writing any port sees it arrive.
  if (!apu->anchored) {
    apu->anchorGuest = guestTime;
    apu->anchorStep = apu->stepCount;
    apu->lastGuest = guestTime;
    apu->anchored = 1;
    return true;
  }
  if (guestTime < apu->anchorGuest) return true;
  const uint64_t target = std::max(guestTime + apu->anchorStep - apu->anchorGuest, apu->lastDue);
  for (;;) {
    const bool queueSettled = queue_depth(apu) == 0 || queue_head(apu).due > target;
    if (apu->stepCount >= target && queueSettled) return true;
    // Short of the target nothing can end the run early, so those clocks go in one batch.
    const uint64_t wanted = apu->stepCount < target ? target - apu->stepCount : 1;
    const uint64_t n = std::min(wanted, budget);
    if (n == 0) return false;
    run_clocks(apu, n);
    budget -= n;
  }
}

uint32_t apu_portQueueDepth(const Apu *apu) { return queue_depth(apu); }

void apu_clearPortQueue(Apu *apu) {
  apu->queueHead = 0;
  apu->queueTail = 0;
  apu->anchorGuest = 0;
  apu->anchorStep = 0;
  apu->lastGuest = 0;
  apu->lastDue = 0;
  apu->anchored = 0;
}

bool apu_runUntilPortQueueEmpty(Apu *apu, uint64_t budget) {
  while (queue_depth(apu) != 0) {
    // The head is applied by the first clock that starts at or after its due step.
    if (budget == 0) return false;
    const uint64_t due = queue_head(apu).due;
    const uint64_t ahead = due > apu->stepCount ? due - apu->stepCount : 0;
    const uint64_t n = std::min(ahead, budget - 1) + 1;
    run_clocks(apu, n);
    budget -= n;
  }
  return true;
}

bool apu_waitForTransferReady(Apu *apu, uint8_t port, uint8_t value, uint64_t budget) {
  for (;;) {
    if (apu->inPorts[port & 3] != value) apply_port(apu, port, value);
    if (apu->outPorts[0] == 0xAA && apu->outPorts[1] == 0xBB) return true;
    if (budget == 0) return false;
    run_clocks(apu, 1);
    --budget;
  }
}

bool apu_finishHleTransfer(Apu *apu, uint16_t entryAddress, uint64_t budget) {
  apply_port(apu, 2, uint8_t(entryAddress));
  apply_port(apu, 3, uint8_t(entryAddress >> 8));
  apply_port(apu, 1, 0);
  apply_port(apu, 0, 0xCC);
  while (apu->outPorts[0] != 0xCC) {
    if (budget == 0) return false;
    run_clocks(apu, 1);
    --budget;
  }
  std::memset(apu->inPorts, 0, sizeof apu->inPorts);
  return true;
}

void apu_port_sched_save(const Apu *apu, uint8_t *buffer) {
  if (apu == nullptr || buffer == nullptr) return;
  port_sched_fields(apu, [&buffer](const auto &value) {
    std::memcpy(buffer, &value, sizeof value);
    buffer += sizeof value;
  });
}

bool apu_port_sched_valid(const uint8_t *buffer) {
  if (buffer == nullptr) return false;
  PortSched sched;
  read_port_sched(&sched, buffer);
  return port_sched_possible(sched);
}

bool apu_port_sched_reaches(const uint8_t *buffer, uint64_t guestTime) {
  if (!apu_port_sched_valid(buffer)) return false;
  PortSched sched;
  read_port_sched(&sched, buffer);
  if (!sched.anchored || guestTime < sched.anchorGuest) return true;
  return guestTime - sched.anchorGuest <= sched.stepCount - sched.anchorStep + kMaxDueLead;
}

bool apu_port_sched_restore(Apu *apu, const uint8_t *buffer) {
  if (apu == nullptr || !apu_port_sched_valid(buffer)) return false;
  read_port_sched(apu, buffer);
  set_timer_sync_steps(apu, apu->stepCount);  // the timers in force belong to the restored step
  return true;
}

uint8_t apu_cpuReadIo(Apu *apu, uint16_t address) {
  switch (address) {
    case 0xF2: return apu->dspAdr;
    case 0xF3: return dsp_read(apu->dsp, apu->dspAdr & 0x7F);
    case 0xF4: case 0xF5: case 0xF6: case 0xF7: return read_port(apu, uint8_t(address - kFirstPort));
    case 0xF8: case 0xF9: return apu->ramRegs[address - 0xF8];
    case 0xFD: case 0xFE: case 0xFF: {
      const int k = address - 0xFD;
      sync_timer(apu, k);
      ApuTimer &t = apu->timers[k];
      const uint8_t count = t.counter;
      t.counter = 0;
      return count;
    }
    default: return 0;  // $F0, $F1 and the timer targets read as 0
  }
}

void apu_cpuWriteIo(Apu *apu, uint16_t address, uint8_t value) {
  switch (address) {
    case 0xF1:
      sync_timers(apu);
      for (int k = 0; k < 3; ++k) {
        const uint8_t enable = (value >> k) & 1;
        ApuTimer &t = apu->timers[k];
        if (enable && !t.enabled) {
          t.stage2 = 0;
          t.counter = 0;
        }
        t.enabled = enable;
      }
      if (value & 0x10) apu->inPorts[0] = apu->inPorts[1] = 0;
      if (value & 0x20) apu->inPorts[2] = apu->inPorts[3] = 0;
      apu->romReadable = value >> 7;
      break;
    case 0xF2: apu->dspAdr = value; break;
    case 0xF3:
      if (apu->dspAdr < 0x80) dsp_write(apu->dsp, apu->dspAdr, value);
      break;
    case 0xF4: case 0xF5: case 0xF6: case 0xF7: {
      const uint8_t port = uint8_t(address - 0xF4);
      apu->outPorts[port] = value;
      audio_trace_on_spc_port_write(port, value);
      break;
    }
    case 0xF8: case 0xF9: apu->ramRegs[address - 0xF8] = value; break;
    case 0xFA: case 0xFB: case 0xFC:
      sync_timer(apu, address - 0xFA);
      apu->timers[address - 0xFA].target = value;
      break;
    default: break;  // $F0 and $FD-$FF: RAM only
  }
}
