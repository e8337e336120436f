// The ASPI transport: its request blocks against blocks computed by hand from their
// offsets, the mapping of completed blocks to unit status values, and units and scans that
// reach the virtual bus through libkvr.so and the ATAPI access driver: the same drives and
// identities as over the pass-through, sense, adapter failures, open by name, and a missing
// library that is reported once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "devices/aspi_transport.h"
#include "devices/cd_units.h"
#include "devices/device_scanner.h"
#include "devices/kvr_library.h"
#include "devices/scsi_unit.h"
#include "devices/transport_settings.h"
#include "tests/devices/virtual_bus_fixture.h"
#include "tests/support/scratch_dir.h"

namespace vantrel::devices {
namespace {

using testing::TestBus;
using Bytes = std::vector<std::uint8_t>;

// A block of `size` zero bytes with the given runs of bytes at their offsets.
Bytes HandBlock(std::size_t size, std::initializer_list<std::pair<std::size_t, Bytes>> runs) {
    // Starts from `size` zero bytes and copies each run in at its offset, so a case lists only its
    // non-zero fields. Each run must fit inside `size`, because the copy does not check the end.
    Bytes b(size, 0);
    for (const auto& [offset, bytes] : runs) std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(offset));
    return b;
}

// Turns the fixed-size arrays returned by the Build functions into vectors, so `EXPECT_EQ` can
// compare them with a `HandBlock` and print both on a mismatch.
template <std::size_t N>
Bytes Of(const std::array<std::uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

// Lays out `v` low byte first. For example, 0x00012345 becomes 45 23 01 00, the same bytes the
// exclusive-record cases expect at offset 16.
Bytes Le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// Each builder's output must equal a block assembled from offsets. In the read case, 2048 = 0x800
// becomes 00 08 00 00 at offset 12, 0x11223344 becomes 44 33 22 11 at 16, and the CDB lands at 48
// with its length 10 beside the 14 at offset 20. The flag byte is 0x48 for data from the device,
// 0x50 for data to it, and 0x40 when the length is 0, even though direction 1 was passed.
TEST(AspiBlocks, EachBlockByteForByte) {
    // The address's last two parts, 3 and 2, appear as the bytes at offset 8 of the device-type
    // and execute blocks and at offsets 4 and 8 of the 24- and 136-byte records.
    const CSCSIAddress address(1, 0, 3, 2);
    const Bytes read10 = {0x28, 0, 0, 0, 0, 0x10, 0, 0, 1, 0};
    const Bytes tur = {0, 0, 0, 0, 0, 0};
    const Bytes select = {0x15, 0x10, 0, 0, 12, 0};
    const std::uint32_t pid = 0x00012345;
    struct Case {
        const char* name;
        Bytes built;
        Bytes expected;
    };
    // In the last case, 200 characters are cut to 119 at offset 16. That fills the 136-byte record
    // up to its final byte, which stays zero as the terminator.
    const Case cases[] = {
        {"host adapter inquiry", Of(BuildHostAdapterInquiryBlock(4)), HandBlock(60, {{2, {4}}})},
        {"get device type", Of(BuildGetDeviceTypeBlock(address)), HandBlock(50, {{0, {1, 0, 1, 0}}, {8, {3, 2}}})},
        {"execute, data from the device",
         Of(BuildExecuteBlock(address, read10.data(), read10.size(), 2048, 0, 0x11223344, 0x55667788)),
         HandBlock(80, {{0, {2, 0, 1, 0x48}}, {8, {3, 2}}, {12, {0x00, 0x08, 0, 0}}, {16, {0x44, 0x33, 0x22, 0x11}},
                        {20, {14, 10}}, {24, {0x88, 0x77, 0x66, 0x55}}, {48, read10}})},
        {"execute, data to the device",
         Of(BuildExecuteBlock(address, select.data(), select.size(), 12, 1, 7, 9)),
         HandBlock(80, {{0, {2, 0, 1, 0x50}}, {8, {3, 2}}, {12, {12, 0, 0, 0}}, {16, {7, 0, 0, 0}}, {20, {14, 6}},
                        {24, {9, 0, 0, 0}}, {48, select}})},
        {"execute, no data: neither direction flag", Of(BuildExecuteBlock(address, tur.data(), tur.size(), 0, 1, 0, 9)),
         HandBlock(80, {{0, {2, 0, 1, 0x40}}, {8, {3, 2}}, {20, {14, 6}}, {24, {9, 0, 0, 0}}})},
        {"exclusive access, gain", Of(BuildExclusiveRecord(address, pid, true)),
         HandBlock(24, {{0, {1, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0}}, {16, {0x45, 0x23, 0x01, 0}}, {20, {1, 0, 0, 0}}})},
        {"exclusive access, release", Of(BuildExclusiveRecord(address, pid, false)),
         HandBlock(24, {{0, {1, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0}}, {16, {0x45, 0x23, 0x01, 0}}})},
        {"drive letter", Of(BuildDriveLetterRecord(address)), HandBlock(136, {{0, {1, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0}}})},
        {"unit by name", Of(BuildScsiUnitRecord("vcd1")), HandBlock(136, {{16, {'v', 'c', 'd', '1'}}})},
        {"unit by name, cut before the closing NUL", Of(BuildScsiUnitRecord(std::string(200, 'x'))),
         HandBlock(136, {{16, Bytes(119, 'x')}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.built, c.expected);
    }
}

TEST(AspiBlocks, ExclusiveRecordCarriesTheRealProcessId) {
    // Every process once sent the same pseudo-handle; the record must tell processes apart.
    const auto record = BuildExclusiveRecord(CSCSIAddress(0, 0, 0, 0), static_cast<std::uint32_t>(::getpid()), true);
    // Bytes 16 to 19 of the record must hold this process's id in little-endian order. The record
    // is therefore built from `getpid()` rather than from a fixed value.
    EXPECT_EQ(Bytes(record.begin() + 16, record.begin() + 20), Le32(static_cast<std::uint32_t>(::getpid())));
}

// Hosts 0x00 and 0x12 defer to the target status: 0 gives unit status 0, and 2 or 8 give 6. The
// specific host codes 0x09 to 0x14 map to 10 to 17 whatever the target reports (0x0D with target 2
// still gives 12). Any other host code, such as 0x01, 0x11 or 0xFF, falls to 6.
TEST(AspiStatus, EveryHostAndTargetStatusMapsToItsUnitStatus) {
    struct Case {
        std::uint8_t host;
        std::uint8_t target;
        int unit;
    };
    const Case cases[] = {
        {0x00, 0, 0},  {0x12, 0, 0},  {0x09, 0, 10}, {0x0B, 0, 11}, {0x0D, 2, 12}, {0x0E, 0, 13},
        {0x0F, 0, 14}, {0x10, 0, 15}, {0x13, 0, 16}, {0x14, 8, 17}, {0x00, 2, 6},  {0x00, 8, 6},
        {0x12, 2, 6},  {0x11, 0, 6},  {0x01, 0, 6},  {0xFF, 0, 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AspiUnitStatus(c.host, c.target), c.unit) << "host " << int(c.host) << " target " << int(c.target);
    }
}

TEST(AspiStatus, TargetCountOfAnAdapterInquiry) {
    // A reported count of 0 walks 8 targets, 1 to 16 are taken as they are, and anything above 16
    // is clamped to 16.
    const std::pair<int, int> cases[] = {{0, 8}, {1, 1}, {7, 7}, {15, 15}, {16, 16}, {20, 16}, {255, 16}};
    for (const auto& [reported, walked] : cases)
        EXPECT_EQ(AspiTargetCount(static_cast<std::uint8_t>(reported)), walked) << reported;
}

// Units and scans below use the library the build placed in the build folder.
class AspiOverVirtualBus : public ::testing::Test {
protected:
    // Points the loader at the build folder and forces the ASPI transport for every unit and
    // scanner. TearDown clears both, so later tests get the default transport and library folder
    // again.
    void SetUp() override {
        SetKvrLibraryFolder(VANTREL_BINARY_DIR);
        SetTransportKindOverride(TransportKind::kAspi);
    }
    void TearDown() override {
        SetTransportKindOverride(std::nullopt);
        SetKvrLibraryFolder({});
    }
};

// Flattens each record into one pipe-joined line of its fields, in the scanner's order. Two scans
// then compare as plain vectors, and a difference in any field shows up in the failure message.
std::vector<std::string> ScanText(ScannerKind kind) {
    auto scanner = CreateScanner(kind);
    std::vector<CDeviceRecord> records;
    scanner->Scan(records);
    std::vector<std::string> out;
    for (const auto& r : records) {
        out.push_back(r.address.ToText() + "|" + r.description + "|" + r.display_vendor + "|" + r.display_product + "|" +
                      r.revision + "|" + std::to_string(r.device_kind) + "|" + r.drive_letter + "|" +
                      std::to_string(r.drive_class) + "|" + std::to_string(r.model_variant));
    }
    return out;
}

TEST_F(AspiOverVirtualBus, ScansListTheSameDrivesAsThePassThrough) {
    // Target 4 has no profile, only a vendor and product. The scans therefore also cover a drive
    // described by identity alone.
    TestBus bus(
        "[target 0]\nprofile = mmc-cdrw\n"
        "[target 1]\nprofile = mmc-cdrom\n"
        "[target 2]\nprofile = mmc-cdr\nvendor = YAMAHA\nproduct = CDR400t\n"
        "[target 4]\nvendor = PIONEER\nproduct = \"DVD-R DVR-S101\"\n");
    // Both transports scan the same bus in turn for each scanner kind. The non-empty check keeps
    // the equality from passing when both lists come back empty.
    for (const auto kind : {ScannerKind::kCdrom, ScannerKind::kCdr, ScannerKind::kCdrw}) {
        SetTransportKindOverride(TransportKind::kPassThrough);
        const auto passthrough = ScanText(kind);
        SetTransportKindOverride(TransportKind::kAspi);
        const auto aspi = ScanText(kind);
        EXPECT_FALSE(aspi.empty());
        EXPECT_EQ(aspi, passthrough);
    }
}

TEST_F(AspiOverVirtualBus, UnitOpensByNameAndCarriesRequests) {
    TestBus bus(emu::DefaultVirtualBusConfig());
    CCDROMUnit unit(16, std::make_unique<CAspiTransport>());
    // The name vcd1 resolves to target 1 and is echoed back as the drive letter. A name the bus
    // lacks, vcd9, makes the open fail and leaves unit status 4.
    ASSERT_TRUE(unit.OpenByName("vcd1"));
    EXPECT_EQ(unit.Address(), CSCSIAddress(0, 0, 1, 0));
    EXPECT_EQ(unit.DriveLetter(), "vcd1");
    EXPECT_EQ(unit.IdentityText(0), "Vantrel");
    EXPECT_FALSE(unit.OpenByName("vcd9"));
    EXPECT_EQ(unit.Status(), 4);
}

TEST_F(AspiOverVirtualBus, OutcomesOfTheDeviceAndTheAdapter) {
    TestBus bus("[target 0]\n");
    CSCSIUnit unit(16, std::make_unique<CAspiTransport>());
    ASSERT_TRUE(unit.OpenByAddress(CSCSIAddress(0, 0, 0, 0)));
    struct Case {
        const char* name;
        testing::RequestLog::AfterHook hook;
        int status;
        bool sense;
    };
    // Each hook runs after the request and rewrites the block or the outcome. A check condition
    // (2) gives 6 with sense, busy (8) gives 6 without it, host status 7 gives 15, a timeout gives
    // 11, and a system failure gives 6. The "good" case installs nullptr, which clears the
    // previous hook.
    const Case cases[] = {
        {"good", nullptr, 0, false},
        {"check condition with sense",
         [](platform::PassThroughBlock& b, std::uint8_t*, platform::PassThroughOutcome&) {
             // The sense uses format 0x70 with key 2 at byte 2 and ASC/ASCQ 3A/01 at bytes 12 and
             // 13, which `AscAscq` joins into 0x3A01.
             b.SetScsiStatus(2);
             b.Sense()[0] = 0x70;
             b.Sense()[2] = 0x02;
             b.Sense()[12] = 0x3A;
             b.Sense()[13] = 0x01;
         },
         6, true},
        {"busy: failure without sense",
         [](platform::PassThroughBlock& b, std::uint8_t*, platform::PassThroughOutcome&) { b.SetScsiStatus(8); }, 6,
         false},
        {"adapter failure", [](platform::PassThroughBlock&, std::uint8_t*, platform::PassThroughOutcome& o) { o.host_status = 7; },
         15, false},
        {"timed out", [](platform::PassThroughBlock&, std::uint8_t*, platform::PassThroughOutcome& o) { o.timed_out = true; },
         11, false},
        {"system failure", [](platform::PassThroughBlock&, std::uint8_t*, platform::PassThroughOutcome& o) { o.system_ok = false; },
         6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus.log->SetAfterHook(c.hook);
        std::array<std::uint8_t, 36> inquiry{};
        // The CDB is set again before every `Execute` so that each case sends the same 36-byte
        // INQUIRY.
        unit.SetCdb({0x12, 0, 0, 0, 36, 0});
        EXPECT_EQ(unit.Execute(inquiry.data(), inquiry.size(), 0), c.status);
        ASSERT_EQ(unit.HasValidSense(), c.sense);
        if (c.sense) {
            EXPECT_EQ(unit.SenseKey(), 2);
            EXPECT_EQ(unit.AscAscq(), 0x3A01);
        }
    }
}

TEST_F(AspiOverVirtualBus, DataComesBackIntoTheCallersBuffer) {
    TestBus bus(emu::DefaultVirtualBusConfig());
    CSCSIUnit unit(16, std::make_unique<CAspiTransport>());
    ASSERT_TRUE(unit.OpenByAddress(CSCSIAddress(0, 0, 0, 0)));
    std::array<std::uint8_t, 36> inquiry{};
    unit.SetCdb({0x12, 0, 0, 0, 36, 0});
    ASSERT_EQ(unit.Execute(inquiry.data(), inquiry.size(), 0), 0);
    // Bytes 8 to 14 of the INQUIRY data hold the vendor field. This proves that the transport
    // copied the reply into the caller's array.
    EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.begin() + 15), "VANTREL");
    // The block's address fields hold handles, and none is left once the request is over.
    EXPECT_EQ(platform::ProcessHandleTable().Count(), 0u);
}

TEST(AspiMissingLibrary, MessageOnceUnitsClosedScanEmpty) {
    test_files::ScratchDir empty;
    // An empty scratch folder has no library in it. Resetting the shown flag first makes the
    // single-message check independent of earlier tests.
    SetKvrLibraryFolder(empty.Path());
    SetTransportKindOverride(TransportKind::kAspi);
    ResetKvrMessageShown();
    std::vector<std::string> shown;
    SetKvrMessageSink([&](const std::string& message, const std::string&) { shown.push_back(message); });
    TestBus bus(emu::DefaultVirtualBusConfig());
    // Both units fail to open, by address and by name, and the scan also comes back empty. Even
    // so, the sink must receive exactly one message. This test has no fixture, so it restores the
    // sink, the override and the folder itself at the end.
    CSCSIUnit first;
    CSCSIUnit second;
    EXPECT_FALSE(first.OpenByAddress(CSCSIAddress(0, 0, 0, 0)));
    EXPECT_EQ(first.Status(), 4);
    EXPECT_FALSE(second.OpenByName("vcd0"));
    EXPECT_TRUE(ScanText(ScannerKind::kCdrom).empty());
    EXPECT_EQ(shown, std::vector<std::string>{"Cannot open the required KVR DLL"});
    EXPECT_TRUE(KvrLibraryMissing());
    SetKvrMessageSink(nullptr);
    SetTransportKindOverride(std::nullopt);
    SetKvrLibraryFolder({});
}

TEST(AspiMissingLibrary, OnlyAnAbsoluteFolderIsTaken) {
    // A relative folder is not taken as given: the resolved path is still absolute and still ends
    // in libkvr.so.
    SetKvrLibraryFolder("relative/folder");
    const auto path = KvrLibraryPath();
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(path->is_absolute());
    EXPECT_EQ(path->filename(), "libkvr.so");
    SetKvrLibraryFolder({});
}

}  // namespace
}  // namespace vantrel::devices
