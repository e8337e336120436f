// The virtual disc file: sparse creation, the structure and sectors surviving a reopen, the
// checks on open (version, checksums, geometry, truncation) and the refusals of the API.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>

#include "cdformat/sector_encoder.h"
#include "cdformat/subcode.h"
#include "disc_test_support.h"
#include "tests/support/file_bytes.h"
#include "emu/disc/virtual_disc.h"

namespace vantrel::emu {
namespace {

using test_files::ReadBytes;
using test_files::WriteBytes;
using test_files::WriteText;
using testing_support::ScratchDir;

// st_blocks counts 512-byte units actually allocated, unlike file_size, so holes in a sparse file
// do not count.
std::uint64_t AllocatedBytes(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

// Little-endian read of eight bytes at offset at. The loop starts at the highest byte and shifts
// each lower byte in below it.
std::uint64_t Le64(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[at + static_cast<std::size_t>(i)];
    return v;
}

// count whole records of seeded bytes, each record being one sector's main data followed by its
// subchannel.
std::vector<std::uint8_t> Records(std::size_t count, std::uint32_t seed) {
    return testing_support::Pattern(count * VirtualDisc::kRecordSize, seed);
}

TEST(VirtualDisc, BlankEightyMinuteDiscCostsAlmostNothing) {
    ScratchDir dir;
    const auto path = dir / "blank.vdisc";
    DiscStatus status;
    {
        // The scope closes the created disc before the read-write reopen below, since a second
        // open fails while a writer holds the file.
        auto disc = VirtualDisc::CreateBlank(path, DiscKind::kCdr80, status);
        ASSERT_TRUE(disc) << status.message;
        EXPECT_EQ(disc->State(), DiscState::kBlank);
    }
    // A full disc would be 360,000 * 2448 bytes (881 MB); a blank one is header, table and slots.
    EXPECT_LT(std::filesystem::file_size(path), 512u * 1024);
    // Both the apparent size and the allocated size stay small, so the file is neither long nor
    // filled with zeros.
    EXPECT_LT(AllocatedBytes(path), 512u * 1024);

    auto disc = VirtualDisc::Open(path, VirtualDisc::OpenMode::kReadWrite, status);
    ASSERT_TRUE(disc) << status.message;
    EXPECT_EQ(disc->Kind(), DiscKind::kCdr80);
    // 360000 sectors is 80 minutes of 75-frame seconds. The ATIP value is the one this kind is
    // expected to report.
    EXPECT_EQ(disc->Capacity(), 360000);
    EXPECT_EQ(disc->AtipLeadInStart(), -11634);
    EXPECT_TRUE(disc->Sessions().empty());
    EXPECT_TRUE(disc->Tracks().empty());
    EXPECT_FALSE(disc->IsWritten(0));

    // One sector near the end allocates one chunk of 64 records, not the space before it.
    const auto before = std::filesystem::file_size(path);
    const auto record = Records(1, 7);
    // LBA 359000 lies near the end, yet the file may grow by only one chunk.
    ASSERT_TRUE(disc->WriteSectors(359000, 1, record.data()).ok());
    // Without Sync the chunk's table entry may still be in memory, and the size check would not
    // see the chunk.
    ASSERT_TRUE(disc->Sync().ok());  // the chunk's table entry is saved: the file holds all of it
    EXPECT_EQ(std::filesystem::file_size(path) - before, 64u * VirtualDisc::kRecordSize);
    EXPECT_TRUE(disc->IsWritten(359000));
    // IsWritten is per sector: the next sector shares the allocated chunk but was never written.
    EXPECT_FALSE(disc->IsWritten(359001));
}

TEST(VirtualDisc, CreateRefusesAnExistingFileAndPressedKinds) {
    ScratchDir dir;
    const auto path = dir / "a.vdisc";
    WriteText(path, "keep me");
    DiscStatus status;
    // An existing file must fail with kIo and stay seven bytes long.
    EXPECT_FALSE(VirtualDisc::CreateBlank(path, DiscKind::kCdr74, status));
    EXPECT_EQ(status.error, DiscError::kIo);
    EXPECT_EQ(ReadBytes(path).size(), 7u) << "an existing file is never overwritten";
    // CreateBlank refuses a pressed kind, and CreatePressed refuses this sector count; both give
    // kInvalidArgument.
    EXPECT_FALSE(VirtualDisc::CreateBlank(dir / "b.vdisc", DiscKind::kCdRom, status));
    EXPECT_EQ(status.error, DiscError::kInvalidArgument);
    EXPECT_FALSE(VirtualDisc::CreatePressed(dir / "c.vdisc", 404850, status));
    EXPECT_EQ(status.error, DiscError::kInvalidArgument);
}

// Two sessions, data and audio tracks with indexes, ISRCs, the MCN, PMA and sectors with
// their subchannel: everything must read back the same after the file is closed.
TEST(VirtualDisc, StructureAndSectorsSurviveReopen) {
    ScratchDir dir;
    const auto path = dir / "rw.vdisc";
    DiscStatus status;
    const auto data = Records(100, 1);
    const auto audio = Records(70, 2);
    // PMA entries are ten raw bytes that must read back equal, in the order they were added.
    PmaEntry pma1{0x41, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00};
    PmaEntry pma2{0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03};
    {
        auto disc = VirtualDisc::CreateBlank(path, DiscKind::kCdrw74, status);
        ASSERT_TRUE(disc) << status.message;
        // The second argument is the session's lead-in start, read back later as leadInStart.
        ASSERT_TRUE(disc->OpenSession(session_format::kCdDaOrCdRom, -12150).ok());
        TrackInfo t1;
        t1.mode = TrackMode::kMode1;
        t1.control = control::kData;
        t1.method = WriteMethod::kTrackAtOnce;
        t1.state = TrackState::kIncomplete;
        t1.pregapStart = -150;
        t1.start = 0;
        // The track is added with length 0 and grown by UpdateTrack after its sectors are written.
        t1.length = 0;
        status = disc->AddTrack(t1);
        ASSERT_TRUE(status.ok()) << status.message;
        ASSERT_TRUE(disc->WriteSectors(0, 100, data.data()).ok());
        t1.length = 100;
        ASSERT_TRUE(disc->UpdateTrack(t1).ok());
        ASSERT_TRUE(disc->AddPmaEntry(pma1).ok());
        // The 6850 passed here comes back as session 1's leadOutStart and as LeadOut().
        status = disc->CloseSession(6850, true);
        ASSERT_TRUE(status.ok()) << status.message;
        EXPECT_EQ(disc->State(), DiscState::kAppendable);

        ASSERT_TRUE(disc->OpenSession(session_format::kCdRomXa, 9100).ok());
        TrackInfo t2;
        t2.mode = TrackMode::kAudio;
        t2.control = control::kCopyPermitted | control::kPreEmphasis;
        t2.method = WriteMethod::kTrackAtOnce;
        t2.pregapStart = 11350;
        t2.start = 11500;
        t2.length = 70;
        // Indexes are absolute LBAs inside the track's range 11500-11569.
        t2.indexes = {11520, 11560};
        status = disc->AddTrack(t2);
        ASSERT_TRUE(status.ok()) << status.message;
        ASSERT_TRUE(disc->WriteSectors(11500, 70, audio.data()).ok());
        ASSERT_TRUE(disc->SetIsrc(2, "USRC17607839").ok());
        ASSERT_TRUE(disc->SetMcn("0123456789012").ok());
        ASSERT_TRUE(disc->AddPmaEntry(pma2).ok());
        // Session 2 is left open, so the reopened disc must report it unclosed and the disc
        // appendable.
        ASSERT_TRUE(disc->Sync().ok());
    }
    auto disc = VirtualDisc::Open(path, VirtualDisc::OpenMode::kReadOnly, status);
    ASSERT_TRUE(disc) << status.message;
    EXPECT_EQ(disc->Kind(), DiscKind::kCdrw74);
    EXPECT_EQ(disc->State(), DiscState::kAppendable);
    EXPECT_EQ(disc->Mcn(), "0123456789012");
    const auto sessions = disc->Sessions();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_TRUE(sessions[0].closed);
    EXPECT_EQ(sessions[0].leadInStart, -12150);
    EXPECT_EQ(sessions[0].leadOutStart, 6850);
    EXPECT_FALSE(sessions[1].closed);
    EXPECT_EQ(sessions[1].format, session_format::kCdRomXa);
    EXPECT_EQ(sessions[1].leadInStart, 9100);
    const auto tracks = disc->Tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].number, 1);
    EXPECT_EQ(tracks[0].session, 1);
    // t1 was added as kIncomplete; CloseSession turned it kComplete.
    EXPECT_EQ(tracks[0].state, TrackState::kComplete) << "closing the session completes its tracks";
    EXPECT_EQ(tracks[0].length, 100);
    EXPECT_EQ(tracks[1].number, 2);
    EXPECT_EQ(tracks[1].session, 2);
    EXPECT_EQ(tracks[1].mode, TrackMode::kAudio);
    EXPECT_EQ(tracks[1].control, control::kCopyPermitted | control::kPreEmphasis);
    EXPECT_EQ(tracks[1].method, WriteMethod::kTrackAtOnce);
    EXPECT_EQ(tracks[1].pregapStart, 11350);
    EXPECT_EQ(tracks[1].start, 11500);
    EXPECT_EQ(tracks[1].indexes, (std::vector<std::int32_t>{11520, 11560}));
    EXPECT_EQ(tracks[1].isrc, "USRC17607839");
    EXPECT_EQ(disc->Pma(), (std::vector<PmaEntry>{pma1, pma2}));
    // LeadOut reports session 1's 6850 because session 2 has no lead-out yet.
    EXPECT_EQ(disc->LeadOut(), 6850);
    // 11500 + 70 = 11570, one past the last written audio sector.
    EXPECT_EQ(disc->RecordedEnd(), 11570);

