// Test helper: a virtual SCSI bus described by a configuration or INI text, installed as
// the system device namespace so that units and scanners reach it exactly as the program
// does. Every pass-through block that goes down is recorded, and a test can make the
// layer below the transport misbehave (refuse a request, fail it at the adapter, change
// what came back) to see how the unit copes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emu/virtual_bus.h"
#include "platform/device_namespace.h"
#include "platform/ini_file.h"

namespace vantrel::testing {

// One request as it left the transport.
struct SentRequest {
    platform::PassThroughBlock block;
    std::vector<std::uint8_t> data_out;  // the bytes sent to the device

    // A request with an empty CDB reports opcode 0, which a test cannot tell apart from a real CDB
    // whose first byte is 0.
    std::uint8_t Opcode() const { return block.CdbLength() > 0 ? block.Cdb()[0] : 0; }
    std::vector<std::uint8_t> Cdb() const { return {block.Cdb(), block.Cdb() + block.CdbLength()}; }
};

class RequestLog {
public:
    // Runs after the drive answered; may change the block, the data and the outcome.
    using AfterHook =
        std::function<void(platform::PassThroughBlock& block, std::uint8_t* data, platform::PassThroughOutcome& outcome)>;

    // Copies the block and any outgoing bytes before taking the lock, so only the push onto the
    // log runs under the mutex.
    void Record(const platform::PassThroughBlock& block, const std::uint8_t* data) {
        SentRequest r;
        r.block = block;
        // Only data-out requests with a buffer keep their bytes, and exactly DataTransferLength of
        // them are copied, so the caller's buffer must hold at least that many; every other
        // request has an empty data_out.
        if (block.DataIn() == platform::PassThroughBlock::kDataOut && data != nullptr)
            r.data_out.assign(data, data + block.DataTransferLength());
        std::lock_guard lock(mutex_);
        sent_.push_back(std::move(r));
    }
    // Returns a copy taken under the lock, so a test can walk the list while other threads keep
    // recording.
    std::vector<SentRequest> Sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    std::vector<std::uint8_t> Opcodes() const {
        std::vector<std::uint8_t> ops;
        for (const auto& r : Sent()) ops.push_back(r.Opcode());
        return ops;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        sent_.clear();
    }
    // The next `n` requests are refused before they start.
    void RefuseNext(int n) {
        std::lock_guard lock(mutex_);
        refuse_ = n;
    }
    // Counts down the budget set by RefuseNext: after RefuseNext(2) the first two calls return
    // true and the third returns false; a zero or negative budget never refuses.
    bool TakeRefusal() {
        std::lock_guard lock(mutex_);
        if (refuse_ <= 0) return false;
        --refuse_;
        return true;
    }
    void SetAfterHook(AfterHook hook) {
        std::lock_guard lock(mutex_);
        after_ = std::move(hook);
    }
    // Hands out a copy of the hook so it runs outside the lock; the mutex is not recursive, so a
    // hook that calls back into this log would otherwise deadlock.
    AfterHook After() const {
        std::lock_guard lock(mutex_);
        return after_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<SentRequest> sent_;
    int refuse_ = 0;
    AfterHook after_;
};

class RecordingHandle final : public platform::DeviceHandle {
public:
    RecordingHandle(std::unique_ptr<platform::DeviceHandle> inner, std::shared_ptr<RequestLog> log)
        : inner_(std::move(inner)), log_(std::move(log)) {}
    // The inner handle is cancelled before JoinWorker, so a request still running in it is told to
    // stop before the wait begins.
    ~RecordingHandle() override {
        inner_->Cancel();
        JoinWorker();
    }
    std::optional<std::vector<std::uint8_t>> GetInquiryData(std::size_t reply_size) override {
        return inner_->GetInquiryData(reply_size);
    }
    std::optional<platform::ScsiAddressReply> GetAddress() override { return inner_->GetAddress(); }
    void PassThroughBlocking(platform::PassThroughBlock& block, std::uint8_t* data,
                             platform::PassThroughOutcome& outcome) override {
        // Recording comes before forwarding, so the log holds the block as it went down, even if
        // the drive or the hook changes it afterwards.
        log_->Record(block, data);
        inner_->PassThroughBlocking(block, data, outcome);
        // The hook is fetched for each request, so replacing it mid-test affects only later
        // requests.
        if (auto hook = log_->After()) hook(block, data, outcome);
    }
    bool PassThroughDirect(platform::PassThroughBlock& block, std::uint8_t* data, platform::PassThroughOutcome& outcome,
                           platform::CompletionEvent& done) override {
        // A refused request is recorded and returns false at once, so it shows in the log although
        // the inner handle never sees it.
        if (log_->TakeRefusal()) {
            log_->Record(block, data);
            return false;
        }
        return DeviceHandle::PassThroughDirect(block, data, outcome, done);
    }
    void Cancel() override { inner_->Cancel(); }

private:
    std::unique_ptr<platform::DeviceHandle> inner_;
    std::shared_ptr<RequestLog> log_;
};

class RecordingBackend final : public platform::DeviceBackend {
public:
    RecordingBackend(std::shared_ptr<platform::DeviceBackend> inner, std::shared_ptr<RequestLog> log)
        : inner_(std::move(inner)), log_(std::move(log)) {}
    int PortCount() override { return inner_->PortCount(); }
    std::vector<std::string> ListDeviceNames() override { return inner_->ListDeviceNames(); }
    std::unique_ptr<platform::DeviceHandle> OpenPort(int port) override { return Wrap(inner_->OpenPort(port)); }
    std::unique_ptr<platform::DeviceHandle> OpenDevice(std::string_view name, bool write_access) override {
        return Wrap(inner_->OpenDevice(name, write_access));
    }

private:
    // A failed open stays a null handle, so callers see the same failure as without recording;
    // every opened handle shares the one log.
    std::unique_ptr<platform::DeviceHandle> Wrap(std::unique_ptr<platform::DeviceHandle> h) {
        if (!h) return nullptr;
        return std::make_unique<RecordingHandle>(std::move(h), log_);
    }
    std::shared_ptr<platform::DeviceBackend> inner_;
    std::shared_ptr<RequestLog> log_;
};

// A bad text adds a non-fatal test failure and returns a default config, so the test carries on
// with an empty bus.
inline emu::VirtualBusConfig ParseBusText(const std::string& ini_text) {
    std::string error;
    const auto config = emu::ParseVirtualBusConfig(platform::IniFile::Parse(ini_text), &error);
    if (!config) ADD_FAILURE() << "bad test bus: " << error;
    return config.value_or(emu::VirtualBusConfig{});
}

// One target of a test bus with the given INQUIRY strings.
inline emu::VirtualTargetConfig Target(int target, std::string vendor, std::string product, int ansi = 2,
                                       int type = 5) {
    emu::VirtualTargetConfig t;
    t.target = static_cast<std::uint8_t>(target);
    t.profile.vendor = std::move(vendor);
    t.profile.product = std::move(product);
    t.profile.ansi_version = ansi;
    t.profile.peripheral_type = type;
    return t;
}

struct TestBus {
    std::shared_ptr<platform::DeviceNamespace> ns;
    std::shared_ptr<emu::VirtualBus> bus;
    // Created with the TestBus and handed to the backend, so Install can be called again and keep
    // one log across it.
    std::shared_ptr<RequestLog> log = std::make_shared<RequestLog>();

