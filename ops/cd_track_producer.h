// The CD track source of a disc copy and a track rip (source kind 6): reads a track's sectors
// from a CD-ROM unit into the buffers it is asked to fill. A failed read of an audio track is
// tried three more times; when read errors are to be gone past, the range is then read sector
// by sector and every unreadable sector becomes zeros with a status line naming it; otherwise
// the failure is posted with what the drive said. Positions past the end of the track are
// zeros.
//
// Buffering a track into its temporary track file ("%s_%02.2ld.raw" of the image path
// without its extension) goes through the same source; a failed buffering leaves no file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "devices/scsi_address.h"
#include "devices/track_entry.h"
#include "ops/track_producer.h"

namespace vantrel::devices {
class CCDROMUnit;
}

namespace vantrel::engine {

namespace copy_texts {
inline constexpr const char* kSkippingReadError = "Skipping read error at sector";
inline constexpr const char* kErrorReadingCd = "Error reading from the CD-ROM disc";
inline constexpr const char* kCannotOpenCdrom = "Cannot open CD-ROM drive";
}  // namespace copy_texts

// The descriptor of the CD track source that reads `track` of the drive at `unit` in blocks of
// `block_size` bytes (a track copy's and a player's; status lines still to be sent somewhere).
CTrackDescriptor CdTrackDescriptor(const devices::CTrackEntry& track, const devices::CSCSIAddress& unit,
                                   int block_size);

// Reads `track` (its unit address, start, length, type and block size) through `unit`, which
// must stay open while the source is used. `status` receives the status lines.
std::unique_ptr<CTrackProducer> CreateCdTrackProducer(const CTrackDescriptor& track, devices::CCDROMUnit& unit,
                                                      bool skip_read_errors,
                                                      std::function<void(const std::string&)> status);

// The source of a write: opens a unit of its own on `track.unit`; its skip choice and status
// lines come from the descriptor. Null with `error` when the unit cannot be opened.
std::unique_ptr<CTrackProducer> CreateCdTrackProducer(const CTrackDescriptor& track, std::string& error);

// The same on `unit`, already open, which the source owns from now on.
std::unique_ptr<CTrackProducer> CreateCdTrackProducer(const CTrackDescriptor& track,
                                                      std::unique_ptr<devices::CCDROMUnit> unit);

// Sectors the source wrote as zeros after read errors so far.
int64_t SkippedSectors(const CTrackProducer& producer);

// The temporary track file of track `number` for the image path `image_path`.
std::filesystem::path TemporaryTrackPath(const std::filesystem::path& image_path, long number);

// Reads the whole track from `producer` into `path`. False when the source or the file fails;
// the half-written file is then removed, and `error` says which failed.
bool BufferTrackToFile(CTrackProducer& producer, const CTrackDescriptor& track, const std::filesystem::path& path,
                       std::string& error);

}  // namespace vantrel::engine
