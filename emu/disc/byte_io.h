// Little-endian byte writer and bounded reader for the virtual disc file's records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/byte_order.h"

namespace vantrel::emu {

// Appends each value to the end of one growing vector in call order, with no padding, and stores
// multibyte values least significant byte first. U16(0x1234) therefore adds 34 12.
class ByteWriter {
public:
    void U8(std::uint8_t v) { m_bytes.push_back(v); }
    void U16(std::uint16_t v) { platform::StoreLE16(Grow(2), v); }
    void U32(std::uint32_t v) { platform::StoreLE32(Grow(4), v); }
    // The bit pattern is kept, so -1 is stored as FF FF FF FF and I32 on ByteReader turns it back
    // into -1.
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void U64(std::uint64_t v) { platform::StoreLE64(Grow(8), v); }
    void Bytes(const std::uint8_t* p, std::size_t n) { m_bytes.insert(m_bytes.end(), p, p + n); }
    // A string of at most 255 bytes, led by its length.
    void String8(const std::string& s) {
        // Longer strings are cut to their first 255 bytes so that the length fits the one-byte
        // prefix. A 300-byte name reads back as its first 255 bytes.
        const std::size_t n = s.size() > 255 ? 255 : s.size();
        U8(static_cast<std::uint8_t>(n));
        Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), n);
    }
    std::vector<std::uint8_t> Take() { return std::move(m_bytes); }

private:
    std::uint8_t* Grow(std::size_t n) {
        m_bytes.resize(m_bytes.size() + n);
        // The pointer is taken after the resize, because resizing may move the storage. It points
        // at the n new bytes at the end.
        return m_bytes.data() + m_bytes.size() - n;
    }
    std::vector<std::uint8_t> m_bytes;
};

// Every read checks the remaining length; a failed read leaves the reader failed.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool U8(std::uint8_t& v) {
        const std::uint8_t* p = Take(1);
        if (p != nullptr) v = *p;
        return p != nullptr;
    }
    bool U16(std::uint16_t& v) {
        const std::uint8_t* p = Take(2);
        if (p != nullptr) v = platform::LoadLE16(p);
        return p != nullptr;
    }
    bool U32(std::uint32_t& v) {
        const std::uint8_t* p = Take(4);
        if (p != nullptr) v = platform::LoadLE32(p);
        return p != nullptr;
    }
    bool I32(std::int32_t& v) {
        std::uint32_t x = 0;
        if (!U32(x)) return false;
        v = static_cast<std::int32_t>(x);
        return true;
    }
    bool U64(std::uint64_t& v) {
        const std::uint8_t* p = Take(8);
        if (p != nullptr) v = platform::LoadLE64(p);
        return p != nullptr;
    }
    bool Bytes(std::uint8_t* out, std::size_t n) {
        // Testing m_size - m_pos < n rather than m_pos + n > m_size means a huge n cannot wrap
        // around. m_pos never passes m_size, so the subtraction never wraps either. The assignment
        // both marks the reader failed and returns false.
        if (!m_ok || m_size - m_pos < n) return m_ok = false;
        std::memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return true;
    }
    bool String8(std::string& s) {
        std::uint8_t n = 0;
        if (!U8(n)) return false;
        s.resize(n);
        // The string is sized first so that Bytes copies straight into its storage. If fewer than
        // n bytes remain, the reader fails.
        return Bytes(reinterpret_cast<std::uint8_t*>(s.data()), n);
    }
    bool Skip(std::size_t n) {
        if (!m_ok || m_size - m_pos < n) return m_ok = false;
        m_pos += n;
        return true;
    }
    // Lets a caller check that a record was read to exactly its last byte. A failed reader is
    // never at its end.
    bool AtEnd() const { return m_ok && m_pos == m_size; }
    bool ok() const { return m_ok; }

private:
    // The next n bytes, or null (and the reader failed) when fewer remain.
    const std::uint8_t* Take(std::size_t n) {
        // Once a read fails, every later read fails too. A caller can run a whole series of reads
        // and check ok() once.
        if (!m_ok || m_size - m_pos < n) {
            m_ok = false;
            return nullptr;
        }
        m_pos += n;
        return m_data + m_pos - n;
    }
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

}  // namespace vantrel::emu
