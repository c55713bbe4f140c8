/*
 * Pins down when DictionaryHelper's JSON getters hand back the caller's default: for null,
 * missing, wrongly typed or out-of-range values. The first two tests parse one JSON text into the
 * fixture's document and query it through the singleton helper, the third passes a null value
 * instead, and the last destroys the singleton and fetches it again.
 */
#include <gtest/gtest.h>

#include <string>

#include <rapidjson/document.h>

#include "editor-support/studio/layout/DictionaryHelper.h"

namespace studio {
namespace {

class DictionaryHelperTest : public testing::Test {
protected:
    // The reference points into the fixture's document, so a second call within a test would
    // change what the first reference sees. A bad text is reported with EXPECT because ASSERT
    // can't be used in a function that returns a value.
    const rapidjson::Value& parse(const char* json)
    {
        document.Parse(json);
        EXPECT_FALSE(document.HasParseError()) << json;
        return document;
    }

    DictionaryHelper* helper{DictionaryHelper::getInstance()};
    rapidjson::Document document;
};

TEST_F(DictionaryHelperTest, NullAndMissingMembersGiveTheDefault)
{
    const rapidjson::Value& v = parse(R"({"a": null, "b": 1, "t": true, "two": 2, "s": "txt", "list": [1.5, null, "x"]})");
    EXPECT_EQ(helper->getIntValue_json(v, "a", 7), 7);
    EXPECT_EQ(helper->getIntValue_json(v, "missing", 7), 7);
    // A member holding null counts as present here, although the getters treat it like a missing
    // one.
    EXPECT_TRUE(helper->checkObjectExist_json(v, "a"));
    EXPECT_FALSE(helper->checkObjectExist_json(v, "missing"));
    // The number 1 gives false, not the default true: a number is neither converted to a boolean
    // nor replaced by the default.
    EXPECT_FALSE(helper->getBooleanValue_json(v, "b", true));
    EXPECT_TRUE(helper->getBooleanValue_json(v, "t", false));
    EXPECT_TRUE(helper->getBooleanValue_json(v, "a", true));
    EXPECT_FLOAT_EQ(helper->getFloatValue_json(v, "two", 0), 2.0f);
    EXPECT_STREQ(helper->getStringValue_json(v, "s"), "txt");
    EXPECT_EQ(helper->getStringValue_json(v, "a"), nullptr);
    EXPECT_EQ(helper->getArrayCount_json(v, "list", -1), 3);
    EXPECT_FLOAT_EQ(helper->getFloatValueFromArray_json(v, "list", 0, 9), 1.5f);
    EXPECT_FLOAT_EQ(helper->getFloatValueFromArray_json(v, "list", 1, 9), 9.0f);
    EXPECT_STREQ(helper->getStringValueFromArray_json(v, "list", 2, "d"), "x");
    EXPECT_TRUE(helper->checkObjectExist_json(helper->getSubDictionary_json(v, "list"), 2));
    EXPECT_TRUE(helper->getSubDictionary_json(v, "missing").IsNull());
}

TEST_F(DictionaryHelperTest, WrongTypesAndIndicesGiveTheDefault)
{
    const rapidjson::Value& v = parse(R"({"i": "12", "f": "1.5", "s": 4, "n": {"x": 1}, "list": [1, 2], "notList": 3})");
    struct Case {
        const char* name;
        bool holds;
    };
    // The calls run while the table is built, and the loop then reports failures by name. The
    // std::string operands make == compare characters; two char pointers would compare addresses.
    const Case cases[] = {
        {"int from a string", helper->getIntValue_json(v, "i", -1) == -1},
        {"int from an object", helper->getIntValue_json(v, "n", -1) == -1},
        {"float from a string", helper->getFloatValue_json(v, "f", -1) == -1},
        {"string from a number", helper->getStringValue_json(v, "s", "d") == std::string("d")},
        {"count of a number", helper->getArrayCount_json(v, "notList", -1) == -1},
        {"element past the end", helper->getFloatValueFromArray_json(v, "list", 2, -1) == -1},
        {"negative element", helper->getFloatValueFromArray_json(v, "list", -1, -1) == -1},
        {"element of a number", helper->getFloatValueFromArray_json(v, "notList", 0, -1) == -1},
        {"string element that is a number", helper->getStringValueFromArray_json(v, "list", 0, "d") == std::string("d")},
        {"dictionary past the end", helper->getDictionaryFromArray_json(v, "list", 5).IsNull()},
        {"sub-dictionary by index of an object", helper->getSubDictionary_json(v, 0).IsNull()},
        {"exists by index of an object", !helper->checkObjectExist_json(v, 0)},
        {"member of a number", helper->getIntValue_json(helper->getSubDictionary_json(v, "s"), "x", -1) == -1},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.holds) << c.name;
}

TEST_F(DictionaryHelperTest, NullDocumentGivesEveryDefault)
{
    // A default-constructed rapidjson::Value is Null, not an empty object, and RapidJSON asserts
    // when members are looked up in a non-object, so the type has to be tested before any lookup.
    const rapidjson::Value null;
    EXPECT_FALSE(helper->checkObjectExist_json(null));
    EXPECT_FALSE(helper->checkObjectExist_json(null, "a"));
    EXPECT_FALSE(helper->checkObjectExist_json(null, 0));
    EXPECT_EQ(helper->getIntValue_json(null, "a", 3), 3);
    EXPECT_FLOAT_EQ(helper->getFloatValue_json(null, "a", 3), 3.0f);
    EXPECT_TRUE(helper->getBooleanValue_json(null, "a", true));
    EXPECT_STREQ(helper->getStringValue_json(null, "a", "d"), "d");
    EXPECT_EQ(helper->getArrayCount_json(null, "a", 3), 3);
    EXPECT_TRUE(helper->getSubDictionary_json(null, "a", 0).IsNull());
}

TEST_F(DictionaryHelperTest, InstanceIsMadeAgainAfterDestroy)
{
    DictionaryHelper::destroyInstance();
    // The new pointer isn't compared with the fixture's helper, since an allocator may reuse the
    // old address.
    DictionaryHelper* again = DictionaryHelper::getInstance();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(DictionaryHelper::getInstance(), again);
}

} // namespace
} // namespace studio
