// Our reader and writer of the class library's archive encoding used by project and image
// files: little-endian integers, length-prefixed strings (one byte below 255; else 0xFF and a
// 16-bit length below 65534; else 0xFF, 0xFFFF and a 32-bit length), 32-bit times.
//
// Text is UTF-8 in memory. A string is written in CP1252 when every character fits, else in the
// archive's Unicode form (0xFF, 0xFFFE, then the length prefix counting UTF-16 units, then
// UTF-16LE), so that no name is lost. Both forms are read. Every read is bounded by the data
// left; a failed read leaves the reader failed and every later read fails too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::engine {

class CArchiveWriter {
public:
    void WriteByte(uint8_t value);
    void WriteInt16(int16_t value);
    void WriteInt32(int32_t value);
    void WriteUInt32(uint32_t value);
    // 8 bytes, least significant first (64-bit sizes, FILETIME values).
    void WriteUInt64(uint64_t value);
    void WriteBytes(std::span<const uint8_t> bytes);
    void WriteString(std::string_view utf8);
    // Seconds since 1 January 1970 UTC, stored in 32 bits (clamped to what fits).
    void WriteTime(int64_t seconds);

    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    std::vector<uint8_t> Take() { return std::move(bytes_); }

private:
    void WriteLength(uint32_t length);
    std::vector<uint8_t> bytes_;
};

class CArchiveReader {
public:
    explicit CArchiveReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool ReadByte(uint8_t& value);
    bool ReadInt16(int16_t& value);
    bool ReadInt32(int32_t& value);
    bool ReadUInt32(uint32_t& value);
    bool ReadUInt64(uint64_t& value);
    bool ReadBytes(size_t count, std::vector<uint8_t>& out);
    bool ReadString(std::string& utf8);
    bool ReadTime(int64_t& seconds);

    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    size_t Position() const { return position_; }
    size_t Remaining() const { return bytes_.size() - position_; }

private:
    bool Need(size_t count, const char* what);
    bool ReadLength(uint32_t& length, bool& unicode);
    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
    std::string error_;
};

// CP1252 conversions. EncodeCp1252 gives none when a character has no CP1252 byte.
std::optional<std::string> EncodeCp1252(std::string_view utf8);
std::string DecodeCp1252(std::string_view bytes);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace vantrel::engine
