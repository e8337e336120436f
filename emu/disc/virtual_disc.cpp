// The virtual disc file: creation, checked opening, sparse chunked sector storage and the
// double-slot structure record.
#include "emu/disc/virtual_disc.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cdformat/sector_encoder.h"
#include "cdformat/subcode.h"
#include "emu/disc/byte_io.h"
#include "platform/byte_order.h"

namespace vantrel::emu {

namespace {

// LoadHeader compares these eight bytes first. A file that starts with them but is shorter than
// the header is reported as damaged, not as a foreign file.
constexpr char kMagic[8] = {'V', 'T', 'R', 'L', 'D', 'I', 'S', 'C'};
// Each structure slot starts with these bytes. A slot without them, such as the never-written
// second slot of a new file, is skipped on load.
constexpr char kSlotMagic[4] = {'V', 'D', 'S', 'T'};
// The last four bytes of the header hold the checksum of the 508 bytes before them.
constexpr std::size_t kHeaderSize = 512;
// 64 sectors per chunk, so the 64-bit mask in each table entry has exactly one bit per sector.
constexpr std::uint32_t kSectorsPerChunk = 64;
// Every chunk offset in the table is m_dataOffset plus a multiple of this size.
constexpr std::uint64_t kChunkBytes = kSectorsPerChunk * VirtualDisc::kRecordSize;
// The serialized structure must fit in one slot minus its 20-byte header.
constexpr std::uint32_t kSlotSize = 64 * 1024;
// Slot header: 4 bytes magic, 8 bytes generation, 4 bytes payload length and 4 bytes payload
// checksum.
constexpr std::size_t kSlotHeader = 20;
// Table entry: an 8-byte file offset (0 means no data has been placed yet) and the 8-byte
// written-sector mask.
constexpr std::size_t kTableEntry = 16;
// No disc area is longer than the whole address range from the lead-in to 90:00:00.
constexpr std::uint32_t kMaxSlots = 450000;

// The sector EDC routine serves as the checksum of the header and of each slot payload.
std::uint32_t Checksum(const std::uint8_t* data, std::size_t length) {
    return cdformat::CSectorEncoder::Edc(data, length);
}

// Must run before any other call can overwrite errno.
std::string ErrnoText() { return std::strerror(errno); }

// Retries interrupted calls and resumes after short reads until every byte has arrived. End of
// file (a zero return) and real errors both return false.
bool PreadAll(int fd, void* buffer, std::size_t length, std::uint64_t offset) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (length > 0) {
        const ssize_t n = ::pread(fd, p, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// A zero return counts as failure, so the loop cannot spin forever on a write that makes no
// progress.
bool PwriteAll(int fd, const void* buffer, std::size_t length, std::uint64_t offset) {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    while (length > 0) {
        const ssize_t n = ::pwrite(fd, p, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// For example, AlignUp(800, 4096) = 4096 and AlignUp(4096, 4096) = 4096.
std::uint64_t AlignUp(std::uint64_t v, std::uint64_t a) { return (v + a - 1) / a * a; }

DiscStatus Damaged(const std::string& what) {
    return DiscStatus::Fail(DiscError::kDamaged, "virtual disc file is damaged: " + what);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Structure serialization

namespace {

constexpr std::uint8_t kSessionClosed = 0x01;
constexpr std::uint8_t kTrackXa = 0x01;

// Field order here is the on-file format, and Deserialize reads it back in exactly this order.
// Session and track counts are stored in one byte and PMA counts in two. SaveStructure runs
// Validate before this, and Validate bounds all three counts.
std::vector<std::uint8_t> Serialize(const VirtualDisc::Structure& s) {
    ByteWriter w;
    w.U8(static_cast<std::uint8_t>(s.state));
    w.String8(s.mcn);
    w.U8(static_cast<std::uint8_t>(s.sessions.size()));
    for (const auto& ses : s.sessions) {
        w.U8(ses.number);
        w.U8(ses.format);
        w.U8(ses.closed ? kSessionClosed : 0);
        w.I32(ses.leadInStart);
        w.I32(ses.leadOutStart);
    }
    w.U8(static_cast<std::uint8_t>(s.tracks.size()));
    for (const auto& t : s.tracks) {
        w.U8(t.number);
        w.U8(t.session);
        w.U8(static_cast<std::uint8_t>(t.mode));
        w.U8(t.xa ? kTrackXa : 0);
        w.U8(t.control);
        w.U8(static_cast<std::uint8_t>(t.state));
        w.U8(static_cast<std::uint8_t>(t.method));
        w.I32(t.pregapStart);
        w.I32(t.start);
        w.I32(t.length);
        w.U8(static_cast<std::uint8_t>(t.indexes.size()));
        for (auto lba : t.indexes) w.I32(lba);
        w.String8(t.isrc);
    }
    w.U16(static_cast<std::uint16_t>(s.pma.size()));
    for (const auto& e : s.pma) w.Bytes(e.data(), e.size());
    return w.Take();
}

// Each count is checked against its VirtualDisc limit before resizing, so a damaged slot cannot
// request a huge allocation. Enum bytes outside their ranges are rejected. On failure s is left
// partly filled, and LoadStructure discards that candidate.
bool Deserialize(ByteReader& r, VirtualDisc::Structure& s) {
    std::uint8_t state = 0;
    if (!r.U8(state) || state > static_cast<std::uint8_t>(DiscState::kClosed)) return false;
    s.state = static_cast<DiscState>(state);
    if (!r.String8(s.mcn)) return false;
    std::uint8_t sessions = 0;
    if (!r.U8(sessions) || sessions > VirtualDisc::kMaxSessions) return false;
    s.sessions.resize(sessions);
    for (auto& ses : s.sessions) {
        std::uint8_t flags = 0;
        if (!r.U8(ses.number) || !r.U8(ses.format) || !r.U8(flags) || !r.I32(ses.leadInStart) ||
            !r.I32(ses.leadOutStart))
            return false;
        ses.closed = (flags & kSessionClosed) != 0;
    }
    std::uint8_t tracks = 0;
    if (!r.U8(tracks) || tracks > VirtualDisc::kMaxTracks) return false;
    s.tracks.resize(tracks);
    for (auto& t : s.tracks) {
        std::uint8_t mode = 0, flags = 0, state8 = 0, method = 0, indexes = 0;
        if (!r.U8(t.number) || !r.U8(t.session) || !r.U8(mode) || !r.U8(flags) || !r.U8(t.control) ||
            !r.U8(state8) || !r.U8(method) || !r.I32(t.pregapStart) || !r.I32(t.start) || !r.I32(t.length) ||
            !r.U8(indexes))
            return false;
        // These range checks come before the casts below, so no enum ever holds a value outside
        // its enumerators.
        if (mode > static_cast<std::uint8_t>(TrackMode::kMode2) ||
            state8 > static_cast<std::uint8_t>(TrackState::kReserved) ||
            method > static_cast<std::uint8_t>(WriteMethod::kPacket) || indexes > VirtualDisc::kMaxIndexes)
            return false;
        t.mode = static_cast<TrackMode>(mode);
        t.xa = (flags & kTrackXa) != 0;
        t.state = static_cast<TrackState>(state8);
        t.method = static_cast<WriteMethod>(method);
        t.indexes.resize(indexes);
        for (auto& lba : t.indexes)
            if (!r.I32(lba)) return false;
        if (!r.String8(t.isrc)) return false;
    }
    std::uint16_t pma = 0;
    if (!r.U16(pma) || pma > VirtualDisc::kMaxPmaEntries) return false;
    s.pma.resize(pma);
    for (auto& e : s.pma)
        if (!r.Bytes(e.data(), e.size())) return false;
    // The payload must be consumed exactly: trailing bytes also make the record malformed.
    return r.AtEnd();
}

}  // namespace

namespace {

// True when `next` lies at least `size` bytes after `start`; written as a difference so that
// offsets near 2^64 in a crafted header cannot wrap the sum round to a small number.
bool FollowsWithRoom(std::uint64_t start, std::uint64_t size, std::uint64_t next) {
    // Example: start 4096, size 65536, next 69632 gives 65536 ≥ 65536, so true. With next at 69631
    // the result is false.
    return next >= start && next - start >= size;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Creation and opening

std::unique_ptr<VirtualDisc> VirtualDisc::CreateBlank(const std::filesystem::path& path, DiscKind kind,
                                                      DiscStatus& status) {
    // Only recordable kinds get a blank disc. The stored area runs from the ATIP lead-in start to
    // kLeadOutReserve sectors past the capacity, so sectors from a lead-out that begins at the
    // capacity limit still land inside the file.
    const DiscKindProfile* profile = ProfileOf(kind);
    if (!profile || !profile->recordable) {
        status = DiscStatus::Fail(DiscError::kInvalidArgument, "a blank disc must be a CD-R or CD-RW kind");
        return nullptr;
    }
    return Create(path, kind, profile->atipLeadInStart, profile->capacity + kLeadOutReserve, profile->capacity,
                  profile->atipLeadInStart, status);
}

// The stored area runs from LBA -150 to leadOut. For example, leadOut 1000 gives 1150 sector
// slots.
std::unique_ptr<VirtualDisc> VirtualDisc::CreatePressed(const std::filesystem::path& path, std::int32_t leadOut,
                                                        DiscStatus& status) {
    // The program area must end before 90:00:00, where addresses turn into lead-in times.
    if (leadOut < 1 || leadOut > 404849) {
        status = DiscStatus::Fail(DiscError::kInvalidArgument,
                                  "a pressed disc must end between LBA 1 and 404849 (89:59:74)");
        return nullptr;
    }
    return Create(path, DiscKind::kCdRom, -150, leadOut, leadOut, -150, status);
}

// O_EXCL makes creation fail when the path already exists, so an existing file is never
// overwritten. File layout: header, chunk table, two structure slots, then the data area. Example
// for 1150 slots: 18 chunks, a 288-byte table ending at byte 800, slot 0 at 4096, slot 1 at 69632,
// and data from 135168.
std::unique_ptr<VirtualDisc> VirtualDisc::Create(const std::filesystem::path& path, DiscKind kind,
                                                 std::int32_t firstLba, std::int32_t endLba, std::int32_t capacity,
                                                 std::int32_t atipLeadIn, DiscStatus& status) {
    std::unique_ptr<VirtualDisc> disc(new VirtualDisc());
    disc->m_path = path;
    disc->m_mode = OpenMode::kReadWrite;
    disc->m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (disc->m_fd < 0) {
        status = DiscStatus::Fail(DiscError::kIo, "cannot create " + path.string() + ": " + ErrnoText());
        return nullptr;
    }
    ::flock(disc->m_fd, LOCK_EX | LOCK_NB);
    disc->m_kind = kind;
    disc->m_firstLba = firstLba;
    // The slot count is the span of storable LBAs: -150 up to 1000 gives 1150.
    disc->m_slots = static_cast<std::size_t>(endLba - firstLba);
    disc->m_capacity = capacity;
    disc->m_atipLeadIn = atipLeadIn;
    // Rounds up: 1150 / 64 is 17.97, so 18 chunks, the last one covering 62 sectors.
    const std::size_t chunks = (disc->m_slots + kSectorsPerChunk - 1) / kSectorsPerChunk;
    disc->m_chunks.assign(chunks, {});
    disc->m_tableOffset = kHeaderSize;
    // The two structure slots begin at the next 4096-byte boundary after the table.
    disc->m_slotOffset[0] = AlignUp(kHeaderSize + chunks * kTableEntry, 4096);
    disc->m_slotOffset[1] = disc->m_slotOffset[0] + kSlotSize;
    disc->m_dataOffset = disc->m_slotOffset[1] + kSlotSize;
    // No chunk has been placed yet, so new chunks are appended from the start of the data area.
    disc->m_fileEnd = disc->m_dataOffset;

    // The fields follow exactly the order in which LoadHeader reads them; the three zero bytes
    // after the kind are padding.
    ByteWriter h;
    h.Bytes(reinterpret_cast<const std::uint8_t*>(kMagic), sizeof kMagic);
    h.U32(kFormatVersion);
    h.U32(kHeaderSize);
    h.U8(static_cast<std::uint8_t>(kind));
    h.U8(0);
    h.U8(0);
    h.U8(0);
    h.I32(firstLba);
    h.U32(static_cast<std::uint32_t>(disc->m_slots));
    h.I32(capacity);
    h.I32(atipLeadIn);
    h.U32(kSectorsPerChunk);
    h.U32(static_cast<std::uint32_t>(kRecordSize));
    h.U32(static_cast<std::uint32_t>(chunks));
    h.U64(disc->m_tableOffset);
    h.U64(disc->m_slotOffset[0]);
    h.U64(disc->m_slotOffset[1]);
    h.U32(kSlotSize);
    h.U64(disc->m_dataOffset);
    std::vector<std::uint8_t> header = h.Take();
    // The header is zero-padded to 512 bytes, and the checksum of the first 508 is stored
    // little-endian in the last four.
    header.resize(kHeaderSize, 0);
    const std::uint32_t crc = Checksum(header.data(), kHeaderSize - 4);
    platform::StoreLE32(header.data() + kHeaderSize - 4, crc);

    // Growing the file to the data area makes the table read back as all zeros (no chunks) and
    // leaves slot 1 without its magic. A failure here or in the first save removes the half-made
    // file.
    if (::ftruncate(disc->m_fd, static_cast<off_t>(disc->m_dataOffset)) != 0 ||
        !PwriteAll(disc->m_fd, header.data(), header.size(), 0)) {
        status = DiscStatus::Fail(DiscError::kIo, "cannot write " + path.string() + ": " + ErrnoText());
        ::close(disc->m_fd);
        disc->m_fd = -1;
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return nullptr;
    }
    disc->m_currentSlot = 1;  // so the first save goes to slot 0
    // The empty Structure (blank, no sessions, no tracks) becomes the first record, written into
    // slot 0. SaveStructure validates it and saves the table before writing.
    status = disc->SaveStructure(Structure{});
    if (!status.ok()) {
        ::close(disc->m_fd);
        disc->m_fd = -1;
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return nullptr;
    }
    return disc;
}

// Loading runs in order because each step needs fields set by the one before. The table needs
// m_slots and the offsets, Validate inside LoadStructure needs the geometry, and recovery needs
// both the masks and the structure. The lock is non-blocking, so a second writer gets kInUse at
// once instead of waiting. On any failure the unique_ptr destroys the disc, which closes the
// descriptor.
std::unique_ptr<VirtualDisc> VirtualDisc::Open(const std::filesystem::path& path, OpenMode mode,
                                               DiscStatus& status) {
    std::unique_ptr<VirtualDisc> disc(new VirtualDisc());
    disc->m_path = path;
    disc->m_mode = mode;
    // O_NONBLOCK: a FIFO given by mistake must not wait for a writer; regular files ignore it.
    disc->m_fd = ::open(path.c_str(), (mode == OpenMode::kReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
    if (disc->m_fd < 0) {
        status = DiscStatus::Fail(DiscError::kIo, "cannot open " + path.string() + ": " + ErrnoText());
        return nullptr;
    }
    struct stat st {};
    // Directories, devices and FIFOs are rejected before anything is read from them.
    if (::fstat(disc->m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        status = DiscStatus::Fail(DiscError::kNotADiscFile, path.string() + " is not a virtual disc file");
        return nullptr;
    }
    // A writer takes an exclusive lock and readers take shared ones, so any number of readers can
    // open a disc but never alongside a writer.
    if (::flock(disc->m_fd, (mode == OpenMode::kReadWrite ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        status = DiscStatus::Fail(DiscError::kInUse, path.string() + " is in use by another program");
        return nullptr;
    }
    status = disc->LoadHeader();
    if (status.ok()) status = disc->LoadTable();
    if (status.ok()) status = disc->LoadStructure();
    // Recovery changes only the structure in memory; it reaches the file with the next structure
    // save.
    if (status.ok()) disc->RecoverUnfinishedTracks();
    if (!status.ok()) {
        // The path prefix is added once here, so every load error names the file.
        status.message = path.string() + ": " + status.message;
        return nullptr;
    }
    return disc;
}

// A read-write disc saves its held-back data and pending table entries, so sectors written since
// the last save stay recorded. A destructor cannot report failure, so the result is dropped.
// Closing the descriptor also releases the flock.
VirtualDisc::~VirtualDisc() {
    if (m_fd >= 0 && m_mode == OpenMode::kReadWrite) (void)SaveTable();
    if (m_fd >= 0) ::close(m_fd);
}

// Each failing check returns a distinct error. A foreign file gives kNotADiscFile, and a known
// file of another version gives kVersion, checked before the checksum so it is not mistaken for
// damage. The geometry check requires every size to match this program's constants. Offsets must
// run in order: the table right after the header, slot 0 after the table, then slot 1 and the data
// area, each at least a full slot after the one before.
DiscStatus VirtualDisc::LoadHeader() {
    std::uint8_t header[kHeaderSize];
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return DiscStatus::Fail(DiscError::kIo, ErrnoText());
    if (static_cast<std::uint64_t>(st.st_size) < kHeaderSize || !PreadAll(m_fd, header, kHeaderSize, 0)) {
        if (static_cast<std::uint64_t>(st.st_size) >= sizeof kMagic && PreadAll(m_fd, header, sizeof kMagic, 0) &&
            std::memcmp(header, kMagic, sizeof kMagic) == 0)
            return Damaged("the header is cut short");
        return DiscStatus::Fail(DiscError::kNotADiscFile, "not a virtual disc file");
    }
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0)
        return DiscStatus::Fail(DiscError::kNotADiscFile, "not a virtual disc file");
    // The fields read below take 88 of the 508 bytes before the checksum, so the reader never runs
    // short here.
    ByteReader r(header, kHeaderSize);
    r.Skip(sizeof kMagic);
    std::uint32_t version = 0, headerSize = 0, slots = 0, perChunk = 0, record = 0, chunks = 0, slotSize = 0;
    std::uint8_t kind = 0, pad = 0;
    r.U32(version);
    if (version != kFormatVersion)
        return DiscStatus::Fail(DiscError::kVersion, "virtual disc format version " + std::to_string(version) +
                                                         " is not supported (this program reads version " +
                                                         std::to_string(kFormatVersion) + ")");
    const std::uint32_t stored = platform::LoadLE32(header + kHeaderSize - 4);
    if (stored != Checksum(header, kHeaderSize - 4)) return Damaged("header checksum mismatch");
    r.U32(headerSize);
    r.U8(kind);
    r.U8(pad);
    r.U8(pad);
    r.U8(pad);
    r.I32(m_firstLba);
    r.U32(slots);
    r.I32(m_capacity);
    r.I32(m_atipLeadIn);
    r.U32(perChunk);
    r.U32(record);
    r.U32(chunks);
    r.U64(m_tableOffset);
    r.U64(m_slotOffset[0]);
    r.U64(m_slotOffset[1]);
    r.U32(slotSize);
    r.U64(m_dataOffset);
    // The kind byte is checked through ProfileOf before it is stored as a DiscKind.
    if (!ProfileOf(static_cast<DiscKind>(kind))) return Damaged("unknown disc kind " + std::to_string(kind));
    m_kind = static_cast<DiscKind>(kind);
    m_slots = slots;
    // With chunks held in 32 bits and entries of 16 bytes, this product cannot overflow 64 bits.
    const std::uint64_t tableEnd = m_tableOffset + static_cast<std::uint64_t>(chunks) * kTableEntry;
    // The capacity bound is computed in 64 bits so that m_firstLba + slots cannot overflow. The
    // chunk count must equal the rounded-up slot count, as Create wrote it.
    if (headerSize != kHeaderSize || perChunk != kSectorsPerChunk || record != kRecordSize || slotSize != kSlotSize ||
        slots == 0 || slots > kMaxSlots || m_firstLba < -450150 || m_firstLba > 0 ||
        chunks != (slots + kSectorsPerChunk - 1) / kSectorsPerChunk || m_tableOffset != kHeaderSize ||
        m_slotOffset[0] < tableEnd || !FollowsWithRoom(m_slotOffset[0], kSlotSize, m_slotOffset[1]) ||
        !FollowsWithRoom(m_slotOffset[1], kSlotSize, m_dataOffset) || m_capacity < 0 ||
        m_capacity > m_firstLba + static_cast<std::int64_t>(slots) || m_atipLeadIn < -450150 || m_atipLeadIn > 0)
        return Damaged("inconsistent header geometry");
    // Only the file up to the data area is required here; LoadTable checks each chunk against the
    // file size itself.
    if (static_cast<std::uint64_t>(st.st_size) < m_dataOffset) return Damaged("the file is cut short");
    return DiscStatus::Ok();
}

// An entry either has offset 0 and mask 0 (never written), or names a chunk-aligned offset in the
// data area, wholly inside the file and used by no other entry. A trailing partial chunk of the
// file does not count as available. m_fileEnd ends up at the end of the highest used chunk, so
// PlaceChunk appends after it.
DiscStatus VirtualDisc::LoadTable() {
    const std::size_t chunks = (m_slots + kSectorsPerChunk - 1) / kSectorsPerChunk;
    std::vector<std::uint8_t> raw(chunks * kTableEntry);
    if (!PreadAll(m_fd, raw.data(), raw.size(), m_tableOffset)) return Damaged("cannot read the chunk table");
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return DiscStatus::Fail(DiscError::kIo, ErrnoText());
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t available = fileSize > m_dataOffset ? (fileSize - m_dataOffset) / kChunkBytes : 0;
    // One flag per whole chunk in the data area catches two entries that point at the same data.
    std::vector<bool> used(static_cast<std::size_t>(available), false);
    m_chunks.assign(chunks, {});
    m_fileEnd = m_dataOffset;
    // Between 1 and 64; for 1150 slots it is 1150 − 17·64 = 62, so mask bits 62 and 63 of the last
    // entry must be clear.
    const std::size_t lastChunkSectors = m_slots - (chunks - 1) * kSectorsPerChunk;
    for (std::size_t i = 0; i < chunks; ++i) {
        ByteReader r(raw.data() + i * kTableEntry, kTableEntry);
        ChunkEntry e;
        r.U64(e.offset);
        r.U64(e.mask);
        if (e.offset == 0) {
            if (e.mask != 0) return Damaged("chunk " + std::to_string(i) + " has sectors but no data");
        } else {
            if (e.offset < m_dataOffset || (e.offset - m_dataOffset) % kChunkBytes != 0)
                return Damaged("chunk " + std::to_string(i) + " points to a bad offset");
            const std::uint64_t index = (e.offset - m_dataOffset) / kChunkBytes;
            if (index >= available) return Damaged("chunk " + std::to_string(i) + " lies beyond the end of the file");
            if (used[static_cast<std::size_t>(index)]) return Damaged("two chunks share their data");
            used[static_cast<std::size_t>(index)] = true;
            m_fileEnd = std::max(m_fileEnd, e.offset + kChunkBytes);
        }
        // The < 64 guard avoids shifting a 64-bit mask by 64, which is undefined.
        if (i + 1 == chunks && lastChunkSectors < 64 && (e.mask >> lastChunkSectors) != 0)
            return Damaged("sectors written beyond the disc's end");
        m_chunks[i] = e;
    }
    return DiscStatus::Ok();
}

// A slot counts only if its magic, length bound and checksum hold, its payload parses exactly, and
// Validate accepts it against the loaded geometry. Of the valid slots the higher generation wins,
// so a record left half-written in the other slot falls back to the older complete one. The first
// problem found is reported only when neither slot is valid. Setting m_currentSlot to the winner
// makes the next save go to the other slot, leaving this record intact.
DiscStatus VirtualDisc::LoadStructure() {
    struct Candidate {
        std::uint64_t generation = 0;
        Structure structure;
        bool valid = false;
    } slots[2];
    std::string firstProblem;
    for (int s = 0; s < 2; ++s) {
        std::vector<std::uint8_t> raw(kSlotSize);
        if (!PreadAll(m_fd, raw.data(), raw.size(), m_slotOffset[s])) continue;
        if (std::memcmp(raw.data(), kSlotMagic, 4) != 0) continue;
        ByteReader r(raw.data() + 4, kSlotHeader - 4);
        std::uint32_t length = 0, crc = 0;
        r.U64(slots[s].generation);
        r.U32(length);
        r.U32(crc);
        // The length is bounded before the checksum is computed, so the checksum never reads past
        // the 64 KiB buffer.
        if (length > kSlotSize - kSlotHeader || Checksum(raw.data() + kSlotHeader, length) != crc) {
            if (firstProblem.empty()) firstProblem = "structure record checksum mismatch";
            continue;
        }
        ByteReader payload(raw.data() + kSlotHeader, length);
        if (!Deserialize(payload, slots[s].structure)) {
            if (firstProblem.empty()) firstProblem = "structure record is malformed";
            continue;
        }
        const DiscStatus check = Validate(slots[s].structure);
        if (!check.ok()) {
            if (firstProblem.empty()) firstProblem = check.message;
            continue;
        }
        slots[s].valid = true;
    }
    int best = -1;
    for (int s = 0; s < 2; ++s)
        if (slots[s].valid && (best < 0 || slots[s].generation > slots[best].generation)) best = s;
    if (best < 0) return Damaged(firstProblem.empty() ? "no disc structure record" : firstProblem);
    m_structure = std::move(slots[best].structure);
    m_generation = slots[best].generation;
    m_currentSlot = best;
    return DiscStatus::Ok();
}

// Applies only while the last session is open, and only to its incomplete or reserved tracks. Each
// such track grows over consecutively written sectors right after its end, up to the next track's
// pregap or the end of the stored area. Example: start 100 and length 50 with sectors 150 to 159
// written and 160 not gives length 60.
void VirtualDisc::RecoverUnfinishedTracks() {
    if (m_structure.sessions.empty() || m_structure.sessions.back().closed) return;
    Structure next = m_structure;
    bool changed = false;
    for (std::size_t i = 0; i < next.tracks.size(); ++i) {
        TrackInfo& t = next.tracks[i];
        if (t.state == TrackState::kComplete || t.session != next.sessions.back().number) continue;
        const std::int32_t limit = i + 1 < next.tracks.size() ? next.tracks[i + 1].pregapStart : EndStorableLba();
        std::int32_t end = t.End();
        while (end < limit) {
            const std::size_t slot = SlotOf(end);
            // The sector's bit in its chunk's mask, which records whether it has been written.
            if (((m_chunks[slot / kSectorsPerChunk].mask >> (slot % kSectorsPerChunk)) & 1u) == 0) break;
            ++end;
        }
        if (end == t.End()) continue;
        t.length = end - t.start;
        changed = true;
    }
    // A length the table does not bear out is left as it was saved.
    if (changed && Validate(next).ok()) m_structure = std::move(next);
}

// ---------------------------------------------------------------------------------------
// Validation of a structure against the disc's geometry

DiscStatus VirtualDisc::Validate(const Structure& s) const {
    // Checked against this disc's geometry: sessions are numbered from 1 with only the last one
    // open, and lead-ins rise without entering the previous lead-out. Tracks are numbered without
    // gaps, in session and address order, without overlap. Indexes rise inside their track,
    // unfinished tracks appear only in the open last session, and every closed session holds a
    // track.
    auto bad = [](const std::string& text) { return DiscStatus::Fail(DiscError::kInvalidArgument, text); };
    if (!s.mcn.empty() && !cdformat::subcode::IsValidMcn(s.mcn)) return bad("catalogue number must be 13 digits");
    if (s.sessions.size() > kMaxSessions) return bad("more than 99 sessions");
    if (s.tracks.size() > kMaxTracks) return bad("more than 99 tracks");
    if (s.pma.size() > kMaxPmaEntries) return bad("too many PMA entries");
    // The state must match whether sessions exist: no sessions means blank, and any session means
    // not blank.
    if (s.sessions.empty() && s.state != DiscState::kBlank) return bad("a disc without sessions must be blank");
    if (!s.sessions.empty() && s.state == DiscState::kBlank) return bad("a disc with sessions is not blank");
    if (m_kind == DiscKind::kCdRom && s.state == DiscState::kAppendable) return bad("a pressed disc cannot be appendable");
    const std::int32_t end = EndStorableLba();
    for (std::size_t i = 0; i < s.sessions.size(); ++i) {
        const SessionInfo& ses = s.sessions[i];
        const std::string name = "session " + std::to_string(i + 1);
        // A session's number must equal its position: a second session numbered 3 is rejected.
        if (ses.number != i + 1) return bad(name + " is numbered " + std::to_string(ses.number));
        if (ses.format != session_format::kCdDaOrCdRom && ses.format != session_format::kCdI &&
            ses.format != session_format::kCdRomXa)
            return bad(name + " has an unknown format");
        if (i + 1 < s.sessions.size() && !ses.closed) return bad(name + " is open but not the last");
        if (s.state == DiscState::kClosed && !ses.closed) return bad("a closed disc has an open session");
        // A pressed disc keeps no lead-in, so the first lead-in may lie before the stored area.
        const std::int32_t lowest = i == 0 ? -450150 : m_firstLba;
        if (ses.leadInStart < lowest || ses.leadInStart >= end) return bad(name + " lead-in is outside the disc");
        // A closed session's lead-out lies after its lead-in and may end exactly at the end of the
        // stored area.
        if (ses.closed && (ses.leadOutStart <= ses.leadInStart || ses.leadOutStart > end))
            return bad(name + " lead-out is outside the disc");
        if (i > 0 && ses.leadInStart < s.sessions[i - 1].leadOutStart) return bad(name + " starts inside the previous one");
    }
    // Starts at the first stored LBA; each track's pregap must begin at or after the previous
    // track's end.
    std::int32_t previousEnd = m_firstLba;
    for (std::size_t i = 0; i < s.tracks.size(); ++i) {
        const TrackInfo& t = s.tracks[i];
        const std::string name = "track " + std::to_string(t.number);
        if (t.number < 1 || t.number > 99 || (i > 0 && t.number != s.tracks[i - 1].number + 1))
            return bad("track numbers must run from 1 to 99 without gaps");
        if (t.session < 1 || t.session > s.sessions.size()) return bad(name + " belongs to no session");
        if (i > 0 && t.session < s.tracks[i - 1].session) return bad(name + " is out of session order");
        const SessionInfo& ses = s.sessions[t.session - 1u];
        if (t.control > 0x0F) return bad(name + " has a bad control field");
        // Audio tracks must have the data bit clear and data tracks must have it set: an audio
        // track with control 0x4 fails, and so does a Mode 1 track with control 0.
        if ((t.mode == TrackMode::kAudio) == t.IsData()) return bad(name + ": the data bit and the mode disagree");
        if (t.xa && t.mode != TrackMode::kMode2) return bad(name + ": only Mode 2 tracks are XA");
        // Session numbers equal positions, so comparing t.session with the session count picks out
        // the last session.
        if (t.state != TrackState::kComplete && (ses.closed || t.session != s.sessions.size()))
            return bad(name + " is unfinished in a closed session");
        // The end is summed in 64 bits so a length near the int32 maximum cannot wrap round past
        // the check.
        if (t.length < 0 || t.pregapStart > t.start || t.pregapStart < previousEnd || t.pregapStart <= ses.leadInStart ||
            static_cast<std::int64_t>(t.start) + t.length > end)
            return bad(name + " lies outside its place on the disc");
        // A track may end exactly where the lead-out starts.
        if (ses.closed && t.End() > ses.leadOutStart) return bad(name + " runs into the lead-out");
        std::int32_t previousIndex = t.start;
        for (auto lba : t.indexes) {
            // Marks must rise strictly and lie strictly inside the track: start 100 and length 50
            // allow 101 to 149.
            if (lba <= previousIndex || lba >= t.End()) return bad(name + " has an index outside the track");
            previousIndex = lba;
        }
        if (!t.isrc.empty() && !cdformat::subcode::IsValidIsrc(t.isrc)) return bad(name + " has a malformed ISRC");
        previousEnd = t.End();
    }
    for (std::size_t i = 0; i < s.sessions.size(); ++i) {
        const bool hasTracks = std::any_of(s.tracks.begin(), s.tracks.end(),
                                           [&](const TrackInfo& t) { return t.session == i + 1; });
        if (s.sessions[i].closed && !hasTracks) return bad("session " + std::to_string(i + 1) + " is closed without tracks");
    }
    return DiscStatus::Ok();
}

// The caller holds m_mutex. The table and held-back data are saved before the record, so the
// record never counts on a sector whose entry is not in the file. The record carries the next
// generation and goes to the slot not holding the current one. Only after that write succeeds do
// slot, generation and structure change, so a failed save leaves the old record in force in both
// the file and memory. Nothing is synced here; Sync does that.
DiscStatus VirtualDisc::SaveStructure(const Structure& next) {
    DiscStatus check = Validate(next);
    if (!check.ok()) return check;
    // Every sector the new structure may count on is in the table first.
    check = SaveTable();
    if (!check.ok()) return check;
    const std::vector<std::uint8_t> payload = Serialize(next);
    if (payload.size() > kSlotSize - kSlotHeader)
        return DiscStatus::Fail(DiscError::kInvalidArgument, "disc structure too large");
    ByteWriter w;
    w.Bytes(reinterpret_cast<const std::uint8_t*>(kSlotMagic), 4);
    w.U64(m_generation + 1);
    w.U32(static_cast<std::uint32_t>(payload.size()));
    w.U32(Checksum(payload.data(), payload.size()));
    w.Bytes(payload.data(), payload.size());
    const std::vector<std::uint8_t> record = w.Take();
    // Alternates between slots 0 and 1.
    const int slot = 1 - m_currentSlot;
    if (!PwriteAll(m_fd, record.data(), record.size(), m_slotOffset[slot]))
        return DiscStatus::Fail(DiscError::kIo, "cannot write " + m_path.string() + ": " + ErrnoText());
    m_currentSlot = slot;
    ++m_generation;
    m_structure = next;
    return DiscStatus::Ok();
}

// ---------------------------------------------------------------------------------------
// Queries

DiscKind VirtualDisc::Kind() const { return m_kind; }

// Queries take the lock and return copies, so a caller gets a consistent snapshot while another
// thread changes the disc.
DiscState VirtualDisc::State() const {
    std::lock_guard lock(m_mutex);
    return m_structure.state;
}

std::vector<SessionInfo> VirtualDisc::Sessions() const {
    std::lock_guard lock(m_mutex);
    return m_structure.sessions;
}

std::vector<TrackInfo> VirtualDisc::Tracks() const {
    std::lock_guard lock(m_mutex);
    return m_structure.tracks;
}

// Looks up by track number, not by position; returns nullopt if no track has that number.
std::optional<TrackInfo> VirtualDisc::Track(int number) const {
    std::lock_guard lock(m_mutex);
    for (const auto& t : m_structure.tracks)
        if (t.number == number) return t;
    return std::nullopt;
}

std::vector<PmaEntry> VirtualDisc::Pma() const {
    std::lock_guard lock(m_mutex);
    return m_structure.pma;
}

std::string VirtualDisc::Mcn() const {
    std::lock_guard lock(m_mutex);
    return m_structure.mcn;
}

// Returns the lead-out of the last closed session. With none closed it returns the end of the last
// track, and 0 with no tracks. Example: session 1 closed at 20000 and an open session 2 whose
// tracks reach 25000 gives 20000.
std::int32_t VirtualDisc::LeadOut() const {
    std::lock_guard lock(m_mutex);
    for (auto it = m_structure.sessions.rbegin(); it != m_structure.sessions.rend(); ++it)
        if (it->closed) return it->leadOutStart;
    return m_structure.tracks.empty() ? 0 : m_structure.tracks.back().End();
}

// The highest end of any track or closed lead-out, never below 0. For the example above it gives
// 25000.
std::int32_t VirtualDisc::RecordedEnd() const {
    std::lock_guard lock(m_mutex);
    std::int32_t end = 0;
    for (const auto& t : m_structure.tracks) end = std::max(end, t.End());
    for (const auto& s : m_structure.sessions)
        if (s.closed) end = std::max(end, s.leadOutStart);
    return end;
}

// ---------------------------------------------------------------------------------------
// Sectors

bool VirtualDisc::IsWritten(std::int32_t lba) const {
    // An LBA outside the stored area reports false rather than an error.
    std::lock_guard lock(m_mutex);
    if (lba < m_firstLba || lba >= EndStorableLba()) return false;
    const std::size_t slot = SlotOf(lba);
    return (m_chunks[slot / kSectorsPerChunk].mask >> (slot % kSectorsPerChunk)) & 1u;
}

// Either output pointer may be null to skip that part of the record.
DiscStatus VirtualDisc::ReadSector(std::int32_t lba, std::uint8_t* main, std::uint8_t* sub) const {
    std::uint8_t record[kRecordSize];
    DiscStatus status = ReadSectors(lba, 1, record);
    if (!status.ok()) return status;
    if (main) std::memcpy(main, record, kMainSize);
    if (sub) std::memcpy(sub, record + kMainSize, kSubSize);
    return status;
}

// Held-back writes are flushed first so reads see them. The whole range is checked before anything
// is read. Each pread covers one run of written sectors inside one chunk. Example: chunk 0 has
// bits 0 to 9 set and the read asks for 12 records from slot 5. Five records are read, then slot
// 10 is unwritten, so the call fails naming lba+5 and leaves those five in place.
DiscStatus VirtualDisc::ReadSectors(std::int32_t lba, std::size_t count, std::uint8_t* records) const {
    std::lock_guard lock(m_mutex);
    if (!FlushCombined()) return DiscStatus::Fail(DiscError::kIo, "cannot write " + m_path.string() + ": " + ErrnoText());
    if (lba < m_firstLba || static_cast<std::int64_t>(lba) + static_cast<std::int64_t>(count) > EndStorableLba())
        return DiscStatus::Fail(DiscError::kOutOfRange, "LBA " + std::to_string(lba) + " is outside the disc");
    std::size_t done = 0;
    while (done < count) {
        const std::size_t slot = SlotOf(lba) + done;
        const ChunkEntry& chunk = m_chunks[slot / kSectorsPerChunk];
        const std::size_t first = slot % kSectorsPerChunk;
        std::size_t run = 0;
        while (done + run < count && first + run < kSectorsPerChunk && ((chunk.mask >> (first + run)) & 1u)) ++run;
        if (run == 0)
            return DiscStatus::Fail(DiscError::kNotWritten,
                                    "sector " + std::to_string(lba + static_cast<std::int32_t>(done)) + " has not been written");
        if (!PreadAll(m_fd, records + done * kRecordSize, run * kRecordSize, chunk.offset + first * kRecordSize))
            return DiscStatus::Fail(DiscError::kIo, "cannot read " + m_path.string() + ": " + ErrnoText());
        done += run;
    }
    return DiscStatus::Ok();
}

DiscStatus VirtualDisc::CheckWritable() const {
    if (m_mode != OpenMode::kReadWrite)
        return DiscStatus::Fail(DiscError::kState, m_path.string() + " is open read-only");
    return DiscStatus::Ok();
}

// A null sub stores an all-zero subchannel.
DiscStatus VirtualDisc::WriteSector(std::int32_t lba, const std::uint8_t* main, const std::uint8_t* sub) {
    std::uint8_t record[kRecordSize];
    std::memcpy(record, main, kMainSize);
    if (sub)
        std::memcpy(record + kMainSize, sub, kSubSize);
    else
        std::memset(record + kMainSize, 0, kSubSize);
    return WriteSectors(lba, 1, record);
}

// Interleaved records: main and sub parts advance by one whole record each.
DiscStatus VirtualDisc::WriteSectors(std::int32_t lba, std::size_t count, const std::uint8_t* records) {
    return WriteSource(lba, count, SectorSource{records, kRecordSize, records + kMainSize, kRecordSize});
}

// With no sub buffer, a stride of 0 reuses one static zero block for every record.
DiscStatus VirtualDisc::WriteSectors(std::int32_t lba, std::size_t count, const std::uint8_t* main,
                                     const std::uint8_t* sub) {
    static const std::uint8_t kEmptySub[kSubSize] = {};
    if (sub == nullptr) return WriteSource(lba, count, SectorSource{main, kMainSize, kEmptySub, 0});
    return WriteSource(lba, count, SectorSource{main, kMainSize, sub, kSubSize});
}

// The whole range is checked before anything is written, then split at chunk boundaries. Example:
// slot 60 with count 10 writes sectors 60 to 63 of one chunk, then sectors 0 to 5 of the next.
// Each chunk gets file space on its first write. Mask bits change only in memory; the table goes
// out every kTableSaveSectors sectors, or at the next structure save, sync or close.
DiscStatus VirtualDisc::WriteSource(std::int32_t lba, std::size_t count, const SectorSource& source) {
    std::lock_guard lock(m_mutex);
    DiscStatus status = CheckWritable();
    if (!status.ok()) return status;
    if (lba < m_firstLba || static_cast<std::int64_t>(lba) + static_cast<std::int64_t>(count) > EndStorableLba())
        return DiscStatus::Fail(DiscError::kOutOfRange, "LBA " + std::to_string(lba) + " is outside the disc");
    auto ioError = [&] { return DiscStatus::Fail(DiscError::kIo, "cannot write " + m_path.string() + ": " + ErrnoText()); };
    std::size_t done = 0;
    while (done < count) {
        const std::size_t slot = SlotOf(lba) + done;
        const std::size_t index = slot / kSectorsPerChunk;
        const std::size_t first = slot % kSectorsPerChunk;
        const std::size_t n = std::min(count - done, kSectorsPerChunk - first);
        if (m_chunks[index].offset == 0 && !PlaceChunk(index)) return ioError();
        if (!Combine(m_chunks[index].offset + first * kRecordSize, n, source.From(done))) return ioError();
        // The table entry follows the data into the file (SaveTable writes the data first).
        MarkWritten(index, first, n);
        done += n;
    }
    m_sectorsSinceSave += count;
    if (m_sectorsSinceSave >= kTableSaveSectors) return SaveTable();
    return DiscStatus::Ok();
}

// Held-back bytes form one contiguous file range starting at m_combinedAt. Chunks placed one after
// another are adjacent in the file, so a stream that crosses chunk boundaries keeps combining
// until kCombineBytes is reached.
bool VirtualDisc::Combine(std::uint64_t at, std::size_t count, const SectorSource& source) {
    // A write that continues the held-back bytes joins them; others go out first.
    if (!m_combined.empty() && at != m_combinedAt + m_combined.size() && !FlushCombined()) return false;
    if (m_combined.empty()) m_combinedAt = at;
    const std::size_t end = m_combined.size();
    m_combined.resize(end + count * kRecordSize);
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(&m_combined[end + i * kRecordSize], source.main + i * source.mainStride, kMainSize);
        std::memcpy(&m_combined[end + i * kRecordSize + kMainSize], source.sub + i * source.subStride, kSubSize);
    }
    return m_combined.size() < kCombineBytes || FlushCombined();
}

// Const so that const reads can flush; m_combined must therefore be mutable. The buffer is cleared
// even when the write fails.
bool VirtualDisc::FlushCombined() const {
    if (m_combined.empty()) return true;
    const bool ok = PwriteAll(m_fd, m_combined.data(), m_combined.size(), m_combinedAt);
    m_combined.clear();
    return ok;
}

// New chunks always go at m_fileEnd, and placement never fails. If fallocate is refused,
// m_allocatedEnd is simply left unchanged.
bool VirtualDisc::PlaceChunk(std::size_t index) {
    const std::uint64_t offset = m_fileEnd;
    // Allocating the blocks ahead of the write spares the file system a reservation per
    // page; a recorder writing chunk after chunk gets several at a time. The file's size
    // still ends at the last chunk in use. Where the file system cannot allocate ahead, a
    // chunk is a hole until written.
    if (offset + kChunkBytes > m_allocatedEnd) {
        const bool streaming =
            index > 0 && m_chunks[index - 1].offset != 0 && m_chunks[index - 1].offset + kChunkBytes == offset;
        const std::uint64_t ahead = kChunkBytes * (streaming ? 16 : 1);
        if (::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(ahead)) == 0)
            m_allocatedEnd = offset + ahead;
    }
    // The file grows as the chunk is written; it reaches the chunk's end at the latest when
    // the chunk's table entry is saved.
    m_fileEnd = offset + kChunkBytes;
    m_chunks[index].offset = offset;
    m_chunks[index].unsaved = true;  // its entry is not in the file yet
    ++m_unsavedChunks;
    return true;
}

void VirtualDisc::MarkWritten(std::size_t index, std::size_t first, std::size_t count) {
    ChunkEntry& chunk = m_chunks[index];
    // The count of 64 is special-cased because 1ull << 64 is undefined. Example: first 3 and count
    // 2 give 0b11 << 3 = 0x18.
    const std::uint64_t bits = count == kSectorsPerChunk ? ~0ull : (((1ull << count) - 1) << first);
    // If every bit is already set, the entry does not change and needs no save.
    if ((chunk.mask | bits) == chunk.mask) return;
    chunk.mask |= bits;
    // The table in the file catches up at the next structure change, sync or close, a run
    // of entries at a time: an entry per write doubled the system calls of a recorder's
    // stream. The structure only ever counts on sectors whose entries are saved with it.
    if (!chunk.unsaved) ++m_unsavedChunks;
    chunk.unsaved = true;
}

// Clearing m_sectorsSinceSave first restarts the periodic save count even if this save fails. The
// file is grown to m_fileEnd because LoadTable rejects entries pointing past the file's end, and
// preallocation with KEEP_SIZE does not grow it. Consecutive unsaved entries go out in one pwrite.
// Example: unsaved entries 3, 4, 5 and 9 take two writes, at table offsets 48 and 144.
DiscStatus VirtualDisc::SaveTable() {
    auto ioError = [&] { return DiscStatus::Fail(DiscError::kIo, "cannot write " + m_path.string() + ": " + ErrnoText()); };
    // Data first, table entries after: a crash in between only leaves unused space.
    m_sectorsSinceSave = 0;
    if (!FlushCombined()) return ioError();
    if (m_unsavedChunks == 0) return DiscStatus::Ok();
    // Every chunk an entry names lies wholly inside the file before the entry is written.
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return ioError();
    if (static_cast<std::uint64_t>(st.st_size) < m_fileEnd && ::ftruncate(m_fd, static_cast<off_t>(m_fileEnd)) != 0)
        return ioError();
    for (std::size_t i = 0; i < m_chunks.size();) {
        if (!m_chunks[i].unsaved) {
            ++i;
            continue;
        }
        std::size_t end = i;
        ByteWriter w;
        while (end < m_chunks.size() && m_chunks[end].unsaved) {
            w.U64(m_chunks[end].offset);
            w.U64(m_chunks[end].mask);
            ++end;
        }
        const auto entries = w.Take();
        if (!PwriteAll(m_fd, entries.data(), entries.size(), m_tableOffset + i * kTableEntry)) return ioError();
        // Only entries already written lose their unsaved mark; if a later run fails, it stays
        // marked and the next save writes it again.
        for (; i < end; ++i) m_chunks[i].unsaved = false;
    }
    m_unsavedChunks = 0;
    return DiscStatus::Ok();
}

// Device and inode identify the file, and the generation counts structure saves, not sector
// writes. A change in any of them tells the holder the disc was replaced or its structure
// rewritten. If fstat fails, device and inode keep their defaults.
VirtualDisc::ChangeStamp VirtualDisc::Stamp() const {
    std::lock_guard lock(m_mutex);
    ChangeStamp stamp;
    struct stat st {};
    if (::fstat(m_fd, &st) == 0) {
        stamp.device = static_cast<std::uint64_t>(st.st_dev);
        stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    }
    stamp.generation = m_generation;
    return stamp;
}

// ---------------------------------------------------------------------------------------
// Structure changes

DiscStatus VirtualDisc::SetLayout(const std::vector<SessionInfo>& sessions, const std::vector<TrackInfo>& tracks,
                                  DiscState state) {
    // Sessions, tracks and state are replaced wholesale while the MCN and PMA are kept; Validate
    // is the only check on the new layout.
    std::lock_guard lock(m_mutex);
    DiscStatus status = CheckWritable();
    if (!status.ok()) return status;
    Structure next = m_structure;
    next.sessions = sessions;
    next.tracks = tracks;
    next.state = state;
    return SaveStructure(next);
}

// The new session is numbered one past the last and starts open, with the disc appendable.
// Validate requires its lead-in to lie at or after the previous lead-out.
DiscStatus VirtualDisc::OpenSession(std::uint8_t format, std::int32_t leadInStart) {
    std::lock_guard lock(m_mutex);
    DiscStatus status = CheckWritable();
    if (!status.ok()) return status;
    if (m_structure.state == DiscState::kClosed)
        return DiscStatus::Fail(DiscError::kState, "the disc is closed");
    if (!m_structure.sessions.empty() && !m_structure.sessions.back().closed)
        return DiscStatus::Fail(DiscError::kState, "the last session is still open");
    Structure next = m_structure;
    SessionInfo ses;
    ses.number = static_cast<std::uint8_t>(next.sessions.size() + 1);
    ses.format = format;
    ses.leadInStart = leadInStart;
    next.sessions.push_back(ses);
    next.state = DiscState::kAppendable;
    return SaveStructure(next);
}

// The number and session given by the caller are replaced: the track follows the last track and
// joins the open last session.
DiscStatus VirtualDisc::AddTrack(const TrackInfo& track) {
    std::lock_guard lock(m_mutex);
    DiscStatus status = CheckWritable();
    if (!status.ok()) return status;
    if (m_structure.sessions.empty() || m_structure.sessions.back().closed)
        return DiscStatus::Fail(DiscError::kState, "no open session to add a track to");
    Structure next = m_structure;
    TrackInfo t = track;
    t.number = static_cast<std::uint8_t>(next.tracks.empty() ? 1 : next.tracks.back().number + 1);
    t.session = static_cast<std::uint8_t>(next.sessions.size());
    next.tracks.push_back(t);
    return SaveStructure(next);
}

// The track is found by number and all its fields are replaced, subject to Validate; only a change
// of session is refused here.
DiscStatus VirtualDisc::UpdateTrack(const TrackInfo& track) {
    std::lock_guard lock(m_mutex);
    DiscStatus status = CheckWritable();
    if (!status.ok()) return status;
    Structure next = m_structure;
    for (auto& t : next.tracks) {
        if (t.number != track.number) continue;
        if (t.session != track.session) return DiscStatus::Fail(DiscError::kInvalidArgument, "a track cannot change session");
        t = track;
        return SaveStructure(next);
    }
    return DiscStatus::Fail(DiscError::kInvalidArgument, "no track " + std::to_string(track.number));
}

// Closing completes every track of the session. allowNextSession chooses between appendable and
// closed.
DiscStatus VirtualDisc::CloseSession(std::int32_t leadOutStart, bool allowNextSession) {
    std::lock_guard lock(m_mutex);
    DiscStatus status = CheckWritable();
    if (!status.ok()) return status;
    if (m_structure.sessions.empty() || m_structure.sessions.back().closed)
        return DiscStatus::Fail(DiscError::kState, "no open session to close");
    Structure next = m_structure;
    next.sessions.back().closed = true;
    next.sessions.back().leadOutStart = leadOutStart;
    for (auto& t : next.tracks)
        if (t.session == next.sessions.size()) t.state = TrackState::kComplete;
    next.state = allowNextSession ? DiscState::kAppendable : DiscState::kClosed;
    return SaveStructure(next);
}

// Validate refuses states that disagree with the sessions, such as blank with sessions, or closed
// with an open session.
DiscStatus VirtualDisc::SetState(DiscState state) {
    std::lock_guard lock(m_mutex);
    DiscStatus status = CheckWritable();
    if (!status.ok()) return status;
    Structure next = m_structure;
    next.state = state;
    return SaveStructure(next);
}

// An empty string clears the catalogue number; any other value must pass IsValidMcn in Validate.
DiscStatus VirtualDisc::SetMcn(std::string_view mcn) {
    std::lock_guard lock(m_mutex);
    DiscStatus status = CheckWritable();
    if (!status.ok()) return status;
    Structure next = m_structure;
    next.mcn = std::string(mcn);
    return SaveStructure(next);
}

DiscStatus VirtualDisc::SetIsrc(int trackNumber, std::string_view isrc) {
    std::lock_guard lock(m_mutex);
    DiscStatus status = CheckWritable();
    if (!status.ok()) return status;
    Structure next = m_structure;
    for (auto& t : next.tracks) {
        if (t.number != trackNumber) continue;
        t.isrc = std::string(isrc);
        return SaveStructure(next);
    }
    return DiscStatus::Fail(DiscError::kInvalidArgument, "no track " + std::to_string(trackNumber));
}

// Entry contents are stored as given; only the entry count is bounded, by Validate.
DiscStatus VirtualDisc::AddPmaEntry(const PmaEntry& entry) {
    std::lock_guard lock(m_mutex);
    DiscStatus status = CheckWritable();
    if (!status.ok()) return status;
    if (!ProfileOf(m_kind)->recordable) return DiscStatus::Fail(DiscError::kState, "a pressed disc has no PMA");
    Structure next = m_structure;
    next.pma.push_back(entry);
    return SaveStructure(next);
}

// The blank structure is saved first, then every table entry is zeroed and the file is cut back to
// the data area. The in-memory table, counters and allocation mark are reset, so the next chunk is
// placed at the start of the data area again.
DiscStatus VirtualDisc::Blank() {
    std::lock_guard lock(m_mutex);
    DiscStatus status = CheckWritable();
    if (!status.ok()) return status;
    if (!ProfileOf(m_kind)->erasable) return DiscStatus::Fail(DiscError::kState, "only a CD-RW can be blanked");
    status = SaveStructure(Structure{});
    if (!status.ok()) return status;
    std::vector<std::uint8_t> zeros(m_chunks.size() * kTableEntry, 0);
    if (!PwriteAll(m_fd, zeros.data(), zeros.size(), m_tableOffset) ||
        ::ftruncate(m_fd, static_cast<off_t>(m_dataOffset)) != 0)
        return DiscStatus::Fail(DiscError::kIo, "cannot write " + m_path.string() + ": " + ErrnoText());
    m_chunks.assign(m_chunks.size(), {});
    m_unsavedChunks = 0;
    m_fileEnd = m_allocatedEnd = m_dataOffset;
    return DiscStatus::Ok();
}

// For a read-write disc, the table is saved and then data is synced to storage; a read-only disc
// has nothing to do.
DiscStatus VirtualDisc::Sync() {
    std::lock_guard lock(m_mutex);
    if (m_mode == OpenMode::kReadWrite) {
        const DiscStatus saved = SaveTable();
        if (!saved.ok()) return saved;
    }
    if (m_mode == OpenMode::kReadWrite && ::fdatasync(m_fd) != 0)
        return DiscStatus::Fail(DiscError::kIo, "cannot sync " + m_path.string() + ": " + ErrnoText());
    return DiscStatus::Ok();
}

}  // namespace vantrel::emu
