// Writing one layout on a recorder of any writer class: a virtual drive that answers the
// class's INQUIRY, the writer the factory binds to the class it is identified as, and the
// advanced layout (a Mode 1 data track and two audio tracks with ISRCs, and the catalogue
// number) written Disc-At-Once where the class's caps allow it and Track-At-Once otherwise.
// The written disc comes back for comparison with the one class 2005's cue sheet path writes.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "drives/drive_factory.h"
#include "drives/writers/lead_area.h"
#include "drives/writers/write_sequence.h"
#include "emu/disc/virtual_disc.h"
#include "tests/drives_writers/dao_layout.h"

namespace vantrel::testing {

// A recorder as the bus file gives it: the family of its virtual drive and its INQUIRY.
struct FamilyTarget {
    int drive_class;
    const char* family;
    const char* vendor;
    const char* product;
    int ansi;  // 2 SCSI, 0 ATAPI
};

inline emu::VirtualDriveProfile ProfileOf(const FamilyTarget& t) {
    emu::VirtualDriveProfile p;
    p.family = t.family;
    p.vendor = t.vendor;
    p.product = t.product;
    p.ansi_version = t.ansi;
    return p;
}

// The advanced layout and its catalogue number.
inline const std::vector<LayoutTrack>& AdvancedLayout() {
    static const std::vector<LayoutTrack> layout = {
        {drives::track_type::kMode1, 150, 300, {}, ""},
        {drives::track_type::kAudio, 150, 320, {}, "USVAN2600042"},
        {drives::track_type::kAudio, 150, 310, {}, "GBABC2600001"},
    };
    return layout;
}
inline constexpr drives::CatalogueNumber kAdvancedCatalogue{true, 123456789, 12};
inline constexpr const char* kAdvancedMcn = "0012123456789";

struct WrittenLayout {
    int drive_class = 0;  // as the unit was identified
    bool dao = false;     // written Disc-At-Once
    drives::WriteResult result;
    std::unique_ptr<emu::VirtualDisc> disc;
};

namespace writer_family_detail {

inline void AddZeros(ChunkFeed& feed, std::int32_t sectors, std::size_t room) {
    feed.AddTrack(0, sectors, 2352, 24, [](std::int32_t) { return std::vector<std::uint8_t>(2352, 0); }, -1, room);
}

// The pass of the layout: for a writer of its own blocks led by the lead-in and followed by the
// lead-out it wants from the host (zeroed sectors it encodes itself).
inline drives::WriteResult WriteDiscAtOnce(drives::CCDWriter& writer, drives::DaoParameters p) {
    const std::vector<LayoutTrack>& layout = AdvancedLayout();
    CueList cues = CueListFor(layout);
    const std::size_t room = writer.DaoBlockBytes() > 0 ? writer.DaoBlockBytes() : 2352;
    drives::LeadAreaPlan lead_in, lead_out;
    if (drives::PlanLeadArea(writer, true, p.toc_type, cues, p.catalogue, lead_in) != drives::LeadAreaError::kNone ||
        drives::PlanLeadArea(writer, false, p.toc_type, cues, p.catalogue, lead_out) != drives::LeadAreaError::kNone) {
        ADD_FAILURE() << "no lead area plan";
        return {};
    }
    drives::InsertLeadRecord(cues, lead_in);
    drives::InsertLeadRecord(cues, lead_out);
    ChunkFeed feed(1);
    if (lead_in.sectors > 0) AddZeros(feed, lead_in.sectors, room);
    ChunkFeed program = PassFeed(layout, 24, room);
    // The program chunks in order, then the lead-out.
    struct Chain : drives::CWriteFeed {
        ChunkFeed& a;
        ChunkFeed& b;
        ChunkFeed& c;
        int at = 0;
        Chain(ChunkFeed& x, ChunkFeed& y, ChunkFeed& z) : a(x), b(y), c(z) {}
        bool NextChunk(int t, drives::WriteChunk& out) override {
            ChunkFeed* feeds[3] = {&a, &b, &c};
            for (; at < 3; ++at)
                if (feeds[at]->NextChunk(t, out)) return true;
            return false;
        }
        void ReleaseChunk(drives::WriteChunk& out) override { out.tag = nullptr; }
    };
    ChunkFeed tail(1);
    if (lead_out.sectors > 0) AddZeros(tail, lead_out.sectors, room);
    Chain chain(feed, program, tail);
    return drives::RunDiscAtOnce(writer, p, cues, chain);
}

inline drives::WriteResult WriteTrackAtOnce(drives::CCDWriter& writer, drives::TaoParameters p) {
    const std::vector<LayoutTrack>& layout = AdvancedLayout();
    std::vector<drives::TaoTrack> tracks;
    ChunkFeed feed(layout.size());
    for (std::size_t t = 0; t < layout.size(); ++t) {
        drives::TaoTrack track;
        track.track_type = layout[t].type;
        track.length = layout[t].data;
        if (!layout[t].isrc.empty()) {
            track.isrc_present = true;
            track.isrc_country_owner = layout[t].isrc.substr(0, 5);
            track.isrc_serial = std::stoi(layout[t].isrc.substr(5));
        }
        tracks.push_back(track);
        const auto block = static_cast<std::size_t>(drives::TrackTypeSectorSize(layout[t].type));
        const int n = static_cast<int>(t);
        feed.AddTrack(t, layout[t].data, block, 24, [n, block](std::int32_t i) { return TrackSector(n, i, block); });
    }
    return drives::RunTrackAtOnce(writer, p, tracks, feed);
}

}  // namespace writer_family_detail

// Writes the advanced layout on a blank disc at `disc_path` in a recorder of `target`.
inline WrittenLayout WriteAdvancedLayout(const FamilyTarget& target, const fs::path& disc_path) {
    WrittenLayout out;
    DriveRig rig = OpenRig(ProfileOf(target), MakeBlankDisc(disc_path, emu::DiscKind::kCdr74));
    out.drive_class = rig.unit->DriveClass();
    auto object = drives::CreateDriveObject(drives::DriveObjectRole::kWriter, out.drive_class, *rig.unit);
    auto* writer = dynamic_cast<drives::CCDWriter*>(object.get());
    if (writer == nullptr) {
        ADD_FAILURE() << "no writer for drive class " << out.drive_class;
        return out;
    }
    writer->SetSleeper([](std::chrono::milliseconds) {});
    out.dao = (writer->CapabilityFlags() & drives::writer_caps::kDiscAtOnce) != 0;
    if (out.dao) {
        drives::DaoParameters p;
        p.catalogue = kAdvancedCatalogue;
        out.result = writer_family_detail::WriteDiscAtOnce(*writer, p);
    } else {
        drives::TaoParameters p;
        p.finalize_type = drives::finalize_type::kCloseDisc;
        p.catalogue = kAdvancedCatalogue;
        out.result = writer_family_detail::WriteTrackAtOnce(*writer, p);
    }
    object.reset();
    rig.Media().Eject();
    emu::DiscStatus status;
    out.disc = emu::VirtualDisc::Open(disc_path, emu::VirtualDisc::OpenMode::kReadOnly, status);
    EXPECT_TRUE(out.disc) << status.message;
    return out;
}

}  // namespace vantrel::testing
