// The census of index values: every interpreted instruction of an indexed
// addressing mode (,X or ,Y) that the game's tests run, by its 24-bit
// address, and whether it ever ran with X and Y different in the index width
// of the moment. Where they were always equal, an ,X read as ,Y in the
// translated routine changes nothing the tests see. Only interpreted runs
// count, and a scenario whose path and stores a walk has taken already is
// not walked again: so the count follows the tests' order, and a whole run
// in the default order is the one to read.
#pragma once

#include <string>
#include <vector>

namespace index_census {

// Puts the census's observer of interpreted instructions in place (every
// runtime reset of the game kit does).
void observe();

// "$C2DCE8 (first run in Suite.Test)" for each indexed instruction that only
// ever ran with X = Y, sorted, less those where the guest code itself makes
// them equal. Printed when the test program ends.
std::vector<std::string> same_index_only();

// The same for each indexed read (of work RAM or the image) whose value
// never differed from the value through the other index register, or the
// entry before or after, with those it never differed from: there the
// fixture's table repeats its entries, and a translated read through the
// wrong index or off by an entry takes what the right one would. Less the
// reads whose value the game's own code fixes.
std::vector<std::string> same_value_only();

}  // namespace index_census
