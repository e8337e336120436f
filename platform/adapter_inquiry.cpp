// Bounded walk over adapter inquiry data.
#include "platform/adapter_inquiry.h"

#include <set>

#include "platform/byte_order.h"

namespace vantrel::platform {

namespace {
constexpr std::size_t kRecordHeader = 12;

std::uint32_t Get32(std::span<const std::uint8_t> d, std::size_t o) { return LoadLE32(d.data() + o); }
}  // namespace

std::vector<AdapterInquiryUnit> ParseAdapterInquiryData(std::span<const std::uint8_t> data) {
    std::vector<AdapterInquiryUnit> units;
    if (data.empty()) return units;
    // Byte 0 holds the bus count. Bus n has its first-record offset at 8 + 8n; for example bus 2
    // reads bytes 24 to 27.
    const std::size_t buses = data[0];
    // One set serves all buses, so a record reached again from a later bus ends that bus's chain
    // at that point.
    std::set<std::uint32_t> visited;  // one record can be reached once over all chains
    for (std::size_t bus = 0; bus < buses; ++bus) {
        const std::size_t slot = 8 + 8 * bus;
        if (slot + 4 > data.size()) break;
        std::uint32_t offset = Get32(data, slot);
        while (offset != 0) {
            // A record needs its whole 12-byte header in range: path, target, lun and the claimed
            // flag, then the next offset at +8. A next offset of 0 ends the chain.
            if (static_cast<std::size_t>(offset) + kRecordHeader > data.size()) break;  // out of bounds
            if (!visited.insert(offset).second) break;                                  // a loop
            AdapterInquiryUnit unit;
            unit.path = data[offset];
            unit.target = data[offset + 1];
            unit.lun = data[offset + 2];
            unit.claimed = data[offset + 3] != 0;
            units.push_back(unit);
            offset = Get32(data, offset + 8);
        }
    }
    return units;
}

}  // namespace vantrel::platform
