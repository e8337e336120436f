// The pass-through transport: finds a unit's device through the system device namespace
// (adapter inquiry data, claimed devices by name) and runs requests as pass-through-direct
// blocks, overlapped or on a background thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "devices/bounce_buffer.h"
#include "devices/scsi_transport.h"
#include "platform/device_namespace.h"

namespace vantrel::devices {

// True for device names that are never opened while looking for drives: "NDIS", and
// names beginning with "VDM", "$VDM" or "MIDIOUT", in any letter case.
bool IsExcludedDeviceName(std::string_view name);

class CPassThroughTransport final : public CSCSITransport {
public:
    // Uses the process-wide namespace unless one is given.
    explicit CPassThroughTransport(std::shared_ptr<platform::DeviceNamespace> ns = nullptr);
    ~CPassThroughTransport() override;

    int Open(const CSCSIAddress& address, std::string* device_name) override;
    std::optional<CSCSIAddress> Resolve(std::string_view name) override;
    void Close() override;
    int Issue(const SCSIRequest& request, platform::CompletionEvent& done) override;
    SCSIOutcome Outcome() override;
    void Abort() override;
    bool IsEmulated() const override { return device_ && device_->IsEmulated(); }

    // The block of the last request (tests read what went down).
    const platform::PassThroughBlock& Block() const { return block_; }

private:
    std::unique_ptr<platform::DeviceHandle> OpenClaimedDevice(const CSCSIAddress& address, std::string* name);
    void JoinBackground();

    std::shared_ptr<platform::DeviceNamespace> ns_;
    std::unique_ptr<platform::DeviceHandle> device_;

    // The one outstanding request. Data goes through a buffer owned here, so that a request
    // the unit gave up on can never write into the caller's memory later.
    platform::PassThroughBlock block_;
    platform::PassThroughOutcome outcome_;
    CBounceBuffer bounce_;
    std::thread background_;
};

}  // namespace vantrel::devices
