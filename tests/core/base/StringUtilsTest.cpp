/*
 * Checks the conversions between UTF-8 and UTF-16 and the small character helpers built around
 * them. Most tests walk a table of named cases, and SCOPED_TRACE puts the case into a failure
 * message. The two directions treat their output differently on bad input: UTF8ToUTF16 leaves it
 * as it was, UTF16ToUTF8 empties it. The character count uses 0 both for empty and for malformed
 * text, so a caller cannot tell these apart by the count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/StringUtils.h"

namespace mica {
namespace {

TEST(StringUtilsTest, UTF8RoundTrips)
{
    // The cases sit on the edges of the encoded lengths and of the surrogate range. For example,
    // F0 9F 98 80 is U+1F600, which takes the two units D83D DE00, while U+D7FF and U+E000 on
    // either side of the surrogates stay single units.
    const struct {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"ascii", "abc", u"abc"},
        {"two-byte", "\xC3\xA9", u"\u00E9"},
        {"three-byte", "\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},
        {"four-byte pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"last before surrogates", "\xED\x9F\xBF", u"\uD7FF"},
        {"first after surrogates", "\xEE\x80\x80", u"\uE000"},
        {"mixed", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z", u"a\u00E9\u4E2D\U0001F600z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string utf16;
        ASSERT_TRUE(StringUtils::UTF8ToUTF16(c.utf8, utf16));
        EXPECT_EQ(utf16, c.utf16);
        std::string utf8;
        // Feeds the converted text back, not the expected one, so the case proves that nothing is
        // lost on the way there and back.
        ASSERT_TRUE(StringUtils::UTF16ToUTF8(utf16, utf8));
        EXPECT_EQ(utf8, c.utf8);
    }
}

TEST(StringUtilsTest, InvalidUTF8IsRefusedAndOutputKept)
{
    // Overlong forms spell a code point with more bytes than it needs: C0 AF, E0 80 AF and F0 80
    // 80 AF would each decode to 2F, the slash. ED A0 80 would give the surrogate D800, and F4 90
    // 80 80 would give 110000, one past the last code point.
    const struct {
        const char* name;
        std::string utf8;
    } cases[] = {
        {"lone continuation", "\x80"},
        {"continuation after text", "ab\xBF"},
        {"truncated two-byte", "a\xC3"},
        {"truncated four-byte", "\xF0\x9F\x98"},
        {"bad continuation", "\xE4\x41\xAD"},
        {"overlong two-byte", "\xC0\xAF"},
        {"overlong three-byte", "\xE0\x80\xAF"},
        {"overlong four-byte", "\xF0\x80\x80\xAF"},
        {"encoded surrogate", "\xED\xA0\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"},
        {"five-byte lead", "\xF8\x88\x80\x80\x80"},
        {"byte FF", "\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with text in it so that a partial result shows: "ab\xBF" must not leave "ab"
        // behind.
        std::u16string out = u"kept";
        EXPECT_FALSE(StringUtils::UTF8ToUTF16(c.utf8, out));
        EXPECT_EQ(out, u"kept");
        EXPECT_EQ(StringUtils::getCharacterCountInUTF8String(c.utf8), 0);
    }
}

// Empty input is a success that clears the old output, unlike malformed input, which keeps it. The
// text with a zero byte is built with an explicit length, because a plain C string would already
// end at that byte.
TEST(StringUtilsTest, UTF8ToUTF16EdgeInputs)
{
    std::u16string out = u"old";
    EXPECT_TRUE(StringUtils::UTF8ToUTF16("", out));
    EXPECT_TRUE(out.empty());

    // An encoded U+0000 ends the result.
    EXPECT_TRUE(StringUtils::UTF8ToUTF16(std::string("ab\0cd", 5), out));
    EXPECT_EQ(out, u"ab");
}

TEST(StringUtilsTest, UTF16ToUTF8Marks)
{
    // A leading FFFE marks text whose units have their bytes swapped. The mark is dropped and the
    // rest swapped back: 6100 becomes 0061, "a", and 2D4E becomes 4E2D, written as E4 B8 AD.
    const struct {
        const char* name;
        std::u16string utf16;
        std::string utf8;
    } cases[] = {
        {"byte-order mark skipped", u"\uFEFFab", "ab"},
        {"swapped input", std::u16string{char16_t(0xFFFE), char16_t(0x6100), char16_t(0x2D4E)}, "a\xE4\xB8\xAD"},
        {"empty", u"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "old";
        ASSERT_TRUE(StringUtils::UTF16ToUTF8(c.utf16, out));
        EXPECT_EQ(out, c.utf8);
    }
}

TEST(StringUtilsTest, UnpairedSurrogatesAreRefused)
{
    const struct {
        const char* name;
        std::u16string utf16;
    } cases[] = {
        {"lone high at end", std::u16string{u'a', char16_t(0xD83D)}},
        {"high then letter", std::u16string{char16_t(0xD83D), u'a'}},
        {"lone low", std::u16string{char16_t(0xDE00), u'a'}},
        {"two highs", std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "old";
        EXPECT_FALSE(StringUtils::UTF16ToUTF8(c.utf16, out));
        EXPECT_TRUE(out.empty());
    }
}

TEST(StringUtilsTest, CharacterCount)
{
    // Counts code points, not bytes: the mixed text has 1 + 2 + 3 + 4 = 10 bytes and counts 4. The
    // FF after the zero byte is not reached, so it does no harm, but a cut sequence at the end
    // turns the whole count into 0, not 1.
    const struct {
        const char* name;
        std::string text;
        long count;
    } cases[] = {
        {"empty", "", 0},
        {"ascii", "hello", 5},
        {"mixed widths", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", 4},
        {"stops at zero byte", std::string("ab\0\xFF", 4), 2},
        {"three-byte then cut two-byte", "\xE4\xB8\xAD\xC3", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StringUtils::getCharacterCountInUTF8String(c.text), c.count);
    }
}

TEST(StringUtilsTest, CharacterClasses)
{
    // Mostly pairs on both sides of a range end, such as 200A and 200B for spaces or 9FBF and 9FC0
    // for CJK. The two classes are not exclusive: 3000 belongs to both.
    const struct {
        char16_t ch;
        bool space;
        bool cjk;
    } cases[] = {
        {0x0008, false, false}, {0x0009, true, false}, {0x000D, true, false}, {0x000E, false, false},
        {0x0020, true, false},  {0x0085, true, false}, {0x00A0, true, false}, {0x1680, true, false},
        {0x2000, true, false},  {0x200A, true, false}, {0x200B, false, false}, {0x2028, true, false},
        {0x2029, true, false},  {0x202F, true, false}, {0x205F, true, false}, {0x3000, true, true},
        {u'a', false, false},   {0x2E7F, false, false}, {0x2E80, false, true}, {0x2FDF, false, true},
        {0x2FE0, false, false}, {0x2FF0, false, true}, {0x30FF, false, true}, {0x3100, false, true},
        {0x4DFF, false, true},  {0x4E00, false, true}, {0x9FBF, false, true}, {0x9FC0, false, false},
        {0xAC00, false, true},  {0xD7AF, false, true}, {0xD7B0, false, false}, {0xF900, false, true},
        {0xFAFF, false, true},  {0xFE30, false, true}, {0xFE4F, false, true}, {0xFE50, false, false},
    };
    for (const auto& c : cases) {
        // The cast makes the message print the code as a hexadecimal number.
        SCOPED_TRACE(testing::Message() << std::hex << "U+" << static_cast<int>(c.ch));
        EXPECT_EQ(StringUtils::isUnicodeSpace(c.ch), c.space);
        EXPECT_EQ(StringUtils::isCJKUnicode(c.ch), c.cjk);
    }
}

TEST(StringUtilsTest, TrimAndLastNotChar)
{
    // The blank between the letters has to survive; the ideographic space and the newline at the
    // end go.
    std::vector<char16_t> text{u'a', u' ', u'b', 0x3000, u'\n'};
    StringUtils::trimUTF16Vector(text);
    EXPECT_EQ(text, (std::vector<char16_t>{u'a', u' ', u'b'}));

    std::vector<char16_t> allSpace{u' ', u'\t'};
    StringUtils::trimUTF16Vector(allSpace);
    EXPECT_TRUE(allSpace.empty());

    std::vector<char16_t> empty;
    StringUtils::trimUTF16Vector(empty);
    EXPECT_TRUE(empty.empty());

    // The index is that of the last element that differs, here 'b' at 1. When there is none,
    // whether the vector holds just the given character or is empty, the answer is -1.
    EXPECT_EQ(StringUtils::getIndexOfLastNotChar16({u'a', u'b', u'x', u'x'}, u'x'), 1);
    EXPECT_EQ(StringUtils::getIndexOfLastNotChar16({u'x', u'x'}, u'x'), -1);
    EXPECT_EQ(StringUtils::getIndexOfLastNotChar16({}, u'x'), -1);
}

TEST(StringUtilsTest, ToString)
{
    // Whole floating-point numbers come out without a point or trailing zeros.
    EXPECT_EQ(StringUtils::toString(42), "42");
    EXPECT_EQ(StringUtils::toString(2.0f), "2");
    EXPECT_EQ(StringUtils::toString(0.25), "0.25");
}

} // namespace
} // namespace mica
