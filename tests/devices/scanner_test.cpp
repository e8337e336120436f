// Device enumeration over the virtual bus: which scanner lists which device, the records
// it fills, the walk over adapters, targets and LUNs (changers, two buses, two adapters,
// silent devices) and the log lines of the walk.
#include <gtest/gtest.h>

#include <mutex>

#include "devices/device_log.h"
#include "devices/device_scanner.h"
#include "tests/devices/virtual_bus_fixture.h"

namespace vantrel::devices {
namespace {

using testing::TestBus;

// Keeps the records' order, so each comparison of its result checks the order of the scan as well
// as which addresses were listed, each written as adapter:bus:target:LUN text such as "0:0:2:1".
std::vector<std::string> Addresses(const std::vector<CDeviceRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.address.ToText());
    return out;
}

// Makes a new scanner on every call, so no records carry over between kinds. The namespace is null
// unless a test builds its own, and it is handed to CreateScanner unchanged.
std::vector<std::string> ScanAddresses(ScannerKind kind, std::shared_ptr<platform::DeviceNamespace> ns = nullptr) {
    auto scanner = CreateScanner(kind, std::move(ns));
    std::vector<CDeviceRecord> records;
    scanner->Scan(records);
    return Addresses(records);
}

// Collects the entries the device log hands to its sink while the capture lives. Each test makes
// one capture and reads it only after the scan has returned.
class LogCapture {
public:
    LogCapture() {
        // The sink is installed at level 2 for the scanner categories, so the walk lines (code 0)
        // and the per-device lines (1500 and 1501) reach it. The mutex lets Entries copy the list
        // while the sink appends to it.
        SetDeviceLogSink([this](const DeviceLogEntry& e) {
            std::lock_guard lock(mutex_);
            entries_.push_back(e);
        }, 2, kLogScannerCategories);
    }
    // The sink lambda holds this, so it is taken off before the capture's members are destroyed.
    ~LogCapture() { SetDeviceLogSink(nullptr, 0, 0); }
    std::vector<DeviceLogEntry> Entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    // Filters a copy of the entries by code and keeps their order. Code 0 carries the walk lines,
    // which the tests compare word for word with the newline included.
    std::vector<std::string> Lines(int code) const {
        std::vector<std::string> out;
        for (const auto& e : Entries())
            if (e.code == code) out.push_back(e.text);
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<DeviceLogEntry> entries_;
};

using Strings = std::vector<std::string>;

// Each profile appears only in some scanners' lists. mmc-cdrw is in all three CD lists, mmc-cdr in
// CD-ROM and CD-R, mmc-cdrom in CD-ROM only, and disk only in the hard disk list. Target 4 has a
// vendor and product but no profile, and it appears in none.
TEST(DeviceScan, EachScannerListsItsKinds) {
    TestBus bus(
        "[target 0]\nprofile = mmc-cdrw\n"
        "[target 1]\nprofile = mmc-cdrom\n"
        "[target 2]\nprofile = mmc-cdr\nvendor = YAMAHA\nproduct = CDR400t\n"
        "[target 3]\nprofile = disk\n"
        "[target 4]\nvendor = PIONEER\nproduct = \"DVD-R DVR-S101\"\n");
    EXPECT_EQ(ScanAddresses(ScannerKind::kCdrom), (Strings{"0:0:0:0", "0:0:1:0", "0:0:2:0"}));
    EXPECT_EQ(ScanAddresses(ScannerKind::kCdr), (Strings{"0:0:0:0", "0:0:2:0"}));
    EXPECT_EQ(ScanAddresses(ScannerKind::kCdrw), (Strings{"0:0:0:0"}));
    EXPECT_EQ(ScanAddresses(ScannerKind::kHardDisk), (Strings{"0:0:3:0"}));
}

TEST(DeviceScan, RecordsCarryWhatTheUnitReports) {
    TestBus bus(emu::DefaultVirtualBusConfig());
    auto scanner = CreateScanner(ScannerKind::kCdrom);
    EXPECT_EQ(scanner->Kind(), 2);
    std::vector<CDeviceRecord> records(3);  // the scan empties the list first
    scanner->Scan(records);
    // Three placeholder records go in and the default bus yields two CD units, so the size shows
    // the list was replaced rather than appended to.
    ASSERT_EQ(records.size(), 2u);
    const auto& r = records[0];
    // Record 0 is target 0. Its description is the display vendor plus the display product, with
    // the product's trailing space kept. Its drive letter is the unit's device name, vcd0.
    EXPECT_EQ(r.address, CSCSIAddress(0, 0, 0, 0));
    EXPECT_EQ(r.description, "Vantrel VIRTUAL CD-RW ");
    EXPECT_EQ(r.display_vendor, "Vantrel");
    EXPECT_EQ(r.display_product, "VIRTUAL CD-RW ");
    EXPECT_EQ(r.revision, "1.00");
    EXPECT_EQ(r.device_kind, 3);
    EXPECT_EQ(r.drive_letter, "vcd0");
    EXPECT_EQ(r.drive_class, 2005);
    EXPECT_EQ(records[1].description, "Vantrel VIRTUAL CD-ROM ");
    EXPECT_EQ(records[1].drive_letter, "vcd1");
    // Records() keeps the list from the last scan, in the same order as the copy Scan filled.
    EXPECT_EQ(Addresses(scanner->Records()), Addresses(records));
}

// Target 0 has no profile lines, yet it is listed as the CD-RW drive. Target 2 has a vendor, a
// product and four LUNs, and every one of its LUNs is walked. Target 3's second LUN is never
// looked at.
TEST(DeviceScan, ChangerLunsAreWalkedOtherTargetsOnLunZeroOnly) {
    TestBus bus(
        "[target 0]\n"
        "[target 2]\nvendor = NRC\nproduct = MJ-4.8S\nluns = 4\n"
        "[target 3]\nprofile = mmc-cdrom\nluns = 2\n");
    LogCapture log;
    // Target 1 has no entry in the config, so it is looked at but not listed.
    EXPECT_EQ(ScanAddresses(ScannerKind::kCdrom),
              (Strings{"0:0:0:0", "0:0:2:0", "0:0:2:1", "0:0:2:2", "0:0:2:3", "0:0:3:0"}));
    // Host adapter, LUN, target in that order.
    EXPECT_EQ(log.Lines(0), (Strings{"We have 1 hosts and are at #0\n", "We have 4 units for hosts 0 and are at #0\n",
                                     "Looking at unit 0 0 0\n", "Looking at unit 0 0 1\n", "Looking at unit 0 0 2\n",
                                     "Looking at unit 0 1 2\n", "Looking at unit 0 2 2\n", "Looking at unit 0 3 2\n",
                                     "Looking at unit 0 0 3\n"}));
    // There is one 1500 line per listed device, six in all. The 1501 lines give each device's
    // description, and the changer's four LUNs share one. The changer's display vendor differs
    // from the vendor written in its config.
    EXPECT_EQ(log.Lines(1500).size(), 6u);
    EXPECT_EQ(log.Lines(1501), (Strings{"Vantrel VIRTUAL CD-RW ", "Nakamichi MJ-4.8S ", "Nakamichi MJ-4.8S ",
                                        "Nakamichi MJ-4.8S ", "Nakamichi MJ-4.8S ", "Vantrel VIRTUAL CD-ROM "}));
}

// Each backend added to the namespace becomes one host adapter, numbered in the order added. So
// the second bus's target 3 is listed as 1:0:3:0, after both units of adapter 0.
TEST(DeviceScan, TwoHostAdapters) {
    auto first = std::make_shared<emu::VirtualBus>(emu::DefaultVirtualBusConfig());
    emu::VirtualBusConfig second_config;
    second_config.targets = {testing::Target(3, "VANTREL", "VIRTUAL CD-ROM")};
    auto second = std::make_shared<emu::VirtualBus>(second_config);
    auto ns = std::make_shared<platform::DeviceNamespace>();
    ns->AddBackend(std::make_shared<emu::VirtualBusBackend>(first));
    ns->AddBackend(std::make_shared<emu::VirtualBusBackend>(second));
    LogCapture log;
    EXPECT_EQ(ScanAddresses(ScannerKind::kCdrom, ns), (Strings{"0:0:0:0", "0:0:1:0", "1:0:3:0"}));
    // The first walk line counts both adapters. The second adapter's unit-count line is searched
    // for anywhere in the log rather than at a fixed place.
    const auto lines = log.Lines(0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "We have 2 hosts and are at #0\n");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "We have 4 units for hosts 1 and are at #0\n"), lines.end());
}

