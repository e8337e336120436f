// A Mode 2 XA track for the tests' BIN/CUE discs: sectors in the 2336-byte form of a
// MODE2/2336 cue track (subheader twice, user data, EDC), Form 1 and Form 2 mixed, from noise.
// The importer adds sync, header and (Form 1) ECC from each sector's subheader.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "cdformat/sector_encoder.h"
#include "tests/support/file_bytes.h"

namespace vantrel::test_files {

// `sectors` sectors, every third of them Form 2.
inline std::vector<std::uint8_t> XaTrack2336(int sectors, std::uint32_t seed) {
    constexpr std::size_t kBlock = 2336, kForm1Data = 2048, kForm2Data = 2324;
    const std::vector<std::uint8_t> noise = Noise(static_cast<std::size_t>(sectors) * kForm2Data, seed);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(sectors) * kBlock, 0);
    for (int i = 0; i < sectors; ++i) {
        std::uint8_t* s = out.data() + static_cast<std::size_t>(i) * kBlock;
        const bool form2 = i % 3 == 2;
        const std::uint8_t submode = form2 ? cdformat::CSectorEncoder::kSubmodeForm2 : 0x08;
        const std::uint8_t subheader[8] = {0, 0, submode, 0, 0, 0, submode, 0};
        std::memcpy(s, subheader, 8);
        const std::size_t data = form2 ? kForm2Data : kForm1Data;
        std::memcpy(s + 8, noise.data() + static_cast<std::size_t>(i) * kForm2Data, data);
        const std::uint32_t edc = cdformat::CSectorEncoder::Edc(s, 8 + data);
        for (int b = 0; b < 4; ++b) s[8 + data + b] = static_cast<std::uint8_t>(edc >> (8 * b));
    }
    return out;
}

}  // namespace vantrel::test_files
