// The device layer's machine settings and the choice of transport.
#include "devices/transport_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "devices/aspi_transport.h"
#include "devices/passthrough_transport.h"
#include "platform/ini_file.h"
#include "platform/lower_case.h"

namespace vantrel::devices {

namespace {
// Guards only `g_override`. The settings file read in `MachineDeviceSetting` happens outside this
// lock.
std::mutex g_mutex;
std::optional<TransportKind> g_override;

}  // namespace

// Loads the INI file again on every call, with nothing cached. The path comes from
// `VANTREL_MACHINE_INI` when that is set and non-empty, otherwise from the default path. A load
// error (whose text is discarded) gives nullopt, the same as a missing key.
std::optional<std::string> MachineDeviceSetting(const std::string& key) {
    const char* env = std::getenv("VANTREL_MACHINE_INI");
    const std::filesystem::path path = (env != nullptr && *env != '\0') ? env : "/etc/vantrel/machine.ini";
    std::string error;
    const auto ini = platform::IniFile::Load(path, &error);
    if (!ini) return std::nullopt;
    return ini->Get("Devices", key);
}

std::optional<TransportKind> ParseTransportKind(const std::string& text) {
    const std::string lower = platform::LowerCase(text);
    if (lower == "aspi") return TransportKind::kAspi;
    if (lower == "passthrough") return TransportKind::kPassThrough;
    return std::nullopt;
}

void SetTransportKindOverride(std::optional<TransportKind> kind) {
    std::lock_guard lock(g_mutex);
    g_override = kind;
}

// A process-wide override wins without touching the file. Otherwise the [Devices] Transport value
// is used. A missing file, a missing key or unrecognised text (for example "scsi") all fall back
// to pass-through, while "ASPI" gives kAspi because the parse lower-cases first.
TransportKind TransportKindSetting() {
    {
        // The lock is held only to read the override, so the slower file read below does not block
        // `SetTransportKindOverride`.
        std::lock_guard lock(g_mutex);
        if (g_override) return *g_override;
    }
    const auto value = MachineDeviceSetting("Transport");
    const auto kind = value ? ParseTransportKind(*value) : std::nullopt;
    return kind.value_or(TransportKind::kPassThrough);
}

// Only kAspi selects ASPI, and that transport never receives the namespace. Every other kind gets
// pass-through, which takes ownership of `ns`.
std::unique_ptr<CSCSITransport> CreateTransport(TransportKind kind, std::shared_ptr<platform::DeviceNamespace> ns) {
    if (kind == TransportKind::kAspi) return std::make_unique<CAspiTransport>();
    return std::make_unique<CPassThroughTransport>(std::move(ns));
}

}  // namespace vantrel::devices
