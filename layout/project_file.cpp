// Project files: the top-level order, the CTrack and CDiscTrack records, and the checks that
// keep a loaded file from asking for more than it holds.
#include "layout/project_file.h"

#include <cstring>

namespace vantrel::layout {

namespace {

// The magic is written and compared as exactly these ten characters, without the null that ends
// kProjectMagic.
constexpr size_t kMagicLength = 10;
// The fewest bytes one record can take (every string empty), which bounds a stored count.
constexpr size_t kSmallestDiscTrackRecord = 4 + 4 + 4 + 1;
// Adds up to 54 bytes; ReadCount refuses a stored count of layout records larger than the bytes
// left divided by this.
constexpr size_t kSmallestFileTrackRecord = 2 * 4 + 3 + 3 * 4 + 4 + 3 * 8 + 3;

// Writes the header in the order LoadProject reads it back: magic, option record, kind, folder and
// file counters, then space used, capacity and second quantity as unsigned 64-bit values.
void WriteHeader(engine::CArchiveWriter& out, const engine::COptionRecord& options, int32_t kind,
                 int32_t folders, int32_t files, uint64_t used, uint64_t capacity, uint64_t second) {
    out.WriteBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kProjectMagic), kMagicLength));
    options.Serialize(out);
    out.WriteInt32(kind);
    out.WriteInt32(folders);
    out.WriteInt32(files);
    for (uint64_t v : {used, capacity, second}) out.WriteUInt64(v);
}

}  // namespace

// Field order must match ReadTrackRecord; `position` goes in the list_position slot, so the caller
// chooses what is stored there.
void WriteTrackRecord(engine::CArchiveWriter& out, const CTrack& t, int32_t position) {
    out.WriteInt32(t.type);
    out.WriteInt32(t.mode);
    out.WriteInt32(t.length);
    out.WriteString(t.name);
    out.WriteInt32(position);
    out.WriteInt32(t.reserved);
    out.WriteInt32(t.sample_rate);
    out.WriteInt16(t.bytes_per_sample);
    out.WriteInt16(t.channels);
    out.WriteInt16(t.byte_order);
    out.WriteString(t.format_name);
}

// The && chain stops at the first failed read, leaving later fields unchanged, and the reader's
// Error() then holds the reason that callers report.
bool ReadTrackRecord(engine::CArchiveReader& in, CTrack& t) {
    return in.ReadInt32(t.type) && in.ReadInt32(t.mode) && in.ReadInt32(t.length) && in.ReadString(t.name) &&
           in.ReadInt32(t.list_position) && in.ReadInt32(t.reserved) && in.ReadInt32(t.sample_rate) &&
           in.ReadInt16(t.bytes_per_sample) && in.ReadInt16(t.channels) && in.ReadInt16(t.byte_order) &&
           in.ReadString(t.format_name);
}

namespace {

// ReadDiscTrackRecord reads these fields in the same order; the disc track's list_position is not
// part of the record.
void WriteDiscTrackRecord(engine::CArchiveWriter& out, const CDiscTrack& t) {
    out.WriteInt32(t.length);
    out.WriteInt32(static_cast<int32_t>(t.indices.size()));
    for (int32_t length : t.indices) out.WriteInt32(length);
    out.WriteUInt32(t.flags);
    out.WriteString(t.isrc);
}

// A count of records that each take at least `smallest` bytes; refused when the bytes left
// cannot hold them.
bool ReadCount(engine::CArchiveReader& in, size_t smallest, int32_t& count, std::string& detail, const char* what) {
    if (!in.ReadInt32(count)) return false;
    // Dividing the bytes left, rather than multiplying the count, cannot overflow: with 100 bytes
    // left and 4-byte indices at most 25 pass. A failed read leaves detail empty, so callers fall
    // back on the reader's error.
    if (count < 0 || static_cast<size_t>(count) > in.Remaining() / smallest) {
        detail = std::string("the count of ") + what + " (" + std::to_string(count) + ") is more than the file holds";
        return false;
    }
    return true;
}

bool ReadDiscTrackRecord(engine::CArchiveReader& in, CDiscTrack& t, std::string& detail) {
    int32_t count = 0;
    // The index count is bounded at 4 bytes per index, measured after the track length has been
    // read.
    if (!in.ReadInt32(t.length) || !ReadCount(in, 4, count, detail, "indices")) return false;
    t.indices.assign(static_cast<size_t>(count), 0);
    for (int32_t& length : t.indices) {
        if (!in.ReadInt32(length)) return false;
        if (length < 0) {
            detail = "an index has a negative length";
            return false;
        }
    }
    return in.ReadUInt32(t.flags) && in.ReadString(t.isrc);
}

}  // namespace

