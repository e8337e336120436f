// CD image files: the record order of the file, the bounds a loaded file must keep, and the
// resolution of track file names against the image's folder.
#include "layout/cd_image_file.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "frame/archive.h"
#include "platform/output_files.h"

namespace vantrel::layout {

namespace {

// The magic's 18 characters without a terminating null: EncodeCdImage writes exactly these bytes
// and DecodeCdImage compares the same count.
constexpr size_t kMagicLength = 18;
// The fewest bytes a record takes (every string empty); a stored count is bounded by them.
constexpr size_t kSmallestTrackRecord = 12 * 4 + 4 + 1;
// Ten 32-bit fields (eight before the ISRC code, two after it) plus one byte for the empty ISRC
// string, 41 bytes; the track record above is twelve 32-bit fields, four address bytes and one
// string byte, 53 bytes.
constexpr size_t kSmallestItemRecord = 10 * 4 + 1;
// Image files are a few kilobytes; anything far larger is no image.
constexpr std::uintmax_t kLargestImageFile = 64u << 20;

// Characters a text takes in its fixed field: one per CP1252 byte or UTF-16 unit.
size_t FieldLength(const std::string& text) { return engine::Utf8ToUtf16(text).size(); }

// Measures in UTF-16 units, as the fixed fields did; only a failure touches `error`, giving for
// example "the description is longer than 80 characters".
bool CheckField(const std::string& text, size_t limit, const char* what, std::string& error) {
    if (FieldLength(text) <= limit) return true;
    error = std::string("the ") + what + " is longer than " + std::to_string(limit) + " characters";
    return false;
}

// Replaces only the first "%s", and not through printf, so a path holding '%' is inserted as it
// stands.
std::string WithPath(const char* format, const std::string& path) {
    std::string text = format;
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, path);
    return text;
}

// The write order here is the read order in ReadTrack: twelve 32-bit fields, the four address
// bytes, then the path; changing one without the other breaks every stored file.
void WriteTrack(engine::CArchiveWriter& out, const CImageTrack& t) {
    for (int32_t v : {t.trackNumber, t.trackType, t.start, t.length, t.blockSize, t.preEmphasis, t.fourChannels,
                      t.session, t.gapLength, t.sizeInBytes, t.reserved, t.sourceKind})
        out.WriteInt32(v);
    for (uint8_t b : t.unit.Serialize()) out.WriteByte(b);
    out.WriteString(t.sourcePath);
}

// Stops at the first failed read and leaves `t` partly filled; the caller then takes the reason
// from the reader's Error().
bool ReadTrack(engine::CArchiveReader& in, CImageTrack& t) {
    for (int32_t* v : {&t.trackNumber, &t.trackType, &t.start, &t.length, &t.blockSize, &t.preEmphasis,
                       &t.fourChannels, &t.session, &t.gapLength, &t.sizeInBytes, &t.reserved, &t.sourceKind})
        if (!in.ReadInt32(*v)) return false;
    std::array<uint8_t, 4> unit{};
    for (uint8_t& b : unit)
        if (!in.ReadByte(b)) return false;
    t.unit = devices::CSCSIAddress::Deserialize(unit);
    return in.ReadString(t.sourcePath);
}

void WriteItem(engine::CArchiveWriter& out, const CImageLayoutItem& e) {
    for (int32_t v : {e.kind, e.length, e.start, e.trackType, e.trackNumber, e.fourChannels, e.preEmphasis, e.hasIsrc})
        out.WriteInt32(v);
    out.WriteString(e.isrcCode);
    out.WriteInt32(e.isrcSerial);
    out.WriteInt32(e.indexNumber);
}

// Reads in WriteItem's order: the ISRC code sits between hasIsrc and isrcSerial, not at the end.
bool ReadItem(engine::CArchiveReader& in, CImageLayoutItem& e) {
    for (int32_t* v : {&e.kind, &e.length, &e.start, &e.trackType, &e.trackNumber, &e.fourChannels, &e.preEmphasis,
                       &e.hasIsrc})
        if (!in.ReadInt32(*v)) return false;
    return in.ReadString(e.isrcCode) && in.ReadInt32(e.isrcSerial) && in.ReadInt32(e.indexNumber);
}

// Runs before encoding and again after decoding, so the bounds a save enforces are the bounds a
// load demands; the first overlong text sets `error`.
bool CheckTexts(const CDiscImage& image, std::string& error) {
    if (!CheckField(image.description, kCdImageTextMax, "description", error) ||
        !CheckField(image.author, kCdImageTextMax, "author", error))
        return false;
    for (const CImageTrack& t : image.tracks)
        if (!CheckField(t.sourcePath, kCdImagePathMax, "path of a track file", error)) return false;
    for (const CImageLayoutItem& e : image.items)
        if (!CheckField(e.isrcCode, kCdImageIsrcCodeMax, "ISRC code of a layout item", error)) return false;
    return true;
}

// Bounds a stored count by the records the remaining bytes could hold, before any resize
// allocates. The division cannot overflow the way count * smallest could. Example: 530 bytes left
// and 53-byte track records allow at most 10 tracks, so a count of 11 or -1 is refused.
bool ReadCount(engine::CArchiveReader& in, int32_t count, size_t smallest, const char* what, std::string& error) {
    if (count >= 0 && static_cast<size_t>(count) <= in.Remaining() / smallest) return true;
    error = std::string("the count of ") + what + " (" + std::to_string(count) + ") is more than the file holds";
    return false;
}

}  // namespace

