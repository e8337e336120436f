// A virtual drive answering command blocks: INQUIRY bytes, fixed-format sense and REQUEST
// SENSE, MODE SENSE/SELECT (6 and 10), START STOP UNIT, READ CAPACITY, and fault
// injection by operation code, LBA, call count, silence, and commands held until released.
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

#include "emu/virtual_drive.h"

namespace vantrel::emu {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Answer pairs the drive's result with the bytes it sent back, for checks on status, sense and
// data.
struct Answer {
    VirtualResult result;
    Bytes data;  // what the drive put into the buffer (the transferred part)

    // These are bytes 2, 12 and 13 of the fixed-format sense: the sense key, ASC and ASCQ. Byte 2
    // is taken whole, with no mask.
    SenseTriple Sense() const { return {result.sense[2], result.sense[12], result.sense[13]}; }
    // Good means the drive answered with status 0. A timeout, a cancel, or CHECK CONDITION (status
    // 2) are all not good.
    bool Good() const { return result.kind == VirtualResult::Kind::kAnswered && result.status == 0; }
};

// When `out` has bytes, this is a data-out command and `length` is ignored. Otherwise a data-in
// buffer of `length` bytes is filled with 0xEE, so bytes the drive never wrote stay visible. The
// cancel token is never cancelled here.
Answer Send(VirtualDrive& drive, Bytes cdb, std::uint32_t length = 0, Bytes out = {},
           std::chrono::milliseconds bound = 2000ms) {
    CancelToken cancel;
    Bytes buffer = out.empty() ? Bytes(length, 0xEE) : out;
    VirtualCommand c;
    c.cdb = cdb.data();
    c.cdb_length = cdb.size();
    // A zero-length transfer passes a null data pointer rather than a pointer into an empty
    // vector.
    c.data = buffer.empty() ? nullptr : buffer.data();
    c.length = static_cast<std::uint32_t>(buffer.size());
    c.data_out = !out.empty();
    Answer a;
    a.result = drive.Execute(c, cancel, bound);
    // Only data-in answers are copied back. They are cut to the smaller of the bytes the drive
    // reports and the buffer size, so a 36-byte INQUIRY into a 96-byte buffer gives 36 bytes.
    if (out.empty()) a.data.assign(buffer.begin(), buffer.begin() + std::min<std::size_t>(a.result.transferred, buffer.size()));
    return a;
}

// Vendor and revision stay at the profile defaults. The tests below expect "VANTREL" and "1.00"
// from them.
VirtualDriveProfile Recorder() {
    VirtualDriveProfile p;
    p.product = "VIRTUAL CD-RW";
    p.family = "mmc-cdrw";
    return p;
}

// A medium that only reports a block count. It is enough for TEST UNIT READY, READ CAPACITY and
// the block count in mode data.
class Disc final : public VirtualMedium {
public:
    explicit Disc(std::uint32_t blocks) : blocks_(blocks) {}
    std::uint32_t BlockCount() const override { return blocks_; }

private:
    std::uint32_t blocks_;
};

const Bytes kTur = {0x00, 0, 0, 0, 0, 0};

// Byte 0 is peripheral type 5, byte 1 has the removable bit 0x80, and byte 2 is version 2. Bytes 8
// to 35 hold the 8-byte vendor, the 16-byte product and the 4-byte revision, each padded with
// spaces, so "2.5" becomes "2.5 ".
TEST(VirtualDrive, InquiryAnswersTheConfiguredBytes) {
    VirtualDriveProfile p = Recorder();
    p.revision = "2.5";
    VirtualDrive built(p);
    const auto a = Send(built, {0x12, 0, 0, 0, 36, 0}, 96);
    ASSERT_TRUE(a.Good());
    ASSERT_EQ(a.data.size(), 36u);
    EXPECT_EQ(a.data[0], 5);
    EXPECT_EQ(a.data[1], 0x80);
    EXPECT_EQ(a.data[2], 2);
    EXPECT_EQ(std::string(a.data.begin() + 8, a.data.end()), "VANTREL VIRTUAL CD-RW   2.5 ");

    Bytes raw(44);
    // The i * 7 values wrap at 256. Each byte differs from its neighbours, so any shift or cut
    // shows in the comparison.
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7);
    p.inquiry = raw;
    VirtualDrive exact(p);
    // With the inquiry bytes given outright, the drive sends them as they are. All 44 fit inside
    // the 96-byte allocation length.
    EXPECT_EQ(Send(exact, {0x12, 0, 0, 0, 96, 0}, 96).data, raw);
    EXPECT_EQ(Send(exact, {0x12, 0, 0, 0, 5, 0}, 96).data, Bytes(raw.begin(), raw.begin() + 5)) << "allocation length";
    EXPECT_EQ(Send(exact, {0x12, 0, 0, 0, 96, 0}, 10).data, Bytes(raw.begin(), raw.begin() + 10)) << "buffer length";
    // Setting bit 0 of byte 1 (EVPD) asks for page 0x80, and the drive refuses it as an invalid
    // field.
    EXPECT_EQ(Send(exact, {0x12, 1, 0x80, 0, 96, 0}, 96).Sense(), kSenseInvalidFieldInCdb) << "no vital product pages";
}

