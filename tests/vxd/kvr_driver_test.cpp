// The ATAPI access driver over the simulated I/O supervisor and the virtual bus: its
// registration, the answers of every device-control code, exclusive use and its counts,
// the execute code's bounds, drive texts, adapter numbering, and devices that come and go
// while units are open on them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "devices/aspi_transport.h"
#include "devices/cd_units.h"
#include "devices/device_scanner.h"
#include "devices/kvr_library.h"
#include "devices/transport_settings.h"
#include "platform/handle_table.h"
#include "tests/vxd/driver_fixture.h"
#include "vxd/device_io_control.h"

namespace vantrel::vxd {
namespace {

using testing::Field;
using testing::LoadedDriver;
using testing::Record;
using Bytes = std::vector<std::uint8_t>;
using namespace kvr_control;

// Adds the backends in the given order. The adapter test relies on that order: the first backend's
// buses take the lowest adapter numbers.
std::shared_ptr<platform::DeviceNamespace> Namespace(std::vector<std::shared_ptr<platform::DeviceBackend>> backends) {
    auto ns = std::make_shared<platform::DeviceNamespace>();
    for (auto& b : backends) ns->AddBackend(std::move(b));
    return ns;
}

// One virtual bus with the default configuration. The scan test shows its CD units as vcd0 at
// 0:0:0:0 and vcd1 at 0:0:1:0.
std::shared_ptr<platform::DeviceNamespace> DefaultBus() {
    return Namespace({std::make_shared<emu::VirtualBusBackend>(
        std::make_shared<emu::VirtualBus>(emu::DefaultVirtualBusConfig()))});
}

// Checks the fixed descriptor fields and the packet that the driver hands the supervisor. It then
// checks that Register tells a refused packet from an accepted one.
TEST(KvrDriver, DescriptorAndRegistrationPacket) {
    const auto& d = CKvrDriver::Descriptor();
    EXPECT_EQ(std::string(d.name.begin(), d.name.end()), "KVR     ");
    EXPECT_EQ(d.major_version, 1);
    EXPECT_EQ(d.minor_version, 0);
    EXPECT_EQ(d.system_version, 0x0400);
    // The event routine only has to exist, because Register refuses a packet without one. Its
    // answer of 0 is never looked at.
    const auto packet = KvrRegistrationPacket([](int, const DeviceRef&) { return 0; });
    EXPECT_EQ(std::string(packet.eye_catcher.begin(), packet.eye_catcher.end()), "XXXXXXXX");
    EXPECT_EQ(packet.load_group, 0x100u);
    EXPECT_STREQ(packet.name.data(), "123456789abcdef");
    EXPECT_EQ(packet.revision, 1);

    IoSupervisor ios(DefaultBus());
    auto refused = packet;
    // Register compares all eight eye-catcher bytes, so changing one byte is enough for it to
    // answer 0.
    refused.eye_catcher[0] = 'Y';
    EXPECT_EQ(ios.Register(refused), 0);
    // The supervisor has not been rescanned, so its device list is still empty and Register
    // answers 2 instead of 1.
    EXPECT_EQ(ios.Register(packet), 2) << "registered, no device configured yet";
}

TEST(KvrDriver, AnswersByCodeAndBufferLength) {
    LoadedDriver loaded(DefaultBus());
    struct Case {
        std::uint32_t code;
        std::size_t length;
        std::int32_t answer;
        std::uint32_t returned;  // 0xEEEE when left as it was
    };
    // Each device-control code has a minimum buffer length. One byte short, the answer is 87 and
    // the returned count stays untouched. At the minimum, the answer is done and the whole length
    // is returned. For example, code 1 gives 87 at 23 bytes and done with 24 at 24 bytes. Code 5
    // passes its length check at 80 but still fails with an all-zero buffer.
    const Case cases[] = {
        {0, 0, kDone, 0xEEEE},      {0xFFFFFFFF, 0, kDone, 0xEEEE}, {8, 64, kFailed, 0xEEEE},
        {100, 200, kFailed, 0xEEEE}, {1, 23, 87, 0xEEEE},           {1, 24, kDone, 24},
        {2, 3, 87, 0xEEEE},          {2, 4, kDone, 4},              {3, 11, 87, 0xEEEE},
        {3, 12, kDone, 12},          {4, 27, 87, 0xEEEE},           {4, 28, kDone, 28},
        {5, 79, 87, 0xEEEE},         {5, 80, kFailed, 0xEEEE},      {6, 144, 87, 0xEEEE},
        {6, 145, kDone, 145},        {7, 144, 87, 0xEEEE},          {7, 145, kDone, 145},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + " length " + std::to_string(c.length));
        Bytes buffer(c.length, 0);
        // Preset to 0xEEEE so that any write by the driver shows, including a write of 0.
        std::uint32_t returned = 0xEEEE;
        EXPECT_EQ(loaded.driver->DeviceControl(c.code, buffer.data(), static_cast<std::uint32_t>(c.length), &returned),
                  c.answer);
        EXPECT_EQ(returned, c.returned);
    }
    std::uint32_t returned = 0;
    // Even with a length that would pass, a null buffer gets 87.
    EXPECT_EQ(loaded.driver->DeviceControl(2, nullptr, 4, &returned), 87) << "no buffer";
}

TEST(KvrDriver, AdaptersUnitsAndDeviceTypes) {
    // A controller whose CD device sits on bus 1 answers to its first number + 1.
    LoadedDriver loaded(Namespace({testing::BusBackend("[target 0]\nprofile = mmc-cdrw\n[target 3@b1]\nprofile = mmc-cdrom\n"),
                                   testing::BusBackend("[target 2]\nprofile = mmc-cdrom\n[target 4]\nprofile = disk\n")}));
    // The first backend has bus 0 (target 0) and bus 1 (target 3), which become adapters 0 and 1.
    // The second backend becomes adapter 2.
    Bytes count(4, 0);
    ASSERT_EQ(loaded.Control(kAdapterCount, count), kDone);
    EXPECT_EQ(Field(count, 0), 3u) << "two buses on the first adapter, one on the second";
    struct Unit {
        std::uint32_t host, target, lun, result;
        std::uint16_t type;
    };
    // Target 3 lives on bus 1, so on adapter 0 it is no unit. Adapter 3 does not exist.
    const Unit units[] = {
        {0, 0, 0, kFound, 5},       {1, 3, 0, kFound, 5},       {2, 2, 0, kFound, 5},
        {0, 3, 0, kNoSuchUnit, 0xFFFF}, {2, 4, 0, kNoSuchUnit, 0xFFFF},  // a disk is no CD device
        {3, 0, 0, kNoSuchAdapter, 0xFFFF},
    };
    for (const auto& u : units) {
        SCOPED_TRACE(std::to_string(u.host) + ":" + std::to_string(u.target));
        // The 28-byte record holds host, target, lun and the caller's process id. The driver
        // writes the result at offset 16 and a 16-bit device type at offset 20, which is 0xFFFF
        // when no unit answers.
        auto r = Record(28, {u.host, u.target, u.lun, static_cast<std::uint32_t>(::getpid())});
        ASSERT_EQ(loaded.Control(kUnitCheck, r), kDone);
        EXPECT_EQ(Field(r, 16), u.result);
        EXPECT_EQ(platform::LoadLE16(r.data() + 20), u.type);
    }
    struct Targets {
        std::uint32_t host, result, targets;
    };
    // Per-adapter target counts as the fixture yields them. The record keeps the host at offset 0
    // and the driver writes the result at 4 and the count at 8.
    for (const auto& t : {Targets{0, kFound, 4}, Targets{1, kFound, 4}, Targets{2, kFound, 3}, Targets{3, kNoSuchAdapter, 0}}) {
        auto r = Record(12, {t.host});
        ASSERT_EQ(loaded.Control(kAdapterTargets, r), kDone);
        EXPECT_EQ(Field(r, 4), t.result) << t.host;
        EXPECT_EQ(Field(r, 8), t.targets) << t.host;
    }
}

TEST(KvrDriver, ExclusiveUseAndItsCounts) {
    LoadedDriver loaded(DefaultBus());
    const std::uint32_t me = 4000;
    const std::uint32_t other = 4001;
    // The record words are host 0, target, lun 0, a 0xDEAD filler, process and flag (1 takes, 0
    // gives back). The result lands at offset 12 over the filler, so a driver that left it alone
    // would fail the check.
    const auto exclusive = [&](std::uint32_t target, std::uint32_t process, std::uint32_t flag) {
        auto r = Record(24, {0, target, 0, 0xDEAD, process, flag});
        EXPECT_EQ(loaded.Control(kExclusive, r), kDone);
        return Field(r, 12);
    };
    // Reads the hold count of unit 0:0:0 straight from the driver, next to the driver-wide count.
    const auto owner_count = [&] { return loaded.driver->FindUnit(0, 0, 0)->OwnerCount(); };
    struct Step {
        const char* what;
        std::uint32_t process;
        std::uint32_t flag;
        std::uint32_t result;
        int unit_count;
        int driver_count;
    };
    // The owner's takes stack up and each give back removes one. A give back at 0 still answers
    // found and stays at 0. The driver-wide count follows the single unit's count step by step.
    const Step steps[] = {
        {"take", me, 1, kFound, 1, 1},
        {"take again by the owner", me, 1, kFound, 2, 2},
        // Another process is told that it failed, and nothing changes.
        {"take by another process", other, 1, kHeldByOther, 2, 2},
        {"give back by another process", other, 0, kHeldByOther, 2, 2},
        {"give back", me, 0, kFound, 1, 1},
        {"give back", me, 0, kFound, 0, 0},
        {"give back at count 0", me, 0, kFound, 0, 0},
        {"take by the other once free", other, 1, kFound, 1, 1},
        {"give back", other, 0, kFound, 0, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(exclusive(0, s.process, s.flag), s.result);
        EXPECT_EQ(owner_count(), s.unit_count);
        EXPECT_EQ(loaded.driver->ExclusiveCount(), s.driver_count);
    }
    // Target 9 has no unit on the default bus.
    EXPECT_EQ(exclusive(9, me, 1), kNoSuchUnit);
}

// The filter completes every request but the driver's own while a unit is held.
TEST(KvrDriver, FilterRefusesTheSystemsRequestsWhileHeld) {
    LoadedDriver loaded(DefaultBus());
    auto unit = loaded.driver->FindUnit(0, 0, 0);
    ASSERT_NE(unit, nullptr);
    // Sends a request in at the top of the unit's chain, so the driver's filter layer sees it
    // first. It then waits up to ten seconds for the completion. The completion captures locals by
    // reference, which holds only because send does not return before it has run.
    const auto send = [&](int function) {
        auto r = std::make_shared<IosRequest>();
        r->function = function;
        std::atomic<int> status{-1};
        platform::CompletionEvent done;
        r->completion = [&](IosRequest& finished) {
            status = finished.status;
            done.Set();
        };
        auto request = r;
        unit->Device()->chain.Send(std::move(r));
        EXPECT_TRUE(done.WaitFor(std::chrono::seconds(10)));
        // The detail word is read from the request, which is still alive here because `request`
        // keeps its own reference.
        return std::make_pair(status.load(), request->detail);
    };
    // Without a hold, the port completes non-pass-through requests with success, so a media check
    // goes through.
    EXPECT_EQ(send(ios_function::kMediaCheck).first, ios_status::kSuccess);
    // Process 77 takes target 0. The fourth word is only where the result goes.
    auto take = Record(24, {0, 0, 0, 0, 77, 1});
    ASSERT_EQ(loaded.Control(kExclusive, take), kDone);
    // While target 0 is held, the system's media check is refused as not ready with detail 31, and
    // a read is refused with detail 0.
    EXPECT_EQ(send(ios_function::kMediaCheck), std::make_pair(ios_status::kNotReady, std::uint32_t{31}));
    EXPECT_EQ(send(ios_function::kRead), std::make_pair(ios_status::kNotReady, std::uint32_t{0}));
    auto give = Record(24, {0, 0, 0, 0, 77, 0});
    ASSERT_EQ(loaded.Control(kExclusive, give), kDone);
    // After the single give back, the unit is free again and the read reaches the port.
    EXPECT_EQ(send(ios_function::kRead).first, ios_status::kSuccess);
}

// An execute block for the first unit of the default bus, with handles of live entries.
struct Execute {
    // The 36-byte reply buffer of the inquiry, which the buffer handle below points at.
    std::array<std::uint8_t, 36> data{};
    platform::CompletionEvent done;
    // The 80-byte execute block. It is declared before completion so that it exists when the
    // constructor stores its address.
    Bytes block = Bytes(80, 0);
    // The completion names the event that the driver sets when the request is done. Its block
    // pointer is filled in by the constructor.
    platform::aspi::Completion completion{&done, nullptr};
    // Both handles enter the process handle table with their kinds. The driver accepts a buffer
    // handle only if it is of kind buffer and large enough.
    platform::ScopedHandle buffer{data.data(), data.size(), platform::HandleKind::kBuffer};
    platform::ScopedHandle event{&completion, sizeof completion, platform::HandleKind::kCompletion};

    // The block addresses 0:0:1:0, the unit that the hold test below takes as target 1. The
    // inquiry asks for 36 bytes into the 36-byte buffer.
    Execute() {
        completion.block = block.data();
        const std::uint8_t inquiry[] = {0x12, 0, 0, 0, 36, 0};
        const auto b = devices::BuildExecuteBlock(devices::CSCSIAddress(0, 0, 1, 0), inquiry, sizeof inquiry, 36, 0,
                                                  buffer.Get(), event.Get());
        std::copy(b.begin(), b.end(), block.begin());
    }
};

// The block offsets changed here are byte 21 (CDB length), word 12 (data length), word 16 (buffer
// handle), word 24 (event handle) and byte 8 (target). CDB lengths from 1 to 16 pass. A length of
// 37 overruns the 36-byte buffer. A handle of the wrong kind, an unknown handle or no event is
// refused before anything is sent down.
TEST(KvrDriver, ExecuteCheckesItsBlockBeforeAnythingGoesDown) {
    LoadedDriver loaded(DefaultBus());
    struct Case {
        const char* what;
        std::function<void(Execute&)> change;
        std::int32_t answer;
    };
    const Case cases[] = {
        {"a sound request", [](Execute&) {}, kPending},
        {"a CDB of 16 bytes", [](Execute& e) { e.block[21] = 16; }, kPending},
        {"a CDB of 17 bytes", [](Execute& e) { e.block[21] = 17; }, kFailed},
        {"a CDB of 255 bytes", [](Execute& e) { e.block[21] = 255; }, kFailed},
        {"no CDB", [](Execute& e) { e.block[21] = 0; }, kFailed},
        {"a length beyond the buffer", [](Execute& e) { platform::aspi::Put32(e.block.data(), 12, 37); }, kFailed},
        {"a buffer handle nobody gave", [](Execute& e) { platform::aspi::Put32(e.block.data(), 16, 0x7FFFFFF0); }, kFailed},
        {"the event named as the buffer", [](Execute& e) { platform::aspi::Put32(e.block.data(), 16, e.event.Get()); }, kFailed},
        {"no event", [](Execute& e) { platform::aspi::Put32(e.block.data(), 24, 0); }, kFailed},
        {"no such unit", [](Execute& e) { e.block[8] = 9; }, kFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh block and fresh handles for each case, so each change is made to an untouched
        // request.
        Execute e;
        c.change(e);
        std::uint32_t returned = 0;
        ASSERT_EQ(loaded.driver->DeviceControl(kExecute, e.block.data(), 80, &returned), c.answer);
        // Refused requests never go down, so only pending ones will ever set the event.
        if (c.answer != kPending) continue;
        ASSERT_TRUE(e.done.WaitFor(std::chrono::seconds(10)));
        // Byte 1 becomes 1 when done, and bytes 22 and 23 stay 0 on success. Bytes 8 to 14 of the
        // inquiry reply hold the vendor text of the virtual device.
        EXPECT_EQ(e.block[1], 1) << "done";
        EXPECT_EQ(e.block[22], 0);
        EXPECT_EQ(e.block[23], 0);
        EXPECT_EQ(std::string(e.data.begin() + 8, e.data.begin() + 15), "VANTREL");
    }
}

TEST(KvrDriver, ExecuteForAUnitHeldByAnotherProcessIsRefused) {
    LoadedDriver loaded(DefaultBus());
    // Process 5000 holds target 1, the unit the execute block addresses.
    auto take = Record(24, {0, 1, 0, 0, 5000, 1});
    ASSERT_EQ(loaded.Control(kExclusive, take), kDone);
    Execute e;
    // Word 4 of the block is the sending process. A different process is refused, while the
    // holder's own request goes down. Neither call needs a returned count.
    platform::aspi::Put32(e.block.data(), 4, 5001);
    EXPECT_EQ(loaded.driver->DeviceControl(kExecute, e.block.data(), 80, nullptr), kFailed);
    platform::aspi::Put32(e.block.data(), 4, 5000);
    EXPECT_EQ(loaded.driver->DeviceControl(kExecute, e.block.data(), 80, nullptr), kPending);
    EXPECT_TRUE(e.done.WaitFor(std::chrono::seconds(10)));
}

// Status 1 maps to 0. Statuses 9, 11, 13 to 16 and 18 to 20 pass through unchanged. Every other
// value from 0 to 30 becomes 0x11.
TEST(KvrDriver, HostStatusOfEveryRequestStatus) {
    for (int status = 0; status <= 30; ++status) {
        int expected = 0x11;
        if (status == 1) expected = 0;
        if (status == 9 || status == 11 || (status >= 13 && status <= 16) || (status >= 18 && status <= 20)) expected = status;
        EXPECT_EQ(ExecuteHostStatus(status), expected) << status;
    }
}

TEST(KvrDriver, DriveTextsAndUnitsByText) {
    // The alias backend gives vcd1 a second name, /dev/sr7, on the same unit.
    auto bus = testing::BusBackend("[target 0]\nprofile = mmc-cdrw\n[target 1]\nprofile = mmc-cdrom\n");
    LoadedDriver loaded(Namespace({std::make_shared<testing::AliasBackend>(bus, std::vector<std::pair<std::string, std::string>>{
                                                                                 {"/dev/sr7", "vcd1"}})}));
    const auto text_of = [&](std::uint32_t target) {
        // A 145-byte record: host, target and lun, then the result at 12 and the text from 16 to
        // the end.
        auto r = Record(145, {0, target, 0});
        EXPECT_EQ(loaded.Control(kDriveText, r), kDone);
        return std::make_pair(Field(r, 12), std::string(reinterpret_cast<const char*>(r.data() + 16)));
    };
    EXPECT_EQ(text_of(0), std::make_pair(kFound, std::string("vcd0")));
    // Two logical drives: both, in the order of the drive list, the later after ", ".
    EXPECT_EQ(text_of(1), std::make_pair(kFound, std::string("vcd1, /dev/sr7")));
    // Target 5 is absent, so the result is no-such-adapter and the text stays empty.
    EXPECT_EQ(text_of(5), std::make_pair(kNoSuchAdapter, std::string()));

    const auto unit_of = [&](const std::string& text) {
        // Prefilled with 0xAA so that a miss shows the address words left untouched.
        auto r = Record(145, {0xAA, 0xAA, 0xAA});
        std::memcpy(r.data() + 16, text.data(), text.size());
        EXPECT_EQ(loaded.Control(kUnitByText, r), kDone);
        return std::vector<std::uint32_t>{Field(r, 12), Field(r, 0), Field(r, 4), Field(r, 8)};
    };
    EXPECT_EQ(unit_of("vcd0"), (std::vector<std::uint32_t>{kFound, 0, 0, 0}));
    EXPECT_EQ(unit_of("vcd1, /dev/sr7"), (std::vector<std::uint32_t>{kFound, 0, 1, 0}));
    // Only the whole drive text, with both names and the separator, matches. Neither a single name
    // of a two-name unit nor an empty text matches.
    EXPECT_EQ(unit_of("vcd1"), (std::vector<std::uint32_t>{kNoSuchAdapter, 0xAA, 0xAA, 0xAA})) << "only the whole text";
    EXPECT_EQ(unit_of(""), (std::vector<std::uint32_t>{kNoSuchAdapter, 0xAA, 0xAA, 0xAA}));
    // A text that fills the record without a closing NUL is read within the record.
    auto full = Record(145, {});
    // 129 text bytes without a NUL. The lookup has to stop at the record's end and still answer no
    // match.
    std::fill(full.begin() + 16, full.end(), 'v');
    EXPECT_EQ(loaded.Control(kUnitByText, full), kDone);
    EXPECT_EQ(Field(full, 12), kNoSuchAdapter);
}

// Units over ASPI on a bus whose second adapter is unplugged and plugged in again while the
// units stay open.
TEST(KvrDriver, DevicesComeAndGoWhileUnitsAreOpen) {
    // The test leaves its process-wide settings behind at its end, so they are reset after the
    // units are closed.
    testing::UseOwnRuntimeFolder();
    devices::SetKvrLibraryFolder(VANTREL_BINARY_DIR);
    // The units go through the ASPI transport, and the access library reaches the driver through
    // the exported call.
    devices::SetTransportKindOverride(devices::TransportKind::kAspi);
    auto second = std::make_shared<testing::PluggableBackend>(testing::BusBackend("[target 5]\nprofile = mmc-cdrom\n"));
    // The second adapter starts unplugged, so at first only the default bus's two units exist.
    second->SetPresent(false);
    auto ns = Namespace({std::make_shared<emu::VirtualBusBackend>(std::make_shared<emu::VirtualBus>(emu::DefaultVirtualBusConfig())),
                         second});
    // The exported call loads its driver over this namespace on first use. Each scan starts with
    // the adapter count, which rescans, so the next scan shows a plug or unplug.
    platform::SetSystemDeviceNamespace(ns);
    const auto scan = [] {
        std::vector<devices::CDeviceRecord> records;
        devices::CreateScanner(devices::ScannerKind::kCdrom)->Scan(records);
        std::vector<std::string> letters;
        for (const auto& r : records) letters.push_back(r.address.ToText() + " " + r.drive_letter);
        return letters;
    };
    // Opened before the second adapter appears, so a later rescan must keep its device as it is.
    devices::CCDROMUnit stays(16, std::make_unique<devices::CAspiTransport>());
    ASSERT_TRUE(stays.OpenByName("vcd1"));
    EXPECT_EQ(scan(), (std::vector<std::string>{"0:0:0:0 vcd0", "0:0:1:0 vcd1"}));

    second->SetPresent(true);
    EXPECT_EQ(scan(), (std::vector<std::string>{"0:0:0:0 vcd0", "0:0:1:0 vcd1", "1:0:5:0 vcd5"}));
    devices::CCDROMUnit comes(16, std::make_unique<devices::CAspiTransport>());
    ASSERT_TRUE(comes.OpenByName("vcd5"));
    // TestUnitReady answers 6 both with no disc and with no device. The valid sense is what tells
    // the two apart.
    EXPECT_EQ(comes.TestUnitReady(), 6) << "a reader without a disc answers";
    EXPECT_TRUE(comes.HasValidSense());

    second->SetPresent(false);
    EXPECT_EQ(scan(), (std::vector<std::string>{"0:0:0:0 vcd0", "0:0:1:0 vcd1"}));
    EXPECT_EQ(comes.TestUnitReady(), 6) << "the device is gone: refused";
    EXPECT_FALSE(comes.HasValidSense());
    std::array<std::uint8_t, 36> inquiry{};
    stays.SetCdb({0x12, 0, 0, 0, 36, 0});
    // Removing adapter 1 leaves the unit on adapter 0 working. Its inquiry still completes with 0.
    EXPECT_EQ(stays.Execute(inquiry.data(), inquiry.size(), 0), 0) << "the other unit carries on";

    second->SetPresent(true);
    EXPECT_EQ(scan().size(), 3u);
    EXPECT_EQ(comes.TestUnitReady(), 6);
    // Without reopening, the unit reaches the device again, because it is found at the same
    // address after the rescan.
    EXPECT_TRUE(comes.HasValidSense()) << "back at the same address";
    comes.Close();
    stays.Close();
    // Cleared only after both units are closed, which drops the namespace the driver was loaded
    // over.
    platform::SetSystemDeviceNamespace(nullptr);
    devices::SetTransportKindOverride(std::nullopt);
    devices::SetKvrLibraryFolder({});
}

// A device that goes away while held takes every hold with it, however often it was taken.
TEST(KvrDriver, RemovalEndsEveryHoldOfTheUnit) {
    auto second = std::make_shared<testing::PluggableBackend>(testing::BusBackend("[target 5]\nprofile = mmc-cdrom\n"));
    // Target 0 sits on adapter 0 and target 5 on adapter 1, which can be unplugged.
    LoadedDriver loaded(Namespace({testing::BusBackend("[target 0]\nprofile = mmc-cdrw\n"), second}));
    for (std::uint32_t target : {0u, 5u}) {
        const std::uint32_t host = target == 0 ? 0 : 1;
        for (int i = 0; i < 2; ++i) {
            // Process 300 takes each unit twice, so both units hold a count of 2.
            auto take = Record(24, {host, target, 0, 0, 300, 1});
            ASSERT_EQ(loaded.Control(kExclusive, take), kDone);
            ASSERT_EQ(Field(take, 12), kFound);
        }
    }
    EXPECT_EQ(loaded.driver->ExclusiveCount(), 4);
    second->SetPresent(false);
    // The rescan sees adapter 1 gone and sends the driver the removal of 1:5:0.
    loaded.ios->Rescan();
    EXPECT_EQ(loaded.driver->FindUnit(1, 5, 0), nullptr);
    // The removed unit's two holds are gone and target 0's two remain. The two give backs below
    // bring the count to 0.
    EXPECT_EQ(loaded.driver->ExclusiveCount(), 2) << "the remaining unit's two holds";
    for (int i = 0; i < 2; ++i) {
        auto give = Record(24, {0, 0, 0, 0, 300, 0});
        ASSERT_EQ(loaded.Control(kExclusive, give), kDone);
    }
    EXPECT_EQ(loaded.driver->ExclusiveCount(), 0);
}

}  // namespace
}  // namespace vantrel::vxd
