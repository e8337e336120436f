// Import of ISO and BIN/CUE images into pressed virtual discs and export back out, checked
// against an independent sector encoder and outside tools: xorriso builds the ISO, isoinfo
// reads the exported one, bchunk splits the exported BIN/CUE and cd-info lists the tracks of
// the same cue sheets.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "disc_test_support.h"
#include "cdformat/sector_encoder.h"
#include "cdformat/subcode.h"
#include "emu/disc/disc_export.h"
#include "emu/disc/disc_import.h"
#include "emu/disc/virtual_disc.h"
#include "tests/drives_encoder/ecma130_reference.h"
#include "tests/support/cd_info.h"
#include "tests/support/file_bytes.h"
#include "tests/support/outside_tools.h"

namespace vantrel::emu {
namespace {

namespace sc = cdformat::subcode;
using test_files::ReadBytes;
using test_files::WriteBytes;
using test_files::WriteText;
using test_process::CdInfoListing;
using test_process::CdInfoTrack;
using test_process::ListWithCdInfo;
using test_process::RequireTool;
using test_process::RunShellMerged;
using test_process::ShellQuote;
using testing_support::ScratchDir;

constexpr std::size_t kRaw = 2352;

std::unique_ptr<VirtualDisc> OpenDisc(const std::filesystem::path& path) {
    DiscStatus status;
    auto disc = VirtualDisc::Open(path, VirtualDisc::OpenMode::kReadOnly, status);
    EXPECT_TRUE(disc) << status.message;
    return disc;
}

std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count) {
    return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// A small ISO 9660 image made by xorriso from a folder with a few files.
std::filesystem::path MakeIso(const ScratchDir& dir) {
    const auto tree = dir / "tree";
    std::filesystem::create_directories(tree / "docs");
    WriteBytes(tree / "data.bin", testing_support::Pattern(300000, 11));
    WriteText(tree / "docs" / "readme.txt", "virtual disc test\n");
    const auto iso = dir / "image.iso";
    const auto r = RunShellMerged("xorriso -as mkisofs -quiet -V VTRLTEST -o " + ShellQuote(iso) + " " + ShellQuote(tree));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return iso;
}

TEST(ImageExchange, IsoImportIsCorrectlyEncodedAndExportsIdentically) {
    if (!RequireTool("xorriso") || !RequireTool("isoinfo") || !RequireTool("bchunk")) return;
    ScratchDir dir;
    const auto iso = MakeIso(dir);
    const auto isoBytes = ReadBytes(iso);
    ASSERT_EQ(isoBytes.size() % 2048, 0u);
    const auto sectors = static_cast<std::int32_t>(isoBytes.size() / 2048);
    const auto discPath = dir / "pressed.vdisc";
    const DiscStatus status = ImportIso(iso, discPath);
    ASSERT_TRUE(status.ok()) << status.message;

    auto disc = OpenDisc(discPath);
    ASSERT_TRUE(disc);
    EXPECT_EQ(disc->Kind(), DiscKind::kCdRom);
    EXPECT_EQ(disc->State(), DiscState::kClosed);
    ASSERT_EQ(disc->Sessions().size(), 1u);
    EXPECT_EQ(disc->LeadOut(), sectors);
    const auto tracks = disc->Tracks();
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].mode, TrackMode::kMode1);
    EXPECT_EQ(tracks[0].start, 0);
    EXPECT_EQ(tracks[0].length, sectors);

    // Every sector, recomputed by the independent encoder from the ISO's own bytes, and its
    // subchannel: Q position frames with a good CRC, P set only in the pregap.
    std::uint8_t main[kRaw], sub[96], expected[kRaw];
    for (std::int32_t lba = -150; lba < sectors; ++lba) {
        ASSERT_TRUE(disc->ReadSector(lba, main, sub).ok()) << lba;
        const sc::QFrame q = sc::ExtractQ(sub);
        ASSERT_TRUE(sc::QCrcValid(q)) << lba;
        EXPECT_EQ(q[0], 0x41) << lba;
        EXPECT_EQ(q[1], 0x01) << lba;
        EXPECT_EQ(q[2], lba < 0 ? 0x00 : 0x01) << lba;
        EXPECT_EQ(sc::ExtractP(sub), lba < 0) << lba;
        const sc::Msf absolute = sc::LbaToAbsoluteMsf(lba);
        EXPECT_EQ(q[7], sc::ToBcd(absolute.minutes));
        EXPECT_EQ(q[9], sc::ToBcd(absolute.frames));
        if (lba < 0) continue;
        ecma130::EncodeMode1(expected, isoBytes.data() + static_cast<std::size_t>(lba) * 2048, lba);
        ASSERT_EQ(std::memcmp(main, expected, kRaw), 0) << "sector " << lba;
    }