TEST(VirtualDrive, CheckConditionCarriesFixedFormatSenseAndRequestSenseReturnsIt) {
    VirtualDrive drive(Recorder());
    // Opcode 0xFF is unknown, so the drive returns CHECK CONDITION. The sense is fixed format
    // (0x70) with additional length 10, which makes 18 bytes in all.
    const auto unknown = Send(drive, {0xFF, 0, 0, 0, 0, 0});
    EXPECT_EQ(unknown.result.status, 2);
    EXPECT_EQ(unknown.result.sense[0], 0x70);
    EXPECT_EQ(unknown.result.sense[7], 10);
    EXPECT_EQ(unknown.Sense(), kSenseInvalidOpcode);

    // With no medium the sense is stored as well as returned. The REQUEST SENSE that follows gets
    // it as data with GOOD status, and the one after that gets all-zero sense.
    EXPECT_EQ(Send(drive, kTur).Sense(), kSenseNoMedium);
    auto sense = Send(drive, {0x03, 0, 0, 0, 18, 0}, 18);
    ASSERT_TRUE(sense.Good());
    ASSERT_EQ(sense.data.size(), 18u);
    EXPECT_EQ(sense.data[0], 0x70);
    EXPECT_EQ((SenseTriple{sense.data[2], sense.data[12], sense.data[13]}), kSenseNoMedium);
    sense = Send(drive, {0x03, 0, 0, 0, 18, 0}, 18);
    EXPECT_EQ((SenseTriple{sense.data[2], sense.data[12], sense.data[13]}), (SenseTriple{})) << "reported once";

    drive.InsertMedium(std::make_shared<Disc>(1000));
    EXPECT_TRUE(Send(drive, kTur).Good());
    // An empty command block also ends in CHECK CONDITION rather than an answer.
    EXPECT_TRUE(Send(drive, {}).result.status == 2) << "an empty command block";
}

