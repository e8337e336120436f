// The process's driver and the exported device-control call.
#include "vxd/device_io_control.h"

#include <memory>
#include <mutex>

#include "platform/device_namespace.h"
#include "vxd/io_supervisor.h"
#include "vxd/kvr_driver.h"

namespace vantrel::vxd {
namespace {

// The namespace is kept so that the next call can tell whether it was replaced. ios is declared
// before driver so that the driver, which was given a reference to the supervisor, is destroyed
// first.
struct LoadedDriver {
    std::shared_ptr<platform::DeviceNamespace> ns;
    std::unique_ptr<IoSupervisor> ios;
    std::unique_ptr<CKvrDriver> driver;
};

// g_mutex guards g_loaded. The namespace is read before the mutex is taken.
std::mutex g_mutex;
std::shared_ptr<LoadedDriver> g_loaded;

// A load is shared until the system namespace object changes. Callers holding the old shared
// pointer keep using it until they drop it.
std::shared_ptr<LoadedDriver> CurrentDriver() {
    const auto ns = platform::SystemDeviceNamespace();
    std::lock_guard lock(g_mutex);
    if (!g_loaded || g_loaded->ns != ns) {
        auto loaded = std::make_shared<LoadedDriver>();
        loaded->ns = ns;
        loaded->ios = std::make_unique<IoSupervisor>(ns);
        loaded->driver = std::make_unique<CKvrDriver>(*loaded->ios);
        // A failed load, or no namespace at all, clears the current driver so that the next call
        // tries again.
        if (!ns || !loaded->driver->Load()) {
            g_loaded.reset();
            return nullptr;
        }
        // The rescan after loading configures the devices before the first control code is
        // answered.
        loaded->ios->Rescan();
        g_loaded = std::move(loaded);
    }
    return g_loaded;
}

}  // namespace
}  // namespace vantrel::vxd

extern "C" __attribute__((visibility("default"))) std::int32_t VxdDeviceIoControl(std::uint32_t code, void* buffer,
                                                                                  std::uint32_t length,
                                                                                  std::uint32_t* returned) {
    using namespace vantrel::vxd;
    const auto loaded = CurrentDriver();
    if (!loaded) return kvr_control::kFailed;
    // A scan begins with the adapter count: devices that came or went since are taken in first.
    if (code == kvr_control::kAdapterCount) loaded->ios->Rescan();
    // The answers are those of the driver, and a missing driver gives kFailed.
    return loaded->driver->DeviceControl(code, static_cast<std::uint8_t*>(buffer), length, returned);
}
