// The archive encoding: string length forms, CP1252 versus Unicode strings, bounded reads.
#include <gtest/gtest.h>

#include "frame/archive.h"

namespace vantrel::engine {
namespace {

std::vector<uint8_t> StringBytes(const std::string& s) {
    CArchiveWriter w;
    w.WriteString(s);
    return w.Take();
}

// A string shorter than 255 bytes takes one length byte. 255 takes the escape 0xFF and then a
// 16-bit little-endian length (FF 00 is 255). 65534 is 0xFFFE, which as a 16-bit length would read
// as the Unicode marker, so it takes FF FF FF and then a 32-bit length (FE FF 00 00).
TEST(ArchiveString, LengthForms) {
    EXPECT_EQ(StringBytes("abc"), (std::vector<uint8_t>{3, 'a', 'b', 'c'}));
    auto b254 = StringBytes(std::string(254, 'a'));
    EXPECT_EQ(b254[0], 254);
    auto b255 = StringBytes(std::string(255, 'a'));
    EXPECT_EQ((std::vector<uint8_t>(b255.begin(), b255.begin() + 3)), (std::vector<uint8_t>{0xFF, 0xFF, 0x00}));
    auto b65534 = StringBytes(std::string(65534, 'a'));
    EXPECT_EQ((std::vector<uint8_t>(b65534.begin(), b65534.begin() + 7)),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}));
    // The boundary sizes on both sides of each form must read back whole, and Remaining() of zero
    // shows the reader consumed exactly the encoded bytes.
    for (size_t n : {0, 1, 254, 255, 65533, 65534, 70000}) {
        std::string s(n, 'q');
        auto bytes = StringBytes(s);
        CArchiveReader r(bytes);
        std::string back;
        ASSERT_TRUE(r.ReadString(back)) << n;
        EXPECT_EQ(back, s);
        EXPECT_EQ(r.Remaining(), 0u);
    }
}

TEST(ArchiveString, Cp1252WhenItFitsElseUnicode) {
    // "€é" fits CP1252 as 0x80 0xE9. "a日" does not, so it gets FF, the 0xFFFE marker, a length of
    // 2 UTF-16 units and then little-endian units: U+65E5 becomes E5 65.
    EXPECT_EQ(StringBytes("€é"), (std::vector<uint8_t>{2, 0x80, 0xE9}));
    EXPECT_EQ(StringBytes("a日"), (std::vector<uint8_t>{0xFF, 0xFE, 0xFF, 2, 'a', 0, 0xE5, 0x65}));
    for (std::string s : {"plain", "€‰Ÿ", "Ωmega", "😀 emoji"}) {
        auto bytes = StringBytes(s);
        CArchiveReader r(bytes);
        std::string back;
        ASSERT_TRUE(r.ReadString(back));
        EXPECT_EQ(back, s);
    }
}

TEST(ArchiveReader, BoundedReadsReportErrors) {
    struct Case { std::vector<uint8_t> bytes; };
    // The cases are a length past the data, lone or half escapes, a cut 32-bit length, a Unicode
    // length larger than its units, a second marker where a length belongs, and a huge 32-bit
    // length with no data.
    for (const Case& c : {Case{{5, 'a'}}, Case{{0xFF}}, Case{{0xFF, 0x10}}, Case{{0xFF, 0xFF, 0xFF, 1, 0, 0}},
                          Case{{0xFF, 0xFE, 0xFF, 3, 'a', 0}}, Case{{0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF, 0}},
                          Case{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}}) {
        CArchiveReader r(c.bytes);
        std::string s;
        EXPECT_FALSE(r.ReadString(s));
        EXPECT_FALSE(r.Ok());
        int32_t v;
        EXPECT_FALSE(r.ReadInt32(v)) << "a failed reader stays failed";
    }
    // Three bytes cannot supply a 32-bit integer.
    std::vector<uint8_t> three{1, 2, 3};
    CArchiveReader r(three);
    int32_t v;
    EXPECT_FALSE(r.ReadInt32(v));
}

TEST(ArchiveTime, ThirtyTwoBits) {
    CArchiveWriter w;
    // Times are four little-endian bytes, so 0x12345678 becomes 78 56 34 12. The expectation shows
    // -5 stored as four zero bytes.
    w.WriteTime(0x12345678);
    w.WriteTime(-5);
    EXPECT_EQ(w.Bytes(), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0}));
    CArchiveReader r(w.Bytes());
    int64_t t;
    ASSERT_TRUE(r.ReadTime(t));
    EXPECT_EQ(t, 0x12345678);
}

}  // namespace
}  // namespace vantrel::engine