TEST(VirtualDrive, ModeSenseSixHasABlockDescriptorTenHasNone) {
    VirtualDrive drive(Recorder());
    drive.InsertMedium(std::make_shared<Disc>(0x123456));
    // MODE SENSE(6) for page 0x2A. The 4-byte header holds the data length minus one in byte 0 and
    // the descriptor length 8 in byte 3. The descriptor carries blocks 0x123456 in bytes 5 to 7
    // and block length 0x000800 (2048) in bytes 9 to 11, and the page starts at byte 12.
    const auto six = Send(drive, {0x1A, 0, 0x2A, 0, 255, 0}, 255);
    ASSERT_TRUE(six.Good());
    EXPECT_EQ(six.data[0], six.data.size() - 1);
    EXPECT_EQ(six.data[3], 8);
    EXPECT_EQ(Bytes(six.data.begin() + 4, six.data.begin() + 12), (Bytes{0, 0x12, 0x34, 0x56, 0, 0, 0x08, 0x00}));
    EXPECT_EQ(six.data[12], 0x2A);
    EXPECT_EQ(six.data.size(), 12u + 2 + six.data[13]);

    // DBD (0x08 in byte 1) drops the block descriptor, so the page moves up to byte 4.
    const auto no_descriptor = Send(drive, {0x1A, 0x08, 0x2A, 0, 255, 0}, 255);
    EXPECT_EQ(no_descriptor.data[3], 0);
    EXPECT_EQ(no_descriptor.data[4], 0x2A);

    // MODE SENSE(10) has its allocation length 0x0100 (256) in bytes 7 and 8. Its 8-byte header
    // gives length minus two in bytes 0 and 1 and the descriptor length in bytes 6 and 7, and it
    // has no descriptor even though DBD is clear.
    const auto ten = Send(drive, {0x5A, 0, 0x2A, 0, 0, 0, 0, 0x01, 0x00, 0}, 256);
    ASSERT_TRUE(ten.Good());
    EXPECT_EQ((ten.data[0] << 8) | ten.data[1], static_cast<int>(ten.data.size()) - 2);
    EXPECT_EQ(ten.data[6] | ten.data[7], 0) << "no block descriptor";
    EXPECT_EQ(ten.data[8], 0x2A);

    // Page code 0x3F returns every page in ascending code order. Page 0x05 comes first and 0x2A
    // follows it, after 2 plus page 0x05's length byte.
    const auto all = Send(drive, {0x1A, 0x08, 0x3F, 0, 255, 0}, 255);
    EXPECT_EQ(all.data[4], 0x05) << "pages in code order";
    EXPECT_EQ(all.data[4 + 2 + all.data[5]], 0x2A);
    EXPECT_EQ(Send(drive, {0x1A, 0, 0x0E, 0, 255, 0}, 255).Sense(), kSenseInvalidFieldInCdb) << "unknown page";
    EXPECT_EQ(Send(drive, {0x1A, 0, 0x2A, 0, 10, 0}, 255).data.size(), 10u) << "allocation length";

    // The default profile has no write parameters page 0x05, so asking for it is an invalid field.
    VirtualDrive reader(VirtualDriveProfile{});
    EXPECT_EQ(Send(reader, {0x1A, 0x08, 0x05, 0, 255, 0}, 255).Sense(), kSenseInvalidFieldInCdb)
        << "a reader has no write parameters page";
}

