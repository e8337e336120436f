// The R-W sub-channel de-interleaved for READ CD's cooked R-W.
#include "emu/mmc/mmc_rw_subchannel.h"

#include <utility>

namespace vantrel::emu {

std::array<std::uint8_t, kRwPacksPerSector * kRwSymbolsPerPack> CookedRw(
    const std::array<std::uint8_t, kRwSectorsSpanned * kRwPacksPerSector * kRwSymbolsPerPack>& raw) {
    std::array<std::uint8_t, kRwPacksPerSector * kRwSymbolsPerPack> out{};
    for (int pack = 0; pack < kRwPacksPerSector; ++pack) {
        std::uint8_t* symbols = &out[static_cast<std::size_t>(pack * kRwSymbolsPerPack)];
        // The recorder delays the symbol at position j by j mod 8 packs...
        for (int j = 0; j < kRwSymbolsPerPack; ++j)
            symbols[j] = raw[static_cast<std::size_t>((pack + j % 8) * kRwSymbolsPerPack + j)] & 0x3F;
        // ...after exchanging three pairs of symbols within the pack.
        std::swap(symbols[1], symbols[18]);
        std::swap(symbols[2], symbols[5]);
        std::swap(symbols[3], symbols[23]);
    }
    return out;
}

}  // namespace vantrel::emu
