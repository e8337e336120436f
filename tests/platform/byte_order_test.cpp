// Loads and stores of each width and order at an unaligned address.
#include "platform/byte_order.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace vantrel::platform {
namespace {

TEST(ByteOrder, EachWidthAndOrder) {
    // One buffer 01 02 03 04 05 06 07 08 read from offset 1, so no load is aligned.
    std::array<uint8_t, 9> bytes{0xEE, 1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t* at = bytes.data() + 1;
    EXPECT_EQ(LoadLE16(at), 0x0201u);
    EXPECT_EQ(LoadBE16(at), 0x0102u);
    EXPECT_EQ(LoadBE24(at), 0x010203u);
    EXPECT_EQ(LoadLE32(at), 0x04030201u);
    EXPECT_EQ(LoadBE32(at), 0x01020304u);
    EXPECT_EQ(LoadLE64(at), 0x0807060504030201ull);

    struct Case {
        const char* name;
        void (*store)(uint8_t*);
        std::array<uint8_t, 9> expected;
    };
    // Each store writes at offset 1 of a zeroed buffer, so out[0] and every byte past the width
    // must stay 0. BE24 keeps only the low 24 bits of 0xFFA1B2C3 and writes A1 B2 C3, dropping the
    // FF.
    const Case cases[] = {
        {"LE16", [](uint8_t* p) { StoreLE16(p, 0xA1B2); }, {0, 0xB2, 0xA1, 0, 0, 0, 0, 0, 0}},
        {"BE16", [](uint8_t* p) { StoreBE16(p, 0xA1B2); }, {0, 0xA1, 0xB2, 0, 0, 0, 0, 0, 0}},
        {"BE24", [](uint8_t* p) { StoreBE24(p, 0xFFA1B2C3); }, {0, 0xA1, 0xB2, 0xC3, 0, 0, 0, 0, 0}},
        {"LE32", [](uint8_t* p) { StoreLE32(p, 0xA1B2C3D4); }, {0, 0xD4, 0xC3, 0xB2, 0xA1, 0, 0, 0, 0}},
        {"BE32", [](uint8_t* p) { StoreBE32(p, 0xA1B2C3D4); }, {0, 0xA1, 0xB2, 0xC3, 0xD4, 0, 0, 0, 0}},
        {"LE64", [](uint8_t* p) { StoreLE64(p, 0x0102030405060708ull); }, {0, 8, 7, 6, 5, 4, 3, 2, 1}},
    };
    for (const auto& c : cases) {
        std::array<uint8_t, 9> out{};
        c.store(out.data() + 1);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace vantrel::platform
