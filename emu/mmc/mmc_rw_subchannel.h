// The R-W sub-channel as READ CD gives it cooked (sub-channel selection 4): the six channels R-W
// of a sector's 96 raw P-W bytes, de-interleaved into its four packs of 24 six-bit symbols.
#pragma once

#include <array>
#include <cstdint>

namespace vantrel::emu {

inline constexpr int kRwPacksPerSector = 4;
inline constexpr int kRwSymbolsPerPack = 24;
// A symbol is recorded up to 7 packs after its own pack, so a sector's packs end in the two
// sectors after it.
inline constexpr int kRwSectorsSpanned = 3;

// `raw` holds the raw P-W of the sector and of the two after it (zeros past the disc's end).
// Each of the 96 bytes returned carries one symbol in bits 5..0. A virtual disc holds its
// sub-channel as it was written, so there are no errors to correct.
std::array<std::uint8_t, kRwPacksPerSector * kRwSymbolsPerPack> CookedRw(
    const std::array<std::uint8_t, kRwSectorsSpanned * kRwPacksPerSector * kRwSymbolsPerPack>& raw);

}  // namespace vantrel::emu
