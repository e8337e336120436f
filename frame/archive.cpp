// Archive encoding: integers, strings in CP1252 or UTF-16, 32-bit times. Reads are bounded.
#include "frame/archive.h"

#include <algorithm>
#include <limits>

#include "platform/byte_order.h"
#include "platform/utf8.h"

namespace vantrel::engine {
namespace {

// Code points of CP1252 bytes 0x80..0x9F (the five unused bytes map to the C1 controls).
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Code points of UTF-8 text; each malformed stretch becomes U+FFFD.
std::u32string CodePoints(std::string_view utf8) {
    // DecodeUtf8 gives each character's code point and its byte length, and the loop advances by
    // that length.
    std::u32string out;
    for (size_t at = 0; at < utf8.size();) {
        const platform::Utf8Char c = platform::DecodeUtf8(utf8, at);
        out.push_back(c.code);
        at += c.length;
    }
    return out;
}

}  // namespace

std::optional<std::string> EncodeCp1252(std::string_view utf8) {
    std::string out;
    for (char32_t cp : CodePoints(utf8)) {
        // ASCII and U+00A0 to U+00FF are the same numbers as bytes. Everything else must appear in
        // the table of 0x80 to 0x9F.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        auto it = std::find(std::begin(kCp1252High), std::end(kCp1252High), cp);
        // A single code point CP1252 lacks makes the whole string fail, and WriteString then
        // stores it as UTF-16.
        if (it == std::end(kCp1252High)) return std::nullopt;
        // The table index gives the byte: the entry at index 5 becomes byte 0x85.
        out.push_back(static_cast<char>(0x80 + (it - std::begin(kCp1252High))));
    }
    return out;
}

std::string DecodeCp1252(std::string_view bytes) {
    std::string out;
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        // Only bytes 0x80 to 0x9F go through the table; every other byte is its own code point.
        platform::AppendUtf8(out, c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c);
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    for (char32_t cp : CodePoints(utf8)) {
        // Code points above the 16-bit range become a surrogate pair. For U+1F600, subtracting
        // 0x10000 leaves 0xF600. Its top bits 0x3D give 0xD83D and its low ten bits 0x200 give
        // 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        // A high surrogate is combined only when a low surrogate follows. 0xD83D then 0xDE00 gives
        // 0x10000 + (0x3D << 10) + 0x200, which is U+1F600.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        }
        platform::AppendUtf8(out, cp);  // an unpaired surrogate becomes U+FFFD
    }
    return out;
}

// ---------------------------------------------------------------- writer

void CArchiveWriter::WriteByte(uint8_t value) { bytes_.push_back(value); }

void CArchiveWriter::WriteInt16(int16_t value) {
    // The vector grows first and the value is stored little-endian into the two new bytes.
    bytes_.resize(bytes_.size() + 2);
    platform::StoreLE16(bytes_.data() + bytes_.size() - 2, static_cast<uint16_t>(value));
}

void CArchiveWriter::WriteUInt32(uint32_t value) {
    bytes_.resize(bytes_.size() + 4);
    platform::StoreLE32(bytes_.data() + bytes_.size() - 4, value);
}

void CArchiveWriter::WriteInt32(int32_t value) { WriteUInt32(static_cast<uint32_t>(value)); }

void CArchiveWriter::WriteUInt64(uint64_t value) {
    // The low word is written first, the order ReadUInt64 expects.
    WriteUInt32(static_cast<uint32_t>(value));
    WriteUInt32(static_cast<uint32_t>(value >> 32));
}

void CArchiveWriter::WriteBytes(std::span<const uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

// 0xFF, 0xFFFE and 0xFFFF are reserved as markers, so there are three forms. 200 is the single
// byte C8. 300 is FF 2C 01. From 0xFFFE up, the form is FF FF FF followed by four little-endian
// bytes.
void CArchiveWriter::WriteLength(uint32_t length) {
    if (length < 0xFF) {
        WriteByte(static_cast<uint8_t>(length));
    } else if (length < 0xFFFE) {
        WriteByte(0xFF);
        WriteInt16(static_cast<int16_t>(length));
    } else {
        WriteByte(0xFF);
        WriteInt16(static_cast<int16_t>(0xFFFF));
        WriteUInt32(length);
    }
}

void CArchiveWriter::WriteString(std::string_view utf8) {
    // A string that fits CP1252 has its length counted in bytes, then the bytes themselves.
    if (auto narrow = EncodeCp1252(utf8)) {
        WriteLength(static_cast<uint32_t>(narrow->size()));
        bytes_.insert(bytes_.end(), narrow->begin(), narrow->end());
        return;
    }
    std::u16string wide = Utf8ToUtf16(utf8);
    // The bytes FF FE FF mark a UTF-16 string. The length that follows counts 16-bit units, so a
    // surrogate pair counts as two.
    WriteByte(0xFF);
    WriteInt16(static_cast<int16_t>(0xFFFE));
    WriteLength(static_cast<uint32_t>(wide.size()));
    for (char16_t c : wide) WriteInt16(static_cast<int16_t>(c));
}

void CArchiveWriter::WriteTime(int64_t seconds) {
    // Negative times store 0, and times past the 32-bit range store 0xFFFFFFFF. The format keeps
    // only unsigned 32-bit seconds.
    WriteUInt32(static_cast<uint32_t>(std::clamp<int64_t>(seconds, 0, std::numeric_limits<uint32_t>::max())));
}

// ---------------------------------------------------------------- reader

bool CArchiveReader::Need(size_t count, const char* what) {
    // The first error sticks: every later read fails without moving the position, and the first
    // message with its offset is kept.
    if (!error_.empty()) return false;
    if (count > Remaining()) {
        error_ = std::string("archive ends inside ") + what + " at offset " + std::to_string(position_);
        return false;
    }
    return true;
}

bool CArchiveReader::ReadByte(uint8_t& value) {
    if (!Need(1, "a byte")) return false;
    value = bytes_[position_++];
    return true;
}

bool CArchiveReader::ReadInt16(int16_t& value) {
    if (!Need(2, "a 16-bit value")) return false;
    value = static_cast<int16_t>(platform::LoadLE16(bytes_.data() + position_));
    position_ += 2;
    return true;
}

bool CArchiveReader::ReadUInt32(uint32_t& value) {
    if (!Need(4, "a 32-bit value")) return false;
    value = platform::LoadLE32(bytes_.data() + position_);
    position_ += 4;
    return true;
}

bool CArchiveReader::ReadInt32(int32_t& value) {
    uint32_t v;
    if (!ReadUInt32(v)) return false;
    value = static_cast<int32_t>(v);
    return true;
}

bool CArchiveReader::ReadUInt64(uint64_t& value) {
    uint32_t low = 0, high = 0;
    if (!ReadUInt32(low) || !ReadUInt32(high)) return false;
    value = (uint64_t{high} << 32) | low;
    return true;
}

bool CArchiveReader::ReadBytes(size_t count, std::vector<uint8_t>& out) {
    if (!Need(count, "a block")) return false;
    out.assign(bytes_.begin() + position_, bytes_.begin() + position_ + count);
    position_ += count;
    return true;
}

bool CArchiveReader::ReadLength(uint32_t& length, bool& unicode) {
    unicode = false;
    // The first pass may meet the Unicode marker, and the second must then find a real length. A
    // second marker falls through to the length error.
    for (int pass = 0; pass < 2; ++pass) {
        uint8_t b;
        if (!ReadByte(b)) return false;
        if (b < 0xFF) {
            length = b;
            return true;
        }
        int16_t w16;
        if (!ReadInt16(w16)) return false;
        uint16_t w = static_cast<uint16_t>(w16);
        if (w == 0xFFFE) {
            if (unicode) break;  // the Unicode marker only once
            unicode = true;
            continue;
        }
        if (w < 0xFFFF) {
            length = w;
            return true;
        }
        // Byte 0xFF followed by 0xFFFF means a full 32-bit length comes next.
        return ReadUInt32(length);
    }
    // A failed read has already set its own message; this one covers only the repeated marker.
    if (error_.empty()) error_ = "bad string length at offset " + std::to_string(position_);
    return false;
}

bool CArchiveReader::ReadString(std::string& utf8) {
    uint32_t length;
    bool unicode;
    if (!ReadLength(length, unicode)) return false;
    if (!unicode) {
        if (!Need(length, "a string")) return false;
        // Here the length counts CP1252 bytes, and each byte is turned back into UTF-8.
        utf8 = DecodeCp1252(std::string_view(reinterpret_cast<const char*>(bytes_.data() + position_), length));
        position_ += length;
        return true;
    }
    // A count that cannot fit in the remaining bytes is rejected before it is doubled into a byte
    // count.
    if (length > Remaining() / 2 || !Need(static_cast<size_t>(length) * 2, "a string")) {
        if (error_.empty()) error_ = "archive ends inside a string at offset " + std::to_string(position_);
        return false;
    }
    std::u16string wide(length, u'\0');
    for (uint32_t i = 0; i < length; ++i)
        wide[i] = static_cast<char16_t>(platform::LoadLE16(bytes_.data() + position_ + 2 * i));
    position_ += static_cast<size_t>(length) * 2;
    utf8 = Utf16ToUtf8(wide);
    return true;
}

bool CArchiveReader::ReadTime(int64_t& seconds) {
    uint32_t v;
    if (!ReadUInt32(v)) return false;
    // The value is zero-extended, so a read time is never negative. This is the range WriteTime
    // clamps to.
    seconds = v;
    return true;
}

}  // namespace vantrel::engine
