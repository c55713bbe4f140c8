/*
 * Checks strict hex parsing and the reading of 32-bit little-endian words.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/base/Bytes.h"

namespace mica {
namespace {

TEST(BytesTest, HexTextToBytes)
{
    const struct {
        const char* text;
        bool valid;
        std::string bytes;
    } cases[] = {
        {"", true, ""},
        {"00ff7F", true, std::string("\x00\xff\x7f", 3)},
        {"4be1A07C", true, "\x4b\xe1\xa0\x7c"},
        {"abc", false, "kept"},
        {"0g", false, "kept"},
        {"00 11", false, "kept"},
        {"-1", false, "kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Rejected text must leave this earlier content in place.
        std::string bytes = "kept";
        EXPECT_EQ(hexToBytes(c.text, bytes), c.valid);
        EXPECT_EQ(bytes, c.bytes);
    }
}

TEST(BytesTest, LittleEndianWords)
{
    const unsigned char bytes[] = {0x51, 0x52, 0x56, 0x4A, 0xFF};
    EXPECT_EQ(readLE32(bytes), 0x4A565251u);
    // Starts at an odd offset: 52 56 4A FF reads as 0xFF4A5652.
    EXPECT_EQ(readLE32(bytes + 1), 0xFF4A5652u);
}

} // namespace
} // namespace mica
