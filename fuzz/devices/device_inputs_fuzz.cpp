// Feeds arbitrary bytes to the readers of outside device data. The first byte chooses the
// input: adapter inquiry data as a driver would return it, or a virtual bus configuration
// file; a configuration that parses is built into a bus whose own adapter inquiry data is
// read back and must list every slot.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "platform/adapter_inquiry.h"
#include "emu/virtual_bus.h"
#include "platform/ini_file.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if ((data[0] & 1) == 0) {
        (void)platform::ParseAdapterInquiryData(rest);
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
    std::string error;
    (void)emu::FaultRule::Parse(text, &error);
    const auto config = emu::ParseVirtualBusConfig(platform::IniFile::Parse(text), &error);
    if (!config) return 0;
    auto bus = std::make_shared<emu::VirtualBus>(*config);
    emu::VirtualBusBackend backend(bus);
    auto port = backend.OpenPort(0);
    const auto inquiry = port->GetInquiryData(2048);
    if (!inquiry) std::abort();
    const auto units = platform::ParseAdapterInquiryData(*inquiry);
    // Every slot fits in 2048 bytes (at most 16 targets x 8 LUNs x 48 bytes would not, so
    // only a complete listing is checked when it is small enough).
    if (bus->Slots().size() * 48 + 8 + 8 * 8 <= 2048 && units.size() != bus->Slots().size()) std::abort();
    return 0;
}
