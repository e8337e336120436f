// The pass-through transport: the 92-byte block as it goes down, finding a claimed device
// by its name (exclusions, order, read-only fallback), bus 0 only, the bounded walk over
// adapter inquiry data, and the transport kind setting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/adapter_inquiry.h"
#include "devices/kvr_library.h"
#include "devices/passthrough_transport.h"
#include "devices/scsi_unit.h"
#include "tests/devices/virtual_bus_fixture.h"

namespace vantrel::devices {
namespace {

using testing::Target;
using testing::TestBus;
using Bytes = std::vector<std::uint8_t>;

// Reads four bytes at o as a little-endian value. The top byte is widened to 32 bits before the
// 24-bit shift, so a byte of 0x80 or more is not shifted into the sign bit of int.
std::uint32_t Le32(const std::array<std::uint8_t, 92>& b, std::size_t o) {
    return b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (static_cast<std::uint32_t>(b[o + 3]) << 24);
}

// The unit sits on target 2, LUN 1, so bytes 4 and 5 of every block must show those numbers
// whatever command is sent.
TEST(PassThroughTransport, BlockLayout) {
    emu::VirtualBusConfig config;
    config.targets = {Target(2, "VANTREL", "VIRTUAL CD-RW")};
    config.targets[0].lun = 1;
    TestBus bus(config);
    CSCSIUnit unit;
    ASSERT_TRUE(unit.OpenByAddress(CSCSIAddress(0, 0, 2, 1)));

    struct Case {
        const char* name;
        std::function<void(CSCSIUnit&, std::uint8_t*)> run;
        std::uint8_t direction;
        std::uint32_t length;
        Bytes cdb;
    };
    // Direction byte 8 reads 2 with no data, 1 for data in and 0 for data out. A zero length gives
    // 2 even when a buffer is passed. A nonzero read gives 1 with direction argument 0 and with 7
    // alike. ModeSelect's flags (false, true) set only bit 4 of CDB byte 1, giving 0x10.
    const Case cases[] = {
        {"no data", [](CSCSIUnit& u, std::uint8_t*) { u.TestUnitReady(); }, 2, 0, {0, 0, 0, 0, 0, 0}},
        {"buffer but length 0", [](CSCSIUnit& u, std::uint8_t* b) {
             u.SetCdb({0x00, 0, 0, 0, 0, 0});
             u.Execute(b, 0, 0);
         }, 2, 0, {0, 0, 0, 0, 0, 0}},
        {"data in", [](CSCSIUnit& u, std::uint8_t* b) {
             u.SetCdb({0x12, 0, 0, 0, 36, 0});
             u.Execute(b, 36, 0);
         }, 1, 36, {0x12, 0, 0, 0, 36, 0}},
        {"data in, any direction but 1", [](CSCSIUnit& u, std::uint8_t* b) {
             u.SetCdb({0x12, 0, 0, 0, 36, 0});
             u.Execute(b, 36, 7);
         }, 1, 36, {0x12, 0, 0, 0, 36, 0}},
        {"data out", [](CSCSIUnit& u, std::uint8_t* b) { u.ModeSelect(b, 4, false, true); }, 0, 4,
         {0x15, 0x10, 0, 0, 4, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared each round so that sent holds only this case's single block.
        bus.log->Clear();
        std::uint8_t buffer[64] = {};
        c.run(unit, buffer);
        const auto sent = bus.log->Sent();
        ASSERT_EQ(sent.size(), 1u);
        const auto& b = sent[0].block.Bytes();
        EXPECT_EQ(b[0] | (b[1] << 8), 44);
        EXPECT_EQ(b[3], 0);  // path
        EXPECT_EQ(b[4], 2);  // target
        EXPECT_EQ(b[5], 1);  // LUN
        // Byte 6 holds the real CDB length, for example 6 for test unit ready, while the CDB field
        // itself always spans 16 bytes.
        EXPECT_EQ(b[6], c.cdb.size());
        EXPECT_EQ(b[7], 32);  // sense length
        EXPECT_EQ(b[8], c.direction);
        EXPECT_EQ(Le32(b, 12), c.length);
        EXPECT_EQ(Le32(b, 16), 86400u);
        EXPECT_EQ(Le32(b, 24), 52u);
        // The CDB field runs from byte 28 to byte 43. A 6-byte command is followed there by ten
        // zeros, so expected is padded to 16 before comparing.
        Bytes cdb_field(b.begin() + 28, b.begin() + 44);
        Bytes expected = c.cdb;
        expected.resize(16, 0);
        EXPECT_EQ(cdb_field, expected);
    }
}

// The hooks run after the drive answers and edit the returned block. The unit therefore judges
// only the edited status and sense bytes, and both edits give status 6 with no valid sense.
TEST(PassThroughTransport, SenseOnlyWithACheckConditionThatCarriesSense) {
    TestBus bus("[target 0]\n");
    CSCSIUnit unit;
    ASSERT_TRUE(unit.OpenByAddress(CSCSIAddress(0, 0, 0, 0)));
    // Check condition whose sense area holds no sense response.
    bus.log->SetAfterHook([](platform::PassThroughBlock& block, std::uint8_t*, platform::PassThroughOutcome&) {
        block.Sense()[0] = 0x00;
    });
    EXPECT_EQ(unit.TestUnitReady(), 6);
    EXPECT_FALSE(unit.HasValidSense());
    // A status other than good without check condition (busy): a failure, no sense.
    bus.log->SetAfterHook([](platform::PassThroughBlock& block, std::uint8_t*, platform::PassThroughOutcome&) {
        block.SetScsiStatus(0x08);
    });
    EXPECT_EQ(unit.TestUnitReady(), 6);
    EXPECT_FALSE(unit.HasValidSense());
}

// Names the system lists, each standing for one of the virtual drives. Records every open.
class NamesBackend final : public platform::DeviceBackend {
public:
    // Lists the alias names in the given order and, on open, maps each alias to the inner
    // backend's real device name. Every OpenDevice call is recorded with its write flag. A write
    // open of a name in read_only returns null, and so does any name not in the list.
    NamesBackend(std::shared_ptr<platform::DeviceBackend> inner, std::vector<std::pair<std::string, std::string>> names,
                 std::set<std::string> read_only)
        : inner_(std::move(inner)), names_(std::move(names)), read_only_(std::move(read_only)) {}

    // Port counts and port opens go straight to the inner backend, so opening by address still
    // reaches the virtual drives. Only name lookups see the aliases.
    int PortCount() override { return inner_->PortCount(); }
    std::vector<std::string> ListDeviceNames() override {
        std::vector<std::string> out;
        for (const auto& [name, _] : names_) out.push_back(name);
        return out;
    }
    std::unique_ptr<platform::DeviceHandle> OpenPort(int port) override { return inner_->OpenPort(port); }
    std::unique_ptr<platform::DeviceHandle> OpenDevice(std::string_view name, bool write_access) override {
        opened.emplace_back(std::string(name), write_access);
        // The refusal is checked before the alias lookup, so a read-only name fails every write
        // open while its read open falls through to the alias list.
        if (write_access && read_only_.count(std::string(name)) != 0) return nullptr;
        for (const auto& [alias, real] : names_) {
            if (alias == name) return inner_->OpenDevice(real, write_access);
        }
        return nullptr;
    }

    // Public so the test can read and clear the record of opens between steps.
    std::vector<std::pair<std::string, bool>> opened;

private:
    std::shared_ptr<platform::DeviceBackend> inner_;
    std::vector<std::pair<std::string, std::string>> names_;
    std::set<std::string> read_only_;
};

// Several names map to each virtual drive. The transport must skip excluded names without opening
// them, try the rest in listing order, and keep the first name that reaches the addressed drive.
TEST(PassThroughTransport, ClaimedDeviceIsOpenedThroughTheFirstMatchingName) {
    auto vbus = std::make_shared<emu::VirtualBus>(emu::DefaultVirtualBusConfig());
    auto names = std::make_shared<NamesBackend>(
        std::make_shared<emu::VirtualBusBackend>(vbus),
        std::vector<std::pair<std::string, std::string>>{{"NDIS", "vcd0"},
                                                         {"vdm0", "vcd0"},
                                                         {"$Vdm1", "vcd0"},
                                                         {"MidiOut2", "vcd0"},
                                                         {"ndis2", "vcd1"},
                                                         {"VD", "vcd1"},
                                                         {"MIDI", "vcd1"},
                                                         {"alias0", "vcd0"},
                                                         {"vcd0", "vcd0"},
                                                         {"vcd1", "vcd1"}},
        std::set<std::string>{"alias0"});
    auto ns = std::make_shared<platform::DeviceNamespace>();
    ns->AddBackend(names);

    CSCSIUnit unit(16, std::make_unique<CPassThroughTransport>(ns));
    ASSERT_TRUE(unit.OpenByAddress(CSCSIAddress(0, 0, 0, 0)));
    // The drive letter is the name the unit was opened through, alias0, even though vcd0 itself is
    // listed later.
    EXPECT_EQ(unit.DriveLetter(), "alias0");
    EXPECT_EQ(unit.InquiryText(1), "VIRTUAL CD-RW   ");
    // ndis2, VD and MIDI all reach vcd1, which is target 1, so they are passed over. alias0's
    // write open is refused, and two read-only opens of it follow. vcd0 and vcd1 are never tried.
    const std::vector<std::pair<std::string, bool>> expected = {
        {"ndis2", true}, {"VD", true}, {"MIDI", true}, {"alias0", true}, {"alias0", false}, {"alias0", false}};
    EXPECT_EQ(names->opened, expected) << "excluded names are never opened; read-only is the fallback";
    unit.Close();

    // Exclusion ignores case but matches whole names: ndis and VDM0 are excluded while ndis2, VD
    // and $VD are kept. A failed name open sets status 4.
    for (const char* excluded : {"NDIS", "ndis", "VDM0", "$vdm1", "midiout2"}) {
        EXPECT_TRUE(IsExcludedDeviceName(excluded)) << excluded;
        EXPECT_FALSE(unit.OpenByName(excluded)) << excluded;
        EXPECT_EQ(unit.Status(), 4);
    }
    for (const char* kept : {"ndis2", "VD", "MIDI", "$VD", "alias0"}) EXPECT_FALSE(IsExcludedDeviceName(kept)) << kept;

    names->opened.clear();
    // Name lookup also ignores case: ALIAS0 finds target 0, and vd finds target 1 through vcd1.
    ASSERT_TRUE(unit.OpenByName("ALIAS0"));
    EXPECT_EQ(unit.Address(), CSCSIAddress(0, 0, 0, 0));
    ASSERT_TRUE(unit.OpenByName("vd"));
    EXPECT_EQ(unit.Address(), CSCSIAddress(0, 0, 1, 0));
    EXPECT_EQ(unit.IdentityText(1), "VIRTUAL CD-ROM ");
}

TEST(PassThroughTransport, OnlyBusZeroIsSearched) {
    emu::VirtualBusConfig config;
    // The bus 1 device with target 0 is listed (and named) before the one on bus 0.
    config.targets = {Target(0, "OTHER", "ON BUS ONE"), Target(0, "VANTREL", "VIRTUAL CD-ROM"),
                      Target(5, "OTHER", "ON BUS ONE")};
    config.targets[0].bus = 1;
    config.targets[2].bus = 1;
    TestBus bus(config);
    CSCSIUnit unit;
    ASSERT_TRUE(unit.OpenByAddress(CSCSIAddress(0, 0, 0, 0)));
    EXPECT_EQ(unit.InquiryText(0), "VANTREL ");
    // Target 5 exists only on bus 1, so opening it through bus 0 fails with status 4.
    EXPECT_FALSE(unit.OpenByAddress(CSCSIAddress(0, 0, 5, 0)));
    EXPECT_EQ(unit.Status(), 4);
    EXPECT_FALSE(unit.OpenByAddress(CSCSIAddress(0, 1, 5, 0))) << "the unit's bus is always 0";
    // The name of a bus 1 device opens neither it nor the bus 0 device of its target and LUN.
    for (const char* name : {"vcd0@b1", "vcd5@b1"}) {
        EXPECT_FALSE(unit.OpenByName(name)) << name;
        EXPECT_EQ(unit.Status(), 4) << name;
    }
    // The plain name of the bus 0 device still opens it after the failed name opens.
    ASSERT_TRUE(unit.OpenByName("vcd0"));
    EXPECT_EQ(unit.InquiryText(0), "VANTREL ");
}

// Adapter inquiry data: byte 0 buses, 32-bit first-record offsets at 8 + 8*b, records of
// path, target, LUN, claimed, inquiry length (4), next offset (4).
struct InquiryBuilder {
    Bytes data;
    explicit InquiryBuilder(int buses, std::size_t size = 64) : data(size, 0) { data[0] = static_cast<std::uint8_t>(buses); }
    InquiryBuilder& Put32(std::size_t o, std::uint32_t v) {
        // Writes v low byte first, matching how Le32 and the parser read 32-bit fields.
        for (int i = 0; i < 4; ++i) data[o + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
        return *this;
    }
    // The inquiry length at o+4 is left as the buffer had it, 0 for a new builder. Returning the
    // builder lets calls chain.
    InquiryBuilder& Record(std::size_t o, int path, int target, int lun, bool claimed, std::uint32_t next) {
        data[o] = static_cast<std::uint8_t>(path);
        data[o + 1] = static_cast<std::uint8_t>(target);
        data[o + 2] = static_cast<std::uint8_t>(lun);
        data[o + 3] = claimed ? 1 : 0;
        return Put32(o + 8, next);
    }
};

// Reduces each parsed record to path, target, LUN and claimed flag, in the order the parser yields
// them, so inquiry bytes are not compared.
std::vector<std::tuple<int, int, int, bool>> Units(const Bytes& data) {
    std::vector<std::tuple<int, int, int, bool>> out;
    for (const auto& u : platform::ParseAdapterInquiryData(data)) out.emplace_back(u.path, u.target, u.lun, u.claimed);
    return out;
}

TEST(AdapterInquiryData, EveryOffsetIsBoundedAndLoopsEnd) {
    using U = std::vector<std::tuple<int, int, int, bool>>;
    struct Case {
        const char* name;
        Bytes data;
        U expected;
    };
    // Each case feeds bytes that could lead a parser out of the buffer or around a loop. The
    // expected lists show each reachable record yielded once. In the two-bus cases the header is 8
    // + 8 * 2 = 24 bytes, with the slots at bytes 8 and 16.
    const Case cases[] = {
        {"empty", {}, {}},
        {"no buses", InquiryBuilder(0).data, {}},
        {"two buses, chains",
         InquiryBuilder(2).Put32(8, 24).Put32(16, 48).Record(24, 0, 0, 0, true, 36).Record(36, 0, 3, 1, false, 0)
             .Record(48, 1, 5, 0, false, 0).data,
         {{0, 0, 0, true}, {0, 3, 1, false}, {1, 5, 0, false}}},
        {"bus slots past the end", InquiryBuilder(200, 40).Put32(8, 24).Record(24, 0, 1, 0, false, 0).data,
         {{0, 1, 0, false}}},
        {"first offset past the end", InquiryBuilder(1).Put32(8, 4000).data, {}},
        {"record cut by the end", InquiryBuilder(1).Put32(8, 56).data, {}},
        {"record pointing at itself", InquiryBuilder(1).Put32(8, 24).Record(24, 0, 2, 0, false, 24).data,
         {{0, 2, 0, false}}},
        {"two records pointing at each other",
         InquiryBuilder(1).Put32(8, 24).Record(24, 0, 1, 0, false, 40).Record(40, 0, 2, 0, false, 24).data,
         {{0, 1, 0, false}, {0, 2, 0, false}}},
        {"second bus reusing the first bus's chain",
         InquiryBuilder(2).Put32(8, 24).Put32(16, 24).Record(24, 0, 1, 0, false, 0).data, {{0, 1, 0, false}}},
        {"next offset past the end", InquiryBuilder(1).Put32(8, 24).Record(24, 0, 1, 0, false, 0xFFFFFFF0u).data,
         {{0, 1, 0, false}}},
    };
    // In "bus slots past the end", only the slots at bytes 8, 16, 24 and 32 lie inside the 40
    // bytes. Slot 0 gives the record and slot 1 reads 0. Slot 2 reads the record's first bytes,
    // {0, 1, 0, 0}, as 256, which is past the end. Slot 3 is the record's zero next field. In
    // "record cut by the end", a 12-byte record at 56 would run to 68 of 64 bytes.
    for (const auto& c : cases) EXPECT_EQ(Units(c.data), c.expected) << c.name;
}

// Six units alternate between paths 0 and 1, each with 36 inquiry bytes. So each record takes 12 +
// 36 = 48 bytes, and 2048 bytes leave room for all of them after the 24-byte header.
TEST(AdapterInquiryData, BuiltDataReadsBackAndIsCutAtWholeRecords) {
    std::vector<platform::AdapterUnitRecord> units;
    for (int t = 0; t < 6; ++t) {
        platform::AdapterUnitRecord r;
        r.path = static_cast<std::uint8_t>(t % 2);
        r.target = static_cast<std::uint8_t>(t);
        r.claimed = t == 2;
        r.inquiry.assign(36, static_cast<std::uint8_t>(t));
        units.push_back(r);
    }
    const auto full = platform::BuildAdapterInquiryData(2, units, 2048);
    using U = std::vector<std::tuple<int, int, int, bool>>;
    // Records come back grouped by path and in input order within each: targets 0, 2 and 4 on path
    // 0, then 1, 3 and 5. Only target 2 is claimed.
    EXPECT_EQ(Units(full), (U{{0, 0, 0, false}, {0, 2, 0, true}, {0, 4, 0, false}, {1, 1, 0, false}, {1, 3, 0, false},
                              {1, 5, 0, false}}));
    // Room for the header and two records of 48 bytes: the rest are left out, not cut.
    const auto cut = platform::BuildAdapterInquiryData(2, units, 24 + 2 * 48 + 20);
    EXPECT_LE(cut.size(), 24u + 2 * 48 + 20);
    // The 140-byte limit leaves 20 bytes after two records, which is too few for a third record of
    // 48. So only path 0's first two units are kept.
    EXPECT_EQ(Units(cut), (U{{0, 0, 0, false}, {0, 2, 0, true}}));
}

// The setting is honoured by every unit: with ASPI chosen and no access library in the folder
// it is looked for in, the unit stays closed.
TEST(PassThroughTransport, AspiTransportSettingLeavesUnitsClosed) {
    // Points the library lookup at a folder that does not hold the library, so choosing ASPI
    // cannot open anything.
    SetKvrLibraryFolder(std::filesystem::path(VANTREL_BINARY_DIR) / "test-home" / "no-kvr-library");
    const auto folder = std::filesystem::path(VANTREL_BINARY_DIR) / "test-home" / "transport-kind";
    std::filesystem::create_directories(folder);
    const auto ini = folder / "machine.ini";
    // The variable's old value is saved here and put back at the end, so later tests see the same
    // settings file as before.
    const char* before = std::getenv("VANTREL_MACHINE_INI");
    const std::string saved = before != nullptr ? before : "";
    ::setenv("VANTREL_MACHINE_INI", ini.c_str(), 1);
    TestBus bus(emu::DefaultVirtualBusConfig());
    for (const auto& [text, kind] : std::vector<std::pair<std::string, TransportKind>>{
             {"[Devices]\nTransport = aspi\n", TransportKind::kAspi},
             {"[Devices]\nTransport = passthrough\n", TransportKind::kPassThrough},
             {"[Other]\nx = 1\n", TransportKind::kPassThrough}}) {
        // The file is rewritten each round and the setting read again, so every read reflects the
        // file's current contents. A file without a Devices section gives pass-through.
        std::ofstream(ini) << text;
        EXPECT_EQ(TransportKindSetting(), kind) << text;
        CSCSIUnit unit;
        // The open succeeds only under pass-through. Under ASPI it fails with status 4.
        EXPECT_EQ(unit.OpenByAddress(CSCSIAddress(0, 0, 0, 0)), kind == TransportKind::kPassThrough) << text;
        if (kind == TransportKind::kAspi) { EXPECT_EQ(unit.Status(), 4); }
    }
    std::filesystem::remove(ini);
    SetKvrLibraryFolder({});
    // With the file removed, the setting falls back to pass-through.
    EXPECT_EQ(TransportKindSetting(), TransportKind::kPassThrough) << "no file: pass-through";
    if (before != nullptr) {
        ::setenv("VANTREL_MACHINE_INI", saved.c_str(), 1);
    } else {
        ::unsetenv("VANTREL_MACHINE_INI");
    }
}

}  // namespace
}  // namespace vantrel::devices
