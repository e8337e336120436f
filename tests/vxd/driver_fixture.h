// Test helpers for the ATAPI access driver: a virtual bus whose drives can come and go, the
// driver loaded over it, and the device-control records built field by field.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/aspi_blocks.h"
#include "platform/device_namespace.h"
#include "tests/devices/virtual_bus_fixture.h"
#include "vxd/io_supervisor.h"
#include "vxd/kvr_driver.h"

namespace vantrel::testing {

// A backend that can be unplugged: while it is away it has no ports and no names.
class PluggableBackend final : public platform::DeviceBackend {
public:
    explicit PluggableBackend(std::shared_ptr<platform::DeviceBackend> inner) : inner_(std::move(inner)) {}
    void SetPresent(bool present) { present_ = present; }
    int PortCount() override { return present_ ? inner_->PortCount() : 0; }
    std::vector<std::string> ListDeviceNames() override {
        return present_ ? inner_->ListDeviceNames() : std::vector<std::string>();
    }
    std::unique_ptr<platform::DeviceHandle> OpenPort(int port) override {
        return present_ ? inner_->OpenPort(port) : nullptr;
    }
    std::unique_ptr<platform::DeviceHandle> OpenDevice(std::string_view name, bool write_access) override {
        return present_ ? inner_->OpenDevice(name, write_access) : nullptr;
    }

private:
    std::shared_ptr<platform::DeviceBackend> inner_;
    std::atomic<bool> present_{true};
};

// Extra names the system lists for a device of the inner backend (a second logical drive).
class AliasBackend final : public platform::DeviceBackend {
public:
    AliasBackend(std::shared_ptr<platform::DeviceBackend> inner, std::vector<std::pair<std::string, std::string>> aliases)
        : inner_(std::move(inner)), aliases_(std::move(aliases)) {}
    int PortCount() override { return inner_->PortCount(); }
    std::vector<std::string> ListDeviceNames() override {
        auto names = inner_->ListDeviceNames();
        for (const auto& [alias, _] : aliases_) names.push_back(alias);
        return names;
    }
    std::unique_ptr<platform::DeviceHandle> OpenPort(int port) override { return inner_->OpenPort(port); }
    std::unique_ptr<platform::DeviceHandle> OpenDevice(std::string_view name, bool write_access) override {
        for (const auto& [alias, real] : aliases_)
            if (alias == name) return inner_->OpenDevice(real, write_access);
        return inner_->OpenDevice(name, write_access);
    }

private:
    std::shared_ptr<platform::DeviceBackend> inner_;
    std::vector<std::pair<std::string, std::string>> aliases_;
};

// Exclusive-use marks are machine-wide: each test process keeps its own in a runtime folder
// of its own, so that tests running side by side never hold each other's drives. A process
// started by a test keeps the folder it was given.
inline void UseOwnRuntimeFolder() {
    if (std::getenv("VANTREL_TEST_KVR_HOLDER") != nullptr) return;
    const std::string folder = std::string(VANTREL_TEST_HOME) + "/run/" + std::to_string(::getpid());
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

inline std::shared_ptr<emu::VirtualBusBackend> BusBackend(const std::string& ini_text) {
    return std::make_shared<emu::VirtualBusBackend>(std::make_shared<emu::VirtualBus>(ParseBusText(ini_text)));
}

// The driver loaded over a namespace of its own.
struct LoadedDriver {
    std::unique_ptr<vxd::IoSupervisor> ios;
    std::unique_ptr<vxd::CKvrDriver> driver;

    explicit LoadedDriver(std::shared_ptr<platform::DeviceNamespace> ns)
        : ios((UseOwnRuntimeFolder(), std::make_unique<vxd::IoSupervisor>(std::move(ns)))), driver(std::make_unique<vxd::CKvrDriver>(*ios)) {
        EXPECT_TRUE(driver->Load());
        ios->Rescan();
    }
    ~LoadedDriver() {
        driver.reset();
        ios.reset();
    }
    std::int32_t Control(std::uint32_t code, std::vector<std::uint8_t>& record, std::uint32_t* returned = nullptr) {
        std::uint32_t ignored = 0;
        return driver->DeviceControl(code, record.data(), static_cast<std::uint32_t>(record.size()),
                                     returned != nullptr ? returned : &ignored);
    }
};

inline std::vector<std::uint8_t> Record(std::size_t size, std::initializer_list<std::uint32_t> fields) {
    std::vector<std::uint8_t> r(size, 0);
    std::size_t offset = 0;
    for (const auto f : fields) {
        platform::aspi::Put32(r.data(), offset, f);
        offset += 4;
    }
    return r;
}

inline std::uint32_t Field(const std::vector<std::uint8_t>& r, std::size_t offset) {
    return platform::aspi::Get32(r.data(), offset);
}

}  // namespace vantrel::testing
