// Session-at-once recording on the virtual MMC recorder: the cue sheet as an MMC writer
// sends it, writing from the first pregap on, and the disc the recorder leaves (table of
// contents, indexes, Q subchannel with catalogue number and ISRC, lead-in and lead-out).
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "cdformat/sector_encoder.h"
#include "cdformat/subcode.h"
#include "emu/mmc/mmc_dao_session.h"
#include "tests/emu_mmc/mmc_fixture.h"

namespace vantrel::testing {
namespace {

namespace sc = cdformat::subcode;

// One track of a session layout: `gap` sectors of index 0 come before index 1, then `length`
// sectors; the constructor leaves `flags` at 0.
struct CueTrack {
    CueTrack(bool d, std::uint8_t f, std::int32_t g, std::int32_t l, std::vector<std::int32_t> m = {}, std::string i = {})
        : data(d), form(f), gap(g), length(l), marks(std::move(m)), isrc(std::move(i)) {}
    bool data = false;
    std::uint8_t form = 0x00;
    std::int32_t gap = 150;
    std::int32_t length = 300;  // after index 1
    std::vector<std::int32_t> marks;  // index 2, 3, ... relative to index 1
    std::string isrc;
    std::uint8_t flags = 0;  // control bits besides data (pre-emphasis 1, four-channel 8)
};

// The 4-bit control nibble: 4 for a data track, ORed with any extra flag bits, so an audio track
// with pre-emphasis gives 1.
std::uint8_t Control(const CueTrack& t) { return static_cast<std::uint8_t>((t.data ? 0x4 : 0x0) | t.flags); }

// Appends one 8-byte cue sheet entry: CTL/ADR, track, index, data form, a zero byte and a binary
// MSF. The LBA is shifted by 150 to absolute frames; for example, LBA 500 gives 650 frames, so
// minute 650/4500 = 0, second 650/75 % 60 = 8 and frame 650 % 75 = 50.
void Entry(std::vector<std::uint8_t>& sheet, std::uint8_t ctl_adr, std::uint8_t tno, std::uint8_t index, std::uint8_t form,
           std::int32_t lba) {
    const std::int32_t f = lba + 150;
    const std::uint8_t e[8] = {ctl_adr, tno, index, form, 0, static_cast<std::uint8_t>(f / 4500),
                               static_cast<std::uint8_t>(f / 75 % 60), static_cast<std::uint8_t>(f % 75)};
    sheet.insert(sheet.end(), e, e + 8);
}

// The cue sheet an MMC writer sends, for tracks laid out from `start` (the first gap).
std::vector<std::uint8_t> CueSheet(const std::vector<CueTrack>& tracks, const std::string& mcn = "", std::int32_t start = -150,
                                   int first_number = 1) {
    std::vector<std::uint8_t> sheet;
    // Control of the first track in the high nibble; the catalogue and lead-in entries use it.
    const std::uint8_t first_ctl = static_cast<std::uint8_t>(Control(tracks.front()) << 4);
    const std::uint8_t lead_form = tracks.front().data ? 0x14 : 0x01;
    // The catalogue number goes in two ADR 2 entries, 7 digits and then 6, so it needs at least 13
    // characters; the last byte of the second entry stays zero from the initializer.
    if (!mcn.empty()) {
        std::uint8_t a[8] = {static_cast<std::uint8_t>(first_ctl | 2)}, b[8] = {static_cast<std::uint8_t>(first_ctl | 2)};
        std::memcpy(a + 1, mcn.data(), 7);
        std::memcpy(b + 1, mcn.data() + 7, 6);
        sheet.insert(sheet.end(), a, a + 8);
        sheet.insert(sheet.end(), b, b + 8);
    }
    // Lead-in entry: track 0, index 0, at absolute 00:00:00 (LBA -150), with its form taken from
    // whether the first track holds data.
    Entry(sheet, first_ctl | 1, 0, 0, lead_form, -150);
    std::int32_t at = start;
    int number = first_number;
    for (const auto& t : tracks) {
        const std::uint8_t ctl = static_cast<std::uint8_t>(Control(t) << 4);
        // An ISRC takes two ADR 3 entries that carry the track number and 6 characters each, so it
        // needs at least 12 characters.
        if (!t.isrc.empty()) {
            std::uint8_t a[8] = {static_cast<std::uint8_t>(ctl | 3), static_cast<std::uint8_t>(number)};
            std::uint8_t b[8] = {static_cast<std::uint8_t>(ctl | 3), static_cast<std::uint8_t>(number)};
            std::memcpy(a + 2, t.isrc.data(), 6);
            std::memcpy(b + 2, t.isrc.data() + 6, 6);
            sheet.insert(sheet.end(), a, a + 8);
            sheet.insert(sheet.end(), b, b + 8);
        }
        // An index 0 entry is written only when the track has a gap; a gapless track starts
        // straight at index 1, as track 2 does in the catalogue test.
        if (t.gap > 0) Entry(sheet, ctl | 1, static_cast<std::uint8_t>(number), 0, t.form, at);
        Entry(sheet, ctl | 1, static_cast<std::uint8_t>(number), 1, t.form, at + t.gap);
        int index = 2;
        // Marks are offsets from index 1 and are numbered 2, 3, ... in the order given.
        for (const auto mark : t.marks) Entry(sheet, ctl | 1, static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(index++), t.form, at + t.gap + mark);
        // Tracks are laid out back to back; for {150 gap, 500} and {0 gap, 400} from -150, track 2
        // starts at 500 and the lead-out lands at 900.
        at += t.gap + t.length;
        ++number;
    }
    // The lead-out entry (track 0xAA, index 1) sits at the first sector after the last track and
    // takes its control and form from that track.
    Entry(sheet, static_cast<std::uint8_t>((Control(tracks.back()) << 4) | 1), 0xAA, 1,
          tracks.back().data ? 0x14 : 0x01, at);
    return sheet;
}

// SEND CUE SHEET carries the sheet's byte count as a 24-bit big-endian number in bytes 6 to 8; an
// 80-byte sheet gives 0, 0, 80.
Answer SendCueSheet(devices::CSCSIUnit& unit, const std::vector<std::uint8_t>& sheet) {
    const auto n = static_cast<std::uint32_t>(sheet.size());
    return Send(unit, {0x5D, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                       static_cast<std::uint8_t>(n), 0},
                0, sheet);
}

// The bytes the host sends for a sector of a track (gap sectors are silence or zero data).
std::vector<std::uint8_t> HostSector(const CueTrack& t, std::int32_t lba, bool in_gap) {
    // The sector's byte count comes from the cue form, so a gap sector is that many zero bytes
    // whatever the form.
    const int size = emu::CueFormHostBytes(t.form);
    if (in_gap) return std::vector<std::uint8_t>(static_cast<std::size_t>(size), 0);
    if (!t.data) return AudioPattern(lba);
    if (t.form == 0x10) return UserPattern(lba);
    // Any other form (0x21 in these tests) is sent as a full 2352-byte sector: the user pattern
    // goes at the start of the buffer, and the encoder builds an XA Form 1 sector for this LBA
    // with submode 0x08.
    std::vector<std::uint8_t> raw(2352, 0);  // 0x21: a Form 1 sector built by the host's encoder
    const auto user = UserPattern(lba);
    std::memcpy(raw.data(), user.data(), user.size());
    cdformat::XaSubheader sh;
    sh.submode = 0x08;
    cdformat::CSectorEncoder().Encode(raw.data(), lba, 1, cdformat::CSectorEncoder::kTypeXaForm1, sh);
    return raw;
}

// Writes every track from `start` in WRITE(10) commands of up to `chunk` sectors that may
// cross track boundaries, as the writing operation's buffers do. Returns the first failure.
Answer WriteSession(devices::CSCSIUnit& unit, const std::vector<CueTrack>& tracks, std::int32_t start = -150,
                    std::uint32_t chunk = 40) {
    // All sectors are built up front so that chunks can span track boundaries without regard to
    // where one track ends.
    struct Sector {
        std::int32_t lba;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Sector> sectors;
    std::int32_t at = start;
    for (const auto& t : tracks) {
        // `at` runs on across tracks, and only the first `gap` sectors of each track are treated
        // as gap.
        for (std::int32_t i = 0; i < t.gap + t.length; ++i, ++at) sectors.push_back({at, HostSector(t, at, i < t.gap)});
    }
    for (std::size_t done = 0; done < sectors.size();) {
        // The last chunk may be short: 450 sectors in chunks of 40 make 11 full writes and one of
        // 10.
        const std::size_t n = std::min<std::size_t>(chunk, sectors.size() - done);
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < n; ++i) bytes.insert(bytes.end(), sectors[done + i].bytes.begin(), sectors[done + i].bytes.end());
        // Each WRITE(10) starts at its chunk's first LBA; the count is cast to 16 bits, so `chunk`
        // must fit in that range.
        const Answer a = Send(unit, Cdb10(0x2A, sectors[done].lba, static_cast<std::uint16_t>(n)), 0, bytes);
        // The first failing chunk ends the session; the sectors after it are never sent.
        if (!a.Good()) return a;
        done += n;
    }
    // An empty Answer stands for success here; Record checks it with Good().
    return Answer{};
}

// SYNCHRONIZE CACHE; each test checks the stored disc only after this flush.
Answer SynchronizeCache(devices::CSCSIUnit& unit) { return Send(unit, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }

class MmcDao : public ::testing::Test {
protected:
    // Each test starts from a fresh blank disc file in its own scratch directory, loaded into a
    // recorder-profile drive.
    void SetUp() override {
        disc_ = MakeBlankDisc(dir_ / "blank.vdisc");
        rig_ = OpenRig(RecorderProfile(), disc_);
    }
    // Write parameters for session at once, as the writer sets them.
    void SelectSao(bool test_write = false, bool multisession = false) {
        // Write type 2 (session at once); the fixed arguments are the writer's values, and the two
        // flags are passed through so tests can choose a test write or multisession.
        ASSERT_TRUE(SelectWriteParameters(*rig_.unit, 2, true, 8, multisession, test_write).Good());
    }
    // Reopens the disc file read-only to inspect what the recorder left. A failure to open is
    // reported without stopping the test, and the null pointer is returned.
    std::unique_ptr<emu::VirtualDisc> Stored() {
        emu::DiscStatus status;
        auto disc = emu::VirtualDisc::Open(disc_, emu::VirtualDisc::OpenMode::kReadOnly, status);
        EXPECT_TRUE(disc) << status.message;
        return disc;
    }
    // The order is required: parameters, then cue sheet, then writes, then flush; writing without
    // a cue sheet is a sequence error (see WriteWithoutCueSheetIsASequenceError).
    void Record(const std::vector<CueTrack>& tracks, const std::string& mcn = "") {
        SelectSao();
        const Answer cue = SendCueSheet(*rig_.unit, CueSheet(tracks, mcn));
        ASSERT_TRUE(cue.Good()) << cue;
        const Answer w = WriteSession(*rig_.unit, tracks);
        ASSERT_TRUE(w.Good()) << w;
        const Answer s = SynchronizeCache(*rig_.unit);
        ASSERT_TRUE(s.Good()) << s;
    }
    // Opens the stored disc once and keeps it in held_, so the 900-frame scan reuses one handle;
    // it reads only the 96 subchannel bytes and pulls Q out of them.
    sc::QFrame QAt(std::int32_t lba) {
        std::uint8_t sub[96] = {};
        if (!held_) held_ = Stored();
        EXPECT_TRUE(held_->ReadSector(lba, nullptr, sub).ok()) << lba;
        return sc::ExtractQ(sub);
    }
    std::unique_ptr<emu::VirtualDisc> held_;

    ScratchDir dir_;
    fs::path disc_;
    DriveRig rig_;
};

TEST_F(MmcDao, WritableAddressOfSessionAtOnceIsTheFirstPregap) {
    SelectSao();
    const Invisible t = InvisibleTrack(*rig_.unit);
    // Before any cue sheet, the next writable address in session-at-once mode is already the first
    // pregap, -150.
    EXPECT_EQ(t.nwa, -150);
    const std::vector<CueTrack> tracks = {{false, 0x00, 150, 300}};
    ASSERT_TRUE(SendCueSheet(*rig_.unit, CueSheet(tracks)).Good());
    std::vector<std::uint8_t> block(2352, 0);
    // Writing must begin at the first pregap and go on in order.
    EXPECT_TRUE(Send(*rig_.unit, Cdb10(0x2A, 0, 1), 0, block).Sense(5, 0x21, 0x02));
    ASSERT_TRUE(Send(*rig_.unit, Cdb10(0x2A, -150, 1), 0, block).Good());
    // One sector written, so the next writable address moves from -150 to -149.
    EXPECT_EQ(InvisibleTrack(*rig_.unit).nwa, -149);
    // Beyond the lead-out.
    std::vector<std::uint8_t> many(450 * 2352, 0);
    // 450 sectors from -149 end at LBA 300, the lead-out address this cue sheet sets (-150 + 150 +
    // 300).
    EXPECT_TRUE(Send(*rig_.unit, Cdb10(0x2A, -149, 450), 0, many).Sense(5, 0x21, 0x00));
}

TEST_F(MmcDao, WriteWithoutCueSheetIsASequenceError) {
    SelectSao();
    std::vector<std::uint8_t> block(2352, 0);
    EXPECT_TRUE(Send(*rig_.unit, Cdb10(0x2A, -150, 1), 0, block).Sense(5, 0x2C, 0x00));
    // A cue sheet in Track-At-Once mode is refused too.
    ASSERT_TRUE(SelectWriteParameters(*rig_.unit, 1, false, 0, false, false).Good());
    EXPECT_TRUE(SendCueSheet(*rig_.unit, CueSheet({{false, 0x00, 150, 300}})).Sense(5, 0x2C, 0x00));
}

TEST_F(MmcDao, TwoAudioTracksWithCatalogueNumberAndIsrc) {
    // The writer's two-track example: a gap before track 1, none before track 2.
    const std::vector<CueTrack> tracks = {{false, 0x00, 150, 500, {}, "USABC9800001"}, {false, 0x00, 0, 400, {200}}};
    const auto sheet = CueSheet(tracks, "0012000000345");
    EXPECT_EQ(sheet.size(), 10u * 8);  // 7 entries, the two of the ISRC and index 2 of track 2
    Record(tracks, "0012000000345");

    // READ TOC format 0: byte 3 is the last track number, and each 8-byte descriptor after the
    // 4-byte header holds its start LBA at its own byte 4, giving offsets 8, 16 and 24 for track
    // 1, track 2 and the lead-out.
    const Answer toc = Send(*rig_.unit, {0x43, 0, 0, 0, 0, 0, 0, 0, 100, 0}, 100);
    ASSERT_TRUE(toc.Good()) << toc;
    EXPECT_EQ(toc.data[3], 2);
    EXPECT_EQ(Be32(&toc.data[8]), 0u);
    EXPECT_EQ(Be32(&toc.data[16]), 500u);
    EXPECT_EQ(Be32(&toc.data[24]), 900u);  // lead-out
    const Answer info = Send(*rig_.unit, {0x51, 0, 0, 0, 0, 0, 0, 0, 32, 0}, 32);
    // Disc status in the low two bits of byte 2 of READ DISC INFORMATION.
    EXPECT_EQ(info.data[2] & 0x03, 2);  // closed

    auto disc = Stored();
    EXPECT_EQ(disc->State(), emu::DiscState::kClosed);
    EXPECT_EQ(disc->Mcn(), "0012000000345");
    ASSERT_EQ(disc->Tracks().size(), 2u);
    EXPECT_EQ(disc->Tracks()[0].isrc, "USABC9800001");
    EXPECT_EQ(disc->Tracks()[0].pregapStart, -150);
    // With no gap, track 2's pregap start equals its index 1 position.
    EXPECT_EQ(disc->Tracks()[1].pregapStart, 500);
    // Extra indexes are stored as absolute LBAs, so mark 200 becomes 700.
    EXPECT_EQ(disc->Tracks()[1].indexes, std::vector<std::int32_t>{700});
    // Audio as sent.
    std::vector<std::uint8_t> main(2352);
    // LBA 777 lies inside track 2 (500..899).
    ASSERT_TRUE(disc->ReadSector(777, main.data(), nullptr).ok());
    EXPECT_EQ(main, AudioPattern(777));
    disc.reset();

    // Q subchannel: pregap counting down, index 1 and 2 positions, catalogue and ISRC frames.
    const struct {
        std::int32_t lba;
        int track, index;
        std::int32_t relative;
    } positions[] = {{-150, 1, 0, 149}, {-1, 1, 0, 0}, {0, 1, 1, 0}, {499, 1, 1, 499}, {500, 2, 1, 0}, {700, 2, 2, 200}};
    for (const auto& p : positions) {
        const sc::QFrame q = QAt(p.lba);
        EXPECT_TRUE(sc::QCrcValid(q)) << p.lba;
        EXPECT_EQ(q[0] & 0x0F, 1) << p.lba;
        EXPECT_EQ(q[1], sc::ToBcd(p.track)) << p.lba;
        EXPECT_EQ(q[2], sc::ToBcd(p.index)) << p.lba;
        // Only seconds and frames are compared, since every relative value here is below one
        // minute.
        const sc::Msf rel = sc::FramesToMsf(p.relative);
        EXPECT_EQ(q[5], sc::ToBcd(rel.frames)) << p.lba;
        EXPECT_EQ(q[4], sc::ToBcd(rel.seconds)) << p.lba;
    }
    int mcn_frames = 0, isrc_frames = 0;
    for (std::int32_t lba = 0; lba < 900; ++lba) {
        const sc::QFrame q = QAt(lba);
        if ((q[0] & 0x0F) == 2) {
            ++mcn_frames;
            // The 13 catalogue digits are packed two per byte in BCD: "00", "12", three "00"
            // bytes, "34", then 5 with a zero pad.
            EXPECT_EQ(q[1], 0x00);
            EXPECT_EQ(q[2], 0x12);
            EXPECT_EQ(q[6], 0x34);
            EXPECT_EQ(q[7], 0x50);
        }
        if ((q[0] & 0x0F) == 3) {
            ++isrc_frames;
            EXPECT_LT(lba, 500);  // only track 1 has an ISRC
        }
    }
    EXPECT_EQ(mcn_frames, 18);  // one in every 50 frames
    // Only a lower bound is checked; ISRC frames are just required to appear, and only inside
    // track 1.
    EXPECT_GT(isrc_frames, 3);
    // READ CD hands the Q channel out formatted (16 bytes after the sector) or raw (96).
    const Answer formatted = Send(*rig_.unit, ReadCdCdb(700, 1, 1, 0x10, 2), 2352 + 16);
    ASSERT_TRUE(formatted.Good()) << formatted;
    EXPECT_EQ(formatted.data[2352 + 1], 0x02);  // track 2
    EXPECT_EQ(formatted.data[2352 + 2], 0x02);  // index 2
    const Answer raw = Send(*rig_.unit, ReadCdCdb(-1, 1, 1, 0x10, 1), 2352 + 96);
    ASSERT_TRUE(raw.Good()) << raw;
    // At -1 we are in track 1's pregap, so P is set and Q carries index 0.
    EXPECT_TRUE(sc::ExtractP(&raw.data[2352]));  // the pregap of track 1
    EXPECT_EQ(sc::ExtractQ(&raw.data[2352])[2], 0x00);
}

TEST_F(MmcDao, LeadInCarriesTheTableOfContentsAndLeadOutFollows) {
    // Data track: gap -150..-1, program 0..399. Audio track: gap 400..549, index 1 at 550, 300
    // sectors, so the lead-out is at 850.
    const std::vector<CueTrack> tracks = {{true, 0x10, 150, 400}, {false, 0x00, 150, 300}};
    Record(tracks);
    auto disc = Stored();
    // Collect the points the lead-in's Q frames carry.
    std::map<int, sc::QFrame> points;
    std::uint8_t sub[96];
    // Every lead-in sector from the ATIP start up to -151, the sector before the first pregap.
    for (std::int32_t lba = disc->AtipLeadInStart(); lba < -150; ++lba) {
        ASSERT_TRUE(disc->ReadSector(lba, nullptr, sub).ok()) << lba;
        const sc::QFrame q = sc::ExtractQ(sub);
        ASSERT_TRUE(sc::QCrcValid(q)) << lba;
        EXPECT_EQ(q[1], 0);  // TNO 0: lead-in
        // Keyed on POINT (q[2]); emplace keeps the first frame seen for each point and ignores
        // repeats.
        points.emplace(q[2], q);
    }
    ASSERT_EQ(points.size(), 5u);  // A0, A1, A2, tracks 1 and 2
    // A0 gives the first track number in byte 7 and A1 the last; A2 gives the lead-out start as
    // MSF in bytes 7 to 9.
    EXPECT_EQ(points[0xA0][7], 0x01);
    EXPECT_EQ(points[0xA0][0] >> 4, 0x4);  // data track first
    EXPECT_EQ(points[0xA1][7], 0x02);
    // Lead-out at 400 + 150 + 300 = 850, absolute 00:13:25.
    EXPECT_EQ(points[0xA2][7], 0x00);
    EXPECT_EQ(points[0xA2][8], 0x13);
    EXPECT_EQ(points[0xA2][9], 0x25);
    EXPECT_EQ(points[0x02][8], 0x09);  // track 2 at 550 + 150 = 700 frames = 00:09:25
    EXPECT_EQ(points[0x02][9], 0x25);
    // Lead-out: TNO AA, 6750 sectors.
    ASSERT_TRUE(disc->ReadSector(850, nullptr, sub).ok());
    EXPECT_EQ(sc::ExtractQ(sub)[1], 0xAA);
    EXPECT_TRUE(sc::ExtractP(sub));
    // The lead-out spans 6750 sectors, from 850 through 850 + 6749.
    EXPECT_TRUE(disc->IsWritten(850 + 6749));
    EXPECT_FALSE(disc->IsWritten(850 + 6750));
    // The data track reads back through READ(10) as sent.
    disc.reset();
    // 399 is the last sector of the data track.
    const Answer a = Send(*rig_.unit, Cdb10(0x28, 399, 1), 2048);
    ASSERT_TRUE(a.Good()) << a;
    EXPECT_EQ(a.data, UserPattern(399));
}

TEST_F(MmcDao, XaTrackSentRawAndScrambledRawAreBothStoredPlain) {
    // Form 0x21: the host sends full 2352-byte sectors for gap and program alike, 150 + 200 = 350
    // sectors from -150.
    const std::vector<CueTrack> tracks = {{true, 0x21, 150, 200}};
    SelectSao();
    ASSERT_TRUE(SendCueSheet(*rig_.unit, CueSheet(tracks)).Good());
    // Gap sectors of a raw track are whole sectors too: send encoded empty Form 2 sectors.
    std::vector<std::uint8_t> bytes;
    for (std::int32_t lba = -150; lba < 200; ++lba) {
        // Gap sectors are passed in as non-gap, so each one is built as a full encoded sector from
        // the pattern instead of zeros.
        std::vector<std::uint8_t> s = HostSector(tracks[0], lba, false);
        // Even LBAs (-150 among them) go scrambled and odd ones plain, so the recorder receives
        // both kinds within one track.
        if (lba % 2 == 0) cdformat::CSectorEncoder::ScrambleSector(s.data());
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    // 350 sectors in seven WRITE(10) commands of 50; the byte offset of each chunk is done * 2352.
    for (std::int32_t done = 0; done < 350; done += 50) {
        std::vector<std::uint8_t> chunk(bytes.begin() + done * 2352, bytes.begin() + (done + 50) * 2352);
        ASSERT_TRUE(Send(*rig_.unit, Cdb10(0x2A, -150 + done, 50), 0, chunk).Good()) << done;
    }
    ASSERT_TRUE(SynchronizeCache(*rig_.unit).Good());
    // LBA 100 was sent scrambled and 101 plain, so matching user data for both shows each was
    // stored unscrambled.
    const Answer a = Send(*rig_.unit, ReadCdCdb(100, 2, 4, 0x10), 2 * 2048);  // Form 1, user data
    ASSERT_TRUE(a.Good()) << a;
    EXPECT_EQ(std::vector<std::uint8_t>(a.data.begin(), a.data.begin() + 2048), UserPattern(100));
    EXPECT_EQ(std::vector<std::uint8_t>(a.data.begin() + 2048, a.data.end()), UserPattern(101));
    auto disc = Stored();
    EXPECT_TRUE(disc->Tracks()[0].xa);
}

TEST_F(MmcDao, TestWriteLeavesTheDiscBlank) {
    const std::vector<CueTrack> tracks = {{false, 0x00, 150, 300}};
    // Test write: every command succeeds, but nothing may reach the disc.
    SelectSao(true);
    ASSERT_TRUE(SendCueSheet(*rig_.unit, CueSheet(tracks)).Good());
    ASSERT_TRUE(WriteSession(*rig_.unit, tracks).Good());
    ASSERT_TRUE(SynchronizeCache(*rig_.unit).Good());
    auto disc = Stored();
    EXPECT_EQ(disc->State(), emu::DiscState::kBlank);
    EXPECT_FALSE(disc->IsWritten(0));
    EXPECT_FALSE(disc->IsWritten(-150));
}

TEST_F(MmcDao, UnderrunLeavesAnUnfinishedDiscWithWhatWasWritten) {
    std::string error;
    // Makes WRITE(10) at LBA 200 fail with sense 3/0C/09, which the write at 409 must return.
    rig_.drive->AddFault(*emu::FaultRule::Parse("2A 03/0C/09 lba=200", &error));
    const std::vector<CueTrack> tracks = {{false, 0x00, 150, 300}, {false, 0x00, 150, 300}};
    SelectSao();
    ASSERT_TRUE(SendCueSheet(*rig_.unit, CueSheet(tracks)).Good());
    // Chunks of 50 start at -150, -100, ..., 150, 200; the chunk at 200 fails, so -150..199 has
    // been written and track 2 (gap from 450) was never reached.
    const Answer w = WriteSession(*rig_.unit, tracks, -150, 50);
    EXPECT_TRUE(w.Sense(3, 0x0C, 0x09)) << w;
    ASSERT_TRUE(SynchronizeCache(*rig_.unit).Good());  // the writer's flush after an under-run
    auto disc = Stored();
    EXPECT_EQ(disc->State(), emu::DiscState::kAppendable);
    // Only track 1 is recorded, with 200 sectors after index 1 instead of 300.
    ASSERT_EQ(disc->Tracks().size(), 1u);
    EXPECT_EQ(disc->Tracks()[0].length, 200);  // -150 .. 199 reached the disc
    EXPECT_FALSE(disc->Sessions().back().closed);
}

TEST_F(MmcDao, SecondSessionAtOnceAfterAnOpenFirstSession) {
    // A first session written track at once and then closed, so that another session can follow.
    ASSERT_EQ(WriteTaoTrack(*rig_.unit, {true, 8, 300}, true, false), 0);
    ASSERT_TRUE(CloseSession(*rig_.unit).Good());
    SelectSao(false, false);
    // The second session's first pregap, 300 + 11400 - 150 = 11550, which must also be the next
    // writable address.
    const std::int32_t pregap = 300 + 11400 - 150;
    EXPECT_EQ(InvisibleTrack(*rig_.unit).nwa, pregap);
    const std::vector<CueTrack> tracks = {{true, 0x10, 150, 300}};
    // A cue sheet that starts before the next program area is refused; one numbered 1 as well.
    EXPECT_TRUE(SendCueSheet(*rig_.unit, CueSheet(tracks, "", pregap - 1, 2)).Sense(5, 0x26, 0x00));
    EXPECT_TRUE(SendCueSheet(*rig_.unit, CueSheet(tracks, "", pregap, 1)).Sense(5, 0x26, 0x00));
    ASSERT_TRUE(SendCueSheet(*rig_.unit, CueSheet(tracks, "", pregap, 2)).Good());
    ASSERT_TRUE(WriteSession(*rig_.unit, tracks, pregap).Good());
    ASSERT_TRUE(SynchronizeCache(*rig_.unit).Good());
    // READ TOC format 1 (session info): byte 3 is the last session, 2, and bytes 8..11 hold the
    // first track of that session, pregap + 150 = 11700.
    const Answer s = Send(*rig_.unit, {0x43, 0, 1, 0, 0, 0, 0, 0, 12, 0}, 12);
    ASSERT_TRUE(s.Good()) << s;
    EXPECT_EQ(s.data[3], 2);
    EXPECT_EQ(static_cast<std::int32_t>(Be32(&s.data[8])), pregap + 150);
    EXPECT_EQ(Stored()->State(), emu::DiscState::kClosed);
}

// Cue sheets a recorder must refuse: each one is answered with INVALID FIELD IN PARAMETER
// LIST and nothing changes.
TEST_F(MmcDao, MalformedCueSheetsAreRefused) {
    const std::vector<CueTrack> two = {{false, 0x00, 150, 300}, {true, 0x10, 150, 300}};
    const auto good = CueSheet(two, "0012000000345");
    struct Case {
        const char* what;
        std::vector<std::uint8_t> sheet;
    };
    std::vector<Case> cases;
    // Each case is the good sheet with exactly one change, so any refusal is caused by that change
    // alone.
    auto edit = [&](const char* what, auto change) {
        auto sheet = good;
        change(sheet);
        cases.push_back({what, sheet});
    };
    // Entries: 0-1 MCN, 2 lead-in, 3-4 track 1, 5-6 track 2, 7 lead-out.
    edit("length not a multiple of 8", [](auto& s) { s.pop_back(); });
    edit("no lead-out", [](auto& s) { s.resize(s.size() - 8); });
    edit("no lead-in", [](auto& s) { s.erase(s.begin() + 16, s.begin() + 24); });
    // Both entries of track 2 are relabelled 3, so the numbering jumps from 1 to 3.
    edit("track numbers skip", [](auto& s) { s[5 * 8 + 1] = 3, s[6 * 8 + 1] = 3; });
    // Track 2's index 1 moves to absolute frame 00:00:01, before the entries ahead of it.
    edit("positions go back", [](auto& s) { s[6 * 8 + 5] = 0, s[6 * 8 + 6] = 0, s[6 * 8 + 7] = 1; });
    edit("seconds above 59", [](auto& s) { s[4 * 8 + 6] = 60; });
    edit("frames above 74", [](auto& s) { s[4 * 8 + 7] = 75; });
    // Track 1's index 1 gets an unknown form; at 462 it gets the data form 0x10 while its control
    // still says audio.
    edit("unknown data form", [](auto& s) { s[4 * 8 + 3] = 0x55; });
    edit("data form against the control", [](auto& s) { s[4 * 8 + 3] = 0x10; });
    edit("unknown ADR", [](auto& s) { s[4 * 8] = 0x07; });
    // Byte 3 is the third catalogue digit in the first ADR 2 entry.
    edit("catalogue digit not a digit", [](auto& s) { s[3] = 'x'; });
    edit("catalogue number in one entry", [](auto& s) { s.erase(s.begin() + 8, s.begin() + 16); });
    // Track 1's index 1 is relabelled 2, so index 0 is followed by 2.
    edit("index skipped", [](auto& s) { s[4 * 8 + 2] = 2; });
    edit("track without index 1", [](auto& s) { s.erase(s.begin() + 4 * 8, s.begin() + 5 * 8); });
    // A copy of the lead-in entry is appended after the lead-out.
    edit("entry after the lead-out", [&](auto& s) { s.insert(s.end(), good.begin() + 16, good.begin() + 24); });
    // Lead-out minute set to 99, past the end of the disc.
    edit("lead-out beyond the disc", [](auto& s) { s[7 * 8 + 5] = 99; });
    {
        // A one-track sheet whose ISRC holds a character that is not allowed.
        auto sheet = CueSheet({{false, 0x00, 150, 300, {}, "US-AB9800001"}});
        cases.push_back({"malformed ISRC", sheet});
    }
    SelectSao();
    for (const auto& c : cases) {
        const Answer a = SendCueSheet(*rig_.unit, c.sheet);
        // Either invalid field in parameter list or parameter list length error is accepted, since
        // a length fault may be reported as either.
        EXPECT_TRUE(a.Sense(5, 0x26, 0x00) || a.Sense(5, 0x1A, 0x00)) << c.what << ": " << a;
    }
    // After all the refusals, the unmodified sheet is still taken, and the disc is still blank
    // because nothing was written.
    EXPECT_TRUE(SendCueSheet(*rig_.unit, good).Good());
    EXPECT_EQ(Send(*rig_.unit, {0x51, 0, 0, 0, 0, 0, 0, 0, 32, 0}, 32).data[2] & 0x03, 0);  // still blank
}

}  // namespace
}  // namespace vantrel::testing