const char* LayoutKindName(int32_t kind) {
    switch (kind) {
    case kLayoutDataCD: return "data CD";
    case kLayoutAudioCD: return "audio CD";
    case kLayoutAdvancedCD: return "advanced CD";
    default: return "unknown";
    }
}

std::vector<uint8_t> SaveDataProject(const engine::COptionRecord& options, const CDataLayout& layout) {
    engine::CArchiveWriter out;
    // The layout counts the folders below the root; the file counts the root too.
    WriteHeader(out, options, kLayoutDataCD, static_cast<int32_t>(layout.FolderCount() + 1),
                static_cast<int32_t>(layout.FileCount()), layout.TotalSize(), layout.Capacity(), 0);
    // The record count, then each entry as WriteFileTrackRecord stores it; LoadProject reads them
    // back with ReadFileTrackRecord.
    out.WriteInt32(static_cast<int32_t>(layout.Entries().size()));
    for (const auto& entry : layout.Entries()) WriteFileTrackRecord(out, *entry);
    return out.Take();
}

std::vector<uint8_t> SaveTrackProject(const engine::COptionRecord& options, const CCDRDoc& doc) {
    engine::CArchiveWriter out;
    // Track layouts store 1 folder and 0 files; the signed quantities become unsigned 64-bit
    // values, which LoadProject clamps back to INT64_MAX.
    WriteHeader(out, options, doc.Kind(), 1, 0, static_cast<uint64_t>(doc.SpaceUsed()),
                static_cast<uint64_t>(doc.Capacity()), static_cast<uint64_t>(doc.SecondQuantity()));
    out.WriteInt32(static_cast<int32_t>(doc.Sources().size()));
    for (size_t i = 0; i < doc.Sources().size(); ++i)
        WriteTrackRecord(out, doc.Sources()[i], static_cast<int32_t>(i + 1));
    out.WriteInt32(static_cast<int32_t>(doc.DiscTracks().size()));
    for (const CDiscTrack& track : doc.DiscTracks()) WriteDiscTrackRecord(out, track);
    return out.Take();
}

