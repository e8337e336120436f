// Text form of SCSI addresses.
#include "devices/scsi_address.h"

#include <charconv>

namespace vantrel::devices {

// Four decimal fields joined by colons: host adapter 1, bus 0, target 3, LUN 0 gives "1:0:3:0",
// and an unselected address shows 255 first.
std::string CSCSIAddress::ToText() const {
    return std::to_string(host_adapter_) + ":" + std::to_string(bus_) + ":" + std::to_string(target_) + ":" +
           std::to_string(lun_);
}

// Needs exactly four colon-separated decimal fields from 0 to 255, none empty. "1:0:3" fails
// because there is no third colon, and "1:0:3:0:9" fails because the last field "0:9" leaves text
// unparsed.
std::optional<CSCSIAddress> CSCSIAddress::FromText(std::string_view text) {
    std::array<std::uint8_t, 4> parts{};
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t end = (i < 3) ? text.find(':', pos) : text.size();
        if (end == std::string_view::npos || end == pos) return std::nullopt;
        unsigned value = 0;
        const auto piece = text.substr(pos, end - pos);
        auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (ec != std::errc() || ptr != piece.data() + piece.size() || value > 255) return std::nullopt;
        parts[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
        pos = end + 1;
    }
    return Deserialize(parts);
}

}  // namespace vantrel::devices
