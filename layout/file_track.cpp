// Times and the archive record of a data layout entry.
#include "layout/file_track.h"

namespace vantrel::layout {

namespace {
// This is the FILETIME count of 100 ns ticks from 1601-01-01 to 1970-01-01.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;  // 100 ns units since 1601
}  // namespace

uint64_t FileTimeFromUnix(std::time_t seconds, long nanoseconds) {
    // There are ten million ticks per second, and nanoseconds below 100 are dropped. For example,
    // 1 s and 250 ns give 10000002 ticks before the epoch offset is added.
    const int64_t ticks = int64_t(seconds) * 10000000 + nanoseconds / 100;
    return static_cast<uint64_t>(ticks + int64_t(kUnixEpochAsFileTime));
}

std::time_t UnixFromFileTime(uint64_t fileTime) {
    // Rounded down, so that a time before 1970 keeps its second.
    const int64_t ticks = int64_t(fileTime) - int64_t(kUnixEpochAsFileTime);
    // For negative ticks, taking the ceiling of the magnitude floors the result. Ticks of -1 and
    // -10000000 both give -1, and -10000001 gives -2.
    return static_cast<std::time_t>(ticks >= 0 ? ticks / 10000000 : -((-ticks + 9999999) / 10000000));
}

// The field order differs from the struct's and must match ReadFileTrackRecord step for step. The
// link target, mode, owner and group are not written.
void WriteFileTrackRecord(engine::CArchiveWriter& out, const CFileTrack& e) {
    out.WriteUInt32(e.entryFlag);
    out.WriteUInt32(e.size);
    out.WriteString(e.diskName);
    out.WriteString(e.layoutName);
    out.WriteString(e.sourceFolder);
    out.WriteUInt32(e.attributes);
    out.WriteUInt32(e.id);
    out.WriteUInt32(e.parentId);
    out.WriteTime(e.date);
    out.WriteUInt64(e.created);
    out.WriteUInt64(e.accessed);
    out.WriteUInt64(e.written);
    out.WriteString(e.isoName);
    out.WriteString(e.rockRidgeName);
    out.WriteString(e.jolietName);
}

std::optional<CFileTrack> ReadFileTrackRecord(engine::CArchiveReader& in) {
    CFileTrack e;
    int64_t date = 0;
    // The && chain stops at the first read that fails, so later fields are left at their defaults
    // and the whole record is dropped.
    const bool ok = in.ReadUInt32(e.entryFlag) && in.ReadUInt32(e.size) && in.ReadString(e.diskName) &&
                    in.ReadString(e.layoutName) && in.ReadString(e.sourceFolder) && in.ReadUInt32(e.attributes) &&
                    in.ReadUInt32(e.id) && in.ReadUInt32(e.parentId) && in.ReadTime(date) &&
                    in.ReadUInt64(e.created) && in.ReadUInt64(e.accessed) && in.ReadUInt64(e.written) &&
                    in.ReadString(e.isoName) && in.ReadString(e.rockRidgeName) && in.ReadString(e.jolietName);
    if (!ok) return std::nullopt;
    // The date is read as 64 bits and narrowed to time_t only once every field has been read.
    e.date = static_cast<std::time_t>(date);
    return e;
}

}  // namespace vantrel::layout
