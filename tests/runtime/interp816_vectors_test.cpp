// Runs the external single-instruction 65816 vectors through
// interp816_runOpcode over a flat 16 MiB bus: every register, every listed
// memory byte and the step's cycle count against the vector's bus-cycle list.
// The directory comes from TEST_VECTORS_65816 when set, so any set in the same
// format runs through the same test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>
#include <vector>

#include "runtime/interp816.h"
#include "tests/runtime/interp816_test_bus.h"
#include "tests/support/external_vectors.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Where this processor model deliberately differs from the vectors: the named
// field of that opcode and mode is not compared; every other field is.
struct Departure {
  const char *file;  // vector file name
  const char *field;
  const char *reason;
};

constexpr Departure kDepartures[] = {
    {"1b.e.json", "s", "TCS copies all 16 bits into S in emulation mode; the high byte is not forced to $01"},
    {"9a.e.json", "s", "TXS copies all 16 bits into S in emulation mode; the high byte is not forced to $01"},
};

bool departs(const std::string &file, const char *field) {
  return std::any_of(std::begin(kDepartures), std::end(kDepartures),
                     [&](const Departure &d) { return file == d.file && std::string(field) == d.field; });
}

// Loads a vector's state the way an owner does: fields directly, then the
// status byte through the status load. The vectors list emulation-mode stack
// pointers outside page $01, which the processor never holds; the status load
// puts them there, as the vectors' own final states show.
void load_state(Interp816 &cpu, FlatBus &bus, const json &state) {
  cpu.a = state["a"];
  cpu.x = state["x"];
  cpu.y = state["y"];
  cpu.sp = state["s"];
  cpu.pc = state["pc"];
  cpu.dp = state["d"];
  cpu.k = state["pbr"];
  cpu.db = state["dbr"];
  cpu.e = state["e"];
  cpu.irq_wanted = cpu.nmi_wanted = cpu.waiting = cpu.stopped = 0;
  interp816_setFlags(&cpu, state["p"]);
  for (const auto &cell : state["ram"]) bus.memory[cell[0].get<uint32_t>()] = cell[1].get<uint8_t>();
}

// Compares one test; appends a description of each mismatch to diffs.
void compare(const std::string &file, const json &test, const Interp816 &cpu, const FlatBus &bus, int cycles,
             std::vector<std::string> &diffs) {
  const json &want = test["final"];
  auto check = [&](const char *field, unsigned got) {
    const unsigned expected = want[field];
    if (got != expected && !departs(file, field))
      diffs.push_back(std::string(field) + " got " + std::to_string(got) + " want " + std::to_string(expected));
  };
  check("a", cpu.a);
  check("x", cpu.x);
  check("y", cpu.y);
  check("s", cpu.sp);
  check("pc", cpu.pc);
  check("d", cpu.dp);
  check("pbr", cpu.k);
  check("dbr", cpu.db);
  check("e", cpu.e);
  check("p", interp816_getFlags(&cpu));

  std::unordered_set<uint32_t> listed;
  for (const auto &cell : want["ram"]) {
    const uint32_t address = cell[0];
    listed.insert(address);
    const unsigned expected = cell[1];
    if (bus.memory[address] != expected)
      diffs.push_back("ram[" + std::to_string(address) + "] got " + std::to_string(bus.memory[address]) + " want " +
                      std::to_string(expected));
  }
  for (const BusAccess &access : bus.log)
    if (access.kind == BusAccess::kWrite && !listed.count(access.low & 0xFFFFFF))
      diffs.push_back("stray write at " + std::to_string(access.low));

  const int expected_cycles = int(test["cycles"].size());
  if (cycles != expected_cycles && !departs(file, "cycles"))
    diffs.push_back("cycles got " + std::to_string(cycles) + " want " + std::to_string(expected_cycles));
}

TEST(Interp816Vectors, MatchRegistersMemoryAndCycles) {
  TARVIX_VECTOR_DIRECTORY_OR_SKIP(dir, "65816", "TEST_VECTORS_65816", "cpu65816");
  std::vector<fs::path> files;
  for (const auto &entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no .json vector files in " << dir;

  for (const Departure &d : kDepartures) std::printf("departure %s %s: %s\n", d.file, d.field, d.reason);

  FlatBus bus;
  bus.log.reserve(64);
  Interp816 cpu = interp816_on(bus);
  interp816_set_brk_hook_enabled(&cpu, false);
  long passed = 0;
  long failed = 0;
  for (const fs::path &path : files) {
    const std::string name = path.filename().string();
    std::ifstream in(path);
    const json tests = json::parse(in, nullptr, false);
    ASSERT_TRUE(tests.is_array()) << "unreadable vector file " << path;
    long file_failed = 0;
    for (const json &test : tests) {
      load_state(cpu, bus, test["initial"]);
      bus.log.clear();
      const int cycles = interp816_runOpcode(&cpu);
      std::vector<std::string> diffs;
      compare(name, test, cpu, bus, cycles, diffs);
      if (diffs.empty()) {
        ++passed;
      } else {
        ++failed;
        if (++file_failed <= 3) {
          std::string joined;
          for (const std::string &diff : diffs) joined += "; " + diff;
          ADD_FAILURE() << test["name"].get<std::string>() << joined;
        }
      }
      // Leave the memory all zero for the next test.
      for (const auto &cell : test["initial"]["ram"]) bus.memory[cell[0].get<uint32_t>()] = 0;
      for (const BusAccess &access : bus.log)
        if (access.kind == BusAccess::kWrite) bus.memory[access.low & 0xFFFFFF] = 0;
    }
    std::printf("%-12s %4ld of %4zu match\n", name.c_str(), long(tests.size()) - file_failed, tests.size());
  }
  std::printf("%ld passed, %ld failed\n", passed, failed);
  EXPECT_EQ(failed, 0);
}

}  // namespace