TEST(VirtualDrive, ModeSelectChangesOnlyChangeableFields) {
    VirtualDrive drive(Recorder());
    // The top two bits of byte 2 pick the values: 0 for current, 1 for changeable (a bit mask) and
    // 2 for default. The page starts at byte 4 because DBD is set.
    auto page5 = [&](int control) {
        const auto a = Send(drive, {0x1A, 0x08, static_cast<std::uint8_t>((control << 6) | 0x05), 0, 255, 0}, 255);
        return Bytes(a.data.begin() + 4, a.data.end());
    };
    Bytes page = page5(0);
    ASSERT_EQ(page[0], 0x05);
    EXPECT_EQ(page[2], 0x01) << "Track-At-Once by default";
    EXPECT_EQ(page5(1)[2], 0xFF) << "changeable";

    page[2] = 0x02;  // session at once
    Bytes list6 = {0, 0, 0, 0};
    list6.insert(list6.end(), page.begin(), page.end());
    // MODE SELECT(6) with PF (0x10) sends a 4-byte zero header and then page 5. The parameter list
    // length in byte 4 must cover the whole list.
    EXPECT_TRUE(Send(drive, {0x15, 0x10, 0, 0, static_cast<std::uint8_t>(list6.size()), 0}, 0, list6).Good());
    EXPECT_EQ(page5(0)[2], 0x02);
    EXPECT_EQ(page5(2)[2], 0x01) << "defaults stay";

    Bytes list10 = {0, 0, 0, 0, 0, 0, 0, 0};
    page[2] = 0x01;
    list10.insert(list10.end(), page.begin(), page.end());
    // MODE SELECT(10) uses an 8-byte header, and its list length sits in byte 8, the low byte of
    // bytes 7 and 8.
    EXPECT_TRUE(Send(drive, {0x55, 0x10, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(list10.size()), 0}, 0, list10).Good());
    EXPECT_EQ(page5(0)[2], 0x01);

    const auto caps = Send(drive, {0x1A, 0x08, 0x2A, 0, 255, 0}, 255);
    Bytes caps_list = {0, 0, 0, 0};
    caps_list.insert(caps_list.end(), caps.data.begin() + 4, caps.data.end());
    // caps_list[6] is byte 2 of page 0x2A. Flipping its low bit changes a field the drive does not
    // let change.
    caps_list[4 + 2] ^= 0x01;
    struct Bad {
        const char* name;
        Bytes cdb;
        Bytes list;
        SenseTriple sense;
    };
    // The first refusal reports invalid field in parameter list. Two bytes do not reach the 4-byte
    // header, and eight bytes stop inside page 5 just after its header, so both report a parameter
    // list length error. A descriptor length of 4 is refused, and so is block length 0x03E8
    // (1000).
    const Bad bad[] = {
        {"fixed field", {0x15, 0x10, 0, 0, static_cast<std::uint8_t>(caps_list.size()), 0}, caps_list,
         kSenseInvalidFieldInParameters},
        {"shorter than its header", {0x15, 0x10, 0, 0, 2, 0}, {0, 0}, kSenseParameterListLength},
        {"page cut by the length", {0x15, 0x10, 0, 0, 8, 0}, Bytes(list6.begin(), list6.begin() + 8),
         kSenseParameterListLength},
        {"block descriptor of 4", {0x15, 0x10, 0, 0, 8, 0}, {0, 0, 0, 4, 0, 0, 0, 0}, kSenseInvalidFieldInParameters},
        {"block length not a sector size", {0x15, 0x10, 0, 0, 12, 0}, {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x03, 0xE8},
         kSenseInvalidFieldInParameters},
    };
    for (const auto& b : bad) EXPECT_EQ(Send(drive, b.cdb, 0, b.list).Sense(), b.sense) << b.name;
    // The last accepted list set byte 2 back to 0x01, so this shows none of the refused lists
    // changed the page.
    EXPECT_EQ(page5(0)[2], 0x01) << "a refused list changes nothing";
    // A parameter list length of 0 sends no data and is still accepted.
    EXPECT_TRUE(Send(drive, {0x15, 0x10, 0, 0, 0, 0}).Good()) << "an empty list";
}

