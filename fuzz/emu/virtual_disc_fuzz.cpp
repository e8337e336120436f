// Feeds damaged virtual disc files to the loader. A good disc file (a pressed disc, or a CD-R
// with a closed and an open session and a PMA) is made once; each input patches bytes of it
// anywhere (header, chunk table, structure records, sector data) and may cut it short, and the
// checksums of the header and of both structure records are then made to hold again, so that
// the patches reach the checks behind them. A disc that opens is read everywhere its layout
// points and at its edges; a sector it says is written must read, and a sector written
// through a read-write open must read back as written.
//
// Input: byte 0 holds flags (bit 0 the CD-R, bit 1 checksums left as patched, bit 2 a
// read-write open that writes one sector), bytes 1-4 an LBA to read and write, then patches:
// the part of the file (header, chunk table, structure record 1 or 2, sector data), an offset
// in it (2 bytes), a length (1 byte) and the bytes. Part 5 cuts the file at 16 x the offset.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cdformat/sector_encoder.h"
#include "emu/disc/virtual_disc.h"

using namespace vantrel;

namespace {

constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kSlotSize = 64 * 1024;
constexpr std::size_t kSlotHeader = 20;

std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t Le64(const std::uint8_t* p) { return Le32(p) | static_cast<std::uint64_t>(Le32(p + 4)) << 32; }
void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::vector<std::uint8_t> Records(std::int32_t first, std::size_t count) {
    std::vector<std::uint8_t> records(count * emu::VirtualDisc::kRecordSize);
    for (std::size_t i = 0; i < records.size(); ++i) records[i] = static_cast<std::uint8_t>(i * 7 + first);
    return records;
}

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes(std::filesystem::file_size(path));
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
    return bytes;
}

void Require(const emu::DiscStatus& status) {
    if (!status.ok()) std::abort();
}

std::vector<std::uint8_t> PressedDisc(const std::filesystem::path& path) {
    emu::DiscStatus status;
    auto disc = emu::VirtualDisc::CreatePressed(path, 300, status);
    if (!disc) std::abort();
    emu::SessionInfo session;
    session.closed = true;
    session.leadInStart = -4650;
    session.leadOutStart = 300;
    emu::TrackInfo data;
    data.pregapStart = -150;
    data.length = 150;
    emu::TrackInfo audio;
    audio.number = 2;
    audio.mode = emu::TrackMode::kAudio;
    audio.control = 0;
    audio.pregapStart = 150;
    audio.start = 200;
    audio.length = 100;
    audio.indexes = {250};
    audio.isrc = "USRC17607839";
    Require(disc->SetLayout({session}, {data, audio}, emu::DiscState::kClosed));
    Require(disc->SetMcn("0123456789012"));
    Require(disc->WriteSectors(0, 64, Records(0, 64).data()));
    Require(disc->WriteSectors(200, 64, Records(200, 64).data()));
    disc.reset();
    return FileBytes(path);
}

std::vector<std::uint8_t> RecordedDisc(const std::filesystem::path& path) {
    emu::DiscStatus status;
    auto disc = emu::VirtualDisc::CreateBlank(path, emu::DiscKind::kCdr74, status);
    if (!disc) std::abort();
    Require(disc->OpenSession(0, disc->AtipLeadInStart()));
    emu::TrackInfo data;
    data.method = emu::WriteMethod::kTrackAtOnce;
    data.pregapStart = -150;
    data.length = 100;
    Require(disc->AddTrack(data));
    Require(disc->WriteSectors(0, 100, Records(0, 100).data()));
    Require(disc->CloseSession(100, true));
    Require(disc->OpenSession(0, 100 + 6750));
    emu::TrackInfo audio = data;
    audio.mode = emu::TrackMode::kAudio;
    audio.control = 0;
    audio.state = emu::TrackState::kIncomplete;
    audio.pregapStart = 100 + 6750 + 4500;
    audio.start = audio.pregapStart + 150;
    audio.length = 10;
    Require(disc->AddTrack(audio));
    Require(disc->WriteSectors(audio.start, 10, Records(audio.start, 10).data()));
    Require(disc->AddPmaEntry({0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x40}));
    disc.reset();
    return FileBytes(path);
}

const std::vector<std::uint8_t>& Template(bool recorded) {
    static const auto files = [] {
        const auto folder = std::filesystem::temp_directory_path() / ("vantrel-fuzz-disc-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::vector<std::vector<std::uint8_t>> made{PressedDisc(folder / "pressed.vdisc"),
                                                    RecordedDisc(folder / "recorded.vdisc")};
        std::filesystem::remove_all(folder);
        return made;
    }();
    return files[recorded ? 1 : 0];
}

