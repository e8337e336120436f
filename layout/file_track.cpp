// Times and the archive record of a data layout entry.
#include "layout/file_track.h"

namespace vantrel::layout {

namespace {
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;  // 100 ns units since 1601

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutText(std::vector<uint8_t>& out, const std::string& text) {
    const size_t n = text.size();
    if (n < 0xFF) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (n < 0xFFFE) {
        out.push_back(0xFF);
        out.push_back(static_cast<uint8_t>(n));
        out.push_back(static_cast<uint8_t>(n >> 8));
    } else {
        out.push_back(0xFF);
        out.push_back(0xFF);
        out.push_back(0xFF);
        Put32(out, static_cast<uint32_t>(n));
    }
    out.insert(out.end(), text.begin(), text.end());
}

struct Reader {
    std::span<const uint8_t> bytes;
    size_t& at;
    bool ok = true;

    uint32_t U32() {
        if (!ok || at > bytes.size() || bytes.size() - at < 4) {
            ok = false;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(bytes[at + i]) << (8 * i);
        at += 4;
        return v;
    }
    uint32_t U8() {
        if (!ok || at >= bytes.size()) {
            ok = false;
            return 0;
        }
        return bytes[at++];
    }
    uint32_t U16() {
        const uint32_t lo = U8();
        return lo | (U8() << 8);
    }
    std::string Text() {
        uint32_t n = U8();
        if (n == 0xFF) {
            n = U16();
            if (n == 0xFFFF) n = U32();
        }
        if (!ok || n > bytes.size() - at) {
            ok = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(bytes.data() + at), n);
        at += n;
        return s;
    }
    uint64_t FileTime() {
        const uint64_t lo = U32();
        return lo | (uint64_t(U32()) << 32);
    }
};
}  // namespace

uint64_t FileTimeFromUnix(std::time_t seconds, long nanoseconds) {
    const int64_t ticks = int64_t(seconds) * 10000000 + nanoseconds / 100;
    return static_cast<uint64_t>(ticks + int64_t(kUnixEpochAsFileTime));
}

std::time_t UnixFromFileTime(uint64_t fileTime) {
    return static_cast<std::time_t>((int64_t(fileTime) - int64_t(kUnixEpochAsFileTime)) / 10000000);
}

void WriteFileTrackRecord(std::vector<uint8_t>& out, const CFileTrack& e) {
    Put32(out, e.entryFlag);
    Put32(out, e.size);
    PutText(out, e.diskName);
    PutText(out, e.layoutName);
    PutText(out, e.sourceFolder);
    Put32(out, e.attributes);
    Put32(out, e.id);
    Put32(out, e.parentId);
    Put32(out, static_cast<uint32_t>(e.date));
    Put32(out, static_cast<uint32_t>(e.created));
    Put32(out, static_cast<uint32_t>(e.created >> 32));
    Put32(out, static_cast<uint32_t>(e.accessed));
    Put32(out, static_cast<uint32_t>(e.accessed >> 32));
    Put32(out, static_cast<uint32_t>(e.written));
    Put32(out, static_cast<uint32_t>(e.written >> 32));
    PutText(out, e.isoName);
    PutText(out, e.rockRidgeName);
    PutText(out, e.jolietName);
}

std::optional<CFileTrack> ReadFileTrackRecord(std::span<const uint8_t> bytes, size_t& offset) {
    size_t at = offset;
    Reader r{bytes, at};
    CFileTrack e;
    e.entryFlag = r.U32();
    e.size = r.U32();
    e.diskName = r.Text();
    e.layoutName = r.Text();
    e.sourceFolder = r.Text();
    e.attributes = r.U32();
    e.id = r.U32();
    e.parentId = r.U32();
    e.date = static_cast<std::time_t>(r.U32());
    e.created = r.FileTime();
    e.accessed = r.FileTime();
    e.written = r.FileTime();
    e.isoName = r.Text();
    e.rockRidgeName = r.Text();
    e.jolietName = r.Text();
    if (!r.ok) return std::nullopt;
    offset = at;
    return e;
}

}  // namespace vantrel::layout
