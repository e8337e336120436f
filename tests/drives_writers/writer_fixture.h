// Fixtures for the writer tests: a writer bound to a virtual recorder through the drive
// factory, a data feed of known chunks, an observer that keeps what it was told, and reading
// back what the recorder put on the disc file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drives/drive_factory.h"
#include "drives/writers/mmc_writer_classes.h"
#include "drives/writers/write_sequence.h"
#include "emu/disc/virtual_disc.h"
#include "tests/emu_mmc/mmc_fixture.h"

namespace vantrel::testing {

// A recorder rig whose writer comes from the factory for the unit's drive class.
struct WriterRig {
    DriveRig rig;
    std::unique_ptr<drives::CDriveObject> object;
    drives::CMmcWriter* writer = nullptr;
    fs::path disc;

    devices::CSCSIUnit& Unit() { return *rig.unit; }
    emu::CMmcMedia& Media() { return rig.Media(); }
    emu::VirtualDrive& Drive() { return *rig.drive; }
};

inline WriterRig OpenWriter(const fs::path& disc, bool atapi = false) {
    WriterRig w;
    w.disc = disc;
    w.rig = OpenRig(RecorderProfile(atapi), disc);
    if (atapi) {
        // The ATAPI recorders of the database are not the virtual one: bind a class directly.
        w.object = std::make_unique<drives::CMmcClassWriter>(*w.rig.unit, 2004);
    } else {
        w.object = drives::CreateDriveObject(drives::DriveObjectRole::kWriter, w.rig.unit->DriveClass(), *w.rig.unit);
    }
    w.writer = dynamic_cast<drives::CMmcWriter*>(w.object.get());
    EXPECT_NE(w.writer, nullptr) << "drive class " << w.rig.unit->DriveClass();
    if (w.writer != nullptr) w.writer->SetSleeper([](std::chrono::milliseconds) {});
    return w;
}

// Chunks of known bytes per track (Track-At-Once) or for the whole pass (Disc-At-Once, track
// index -1 takes them from slot 0).
class ChunkFeed : public drives::CWriteFeed {
public:
    struct Chunk {
        std::vector<std::uint8_t> bytes;
        std::uint32_t capacity = 0;  // 0: the size of bytes
        int track_type = -1;
    };

    explicit ChunkFeed(std::size_t tracks = 1) : tracks_(tracks) {}

    // Adds `sectors` sectors of `block` bytes to a track, cut into chunks of `per_chunk`
    // sectors; fill(lba_offset) gives each sector's bytes.
    template <typename Fill>
    void AddTrack(std::size_t track, std::int32_t sectors, std::size_t block, std::int32_t per_chunk, Fill fill,
                  int track_type = -1, std::size_t room_per_sector = 0) {
        for (std::int32_t done = 0; done < sectors;) {
            const std::int32_t n = std::min(per_chunk, sectors - done);
            Chunk c;
            c.bytes.resize(static_cast<std::size_t>(n) * block);
            for (std::int32_t i = 0; i < n; ++i) {
                const std::vector<std::uint8_t> s = fill(done + i);
                std::memcpy(&c.bytes[static_cast<std::size_t>(i) * block], s.data(), block);
            }
            c.track_type = track_type;
            if (room_per_sector > 0) c.capacity = static_cast<std::uint32_t>(room_per_sector * static_cast<std::size_t>(n));
            tracks_[track].push_back(std::move(c));
            done += n;
        }
    }

    bool NextChunk(int track_index, drives::WriteChunk& chunk) override {
        const std::size_t t = track_index < 0 ? 0 : static_cast<std::size_t>(track_index);
        if (abort_after_ >= 0 && handed_ >= abort_after_) {
            aborted_ = true;
            return false;
        }
        if (t >= tracks_.size() || next_[t] >= tracks_[t].size()) return false;
        Chunk& c = tracks_[t][next_[t]++];
        // The buffer keeps room for in-place expansion when asked for.
        const std::size_t room = std::max<std::size_t>(c.capacity, c.bytes.size());
        buffers_.push_back(std::vector<std::uint8_t>(room, 0));
        std::memcpy(buffers_.back().data(), c.bytes.data(), c.bytes.size());
        chunk.data = buffers_.back().data();
        chunk.length = static_cast<std::uint32_t>(c.bytes.size());
        chunk.capacity = static_cast<std::uint32_t>(room);
        chunk.track_type = c.track_type;
        chunk.tag = reinterpret_cast<void*>(buffers_.size());
        ++handed_;
        ++outstanding_;
        return true;
    }
    void ReleaseChunk(drives::WriteChunk&) override { --outstanding_; }
    bool Aborted() override { return aborted_; }

    void AbortAfter(int chunks) { abort_after_ = chunks; }
    int Outstanding() const { return outstanding_; }
    int Handed() const { return handed_; }

private:
    std::vector<std::vector<Chunk>> tracks_;
    std::vector<std::size_t> next_ = std::vector<std::size_t>(128, 0);
    std::vector<std::vector<std::uint8_t>> buffers_;
    int abort_after_ = -1;
    int handed_ = 0;
    int outstanding_ = 0;
    bool aborted_ = false;
};

class NoteLog : public drives::CWriteObserver {
public:
    void OnNote(drives::WriteNote note, long value, long total) override { notes.push_back({note, value, total}); }
    void OnProgress(std::uint64_t bytes, std::int32_t lba) override {
        last_bytes = bytes;
        last_lba = lba;
    }
    bool Has(drives::WriteNote note) const {
        for (const auto& n : notes)
            if (n.note == note) return true;
        return false;
    }

    struct Entry {
        drives::WriteNote note;
        long value;
        long total;
    };
    std::vector<Entry> notes;
    std::uint64_t last_bytes = 0;
    std::int32_t last_lba = 0;
};

// The disc as the recorder left it: the tray is emptied first so the file is complete.
inline std::unique_ptr<emu::VirtualDisc> TakeOutDisc(WriterRig& w) {
    w.Media().Eject();
    emu::DiscStatus status;
    auto disc = emu::VirtualDisc::Open(w.disc, emu::VirtualDisc::OpenMode::kReadOnly, status);
    EXPECT_TRUE(disc) << status.message;
    return disc;
}

inline std::vector<std::uint8_t> SectorMain(const emu::VirtualDisc& disc, std::int32_t lba) {
    std::vector<std::uint8_t> main(2352, 0);
    const emu::DiscStatus s = disc.ReadSector(lba, main.data(), nullptr);
    EXPECT_TRUE(s.ok()) << "LBA " << lba << ": " << s.message;
    return main;
}

inline std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t n) {
    return std::vector<std::uint8_t>(v.begin() + static_cast<std::ptrdiff_t>(from),
                                     v.begin() + static_cast<std::ptrdiff_t>(from + n));
}

}  // namespace vantrel::testing
