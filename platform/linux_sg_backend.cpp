// Linux SCSI generic backend of the device namespace.
#include "platform/linux_sg_backend.h"

#include <fcntl.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace vantrel::platform {

namespace {

// Numbered entries "<prefix>N" of a folder, in numeric order.
std::vector<std::pair<int, std::string>> NumberedEntries(const std::filesystem::path& folder, std::string_view prefix) {
    // Names that are only the prefix, or whose tail is not wholly digits, or that parse negative
    // or out of int range, are skipped; with prefix "sg", "sg12" gives (12, path) while "sg",
    // "sg1a" and "sg-1" are dropped.
    std::vector<std::pair<int, std::string>> out;
    std::error_code ec;
    // A folder that cannot be opened, or an error partway through, ends the scan with what was
    // gathered and reports nothing, so a missing sysfs folder simply gives no entries.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        int number = 0;
        const char* first = name.data() + prefix.size();
        const char* last = name.data() + name.size();
        auto [ptr, err] = std::from_chars(first, last, number);
        if (err != std::errc() || ptr != last || number < 0) continue;
        out.emplace_back(number, it->path().string());
    }
    // Sorting the pairs orders them by number first, so "sg10" comes after "sg2" rather than
    // before it as name order would put it.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

LinuxSgSystem::LinuxSgSystem(std::filesystem::path sys_root, std::filesystem::path dev_root)
    : sys_root_(std::move(sys_root)), dev_root_(std::move(dev_root)) {}

// A host's position in this ascending list is the port index that OpenPort takes and GetAddress
// reports, so both rely on the same order.
std::vector<int> LinuxSgSystem::HostNumbers() {
    std::vector<int> hosts;
    for (const auto& [n, _] : NumberedEntries(sys_root_ / "class" / "scsi_host", "host")) hosts.push_back(n);
    return hosts;
}

std::vector<std::string> LinuxSgSystem::DeviceNodes() {
    std::vector<std::string> nodes;
    // The sr nodes come before the sg nodes, and SgPortHandle::Nodes relies on that to keep the sr
    // path when both nodes name one device.
    for (const auto& [_, path] : NumberedEntries(dev_root_, "sr")) nodes.push_back(path);
    for (const auto& [_, path] : NumberedEntries(dev_root_, "sg")) nodes.push_back(path);
    return nodes;
}

int LinuxSgSystem::Open(const std::string& path, bool write_access) {
    // O_NONBLOCK keeps the open from blocking on the device, and O_CLOEXEC keeps the descriptor
    // out of child processes.
    return ::open(path.c_str(), (write_access ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
}

void LinuxSgSystem::Close(int fd) {
    // Negative descriptors, which Open returns on failure, are ignored, so callers may close
    // without checking.
    if (fd >= 0) ::close(fd);
}

std::optional<SgScsiId> LinuxSgSystem::GetScsiId(int fd) {
    struct sg_scsi_id id{};
    // Nodes of the generic driver answer this request directly with all five fields.
    if (::ioctl(fd, SG_GET_SCSI_ID, &id) == 0) return SgScsiId{id.host_no, id.channel, id.scsi_id, id.lun, id.scsi_type};
    // The CD-ROM class driver's nodes (/dev/sr*) do not know the generic driver's request;
    // they answer the older id/LUN request: id, LUN, channel and host in one word (8 bits
    // each) and the host number on its own.
    struct {
        int dev_id;
        int host_unique_id;
    } idlun{};
    int host = 0;
    if (::ioctl(fd, SCSI_IOCTL_GET_IDLUN, &idlun) != 0 || ::ioctl(fd, SCSI_IOCTL_GET_BUS_NUMBER, &host) != 0)
        return std::nullopt;
    // For example, dev_id 0x00020103 gives channel 2, target 3 and LUN 1; the top byte is not
    // read, because the host comes from the separate bus-number request.
    const auto word = static_cast<std::uint32_t>(idlun.dev_id);
    return SgScsiId{host, static_cast<int>((word >> 16) & 0xFF), static_cast<int>(word & 0xFF),
                    static_cast<int>((word >> 8) & 0xFF), 5};
}

int LinuxSgSystem::SgIo(int fd, sg_io_hdr& header) {
    // A failed ioctl that leaves errno at 0 is still reported, as EIO, so a return of 0 always
    // means the call succeeded.
    if (::ioctl(fd, SG_IO, &header) != 0) return errno != 0 ? errno : EIO;
    return 0;
}

void RunSgIo(LinuxSgSystem& system, int fd, PassThroughBlock& block, std::uint8_t* data, PassThroughOutcome& outcome) {
    // The outcome is reset first so that nothing from an earlier request survives a failing call.
    outcome = PassThroughOutcome();
    sg_io_hdr_t header{};
    std::uint8_t cdb[PassThroughBlock::kCdbCapacity];
    // The CDB is copied at full capacity and cmd_len is clamped to that buffer, so a CdbLength
    // larger than the buffer cannot make the driver read past it.
    std::memcpy(cdb, block.Cdb(), sizeof cdb);
    // Sense is gathered locally and copied into the block only after the call, limited to the byte
    // count the driver reports writing.
    std::uint8_t sense[PassThroughBlock::kSenseLength] = {};
    header.interface_id = 'S';
    header.cmd_len = static_cast<unsigned char>(std::min<std::size_t>(block.CdbLength(), sizeof cdb));
    header.cmdp = cdb;
    header.mx_sb_len = sizeof sense;
    header.sbp = sense;
    header.dxfer_len = block.DataTransferLength();
    header.dxferp = header.dxfer_len > 0 ? data : nullptr;
    switch (block.DataIn()) {
        case PassThroughBlock::kDataOut: header.dxfer_direction = SG_DXFER_TO_DEV; break;
        case PassThroughBlock::kDataIn: header.dxfer_direction = SG_DXFER_FROM_DEV; break;
        default: header.dxfer_direction = SG_DXFER_NONE; break;
    }
    // Whatever direction the block asks for becomes none when there is nothing to transfer, which
    // matches the null data pointer set above.
    if (header.dxfer_len == 0) header.dxfer_direction = SG_DXFER_NONE;
    header.timeout = block.TimeOutValue() * 1000u;  // 86,400,000 ms
    const int error = system.SgIo(fd, header);
    // On an ioctl failure only system_ok and system_error are set, and the block's status and
    // sense are left as they were.
    if (error != 0) {
        outcome.system_ok = false;
        outcome.system_error = error;
        return;
    }
    outcome.system_ok = true;
    outcome.host_status = static_cast<std::uint8_t>(header.host_status);
    // The sense-present flag of the driver status is not a failure; its low bits are.
    outcome.driver_status = static_cast<std::uint8_t>(header.driver_status & 0x07);
    outcome.timed_out = (header.driver_status & 0x07) == 0x06 || header.host_status == 0x03;
    // The residual is the number of requested bytes that were not transferred.
    outcome.residual = header.resid;
    block.SetScsiStatus(header.status);
    std::memcpy(block.Sense(), sense, std::min<std::size_t>(header.sb_len_wr, sizeof sense));
}

namespace {

class SgDeviceHandle final : public DeviceHandle {
public:
    // The host list is taken when the node is opened, and GetAddress maps the node's host number
    // to its index in that list, so the port this handle reports stays fixed.
    SgDeviceHandle(std::shared_ptr<LinuxSgSystem> system, int fd, std::vector<int> hosts)
        : system_(std::move(system)), fd_(fd), hosts_(std::move(hosts)) {}
    ~SgDeviceHandle() override {
        // The worker is joined before the descriptor is closed, so the close is the last use of
        // fd_.
        JoinWorker();
        system_->Close(fd_);
    }

    // A single device node gives no adapter inquiry data; only the port handle builds it.
    std::optional<std::vector<std::uint8_t>> GetInquiryData(std::size_t) override { return std::nullopt; }

    std::optional<ScsiAddressReply> GetAddress() override {
        const auto id = system_->GetScsiId(fd_);
        if (!id) return std::nullopt;
        const auto it = std::find(hosts_.begin(), hosts_.end(), id->host);
        // A host missing from the list, or any address part above 255, gives no address because
        // the reply fields are single bytes.
        if (it == hosts_.end() || id->channel > 255 || id->id > 255 || id->lun > 255) return std::nullopt;
        ScsiAddressReply reply;
        // With hosts {0, 2, 5}, a node on host 5 reports port 2.
        reply.port = static_cast<std::uint8_t>(it - hosts_.begin());
        reply.path = static_cast<std::uint8_t>(id->channel);
        reply.target = static_cast<std::uint8_t>(id->id);
        reply.lun = static_cast<std::uint8_t>(id->lun);
        return reply;
    }

    void PassThroughBlocking(PassThroughBlock& block, std::uint8_t* data, PassThroughOutcome& outcome) override {
        RunSgIo(*system_, fd_, block, data, outcome);
    }

private:
    std::shared_ptr<LinuxSgSystem> system_;
    int fd_;
    std::vector<int> hosts_;
};

// A host adapter: lists the devices of one host, and carries requests to the node of the
// addressed device (devices not claimed by a class driver are reached this way).
class SgPortHandle final : public DeviceHandle {
public:
    SgPortHandle(std::shared_ptr<LinuxSgSystem> system, int host) : system_(std::move(system)), host_(host) {}
    ~SgPortHandle() override { JoinWorker(); }

    struct Node {
        std::string path;
        SgScsiId id;
        // True when an sr node names this address, meaning the CD-ROM class driver holds the
        // device.
        bool claimed = false;
    };

    // The nodes are found again on each call by opening every node read-only and asking for its
    // address; nodes that fail to open or answer, or that sit on another host, are left out.
    std::vector<Node> Nodes() {
        std::vector<Node> nodes;
        for (const auto& path : system_->DeviceNodes()) {
            const int fd = system_->Open(path, false);
            if (fd < 0) continue;
            const auto id = system_->GetScsiId(fd);
            system_->Close(fd);
            if (!id || id->host != host_) continue;
            const bool sr = std::filesystem::path(path).filename().string().rfind("sr", 0) == 0;
            auto same = std::find_if(nodes.begin(), nodes.end(), [&](const Node& n) {
                return n.id.channel == id->channel && n.id.id == id->id && n.id.lun == id->lun;
            });
            // A duplicate channel/target/LUN keeps the path seen first, which is the sr node
            // because DeviceNodes lists those first, and only merges the claimed flag.
            if (same != nodes.end()) {
                same->claimed = same->claimed || sr;
                continue;
            }
            nodes.push_back(Node{path, *id, sr});
        }
        return nodes;
    }

    std::optional<std::vector<std::uint8_t>> GetInquiryData(std::size_t reply_size) override {
        std::vector<AdapterUnitRecord> units;
        // The bus count starts at 1 and rises to the highest channel plus one, so devices on
        // channels 0 and 3 give 4 buses.
        int buses = 1;
        for (const auto& n : Nodes()) {
            if (n.id.channel > 255 || n.id.id > 255 || n.id.lun > 255) continue;
            AdapterUnitRecord r;
            r.path = static_cast<std::uint8_t>(n.id.channel);
            r.target = static_cast<std::uint8_t>(n.id.id);
            r.lun = static_cast<std::uint8_t>(n.id.lun);
            r.claimed = n.claimed;
            units.push_back(r);
            buses = std::max(buses, n.id.channel + 1);
        }
        return BuildAdapterInquiryData(buses, units, reply_size);
    }

    std::optional<ScsiAddressReply> GetAddress() override { return std::nullopt; }

    // Each request rescans the nodes, then opens the matching one read-write for this request only
    // and closes it afterward.
    void PassThroughBlocking(PassThroughBlock& block, std::uint8_t* data, PassThroughOutcome& outcome) override {
        outcome = PassThroughOutcome();
        for (const auto& n : Nodes()) {
            if (n.id.channel != block.PathId() || n.id.id != block.TargetId() || n.id.lun != block.Lun()) continue;
            const int fd = system_->Open(n.path, true);
            if (fd < 0) {
                // A failed open leaves system_ok false and reports errno.
                outcome.system_error = errno;
                return;
            }
            RunSgIo(*system_, fd, block, data, outcome);
            system_->Close(fd);
            return;
        }
        // An address with no node counts as a completed call carrying a host status, not as a
        // system failure.
        outcome.system_ok = true;
        outcome.host_status = 0x01;  // no device at the address
    }

private:
    std::shared_ptr<LinuxSgSystem> system_;
    int host_;
};

}  // namespace

LinuxSgBackend::LinuxSgBackend(std::shared_ptr<LinuxSgSystem> system) : system_(std::move(system)) {}

// The hosts are counted afresh on each call, so the count follows hosts that appear or disappear.
int LinuxSgBackend::PortCount() { return static_cast<int>(system_->HostNumbers().size()); }

std::vector<std::string> LinuxSgBackend::ListDeviceNames() { return system_->DeviceNodes(); }

std::unique_ptr<DeviceHandle> LinuxSgBackend::OpenPort(int port) {
    const auto hosts = system_->HostNumbers();
    // The port indexes the current ascending host list, and a port outside that list gives no
    // handle.
    if (port < 0 || port >= static_cast<int>(hosts.size())) return nullptr;
    return std::make_unique<SgPortHandle>(system_, hosts[static_cast<std::size_t>(port)]);
}

std::unique_ptr<DeviceHandle> LinuxSgBackend::OpenDevice(std::string_view name, bool write_access) {
    // The name is opened as a path exactly as given; it is not checked against ListDeviceNames.
    const std::string path(name);
    const int fd = system_->Open(path, write_access);
    if (fd < 0) return nullptr;
    return std::make_unique<SgDeviceHandle>(system_, fd, system_->HostNumbers());
}

}  // namespace vantrel::platform
