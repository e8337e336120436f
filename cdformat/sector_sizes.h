// Byte sizes of a CD sector and of its parts in the block forms drives and image files use.
// A raw sector is sync (12), header (4) and 2336 bytes of Mode 2 data; the XA forms split
// those 2336 into an 8-byte subheader (written twice) and Form 1 or Form 2 data with EDC.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantrel::cdformat {

constexpr std::size_t kRawSectorSize = 2352;         // whole sector; also one sector of CD audio
constexpr std::size_t kRawWithoutSyncSize = 2340;    // header and data: what the scrambler covers
constexpr std::size_t kMode2DataSize = 2336;         // everything after the header (Mode 2 formless)
constexpr std::size_t kXaBlockSize = 2332;           // subheader and Form 2 data (XA Mix blocks)
constexpr std::size_t kForm2DataSize = 2324;         // user data of XA Form 2
constexpr std::size_t kMode1DataSize = 2048;         // user data of Mode 1 and XA Form 1
constexpr std::size_t kSubchannelSize = 96;          // P-W subchannel of one sector

// The block sizes a drive is set to by code 1 to 6 (code - 1 indexes the table).
constexpr std::array<std::uint32_t, 6> kBlockSizesByCode = {512, kMode1DataSize, kForm2DataSize,
                                                            kXaBlockSize, kMode2DataSize, kRawSectorSize};

}  // namespace vantrel::cdformat