    // ISO export: byte-identical, and isoinfo reads the volume.
    const auto isoOut = dir / "out.iso";
    ASSERT_TRUE(ExportIso(*disc, isoOut).ok());
    EXPECT_EQ(ReadBytes(isoOut), isoBytes);
    const auto info = RunShellMerged("isoinfo -d -i " + ShellQuote(isoOut));
    EXPECT_EQ(info.exit_code, 0) << info.output;
    EXPECT_NE(info.output.find("Volume id: VTRLTEST"), std::string::npos) << info.output;
    const auto listing = RunShellMerged("isoinfo -f -i " + ShellQuote(isoOut));
    EXPECT_NE(listing.output.find("/DOCS/README.TXT"), std::string::npos) << listing.output;

    // BIN/CUE export: raw Mode 1 sectors from LBA 0; bchunk turns it back into the ISO.
    const auto cue = dir / "export.cue";
    ASSERT_TRUE(ExportCue(*disc, cue).ok());
    std::ifstream cueIn(cue);
    std::stringstream cueText;
    cueText << cueIn.rdbuf();
    EXPECT_EQ(cueText.str(), "FILE \"export.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    const auto bin = ReadBytes(dir / "export.bin");
    ASSERT_EQ(bin.size(), static_cast<std::size_t>(sectors) * kRaw);
    for (std::int32_t lba = 0; lba < sectors; ++lba) {
        const std::uint8_t* s = bin.data() + static_cast<std::size_t>(lba) * kRaw;
        ASSERT_TRUE(ecma130::SyndromesZero(s)) << lba;
        std::uint32_t edc = 0;
        for (int i = 3; i >= 0; --i) edc = (edc << 8) | s[2064 + i];
        ASSERT_EQ(edc, ecma130::Edc(s, 2064)) << lba;
    }
    const auto split = RunShellMerged("cd " + ShellQuote(dir.Path()) + " && bchunk export.bin export.cue split");
    ASSERT_EQ(split.exit_code, 0) << split.output;
    EXPECT_EQ(ReadBytes(dir / "split01.iso"), isoBytes);
}

std::vector<CdInfoTrack> DiscTracks(const VirtualDisc& disc) {
    std::vector<CdInfoTrack> out;
    for (const auto& t : disc.Tracks()) {
        CdInfoTrack c;
        c.number = t.number;
        c.lsn = t.start;
        c.type = t.IsData() ? "data" : "audio";
        c.copy = (t.control & control::kCopyPermitted) ? "yes" : "no";
        if (!t.IsData()) c.preemphasis = (t.control & control::kPreEmphasis) ? "yes" : "no";
        out.push_back(c);
    }
    CdInfoTrack leadOut;
    leadOut.number = 170;
    leadOut.lsn = disc.LeadOut();
    leadOut.type = "leadout";
    out.push_back(leadOut);
    return out;
}

// A BIN/CUE with a Mode 1 data track and three audio tracks (pregaps in the file, flags,
// ISRC, catalogue number, an index 2).
struct MixedImage {
    std::filesystem::path cue;
    std::vector<std::uint8_t> bin;
};

MixedImage MakeMixedImage(const ScratchDir& dir) {
    MixedImage image;
    image.bin.resize(700 * kRaw);
    const auto user = testing_support::Pattern(200 * 2048, 21);
    for (std::int32_t lba = 0; lba < 200; ++lba)
        ecma130::EncodeMode1(image.bin.data() + static_cast<std::size_t>(lba) * kRaw,
                             user.data() + static_cast<std::size_t>(lba) * 2048, lba);
    const auto audio = testing_support::Pattern(500 * kRaw, 22);
    std::memcpy(image.bin.data() + 200 * kRaw, audio.data(), audio.size());
    WriteBytes(dir / "mixed.bin", image.bin);
    image.cue = dir / "mixed.cue";
    WriteText(image.cue,
              "CATALOG 0123456789012\n"
              "FILE \"mixed.bin\" BINARY\n"
              "  TRACK 01 MODE1/2352\n"
              "    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n"
              "    FLAGS DCP PRE\n"
              "    ISRC USRC17607839\n"
              "    INDEX 00 00:02:50\n"  // 200
              "    INDEX 01 00:04:50\n"  // 350
              "  TRACK 03 AUDIO\n"
              "    INDEX 01 00:06:00\n"  // 450
              "  TRACK 04 AUDIO\n"
              "    INDEX 00 00:07:00\n"  // 525
              "    INDEX 01 00:07:25\n"  // 550
              "    INDEX 02 00:08:00\n");  // 600
    return image;
}

TEST(ImageExchange, CueImportMatchesCdInfoAndExportsTheSameBin) {
    if (!RequireTool("cd-info") || !RequireTool("bchunk")) return;
    ScratchDir dir;
    const MixedImage image = MakeMixedImage(dir);
    const auto discPath = dir / "mixed.vdisc";
    const DiscStatus status = ImportCue(image.cue, discPath);
    ASSERT_TRUE(status.ok()) << status.message;
    auto disc = OpenDisc(discPath);
    ASSERT_TRUE(disc);

    const CdInfoListing imported = ListWithCdInfo(image.cue);
    const auto& listed = imported.tracks;
    ASSERT_EQ(listed.size(), 5u) << imported.output;
    EXPECT_EQ(DiscTracks(*disc), listed);
    EXPECT_EQ(disc->Mcn(), imported.mcn);
    const auto tracks = disc->Tracks();
    EXPECT_EQ(tracks[1].pregapStart, 200);
    EXPECT_EQ(tracks[1].isrc, "USRC17607839");
    EXPECT_EQ(tracks[3].indexes, (std::vector<std::int32_t>{600}));
    EXPECT_EQ(disc->Sessions()[0].format, session_format::kCdDaOrCdRom);

    // The main data is the BIN, sector for sector.
    std::vector<std::uint8_t> records(700 * VirtualDisc::kRecordSize);
    ASSERT_TRUE(disc->ReadSectors(0, 700, records.data()).ok());
    for (std::size_t i = 0; i < 700; ++i)
        ASSERT_EQ(std::memcmp(records.data() + i * VirtualDisc::kRecordSize, image.bin.data() + i * kRaw, kRaw), 0) << i;

    // Subchannel of track 2: pregap counting down with P set, MCN and ISRC frames in place of
    // a position frame now and then, the index 2 mark of track 4.
    auto q = [&](std::int32_t lba) { return sc::ExtractQ(records.data() + static_cast<std::size_t>(lba) * VirtualDisc::kRecordSize + kRaw); };
    auto p = [&](std::int32_t lba) { return sc::ExtractP(records.data() + static_cast<std::size_t>(lba) * VirtualDisc::kRecordSize + kRaw); };
    int mcnFrames = 0, isrcFrames = 0;
    for (std::int32_t lba = 0; lba < 700; ++lba) {
        const auto frame = q(lba);
        ASSERT_TRUE(sc::QCrcValid(frame)) << lba;
        if ((frame[0] & 0x0F) == 2) {
            ++mcnFrames;
            EXPECT_EQ(frame, sc::McnQ(frame[0] >> 4, "0123456789012", lba));
        }
        if ((frame[0] & 0x0F) == 3) {
            ++isrcFrames;
            EXPECT_GE(lba, 350);
            EXPECT_LT(lba, 450);
            EXPECT_EQ(frame, sc::IsrcQ(0x3, "USRC17607839", lba));
        }
    }
    EXPECT_EQ(mcnFrames, 14);  // one in every 50 frames
    EXPECT_EQ(isrcFrames, 2);  // LBAs 385 and 435: absolute frames 535 and 585
    EXPECT_EQ(q(200), sc::PositionQ(0x3, 2, 0, 149, 200));
    EXPECT_EQ(q(349), sc::PositionQ(0x3, 2, 0, 0, 349));
    EXPECT_EQ(q(350), sc::PositionQ(0x3, 2, 1, 0, 350));
    EXPECT_TRUE(p(200));
    EXPECT_TRUE(p(349));
    EXPECT_FALSE(p(350));
    EXPECT_EQ(q(600), sc::PositionQ(0x0, 4, 2, 50, 600));

    // Export: the same BIN, a cue sheet cd-info reads the same way, and bchunk's split of
    // the data track and of an audio track give back the original bytes.
    const auto cue = dir / "export.cue";
    ASSERT_TRUE(ExportCue(*disc, cue).ok());
    EXPECT_EQ(ReadBytes(dir / "export.bin"), image.bin);
    const CdInfoListing exported = ListWithCdInfo(cue);
    EXPECT_EQ(exported.tracks, listed);
    EXPECT_EQ(exported.mcn, imported.mcn);
    const auto split = RunShellMerged("cd " + ShellQuote(dir.Path()) + " && bchunk export.bin export.cue split");
    ASSERT_EQ(split.exit_code, 0) << split.output;
    const auto iso = ReadBytes(dir / "split01.iso");
    ASSERT_EQ(iso.size(), 200u * 2048);
    for (std::size_t lba = 0; lba < 200; ++lba)
        ASSERT_EQ(std::memcmp(iso.data() + lba * 2048, image.bin.data() + lba * kRaw + 16, 2048), 0) << lba;
    EXPECT_EQ(ReadBytes(dir / "split03.cdr"), Slice(image.bin, 450 * kRaw, 75 * kRaw));

    // The exported cue imports again into the same layout.
    ASSERT_TRUE(ImportCue(cue, dir / "again.vdisc").ok());
    auto again = OpenDisc(dir / "again.vdisc");
    ASSERT_TRUE(again);
    const auto againTracks = again->Tracks();
    ASSERT_EQ(againTracks.size(), tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        EXPECT_EQ(againTracks[i].pregapStart, tracks[i].pregapStart);
        EXPECT_EQ(againTracks[i].start, tracks[i].start);
        EXPECT_EQ(againTracks[i].length, tracks[i].length);
        EXPECT_EQ(againTracks[i].control, tracks[i].control);
        EXPECT_EQ(againTracks[i].indexes, tracks[i].indexes);
        EXPECT_EQ(againTracks[i].isrc, tracks[i].isrc);
    }
}

// Formless Mode 2 sectors keep all their 2336 bytes on import, also when the track's first
// sector is empty (an empty sector checks as XA Form 1 too) and when a formless sector sits
// in a track whose first sector is a real XA sector: the XA EDC and ECC go only where the
// sector itself is XA.
TEST(ImageExchange, FormlessMode2SectorsKeepAllTheirBytes) {
    ScratchDir dir;
    std::vector<std::uint8_t> formless = testing_support::Pattern(10 * 2336, 33);
    std::memset(formless.data(), 0, 2336);  // an empty first sector
    std::vector<std::uint8_t> mixed = testing_support::Pattern(10 * 2336, 34);
    std::vector<std::uint8_t> xaRaw(kRaw);
    const std::uint8_t sub8[8] = {1, 0, 0x08, 0, 1, 0, 0x08, 0};
    const auto data = testing_support::Pattern(2324, 35);
    ecma130::EncodeXa(xaRaw.data(), sub8, data.data(), 160);  // the first sector of track 2
    std::memcpy(mixed.data(), xaRaw.data() + 16, 2336);
    WriteBytes(dir / "f.bin", formless);
    WriteBytes(dir / "m.bin", mixed);
    WriteText(dir / "m2.cue",
              "FILE f.bin BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n"
              "FILE m.bin BINARY\nTRACK 02 MODE2/2336\nPREGAP 00:02:00\nINDEX 01 00:00:00\n");
    const DiscStatus status = ImportCue(dir / "m2.cue", dir / "m2.vdisc");
    ASSERT_TRUE(status.ok()) << status.message;
    auto disc = OpenDisc(dir / "m2.vdisc");
    ASSERT_TRUE(disc);
    const auto tracks = disc->Tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_FALSE(tracks[0].xa);
    EXPECT_TRUE(tracks[1].xa);
    ASSERT_EQ(tracks[1].start, 160);
    std::uint8_t sector[kRaw];
    for (std::int32_t i = 0; i < 10; ++i) {
        ASSERT_TRUE(disc->ReadSector(i, sector, nullptr).ok());
        EXPECT_EQ(std::memcmp(sector + 16, formless.data() + static_cast<std::size_t>(i) * 2336, 2336), 0) << "track 1 sector " << i;
        ASSERT_TRUE(disc->ReadSector(160 + i, sector, nullptr).ok());
        EXPECT_EQ(std::memcmp(sector + 16, mixed.data() + static_cast<std::size_t>(i) * 2336, 2336), 0) << "track 2 sector " << i;
    }
}

// Cooked tracks are encoded on import. A formless Mode 2 track is left as it is even when its
// first bytes happen to look like a repeated XA subheader; a real XA track gets XA ECC.
TEST(ImageExchange, CookedTracksAreEncodedOnImport) {
    ScratchDir dir;
    const auto mode1 = testing_support::Pattern(10 * 2048, 31);
    std::vector<std::uint8_t> formless = testing_support::Pattern(10 * 2336, 32);
    std::memset(formless.data(), 0, 8);  // looks like a repeated all-zero subheader
    std::vector<std::uint8_t> xa(10 * 2336);
    std::vector<std::uint8_t> xaRaw(10 * kRaw);
    for (std::int32_t i = 0; i < 10; ++i) {
        const std::uint8_t sub8[8] = {1, 0, static_cast<std::uint8_t>(i % 2 ? 0x20 : 0x08), 0,
                                      1, 0, static_cast<std::uint8_t>(i % 2 ? 0x20 : 0x08), 0};
        const auto data = testing_support::Pattern(2324, 40 + static_cast<std::uint32_t>(i));
        // XA sectors land at LBA 170 + i on the disc (after 10 + 10 sectors and a 150 pregap).
        ecma130::EncodeXa(xaRaw.data() + static_cast<std::size_t>(i) * kRaw, sub8, data.data(), 170 + i);
        std::memcpy(xa.data() + static_cast<std::size_t>(i) * 2336, xaRaw.data() + static_cast<std::size_t>(i) * kRaw + 16, 2336);
        // Form 1 sectors come without their P/Q parity; the import computes it.
        if (i % 2 == 0) std::memset(xa.data() + static_cast<std::size_t>(i) * 2336 + 2060, 0, 276);
    }
    WriteBytes(dir / "m1.bin", mode1);
    WriteBytes(dir / "m2.bin", formless);
    WriteBytes(dir / "xa.bin", xa);
    WriteText(dir / "cooked.cue",
              "FILE m1.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n"
              "FILE m2.bin BINARY\nTRACK 02 MODE2/2336\nINDEX 01 00:00:00\n"
              "FILE xa.bin BINARY\nTRACK 03 MODE2/2336\nPREGAP 00:02:00\nINDEX 01 00:00:00\n");
    const DiscStatus status = ImportCue(dir / "cooked.cue", dir / "cooked.vdisc");
    ASSERT_TRUE(status.ok()) << status.message;
    auto disc = OpenDisc(dir / "cooked.vdisc");
    ASSERT_TRUE(disc);
    const auto tracks = disc->Tracks();
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_FALSE(tracks[1].xa);
    EXPECT_TRUE(tracks[2].xa);
    EXPECT_EQ(tracks[2].start, 170);
    EXPECT_EQ(disc->Sessions()[0].format, session_format::kCdRomXa);
    std::uint8_t sector[kRaw], expected[kRaw];
    for (std::int32_t i = 0; i < 10; ++i) {
        ASSERT_TRUE(disc->ReadSector(i, sector, nullptr).ok());
        ecma130::EncodeMode1(expected, mode1.data() + static_cast<std::size_t>(i) * 2048, i);
        EXPECT_EQ(std::memcmp(sector, expected, kRaw), 0) << "Mode 1 sector " << i;
        ASSERT_TRUE(disc->ReadSector(10 + i, sector, nullptr).ok());
        EXPECT_EQ(std::memcmp(sector + 16, formless.data() + static_cast<std::size_t>(i) * 2336, 2336), 0)
            << "formless Mode 2 sector " << i << " keeps all its bytes";
        EXPECT_EQ(sector[15], 2);
        ASSERT_TRUE(disc->ReadSector(170 + i, sector, nullptr).ok());
        EXPECT_EQ(std::memcmp(sector, xaRaw.data() + static_cast<std::size_t>(i) * kRaw, kRaw), 0) << "XA sector " << i;
    }
    // The generated pregap of the XA track is made of Form 2 sectors.
    ASSERT_TRUE(disc->ReadSector(20, sector, nullptr).ok());
    EXPECT_EQ(sector[15], 2);
    EXPECT_EQ(sector[18] & 0x20, 0x20);
}

TEST(ImageExchange, FailedImportsLeaveNoDiscFile) {
    ScratchDir dir;
    WriteBytes(dir / "odd.iso", std::vector<std::uint8_t>(2048 * 3 + 5));
    WriteText(dir / "missing.cue", "FILE nothere.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    WriteText(dir / "bad.cue", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:99\n");
    WriteBytes(dir / "short.bin", std::vector<std::uint8_t>(kRaw * 2 + 1));
    WriteText(dir / "short.cue", "FILE short.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    struct Case {
        const char* name;
        std::function<DiscStatus(const std::filesystem::path&)> run;
        const char* text;
    };
    const Case cases[] = {
        {"odd ISO size", [&](const auto& out) { return ImportIso(dir / "odd.iso", out); },
         "an ISO image is a whole number of 2048-byte sectors"},
        {"no ISO", [&](const auto& out) { return ImportIso(dir / "none.iso", out); }, "none.iso is not a readable file"},
        {"missing BIN", [&](const auto& out) { return ImportCue(dir / "missing.cue", out); },
         "nothere.bin is not a readable file"},
        {"bad cue", [&](const auto& out) { return ImportCue(dir / "bad.cue", out); },
         "bad.cue: cue sheet line 3: bad time 00:00:99 (mm:ss:ff)"},
        {"BIN not whole sectors", [&](const auto& out) { return ImportCue(dir / "short.cue", out); },
         "short.cue: track 1: short.bin does not end on a whole 2352-byte sector"},
    };
    for (const auto& c : cases) {
        const auto out = dir / (std::string(c.name) + ".vdisc");
        const DiscStatus status = c.run(out);
        EXPECT_FALSE(status.ok()) << c.name;
        EXPECT_NE(status.message.find(c.text), std::string::npos) << c.name << ": " << status.message;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
    }
    // An export never writes over the disc it reads.
    WriteBytes(dir / "two.iso", std::vector<std::uint8_t>(2048 * 2));
    ASSERT_TRUE(ImportIso(dir / "two.iso", dir / "two.bin").ok());
    {
        auto disc = OpenDisc(dir / "two.bin");
        ASSERT_TRUE(disc);
        const auto before = ReadBytes(dir / "two.bin");
        const DiscStatus cue = ExportCue(*disc, dir / "two.cue");
        EXPECT_EQ(cue.error, DiscError::kInvalidArgument);
        EXPECT_NE(cue.message.find("two.bin is the disc file itself"), std::string::npos) << cue.message;
        EXPECT_EQ(ExportIso(*disc, dir / "two.bin").error, DiscError::kInvalidArgument);
        EXPECT_EQ(ReadBytes(dir / "two.bin"), before);
        EXPECT_FALSE(std::filesystem::exists(dir / "two.cue"));
    }
    // An existing file is never replaced.
    WriteBytes(dir / "iso3.iso", std::vector<std::uint8_t>(2048 * 3));
    WriteText(dir / "taken.vdisc", "mine");
    EXPECT_FALSE(ImportIso(dir / "iso3.iso", dir / "taken.vdisc").ok());
    EXPECT_EQ(ReadBytes(dir / "taken.vdisc").size(), 4u);
}

// Long imports and exports report how far they have come, up to their total.
TEST(ImageExchange, ProgressRunsUpToTheTotal) {
    ScratchDir dir;
    WriteBytes(dir / "p.iso", testing_support::Pattern(2048 * 300, 71));
    struct Seen {
        std::vector<std::pair<std::int64_t, std::int64_t>> calls;
        DiscProgress Callback() {
            return [this](std::int64_t done, std::int64_t total) { calls.emplace_back(done, total); };
        }
        void Check(std::int64_t total) {
            ASSERT_FALSE(calls.empty());
            for (std::size_t i = 0; i < calls.size(); ++i) {
                EXPECT_EQ(calls[i].second, total);
                if (i > 0) {
                    EXPECT_GT(calls[i].first, calls[i - 1].first);
                }
            }
            EXPECT_EQ(calls.back().first, total);
        }
    };
    Seen import, cue, iso, cueImport;
    ASSERT_TRUE(ImportIso(dir / "p.iso", dir / "p.vdisc", import.Callback()).ok());
    import.Check(300);
    auto disc = OpenDisc(dir / "p.vdisc");
    ASSERT_TRUE(disc);
    ASSERT_TRUE(ExportCue(*disc, dir / "p.cue", cue.Callback()).ok());
    cue.Check(300);
    ASSERT_TRUE(ExportIso(*disc, dir / "p2.iso", 0, iso.Callback()).ok());
    iso.Check(300);
    ASSERT_TRUE(ImportCue(dir / "p.cue", dir / "q.vdisc", cueImport.Callback()).ok());
    cueImport.Check(450);  // the generated pregap too
}

// A recorded disc, as a Track-At-Once recorder leaves it: a run-out gap between a data track
// and the next pregap, a second session. The export keeps every address of both sessions at
// its LBA in the BIN, the gap between the sessions included.
TEST(ImageExchange, ExportKeepsAddressesOfARecordedDisc) {
    if (!RequireTool("cd-info")) return;
    ScratchDir dir;
    DiscStatus status;
    auto disc = VirtualDisc::CreateBlank(dir / "rec.vdisc", DiscKind::kCdr80, status);
    ASSERT_TRUE(disc);
    ASSERT_TRUE(disc->OpenSession(0, -11634).ok());
    TrackInfo data;
    data.mode = TrackMode::kMode1;
    data.control = control::kData;
    data.method = WriteMethod::kTrackAtOnce;
    data.pregapStart = -150;
    data.start = 0;
    data.length = 100;
    ASSERT_TRUE(disc->AddTrack(data).ok());
    TrackInfo audio;
    audio.mode = TrackMode::kAudio;
    audio.control = 0;
    audio.method = WriteMethod::kTrackAtOnce;
    audio.pregapStart = 102;
    audio.start = 252;
    audio.length = 300;
    ASSERT_TRUE(disc->AddTrack(audio).ok());
    const auto records = testing_support::Pattern(552 * VirtualDisc::kRecordSize, 51);
    ASSERT_TRUE(disc->WriteSectors(0, 552, records.data()).ok());
    ASSERT_TRUE(disc->CloseSession(552, true).ok());
    ASSERT_TRUE(disc->OpenSession(0, 552 + 6750).ok());
    TrackInfo second = data;
    second.pregapStart = 552 + 6750 + 4500;
    second.start = second.pregapStart + 150;
    second.length = 50;
    ASSERT_TRUE(disc->AddTrack(second).ok());

    const auto cue = dir / "rec.cue";
    ASSERT_TRUE(ExportCue(*disc, cue).ok());
    std::ifstream in(cue);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "FILE \"rec.bin\" BINARY\n"
              "  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n    INDEX 00 00:01:27\n    INDEX 01 00:03:27\n"
              "REM LEAD-OUT 00:07:27\n"
              "REM SESSION 02\n"
              "  TRACK 03 MODE1/2352\n    INDEX 00 02:37:27\n    INDEX 01 02:39:27\n");
    const auto bin = ReadBytes(dir / "rec.bin");
    ASSERT_EQ(bin.size(), (552u + 11250u + 200u) * kRaw);
    for (std::size_t lba = 0; lba < 552; ++lba)
        ASSERT_EQ(std::memcmp(bin.data() + lba * kRaw, records.data() + lba * VirtualDisc::kRecordSize, kRaw), 0) << lba;
    for (std::size_t i = 552 * kRaw; i < bin.size(); ++i) ASSERT_EQ(bin[i], 0) << "never written sectors are zeros";
    const auto listed = ListWithCdInfo(cue).tracks;
    ASSERT_GE(listed.size(), 2u);
    EXPECT_EQ(listed[0].lsn, 0);
    EXPECT_EQ(listed[1].lsn, 252);
    ASSERT_GE(listed.size(), 3u);
    EXPECT_EQ(listed[2].lsn, 552 + 11250 + 150);
}

