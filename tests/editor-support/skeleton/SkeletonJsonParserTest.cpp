/*
 * Checks the JSON parser on its own, from raw text to the linked tree of values. The tests cover
 * how numbers and strings are decoded, how children are linked and looked up, where a parse error
 * points, and how deep nesting may go. Successful parses go through a small scope guard that
 * disposes the tree. The last error is kept per thread, so a test reads it right after the parse
 * it belongs to.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "core/base/Settings.h"
#include "editor-support/skeleton/Json.h"

using namespace mica::skeleton;

namespace {
/// A parsed document disposed at scope end.
struct Document {
    explicit Document(const char* text) : root(Json_create(text)) {}
    ~Document() { Json_dispose(root); }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    Json* root;
};
} // namespace

TEST(SkeletonJsonParserTest, ValuesKeepTheirTypeAndNumbersBothForms)
{
    struct Case {
        const char* text;
        int32_t type;
        int32_t valueInt;
        float valueFloat;
    };
    // Numbers fill both fields: the integer is cut toward zero, so -3.9 gives -3, and is clamped
    // to the int32 limits when the float overflows to infinity, as with 1e40. Literals leave the
    // float at 0, and true alone among them sets the integer to 1. Text after the first complete
    // value is ignored.
    const Case cases[] = {
        {"12.7", Json_Number, 12, 12.7f},
        {"-3.9", Json_Number, -3, -3.9f},
        {" \t\n 1e3 ", Json_Number, 1000, 1000},
        {"1e40", Json_Number, INT32_MAX, HUGE_VALF},
        {"-1e40", Json_Number, INT32_MIN, -HUGE_VALF},
        {"true", Json_True, 1, 0},
        {"false", Json_False, 0, 0},
        {"null", Json_NULL, 0, 0},
        {"[1, 2] trailing text", Json_Array, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Document doc(c.text);
        ASSERT_NE(doc.root, nullptr);
        EXPECT_EQ(Json_getError(), nullptr);
        EXPECT_EQ(doc.root->type, c.type);
        EXPECT_EQ(doc.root->valueInt, c.valueInt);
        EXPECT_FLOAT_EQ(doc.root->valueFloat, c.valueFloat);
        EXPECT_EQ(doc.root->name, nullptr);
    }
}

TEST(SkeletonJsonParserTest, StringsDecodeEscapesAndEndWithTheText)
{
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"plain", "\"abc\"", "abc"},
        {"control escapes", "\"a\\nb\\tc\\rd\\be\\ff\"", "a\nb\tc\rd\be\ff"},
        {"escaped quote, backslash, slash", "\"\\\"\\\\\\/\"", "\"\\/"},
        {"other escapes stand for themselves", "\"\\q\"", "q"},
        {"two-byte code point", "\"\\u00e9\"", "\xC3\xA9"},
        {"three-byte code point", "\"\\u20AC\"", "\xE2\x82\xAC"},
        {"surrogate pair", "\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
        {"lone low surrogate", "\"a\\udc00b\"", "ab"},
        {"high surrogate without partner", "\"a\\ud83db\"", "ab"},
        {"high surrogate before another escape", "\"\\ud83d\\u0041\"", "A"},
        {"zero code point", "\"a\\u0000b\"", "ab"},
        {"short hex", "\"\\u41!\"", "A!"},
        {"unterminated", "\"abc", "abc"},
        {"ends in a backslash", "\"abc\\", "abc"},
        {"ends inside a unicode escape", "\"ab\\u00", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc(c.text);
        ASSERT_NE(doc.root, nullptr);
        EXPECT_EQ(doc.root->type, Json_String);
        EXPECT_STREQ(doc.root->valueString, c.expected);
    }
}

TEST(SkeletonJsonParserTest, ObjectsAndArraysLinkTheirChildren)
{
    Document doc("{\"name\": \"hero\", \"list\": [1, \"two\", [], {}], \"empty\": {}}");
    ASSERT_NE(doc.root, nullptr);
    EXPECT_EQ(doc.root->type, Json_Object);
    EXPECT_EQ(doc.root->size, 3);
    // The document spells this key in lower case, so finding it shows that lookup ignores case.
    Json* list = Json_getItem(doc.root, "LIST");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->size, 4);
    EXPECT_EQ(list->child->valueInt, 1);
    EXPECT_STREQ(list->child->next->valueString, "two");
    EXPECT_EQ(list->child->next->next->size, 0);
    EXPECT_EQ(list->child->next->next->child, nullptr);
    EXPECT_EQ(list->child->next->next->next->type, Json_Object);
    EXPECT_EQ(Json_getItem(doc.root, "empty")->child, nullptr);

    EXPECT_STREQ(Json_getString(doc.root, "Name", "x"), "hero");
    EXPECT_STREQ(Json_getString(doc.root, "missing", "x"), "x");
    // The fallback stands in for a missing key, not for a value of the wrong type: an array read
    // as a string gives null, and a string read as a float gives 0.
    EXPECT_EQ(Json_getString(doc.root, "list", "x"), nullptr);
    EXPECT_EQ(Json_getFloat(doc.root, "name", 5), 0);
    EXPECT_EQ(Json_getFloat(doc.root, "missing", 5), 5);
    EXPECT_EQ(Json_getInt(doc.root, "missing", 7), 7);
    EXPECT_EQ(Json_getItem(nullptr, "name"), nullptr);
}

TEST(SkeletonJsonParserTest, MalformedTextFailsAtTheOffendingCharacter)
{
    struct Case {
        const char* text;
        const char* errorAt;
    };
    // The second field is the rest of the text from the point where parsing stopped. For "[1 2]"
    // that is "2]", where a comma or bracket was due; input that ends too early points at its
    // terminator, hence the empty strings.
    const Case cases[] = {
        {"+1", "+1"},
        {".5", ".5"},
        {"[1, .5]", ".5]"},
        {"{\"a\": +1}", "+1}"},
        {"-", "-"},
        {"{\"a\" 1}", "1}"},
        {"{a: 1}", "a: 1}"},
        {"[1 2]", "2]"},
        {"[1,", ""},
        {"{\"a\": 1", ""},
        {"nul", "nul"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Json_create(c.text), nullptr);
        ASSERT_NE(Json_getError(), nullptr);
        EXPECT_STREQ(Json_getError(), c.errorAt);
        // The second entry point hands the position back through its argument instead of the
        // per-thread error.
        const char* position = nullptr;
        EXPECT_EQ(Json_createWithError(c.text, &position), nullptr);
        EXPECT_STREQ(position, c.errorAt);
    }
    EXPECT_EQ(Json_create(nullptr), nullptr);
    Document ok("1");
    EXPECT_EQ(Json_getError(), nullptr);
}

TEST(SkeletonJsonParserTest, ErrorPositionBelongsToItsCallAndThread)
{
    const char* text = "[x]";
    EXPECT_EQ(Json_create(text), nullptr);
    // A non-null start value, so that the null seen after the join must have been written by the
    // other thread.
    const char* otherThreadError = "unset";
    std::thread([&] {
        Document doc("[1]");
        otherThreadError = Json_getError();
    }).join();
    EXPECT_EQ(otherThreadError, nullptr);
    // Compares addresses, not text: the error points into the caller's own buffer, here at the x,
    // and the other thread's successful parse has not cleared it.
    EXPECT_EQ(Json_getError(), text + 1);
    const char* position = nullptr;
    Json_dispose(Json_createWithError("[1]", &position));
    EXPECT_EQ(position, nullptr);
    EXPECT_EQ(Json_getError(), text + 1);
}

TEST(SkeletonJsonParserTest, NestingPastTheCapIsRefused)
{
    mica::Settings::getInstance()->set("skeleton.json_max_depth", "8");
    // Eight levels just meet the cap. In the second text the ninth bracket is refused, so the
    // error shows that bracket followed by the nine closing ones.
    const std::string deep = std::string(8, '[') + std::string(8, ']');
    const std::string tooDeep = std::string(9, '[') + std::string(9, ']');
    Document ok(deep.c_str());
    EXPECT_NE(ok.root, nullptr);
    EXPECT_EQ(Json_create(tooDeep.c_str()), nullptr);
    EXPECT_STREQ(Json_getError(), "[]]]]]]]]]");
    // The settings object is shared by the whole process, so the cap is taken back before the
    // default is tried and before other tests run.
    mica::Settings::getInstance()->unset("skeleton.json_max_depth");
    // With the default cap a document nested far beyond it fails cleanly instead of overflowing the stack.
    const std::string hostile(200000, '[');
    EXPECT_EQ(Json_create(hostile.c_str()), nullptr);
}
