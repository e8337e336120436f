// Encoding and checked decoding of the track clipboard block.
#include "layout/track_clipboard.h"

#include "layout/project_file.h"

namespace vantrel::layout {

// Each source is written with its own list_position, unlike SaveTrackProject, which renumbers
// sources by their place.
std::vector<uint8_t> EncodeTrackObjects(const std::vector<CTrack>& sources) {
    engine::CArchiveWriter out;
    out.WriteInt32(static_cast<int32_t>(sources.size()));
    for (const CTrack& source : sources) WriteTrackRecord(out, source, source.list_position);
    return out.Take();
}

std::optional<std::vector<CTrack>> DecodeTrackObjects(std::span<const uint8_t> bytes) {
    engine::CArchiveReader in(bytes);
    int32_t count = 0;
    // The count must fit the bytes left at kSmallestTrackRecord each, so a 4-byte block claiming
    // 1000 records is refused before any allocation.
    if (!in.ReadInt32(count) || count < 0 || static_cast<size_t>(count) > in.Remaining() / kSmallestTrackRecord)
        return std::nullopt;
    std::vector<CTrack> sources(static_cast<size_t>(count));
    for (CTrack& source : sources)
        if (!ReadTrackRecord(in, source) || source.length < 0) return std::nullopt;
    if (in.Remaining() != 0) return std::nullopt;
    return sources;
}

}  // namespace vantrel::layout
