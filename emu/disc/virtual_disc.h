// A virtual disc: one file holding what a real disc holds (kind, state, sessions, tracks,
// PMA, catalogue number, ISRCs, and every written sector as 2352 main bytes plus 96 bytes of
// interleaved P-W subchannel), for the virtual recorders and readers.
//
// File layout (little-endian), version 1:
//   0       header, 512 bytes, CRC-protected, written once at creation: magic, version, kind,
//           storable LBA range, chunk geometry, offsets of the parts below
//   512     chunk table: one 16-byte entry per 64 LBAs: file offset of the chunk's data (0 =
//           never written) and a 64-bit mask of the sectors written in it
//   ...     two structure slots (64 KiB each): generation, length, CRC and the serialized
//           state, sessions, tracks, PMA, MCN, ISRCs. Each change goes to the older slot, so
//           a torn write leaves the previous structure readable.
//   ...     chunk data, allocated at the end of the file on first write: 64 records of 2448
//           bytes (main, then subchannel), in LBA order.
// A blank disc therefore holds only the header, table and slots (a few hundred KiB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cdformat/sector_sizes.h"
#include "emu/disc/disc_model.h"

namespace vantrel::emu {

class VirtualDisc {
public:
    static constexpr std::size_t kMainSize = cdformat::kRawSectorSize;
    static constexpr std::size_t kSubSize = cdformat::kSubchannelSize;
    static constexpr std::size_t kRecordSize = kMainSize + kSubSize;
    static constexpr std::uint32_t kFormatVersion = 1;
    static constexpr std::int32_t kLeadOutReserve = 6750;  // room after the capacity for a lead-out

    enum class OpenMode { kReadOnly, kReadWrite };

    // Everything the disc records besides its sectors.
    struct Structure {
        DiscState state = DiscState::kBlank;
        std::string mcn;
        std::vector<SessionInfo> sessions;
        std::vector<TrackInfo> tracks;
        std::vector<PmaEntry> pma;
    };

    // A blank recordable disc of the kind; fails if the file exists.
    static std::unique_ptr<VirtualDisc> CreateBlank(const std::filesystem::path& path, DiscKind kind,
                                                    DiscStatus& status);
    // An empty pressed disc (CD-ROM) whose storable area is LBA -150 up to leadOut; the
    // importer fills sectors and layout. Fails if the file exists.
    static std::unique_ptr<VirtualDisc> CreatePressed(const std::filesystem::path& path,
                                                      std::int32_t leadOut, DiscStatus& status);
    // Opens and checks a disc file. Read-write opens are exclusive between processes.
    static std::unique_ptr<VirtualDisc> Open(const std::filesystem::path& path, OpenMode mode,
                                             DiscStatus& status);

    ~VirtualDisc();
    VirtualDisc(const VirtualDisc&) = delete;
    VirtualDisc& operator=(const VirtualDisc&) = delete;

    // --- what the disc is ---
    DiscKind Kind() const;
    DiscState State() const;
    const std::filesystem::path& Path() const { return m_path; }
    bool Writable() const { return m_mode == OpenMode::kReadWrite; }
    std::int32_t FirstStorableLba() const { return m_firstLba; }
    std::int32_t EndStorableLba() const { return m_firstLba + static_cast<std::int32_t>(m_slots); }
    std::int32_t Capacity() const { return m_capacity; }            // last possible lead-out start
    std::int32_t AtipLeadInStart() const { return m_atipLeadIn; }

    std::vector<SessionInfo> Sessions() const;
    std::vector<TrackInfo> Tracks() const;
    std::optional<TrackInfo> Track(int number) const;
    std::vector<PmaEntry> Pma() const;
    std::string Mcn() const;
    // Lead-out start of the last closed session (what READ TOC reports as track 0xAA); for a
    // disc without a closed session, the end of the last track.
    std::int32_t LeadOut() const;
    // First LBA after everything written to the structure (tracks and closed sessions'
    // lead-outs); a recorder derives its next writable address from it.
    std::int32_t RecordedEnd() const;

    // Which file, and which saved structure of it, this object holds: two stamps differ when
    // another program changed the disc in between (a structure save, or a new file by the name).
    struct ChangeStamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t generation = 0;
        bool operator==(const ChangeStamp&) const = default;
    };
    ChangeStamp Stamp() const;

    // --- sectors ---
    bool IsWritten(std::int32_t lba) const;
    // main (2352) and sub (96) may each be null. kNotWritten for a sector never written.
    DiscStatus ReadSector(std::int32_t lba, std::uint8_t* main, std::uint8_t* sub) const;
    // count records of 2448 bytes (main then subchannel); fails on the first unwritten sector.
    DiscStatus ReadSectors(std::int32_t lba, std::size_t count, std::uint8_t* records) const;
    // sub null writes an empty subchannel.
    DiscStatus WriteSector(std::int32_t lba, const std::uint8_t* main, const std::uint8_t* sub);
    DiscStatus WriteSectors(std::int32_t lba, std::size_t count, const std::uint8_t* records);
    // The same from separate arrays: count main sectors of 2352 bytes one after another and
    // count subchannels of 96 (sub null: empty ones). A recorder's host data goes to the file
    // as it came, without being gathered into records first.
    DiscStatus WriteSectors(std::int32_t lba, std::size_t count, const std::uint8_t* main, const std::uint8_t* sub);

