// The census of records loaded by number: every call the game's tests make
// of a routine that takes a number and loads the record a pointer table
// gives for it (the animation start, the palette loader, the transfer
// lists, the placement build), by routine and caller, and whether the
// record of the number given ever differed from the records of the numbers
// before and after. Where it never did, the fixture's table leads every
// number to the same record, and a translated load of the wrong number
// leaves what the right one would. Translated and interpreted entries both
// count.
#pragma once

#include <string>
#include <vector>

namespace record_census {

// Puts the census's observers of routine entries in place, beside the
// kit's others on the same hooks (every runtime reset of the game kit does).
void observe();

// "animation start $C01E8F from $C2CC1B (first run in Suite.Test): as the
// number before, the number after" for each routine and caller whose record
// never differed from a neighbour's, sorted. Printed when the test program
// ends.
std::vector<std::string> same_record_only();

}  // namespace record_census