    std::vector<std::uint8_t> back(100 * VirtualDisc::kRecordSize);
    ASSERT_TRUE(disc->ReadSectors(0, 100, back.data()).ok());
    EXPECT_EQ(back, data);
    back.resize(70 * VirtualDisc::kRecordSize);
    ASSERT_TRUE(disc->ReadSectors(11500, 70, back.data()).ok());
    EXPECT_EQ(back, audio);
    // ReadSector splits one record into main data and the subchannel stored right after it. LBA
    // 11569 is record 69 of the audio buffer.
    std::uint8_t main[VirtualDisc::kMainSize], sub[VirtualDisc::kSubSize];
    ASSERT_TRUE(disc->ReadSector(11569, main, sub).ok());
    EXPECT_EQ(std::memcmp(main, audio.data() + 69 * VirtualDisc::kRecordSize, sizeof main), 0);
    EXPECT_EQ(std::memcmp(sub, audio.data() + 69 * VirtualDisc::kRecordSize + VirtualDisc::kMainSize, sizeof sub), 0);
}

// A recorder hands over main data and subchannels apart, in writes that start and end inside
// chunks and run across several; a partly filled chunk's table entry waits for the close.
// Every sector must still come back from a fresh open, and the gaps stay unwritten.
TEST(VirtualDisc, SplitWritesAcrossChunksSurviveTheCloseWithoutSync) {
    ScratchDir dir;
    const auto path = dir / "split.vdisc";
    DiscStatus status;
    struct Write {
        std::int32_t lba;
        std::size_t count;
    };
    // The first two runs meet at 57 and together span 627 sectors. 657 extends them by one, and
    // 200000 lies far from the rest.
    const Write writes[] = {{30, 27}, {57, 600}, {657, 1}, {200000, 5}};
    std::vector<std::vector<std::uint8_t>> mains, subs;
    {
        auto disc = VirtualDisc::CreateBlank(path, DiscKind::kCdr80, status);
        ASSERT_TRUE(disc) << status.message;
        std::uint32_t seed = 10;
        for (const auto& w : writes) {
            mains.push_back(testing_support::Pattern(w.count * VirtualDisc::kMainSize, seed++));
            subs.push_back(testing_support::Pattern(w.count * VirtualDisc::kSubSize, seed++));
            // This overload takes main data and subchannel as two buffers, unlike the
            // record-interleaved WriteSectors used elsewhere.
            status = disc->WriteSectors(w.lba, w.count, mains.back().data(), subs.back().data());
            ASSERT_TRUE(status.ok()) << status.message;
        }
        // One more without a subchannel: it reads back empty.
        const auto lone = testing_support::Pattern(VirtualDisc::kMainSize, 99);
        ASSERT_TRUE(disc->WriteSectors(300000, 1, lone.data(), nullptr).ok());
    }
    auto disc = VirtualDisc::Open(path, VirtualDisc::OpenMode::kReadOnly, status);
    ASSERT_TRUE(disc) << status.message;
    std::uint8_t main[VirtualDisc::kMainSize], sub[VirtualDisc::kSubSize];
    for (std::size_t k = 0; k < std::size(writes); ++k) {
        for (std::size_t i = 0; i < writes[k].count; ++i) {
            const auto lba = writes[k].lba + static_cast<std::int32_t>(i);
            ASSERT_TRUE(disc->ReadSector(lba, main, sub).ok()) << "LBA " << lba;
            EXPECT_EQ(std::memcmp(main, mains[k].data() + i * sizeof main, sizeof main), 0) << "LBA " << lba;
            EXPECT_EQ(std::memcmp(sub, subs[k].data() + i * sizeof sub, sizeof sub), 0) << "LBA " << lba;
        }
    }
    // Each gap is one sector before or after a written run, so a run never marks its neighbours as
    // written.
    for (const std::int32_t gap : {29, 658, 199999, 200005})
        EXPECT_FALSE(disc->IsWritten(gap)) << "LBA " << gap;
    ASSERT_TRUE(disc->ReadSector(300000, main, sub).ok());
    EXPECT_EQ(sub[0] | sub[50] | sub[95], 0);
}

TEST(VirtualDisc, RefusesWhatADiscCannotHold) {
    ScratchDir dir;
    DiscStatus status;
    auto disc = VirtualDisc::CreateBlank(dir / "r.vdisc", DiscKind::kCdr74, status);
    ASSERT_TRUE(disc);
    const auto record = Records(2, 3);
    std::uint8_t out[VirtualDisc::kRecordSize * 2];

    // A sector never written is refused with kNotWritten rather than read as zeros.
    EXPECT_EQ(disc->ReadSectors(0, 1, out).error, DiscError::kNotWritten);
    ASSERT_TRUE(disc->WriteSectors(10, 1, record.data()).ok());
    // The whole two-sector read fails because sector 11 is unwritten, even though sector 10 is.
    EXPECT_EQ(disc->ReadSectors(10, 2, out).error, DiscError::kNotWritten) << "the run stops at sector 11";
    // The first sector fits but the second lies at EndStorableLba, so the whole write is refused.
    EXPECT_EQ(disc->WriteSectors(disc->EndStorableLba() - 1, 2, record.data()).error, DiscError::kOutOfRange);
    EXPECT_EQ(disc->WriteSectors(disc->FirstStorableLba() - 1, 1, record.data()).error, DiscError::kOutOfRange);
    EXPECT_EQ(disc->ReadSectors(disc->EndStorableLba(), 1, out).error, DiscError::kOutOfRange);

    EXPECT_EQ(disc->AddTrack(TrackInfo{}).error, DiscError::kState) << "no open session";
    EXPECT_EQ(disc->CloseSession(100, true).error, DiscError::kState);
    EXPECT_EQ(disc->SetMcn("12345").error, DiscError::kInvalidArgument);
    // CD-R kinds refuse Blank with kState, in contrast to the CD-RW blanking test below.
    EXPECT_EQ(disc->Blank().error, DiscError::kState) << "a CD-R cannot be blanked";
    ASSERT_TRUE(disc->OpenSession(0, -11625).ok());
    // A new session needs the previous one closed first.
    EXPECT_EQ(disc->OpenSession(0, 0).error, DiscError::kState) << "the last session is still open";

    struct Case {
        const char* what;
        std::function<void(TrackInfo&)> change;
    };
    // Each change breaks one rule of an otherwise valid track (pregap -150, start 0, length 100).
    // An index equal to End() is refused, so End() lies outside the track.
    const Case cases[] = {
        {"beyond the disc", [](TrackInfo& t) { t.length = 400000; }},
        {"pregap after start", [](TrackInfo& t) { t.pregapStart = t.start + 1; }},
        {"audio with the data bit", [](TrackInfo& t) { t.mode = TrackMode::kAudio; }},
        {"XA Mode 1", [](TrackInfo& t) { t.xa = true; }},
        {"index outside the track", [](TrackInfo& t) { t.indexes = {t.End()}; }},
        {"indexes out of order", [](TrackInfo& t) { t.indexes = {20, 10}; }},
        {"malformed ISRC", [](TrackInfo& t) { t.isrc = "US-RC1-76-07839"; }},
        {"bad control", [](TrackInfo& t) { t.control = 0x14; }},
    };
    for (const auto& c : cases) {
        TrackInfo t;
        t.pregapStart = -150;
        t.start = 0;
        t.length = 100;
        c.change(t);
        EXPECT_EQ(disc->AddTrack(t).error, DiscError::kInvalidArgument) << c.what;
    }
    // No refused AddTrack may leave a partial track behind.
    EXPECT_TRUE(disc->Tracks().empty()) << "a refused change leaves the structure as it was";
    EXPECT_EQ(disc->SetIsrc(1, "USRC17607839").error, DiscError::kInvalidArgument) << "no track 1";

    // Closing the read-write disc is required before the read-only open, because opens are refused
    // while a writer holds the file.
    disc.reset();
    auto readOnly = VirtualDisc::Open(dir / "r.vdisc", VirtualDisc::OpenMode::kReadOnly, status);
    ASSERT_TRUE(readOnly) << status.message;
    // A read-only disc refuses both sector writes and structure changes with kState.
    EXPECT_EQ(readOnly->WriteSectors(20, 1, record.data()).error, DiscError::kState);
    EXPECT_EQ(readOnly->SetMcn("0123456789012").error, DiscError::kState);
}

TEST(VirtualDisc, ReadWriteOpenIsExclusive) {
    ScratchDir dir;
    const auto path = dir / "x.vdisc";
    DiscStatus status;
    auto writer = VirtualDisc::CreateBlank(path, DiscKind::kCdr80, status);
    ASSERT_TRUE(writer);
    // While the writer is open, both open modes fail with kInUse; after it closes, two readers may
    // hold the file at once.
    EXPECT_FALSE(VirtualDisc::Open(path, VirtualDisc::OpenMode::kReadWrite, status));
    EXPECT_EQ(status.error, DiscError::kInUse);
    EXPECT_FALSE(VirtualDisc::Open(path, VirtualDisc::OpenMode::kReadOnly, status));
    EXPECT_EQ(status.error, DiscError::kInUse);
    writer.reset();
    auto reader1 = VirtualDisc::Open(path, VirtualDisc::OpenMode::kReadOnly, status);
    auto reader2 = VirtualDisc::Open(path, VirtualDisc::OpenMode::kReadOnly, status);
    EXPECT_TRUE(reader1 && reader2) << "readers share the file";
}

TEST(VirtualDisc, BlankingARewritableDiscForgetsEverything) {
    ScratchDir dir;
    const auto path = dir / "rw.vdisc";
    DiscStatus status;
    auto disc = VirtualDisc::CreateBlank(path, DiscKind::kCdrw80, status);
    ASSERT_TRUE(disc);
    const auto records = Records(200, 4);
    ASSERT_TRUE(disc->OpenSession(0, -12150).ok());
    ASSERT_TRUE(disc->WriteSectors(0, 200, records.data()).ok());
    // A default PmaEntry is enough; Blank must drop it together with the sectors.
    ASSERT_TRUE(disc->AddPmaEntry(PmaEntry{}).ok());
    const auto written = std::filesystem::file_size(path);
    ASSERT_TRUE(disc->Blank().ok());
    // Blank releases the stored chunks, so the file shrinks below its size with 200 records.
    EXPECT_LT(std::filesystem::file_size(path), written);
    EXPECT_EQ(disc->State(), DiscState::kBlank);
    EXPECT_TRUE(disc->Pma().empty());
    EXPECT_FALSE(disc->IsWritten(0));
    // Space is handed out again from the start of the data area.
    ASSERT_TRUE(disc->WriteSectors(5, 1, records.data()).ok());
    disc.reset();
    auto again = VirtualDisc::Open(path, VirtualDisc::OpenMode::kReadOnly, status);
    ASSERT_TRUE(again) << status.message;
    EXPECT_TRUE(again->IsWritten(5));
    EXPECT_FALSE(again->IsWritten(0));
}

// A disc file with two sessions' worth of structure saves and some sectors, for damaging.
std::filesystem::path MakeDiscToDamage(const ScratchDir& dir) {
    const auto path = dir / "d.vdisc";
    DiscStatus status;
    auto disc = VirtualDisc::CreateBlank(path, DiscKind::kCdr74, status);
    EXPECT_TRUE(disc);
    const auto records = Records(130, 5);
    // The 130 sectors are written before any session exists, so the chunk table has entries while
    // the structure is still blank.
    EXPECT_TRUE(disc->WriteSectors(0, 130, records.data()).ok());
    EXPECT_TRUE(disc->OpenSession(0, -11625).ok());
    // SetMcn is the last structure save. The newest slot therefore holds the MCN, while the older
    // one holds the state right after OpenSession, which the torn-write test relies on.
    EXPECT_TRUE(disc->SetMcn("1234567890123").ok());
    return path;
}

// Stores v little-endian at bytes at to at + 3.
void PutLe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Seals a deliberately changed header or structure record with a matching checksum, as a
// crafted file would be.
void ResealHeader(std::vector<std::uint8_t>& f) {
    // The header checksum is the EDC of the first 508 bytes, stored little-endian at 508.
    PutLe32(f, 508, cdformat::CSectorEncoder::Edc(f.data(), 508));
}
// A slot keeps its payload length at +12, the payload checksum at +16, and the payload from +20.
// The checksum is recomputed over exactly that length.
void ResealSlot(std::vector<std::uint8_t>& f, std::uint64_t slot) {
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i) length = (length << 8) | f[slot + 12 + static_cast<std::size_t>(i)];
    PutLe32(f, slot + 16, cdformat::CSectorEncoder::Edc(f.data() + slot + 20, length));
}

