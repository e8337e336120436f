// The "Vantrel Track Object" clipboard format of the track layouts: a 32-bit count, then that
// many CTrack records in the project file's encoding, each with the list position its source
// had in the layout it was copied from (which is how a drag finds the rows it moves).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "layout/track_source.h"

namespace vantrel::layout {

inline constexpr char kTrackObjectFormat[] = "Vantrel Track Object";

std::vector<uint8_t> EncodeTrackObjects(const std::vector<CTrack>& sources);
// The records of a clipboard block; nothing when the block is short, its count asks for more
// than it holds, a length is negative or bytes follow the last record.
std::optional<std::vector<CTrack>> DecodeTrackObjects(std::span<const uint8_t> bytes);

}  // namespace vantrel::layout