// A two-session data disc, as a multisession recorder leaves it: session 2 holds an ISO 9660
// volume made for its start address. The export keeps session 2 at its own addresses (every
// sector header matches its place in the BIN, and isoinfo finds the volume at its session
// start in the BIN's user data), and the import reads the sessions back from the cue sheet:
// the same layout, and the same BIN when exported again.
TEST(ImageExchange, MultisessionDiscRoundTripsThroughBinCue) {
    if (!RequireTool("xorriso") || !RequireTool("isoinfo")) return;
    ScratchDir dir;
    constexpr std::int32_t kFirstLength = 300;
    constexpr std::int32_t kSecondStart = kFirstLength + 11400;
    const auto tree = dir / "tree";
    std::filesystem::create_directories(tree);
    WriteText(tree / "second.txt", "written in session two\n");
    const auto made = RunShellMerged("xorriso -as mkisofs -quiet -V SESSION2 -C 0," + std::to_string(kSecondStart) +
                                     " -o " + ShellQuote(dir / "s2.iso") + " " + ShellQuote(tree));
    ASSERT_EQ(made.exit_code, 0) << made.output;
    const auto volume = ReadBytes(dir / "s2.iso");
    ASSERT_EQ(volume.size() % 2048, 0u);
    const auto secondLength = static_cast<std::int32_t>(volume.size() / 2048);

    DiscStatus status;
    auto disc = VirtualDisc::CreateBlank(dir / "ms.vdisc", DiscKind::kCdr80, status);
    ASSERT_TRUE(disc) << status.message;
    auto writeTrack = [&](std::int32_t start, std::int32_t length, const std::vector<std::uint8_t>& user) {
        std::vector<std::uint8_t> record(VirtualDisc::kRecordSize);
        for (std::int32_t i = 0; i < length; ++i) {
            std::fill(record.begin(), record.end(), 0);
            std::memcpy(record.data() + 16, user.data() + static_cast<std::size_t>(i) * 2048, 2048);
            cdformat::CSectorEncoder::EncodeMode1InPlace(record.data(), start + i);
            ASSERT_TRUE(disc->WriteSectors(start + i, 1, record.data()).ok());
        }
    };
    TrackInfo first;
    first.mode = TrackMode::kMode1;
    first.control = control::kData;
    first.method = WriteMethod::kTrackAtOnce;
    first.pregapStart = -150;
    first.start = 0;
    first.length = kFirstLength;
    ASSERT_TRUE(disc->OpenSession(0, -11634).ok());
    ASSERT_TRUE(disc->AddTrack(first).ok());
    writeTrack(0, kFirstLength, testing_support::Pattern(kFirstLength * 2048, 5));
    ASSERT_TRUE(disc->CloseSession(kFirstLength, true).ok());
    ASSERT_TRUE(disc->OpenSession(0, kFirstLength + 6750).ok());
    TrackInfo second = first;
    second.pregapStart = kSecondStart - 150;
    second.start = kSecondStart;
    second.length = secondLength;
    ASSERT_TRUE(disc->AddTrack(second).ok());
    writeTrack(kSecondStart, secondLength, volume);
    ASSERT_TRUE(disc->CloseSession(second.End(), true).ok());

    ASSERT_TRUE(ExportCue(*disc, dir / "ms.cue").ok());
    const auto bin = ReadBytes(dir / "ms.bin");
    ASSERT_EQ(bin.size(), static_cast<std::size_t>(second.End()) * kRaw);
    for (std::int32_t lba : {0, kFirstLength - 1, kSecondStart, kSecondStart + 16, second.End() - 1}) {
        // The sector at BIN position lba is the Mode 1 sector of that address: header, EDC and
        // ECC as the independent encoder makes them.
        const std::uint8_t* s = bin.data() + static_cast<std::size_t>(lba) * kRaw;
        std::uint8_t expected[kRaw];
        ecma130::EncodeMode1(expected, s + 16, lba);
        EXPECT_EQ(std::memcmp(s, expected, kRaw), 0) << "sector at BIN position " << lba;
    }
    std::vector<std::uint8_t> user(bin.size() / kRaw * 2048);
    for (std::size_t i = 0; i < bin.size() / kRaw; ++i) std::memcpy(user.data() + i * 2048, bin.data() + i * kRaw + 16, 2048);
    WriteBytes(dir / "whole.iso", user);
    const auto listing = RunShellMerged("isoinfo -i " + ShellQuote(dir / "whole.iso") + " -T " + std::to_string(kSecondStart) + " -f");
    EXPECT_EQ(listing.exit_code, 0) << listing.output;
    EXPECT_NE(listing.output.find("SECOND.TXT"), std::string::npos) << listing.output;
    // The whole-disc ISO export is that image: each session's volume at its own LBA, the
    // gap between the sessions as zeros; xorriso opens session 2 at its start.
    ASSERT_TRUE(ExportWholeIso(*disc, dir / "export.iso").ok());
    EXPECT_EQ(ReadBytes(dir / "export.iso"), user);
    const auto loaded = RunShellMerged("xorriso -indev " + ShellQuote(dir / "export.iso") + " -load sbsector " +
                                       std::to_string(kSecondStart) + " -ls / 2>&1");
    EXPECT_EQ(loaded.exit_code, 0) << loaded.output;
    EXPECT_NE(loaded.output.find("second.txt"), std::string::npos) << loaded.output;

    status = ImportCue(dir / "ms.cue", dir / "again.vdisc");
    ASSERT_TRUE(status.ok()) << status.message;
    auto again = OpenDisc(dir / "again.vdisc");
    ASSERT_TRUE(again);
    const auto sessions = again->Sessions();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].leadOutStart, kFirstLength);
    EXPECT_GT(sessions[1].leadInStart, kFirstLength);
    EXPECT_LT(sessions[1].leadInStart, kSecondStart - 150);
    const auto tracks = again->Tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[1].session, 2);
    EXPECT_EQ(tracks[1].pregapStart, second.pregapStart);
    EXPECT_EQ(tracks[1].start, second.start);
    EXPECT_EQ(tracks[1].length, second.length);
    std::filesystem::create_directories(dir / "again");
    ASSERT_TRUE(ExportCue(*again, dir / "again" / "ms.cue").ok());
    EXPECT_EQ(ReadBytes(dir / "again" / "ms.bin"), bin);
    EXPECT_EQ(ReadBytes(dir / "again" / "ms.cue"), ReadBytes(dir / "ms.cue"));
}

