// Fuzz target: the driver's device-control entry. The first four bytes pick the code (the
// seven codes, open and close, and any other), the next two the buffer length the caller
// claims (up to the bytes given, or more: a short buffer); the rest is the buffer. The
// driver serves two CD devices of a small stand-in adapter, and the handle table holds a
// buffer and a completion entry that execute blocks may name.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/aspi_blocks.h"
#include "platform/device_namespace.h"
#include "platform/handle_table.h"
#include "vxd/io_supervisor.h"
#include "vxd/kvr_driver.h"

namespace {

using namespace vantrel;

class StandInHandle final : public platform::DeviceHandle {
public:
    ~StandInHandle() override { JoinWorker(); }
    std::optional<std::vector<std::uint8_t>> GetInquiryData(std::size_t reply_size) override {
        std::vector<platform::AdapterUnitRecord> units(2);
        units[1].target = 3;
        return platform::BuildAdapterInquiryData(1, units, reply_size);
    }
    std::optional<platform::ScsiAddressReply> GetAddress() override { return std::nullopt; }
    void PassThroughBlocking(platform::PassThroughBlock& block, std::uint8_t* data,
                             platform::PassThroughOutcome& outcome) override {
        outcome = platform::PassThroughOutcome();
        outcome.system_ok = true;
        if (block.Cdb()[0] == 0x12 && data != nullptr && block.DataTransferLength() > 0) data[0] = 5;
        if (block.Cdb()[0] == 0x00) {
            block.SetScsiStatus(2);
            block.Sense()[0] = 0x70;
        }
    }
};

class StandInBackend final : public platform::DeviceBackend {
public:
    int PortCount() override { return 1; }
    std::vector<std::string> ListDeviceNames() override { return {}; }
    std::unique_ptr<platform::DeviceHandle> OpenPort(int port) override {
        return port == 0 ? std::make_unique<StandInHandle>() : nullptr;
    }
    std::unique_ptr<platform::DeviceHandle> OpenDevice(std::string_view, bool) override { return nullptr; }
};

struct Loaded {
    std::unique_ptr<vxd::IoSupervisor> ios;
    std::unique_ptr<vxd::CKvrDriver> driver;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(4096);
    std::vector<std::uint8_t> block = std::vector<std::uint8_t>(platform::aspi::kExecuteSize);
    platform::CompletionEvent done;
    platform::aspi::Completion completion{&done, nullptr};
    std::uint32_t buffer_handle = 0;
    std::uint32_t completion_handle = 0;

    Loaded() {
        auto ns = std::make_shared<platform::DeviceNamespace>();
        ns->AddBackend(std::make_shared<StandInBackend>());
        ios = std::make_unique<vxd::IoSupervisor>(ns);
        driver = std::make_unique<vxd::CKvrDriver>(*ios);
        driver->Load();
        ios->Rescan();
        completion.block = block.data();
        buffer_handle = platform::ProcessHandleTable().Add(buffer.data(), buffer.size(), platform::HandleKind::kBuffer);
        completion_handle =
            platform::ProcessHandleTable().Add(&completion, sizeof completion, platform::HandleKind::kCompletion);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Loaded loaded;
    if (size < 6) return 0;
    std::uint32_t code = 0;
    std::memcpy(&code, data, 4);
    // Mostly the codes the driver knows, sometimes any other.
    if ((code & 0x80000000u) == 0) code %= 9;
    const std::uint32_t claimed = static_cast<std::uint32_t>(data[4] | (data[5] << 8));
    std::vector<std::uint8_t> buffer(data + 6, data + size);
    // The buffer the caller really has is never shorter than the length it claims; a claim
    // beyond the bytes given becomes a buffer padded with zeros.
    if (buffer.size() < claimed) buffer.resize(claimed, 0);
    std::uint32_t returned = 0;
    loaded.done.Reset();
    const std::int32_t answer =
        loaded.driver->DeviceControl(code, buffer.empty() ? nullptr : buffer.data(), claimed, &returned);
    if (answer == vxd::kvr_control::kPending) loaded.done.WaitFor(std::chrono::seconds(5));
    return 0;
}