TEST(VirtualDrive, BlockDescriptorSetsTheBlockLength) {
    VirtualDrive drive(Recorder());
    drive.InsertMedium(std::make_shared<Disc>(1000));
    auto capacity = [&] {
        // READ CAPACITY(10) returns the last LBA and then the block length, both big-endian. 1000
        // blocks give 999.
        const auto a = Send(drive, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
        return std::make_pair((a.data[0] << 24) | (a.data[1] << 16) | (a.data[2] << 8) | a.data[3],
                              (a.data[4] << 24) | (a.data[5] << 16) | (a.data[6] << 8) | a.data[7]);
    };
    EXPECT_EQ(capacity(), std::make_pair(999, 2048));
    // An 8-byte descriptor whose last three bytes are 0x000930 (2352). Its block count of 0 leaves
    // the capacity at 999.
    const Bytes list = {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x09, 0x30};
    ASSERT_TRUE(Send(drive, {0x15, 0x10, 0, 0, 12, 0}, 0, list).Good());
    EXPECT_EQ(capacity(), std::make_pair(999, 2352));
    EXPECT_EQ(drive.BlockLength(), 2352u);
}

TEST(VirtualDrive, StartStopUnitMovesTheTray) {
    VirtualDrive drive(Recorder());
    EXPECT_EQ(Send(drive, kTur).Sense(), kSenseNoMedium);
    drive.InsertMedium(std::make_shared<Disc>(10));
    // Byte 4 bit 0x02 is LoEj and bit 0x01 is Start. 0x02 ejects, so TEST UNIT READY and READ
    // CAPACITY both report the tray open, and 0x03 loads again.
    EXPECT_TRUE(Send(drive, {0x1B, 0, 0, 0, 0x02, 0}).Good());
    EXPECT_EQ(Send(drive, kTur).Sense(), kSenseTrayOpen);
    EXPECT_EQ(Send(drive, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8).Sense(), kSenseTrayOpen);
    EXPECT_TRUE(Send(drive, {0x1B, 0, 0, 0, 0x03, 0}).Good());
    EXPECT_TRUE(Send(drive, kTur).Good());
    EXPECT_TRUE(Send(drive, {0x1B, 0, 0, 0, 0x01, 0}).Good()) << "start without load/eject leaves the tray";
    EXPECT_TRUE(Send(drive, kTur).Good());
}

TEST(VirtualDrive, FaultsByOpcodeLbaAndCount) {
    VirtualDrive drive(Recorder());
    drive.InsertMedium(std::make_shared<Disc>(1000));
    // A rule names the opcode in hex, then sense key/ASC/ASCQ, then options. A null error pointer
    // is passed because these texts are expected to parse.
    drive.AddFault(*FaultRule::Parse("28 03/11/00 lba=100", nullptr));
    drive.AddFault(*FaultRule::Parse("00 02/04/01 after=2 times=1", nullptr));
    // Builds READ(10) with a big-endian LBA in bytes 2 to 5 and the count in bytes 7 and 8, with a
    // buffer of 2048 bytes per block.
    auto read10 = [&](std::uint32_t lba, std::uint16_t count) {
        return Send(drive, {0x28, 0, static_cast<std::uint8_t>(lba >> 24), static_cast<std::uint8_t>(lba >> 16),
                           static_cast<std::uint8_t>(lba >> 8), static_cast<std::uint8_t>(lba), 0,
                           static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count), 0},
                   2048u * count)
            .Sense();
    };
    // Reading 20 blocks from 90 covers 90 to 109, so it takes in LBA 100. Reading 100 blocks from
    // 0 ends at 99 and misses it. Without the fault the drive has no READ(10) of its own and
    // answers invalid opcode.
    EXPECT_EQ(read10(90, 20), (SenseTriple{3, 0x11, 0})) << "range covers LBA 100";
    EXPECT_EQ(read10(100, 1), (SenseTriple{3, 0x11, 0}));
    EXPECT_EQ(read10(101, 5), kSenseInvalidOpcode) << "past the LBA: the drive's own answer";
    EXPECT_EQ(read10(0, 100), kSenseInvalidOpcode);

    std::vector<bool> good;
    // after=2 lets the first two TEST UNIT READY calls through, and times=1 faults only the third,
    // so the fourth is good again.
    for (int i = 0; i < 4; ++i) good.push_back(Send(drive, kTur).Good());
    EXPECT_EQ(good, (std::vector<bool>{true, true, false, true}));

    drive.ClearFaults();
    drive.AddFault(*FaultRule::Parse("* 04/44/00", nullptr));
    EXPECT_EQ(Send(drive, {0x12, 0, 0, 0, 36, 0}, 36).Sense(), (SenseTriple{4, 0x44, 0}));
    auto sense = Send(drive, {0x03, 0, 0, 0, 18, 0}, 18);
    // A "*" rule also catches REQUEST SENSE, which then fails with the rule's sense instead of
    // returning data.
    EXPECT_EQ(sense.Sense(), (SenseTriple{4, 0x44, 0})) << "every command, REQUEST SENSE too";
}

