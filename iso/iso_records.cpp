// ISO 9660 number encodings and fixed descriptor parts.
#include "iso/iso_records.h"

#include <cstring>

namespace vantrel::iso {

void PutPadded(uint8_t* field, size_t width, std::string_view text) {
    // Text longer than the field is cut, shorter text is padded with spaces: "CD" in a 5-byte
    // field becomes "CD" and three spaces.
    const size_t n = text.size() < width ? text.size() : width;
    std::memcpy(field, text.data(), n);
    std::memset(field + n, ' ', width - n);
}

void PutRecordFields(uint8_t* r, const RecordFields& f, int8_t offset) {
    // Extended attribute length 0. Extent and data length go in both byte orders at 2 and 10, the
    // 7-byte date at 18, the flags at 25. File unit size and gap are 0, and volume sequence number
    // 1 is at 28.
    r[1] = 0;
    PutBoth32(r + 2, f.extent);
    PutBoth32(r + 10, f.dataLength);
    WriteDate7(r + 18, f.date, offset);
    r[25] = f.flags;
    r[26] = 0;
    r[27] = 0;
    PutBoth16(r + 28, 1);
}

void PutDescriptorHeader(uint8_t* s, uint8_t type) {
    s[0] = type;
    std::memcpy(s + 1, "CD001", 5);
    s[6] = 1;
}

void PutTerminator(uint8_t* s) { PutDescriptorHeader(s, 255); }

void PutRootRecord(uint8_t* r, uint32_t extent, uint32_t size, const CDateStamp& date,
                   int8_t offset) {
    // 34 bytes: the 33-byte base plus a one-byte identifier holding 0, the dot entry's name. Flags
    // 2 mark a directory.
    r[0] = 34;
    RecordFields f;
    f.extent = extent;
    f.dataLength = size;
    f.date = date;
    f.flags = 2;
    PutRecordFields(r, f, offset);
    r[32] = 1;
    r[33] = 0;
}

}  // namespace vantrel::iso
