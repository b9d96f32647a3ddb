#include "support/record_census.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>

#include "runtime/cpu_state.h"
#include "runtime/interp816.h"
#include "runtime/interp_bridge_run.h"
#include "runtime/recomp_frame.h"
#include "support/census_report.h"
#include "support/indexed_operand.h"

namespace record_census {

namespace {

// The registers a routine was entered with, from either form.
struct Entry {
  uint16_t a, y, d, s;
  uint8_t db, pb;
};

// Where a call's table of record pointers lies, and the bank its records are in.
struct Table {
  uint32_t pointers24;
  uint8_t record_bank;
};

enum class NumberIn : uint8_t { kA8, kY, kRamByte };

// A routine that loads a record by a number: where the number is, how it
// becomes the pointer's offset in the table ((number * entry_size) &
// offset_mask, with neighbours number_step apart), where the table is at
// the call, and the record's bytes that are compared, besides its pointer,
// which the routines leave in work RAM.
struct RecordLoader {
  const char *name;
  uint32_t entry24;
  uint8_t return_bytes;  // 3 for a long call, 2 for a near one
  NumberIn number_in;
  uint16_t number_ram;  // the work-RAM byte of kRamByte
  uint8_t entry_size, number_step;
  uint16_t offset_mask;
  std::optional<Table> (*table)(const Entry &);
  uint8_t record_bytes;
};

std::optional<uint16_t> peek16(uint32_t addr24) {
  const std::optional<uint8_t> lo = indexed_operand::peek(addr24), hi = indexed_operand::peek(addr24 + 1);
  if (!lo || !hi) return std::nullopt;
  return uint16_t(*lo | *hi << 8);
}

// Animation set ($12 of the object, low 7 bits) picks the set's table in $C7 from $C7:6087.
std::optional<Table> animation_set(const Entry &entry) {
  const std::optional<uint8_t> set = indexed_operand::peek(uint16_t(entry.d + 0x12));
  if (!set) return std::nullopt;
  const std::optional<uint16_t> table = peek16(0xC76087 + 2 * (*set & 0x7F));
  if (!table) return std::nullopt;
  return Table{0xC70000u | *table, 0xC7};
}

template <uint16_t kOffset>
std::optional<Table> in_data_bank(const Entry &entry) {
  return Table{uint32_t(entry.db) << 16 | kOffset, entry.db};
}

std::optional<Table> placement_areas(const Entry &) { return Table{0x8198E1, 0x81}; }

constexpr size_t kMaxRecordBytes = 8;

constexpr RecordLoader kLoaders[] = {
    // the animation's first frame: duration, timer, attributes, tile bytes, next
    {"animation start", 0xC01E8F, 3, NumberIn::kA8, 0, 2, 1, 0xFF, animation_set, 5},
    // the set's first command: count, source word, destination
    {"palette loader", 0xC023DB, 3, NumberIn::kA8, 0, 2, 1, 0x1FE, in_data_bank<0x8312>, 4},
    // the list's first transfer (Y is the list's word offset already)
    {"transfer list", 0xC01C9C, 2, NumberIn::kY, 0, 1, 2, 0xFFFF, in_data_bank<0xB530>, 8},
    // the area's first placement record, by area_index
    {"placement build", 0xC11CC1, 3, NumberIn::kRamByte, 0x0B73, 2, 1, 0xFF, placement_areas, 8},
};
static_assert(std::all_of(std::begin(kLoaders), std::end(kLoaders),
                          [](const RecordLoader &l) { return l.record_bytes <= kMaxRecordBytes; }));

struct Record {
  uint16_t pointer;
  std::array<uint8_t, kMaxRecordBytes> bytes;
  bool operator==(const Record &) const = default;
};

std::optional<Record> record_of(const RecordLoader &loader, const Table &table, int number) {
  const uint16_t offset = uint16_t((number * loader.entry_size) & loader.offset_mask);
  const std::optional<uint16_t> pointer = peek16(table.pointers24 + offset);
  if (!pointer) return std::nullopt;
  Record record{*pointer, {}};
  for (uint8_t i = 0; i < loader.record_bytes; ++i) {
    const std::optional<uint8_t> byte = indexed_operand::peek(uint32_t(table.record_bank) << 16 | uint16_t(*pointer + i));
    if (!byte) return std::nullopt;
    record.bytes[i] = *byte;
  }
  return record;
}

enum Neighbour : uint8_t { kBefore, kAfter, kNeighbours };
constexpr const char *kNeighbourNames[kNeighbours] = {"the number before", "the number after"};

struct Seen {
  const RecordLoader *loader = nullptr;
  bool differed[kNeighbours] = {};
  std::string first_test;
};

// By routine entry and caller's site, each 24 bits.
std::unordered_map<uint64_t, Seen> &census() {
  static std::unordered_map<uint64_t, Seen> s;
  return s;
}

uint32_t caller_site(const RecordLoader &loader, const Entry &entry) {
  const std::optional<uint16_t> pushed = peek16(uint16_t(entry.s + 1));
  const std::optional<uint8_t> bank =
      loader.return_bytes == 3 ? indexed_operand::peek(uint16_t(entry.s + 3)) : std::optional<uint8_t>(entry.pb);
  if (!pushed || !bank) return 0;
  return uint32_t(*bank) << 16 | uint16_t(*pushed - loader.return_bytes);
}

void note_call(const RecordLoader &loader, const Entry &entry) {
  auto [it, added] = census().try_emplace(uint64_t(loader.entry24) << 24 | caller_site(loader, entry));
  Seen &seen = it->second;
  if (added) {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    seen.loader = &loader;
    seen.first_test = test ? std::string(test->test_suite_name()) + "." + test->name() : "";
  }
  if (seen.differed[kBefore] && seen.differed[kAfter]) return;  // nothing left to learn
  const std::optional<Table> table = loader.table(entry);
  if (!table) return;
  const int number = loader.number_in == NumberIn::kA8   ? uint8_t(entry.a)
                     : loader.number_in == NumberIn::kY ? entry.y
                                                         : indexed_operand::peek(loader.number_ram).value_or(0);
  const std::optional<Record> own = record_of(loader, *table, number);
  if (!own) return;
  // No number before the first: nothing a load off by one could take there.
  seen.differed[kBefore] |= number < loader.number_step || record_of(loader, *table, number - loader.number_step) != own;
  seen.differed[kAfter] |= record_of(loader, *table, number + loader.number_step) != own;
}

void note_entry(uint32_t pc24, const Entry &entry) {
  if (census_report::Paused::paused()) return;
  for (const RecordLoader &loader : kLoaders)
    if (loader.entry24 == pc24) return note_call(loader, entry);
}

// The runtime has one observer of each kind; the kit's others keep theirs.
RecompBlockObserver s_next_block_observer = nullptr;
InterpBridgeStepHook s_next_step_hook = nullptr;

void on_translated_block(const CpuState *cpu, uint16_t block_addr) {
  if (s_next_block_observer) s_next_block_observer(cpu, block_addr);
  note_entry(uint32_t(cpu->PB) << 16 | block_addr, {cpu->A, cpu->Y, cpu->D, cpu->S, cpu->DB, cpu->PB});
}

void on_interpreted_step(uint32_t pc24, uint8_t opcode, const Interp816 &in) {
  if (s_next_step_hook) s_next_step_hook(pc24, opcode, in);
  note_entry(pc24, {in.a, in.y, in.dp, in.sp, in.db, in.k});
}

std::string place(uint64_t key, const Seen &seen) {
  char line[96];
  std::snprintf(line, sizeof line, "%s $%06X from $%06X", seen.loader->name, unsigned(key >> 24),
                unsigned(key & 0xFFFFFF));
  return std::string(line) + " (first run in " + seen.first_test + ")";
}

const bool s_printer_registered = census_report::print_at_end(
    "record-census", "call place(s) whose number only led to the record a neighbouring number leads to",
    same_record_only);

}  // namespace

void observe() {
  if (g_recomp_block_observer != on_translated_block) {
    s_next_block_observer = g_recomp_block_observer;
    g_recomp_block_observer = on_translated_block;
  }
  if (g_interp_bridge_step_hook != on_interpreted_step) {
    s_next_step_hook = g_interp_bridge_step_hook;
    g_interp_bridge_step_hook = on_interpreted_step;
  }
}

std::vector<std::string> same_record_only() {
  std::vector<std::string> lines;
  for (const auto &[key, seen] : census()) {
    const std::string same = census_report::never_differed(seen.differed, kNeighbourNames);
    if (!same.empty()) lines.push_back(place(key, seen) + ": as " + same);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace record_census
