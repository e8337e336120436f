// The full table-of-contents parse on hand-made replies: BCD and binary times, sessions, XA
// sessions, the open last session, and replies that must be refused rather than trusted.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "drives/readers/toc_parse.h"
#include "drives/track_types.h"

namespace vantrel::drives {
namespace {

// One 11-byte full-TOC descriptor as Reply lays it out: session, control, POINT and the
// PMIN/PSEC/PFRAME time. It also holds two raw bytes that are copied without BCD conversion.
struct Desc {
    int session;
    int control;
    int point;
    int pmin, psec, pframe;
    int byte4 = 0, byte5 = 0;  // next-session address of a B0 descriptor
};

// Packs 0 to 99 as two BCD digits, for example 47 -> 0x47. Larger values do not fit one byte this
// way.
std::uint8_t Bcd(int v) { return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10)); }

// A reply as a drive sends it. With bcd the times are converted; `raw` keeps them as given.
std::vector<std::uint8_t> Reply(const std::vector<Desc>& descs, bool bcd, bool raw = false) {
    // A 4-byte header, then 11 bytes per descriptor in the order session, 0x10|control, 0, POINT,
    // byte4, byte5, 0, 0, PMIN, PSEC, PFRAME.
    std::vector<std::uint8_t> r(4, 0);
    for (const Desc& d : descs) {
        // Only the PMIN/PSEC/PFRAME bytes pass through t. Byte4 and byte5 always go in as given.
        auto t = [&](int v) { return static_cast<std::uint8_t>(bcd && !raw ? Bcd(v) : v); };
        const std::uint8_t bytes[11] = {static_cast<std::uint8_t>(d.session), static_cast<std::uint8_t>(0x10 | d.control), 0,
                                        static_cast<std::uint8_t>(d.point), static_cast<std::uint8_t>(d.byte4),
                                        static_cast<std::uint8_t>(d.byte5), 0, 0, t(d.pmin), t(d.psec), t(d.pframe)};
        r.insert(r.end(), bytes, bytes + 11);
    }
    // The length field counts the bytes after itself, so one descriptor gives 4 + 11 - 2 = 13.
    const std::size_t length = r.size() - 2;
    r[0] = static_cast<std::uint8_t>(length >> 8);
    r[1] = static_cast<std::uint8_t>(length);
    // The first session is always 1. The last is taken from the final descriptor, or is 1 for an
    // empty reply.
    r[2] = 1;
    r[3] = static_cast<std::uint8_t>(descs.empty() ? 1 : descs.back().session);
    return r;
}

// A session's A0/A1/A2 descriptors. The disc type byte of A0 is its PSEC.
std::vector<Desc> SessionHead(int session, int first, int last, int disc_type, int lm, int ls, int lf) {
    // All three carry control 4. A1's PMIN holds the last track number, and A2's time is the
    // session's lead-out, against which the last track's length is measured.
    return {{session, 4, 0xA0, first, disc_type, 0}, {session, 4, 0xA1, last, 0, 0}, {session, 4, 0xA2, lm, ls, lf}};
}

std::vector<Desc> Join(std::vector<std::vector<Desc>> parts) {
    std::vector<Desc> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Every call answers the same mode with status 0 and ignores the LBA.
DataModeQuery Mode(int mode) {
    return [mode](std::int32_t, int* m) {
        *m = mode;
        return 0;
    };
}

TEST(TocParse, AudioDiscHasAudioTracksOneSessionAndStateZero) {
    // Lead-out at 10:00:00 (LBA 44850); tracks at 00:02:00, 03:00:00 and 06:30:12.
    const auto reply = Reply(Join({SessionHead(1, 1, 3, 0, 10, 0, 0),
                                   {{1, 0, 1, 0, 2, 0}, {1, 1, 2, 3, 0, 0}, {1, 8, 3, 6, 30, 12}}}),
                             true);
    const TocParseResult r = ParseFullToc(reply.data(), reply.size(), true, Mode(1));
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.tracks.size(), 3u);
    EXPECT_FALSE(r.multisession);
    EXPECT_EQ(r.disc_state, 0);
    EXPECT_EQ(r.sessions, 1);
    // Starts are MSF minus 150 frames: 03:00:00 is 180 * 75 - 150 = 13350 and 06:30:12 is 390 * 75
    // + 12 - 150 = 29112. Each length runs to the next start, and the last one runs to the
    // lead-out at 600 * 75 - 150 = 44850.
    const std::int32_t starts[] = {0, 13350, 29112};
    const std::int32_t lengths[] = {13350, 29112 - 13350, 44850 - 29112};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.tracks[i].track_type, track_type::kAudio);
        EXPECT_EQ(r.tracks[i].start_lba, starts[i]);
        EXPECT_EQ(r.tracks[i].length, lengths[i]);
        EXPECT_EQ(r.tracks[i].sector_size, 2352);
    }
    // Control 1 on track 2 sets pre_emphasis, and control 8 on track 3 sets four_channel.
    EXPECT_TRUE(r.tracks[1].pre_emphasis);
    EXPECT_FALSE(r.tracks[1].four_channel);
    EXPECT_TRUE(r.tracks[2].four_channel);
}

