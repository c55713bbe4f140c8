/*
 * Checks the property list reader and writer on whole documents, most of them built in memory.
 * BPlist lays out binary files byte by byte and xmlPlist wraps a body in the XML envelope; both go
 * through readText, so one entry point has to tell the formats apart. The resulting Value tree is
 * then checked for kinds, contents and left-out entries. Tests of bad input also capture the log,
 * since a failed read must give a null Value and one message. The last tests go the other way,
 * from a ValueMap to XML text or a file and back.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/Log.h"
#include "core/files/PropertyList.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace mica {
namespace {

// A tiny binary property-list builder: objects are added encoded, refs are one byte.
class BPlist {
public:
    // The returned index is the object's number in the file, which arrays and dicts use as a ref.
    // Children are therefore added before the container that names them.
    int add(const std::string& encoded)
    {
        m_objects.push_back(encoded);
        return static_cast<int>(m_objects.size()) - 1;
    }
    // The low four bits of the marker hold the length, so "hero" starts with 0x54. This works up
    // to 14 bytes: 15 announces a separate length object, and larger sizes spill into the type
    // bits.
    static std::string str(const std::string& s) { return char(0x50 | s.size()) + s; }
    // The length counts UTF-16 units, not bytes or characters, so a surrogate pair counts as two.
    // Units are stored high byte first.
    static std::string utf16(const std::u16string& s)
    {
        std::string out(1, char(0x60 | s.size()));
        for (char16_t c : s) {
            out += char(c >> 8);
            out += char(c & 0xFF);
        }
        return out;
    }
    static std::string int8(unsigned char v) { return std::string("\x10", 1) + char(v); }
    // The cast keeps the two's complement bits, so -3 is stored as seven 0xFF bytes and 0xFD.
    static std::string int64(std::int64_t v) { return std::string("\x13", 1) + be(static_cast<std::uint64_t>(v), 8); }
    static std::string real32(float f)
    {
        // Copying the bits out lets be() store them high byte first whatever the host's byte
        // order: 0.5f becomes 3F 00 00 00 after the marker.
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return "\x22" + be(bits, 4);
    }
    static std::string real64(double d)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        return "\x23" + be(bits, 8);
    }
    static std::string boolean(bool b) { return std::string(1, b ? '\x09' : '\x08'); }
    static std::string date() { return "\x33" + std::string(8, '\0'); }
    static std::string data(const std::string& d) { return char(0x40 | d.size()) + d; }
    static std::string array(const std::vector<int>& refs)
    {
        std::string out(1, char(0xA0 | refs.size()));
        for (int r : refs)
            out += char(r);
        return out;
    }
    // The marker counts pairs, and all key refs come before all value refs. Both vectors must have
    // the same length, with a key and its value at the same position.
    static std::string dict(const std::vector<int>& keys, const std::vector<int>& values)
    {
        std::string out(1, char(0xD0 | keys.size()));
        for (int k : keys)
            out += char(k);
        for (int v : values)
            out += char(v);
        return out;
    }

    // Lays out the header, the objects, the offset table and a 32-byte trailer, in that order. The
    // top object may be any index, which lets tests choose the root.
    std::string build(int top) const
    {
        std::string out = "bplist00";
        std::vector<size_t> offsets;
        for (const auto& o : m_objects) {
            offsets.push_back(out.size());
            out += o;
        }
        const size_t table = out.size();
        // Each offset gets two bytes and be() drops higher bits, so every object must start below
        // 65536.
        for (size_t off : offsets)
            out += be(off, 2);
        // The trailer is these 6 bytes, two size bytes and three 8-byte numbers. The
        // malformed-input test counts back from the end of the file to reach its fields, so its
        // positions depend on this layout.
        out += std::string(6, '\0');
        out += char(2); // offset size
        out += char(1); // ref size
        out += be(m_objects.size(), 8);
        out += be(static_cast<std::uint64_t>(top), 8);
        out += be(table, 8);
        return out;
    }

    // Gives the low n bytes of v, most significant first: be(258, 2) is 01 02. It is public
    // because one test below builds its file without add() and build().
    static std::string be(std::uint64_t v, int n)
    {
        std::string out;
        for (int i = n - 1; i >= 0; --i)
            out += char((v >> (8 * i)) & 0xFF);
        return out;
    }

private:
    std::vector<std::string> m_objects;
};

// The body goes in unescaped, so callers write entities such as &amp; themselves and can also pass
// broken markup.
std::string xmlPlist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

Value readText(const std::string& text)
{
    // The size is passed along because binary lists contain zero bytes, which would end a C string
    // early.
    return PropertyList::read(text.data(), text.size());
}

TEST(PropertyListTest, XmlKindsFollowTheReadingRules)
{
    // The large integers show the cut to 32 bits: 4294967297 is 2^32 + 1 and gives 1,
    // 18446744073709551621 is 2^64 + 5 and gives 5, and 0x1FFFFFFFF ends in 32 one bits and gives
    // -1.
    const Value v = readText(xmlPlist(R"(<dict>
        <key>name</key><string>hero &amp; co</string>
        <key>empty</key><string/>
        <key>count</key><integer>42</integer>
        <key>negative</key><integer>-7</integer>
        <key>wide</key><integer>4294967297</integer>
        <key>beyond 64 bits</key><integer>18446744073709551621</integer>
        <key>2^63</key><integer>9223372036854775808</integer>
        <key>below -2^63</key><integer>-9223372036854775809</integer>
        <key>wide hex</key><integer>0x1FFFFFFFF</integer>
        <key>blank</key><string>  </string>
        <key>blank lines</key><string>
	</string>
        <key>hex</key><integer>0x10</integer>
        <key>ratio</key><real>0.25</real>
        <key>on</key><true/>
        <key>off</key><false/>
        <key>when</key><date>2024-01-01T00:00:00Z</date>
        <key>blob</key><data>AAEC</data>
        <key>list</key><array><integer>1</integer><date>2024-01-01T00:00:00Z</date><string>two</string></array>
        <key>nested</key><dict><key>x</key><integer>3</integer></dict>
    </dict>)"));
    ASSERT_EQ(v.getType(), Value::Type::MAP);
    const ValueMap& m = v.asValueMap();
    EXPECT_EQ(m.at("name").asString(), "hero & co");
    EXPECT_EQ(m.at("empty").getType(), Value::Type::STRING);
    EXPECT_EQ(m.at("count").getType(), Value::Type::INTEGER);
    EXPECT_EQ(m.at("count").asInt(), 42);
    EXPECT_EQ(m.at("negative").asInt(), -7);
    EXPECT_EQ(m.at("wide").asInt(), 1) << "integers keep their low 32 bits";
    EXPECT_EQ(m.at("beyond 64 bits").asInt(), 5);
    EXPECT_EQ(m.at("2^63").asInt(), 0);
    EXPECT_EQ(m.at("below -2^63").asInt(), -1) << "-(2^63 + 1) ends in 32 one bits";
    EXPECT_EQ(m.at("wide hex").asInt(), -1);
    EXPECT_EQ(m.at("blank").asString(), "  ") << "white space is a string's content";
    EXPECT_EQ(m.at("blank lines").asString(), "\n\t");
    EXPECT_EQ(m.at("hex").asInt(), 16);
    EXPECT_EQ(m.at("ratio").getType(), Value::Type::DOUBLE);
    EXPECT_EQ(m.at("ratio").asDouble(), 0.25);
    EXPECT_EQ(m.at("on").getType(), Value::Type::BOOLEAN);
    EXPECT_TRUE(m.at("on").asBool());
    EXPECT_FALSE(m.at("off").asBool());
    EXPECT_EQ(m.count("when"), 0u) << "dates are left out";
    EXPECT_EQ(m.count("blob"), 0u) << "data is left out";
    const ValueVector& list = m.at("list").asValueVector();
    // The date between the two items is dropped without leaving a null in its place, so the string
    // moves up to index 1.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].asInt(), 1);
    EXPECT_EQ(list[1].asString(), "two");
    EXPECT_EQ(m.at("nested").asValueMap().at("x").asInt(), 3);
}

TEST(PropertyListTest, BinaryKindsFollowTheReadingRules)
{
    BPlist p;
    std::vector<int> keys, values;
    // Adds key and value as separate objects and records both refs at the same position, as dict()
    // needs. The dict has 11 pairs, within the 14 that its marker can count.
    auto put = [&](const std::string& key, const std::string& value) {
        keys.push_back(p.add(BPlist::str(key)));
        values.push_back(p.add(value));
    };
    put("name", BPlist::str("hero"));
    // One character for each UTF-8 length from one to four bytes; the last is a surrogate pair
    // that the reader must join.
    put("wide", BPlist::utf16(u"h\u00e9\u20ac\U0001F600"));
    // 200 has its top bit set, so this catches a one-byte integer read as signed, which would give
    // -56.
    put("small", BPlist::int8(200));
    put("big", BPlist::int64(0x100000005LL));
    put("negative", BPlist::int64(-3));
    put("single", BPlist::real32(0.5f));
    put("double", BPlist::real64(0.125));
    put("on", BPlist::boolean(true));
    put("when", BPlist::date());
    put("blob", BPlist::data("xyz"));
    const int one = p.add(BPlist::int8(1));
    const int when = p.add(BPlist::date());
    // The same object appears twice in the list. Sharing is legal and must not be mistaken for a
    // cycle.
    put("list", BPlist::array({one, when, one}));
    const int root = p.add(BPlist::dict(keys, values));

    const std::string bytes = p.build(root);
    const Value v = readText(bytes);
    ASSERT_EQ(v.getType(), Value::Type::MAP);
    const ValueMap& m = v.asValueMap();
    EXPECT_EQ(m.at("name").asString(), "hero");
    EXPECT_EQ(m.at("wide").asString(), "h\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    EXPECT_EQ(m.at("small").asInt(), 200);
    EXPECT_EQ(m.at("big").asInt(), 5);
    EXPECT_EQ(m.at("negative").asInt(), -3);
    // A four-byte real stays a FLOAT here, while a <real> in XML is read as a DOUBLE.
    EXPECT_EQ(m.at("single").getType(), Value::Type::FLOAT);
    EXPECT_EQ(m.at("single").asFloat(), 0.5f);
    EXPECT_EQ(m.at("double").getType(), Value::Type::DOUBLE);
    EXPECT_EQ(m.at("double").asDouble(), 0.125);
    EXPECT_TRUE(m.at("on").asBool());
    EXPECT_EQ(m.count("when"), 0u);
    EXPECT_EQ(m.count("blob"), 0u);
    ASSERT_EQ(m.at("list").asValueVector().size(), 2u);
}

// Both formats read the same nesting: kMaxDepth levels below the root, and not one more.
TEST(PropertyListTest, BothFormatsAgreeOnTheDeepestNesting)
{
    // The levels include the root array, so kMaxDepth + 1 arrays are the root and kMaxDepth levels
    // below it.
    for (const int levels : {PropertyList::kMaxDepth + 1, PropertyList::kMaxDepth + 2}) {
        SCOPED_TRACE(levels);
        const bool readable = levels <= PropertyList::kMaxDepth + 1;
        std::string xml;
        for (int i = 0; i < levels; ++i)
            xml += "<array>";
        for (int i = 0; i < levels; ++i)
            xml += "</array>";
        BPlist binary;
        // The empty innermost array is the first level, hence the loop from 1. Refs are one byte,
        // so a kMaxDepth above 255 would make them wrap.
        int inner = binary.add(BPlist::array({}));
        for (int i = 1; i < levels; ++i)
            inner = binary.add(BPlist::array({inner}));
        test::LogCapture capture;
        EXPECT_EQ(readText(xmlPlist(xml)).getType() == Value::Type::VECTOR, readable);
        EXPECT_EQ(readText(binary.build(inner)).getType() == Value::Type::VECTOR, readable);
        // One capture covers both reads, so a depth that is refused gives one line for each
        // format.
        EXPECT_EQ(capture.lines().size(), readable ? 0u : 2u);
    }
}

TEST(PropertyListTest, MalformedInputGivesNullWithOneLogLine)
{
    BPlist cyclic;
    cyclic.add(BPlist::array({0})); // an array holding itself
    BPlist nonStringKey;
    // This integer serves as both key and value of the dict; as a value it would be fine, so the
    // key is what must be refused.
    const int k = nonStringKey.add(BPlist::int8(1));
    const int d = nonStringKey.add(BPlist::dict({k}, {k}));
    BPlist good;
    const int s = good.add(BPlist::str("x"));
    const int a = good.add(BPlist::array({s}));
    // The good file is 48 bytes: the string at 8, the array at 10, the offset table at 12 and the
    // trailer at 16. Each copy below changes a single byte, so only one thing is wrong with it.
    const std::string goodBytes = good.build(a);
    std::string refOutOfRange = goodBytes;
    refOutOfRange[8 + 2 + 1] = 9; // the array's one ref
    std::string offsetOutOfRange = goodBytes;
    // The last byte of the offset table, the low byte of the array's offset: 10 becomes 240, past
    // the end of the file.
    offsetOutOfRange[goodBytes.size() - 32 - 1] = char(0xF0);
    std::string topOutOfRange = goodBytes;
    // The low byte of the top object's number, just before the 8-byte table offset; the file has
    // only objects 0 and 1.
    topOutOfRange[goodBytes.size() - 9] = 7;
    std::string tableOutOfRange = goodBytes;
    tableOutOfRange[goodBytes.size() - 1] = char(0xF0);

    std::string deep;
    // Counting from 0 up to and including kMaxDepth + 1 gives kMaxDepth + 2 arrays, one more than
    // the deepest nesting that reads.
    for (int i = 0; i <= PropertyList::kMaxDepth + 1; ++i)
        deep += "<array>";
    for (int i = 0; i <= PropertyList::kMaxDepth + 1; ++i)
        deep += "</array>";

    // The expected message also tells which reader took the input. The file cut to 30 bytes keeps
    // its header, so it must still be reported as binary.
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"binary cycle", cyclic.build(0), "PropertyList: malformed binary property list\n"},
        {"binary key that is no string", nonStringKey.build(d), "PropertyList: malformed binary property list\n"},
        {"binary ref out of range", refOutOfRange, "PropertyList: malformed binary property list\n"},
        {"binary offset out of range", offsetOutOfRange, "PropertyList: malformed binary property list\n"},
        {"binary top object out of range", topOutOfRange, "PropertyList: malformed binary property list\n"},
        {"binary offset table out of range", tableOutOfRange, "PropertyList: malformed binary property list\n"},
        {"binary cut short", goodBytes.substr(0, 30), "PropertyList: malformed binary property list\n"},
        {"xml not closed", xmlPlist("<dict><key>a</key><string>b</string>"),
         "PropertyList: malformed XML property list\n"},
        {"xml unknown element", xmlPlist("<dict><key>a</key><float>1</float></dict>"),
         "PropertyList: malformed XML property list\n"},
        {"xml integer that is no number", xmlPlist("<integer>12abc</integer>"),
         "PropertyList: malformed XML property list\n"},
        {"xml key without value", xmlPlist("<dict><key>a</key></dict>"), "PropertyList: malformed XML property list\n"},
        // tinyxml2 refuses this depth itself; either way the result is null.
        {"xml nested too deep", xmlPlist(deep), "PropertyList: malformed XML property list\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture capture;
        const Value v = readText(c.bytes);
        const auto lines = capture.lines();
        EXPECT_EQ(v.getType(), Value::Type::NONE);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.message);
    }
}

// Objects may be shared, so a small file can name the same long string a million times over:
// the reader must give up instead of copying it out until memory runs out.
TEST(PropertyListTest, SharedObjectsCannotExpandWithoutBound)
{
    const std::string text(8000, 'A');
    // Written by hand because these lengths do not fit in a marker: low bits of F say that an
    // integer object follows with the length, and 0x11 starts a two-byte one. About 10 KB of file
    // would expand to 8000 x 1000 x 1000 bytes, or 8 GB.
    const std::vector<std::string> objects = {
        "\x5F\x11" + BPlist::be(text.size(), 2) + text,
        "\xAF\x11" + BPlist::be(1000, 2) + std::string(1000, '\0'),   // 1000 x the string
        "\xAF\x11" + BPlist::be(1000, 2) + std::string(1000, '\x01'), // 1000 x that array
    };
    std::string bytes = "bplist00";
    std::vector<size_t> offsets;
    for (const auto& o : objects) {
        offsets.push_back(bytes.size());
        bytes += o;
    }
    const size_t table = bytes.size();
    for (size_t off : offsets)
        bytes += BPlist::be(off, 2);
    // The same trailer as in BPlist::build, with object 2, the outer array, on top.
    bytes += std::string(6, '\0') + char(2) + char(1);
    bytes += BPlist::be(objects.size(), 8) + BPlist::be(2, 8) + BPlist::be(table, 8);

    test::LogCapture capture;
    const Value v = readText(bytes);
    const auto lines = capture.lines();
    EXPECT_EQ(v.getType(), Value::Type::NONE);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "PropertyList: malformed binary property list\n");
}

TEST(PropertyListTest, WrittenXmlReadsBackWithTheWritingRules)
{
    ValueMap inner;
    inner["k"] = Value(7);
    ValueVector list;
    list.push_back(Value("a<b"));
    list.push_back(Value(static_cast<unsigned char>(9))); // bytes are left out
    list.push_back(Value(true));
    ValueMap dict;
    dict["int"] = Value(-12);
    dict["float"] = Value(0.1f);
    dict["double"] = Value(2.5);
    dict["bool"] = Value(false);
    dict["text"] = Value("x & y");
    dict["inner"] = Value(inner);
    dict["list"] = Value(list);
    dict["byte"] = Value(static_cast<unsigned char>(1));
    dict["none"] = Value();
    dict["intKeyMap"] = Value(ValueMapIntKey{{1, Value(2)}});

    const std::string xml = PropertyList::toXml(dict);
    const Value back = readText(xml);
    ASSERT_EQ(back.getType(), Value::Type::MAP);
    const ValueMap& m = back.asValueMap();
    // Ten entries go in and seven come back: the byte, the null and the map with integer keys are
    // left out.
    EXPECT_EQ(m.size(), 7u) << xml;
    EXPECT_EQ(m.at("int").asInt(), -12);
    // The float passes through decimal text, so it is compared with a small tolerance; 2.5 has an
    // exact short form and can be compared exactly.
    EXPECT_FLOAT_EQ(m.at("float").asFloat(), 0.1f);
    EXPECT_EQ(m.at("double").asDouble(), 2.5);
    EXPECT_FALSE(m.at("bool").asBool());
    EXPECT_EQ(m.at("text").asString(), "x & y");
    EXPECT_EQ(m.at("inner").asValueMap().at("k").asInt(), 7);
    ASSERT_EQ(m.at("list").asValueVector().size(), 2u);
    EXPECT_EQ(m.at("list").asValueVector()[0].asString(), "a<b");
    EXPECT_EQ(m.count("byte") + m.count("none") + m.count("intKeyMap"), 0u);
}

class PropertyListFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with an
        // unusable directory.
        ASSERT_TRUE(m_temp.valid());
        m_dir = m_temp.path().string();
    }
    test::TempDir m_temp{"mica-plist"};
    std::string m_dir;
};

TEST_F(PropertyListFileTest, WriteReportsItsRealOutcomeAndKeepsTheOldFileOnFailure)
{
    ValueMap dict;
    dict["score"] = Value(10);
    const std::string path = m_dir + "/save.plist";
    ASSERT_TRUE(PropertyList::writeXmlFile(dict, path));
    EXPECT_EQ(PropertyList::readFile(path).asValueMap().at("score").asInt(), 10);

    // Starts after the successful write, so the two lines counted below belong to the two failed
    // ones.
    test::LogCapture capture;
    EXPECT_FALSE(PropertyList::writeXmlFile(dict, m_dir + "/missing/dir/save.plist"));
    // A directory in the way of the rename: the write fails and leaves no temporary file.
    ASSERT_EQ(mkdir((m_dir + "/taken").c_str(), 0700), 0);
    // The child keeps the directory from being empty, so it cannot simply be removed to make room
    // for the file.
    ASSERT_EQ(mkdir((m_dir + "/taken/child").c_str(), 0700), 0);
    EXPECT_FALSE(PropertyList::writeXmlFile(dict, m_dir + "/taken"));
    const auto lines = capture.lines();
    EXPECT_EQ(lines.size(), 2u);
    // The listing is not recursive: the two entries are save.plist and taken. A temporary file
    // left beside the target would make three, as would a newly created "missing" directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), std::filesystem::directory_iterator()), 2)
        << "no temporary file left";
}

} // namespace
} // namespace mica