    // --- structure; each call checks the whole layout and saves it ---
    // Replaces sessions and tracks at once (importer, cue-sheet recorder).
    DiscStatus SetLayout(const std::vector<SessionInfo>& sessions, const std::vector<TrackInfo>& tracks,
                         DiscState state);
    // Opens session (last + 1) whose lead-in starts at leadInStart; the disc becomes appendable.
    DiscStatus OpenSession(std::uint8_t format, std::int32_t leadInStart);
    // Adds a track to the open session (number = last track + 1).
    DiscStatus AddTrack(const TrackInfo& track);
    // Replaces the track of the same number (length, state, indexes as it is written).
    DiscStatus UpdateTrack(const TrackInfo& track);
    // Closes the open session with its lead-out at leadOutStart; the disc becomes closed when
    // no next session is allowed, appendable otherwise.
    DiscStatus CloseSession(std::int32_t leadOutStart, bool allowNextSession);
    DiscStatus SetState(DiscState state);
    DiscStatus SetMcn(std::string_view mcn);  // 13 digits, or empty to clear
    DiscStatus SetIsrc(int trackNumber, std::string_view isrc);
    DiscStatus AddPmaEntry(const PmaEntry& entry);
    // Erases a rewritable disc completely: structure, PMA and every sector.
    DiscStatus Blank();
    // Pushes everything to stable storage (SYNCHRONIZE CACHE).
    DiscStatus Sync();

    // Bounds of the structure.
    static constexpr std::size_t kMaxSessions = 99;
    static constexpr std::size_t kMaxTracks = 99;
    static constexpr std::size_t kMaxIndexes = 98;  // index 2 to 99
    static constexpr std::size_t kMaxPmaEntries = 1000;

private:
    struct ChunkEntry {
        std::uint64_t offset = 0;
        std::uint64_t mask = 0;
        bool unsaved = false;  // the table in the file still has an older entry
    };

    VirtualDisc() = default;
    static std::unique_ptr<VirtualDisc> Create(const std::filesystem::path& path, DiscKind kind,
                                               std::int32_t firstLba, std::int32_t endLba,
                                               std::int32_t capacity, std::int32_t atipLeadIn,
                                               DiscStatus& status);
    DiscStatus LoadHeader();
    DiscStatus LoadTable();
    DiscStatus LoadStructure();
    DiscStatus SaveStructure(const Structure& next);  // validates, writes, then adopts
    DiscStatus Validate(const Structure& s) const;
    DiscStatus CheckWritable() const;
    // Writes the table entries held back since the last save.
    DiscStatus SaveTable();
    // Where the sectors of a write come from: records, or main data and subchannels apart.
    struct SectorSource {
        const std::uint8_t* main = nullptr;
        std::size_t mainStride = 0;
        const std::uint8_t* sub = nullptr;
        std::size_t subStride = 0;
        SectorSource From(std::size_t sector) const {
            return {main + sector * mainStride, mainStride, sub + sector * subStride, subStride};
        }
    };
    DiscStatus WriteSource(std::int32_t lba, std::size_t count, const SectorSource& source);
    // An unfinished track of the open session holds what reached the disc before its
    // writer stopped: its length is the run of written sectors from its start.
    void RecoverUnfinishedTracks();
    // Writes the held-back bytes of contiguous writes (see m_combined).
    bool FlushCombined() const;
    // Gives a chunk its place at the end of the file (its entry still to be saved).
    bool PlaceChunk(std::size_t index);
    // Adds count sectors bound for file offset `at` to the held-back bytes.
    bool Combine(std::uint64_t at, std::size_t count, const SectorSource& source);
    // Records sectors of a chunk as written; their entry is saved with the table.
    void MarkWritten(std::size_t index, std::size_t first, std::size_t count);
    std::size_t SlotOf(std::int32_t lba) const { return static_cast<std::size_t>(lba - m_firstLba); }

    mutable std::mutex m_mutex;
    std::filesystem::path m_path;
    OpenMode m_mode = OpenMode::kReadOnly;
    int m_fd = -1;
    DiscKind m_kind = DiscKind::kCdRom;
    std::int32_t m_firstLba = 0;
    std::size_t m_slots = 0;
    std::int32_t m_capacity = 0;
    std::int32_t m_atipLeadIn = 0;
    std::uint64_t m_tableOffset = 0;
    std::uint64_t m_slotOffset[2] = {0, 0};
    std::uint64_t m_dataOffset = 0;
    std::uint64_t m_fileEnd = 0;  // where the next chunk goes
    std::uint64_t m_allocatedEnd = 0;  // blocks allocated ahead of m_fileEnd up to here
    // Writes that follow each other in the file are gathered into records here and go to
    // the file about a megabyte at a time: a recorder sends its stream in pieces of a few
    // dozen sectors, and a system call per piece cost more than the copy. Reads, table
    // saves and the close write them first.
    static constexpr std::size_t kCombineBytes = 1 << 20;
    mutable std::vector<std::uint8_t> m_combined;
    mutable std::uint64_t m_combinedAt = 0;
    std::vector<ChunkEntry> m_chunks;
    std::size_t m_unsavedChunks = 0;
    // A writer that is killed, or a host that loses power, keeps every sector written up to
    // the last table save: the table is saved after this many sectors (four seconds of a
    // track), besides every structure change, sync and close.
    static constexpr std::size_t kTableSaveSectors = 300;
    std::size_t m_sectorsSinceSave = 0;
    Structure m_structure;
    std::uint64_t m_generation = 0;
    int m_currentSlot = 0;
};

}  // namespace vantrel::emu
