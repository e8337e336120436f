// Loading the KVR access library.
#include "devices/kvr_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "devices/transport_settings.h"

namespace vantrel::devices {

namespace {
// Guards g_folder and g_sink; g_shown is atomic and takes no lock.
std::mutex g_mutex;
std::filesystem::path g_folder;
KvrMessageSink g_sink;
// Set by the first failure and cleared only by ResetKvrMessageShown, so the missing-library
// message appears once per reset.
std::atomic<bool> g_shown{false};

// The /proc link to the running executable; a failed read or a relative result gives no folder.
std::optional<std::filesystem::path> ProgramFolder() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !self.is_absolute()) return std::nullopt;
    return self.parent_path();
}

// exchange lets exactly one caller through even when several fail at once. The sink is copied
// under the lock and called after its release, so a sink that calls SetKvrMessageSink does not
// deadlock on the non-recursive mutex.
void ShowMissing(const std::string& detail) {
    if (g_shown.exchange(true)) return;
    KvrMessageSink sink;
    {
        std::lock_guard lock(g_mutex);
        sink = g_sink;
    }
    if (sink) {
        sink(kKvrMissingMessage, detail);
    } else {
        std::fprintf(stderr, "%s\n%s\n", kKvrMissingMessage, detail.c_str());
    }
}

template <typename F>
F Resolve(void* handle, const char* name) {
    // dlsym gives null for a name the library does not export, so each resolved member may be null
    // and must be checked before it is called.
    return reinterpret_cast<F>(dlsym(handle, name));
}
}  // namespace

// Precedence: the folder from SetKvrLibraryFolder, then an absolute KvrFolder setting (a relative
// one is ignored), then the program's own folder.
std::optional<std::filesystem::path> KvrLibraryPath() {
    std::filesystem::path folder;
    {
        std::lock_guard lock(g_mutex);
        folder = g_folder;
    }
    if (folder.empty()) {
        const auto setting = MachineDeviceSetting("KvrFolder");
        if (setting && std::filesystem::path(*setting).is_absolute()) folder = *setting;
    }
    if (folder.empty()) {
        const auto program = ProgramFolder();
        if (!program) return std::nullopt;
        folder = *program;
    }
    return folder / kKvrLibraryName;
}

void SetKvrLibraryFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(g_mutex);
    // A relative folder clears the override, so lookup falls back to the setting and the program
    // folder.
    g_folder = folder.is_absolute() ? folder : std::filesystem::path();
}

void SetKvrMessageSink(KvrMessageSink sink) {
    std::lock_guard lock(g_mutex);
    g_sink = std::move(sink);
}

bool KvrLibraryMissing() { return g_shown.load(); }

void ResetKvrMessageShown() { g_shown = false; }

std::shared_ptr<CKvrLibrary> CKvrLibrary::Load() {
    const auto path = KvrLibraryPath();
    if (!path) {
        ShowMissing("the program's own folder is not known");
        return nullptr;
    }
    // An absolute path: the loader takes exactly this file and never searches.
    void* handle = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        ShowMissing(why != nullptr ? why : path->string() + ": cannot be loaded");
        return nullptr;
    }
    return std::shared_ptr<CKvrLibrary>(new CKvrLibrary(handle));
}

CKvrLibrary::CKvrLibrary(void* handle) : handle_(handle) {
    send_command = Resolve<SendCommand>(handle, "SendASPI32Command");
    support_info = Resolve<SupportInfo>(handle, "GetASPI32SupportInfo");
    gain_exclusive_access = Resolve<RecordCall>(handle, "KVRGainExclusiveAccess");
    get_drive_letter = Resolve<RecordCall>(handle, "KVRGetDriveLetter");
    get_scsi_unit = Resolve<RecordCall>(handle, "KVRGetSCSIUnit");
}

// Afterwards the resolved function pointers point into unloaded code, so none may outlive this
// object.
CKvrLibrary::~CKvrLibrary() { dlclose(handle_); }

}  // namespace vantrel::devices