    explicit TestBus(const emu::VirtualBusConfig& config, const emu::VirtualBus::DriveFactory& factory = {}) {
        Install(config, factory);
    }
    explicit TestBus(const std::string& ini_text) { Install(ParseBusText(ini_text), {}); }
    // Clears the system namespace on destruction, so two TestBus objects alive at once would leave
    // the first without its bus once the second is gone.
    ~TestBus() { platform::SetSystemDeviceNamespace(nullptr); }

    // Calling Install again replaces both the namespace and the bus; earlier drives are no longer
    // reachable through the system namespace.
    void Install(const emu::VirtualBusConfig& config, const emu::VirtualBus::DriveFactory& factory) {
        ns = std::make_shared<platform::DeviceNamespace>();
        bus = std::make_shared<emu::VirtualBus>(config, factory);
        // Requests travel namespace, then the recording backend, then the virtual bus backend,
        // then the bus, so every unit opened through the namespace is logged.
        ns->AddBackend(std::make_shared<RecordingBackend>(std::make_shared<emu::VirtualBusBackend>(bus), log));
        platform::SetSystemDeviceNamespace(ns);
    }

    std::shared_ptr<emu::VirtualDrive> Drive(int target, int lun = 0) const {
        // Looks only on bus 0 of the virtual bus.
        return bus->Drive(0, static_cast<std::uint8_t>(target), static_cast<std::uint8_t>(lun));
    }
};

// A disc of `blocks` 2048-byte blocks for the media commands.
class TestMedium final : public emu::VirtualMedium {
public:
    explicit TestMedium(std::uint32_t blocks) : blocks_(blocks) {}
    // Reports the block count given to the constructor, unchanged.
    std::uint32_t BlockCount() const override { return blocks_; }

private:
    std::uint32_t blocks_;
};

}  // namespace vantrel::testing
