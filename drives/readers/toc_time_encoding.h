// How a drive that no database row names writes the times of its full table of contents
// (READ TOC format 2): in BCD, as older drives do, or in binary, as MMC specifies. Most binary
// times are valid BCD too, so a wrong guess misreads the table without any error; the
// drive's own table in LBA form (READ TOC format 0) settles it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantrel::drives {

enum class TocTimeEncoding { kUndecided, kBcd, kBinary };

// Compares the track starts (POINT 1-99) and the last lead-out (POINT 0xA2) of a full table
// of contents, read both ways, with the starts and the lead-out (0xAA) of the table in LBA
// form. The encoding whose every time agrees wins; undecided when both or neither agree or
// when the replies share no address. Both replies come from the drive: every length is
// bounded by the bytes given.
TocTimeEncoding TocTimeEncodingByLbaForm(const std::uint8_t* full, std::size_t full_length,
                                         const std::uint8_t* lba_form, std::size_t lba_length);

}  // namespace vantrel::drives
