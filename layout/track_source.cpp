// Sources, disc tracks and their length rules.
#include "layout/track_source.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <numeric>

#include "cdformat/msf.h"
#include "cdformat/sector_sizes.h"

namespace vantrel::layout {

// Track types other than those listed fall back to the Mode 1 data size.
int32_t LayoutSectorSize(int32_t track_type) {
    switch (track_type) {
        case 0: case 2: case 4: case 8: return cdformat::kRawSectorSize;
        case 1: case 5: return cdformat::kMode1DataSize;
        case 3: return cdformat::kMode2DataSize;
        case 6: return cdformat::kForm2DataSize;
        case 7: return cdformat::kXaBlockSize;
        default: return cdformat::kMode1DataSize;
    }
}

// Rounds up: a size one byte over a whole sector takes one more sector. Non-positive sizes or
// sector sizes give 1, and counts above INT32_MAX are clamped.
int32_t SectorsFor(int64_t size, int32_t sector_size) {
    if (size <= 0 || sector_size <= 0) return 1;
    const int64_t sectors = (size + sector_size - 1) / sector_size;
    return static_cast<int32_t>(std::min<int64_t>(sectors, INT32_MAX));
}

// Negative counts show as 00:00:00; each sector counts as one frame of the MSF time.
std::string SectorTimeText(int64_t sectors) {
    if (sectors < 0) sectors = 0;
    char text[32];
    const cdformat::Msf msf = cdformat::FramesToMsf(sectors);
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", msf.minutes, msf.seconds, msf.frames);
    return text;
}

// For blank space, mode carries the track type so its sector size can be found; every other field
// keeps its default.
CTrack CTrack::Blank(int32_t track_type, int32_t sectors) {
    CTrack t;
    t.type = kSourceBlankSpace;
    t.mode = track_type;
    t.length = sectors;
    return t;
}

RawAudioParameters CTrack::RawParameters() const {
    return {sample_rate, bytes_per_sample, channels, byte_order};
}

// Audio length is converted frames × 4 bytes, rounded up to whole kAudioSectorBytes sectors; no
// prober or a probe error gives nullopt, as does an unmeasurable data file.
std::optional<int32_t> CTrack::GetLengthInSectors(const AudioProber& prober) const {
    switch (type) {
        case kSourceAudioFile: {
            if (!prober) return std::nullopt;
            const auto probe = prober(name, RawParameters());
            if (probe.error != 0) return std::nullopt;
            return SectorsFor(probe.converted_frames * 4, kAudioSectorBytes);
        }
        case kSourceDataFile: {
            std::error_code ec;
            const auto size = std::filesystem::file_size(name, ec);
            if (ec) return std::nullopt;
            // Data files are counted in sectors of their own track type.
            return SectorsFor(static_cast<int64_t>(size), LayoutSectorSize(mode));
        }
        default:
            return length;
    }
}

std::optional<int64_t> CTrack::GetSizeInBytes(const AudioProber& prober) const {
    switch (type) {
        case kSourceAudioFile: {
            if (!prober) return std::nullopt;
            const auto probe = prober(name, RawParameters());
            if (probe.error != 0) return std::nullopt;
            return probe.converted_frames * 4;
        }
        case kSourceDataFile: {
            std::error_code ec;
            const auto size = std::filesystem::file_size(name, ec);
            if (ec) return std::nullopt;
            return static_cast<int64_t>(size);
        }
        default:
            // Widened before multiplying so a long blank or image source is computed in 64 bits.
            return static_cast<int64_t>(LayoutSectorSize(mode)) * length;
    }
}

std::string CTrack::GetDisplayName() const { return type == kSourceBlankSpace ? "Blank space" : name; }

// Blank space and unnamed sources never exist; a filesystem error also counts as missing.
bool CTrack::Exists() const {
    if (type == kSourceBlankSpace || name.empty()) return false;
    std::error_code ec;
    return std::filesystem::exists(name, ec);
}

// 1000 sectors with a pregap give {150, 850}; 100 sectors give {0, 100}, being too short to hold
// it. The indices sum to the length.
CDiscTrack CDiscTrack::Make(int32_t sectors, bool with_pregap) {
    CDiscTrack t;
    if (with_pregap && sectors >= kPregapSectors)
        t.indices = {kPregapSectors, sectors - kPregapSectors};
    else
        t.indices = {0, sectors};
    t.length = sectors;
    return t;
}

// {150, 850} at 600 becomes {150, 450}; at 2000 the last index grows, giving {150, 1850}. Indices
// past the new end are dropped.
void CDiscTrack::SetLength(int32_t sectors) {
    // Cut (or extend) the indices so that they end exactly at the new length.
    int32_t start = 0;
    size_t last = indices.size() - 1;
    bool reached = false;
    for (size_t k = 0; k < indices.size(); ++k) {
        if (start + indices[k] >= sectors) {
            indices[k] = sectors - start;
            indices.resize(k + 1);
            last = k;
            reached = true;
            break;
        }
        start += indices[k];
    }
    if (!reached) indices[last] += sectors - start;

    // Below 300 sectors no minimum applies: {150, 850} at 200 becomes {150, 50}.
    if (sectors >= kMinimumTrackSectors) {
        // A track keeps an index 1 of at least two seconds.
        if (indices.size() == 1) {
            // A single index is split keeping the sum: {100} at 400 grows to {400}, then becomes
            // {250, 150}.
            indices.push_back(kMinimumIndexSectors);
            if (indices[0] != 0) indices[0] = sectors - kMinimumIndexSectors;
        }
        const size_t tail = indices.size() - 1;
        if (indices[tail] < kMinimumIndexSectors) {
            // {250, 750} at 300 leaves a 50-sector index 1, so the pregap gives up 100: {150,
            // 150}. With more indices a short last one joins the one before: {150, 500, 500} at
            // 700 becomes {150, 550}.
            if (indices.size() == 2) {
                indices[0] -= kMinimumIndexSectors - indices[1];
                indices[1] = kMinimumIndexSectors;
            } else {
                indices[tail - 1] += indices[tail];
                indices.pop_back();
            }
        }
    }
    length = sectors;
}

void CDiscTrack::InsertIndexAfter(size_t index, int32_t sectors) {
    // An index past the end is clamped, so the new index goes last; no other index is shortened to
    // make room.
    if (index >= indices.size()) index = indices.size() - 1;
    indices.insert(indices.begin() + static_cast<std::ptrdiff_t>(index) + 1, sectors);
}

bool CDiscTrack::MergeIndexIntoPrevious(size_t index) {
    // The pregap and index 1 are never merged away: merging 2 in {150, 300, 200} gives {150, 500}.
    if (index < 2 || index >= indices.size()) return false;
    indices[index - 1] += indices[index];
    indices.erase(indices.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

int32_t CDiscTrack::GetIndexLength(size_t index) const {
    return index < indices.size() ? indices[index] : 0;
}

int32_t CDiscTrack::GetIndexStart(size_t index) const {
    // Sum of the indices before it; with {150, 450}, index 1 starts at 150 and index 2, clamped,
    // at 600.
    index = std::min(index, indices.size());
    return std::accumulate(indices.begin(), indices.begin() + static_cast<std::ptrdiff_t>(index), 0);
}

// Empty text is a valid empty ISRC; "usabc1234567" becomes "USABC1234567".
std::optional<std::string> NormalizeIsrc(const std::string& text) {
    if (text.empty()) return std::string{};
    if (text.size() != 12) return std::nullopt;
    std::string isrc = text;
    for (auto& c : isrc)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (size_t i = 0; i < 12; ++i) {
        const char c = isrc[i];
        const bool digit = c >= '0' && c <= '9';
        const bool letter = c >= 'A' && c <= 'Z';
        if (i < 5 ? !(digit || letter) : !digit) return std::nullopt;
    }
    return isrc;
}

}  // namespace vantrel::layout
