// A small S-DD1 compressor for tests, written as the decoder's inverse: it
// runs the same context model and probability estimator over the bits the
// decoder will produce and writes each run's Golomb codeword where the
// decoder reads it, at the run's start.
#pragma once

#include <cstdint>
#include <vector>

// header: bitplane type ($00, $40, $80, $C0) | context bits ($00-$30).
std::vector<uint8_t> sdd1_test_compress(const std::vector<uint8_t> &data, uint8_t header);
