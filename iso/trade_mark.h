// The trade-mark file: a file of the user's placed right after the primary type L path table
// and announced in the primary descriptor's application use area, as discs for a set-top
// player family with the system identifier "CDTV" expect.
#pragma once

#include <cstdint>

namespace vantrel::iso {

inline constexpr const char* kTradeMarkSystemId = "CDTV";

// Writes the trade-mark descriptor at the start of the application use area (offset 883 of
// the primary descriptor): the 17-byte "FS"/"TM" form for a file of exactly 2048 bytes, else
// the 25-byte "TM" form.
void PutTradeMarkDescriptor(uint8_t* area, uint32_t fileBytes, uint32_t fileLba);

}  // namespace vantrel::iso
