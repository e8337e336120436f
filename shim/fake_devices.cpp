// The made-up device nodes and sysfs entries of the shim and the virtual drives behind them.
#include "shim/fake_devices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "emu/mmc/mmc_media.h"
#include "emu/virtual_bus.h"

namespace vantrel::shim {

namespace {

// The flag marks calls made by the shim itself on this thread; InsideShim saves and restores it,
// so nested scopes leave it as they found it.
thread_local bool t_inside = false;

std::mutex g_config_mutex;
std::mutex g_bus_mutex;
std::shared_ptr<emu::VirtualBus> g_bus;
// Remembers a failed load, so later calls report no drive without reading the configuration again.
bool g_bus_failed = false;
// One lock per drive: commands from several threads (or handles) of the program reach a drive
// one at a time, as they do through a real host adapter.
std::map<int, std::unique_ptr<std::mutex>> g_drive_locks;

// The kernel's sysfs text of an INQUIRY field: the bytes as the drive sends them, blank padded.
std::string InquiryField(const std::vector<std::uint8_t>& inquiry, std::size_t offset, std::size_t length) {
    std::string text;
    // Positions past the end of the INQUIRY data, and bytes that are not printable ASCII, become
    // blanks. The vendor field is therefore always 8 characters plus a newline.
    for (std::size_t i = offset; i < offset + length; ++i)
        text.push_back(i < inquiry.size() && inquiry[i] >= 0x20 && inquiry[i] < 0x7F ? static_cast<char>(inquiry[i]) : ' ');
    return text + "\n";
}

bool RealPathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;  // inside the shim: the real call
}

}  // namespace

InsideShim::InsideShim() : was_(t_inside) { t_inside = true; }
InsideShim::~InsideShim() { t_inside = was_; }
bool InsideShim::Active() { return t_inside; }

