// The Linux SCSI generic backend. Listing hosts and nodes from a sysfs-like tree, the
// mapping of hosts, nodes and SG_IO results onto the namespace through a scripted system
// (these machines have no SCSI), and the failure paths on real nodes (/dev/null, a
// regular file, a FIFO), which must end in status 4 or 6 without a hang.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <scsi/sg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/adapter_inquiry.h"
#include "devices/passthrough_transport.h"
#include "devices/scsi_unit.h"
#include "platform/linux_sg_backend.h"

namespace vantrel::devices {
namespace {

namespace fs = std::filesystem;
using platform::LinuxSgBackend;
using platform::LinuxSgSystem;
using platform::SgScsiId;

// A scratch sys/dev tree under the build directory; the process id in its name keeps concurrent
// runs apart. The constructor wipes leftovers before creating the directories, and the destructor
// removes the tree through an error_code so it never throws.
class TempTree {
public:
    explicit TempTree(const std::string& name)
        : root_(fs::path(VANTREL_BINARY_DIR) / "test-home" / "linux-sg" / (name + "-" + std::to_string(::getpid()))) {
        fs::remove_all(root_);
        fs::create_directories(Sys() / "class" / "scsi_host");
        fs::create_directories(Dev());
    }
    ~TempTree() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path Sys() const { return root_ / "sys"; }
    fs::path Dev() const { return root_ / "dev"; }
    // Each directory made here is a host entry for the lister.
    void Host(const std::string& name) const { fs::create_directories(Sys() / "class" / "scsi_host" / name); }
    // A regular file, not a device node, which is enough for listing and for the open-failure
    // paths.
    void File(const std::string& name) const { std::ofstream(Dev() / name) << "not a device"; }
    void Link(const std::string& name, const fs::path& to) const { fs::create_symlink(to, Dev() / name); }
    // On failure the ASSERT only leaves this helper; the calling test goes on and fails later.
    void Fifo(const std::string& name) const { ASSERT_EQ(::mkfifo((Dev() / name).c_str(), 0600), 0); }

private:
    fs::path root_;
};

// Only "host" followed by digits counts, and hosts sort numerically, so 12 comes after 3. Nodes
// are listed sr first, then sg, each numerically, with sda, srX and a bare sr skipped. The three
// hosts become ports 0 to 2, so port 3 does not exist.
TEST(LinuxSg, HostsAndNodesInNumericOrder) {
    TempTree tree("listing");
    for (const char* h : {"host3", "host0", "host12", "hostX", "host", "host-1"}) tree.Host(h);
    for (const char* n : {"sr10", "sr2", "sr0", "sg1", "sg0", "sda", "srX", "sr"}) tree.File(n);
    LinuxSgSystem system(tree.Sys(), tree.Dev());
    EXPECT_EQ(system.HostNumbers(), (std::vector<int>{0, 3, 12}));
    const auto d = tree.Dev().string();
    EXPECT_EQ(system.DeviceNodes(),
              (std::vector<std::string>{d + "/sr0", d + "/sr2", d + "/sr10", d + "/sg0", d + "/sg1"}));
    LinuxSgBackend backend(std::make_shared<LinuxSgSystem>(tree.Sys(), tree.Dev()));
    EXPECT_EQ(backend.PortCount(), 3);
    EXPECT_EQ(backend.OpenPort(3), nullptr);
}

// Nodes must be opened non-blocking, read-write when asked for write access and read-only
// otherwise.
TEST(LinuxSg, NodesAreOpenedWithoutBlocking) {
    LinuxSgSystem system;
    for (bool write : {true, false}) {
        const int fd = system.Open("/dev/null", write);
        ASSERT_GE(fd, 0);
        const int flags = ::fcntl(fd, F_GETFL);
        EXPECT_NE(flags & O_NONBLOCK, 0);
        EXPECT_EQ(flags & O_ACCMODE, write ? O_RDWR : O_RDONLY);
        system.Close(fd);
    }
}

// A system whose nodes, addresses and SG_IO answers are scripted; it records what it is
// asked to do.
class ScriptedSystem : public LinuxSgSystem {
public:
    // Copied into the sg_io_hdr by SgIo. A nonzero error is returned as the ioctl result before
    // any field is touched.
    struct Answer {
        int error = 0;
        unsigned char status = 0;
        unsigned short host_status = 0;
        unsigned short driver_status = 0;
        int resid = 0;
        std::vector<std::uint8_t> sense;
        std::vector<std::uint8_t> data;
    };