TEST(TocParse, BinaryTimesGiveTheSameTracksAsBcd) {
    // Track 2 sits at 03:59:74, whose frame 74 is valid in both encodings (0x74 in BCD). The flag
    // given to ParseFullToc must match how each reply was built.
    const auto descs = Join({SessionHead(1, 1, 2, 0, 10, 0, 0), {{1, 4, 1, 0, 2, 0}, {1, 0, 2, 3, 59, 74}}});
    const auto bcd = Reply(descs, true);
    const auto binary = Reply(descs, false);
    const TocParseResult a = ParseFullToc(bcd.data(), bcd.size(), true, Mode(1));
    const TocParseResult b = ParseFullToc(binary.data(), binary.size(), false, Mode(1));
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    ASSERT_EQ(a.tracks.size(), 2u);
    ASSERT_EQ(b.tracks.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(a.tracks[i].start_lba, b.tracks[i].start_lba);
        EXPECT_EQ(a.tracks[i].length, b.tracks[i].length);
    }
    EXPECT_EQ(a.tracks[0].track_type, track_type::kMode1);
    // (3 * 60 + 59) * 75 + 74 - 150 = 17849.
    EXPECT_EQ(a.tracks[1].start_lba, (3 * 60 + 59) * 75 + 74 - 150);
}

TEST(TocParse, DataModeDecidesBetweenMode1Mode2AndXaMix) {
    const struct {
        int disc_type;
        int mode;
        int query_status;
        int want;
    } cases[] = {
        {0x00, 1, 0, track_type::kMode1},
        {0x00, 2, 0, track_type::kMode2},
        {0x20, 2, 0, track_type::kXaMix},
        {0x10, 2, 0, track_type::kXaMix},  // CD-I counts as XA
        {0x20, 1, 0, track_type::kMode1},
        {0x20, 0, 1002, track_type::kXaMix},  // a failed query is forgotten: not Mode 1
    };
    // Each case builds a one-track disc whose A0 carries the case's disc type, and the query's
    // mode and status then pick the track type. Type 0x00 follows the mode (1 to Mode 1, 2 to Mode
    // 2). Types 0x10 and 0x20 with mode 2 give XA Mix, and 0x20 with mode 1 gives Mode 1.
    for (const auto& c : cases) {
        const auto reply = Reply(Join({SessionHead(1, 1, 1, c.disc_type, 5, 0, 0), {{1, 4, 1, 0, 2, 0}}}), true);
        const DataModeQuery query = [&](std::int32_t lba, int* m) {
            // Track 1 at 00:02:00 starts at LBA 0, so the mode is asked of that sector.
            EXPECT_EQ(lba, 0);
            *m = c.mode;
            return c.query_status;
        };
        const TocParseResult r = ParseFullToc(reply.data(), reply.size(), true, query);
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(r.tracks.size(), 1u);
        EXPECT_EQ(r.tracks[0].track_type, c.want) << "disc type " << c.disc_type << " mode " << c.mode;
        // The sector size must follow the chosen type, so changing a type's decision also changes
        // the size.
        EXPECT_EQ(r.tracks[0].sector_size, TrackTypeSectorSize(c.want));
    }
}