ProjectLoadResult LoadProject(std::span<const uint8_t> bytes, LayoutPrompts* prompts, AudioProber prober) {
    ProjectLoadResult result;
    // Every refusal goes through here, so a refused load has no project, the kInvalidProjectFile
    // message and the reason as detail.
    const auto refuse = [&result](std::string detail) {
        result.project.reset();
        result.message = kInvalidProjectFile;
        result.detail = std::move(detail);
        return std::move(result);
    };
    // The size test comes first so memcmp never reads past a buffer shorter than the magic.
    if (bytes.size() < kMagicLength || std::memcmp(bytes.data(), kProjectMagic, kMagicLength) != 0)
        return refuse("it does not begin with the magic " + std::string(kProjectMagic));
    engine::CArchiveReader in(bytes.subspan(kMagicLength));
    auto project = std::make_unique<CProject>();
    if (!project->options.Load(in)) return refuse("its option record: " + in.Error());
    int32_t kind = 0, folders = 0, files = 0;
    uint64_t used = 0, capacity = 0, second = 0;
    if (!in.ReadInt32(kind) || !in.ReadInt32(folders) || !in.ReadInt32(files) || !in.ReadUInt64(used) ||
        !in.ReadUInt64(capacity) || !in.ReadUInt64(second))
        return refuse(in.Error());
    // The kind is checked before the cast to LayoutKind, and it decides which record list follows.
    if (kind != kLayoutDataCD && kind != kLayoutAudioCD && kind != kLayoutAdvancedCD)
        return refuse("unknown layout kind " + std::to_string(kind));
    project->kind = static_cast<LayoutKind>(kind);
    std::string detail;

    if (kind == kLayoutDataCD) {
        int32_t count = 0;
        // ReadCount leaves detail empty only when the count itself could not be read, hence the
        // fallback to the reader's error.
        if (!ReadCount(in, kSmallestFileTrackRecord, count, detail, "layout records"))
            return refuse(detail.empty() ? in.Error() : detail);
        std::vector<CFileTrack> records;
        // The check above bounds this, so a large stored count cannot reserve more than the file
        // could hold.
        records.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            auto record = ReadFileTrackRecord(in);
            if (!record) return refuse(in.Error());
            records.push_back(std::move(*record));
        }
        project->data = std::make_unique<CDataLayout>();
        project->data->SetCapacity(capacity);
        // The capacity is set before the records are restored; a refusal from RestoreRecords, such
        // as a broken folder tree, comes back through detail.
        if (!project->data->RestoreRecords(std::move(records), detail)) return refuse(detail);
    } else {
        int32_t count = 0;
        if (!ReadCount(in, kSmallestTrackRecord, count, detail, "sources"))
            return refuse(detail.empty() ? in.Error() : detail);
        // Sources are bounded at kSmallestTrackRecord bytes each; one negative length refuses the
        // whole file.
        std::vector<CTrack> sources(static_cast<size_t>(count));
        for (CTrack& source : sources) {
            if (!ReadTrackRecord(in, source)) return refuse(in.Error());
            if (source.length < 0) return refuse("a source has a negative length");
        }
        if (!ReadCount(in, kSmallestDiscTrackRecord, count, detail, "disc tracks"))
            return refuse(detail.empty() ? in.Error() : detail);
        std::vector<CDiscTrack> discTracks(static_cast<size_t>(count));
        for (CDiscTrack& track : discTracks)
            if (!ReadDiscTrackRecord(in, track, detail)) return refuse(detail.empty() ? in.Error() : detail);
        const WriteMode mode = project->options.discFormat == 1 ? kDiscAtOnce : kTrackAtOnce;
        project->tracks = std::make_unique<CCDRDoc>(project->kind, mode);
        CCDRDoc& doc = *project->tracks;
        // Prompts, prober, capacity and second quantity are set before RestoreLayout, so restored
        // sources meet the same capacity check and messages.
        doc.SetPrompts(prompts);
        doc.SetAudioProber(std::move(prober));
        // A stored value above INT64_MAX would turn negative in the cast; clamping keeps it, so
        // 2^63 becomes INT64_MAX.
        doc.SetCapacity(static_cast<int64_t>(capacity > INT64_MAX ? INT64_MAX : capacity));
        doc.SetSecondQuantity(static_cast<int64_t>(second > INT64_MAX ? INT64_MAX : second));
        doc.RestoreLayout(std::move(sources), std::move(discTracks));
        // Cleared after the restore, so the document starts unmodified whatever RestoreLayout set.
        doc.SetModified(false);
    }
    // The records must use every byte: any trailing bytes refuse the file, with their count as
    // detail.
    if (in.Remaining() != 0)
        return refuse(std::to_string(in.Remaining()) + " bytes follow the last record");
    result.project = std::move(project);
    return result;
}

}  // namespace vantrel::layout