// Texts are checked before anything is encoded, so a refused image leaves `bytes` untouched.
bool EncodeCdImage(const CDiscImage& image, std::vector<uint8_t>& bytes, std::string& error) {
    if (!CheckTexts(image, error)) return false;
    engine::CArchiveWriter out;
    out.WriteBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kCdImageMagic), kMagicLength));
    out.WriteInt32(image.writeMode);
    out.WriteInt32(image.totalLength);
    out.WriteInt32(image.tocTrackCount);
    out.WriteInt32(static_cast<int32_t>(image.tracks.size()));
    out.WriteInt32(static_cast<int32_t>(image.items.size()));
    out.WriteString(image.description);
    out.WriteString(image.author);
    // The signed day count is stored as its unsigned bit pattern; DecodeCdImage casts it back to
    // int32.
    out.WriteUInt32(static_cast<uint32_t>(image.created.days));
    out.WriteUInt32(image.created.minutes);
    out.WriteUInt32(image.created.ticks);
    for (const CImageTrack& t : image.tracks) WriteTrack(out, t);
    for (const CImageLayoutItem& e : image.items) WriteItem(out, e);
    // All 100 session slots are written with no count in front; the reader reads the same fixed
    // number.
    for (int32_t type : image.sessionTypes) out.WriteInt32(type);
    out.WriteInt32(image.finalizeType);
    bytes = out.Take();
    return true;
}

std::unique_ptr<CDiscImage> DecodeCdImage(std::span<const uint8_t> bytes, std::string& error) {
    if (bytes.size() < kMagicLength || std::memcmp(bytes.data(), kCdImageMagic, kMagicLength) != 0) {
        error = "it does not start with " + std::string(kCdImageMagic);
        return nullptr;
    }
    // The reader starts after the magic, so counts are bounded by the bytes that follow it.
    engine::CArchiveReader in(bytes.subspan(kMagicLength));
    auto image = std::make_unique<CDiscImage>();
    int32_t track_count = 0, item_count = 0;
    uint32_t days = 0;
    // The && chain stops at the first failed read, leaving the reader's Error() describing it.
    const bool head = in.ReadInt32(image->writeMode) && in.ReadInt32(image->totalLength) &&
                      in.ReadInt32(image->tocTrackCount) && in.ReadInt32(track_count) && in.ReadInt32(item_count) &&
                      in.ReadString(image->description) && in.ReadString(image->author) && in.ReadUInt32(days) &&
                      in.ReadUInt32(image->created.minutes) && in.ReadUInt32(image->created.ticks);
    if (!head) {
        error = in.Error();
        return nullptr;
    }
    image->created.days = static_cast<int32_t>(days);
    // Each count is checked against the bytes left when its records begin: the item count is
    // checked only after all track records are read.
    if (!ReadCount(in, track_count, kSmallestTrackRecord, "track descriptors", error)) return nullptr;
    image->tracks.resize(static_cast<size_t>(track_count));
    for (CImageTrack& t : image->tracks)
        if (!ReadTrack(in, t)) {
            error = in.Error();
            return nullptr;
        }
    if (!ReadCount(in, item_count, kSmallestItemRecord, "layout items", error)) return nullptr;
    image->items.resize(static_cast<size_t>(item_count));
    for (CImageLayoutItem& e : image->items)
        if (!ReadItem(in, e)) {
            error = in.Error();
            return nullptr;
        }
    for (int32_t& type : image->sessionTypes)
        if (!in.ReadInt32(type)) {
            error = in.Error();
            return nullptr;
        }
    if (!in.ReadInt32(image->finalizeType)) {
        error = in.Error();
        return nullptr;
    }
    // Texts and names are checked only once the whole file is read, so a decode failure of either
    // kind returns no image.
    if (!CheckTexts(*image, error)) return nullptr;
    for (const CImageTrack& t : image->tracks)
        if (!IsContainedTrackName(t.sourcePath)) {
            error = "the track file name '" + t.sourcePath + "' leaves the image's folder";
            return nullptr;
        }
    return image;
}