// What the loader checks first must hold again after the patches: the header's checksum and
// those of the structure records at the offsets the (patched) header gives.
void RestoreChecksums(std::vector<std::uint8_t>& file) {
    if (file.size() < kHeaderSize) return;
    for (const std::size_t at : {std::size_t{56}, std::size_t{64}}) {
        const std::uint64_t slot = Le64(file.data() + at);
        if (slot > file.size() || file.size() - slot < kSlotHeader) continue;
        std::uint8_t* record = file.data() + slot;
        const std::uint32_t length = Le32(record + 12);
        if (length > kSlotSize - kSlotHeader || length > file.size() - slot - kSlotHeader) continue;
        PutLe32(record + 16, cdformat::CSectorEncoder::Edc(record + kSlotHeader, length));
    }
    PutLe32(file.data() + kHeaderSize - 4, cdformat::CSectorEncoder::Edc(file.data(), kHeaderSize - 4));
}

void ReadEverywhere(const emu::VirtualDisc& disc, std::int32_t extra) {
    std::vector<std::int32_t> lbas = {disc.FirstStorableLba(), disc.EndStorableLba() - 1, disc.EndStorableLba(),
                                      disc.Capacity(),        disc.LeadOut(),             disc.RecordedEnd(),
                                      extra,                  INT32_MIN,                  INT32_MAX};
    for (const auto& t : disc.Tracks()) {
        if (t.pregapStart < disc.FirstStorableLba() || t.End() > disc.EndStorableLba()) std::abort();
        lbas.insert(lbas.end(), {t.pregapStart, t.start, t.End() - 1});
        lbas.insert(lbas.end(), t.indexes.begin(), t.indexes.end());
    }
    (void)disc.Sessions();
    (void)disc.Pma();
    (void)disc.Mcn();
    (void)disc.State();
    std::vector<std::uint8_t> main(emu::VirtualDisc::kMainSize), sub(emu::VirtualDisc::kSubSize);
    std::vector<std::uint8_t> records(8 * emu::VirtualDisc::kRecordSize);
    for (const std::int32_t lba : lbas) {
        const bool written = disc.IsWritten(lba);
        if (disc.ReadSector(lba, main.data(), sub.data()).ok() != written) std::abort();
        (void)disc.ReadSectors(lba, 8, records.data());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const std::uint8_t flags = data[0];
    const auto lba = static_cast<std::int32_t>(Le32(data + 1));
    // One buffer and one file in memory for every input: a fresh half-megabyte allocation and
    // file per input cost more than the loader itself.
    static std::vector<std::uint8_t> file;
    static const int fd = ::memfd_create("vantrel-fuzz-disc", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    const auto& original = Template((flags & 1) != 0);
    file.assign(original.begin(), original.end());
    // The parts as the good file has them; a patched header may place them elsewhere.
    const std::uint64_t parts[][2] = {
        {0, kHeaderSize},
        {Le64(original.data() + 48), std::uint64_t{Le32(original.data() + 44)} * 16},
        {Le64(original.data() + 56), kSlotSize},
        {Le64(original.data() + 64), kSlotSize},
        {Le64(original.data() + 76), original.size() - Le64(original.data() + 76) + 4096},
    };
    for (std::size_t at = 5; at + 4 <= size;) {
        const unsigned part = data[at] % 6;
        const std::size_t offset = static_cast<std::size_t>(data[at + 1]) | static_cast<std::size_t>(data[at + 2]) << 8;
        const std::size_t n = std::min<std::size_t>(data[at + 3], size - at - 4);
        at += 4;
        if (part == 5) {
            file.resize(std::min(file.size(), offset * 16));
            continue;
        }
        const std::size_t place = parts[part][0] + offset % parts[part][1];
        if (place + n > file.size()) file.resize(place + n, 0);
        std::memcpy(file.data() + place, data + at, n);
        at += n;
    }
    if ((flags & 2) == 0) RestoreChecksums(file);

    if ((!file.empty() && ::pwrite(fd, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size())) ||
        ::ftruncate(fd, static_cast<off_t>(file.size())) != 0)
        std::abort();
    const std::filesystem::path path = "/proc/self/fd/" + std::to_string(fd);
    emu::DiscStatus status;
    if (auto disc = emu::VirtualDisc::Open(path, emu::VirtualDisc::OpenMode::kReadOnly, status)) {
        ReadEverywhere(*disc, lba);
    } else if (status.message.empty()) {
        std::abort();
    }
    if ((flags & 4) != 0) {
        if (auto disc = emu::VirtualDisc::Open(path, emu::VirtualDisc::OpenMode::kReadWrite, status)) {
            const auto sector = Records(lba, 1);
            if (disc->WriteSector(lba, sector.data(), sector.data() + emu::VirtualDisc::kMainSize).ok()) {
                std::vector<std::uint8_t> main(emu::VirtualDisc::kMainSize);
                if (!disc->ReadSector(lba, main.data(), nullptr).ok() ||
                    std::memcmp(main.data(), sector.data(), main.size()) != 0)
                    std::abort();
            }
            ReadEverywhere(*disc, lba);
        }
    }
    return 0;
}
