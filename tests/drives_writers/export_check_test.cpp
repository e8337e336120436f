// What the Track-At-Once writer put on a virtual disc, seen by outside tools: the disc is
// exported as BIN/CUE, cd-info lists the tracks at the addresses the recorder gave them, and
// bchunk splits the data track back into the bytes that were written.
#include <gtest/gtest.h>

#include "drives/track_types.h"
#include "emu/disc/disc_export.h"
#include "tests/drives_writers/writer_fixture.h"
#include "tests/support/cd_info.h"
#include "tests/support/file_bytes.h"
#include "tests/support/outside_tools.h"

namespace vantrel::testing {
namespace {

namespace ft = drives::finalize_type;

std::vector<std::uint8_t> DataBytes(std::int32_t i) { return UserPattern(i * 3 + 11, 2048); }
std::vector<std::uint8_t> AudioBytes(int track, std::int32_t i) { return UserPattern(track * 7777 + i, 2352); }

TEST(TrackAtOnceExport, CdInfoAndBchunkSeeWhatWasWritten) {
    if (!test_process::RequireTool("cd-info") || !test_process::RequireTool("bchunk")) return;
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "disc.vdisc"));
    std::vector<drives::TaoTrack> tracks(3);
    tracks[0].track_type = drives::track_type::kMode1;
    tracks[0].length = 320;
    tracks[1].length = 150;
    tracks[2].length = 180;
    ChunkFeed feed(3);
    feed.AddTrack(0, 320, 2048, 30, [](std::int32_t i) { return DataBytes(i); });
    feed.AddTrack(1, 150, 2352, 30, [](std::int32_t i) { return AudioBytes(1, i); });
    feed.AddTrack(2, 180, 2352, 30, [](std::int32_t i) { return AudioBytes(2, i); });
    drives::TaoParameters p;
    p.finalize_type = ft::kCloseDisc;
    p.catalogue = {true, 345, 12};
    const drives::WriteResult r = drives::RunTrackAtOnce(*w.writer, p, tracks, feed);
    ASSERT_TRUE(r.ok()) << r.status << " " << r.report.error_line;

    auto disc = TakeOutDisc(w);
    const fs::path cue = dir / "export.cue";
    const emu::DiscStatus exported = emu::ExportCue(*disc, cue);
    ASSERT_TRUE(exported.ok()) << exported.message;

    const test_process::CdInfoListing cd_info = test_process::ListWithCdInfo(cue);
    const std::vector<test_process::CdInfoTrack>& listed = cd_info.tracks;
    const auto written = disc->Tracks();
    ASSERT_EQ(listed.size(), written.size() + 1) << "tracks and lead-out\n" << cd_info.output;
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(listed[i].number, written[i].number);
        EXPECT_EQ(listed[i].lsn, written[i].start) << "track " << i + 1;
        EXPECT_EQ(listed[i].type, i == 0 ? "data" : "audio") << "track " << i + 1;
    }
    EXPECT_EQ(listed.back().lsn, written.back().End());
    EXPECT_EQ(cd_info.mcn, "0012000000345");

    // bchunk: the Mode 1 track as an ISO of its user data, the audio tracks as raw samples.
    const test_process::ShellRun split =
        test_process::RunShellMerged("cd " + test_process::ShellQuote(dir.Path()) + " && bchunk -r export.bin export.cue part");
    ASSERT_EQ(split.exit_code, 0) << split.output;
    std::vector<std::uint8_t> expected_iso;
    for (std::int32_t i = 0; i < 320; ++i) {
        const auto s = DataBytes(i);
        expected_iso.insert(expected_iso.end(), s.begin(), s.end());
    }
    EXPECT_EQ(test_files::ReadBytes(dir / "part01.iso"), expected_iso);
    const std::vector<std::uint8_t> audio = test_files::ReadBytes(dir / "part03.cdr");
    ASSERT_GE(audio.size(), 180u * 2352);
    // The exported track runs from its pregap; its data is the last 180 sectors.
    const std::size_t data_from = audio.size() - 180u * 2352;
    for (const std::int32_t i : {0, 29, 30, 179}) {
        EXPECT_EQ(Slice(audio, data_from + static_cast<std::size_t>(i) * 2352, 2352), AudioBytes(2, i)) << i;
    }
}

}  // namespace
}  // namespace vantrel::testing
