// The census of the yield walks: every yield point (named block start) the
// game's tests run through, by the routine variant whose level it lies in,
// against the ones a walk yielded at, and the steps from one yield point to
// the next (each point of its variant) that walks have taken.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace block_walks {

// Puts the kit's observer of block starts in place (every runtime reset does).
void observe();

// Opens a run's path: the yield points passed from here on, in order.
void open_path();
// Closes the path: whether no walk has taken the same path storing to the
// same work-RAM bytes (`stores`, their hash); a new set of stores over the
// same yield points is a branch inside a block that no walk has run.
bool close_path_is_new(uint64_t stores);
// Closes the path of a walk's uninterrupted run: its steps and stores are walked.
void close_path_walked(uint64_t stores);

// A walk yielded at pc24 by its deadline, in the routine whose entry or
// yield point the run passed last.
void yielded(uint32_t pc24);

// "bank_C2_D0E5_M1X1 $C2D111 (first passed in Suite.Test)" for each yield
// point a run passed and no walk yielded at, sorted. Printed when the test
// program ends.
std::vector<std::string> unreached();

}  // namespace block_walks