    ScriptedSystem(fs::path sys, fs::path dev) : LinuxSgSystem(std::move(sys), std::move(dev)) {}

    std::map<std::string, SgScsiId> ids;  // by node path
    std::map<std::uint8_t, Answer> answers;  // by operation code; unlisted codes: the real ioctl
    // When false, Open hands out fake descriptors counting up from 100 and touches no file.
    bool real_open = false;
    // Every path asked for, including opens that fail.
    std::vector<std::string> opened;
    sg_io_hdr last{};
    std::vector<std::uint8_t> last_cdb;

    // The descriptor is mapped to its path so that GetScsiId and SgIo can tell which node is being
    // addressed.
    int Open(const std::string& path, bool write_access) override {
        opened.push_back(path);
        const int fd = real_open ? LinuxSgSystem::Open(path, write_access) : next_fd_++;
        if (fd >= 0) paths_[fd] = path;
        return fd;
    }
    void Close(int fd) override {
        paths_.erase(fd);
        if (real_open) LinuxSgSystem::Close(fd);
    }
    // A node without a scripted id yields nullopt, so the backend treats it as something other
    // than a SCSI device.
    std::optional<SgScsiId> GetScsiId(int fd) override {
        const auto p = paths_.find(fd);
        if (p == paths_.end()) return std::nullopt;
        const auto id = ids.find(p->second);
        if (id == ids.end()) return std::nullopt;
        return id->second;
    }
    // The header, CDB and node are recorded before answering. Opcodes without a script go to the
    // real ioctl, which on a fake descriptor is expected to fail.
    int SgIo(int fd, sg_io_hdr& h) override {
        last = h;
        last_cdb.assign(h.cmdp, h.cmdp + h.cmd_len);
        last_path = paths_.count(fd) != 0 ? paths_[fd] : "";
        const auto it = answers.find(h.cmdp[0]);
        if (it == answers.end()) return LinuxSgSystem::SgIo(fd, h);
        const Answer& a = it->second;
        if (a.error != 0) return a.error;
        h.status = a.status;
        h.host_status = a.host_status;
        h.driver_status = a.driver_status;
        h.resid = a.resid;
        // Sense is clipped to the caller's sense buffer and data to the transfer length; resid is
        // passed through as scripted, not derived from the bytes copied.
        const std::size_t n = std::min<std::size_t>(a.sense.size(), h.mx_sb_len);
        if (n > 0) std::memcpy(h.sbp, a.sense.data(), n);
        h.sb_len_wr = static_cast<unsigned char>(n);
        const std::size_t moved = std::min<std::size_t>(a.data.size(), h.dxfer_len);
        if (h.dxferp != nullptr && moved > 0) std::memcpy(h.dxferp, a.data.data(), moved);
        return 0;
    }
    std::string last_path;

private:
    int next_fd_ = 100;
    std::map<int, std::string> paths_;
};

// A 36-byte reply: type 5 in byte 0, the ANSI version in byte 2, and 28 characters from byte 8
// holding the 8-character vendor, 16-character product and 4-character revision, so the argument
// must be at least 28 characters long.
std::vector<std::uint8_t> InquiryReply(const char* vendor_product_revision, int ansi = 2) {
    std::vector<std::uint8_t> d(36, 0);
    d[0] = 5;
    d[2] = static_cast<std::uint8_t>(ansi);
    std::memcpy(d.data() + 8, vendor_product_revision, 28);
    return d;
}

// Fixed-format sense 0x70 with the key in byte 2, additional length 10 in byte 7, and ASC and ASCQ
// in bytes 12 and 13.
std::vector<std::uint8_t> FixedSense(int key, int asc, int ascq) {
    std::vector<std::uint8_t> s(18, 0);
    s[0] = 0x70;
    s[2] = static_cast<std::uint8_t>(key);
    s[7] = 10;
    s[12] = static_cast<std::uint8_t>(asc);
    s[13] = static_cast<std::uint8_t>(ascq);
    return s;
}

// host0 and host3 become ports 0 and 1. sr0 and sg0 share one id, so the device at host 3, target
// 2 is claimed. sg1 at target 4 has no sr node. Every INQUIRY answers as the Plextor PX-R820T,
// whose row gives class 1018.
struct ScriptedMachine {
    TempTree tree{"scripted"};
    std::shared_ptr<ScriptedSystem> system;
    std::shared_ptr<platform::DeviceNamespace> ns = std::make_shared<platform::DeviceNamespace>();

