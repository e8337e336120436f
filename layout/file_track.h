// CFileTrack: one entry (file or folder) of a data CD layout, with its names, Windows-style
// attributes and times, and its serialized record as stored in project files and on the
// clipboard.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "frame/archive.h"

namespace vantrel::layout {

namespace fattr {
constexpr uint32_t kReadOnly = 0x1, kHidden = 0x2, kSystem = 0x4, kFolder = 0x10,
                   kArchive = 0x20, kTemporary = 0x100, kSymlink = 0x400, kCompressed = 0x800,
                   kVirtualFolder = 0x4000000, kMark = 0x40000000;
}

// 17 June 1990, 16:22:36 UTC: the time given to entries whose own time is out of range.
constexpr uint64_t kDefaultFileTime = 0x01B4A1EE08562E00ull;

uint64_t FileTimeFromUnix(std::time_t seconds, long nanoseconds = 0);
std::time_t UnixFromFileTime(uint64_t fileTime);

struct CFileTrack {
    uint32_t entryFlag = 1;
    uint32_t size = 0;
    std::string diskName;
    uint32_t id = 0;
    uint32_t attributes = 0;
    std::string layoutName;
    std::string sourceFolder;
    std::string jolietName;
    std::string rockRidgeName;
    uint32_t parentId = 0;
    std::time_t date = 0;
    uint64_t created = 0, accessed = 0, written = 0;  // FILETIME values
    std::string isoName;
    // Not stored in the record: the target of a symbolic link (read again from disk when a
    // layout is loaded), and the POSIX mode (0 when not known), owner and group of the source.
    std::string linkTarget;
    uint32_t posixMode = 0;
    uint32_t uid = 0, gid = 0;

    const std::string& DisplayName() const { return layoutName.empty() ? diskName : layoutName; }
    const std::string& EffectiveIso() const { return isoName.empty() ? DisplayName() : isoName; }
    const std::string& EffectiveJoliet() const {
        return jolietName.empty() ? DisplayName() : jolietName;
    }
    const std::string& EffectiveRockRidge() const {
        return rockRidgeName.empty() ? DisplayName() : rockRidgeName;
    }
    bool IsFolder() const { return (attributes & fattr::kFolder) != 0; }
    bool IsVirtualFolder() const { return IsFolder() && (attributes & fattr::kVirtualFolder); }
    bool IsSymlink() const { return (attributes & fattr::kSymlink) != 0; }
};

// One record in the archive encoding of project files and the clipboard: 32-bit values, the
// texts as archive strings, the date as an archive time, each FILETIME low half first.
void WriteFileTrackRecord(engine::CArchiveWriter& out, const CFileTrack& entry);
// Reads one record. Returns nothing when the archive ends inside it or holds a malformed
// length; the reader is then failed.
std::optional<CFileTrack> ReadFileTrackRecord(engine::CArchiveReader& in);

}  // namespace vantrel::layout
