// Feeds arbitrary text to the .cue parser and what parses to the placement of its tracks on a
// pressed disc, as an import does. The first 16 bytes give the sizes of the BIN files (four
// codes, file i taking code i % 4; the top two bits choose whole 2352-, 2048- or 2336-byte
// sectors or a plain byte count); the rest is the cue sheet. A placement that succeeds must
// describe tracks inside their files, in order, within 89:59:74, and a pressed disc of its
// length must take it as its layout: otherwise an import would copy every sector and only
// then fail.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "emu/disc/cue_sheet.h"
#include "emu/disc/disc_import.h"
#include "emu/disc/virtual_disc.h"

using namespace vantrel;

namespace {

constexpr std::size_t kSizeCodes = 4;
constexpr std::int32_t kMaxLeadOut = 404849;

std::uint64_t FileSize(std::uint32_t code) {
    const std::uint64_t sectors = code & 0x7FFFF;
    switch (code >> 30) {
        case 0: return sectors * 2352;
        case 1: return sectors * 2048;
        case 2: return sectors * 2336;
        default: return code & 0x3FFFFFFF;
    }
}

// A folder in memory where there is one, for the disc file each accepted placement gets;
// removed when the fuzzer exits.
class ScratchFolder {
public:
    ScratchFolder() {
        std::error_code ec;
        const std::filesystem::path shm = "/dev/shm";
        const auto base = std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path();
        path_ = base / ("vantrel-fuzz-cue-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path_, ec);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

const std::filesystem::path& Scratch() {
    static const ScratchFolder folder;
    return folder.Path();
}

void CheckPlacement(const emu::CueSheet& cue, const std::vector<std::uint64_t>& sizes, const emu::CuePlacement& placed) {
    if (placed.tracks.size() != cue.tracks.size() || placed.leadOut > kMaxLeadOut) std::abort();
    std::int32_t end = -150;
    for (const auto& t : placed.tracks) {
        const emu::TrackInfo& info = t.info;
        if (info.length <= 0 || info.pregapStart < end || info.start < info.pregapStart) std::abort();
        if (t.fileFirstLba < info.pregapStart || t.fileFirstLba + t.fileSectors > info.End()) std::abort();
        if (t.file >= sizes.size() || t.fileSectors <= 0 ||
            t.fileOffset + static_cast<std::uint64_t>(t.fileSectors) * t.sectorSize > sizes[t.file])
            std::abort();
        for (const auto lba : info.indexes)
            if (lba <= info.start || lba >= info.End()) std::abort();
        end = info.End();
    }
    if (placed.leadOut != end) std::abort();
}

// The importer's last step: the layout goes onto a pressed disc of the placement's length.
void CheckDiscTakesLayout(const emu::CuePlacement& placed) {
    if (placed.leadOut < 1) return;  // the importer refuses an empty image first
    const auto path = Scratch() / "placed.vdisc";
    std::error_code ec;
    std::filesystem::remove(path, ec);
    emu::DiscStatus status;
    auto disc = emu::VirtualDisc::CreatePressed(path, placed.leadOut, status);
    if (!disc) std::abort();
    std::vector<emu::TrackInfo> tracks;
    for (const auto& t : placed.tracks) tracks.push_back(t.info);
    emu::SessionInfo session;
    session.number = 1;
    session.closed = true;
    session.leadInStart = -4650;
    session.leadOutStart = placed.leadOut;
    if (!disc->SetLayout({session}, tracks, emu::DiscState::kClosed).ok()) std::abort();
    disc.reset();
    std::filesystem::remove(path, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kSizeCodes * 4) return 0;
    std::uint32_t codes[kSizeCodes];
    for (std::size_t i = 0; i < kSizeCodes; ++i)
        codes[i] = static_cast<std::uint32_t>(data[4 * i]) | static_cast<std::uint32_t>(data[4 * i + 1]) << 8 |
                   static_cast<std::uint32_t>(data[4 * i + 2]) << 16 | static_cast<std::uint32_t>(data[4 * i + 3]) << 24;
    const std::string_view text(reinterpret_cast<const char*>(data) + kSizeCodes * 4, size - kSizeCodes * 4);

    emu::CueSheet cue;
    if (!emu::ParseCueFile(text, cue).ok()) return 0;
    if (cue.tracks.empty() || cue.files.empty()) std::abort();
    std::vector<std::uint64_t> sizes;
    for (std::size_t i = 0; i < cue.files.size(); ++i) sizes.push_back(FileSize(codes[i % kSizeCodes]));
    emu::CuePlacement placed;
    if (!emu::PlaceCueSheet(cue, sizes, placed).ok()) return 0;
    CheckPlacement(cue, sizes, placed);
    CheckDiscTakesLayout(placed);
    return 0;
}
