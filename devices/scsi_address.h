// CSCSIAddress: where a unit lives (host adapter, bus, target, LUN). Stored in project and
// settings archives as four single bytes in that order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::devices {

class CSCSIAddress {
public:
    static constexpr std::uint8_t kNoHostAdapter = 0xFF;

    CSCSIAddress() = default;
    CSCSIAddress(std::uint8_t host_adapter, std::uint8_t bus, std::uint8_t target, std::uint8_t lun)
        : host_adapter_(host_adapter), bus_(bus), target_(target), lun_(lun) {}
    virtual ~CSCSIAddress() = default;
    CSCSIAddress(const CSCSIAddress&) = default;
    CSCSIAddress& operator=(const CSCSIAddress&) = default;

    std::uint8_t HostAdapter() const { return host_adapter_; }
    std::uint8_t Bus() const { return bus_; }
    std::uint8_t Target() const { return target_; }
    std::uint8_t Lun() const { return lun_; }
    void SetHostAdapter(std::uint8_t v) { host_adapter_ = v; }
    void SetBus(std::uint8_t v) { bus_ = v; }
    void SetTarget(std::uint8_t v) { target_ = v; }
    void SetLun(std::uint8_t v) { lun_ = v; }
    bool IsSelected() const { return host_adapter_ != kNoHostAdapter; }

    bool operator==(const CSCSIAddress& o) const {
        return host_adapter_ == o.host_adapter_ && bus_ == o.bus_ && target_ == o.target_ && lun_ == o.lun_;
    }

    // The archive form: host adapter, bus, target, LUN.
    std::array<std::uint8_t, 4> Serialize() const { return {host_adapter_, bus_, target_, lun_}; }
    static CSCSIAddress Deserialize(const std::array<std::uint8_t, 4>& b) { return {b[0], b[1], b[2], b[3]}; }

    // "H:B:T:L" as the command line shows and takes it.
    std::string ToText() const;
    static std::optional<CSCSIAddress> FromText(std::string_view text);

private:
    std::uint8_t host_adapter_ = kNoHostAdapter;
    std::uint8_t bus_ = 0;
    std::uint8_t target_ = 0;
    std::uint8_t lun_ = 0;
};

}  // namespace vantrel::devices