// The target set on bus 1 is never listed, so only 0:0:0:0 comes back. Even so, the six Looking
// lines show that targets 0 to 5 are each visited once.
TEST(DeviceScan, AdapterWithTwoBusesIsWalkedOnBusZero) {
    emu::VirtualBusConfig config;
    config.targets = {testing::Target(0, "VANTREL", "VIRTUAL CD-ROM"), testing::Target(5, "VANTREL", "VIRTUAL CD-ROM")};
    config.targets[1].bus = 1;
    TestBus bus(config);
    LogCapture log;
    EXPECT_EQ(ScanAddresses(ScannerKind::kCdrom), (Strings{"0:0:0:0"}));
    const auto lines = log.Lines(0);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Looking", 0) == 0; }),
              6) << "targets 0 to 5";
}

// Target 0 never answers, and the bus gives up after 100 ms. Target 1 fails INQUIRY (opcode 12)
// with the given sense. Both are left out, and the scan goes on to list target 2.
TEST(DeviceScan, SilentOrFailingDevicesAreSkipped) {
    TestBus bus(
        "[bus]\nanswer_timeout_ms = 100\n"
        "[target 0]\nno_answer = yes\n"
        "[target 1]\nfault = 12 04/44/00\n"
        "[target 2]\nprofile = mmc-cdrom\n");
    EXPECT_EQ(ScanAddresses(ScannerKind::kCdrom), (Strings{"0:0:2:0"}));
}

// An empty namespace has no adapters, so every kind of scanner lists nothing. The walk still logs
// its zero host count and a zero unit count for host 0.
TEST(DeviceScan, NothingToWalk) {
    auto ns = std::make_shared<platform::DeviceNamespace>();
    LogCapture log;
    for (auto kind : {ScannerKind::kCdrom, ScannerKind::kCdr, ScannerKind::kCdrw, ScannerKind::kHardDisk})
        EXPECT_TRUE(ScanAddresses(kind, ns).empty());
    const auto lines = log.Lines(0);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "We have 0 hosts and are at #0\n");
    EXPECT_EQ(lines[1], "We have 0 units for hosts 0 and are at #0\n");
}

}  // namespace
}  // namespace vantrel::devices