TEST(VirtualDrive, SilentDriveEndsByCancelOrBound) {
    VirtualDrive drive(Recorder());
    drive.AddFault(*FaultRule::Parse("12 hang", nullptr));
    // "hang" keeps INQUIRY from ever answering, so only the 50 ms bound ends the call.
    EXPECT_EQ(Send(drive, {0x12, 0, 0, 0, 36, 0}, 36, {}, 50ms).result.kind, VirtualResult::Kind::kTimedOut);

    CancelToken cancel;
    Bytes cdb = {0x12, 0, 0, 0, 36, 0};
    Bytes buffer(36);
    VirtualCommand c{cdb.data(), cdb.size(), buffer.data(), 36, false};
    // The ten-minute bound leaves only the cancel token to end this call. The 20 ms wait only
    // checks that the call is still pending.
    auto pending = std::async(std::launch::async, [&] { return drive.Execute(c, cancel, std::chrono::minutes(10)); });
    EXPECT_EQ(pending.wait_for(20ms), std::future_status::timeout);
    cancel.Cancel();
    EXPECT_EQ(pending.get().kind, VirtualResult::Kind::kCancelled);
    // The hang applies to opcode 0x12 alone. TEST UNIT READY still answers, with CHECK CONDITION
    // because there is no medium.
    EXPECT_TRUE(Send(drive, kTur).result.status == 2) << "other commands still answer";
}

TEST(VirtualDrive, HeldCommandRunsWhenReleasedAndEndsByCancelOrBound) {
    enum class Then { kOpen, kCancel, kNothing, kOpenedBefore };
    // A bound of 0 ms times out a held command at once. A gate opened before the command arrives
    // lets it through even with that bound.
    const struct {
        Then then;
        std::chrono::milliseconds bound;
        VirtualResult::Kind kind;
    } cases[] = {
        {Then::kOpen, 10min, VirtualResult::Kind::kAnswered},
        {Then::kCancel, 10min, VirtualResult::Kind::kCancelled},
        {Then::kNothing, 0ms, VirtualResult::Kind::kTimedOut},
        {Then::kOpenedBefore, 0ms, VirtualResult::Kind::kAnswered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.then));
        VirtualDrive drive(Recorder());
        FaultRule rule;
        rule.opcode = 0x12;
        // hold is a shared pointer, so the gate the test opens or waits on is the one the drive's
        // copy of the rule uses.
        rule.hold = std::make_shared<HoldGate>();
        drive.AddFault(rule);
        if (c.then == Then::kOpenedBefore) rule.hold->Open();
        CancelToken cancel;
        Bytes cdb = {0x12, 0, 0, 0, 36, 0};
        Bytes buffer(36);
        VirtualCommand command{cdb.data(), cdb.size(), buffer.data(), 36, false};
        auto pending = std::async(std::launch::async, [&] { return drive.Execute(command, cancel, c.bound); });
        if (c.then == Then::kOpen || c.then == Then::kCancel) {
            // WaitHeld returns once the command is waiting at the gate. Opening or cancelling only
            // after that point makes sure the release hits a held command.
            EXPECT_TRUE(rule.hold->WaitHeld(60s));
            if (c.then == Then::kOpen) rule.hold->Open();
            else cancel.Cancel();
        }
        const VirtualResult result = pending.get();
        EXPECT_EQ(result.kind, c.kind);
        if (c.kind == VirtualResult::Kind::kAnswered) {
            EXPECT_EQ(result.status, 0);
            // Bytes 8 to 14 of the INQUIRY data are the vendor, so the command ran its normal
            // handler after the release.
            EXPECT_EQ(std::string(buffer.begin() + 8, buffer.begin() + 15), "VANTREL") << "the command ran as usual";
        }
    }
}

// A drive that keeps the data of every WRITE(10) as it reaches the medium.
class WriteCatcher final : public VirtualDrive {
public:
    WriteCatcher() : VirtualDrive(Recorder()) {
        // SetHandler replaces the drive's answer to WRITE(10) (0x2A). It copies the bytes it
        // receives, after any corrupt fault has acted on them.
        SetHandler(0x2A, [this](const VirtualCommand& c) {
            written.assign(c.data, c.data + c.length);
            return Good();
        });
    }
    Bytes written;
};

