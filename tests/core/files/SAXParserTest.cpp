/*
 * Checks the SAX parser through a delegator that turns each callback into a line of text, so that
 * a whole document can be compared with a list of expected events. Well-formed input must give the
 * events in document order, while malformed input and a missing file must give false and no event
 * at all.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/files/FileUtils.h"
#include "core/files/SAXParser.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

// Records every callback as one line of text.
class RecordingDelegator : public SAXDelegator {
public:
    void startElement(void* context, const char* name, const char** attributes) override
    {
        EXPECT_NE(context, nullptr);
        std::string line = std::string("start ") + name;
        // The attributes arrive as one flat array of alternating names and values, closed by a
        // null pointer, hence the step of two. An element without attributes still gets an array,
        // whose first entry is null.
        for (const char** a = attributes; *a; a += 2)
            line += std::string(" ") + a[0] + "=" + a[1];
        events.push_back(line);
    }
    void endElement(void*, const char* name) override { events.push_back(std::string("end ") + name); }
    void textHandler(void*, const char* text, int length) override
    {
        // The text must be zero-terminated exactly at length, so a delegator may use either of the
        // two.
        EXPECT_EQ(static_cast<size_t>(length), std::strlen(text));
        events.push_back("text " + std::string(text, static_cast<size_t>(length)));
    }

    std::vector<std::string> events;
};

TEST(SAXParserTest, ReportsElementsAttributesAndTextInDocumentOrder)
{
    // In the third case the source a&amp;b&#65;&lt; has to arrive as one text event, a&bA<, since
    // 65 is the code of 'A'; pieces split at the references would fail the comparison.
    struct Case {
        const char* name;
        const char* xml;
        std::vector<std::string> events;
    } cases[] = {
        {"empty element with two attributes", "<tile gid=\"3\" flip=\"no\"/>", {"start tile gid=3 flip=no", "end tile"}},
        {"element without attributes", "<map></map>", {"start map", "end map"}},
        {"character references arrive decoded", "<t>a&amp;b&#65;&lt;</t>", {"start t", "text a&b" "A<", "end t"}},
        {"comment between elements gives no call", "<m><a/><!-- note --><b/></m>",
         {"start m", "start a", "end a", "start b", "end b", "end m"}},
        {"declaration gives no call", "<?xml version=\"1.0\"?><r x=\"1\">hi</r>", {"start r x=1", "text hi", "end r"}},
        {"whitespace is preserved", "<r> a  b </r>", {"start r", "text  a  b ", "end r"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDelegator delegator;
        SAXParser parser;
        ASSERT_TRUE(parser.init("UTF-8"));
        parser.setDelegator(&delegator);
        EXPECT_TRUE(parser.parse(c.xml, std::strlen(c.xml)));
        EXPECT_EQ(delegator.events, c.events);
    }
}

TEST(SAXParserTest, MalformedXmlIsRefusedWithoutCallbacks)
{
    // In the first text both elements open before the mismatch appears. Expecting no events even
    // there means the whole document has to be checked before the first callback is made.
    const char* cases[] = {"<a><b></a>", "<a>", "<a x=1/>", "</a>", "<!-- only a comment -->", ""};
    for (const char* xml : cases) {
        SCOPED_TRACE(xml);
        RecordingDelegator delegator;
        SAXParser parser;
        parser.setDelegator(&delegator);
        test::LogCapture capture;
        EXPECT_FALSE(parser.parse(xml, std::strlen(xml)));
        EXPECT_TRUE(delegator.events.empty());
        ASSERT_EQ(capture.lines().size(), 1u);
        // Searching backwards from position 0 can only match at the very start, so this tests for
        // a prefix and leaves the rest of the message open.
        EXPECT_EQ(capture.lines()[0].rfind("SAXParser: malformed XML", 0), 0u) << capture.lines()[0];
    }
}

TEST(SAXParserTest, MissingFileGivesFalse)
{
    RecordingDelegator delegator;
    SAXParser parser;
    parser.setDelegator(&delegator);
    // The explicit std::string picks the overload that takes a file path; the calls above pass XML
    // text and its length.
    EXPECT_FALSE(parser.parse(std::string("/nonexistent/map.tmx")));
    EXPECT_TRUE(delegator.events.empty());
    FileUtils::destroyInstance();
}

} // namespace
} // namespace mica