TEST(TocParse, TwoSessionXaDisc) {
    // Session 1: data track at 0, lead-out 1000 (00:15:25). Session 2 (XA): track 2 at 12400
    // (02:47:25), lead-out 13400 (03:00:50).
    const auto reply = Reply(Join({SessionHead(1, 1, 1, 0x20, 0, 15, 25),
                                   {{1, 4, 1, 0, 2, 0}, {1, 5, 0xB0, 2, 47, 25, 0x02, 0x45}},
                                   SessionHead(2, 2, 2, 0x20, 3, 0, 50),
                                   {{2, 4, 2, 2, 47, 25}}}),
                             true);
    // Session 1's lead-out at 00:15:25 = 15 * 75 + 25 - 150 = 1000 ends track 1. Track 2 at
    // 02:47:25 = 12400 and the lead-out at 03:00:50 = 13400 give it 1000 sectors. 12400 is also
    // the last session's start.
    const TocParseResult r = ParseFullToc(reply.data(), reply.size(), true, Mode(2));
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.tracks.size(), 2u);
    EXPECT_TRUE(r.multisession);
    EXPECT_EQ(r.sessions, 2);
    EXPECT_EQ(r.disc_state, 0);  // the B0 is not the last descriptor
    EXPECT_EQ(r.tracks[0].length, 1000);
    EXPECT_EQ(r.tracks[1].session, 2);
    // With disc type 0x20 and the query answering mode 2, the second-session track becomes XA Mix.
    EXPECT_EQ(r.tracks[1].track_type, track_type::kXaMix);
    EXPECT_EQ(r.tracks[1].start_lba, 12400);
    EXPECT_EQ(r.tracks[1].length, 1000);
    EXPECT_EQ(r.last_session_start, 12400);
}

TEST(TocParse, LastB0DecidesWhetherTheDiscIsAppendable) {
    // Each reply ends with the B0 descriptor, so its byte4/byte5 pair decides the state. 0x02/0x45
    // gives disc state 2, while both pairs holding 0xFF give 0.
    for (const auto& [m, s, want] : {std::tuple{0x02, 0x45, 2}, std::tuple{0xFF, 0xFF, 0}, std::tuple{0x02, 0xFF, 0}}) {
        const auto reply = Reply(Join({SessionHead(1, 1, 1, 0, 0, 15, 25),
                                       {{1, 4, 1, 0, 2, 0}, {1, 5, 0xB0, 2, 47, 25, m, s}}}),
                                 true);
        const TocParseResult r = ParseFullToc(reply.data(), reply.size(), true, Mode(1));
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.disc_state, want) << std::hex << m << "/" << s;
    }
}