// A name with a root name or root directory is refused, and so is any ".." component, even one
// like "a/../b" that would stay inside; an empty name passes.
bool IsContainedTrackName(const std::string& name) {
    const std::filesystem::path path(name);
    if (path.has_root_path()) return false;
    for (const auto& part : path)
        if (part == "..") return false;
    return true;
}

// Stored names pass IsContainedTrackName on load, so the result stays under the image's folder.
std::filesystem::path CCDImageFile::TrackPath(const CImageTrack& track) const {
    return path_.parent_path() / track.sourcePath;
}

// Dropping the description here is what makes Description() null after any failed Load; returning
// 1 lets Load return the call directly.
int CCDImageFile::Refuse(const char* format, const std::string& path, std::string detail) {
    image_.reset();
    message_ = WithPath(format, path);
    detail_ = std::move(detail);
    return 1;
}

// Encoding, staging, writing and committing failures all reach the shared message below, with the
// reason in Detail(); only a successful Commit returns 0.
int CCDImageFile::Save() {
    message_.clear();
    detail_.clear();
    std::vector<uint8_t> bytes;
    std::string error;
    if (!image_) error = "there is no disc description to write";
    else if (EncodeCdImage(*image_, bytes, error)) {
        platform::OutputFiles out;
        const auto staged = out.Add(path_, {}, error);
        if (staged) {
            std::ofstream file(*staged, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            file.close();
            // Checked after close so that a failed final flush also counts as a write error.
            if (!file) error = "the file cannot be written";
            else if (out.Commit(error)) return 0;
        }
    }
    message_ = WithPath(kCdImageWriteError, path_.string());
    detail_ = error;
    return 1;
}

int CCDImageFile::Load() {
    message_.clear();
    detail_.clear();
    image_.reset();
    const std::string shown = path_.string();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path_, ec)) return Refuse(kCdImageMissingFile, shown, {});
    // The size limit is checked before the whole file is read into memory.
    if (std::filesystem::file_size(path_, ec) > kLargestImageFile)
        return Refuse(kCdImageInvalid, shown, "it is larger than any CD image file");
    std::ifstream file(path_, std::ios::binary);
    if (!file) return Refuse(kCdImageMissingFile, shown, {});
    // The whole file is read at once; the size check above bounds this allocation.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string error;
    auto image = DecodeCdImage(bytes, error);
    if (!image) return Refuse(kCdImageInvalid, shown, error);
    // Only file-backed and audio-file tracks name a file on disk; tracks of other source kinds are
    // not checked.
    for (const CImageTrack& t : image->tracks) {
        if (t.sourceKind != kImageSourceFile && t.sourceKind != kImageSourceAudioFile) continue;
        std::ifstream track(TrackPath(t), std::ios::binary);
        // Opening a directory as a stream can succeed, so it is refused separately; the message
        // names the stored name, not the resolved path.
        if (!track || std::filesystem::is_directory(TrackPath(t), ec))
            return Refuse(kCdImageMissingTrack, t.sourcePath, {});
    }
    // The description is kept only after every track file was found, so a refused load never
    // leaves a partial image.
    image_ = std::move(image);
    return 0;
}

// Counts distinct session numbers, not the largest one: tracks in sessions 1, 1 and 3 give 2; no
// tracks give 0.
int CountImageSessions(const CDiscImage& image) {
    std::set<int32_t> sessions;
    for (const CImageTrack& t : image.tracks) sessions.insert(t.session);
    return static_cast<int>(sessions.size());
}

}  // namespace vantrel::layout