struct Damage {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> apply;
    DiscError error;
    const char* text;
};

// Each case damages a fresh copy of MakeDiscToDamage's file. Open must then fail with the listed
// error and a message naming the file.
TEST(VirtualDisc, DamagedFilesGiveClearErrors) {
    // Header fields (little-endian): 8 version, 56/64 structure slots, 76 data area.
    const Damage cases[] = {
        {"empty file", [](auto& f) { f.clear(); }, DiscError::kNotADiscFile, "not a virtual disc file"},
        {"some other file", [](auto& f) { std::memcpy(f.data(), "\x89PNG\r\n\x1a\n", 8); }, DiscError::kNotADiscFile,
         "not a virtual disc file"},
        {"newer version", [](auto& f) { f[8] = 2; }, DiscError::kVersion,
         "virtual disc format version 2 is not supported (this program reads version 1)"},
        {"header bit flip", [](auto& f) { f[24] ^= 0x10; }, DiscError::kDamaged, "header checksum mismatch"},
        {"header cut short", [](auto& f) { f.erase(f.begin() + 300, f.end()); }, DiscError::kDamaged, "the header is cut short"},
        {"cut before the data", [](auto& f) { f.erase(f.begin() + 4096, f.end()); }, DiscError::kDamaged, "the file is cut short"},
        {"last chunk cut", [](auto& f) { f.erase(f.end() - 100, f.end()); }, DiscError::kDamaged,
         "lies beyond the end of the file"},
        {"table entry points into the slots",
         [](auto& f) {
             // Copies structure slot 0's offset over the first eight bytes of the first chunk
             // table entry at 512, so a chunk's data points into a structure slot.
             for (int i = 0; i < 8; ++i) f[512 + static_cast<std::size_t>(i)] = f[56 + static_cast<std::size_t>(i)];
         },
         DiscError::kDamaged, "points to a bad offset"},
        {"two chunks share data",
         [](auto& f) {
             // The chunk after the one holding LBA 0 takes the same data offset.
             const std::size_t first = 512 + (11625 / 64) * 16;
             // Copies the 16-byte entry of the chunk holding LBA 0 over the entry three chunks
             // later.
             for (std::size_t i = 0; i < 16; ++i) f[first + 16 * 3 + i] = f[first + i];
         },
         DiscError::kDamaged, "two chunks share their data"},
        {"crafted geometry",
         [](auto& f) {
             PutLe32(f, 24, 0xFFFFFFFFu);  // storable sectors
             // Resealing makes the checksum match, so the geometry check itself must refuse the
             // value.
             ResealHeader(f);
         },
         DiscError::kDamaged, "inconsistent header geometry"},
        {"slot offsets whose sums wrap past 2^64",
         [](auto& f) {
             // Slot 0 ends past 2^64, so a sum that wraps would place it before slot 1.
             PutLe32(f, 56, 0xFFFFF000u);
             // Together the two stores make slot 0's 64-bit offset 0xFFFFFFFFFFFFF000.
             PutLe32(f, 60, 0xFFFFFFFFu);
             ResealHeader(f);
         },
         DiscError::kDamaged, "inconsistent header geometry"},
        {"crafted capacity",
         [](auto& f) {
             PutLe32(f, 28, 0x7FFFFFFFu);
             // Again resealed, so the capacity value, not the checksum, must fail the open.
             ResealHeader(f);
         },
         DiscError::kDamaged, "inconsistent header geometry"},
        {"crafted structure",
         [](auto& f) {
             // Payload: state, MCN (length byte and digits), session count. Claim 200 sessions.
             for (auto slot : {Le64(f, 56), Le64(f, 64)}) {
                 // f[slot + 21] is the MCN length byte, so the session count sits right after the
                 // digits. Both slots are altered and resealed, so neither can serve as a
                 // fallback.
                 f[slot + 20 + 2 + f[slot + 21]] = 200;
                 ResealSlot(f, slot);
             }
         },
         DiscError::kDamaged, "structure record is malformed"},
        {"both structure slots",
         [](auto& f) {
             // Payload byte 10 of both slots is changed without resealing, so neither checksum
             // holds and no record is left to use.
             f[Le64(f, 56) + 30] ^= 0xFF;
             f[Le64(f, 64) + 30] ^= 0xFF;
         },
         DiscError::kDamaged, "structure record checksum mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const auto path = MakeDiscToDamage(dir);
        auto bytes = ReadBytes(path);
        c.apply(bytes);
        WriteBytes(path, bytes);
        DiscStatus status;
        EXPECT_FALSE(VirtualDisc::Open(path, VirtualDisc::OpenMode::kReadOnly, status));
        EXPECT_EQ(status.error, c.error);
        // Every message starts with the file path followed by ": ".
        EXPECT_NE(status.message.find(path.string() + ": "), std::string::npos) << status.message;
        EXPECT_NE(status.message.find(c.text), std::string::npos) << status.message;
    }
}

// Damaging only the newest structure record must make Open use the older one rather than fail.
TEST(VirtualDisc, TornStructureWriteFallsBackToThePreviousOne) {
    ScratchDir dir;
    const auto path = MakeDiscToDamage(dir);
    auto bytes = ReadBytes(path);
    // The newest record has the higher generation (bytes 4-11 of a slot).
    const std::uint64_t slots[2] = {Le64(bytes, 56), Le64(bytes, 64)};
    // Generations are compared as 64-bit little-endian values at +4 of each slot.
    const int newest = Le64(bytes, slots[0] + 4) > Le64(bytes, slots[1] + 4) ? 0 : 1;
    // Changes payload byte 5 without resealing, so only this record's checksum fails.
    bytes[slots[newest] + 25] ^= 0x55;
    WriteBytes(path, bytes);
    DiscStatus status;
    auto disc = VirtualDisc::Open(path, VirtualDisc::OpenMode::kReadOnly, status);
    ASSERT_TRUE(disc) << status.message;
    EXPECT_EQ(disc->State(), DiscState::kAppendable) << "the session opened before the MCN was set";
    // The older record predates SetMcn, so the MCN is empty. The chunk table is separate from the
    // structure records, so sector 129 stays written.
    EXPECT_EQ(disc->Mcn(), "");
    EXPECT_TRUE(disc->IsWritten(129));
}

TEST(VirtualDisc, OpenOfAFolderFifoOrMissingFileFails) {
    ScratchDir dir;
    DiscStatus status;
    // A directory counts as not a disc file, not as an I/O error.
    EXPECT_FALSE(VirtualDisc::Open(dir.Path(), VirtualDisc::OpenMode::kReadOnly, status));
    EXPECT_EQ(status.error, DiscError::kNotADiscFile);
    // A FIFO is refused at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(VirtualDisc::Open(dir / "fifo", VirtualDisc::OpenMode::kReadOnly, status));
    EXPECT_EQ(status.error, DiscError::kNotADiscFile);
    EXPECT_FALSE(VirtualDisc::Open(dir / "missing.vdisc", VirtualDisc::OpenMode::kReadOnly, status));
    // A missing file is kIo, and the message names it.
    EXPECT_EQ(status.error, DiscError::kIo);
    EXPECT_NE(status.message.find("missing.vdisc"), std::string::npos);
}

}  // namespace
}  // namespace vantrel::emu
