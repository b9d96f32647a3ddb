// The optional check of the translated game against a cartridge image the
// developer owns, named by TARVIX_TEST_IMAGE. The image is only read, never
// fetched or stored. With it set, every block-equivalence check of the
// game's tests runs once more with the image's own code in place of our
// assembled guest code (the test's other placed bytes, its tables and
// stand-ins, stay), and the differences it finds are reported instead of
// failing: the blocks whose cycle count differs from its named constant and
// the resumes that end in another state. The own-image test adds every site
// the start-up site check rejects. This confirms the derived constants and
// the reconstructed sites.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace own_image {

constexpr const char *kVariable = "TARVIX_TEST_IMAGE";

// Whether the variable names an image.
bool requested();

// The image, read once; null when the variable is unset or the file is not
// a usable image (load_error says why).
const std::vector<uint8_t> *image();
const std::string &load_error();

// The check's own tests stand a synthetic image in for it (null: the named one again).
void override_image(const std::vector<uint8_t> *bytes);

// A run of placed bytes is our guest code of a translated routine when it
// holds one of the game's dispatch entries: the image's own bytes replace it.
bool is_guest_code(uint32_t addr24, uint32_t length);

// One line of the report; each distinct line is kept once. The report is
// printed when the test program ends.
void note(const std::string &line);
const std::vector<std::string> &lines();
// Removes and returns the lines noted after the first `mark` ones.
std::vector<std::string> take_lines_since(size_t mark);

}  // namespace own_image
