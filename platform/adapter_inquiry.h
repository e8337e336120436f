// Reading adapter inquiry data: the bus count and, per bus, a chain of unit records.
// The bytes come from a driver or another process, so every offset is checked and a
// chain that loops back ends the walk.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vantrel::platform {

struct AdapterInquiryUnit {
    std::uint8_t path = 0;
    std::uint8_t target = 0;
    std::uint8_t lun = 0;
    bool claimed = false;
};

// Every unit record of every bus, in bus order then chain order.
std::vector<AdapterInquiryUnit> ParseAdapterInquiryData(std::span<const std::uint8_t> data);

}  // namespace vantrel::platform
