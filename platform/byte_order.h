// Loads and stores of little- and big-endian integers at any address, for every on-disc,
// on-file and on-the-wire layout of the tree (command blocks, replies, headers, samples).
// The value is copied as a whole and swapped only when the machine's own order differs.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>

namespace vantrel::platform {

template <std::unsigned_integral T>
constexpr T ByteSwap(T value) {
    T out = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out = static_cast<T>((out << 8) | (value & 0xFF));
        value = static_cast<T>(value >> 8);
    }
    return out;
}

template <std::unsigned_integral T, std::endian Order>
T Load(const void* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return std::endian::native == Order ? value : ByteSwap(value);
}

template <std::endian Order, std::unsigned_integral T>
void Store(void* p, T value) {
    if (std::endian::native != Order) value = ByteSwap(value);
    std::memcpy(p, &value, sizeof value);
}

inline uint16_t LoadLE16(const void* p) { return Load<uint16_t, std::endian::little>(p); }
inline uint32_t LoadLE32(const void* p) { return Load<uint32_t, std::endian::little>(p); }
inline uint64_t LoadLE64(const void* p) { return Load<uint64_t, std::endian::little>(p); }
inline uint16_t LoadBE16(const void* p) { return Load<uint16_t, std::endian::big>(p); }
inline uint32_t LoadBE32(const void* p) { return Load<uint32_t, std::endian::big>(p); }
inline void StoreLE16(void* p, uint16_t v) { Store<std::endian::little>(p, v); }
inline void StoreLE32(void* p, uint32_t v) { Store<std::endian::little>(p, v); }
inline void StoreLE64(void* p, uint64_t v) { Store<std::endian::little>(p, v); }
inline void StoreBE16(void* p, uint16_t v) { Store<std::endian::big>(p, v); }
inline void StoreBE32(void* p, uint32_t v) { Store<std::endian::big>(p, v); }

// The three-byte big-endian fields of command blocks and mode pages.
inline uint32_t LoadBE24(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return (uint32_t{b[0]} << 16) | LoadBE16(b + 1);
}
inline void StoreBE24(void* p, uint32_t v) {
    auto* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v >> 16);
    StoreBE16(b + 1, static_cast<uint16_t>(v));
}

}  // namespace vantrel::platform