// Replies a drive might send that describe no disc: each is refused with 1005 and no tracks.
TEST(TocParse, MalformedRepliesAreRefused) {
    // The two corrupted cases below start from this valid two-track reply.
    const auto good = Join({SessionHead(1, 1, 2, 0, 10, 0, 0), {{1, 0, 1, 0, 2, 0}, {1, 0, 2, 3, 0, 0}}});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> reply;
        bool bcd = true;
    };
    std::vector<Case> cases;
    {
        auto r = Reply(good, true);
        // Offset 4 + 3 * 11 skips the header and the A0, A1 and A2 descriptors, and + 9 reaches
        // track 1's PSEC. 0x5A has low nibble 0xA, which is no decimal digit.
        r[4 + 3 * 11 + 9] = 0x5A;  // track 1 second byte not BCD
        cases.push_back({"track time not BCD", r});
    }
    // There is only a track descriptor and no A2, so there is no lead-out to measure the track
    // against.
    cases.push_back({"no lead-out", Reply({{1, 0, 1, 0, 2, 0}}, true)});
    cases.push_back({"no descriptors", Reply({}, true)});
    // The lead-out at 01:00:00 comes before the only track at 05:00:00.
    cases.push_back({"track after the lead-out", Reply(Join({SessionHead(1, 1, 1, 0, 1, 0, 0), {{1, 0, 1, 5, 0, 0}}}), true)});
    cases.push_back({"seconds out of range", Reply(Join({SessionHead(1, 1, 1, 0, 10, 0, 0), {{1, 0, 1, 0, 61, 0}}}), false)});
    // Track 1 at 03:00:00 lies after track 2 at 00:02:00.
    cases.push_back({"tracks out of order", Reply(Join({SessionHead(1, 1, 2, 0, 10, 0, 0), {{1, 0, 1, 3, 0, 0}, {1, 0, 2, 0, 2, 0}}}), true)});
    // Session 2's descriptors come first and session 1's follow, so the session numbers decrease.
    cases.push_back({"sessions going back", Reply(Join({SessionHead(2, 2, 2, 0, 10, 0, 0), {{2, 0, 2, 5, 0, 0}},
                                                     SessionHead(1, 1, 1, 0, 20, 0, 0), {{1, 0, 1, 0, 2, 0}}}),
                                                true)});
    cases.push_back({"session number above 99", Reply(Join({SessionHead(100, 1, 1, 0, 10, 0, 0), {{100, 0, 1, 0, 2, 0}}}), true)});
    {
        std::vector<Desc> many;
        // Sessions run 2 to 99, then 1 and 2, each within range. That gives 100 A2 descriptors,
        // followed by one track.
        for (int s = 1; s <= 100; ++s) many.push_back({s % 99 + 1, 4, 0xA2, 10, 0, 0});
        many.push_back({1, 0, 1, 0, 2, 0});
        cases.push_back({"more than 99 lead-outs", Reply(many, true)});
    }
    {
        auto r = Reply(good, true);
        // Twenty bytes remain: the header, the whole A0 and 5 bytes of A1. The length field still
        // counts all the original descriptors.
        r.resize(4 + 11 + 5);  // length claims more than arrived, and no whole track descriptor
        cases.push_back({"truncated reply", r});
    }
    cases.push_back({"shorter than a header", {0x00}});
    for (const auto& c : cases) {
        const TocParseResult r = ParseFullToc(c.reply.data(), c.reply.size(), c.bcd, Mode(1));
        // Every refusal must also leave tracks empty, so no partly parsed table is returned.
        EXPECT_EQ(r.status, kTocUnusableStatus) << c.what;
        EXPECT_TRUE(r.tracks.empty()) << c.what;
    }
}

TEST(TocParse, LengthFieldIsBoundedByWhatArrivedAndByTheLimit) {
    auto reply = Reply(Join({SessionHead(1, 1, 1, 0, 10, 0, 0), {{1, 0, 1, 0, 2, 0}}}), true);
    // A length of 0xFFFF with the good descriptors and zero padding after them: the padding
    // (session 0, point 0) adds nothing and nothing is read past the buffer.
    reply[0] = 0xFF;
    reply[1] = 0xFF;
    reply.resize(kTocBufferSize, 0);
    const TocParseResult r = ParseFullToc(reply.data(), reply.size(), true, Mode(1));
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.tracks.size(), 1u);
    // The lead-out at 10:00:00 = 600 * 75 - 150 = 44850 with the track at 0, so this length shows
    // the lead-out was still found ahead of the padding.
    EXPECT_EQ(r.tracks[0].length, 44850);
}

TEST(TocParse, RepeatedTrackDescriptorsCountOnce) {
    // Drives repeat the table of contents; the first descriptor of a track wins.
    const auto reply = Reply(Join({SessionHead(1, 1, 2, 0, 10, 0, 0),
                                   {{1, 0, 1, 0, 2, 0}, {1, 0, 2, 3, 0, 0}, {1, 0, 1, 0, 2, 0}, {1, 0, 2, 3, 0, 0}}}),
                             true);
    const TocParseResult r = ParseFullToc(reply.data(), reply.size(), true, Mode(1));
    ASSERT_EQ(r.status, 0);
    // Four track descriptors name only tracks 1 and 2, so the count stays 2.
    EXPECT_EQ(r.tracks.size(), 2u);
}

TEST(TocParse, TrackLogLineFormat) {
    CTrackEntry e;
    e.track_number = 3;
    e.track_type = track_type::kXaMix;
    e.start_lba = 12400;
    e.length = 1000;
    e.pre_emphasis = true;
    // Booleans print as 1 or 0, and four_channel, never set here, prints 0. The type prints as its
    // long name, and the length comes before the start.
    EXPECT_EQ(FormatTrackLogLine(e), "t 3, type XA Mode 2 Mix, len 1000 at 12400, preemph 1, 4chan 0");
}

}  // namespace
}  // namespace vantrel::drives