// A failed ISO export leaves no file behind: a Form 2 sector cannot go into an ISO image.
TEST(ImageExchange, FailedIsoExportLeavesNoFile) {
    ScratchDir dir;
    DiscStatus status;
    auto disc = VirtualDisc::CreateBlank(dir / "f2.vdisc", DiscKind::kCdr80, status);
    ASSERT_TRUE(disc) << status.message;
    ASSERT_TRUE(disc->OpenSession(session_format::kCdRomXa, -11634).ok());
    TrackInfo track;
    track.mode = TrackMode::kMode2;
    track.xa = true;
    track.control = control::kData;
    track.method = WriteMethod::kTrackAtOnce;
    track.pregapStart = -150;
    track.start = 0;
    track.length = 200;
    ASSERT_TRUE(disc->AddTrack(track).ok());
    std::vector<std::uint8_t> records(200 * VirtualDisc::kRecordSize, 0);
    for (std::int32_t lba = 0; lba < 200; ++lba) {
        std::uint8_t* s = records.data() + static_cast<std::size_t>(lba) * VirtualDisc::kRecordSize;
        const std::uint8_t form = lba < 150 ? 0 : cdformat::CSectorEncoder::kSubmodeForm2;  // Form 2 late in the track
        const std::uint8_t sub[8] = {0, 0, form, 0, 0, 0, form, 0};
        std::memcpy(s + 16, sub, 8);
        cdformat::CSectorEncoder::EncodeXaInPlace(s, lba);
    }
    ASSERT_TRUE(disc->WriteSectors(0, 200, records.data()).ok());
    const auto iso = dir / "out.iso";
    status = ExportIso(*disc, iso);
    EXPECT_FALSE(status.ok());
    EXPECT_NE(status.message.find("Form 2"), std::string::npos) << status.message;
    EXPECT_FALSE(std::filesystem::exists(iso));
}

}  // namespace
}  // namespace vantrel::emu
