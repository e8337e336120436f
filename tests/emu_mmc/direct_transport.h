// Test transport: a unit's requests go straight to one virtual drive object, so the drive
// classes can be exercised against the virtual drives without the device namespace.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "devices/scsi_transport.h"
#include "emu/virtual_drive.h"

namespace vantrel::testing {

// Stands in for a real transport: each Issue runs the request to completion on the caller's
// thread, and every request is logged in the four public vectors below so a test can inspect what
// the drive classes sent.
class DirectTransport final : public devices::CSCSITransport {
public:
    explicit DirectTransport(std::shared_ptr<emu::VirtualDrive> drive) : drive_(std::move(drive)) {}

    // Ignores the address and always succeeds, naming the device "vtest" when the caller asks for
    // a name.
    int Open(const devices::CSCSIAddress&, std::string* device_name) override {
        if (device_name != nullptr) *device_name = "vtest";
        return 0;
    }
    // Any name resolves to the address 0,0,0,0, so every unit built on this transport reaches the
    // same drive.
    std::optional<devices::CSCSIAddress> Resolve(std::string_view) override {
        return devices::CSCSIAddress(0, 0, 0, 0);
    }
    void Close() override {}
    // The drive has already answered and `done` is set before this returns, so a caller waiting on
    // the event never blocks; the log entries are pushed first, so they exist even if Execute
    // throws.
    int Issue(const devices::SCSIRequest& request, platform::CompletionEvent& done) override {
        cdbs_.emplace_back(request.cdb, request.cdb + request.cdb_length);
        lengths_.push_back(request.length);
        // Only data-out requests with a buffer log their bytes; every other request logs an empty
        // vector, so index i stays aligned across all four logs.
        const bool out = request.direction == 1 && request.data != nullptr;
        data_out_.emplace_back(out ? request.data : nullptr, out ? request.data + request.length : nullptr);
        emu::VirtualCommand command;
        command.cdb = request.cdb;
        command.cdb_length = request.cdb_length;
        command.data = request.data;
        command.length = request.length;
        command.data_out = request.direction == 1;
        emu::CancelToken cancel;
        // A fresh token per call means nothing outside can cancel it, which is why Abort is empty;
        // the drive gets 100 ms.
        const emu::VirtualResult result = drive_->Execute(command, cancel, std::chrono::milliseconds(100));
        outcome_ = devices::SCSIOutcome{};
        // Good status only when the drive answered with status 0; any other status or result kind
        // becomes 6, and sense counts as delivered only for status 2.
        outcome_.status = result.status == 0 && result.kind == emu::VirtualResult::Kind::kAnswered ? 0 : 6;
        outcome_.sense_delivered = result.status == 2;
        std::copy(result.sense.begin(), result.sense.end(), outcome_.sense.begin());
        transferred_.push_back(result.transferred);
        done.Set();
        return 1;
    }
    // Only the most recent Issue's outcome is kept, since each call overwrites it.
    devices::SCSIOutcome Outcome() override { return outcome_; }
    void Abort() override {}

    // Every CDB sent, with the transfer length asked for, the bytes sent and the bytes moved.
    std::vector<std::vector<std::uint8_t>> cdbs_;
    std::vector<std::vector<std::uint8_t>> data_out_;
    std::vector<std::uint32_t> lengths_;
    // What the drive reported as moved, which can be less than the length asked for in lengths_.
    std::vector<std::uint32_t> transferred_;

private:
    std::shared_ptr<emu::VirtualDrive> drive_;
    devices::SCSIOutcome outcome_;
};

}  // namespace vantrel::testing
