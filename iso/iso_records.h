// Byte layouts of the ISO 9660 structures written into the primary hierarchy: number
// encodings, the primary descriptor, the terminator, path-table records and the fixed part
// of directory records.
#pragma once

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

// Directory record of 34 bytes for the root in a volume descriptor.
void PutRootRecord(uint8_t* field, uint32_t extent, uint32_t size, const CDateStamp& date,
                   int8_t offset);

}  // namespace vantrel::iso
