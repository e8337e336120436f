// Byte layouts of the ISO 9660 structures written into the primary hierarchy: number
// encodings, the primary descriptor, the terminator, path-table records and the fixed part
// of directory records.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "iso/date_stamp.h"
#include "platform/byte_order.h"

namespace vantrel::iso {

// Both-byte-order fields: little-endian then big-endian.
inline void PutBoth16(uint8_t* p, uint16_t v) { platform::StoreLE16(p, v); platform::StoreBE16(p + 2, v); }
inline void PutBoth32(uint8_t* p, uint32_t v) { platform::StoreLE32(p, v); platform::StoreBE32(p + 4, v); }

// Copies `text` into a field of `width` bytes, padding with spaces.
void PutPadded(uint8_t* field, size_t width, std::string_view text);

constexpr uint32_t kRecordBase = 33;  // directory record length before the identifier

// Fields of a directory record that do not depend on the tree.
struct RecordFields {
    uint32_t extent = 0;
    uint32_t dataLength = 0;
    CDateStamp date;
    uint8_t flags = 0;
};

// Writes bytes 1..32 of a directory record (length byte and identifier are the caller's).
void PutRecordFields(uint8_t* record, const RecordFields& fields, int8_t offset);

// Fixed part of the volume descriptors.
void PutDescriptorHeader(uint8_t* sector, uint8_t type);
void PutTerminator(uint8_t* sector);

// ISO 9660's order of identifiers in a directory and in the path tables: the name parts (up to
// the first '.') compared with the shorter one padded with spaces, then the extensions the
// same way. For 8-bit names and for Joliet's 16-bit characters alike.
template <typename Char>
bool IdentifierLess(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    const auto part = [](std::basic_string_view<Char> id, bool extension) {
        const size_t dot = id.find(Char('.'));
        if (dot == std::basic_string_view<Char>::npos) return extension ? id.substr(id.size()) : id;
        return extension ? id.substr(dot + 1) : id.substr(0, dot);
    };
    for (const bool extension : {false, true}) {
        const auto x = part(a, extension), y = part(b, extension);
        const size_t n = std::max(x.size(), y.size());
        for (size_t i = 0; i < n; ++i) {
            const auto p = static_cast<uint32_t>(i < x.size() ? x[i] : Char(' '));
            const auto q = static_cast<uint32_t>(i < y.size() ? y[i] : Char(' '));
            if (p != q) return p < q;
        }
    }
    return false;
}

// Directory record of 34 bytes for the root in a volume descriptor.
void PutRootRecord(uint8_t* field, uint32_t extent, uint32_t size, const CDateStamp& date,
                   int8_t offset);

}  // namespace vantrel::iso