void ShimLog(const std::string& line) {
    const char* file = std::getenv("VANTREL_DEVSHIM_LOG");
    // Logging is off when the variable is unset or empty.
    if (file == nullptr || *file == '\0') return;
    // Marks the open and write below as the shim's own, so they go to the real log file.
    InsideShim inside;
    const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string text = "vantrel-devshim[" + std::to_string(::getpid()) + "]: " + line + "\n";
    // The log is best effort: a short or failed write is ignored.
    [[maybe_unused]] const auto written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

FakeDevices& FakeDevices::Get() {
    // Leaked on purpose of the code shown: no destructor runs at exit, so calls arriving late in
    // shutdown still find it.
    static FakeDevices* devices = new FakeDevices();  // never destroyed: used until the program's last call
    return *devices;
}

bool FakeDevices::MaybeFake(const char* path) {
    // Only a prefix test: "/sysroot" or "/devices" pass too, so callers still have to find an
    // exact node or entry.
    return path != nullptr && (std::strncmp(path, "/dev", 4) == 0 || std::strncmp(path, "/sys", 4) == 0);
}

void FakeDevices::Configure() {
    std::lock_guard lock(g_config_mutex);
    // Runs once under the config mutex, and configured_ is set only after every entry is built.
    if (configured_) return;
    InsideShim inside;
    std::string error;
    const auto config = emu::LoadVirtualBusConfig(&error);
    // Without a configuration, the host and the folder entries are still made, just with no drives
    // in them.
    if (!config) ShimLog("virtual bus: " + error + " (no drives)");
    // The first host number the system does not use.
    while (RealPathExists("/sys/class/scsi_host/host" + std::to_string(host_))) ++host_;
    const std::string host = std::to_string(host_);
    auto& dev = entries_["/dev"];
    dev.folder = true;
    auto& hosts = entries_["/sys/class/scsi_host"];
    hosts.folder = true;
    hosts.names.push_back("host" + host);
    auto& host_folder = entries_["/sys/class/scsi_host/host" + host];
    host_folder.folder = true;
    host_folder.names = {"proc_name", "unique_id"};
    entries_["/sys/class/scsi_host/host" + host + "/proc_name"] = {false, "vantrel\n", {}};
    // unique_id is one more than the host number, e.g. 1 for host0.
    entries_["/sys/class/scsi_host/host" + host + "/unique_id"] = {false, std::to_string(host_ + 1) + "\n", {}};
    entries_["/sys/bus/scsi"] = {true, {}, {"devices"}};
    auto& units = entries_["/sys/bus/scsi/devices"];
    units.folder = true;
    if (config) {
        for (const auto& t : config->targets) {
            // Targets on other buses or LUNs get no node and no sysfs unit.
            if (t.bus != 0 || t.lun != 0) continue;  // the nodes name targets of the first bus
            const int n = t.target;
            // Uses the Linux device numbers: char major 21 for sg and block major 11 for sr, with
            // the target as the minor.
            nodes_.push_back({NodeKind::kGeneric, n, "/dev/sg" + std::to_string(n), makedev(21, n)});
            dev.names.push_back("sg" + std::to_string(n));
            // Peripheral type 5 is a CD/DVD device, so only such targets get an sr node besides
            // the sg one.
            if (t.profile.peripheral_type == 5) {
                nodes_.push_back({NodeKind::kCdrom, n, "/dev/sr" + std::to_string(n), makedev(11, n)});
                dev.names.push_back("sr" + std::to_string(n));
            }
            // The unit name is host:channel:target:lun with channel and LUN 0, e.g. "3:0:2:0".
            const std::string unit = host + ":0:" + std::to_string(n) + ":0";
            units.names.push_back(unit);
            const std::string folder = "/sys/bus/scsi/devices/" + unit;
            entries_[folder] = {true, {}, {"type", "vendor", "model", "rev"}};
            const auto inquiry = t.profile.InquiryBytes();
            entries_[folder + "/type"] = {false, std::to_string(t.profile.peripheral_type) + "\n", {}};
            // Vendor is INQUIRY bytes 8-15, model bytes 16-31 and revision bytes 32-35.
            entries_[folder + "/vendor"] = {false, InquiryField(inquiry, 8, 8), {}};
            entries_[folder + "/model"] = {false, InquiryField(inquiry, 16, 16), {}};
            entries_[folder + "/rev"] = {false, InquiryField(inquiry, 32, 4), {}};
        }
    }
    configured_ = true;
}

const FakeNode* FakeDevices::Node(const std::string& path) {
    // Every lookup configures lazily, so the first call from any entry point builds the tables.
    Configure();
    for (const auto& n : nodes_)
        if (n.path == path) return &n;
    return nullptr;
}

const FakeNode* FakeDevices::NodeOfTarget(NodeKind kind, int target) {
    Configure();
    for (const auto& n : nodes_)
        if (n.kind == kind && n.target == target) return &n;
    return nullptr;
}

const FakeEntry* FakeDevices::Entry(const std::string& path) {
    Configure();
    const auto it = entries_.find(path);
    return it == entries_.end() ? nullptr : &it->second;
}

int FakeDevices::HostNumber() {
    Configure();
    return host_;
}

bool FakeDevices::OpenBus() {
    Configure();
    std::lock_guard lock(g_bus_mutex);
    // The configuration is loaded again here, apart from Configure, and the bus is built only
    // once.
    if (g_bus) return true;
    if (g_bus_failed) return false;
    InsideShim inside;
    std::string error;
    const auto config = emu::LoadVirtualBusConfig(&error);
    if (!config) {
        ShimLog("virtual bus: " + error);
        g_bus_failed = true;
        return false;
    }
    g_bus = std::make_shared<emu::VirtualBus>(
        *config, [](const emu::VirtualTargetConfig& t) { return emu::CreateVirtualDrive(t.profile, t.disc); });
    for (const auto& s : g_bus->Slots()) {
        if (!s.drive->DiscProblem().empty()) ShimLog(s.name + ": " + s.drive->DiscProblem());
        // try_emplace leaves an existing lock in place, so each target keeps a single mutex.
        g_drive_locks.try_emplace(s.target, std::make_unique<std::mutex>());
    }
    return true;
}

ShimAnswer FakeDevices::Run(int target, const emu::VirtualCommand& command, std::chrono::milliseconds timeout) {
    ShimAnswer answer;
    if (!OpenBus()) {
        answer.no_drive = true;
        return answer;
    }
    // Only bus 0 and LUN 0 are addressed, matching the targets that received nodes.
    const auto drive = g_bus->Drive(0, static_cast<std::uint8_t>(target), 0);
    if (!drive) {
        answer.no_drive = true;
        return answer;
    }
    InsideShim inside;
    std::lock_guard lock(*g_drive_locks.at(target));
    emu::CancelToken cancel;
    // The caller's timeout is capped by the bus's own answer bound.
    answer.result = drive->Execute(command, cancel, std::min(timeout, g_bus->AnswerBound()));
    // Detects CHECK CONDITION with sense key ILLEGAL REQUEST and additional sense code 20h
    // (invalid operation code), and only logs it; the answer goes back unchanged.
    if (answer.result.kind == emu::VirtualResult::Kind::kAnswered && answer.result.status == 2 &&
        (answer.result.sense[2] & 0x0F) == 0x05 && answer.result.sense[12] == 0x20) {
        char op[8];
        // Formats the operation code as two hex digits, e.g. "5A".
        std::snprintf(op, sizeof op, "%02X", command.Op());
        // Operation codes C0-FF belong to each vendor: programs probe other vendors' commands
        // and a generic MMC drive refuses them, as ours do. Any other refused code is one the
        // virtual drives lack.
        const bool vendor = command.Op() >= 0xC0;
        ShimLog((vendor ? "refused vendor command " : "unknown command ") + std::string(op) + " sent to target " +
                std::to_string(target));
    }
    return answer;
}

}  // namespace vantrel::shim