Bytes Write10(std::int32_t lba, std::uint16_t count) {
    // The conversion to unsigned wraps negative LBAs, so -150 becomes 0xFFFFFF6A. These are
    // written big-endian into bytes 2 to 5.
    const auto u = static_cast<std::uint32_t>(lba);
    return {0x2A, 0, static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
            static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u), 0,
            static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count), 0};
}

TEST(VirtualDrive, CorruptFaultChangesOneByteOfItsSectorAndReportsSuccess) {
    struct Case {
        const char* name;
        std::int32_t lba;        // of the write
        std::uint16_t count;
        std::uint32_t block;
        std::optional<std::size_t> changed;  // the byte the medium gets changed, if any
    };
    // The rule is "* corrupt lba=2".
    const Case cases[] = {
        {"the sector itself", 2, 1, 2048, 1024},
        {"third of four sectors", 0, 4, 2048, 2 * 2048 + 1024},
        {"raw sectors", 1, 2, 2352, 2352 + 1176},
        {"a Disc-At-Once write from the first gap", -150, 155, 2352, 152 * 2352 + 1176},
        {"a write after it", 3, 2, 2048, std::nullopt},
        {"a write before it", -10, 12, 2048, std::nullopt},
    };
    // The changed byte is (2 - lba) * block + block / 2, XORed with 0xFF. A write from -150 of 155
    // blocks covers -150 to 4, so LBA 2 is block 152 and the byte is 152 * 2352 + 1176. Writes
    // covering 3 and 4, or -10 to 1, miss LBA 2.
    for (const Case& c : cases) {
        WriteCatcher drive;
        drive.AddFault(*FaultRule::Parse("* corrupt lba=2", nullptr));
        // The count is widened to size_t before it is multiplied by the block length.
        Bytes out(std::size_t{c.count} * c.block);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 7);
        const Bytes sent = out;
        const Answer a = Send(drive, Write10(c.lba, c.count), 0, out);
        EXPECT_TRUE(a.Good()) << c.name << ": the drive reports success";
        ASSERT_EQ(drive.written.size(), sent.size()) << c.name;
        Bytes expected = sent;
        if (c.changed) expected[*c.changed] ^= 0xFF;
        EXPECT_EQ(drive.written, expected) << c.name;
    }
}

TEST(FaultRule, Parse) {
    const auto full = FaultRule::Parse("28 03/11/05 lba=100 after=2 times=1", nullptr);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->opcode, 0x28);
    EXPECT_EQ(full->sense, (SenseTriple{3, 0x11, 5}));
    EXPECT_EQ(full->lba, 100u);
    EXPECT_EQ(full->after_calls, 2u);
    EXPECT_EQ(full->times, 1);
    const auto hang = FaultRule::Parse("0x12 hang", nullptr);
    ASSERT_TRUE(hang.has_value());
    EXPECT_TRUE(hang->no_answer);
    EXPECT_EQ(hang->opcode, 0x12);
    // "*" stores opcode -1, the value that matches every command, and one-digit sense fields are
    // accepted.
    EXPECT_EQ(FaultRule::Parse("* 5/24/0", nullptr)->opcode, -1);
    const auto corrupt = FaultRule::Parse("* corrupt lba=40", nullptr);
    ASSERT_TRUE(corrupt.has_value());
    EXPECT_TRUE(corrupt->corrupt);
    EXPECT_EQ(corrupt->lba, 40u);

    // Refused texts include an empty rule, a non-hex opcode, a missing sense, dashes, sense key
    // 13, an ASC or opcode of 100, an unknown option, a non-number or missing value, and corrupt
    // for opcode 2A with no lba. Each error message contains "fault '".
    for (const char* bad : {"", "zz 03/11/00", "28", "28 03-11-00", "28 13/00/00", "28 03/100/00",
                            "28 03/11/00 foo=1", "28 03/11/00 lba=x", "100 03/11/00", "28 03/11/00 lba",
                            "2A corrupt"}) {
        std::string error;
        EXPECT_FALSE(FaultRule::Parse(bad, &error).has_value()) << bad;
        EXPECT_NE(error.find("fault '"), std::string::npos) << bad;
    }
}

}  // namespace
}  // namespace vantrel::emu