    ScriptedMachine() {
        tree.Host("host0");
        tree.Host("host3");
        for (const char* n : {"sr0", "sg0", "sg1", "sg2"}) tree.File(n);
        system = std::make_shared<ScriptedSystem>(tree.Sys(), tree.Dev());
        const auto d = tree.Dev().string();
        system->ids[d + "/sr0"] = SgScsiId{3, 0, 2, 0, 5};  // claimed by the CD-ROM driver
        system->ids[d + "/sg0"] = SgScsiId{3, 0, 2, 0, 5};  // the same device's generic node
        system->ids[d + "/sg1"] = SgScsiId{3, 0, 4, 0, 5};  // a recorder nobody claimed
        system->ids[d + "/sg2"] = SgScsiId{0, 0, 1, 0, 0};
        system->answers[0x12] = {0, 0, 0, 0, 0, {}, InquiryReply("PLEXTOR CD-R   PX-R820T 1.04")};
        ns->AddBackend(std::make_shared<LinuxSgBackend>(system));
    }
    std::string Dev(const char* name) const { return (tree.Dev() / name).string(); }
};

TEST(LinuxSg, HostsBecomePortsAndNodesBecomeAdapterRecords) {
    ScriptedMachine m;
    // Ports follow the numeric host order, so port 1 is host3.
    auto port = m.ns->OpenPort(1);  // host3
    ASSERT_NE(port, nullptr);
    const auto data = port->GetInquiryData(2048);
    ASSERT_TRUE(data.has_value());
    std::vector<std::tuple<int, int, bool>> units;
    for (const auto& u : platform::ParseAdapterInquiryData(*data)) units.emplace_back(u.target, u.lun, u.claimed);
    EXPECT_EQ(units, (std::vector<std::tuple<int, int, bool>>{{2, 0, true}, {4, 0, false}}));

    auto device = m.ns->OpenDevice(m.Dev("sg1"), true);
    ASSERT_NE(device, nullptr);
    const auto address = device->GetAddress();
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->port, 1);
    EXPECT_EQ(address->target, 4);
}

// The INQUIRY header checked below uses interface 'S', a 36-byte transfer from the device, a
// timeout of 86,400,000 ms (one day) and a 32-byte sense buffer. A claimed device opens through
// its sr node and reports it as DriveLetter; an unclaimed one goes through its sg node and has
// none.
TEST(LinuxSg, UnitsOpenClaimedAndUnclaimedDevices) {
    ScriptedMachine m;
    CSCSIUnit claimed(16, std::make_unique<CPassThroughTransport>(m.ns));
    ASSERT_TRUE(claimed.OpenByAddress(CSCSIAddress(1, 0, 2, 0)));
    EXPECT_EQ(claimed.DriveLetter(), m.Dev("sr0")) << "the class driver's node comes first";
    EXPECT_EQ(claimed.DriveClass(), 1018);
    EXPECT_EQ(m.system->last_path, m.Dev("sr0"));
    EXPECT_EQ(m.system->last.interface_id, 'S');
    EXPECT_EQ(m.system->last.dxfer_direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(m.system->last.dxfer_len, 36u);
    EXPECT_EQ(m.system->last.timeout, 86'400'000u);
    EXPECT_EQ(m.system->last.mx_sb_len, 32);
    EXPECT_EQ(m.system->last_cdb, (std::vector<std::uint8_t>{0x12, 0, 0, 0, 36, 0}));

    CSCSIUnit unclaimed(16, std::make_unique<CPassThroughTransport>(m.ns));
    ASSERT_TRUE(unclaimed.OpenByAddress(CSCSIAddress(1, 0, 4, 0)));
    EXPECT_EQ(unclaimed.DriveLetter(), "");
    EXPECT_EQ(m.system->last_path, m.Dev("sg1")) << "the port carries the request to the device's node";

    // Scripted so the requests do not reach the real ioctl with a fake descriptor; the checks
    // confirm that no data maps to SG_DXFER_NONE and a mode list to SG_DXFER_TO_DEV.
    m.system->answers[0x00] = {};
    EXPECT_EQ(unclaimed.TestUnitReady(), 0);
    EXPECT_EQ(m.system->last.dxfer_direction, SG_DXFER_NONE);
    std::uint8_t list[12] = {};
    m.system->answers[0x15] = {};
    EXPECT_EQ(unclaimed.ModeSelect(list, sizeof list, false, true), 0);
    EXPECT_EQ(m.system->last.dxfer_direction, SG_DXFER_TO_DEV);

    CSCSIUnit by_name(16, std::make_unique<CPassThroughTransport>(m.ns));
    ASSERT_TRUE(by_name.OpenByName(m.Dev("sg0")));
    EXPECT_EQ(by_name.Address(), CSCSIAddress(1, 0, 2, 0));
    // Nothing sits at target 3 of host3, so the open fails.
    EXPECT_FALSE(CSCSIUnit(16, std::make_unique<CPassThroughTransport>(m.ns)).OpenByAddress(CSCSIAddress(1, 0, 3, 0)));
}

// Good status yields 0 even with a residual, and every failure yields 6. Sense counts as valid
// only for check condition with driver status 0x08 alone; a host status or any other driver bit
// discards it. ASC 0x24 with ASCQ 0 reads back as 0x2400.
TEST(LinuxSg, SgIoResultsBecomeUnitStatus) {
    using Answer = ScriptedSystem::Answer;
    struct Case {
        const char* name;
        Answer answer;
        int status;
        bool sense;
    };
    const Case cases[] = {
        {"good", {}, 0, false},
        {"good with a residual", {0, 0, 0, 0, 512, {}, {}}, 0, false},
        {"check condition with sense", {0, 2, 0, 0x08, 0, FixedSense(5, 0x24, 0), {}}, 6, true},
        {"ioctl failed", {EIO, 0, 0, 0, 0, {}, {}}, 6, false},
        {"no device answered (host status)", {0, 2, 0x01, 0, 0, FixedSense(5, 0x24, 0), {}}, 6, false},
        {"adapter timeout (host status)", {0, 0, 0x03, 0, 0, {}, {}}, 6, false},
        {"driver timeout", {0, 0, 0, 0x06, 0, {}, {}}, 6, false},
        {"driver error with sense bytes", {0, 2, 0, 0x04 | 0x08, 0, FixedSense(3, 0x11, 0), {}}, 6, false},
        {"reservation conflict", {0, 0x18, 0, 0, 0, {}, {}}, 6, false},
    };
    for (const auto& c : cases) {
        ScriptedMachine m;
        CSCSIUnit unit(16, std::make_unique<CPassThroughTransport>(m.ns));
        ASSERT_TRUE(unit.OpenByAddress(CSCSIAddress(1, 0, 4, 0)));
        // Each case uses a fresh machine, so only this answer decides the TEST UNIT READY result.
        m.system->answers[0x00] = c.answer;
        EXPECT_EQ(unit.TestUnitReady(), c.status) << c.name;
        EXPECT_EQ(unit.HasValidSense(), c.sense) << c.name;
        if (c.sense) { EXPECT_EQ(unit.AscAscq(), 0x2400) << c.name; }
    }
}

// Real nodes that are not SCSI devices: every path ends cleanly in 4 (open) or 6 (request).
TEST(LinuxSg, RealNodesThatAreNotScsiDevices) {
    // The nodes here have no SCSI id, so opening them by name or by address fails with status 4.
    TempTree tree("real");
    tree.Host("host0");
    tree.Link("sg0", "/dev/null");
    tree.File("sr0");
    tree.Fifo("sg1");
    auto real = std::make_shared<LinuxSgSystem>(tree.Sys(), tree.Dev());
    auto ns = std::make_shared<platform::DeviceNamespace>();
    ns->AddBackend(std::make_shared<LinuxSgBackend>(real));
    for (const char* name : {"sg0", "sr0", "sg1"}) {
        CSCSIUnit unit(16, std::make_unique<CPassThroughTransport>(ns));
        EXPECT_FALSE(unit.OpenByName((tree.Dev() / name).string())) << name;
        EXPECT_EQ(unit.Status(), 4) << name;
    }
    CSCSIUnit by_address(16, std::make_unique<CPassThroughTransport>(ns));
    EXPECT_FALSE(by_address.OpenByAddress(CSCSIAddress(0, 0, 0, 0)));
    EXPECT_EQ(by_address.Status(), 4);

    // Requests on the same nodes: a system that only claims they are SCSI devices and
    // answers INQUIRY; everything else is the real SG_IO on the real node.
    for (const char* name : {"sg0", "sr0", "sg1"}) {
        // A separate tree per node leaves only that node at host 0, target 0. The scripted id and
        // INQUIRY let the open succeed, while TEST UNIT READY and READ reach the real SG_IO on
        // /dev/null, a file or a FIFO and must return 6 without sense.
        TempTree one(std::string("real-") + name);
        one.Host("host0");
        if (std::string(name) == "sg0") one.Link(name, "/dev/null");
        if (std::string(name) == "sr0") one.File(name);
        if (std::string(name) == "sg1") one.Fifo(name);
        auto system = std::make_shared<ScriptedSystem>(one.Sys(), one.Dev());
        system->real_open = true;
        system->ids[(one.Dev() / name).string()] = SgScsiId{0, 0, 0, 0, 5};
        system->answers[0x12] = {0, 0, 0, 0, 0, {}, InquiryReply("VANTREL VIRTUAL CD-ROM  1.00")};
        auto ns2 = std::make_shared<platform::DeviceNamespace>();
        ns2->AddBackend(std::make_shared<LinuxSgBackend>(system));
        CSCSIUnit unit(16, std::make_unique<CPassThroughTransport>(ns2));
        ASSERT_TRUE(unit.OpenByAddress(CSCSIAddress(0, 0, 0, 0))) << name;
        EXPECT_EQ(unit.TestUnitReady(), 6) << name;
        EXPECT_FALSE(unit.HasValidSense()) << name;
        std::uint8_t buffer[2048];
        EXPECT_EQ(unit.Read(buffer, 1, 0, 2048), 6) << name;
        // Background requests must reach the same status 6 on these nodes.
        unit.SetBackgroundRequest(true);
        EXPECT_EQ(unit.TestUnitReady(), 6) << name;
    }
}

}  // namespace
}  // namespace vantrel::devices
