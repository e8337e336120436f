// Shared helpers of the virtual disc tests: a scratch folder per test and test data.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace vantrel::emu::testing_support {

using test_files::ScratchDir;

// Deterministic, non-repeating test data.
inline std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return bytes;
}

}  // namespace vantrel::emu::testing_support
