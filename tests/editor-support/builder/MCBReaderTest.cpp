/*
 * Feeds byte documents to MCBReader and checks the node graph, animation manager, outlets and log
 * lines that come out. A few inputs are spelled out as raw bytes; the rest are composed with
 * DocWriter, whose calls must follow the order in which the reader consumes them. The primitive
 * tests skip the document header through rawReader(), while the others go through read() and start
 * from the root node it returns. Node caps and the resolution scale are process-wide, so they have
 * to be put back after a change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "actions/ActionManager.h"
#include "core/base/PoolManager.h"
#include "core/base/Settings.h"
#include "editor-support/builder/MCBAnimationManager.h"
#include "editor-support/builder/MCBMemberVariableAssigner.h"
#include "editor-support/builder/MCBReader.h"
#include "editor-support/builder/NodeLoader.h"
#include "editor-support/builder/NodeLoaderLibrary.h"
#include "editor-support/builder/NodeLoaderListener.h"
#include "scene/Layer.h"
#include "scene/Node.h"
#include "support/LogCapture.h"
#include "support/RunningSceneFixture.h"
#include "MCBWriter.h"

namespace builder {
namespace {

using mica::Node;
using PT = MCBReader::PropertyType;
using test::DocWriter;
using test::toData;

// Readers and the graphs they return are autoreleased, so a test can use them without cleaning up
// until something clears the pool. Tests that clear it themselves must retain what they still
// need.
class MCBReaderTest : public mica::test::RunningSceneFixture {
protected:
    void SetUp() override
    {
        // Process-wide and never destroyed: not a leak of the test's.
        NodeLoaderLibrary::getInstance();
        // Comes after the library has been created, so that creation falls outside whatever the
        // base fixture starts to track here.
        RunningSceneFixture::SetUp();
    }
    void TearDown() override
    {
        // The scale is static in MCBReader, so a value set by one test would carry over into the
        // next.
        MCBReader::setResolutionScale(1);
        RunningSceneFixture::TearDown();
    }

    /// A reader with the default loaders, released with the frame's pool.
    static MCBReader* reader()
    {
        auto* r = new MCBReader();
        r->autorelease();
        return r;
    }

    /// A reader positioned at the start of raw bytes, for the primitive reads.
    static MCBReader* rawReader(const std::vector<std::uint8_t>& bytes)
    {
        MCBReader* r = reader();
        // Begins at the first byte with no header and no string table read, so the string cache is
        // empty for these readers.
        r->startSubRead(toData(bytes), nullptr);
        return r;
    }

    // Reads a whole document, header included, and returns its root or null. The size stands for
    // the area the root is laid out in.
    static Node* read(MCBReader* r, const std::vector<std::uint8_t>& bytes, mica::Ref* owner = nullptr)
    {
        return r->readNodeGraphFromData(toData(bytes), owner, mica::Size(480, 320));
    }
};

// ---- primitive encodings ----------------------------------------------------------------------

TEST_F(MCBReaderTest, IntegerEncodings)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool isSigned;
        int value;
    };
    // Bits are taken from the lowest end of each byte: a run of zeros, a one, then as many bits as
    // there were zeros. 0x14 gives 0,0,1,0,1, so the code is binary 101, which is 5. Unsigned
    // values are the code minus one, here 4. Signed values halve it, negative for even codes: 5
    // gives 2, and 4 gives -2.
    const Case cases[] = {
        {{0x01}, false, 0},   {{0x02}, false, 1},  {{0x06}, false, 2},   {{0x04}, false, 3},
        {{0x14}, false, 4},   {{0x0C}, false, 5},  {{0x80, 0x00}, false, 127},
        {{0x01}, true, 0},    {{0x02}, true, -1},  {{0x06}, true, 1},    {{0x04}, true, -2},
        {{0x14}, true, 2},    {{0x80, 0x09}, true, -100},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = c.bytes;
        bytes.push_back(0x2A); // the next value starts on the following byte
        MCBReader* r = rawReader(bytes);
        EXPECT_EQ(r->readInt(c.isSigned), c.value) << "first byte " << int(c.bytes[0]);
        EXPECT_EQ(r->readByte(), 0x2A) << "value " << c.value;
        EXPECT_FALSE(r->hasFailed());
    }
}

TEST_F(MCBReaderTest, WriterRoundTripsIntegersAcrossTheirRange)
{
    // The largest value matters most for the signed form, which doubles it: 2147483647 is coded as
    // 4294967295 and its negative as 4294967294, so the reader needs more than 31 bits on the way.
    const int values[] = {0, 1, 6, 255, 256, 65535, 1 << 20, 2147483647};
    for (int v : values) {
        test::Bits bits;
        bits.u(static_cast<std::uint32_t>(v));
        bits.s(v);
        bits.s(-v);
        MCBReader* r = rawReader(bits.bytes);
        // The reads must follow the order of the writes, since nothing in the bytes says whether a
        // code is signed.
        EXPECT_EQ(r->readInt(false), v);
        EXPECT_EQ(r->readInt(true), v);
        EXPECT_EQ(r->readInt(true), -v);
    }
}

TEST_F(MCBReaderTest, FloatEncodings)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        float value;
    };
    // The leading byte picks the form: 0 to 3 stand for fixed values, 4 is followed by a signed
    // integer code, and 5, 7 and 255 are each followed by the four bytes of a single, lowest byte
    // first. In the first integer case 0x1C is the code 7, which is odd and gives 3.
    const Case cases[] = {
        {"zero", {0x00}, 0.0f},
        {"one", {0x01}, 1.0f},
        {"minus one", {0x02}, -1.0f},
        {"half", {0x03}, 0.5f},
        {"integer 3", {0x04, 0x1C}, 3.0f},
        {"integer 1", {0x04, 0x06}, 1.0f},
        {"integer -100", {0x04, 0x80, 0x09}, -100.0f},
        {"single, type 5", {0x05, 0x00, 0x00, 0xC0, 0x3F}, 1.5f},
        {"single, type 7", {0x07, 0x00, 0x00, 0x20, 0xC1}, -10.0f},
        {"single, type 255", {0xFF, 0xDB, 0x0F, 0x49, 0x40}, 3.14159274f},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = c.bytes;
        bytes.push_back(0x2A);
        MCBReader* r = rawReader(bytes);
        // Compared exactly, since each of these values is stored without rounding.
        EXPECT_EQ(r->readFloat(), c.value) << c.name;
        EXPECT_EQ(r->readByte(), 0x2A) << c.name;
    }
}

TEST_F(MCBReaderTest, StringsEndAtTheirFirstZeroButSkipTheWholePayload)
{
    // The length takes two bytes, high byte first. The first string has a payload of 3 bytes but a
    // zero in the middle, so it reads as "a" while the position moves past all three; otherwise
    // "hi" would not be found.
    MCBReader* r = rawReader({0x00, 0x03, 0x61, 0x00, 0x62, 0x00, 0x02, 0x68, 0x69, 0x2A});
    EXPECT_EQ(r->readUTF8(), "a");
    EXPECT_EQ(r->readUTF8(), "hi");
    EXPECT_EQ(r->readByte(), 0x2A);
    // The read has to be the left operand: it runs into the end, and only then is there a failure
    // to ask about.
    EXPECT_TRUE(r->readBool() == false && r->hasFailed()) << "past the end";
}

TEST_F(MCBReaderTest, ReadsPastTheEndFailOnceAndGiveZeros)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // Each read is reduced to an int, strings by their size, so that a single check for 0
        // covers every kind.
        int (*read)(MCBReader*);
    };
    // The first two inputs end in different places: 0x00 runs out while zeros are still being
    // counted, while 0x80 has seven zeros and its one but none of the seven bits that must follow.
    // Nine zero bytes make 72 zeros, more than a code may have.
    const Case cases[] = {
        {"gamma code cut inside its zeros", {0x00}, [](MCBReader* r) { return r->readInt(false); }},
        {"gamma code cut inside its bits", {0x80}, [](MCBReader* r) { return r->readInt(false); }},
        {"gamma code of more than 64 bits", std::vector<std::uint8_t>(9, 0x00),
         [](MCBReader* r) { return r->readInt(false); }},
        {"single cut short", {0x05, 0x00, 0x00}, [](MCBReader* r) { return static_cast<int>(r->readFloat()); }},
        {"string longer than the data", {0x00, 0x09, 0x61}, [](MCBReader* r) {
             return static_cast<int>(r->readUTF8().size());
         }},
        {"string length cut", {0x00}, [](MCBReader* r) { return static_cast<int>(r->readUTF8().size()); }},
        {"cached string past the cache", {0x01}, [](MCBReader* r) {
             // 0x01 is index 0, which is already out of range because a raw reader has no cached
             // strings.
             return static_cast<int>(r->readCachedString().size());
         }},
    };
    for (const Case& c : cases) {
        // Created anew for each case, so the count below covers this case alone.
        mica::test::LogCapture log;
        MCBReader* r = rawReader(c.bytes);
        EXPECT_EQ(c.read(r), 0) << c.name;
        EXPECT_TRUE(r->hasFailed()) << c.name;
        EXPECT_EQ(r->readByte(), 0) << c.name;
        // Checked after the second read: that read also gives zero, but it must not log again.
        EXPECT_EQ(log.lines().size(), 1u) << c.name;
    }
}

TEST_F(MCBReaderTest, PathHelpers)
{
    EXPECT_TRUE(MCBReader::endsWith("a.mcbi", ".mcbi"));
    // The suffix is longer than the text, which has to give false rather than compare outside it.
    EXPECT_FALSE(MCBReader::endsWith("bi", ".mcbi"));
    EXPECT_EQ(MCBReader::lastPathComponent("res/anim/walk.plist"), "walk.plist");
    EXPECT_EQ(MCBReader::lastPathComponent("walk"), "walk");
    EXPECT_EQ(MCBReader::deletePathExtension("res.v2/menu.mcb"), "res.v2/menu");
    // The cut is made at the last dot of the whole path. With no dot in the file name, the one in
    // the directory name counts, and everything after "res" goes.
    EXPECT_EQ(MCBReader::deletePathExtension("res.v2/menu"), "res");
    EXPECT_EQ(MCBReader::deletePathExtension("menu"), "menu");
}

// ---- documents --------------------------------------------------------------------------------

TEST_F(MCBReaderTest, SmallestNativeDocument)
{
    // Written out by hand, so this checks the reader without relying on DocWriter. After the four
    // signature bytes comes the version as an integer code: 0x0C is 5, as in the integer cases
    // above.
    const std::vector<std::uint8_t> bytes = {0x69, 0x62, 0x6D, 0x63, 0x0C, 0x00, 0x02, 0x00, 0x06, 0x4D, 0x43, 0x4E,
                                             0x6F, 0x64, 0x65, 0x01, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
    MCBReader* r = reader();
    Node* root = read(r, bytes);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getChildrenCount(), 0);
    // The root carries its manager as user object, which is how later code gets from a document to
    // its animations.
    EXPECT_EQ(root->getUserObject(), r->getAnimationManager());
    EXPECT_EQ(r->getAnimationManager()->getRootNode(), root);
    EXPECT_EQ(r->getAnimationManager()->getRunningSequenceName(), nullptr);
    EXPECT_FALSE(r->isJSControlled());
}

TEST_F(MCBReaderTest, HeaderChecks)
{
    {
        mica::test::LogCapture log;
        // 0x14 is the integer code for 4, one below the version the reader accepts.
        EXPECT_EQ(read(reader(), {0x69, 0x62, 0x6D, 0x63, 0x14, 0x00}), nullptr);
        EXPECT_TRUE(log.contains("WARNING! Incompatible mcbi file version (file: 4 reader: 5)"));
    }
    {
        mica::test::LogCapture log;
        // The signature bytes are in reverse order here. Both this and empty data are turned away
        // without a log line, unlike a wrong version.
        EXPECT_EQ(read(reader(), {0x63, 0x6D, 0x62, 0x69, 0x0C, 0x00}), nullptr);
        EXPECT_EQ(read(reader(), {}), nullptr);
        EXPECT_TRUE(log.lines().empty());
    }
    EXPECT_EQ(reader()->readNodeGraphFromFile(""), nullptr);
    EXPECT_EQ(reader()->readNodeGraphFromFile(nullptr), nullptr);
    EXPECT_EQ(reader()->readNodeGraphFromFile("no/such/document"), nullptr);
}

// The first child is fine and only the second has no loader, yet the whole read gives null: no
// partial graph is returned.
TEST_F(MCBReaderTest, ClassWithoutLoaderAtAnyDepthFailsTheRead)
{
    DocWriter w;
    w.noSequences();
    // A node record runs in this order: class, number of timelines, properties, number of
    // children, and then the children's own records.
    w.node("MCNode");
    w.u(0);
    w.props(0);
    w.u(2);
    w.plainNode();
    w.plainNode("MCLabel");
    mica::test::LogCapture log;
    EXPECT_EQ(read(reader(), w.finish()), nullptr);
    EXPECT_TRUE(log.contains("no corresponding node loader for MCLabel"));
}

/// Every prefix of a document that uses every part of the format ends the read with null.
TEST_F(MCBReaderTest, TruncatedDocumentsGiveNull)
{
    DocWriter w;
    w.u(1); // one sequence with one callback and one sound keyframe
    // A sequence is its duration, name, id and the id of the sequence that follows, then its
    // callback keyframes and its sound keyframes, each list led by a count.
    w.f(2);
    w.cached("intro");
    w.u(0);
    w.s(-1);
    w.u(1);
    w.f(0.5f);
    w.cached("onHit");
    w.u(1);
    w.u(1);
    w.f(1);
    w.cached("ding.wav");
    w.f(1);
    w.f(0);
    w.f(1);
    // The auto-play id comes after the last sequence. It names sequence 0, so a complete read
    // starts the timeline at once.
    w.s(0);
    w.node("MCLayerColor", 1, "layer");
    w.u(1); // one timeline animating "opacity"
    w.u(0);
    w.u(1);
    w.cached("opacity");
    w.u(static_cast<std::uint32_t>(PT::BYTE));
    // Two keyframes follow, each a time, an easing type and a value. Type 2 puts an option between
    // type and value; type 0, used by the second keyframe, does not.
    w.u(2);
    w.f(0);
    w.u(2);
    w.f(1.5f); // easing option of type 2
    w.byte(0);
    w.f(1);
    w.u(0);
    w.byte(255);
    w.props(2);
    w.prop(PT::BYTE, "opacity");
    w.byte(128);
    w.prop(PT::SIZE, "contentSize");
    w.f(100);
    w.f(50);
    // The last part of the size, which is two floats and an integer. The 1 after it is the child
    // count.
    w.u(0);
    w.u(1);
    w.plainNode("MCSprite");
    const std::vector<std::uint8_t> whole = w.finish();

    // The full document has to succeed first; otherwise the nulls below could come from a mistake
    // in the document instead of from the cut.
    Node* complete = read(reader(), whole);
    ASSERT_NE(complete, nullptr);
    scene->addChild(complete); // its timeline runs: the scene's end stops it
    // Starts with no bytes at all and stops one short of the full length, so a cut falls inside or
    // between all the records above.
    for (size_t length = 0; length < whole.size(); ++length) {
        const std::vector<std::uint8_t> prefix(whole.begin(), whole.begin() + static_cast<long>(length));
        EXPECT_EQ(read(reader(), prefix), nullptr) << length << " of " << whole.size() << " bytes";
    }
}

TEST_F(MCBReaderTest, CorruptRecordsEndTheReadWithALog)
{
    struct Case {
        const char* name;
        void (*write)(DocWriter&);
        const char* message;
    };
    const Case cases[] = {
        {"cached-string index past the cache",
         [](DocWriter& w) {
             w.node("MCNode");
             w.u(0);
             w.props(1);
             w.u(static_cast<std::uint32_t>(PT::CHECK));
             // Index 40 is far beyond the few strings this document caches. It is written as a
             // bare number because cached() and prop() take the text itself.
             w.u(40);
             w.byte(0);
             w.byte(1);
             w.u(0);
         },
         "MCBReader: a cached string index past the string cache"},
        {"unknown property type",
         [](DocWriter& w) {
             w.node("MCNode");
             w.u(0);
             w.props(2);
             // The valid property after this one must not rescue the read: without knowing the
             // type, the reader cannot tell where the value ends and the next record begins.
             w.u(28);
             w.cached("odd");
             w.byte(0);
             w.prop(PT::CHECK, "visible");
             w.byte(0);
             w.u(0);
         },
         "Unexpected property type: '28'!"},
    };
    for (const Case& c : cases) {
        DocWriter w;
        w.noSequences();
        c.write(w);
        mica::test::LogCapture log;
        EXPECT_EQ(read(reader(), w.finish()), nullptr) << c.name;
        EXPECT_TRUE(log.contains(c.message)) << c.name;
    }
}

TEST_F(MCBReaderTest, NestingPastTheCapIsRefused)
{
    // Writes a chain in which each node is the only child of the one before. A child's record
    // directly follows its parent's, so a plain loop is enough even for very deep chains.
    auto nested = [](int depth) {
        DocWriter w;
        w.noSequences();
        for (int i = 0; i < depth; ++i) {
            w.node("MCNode");
            w.u(0);
            w.props(0);
            // Only the last node has no child: for a depth of 3 the counts are 1, 1 and 0.
            w.u(i + 1 < depth ? 1 : 0);
        }
        return w.finish();
    };
    // The root counts as one level, so a cap of 8 accepts a chain of 8 nodes and refuses 9.
    mica::Settings::getInstance()->set(MCBReader::kMaxNodeDepthSetting, "8");
    EXPECT_NE(read(reader(), nested(8)), nullptr);
    mica::test::LogCapture log;
    EXPECT_EQ(read(reader(), nested(9)), nullptr);
    EXPECT_TRUE(log.contains("deeper than the cap"));
    // Settings are shared by the whole process. Removing the value brings back the default cap,
    // which the last check depends on.
    mica::Settings::getInstance()->unset(MCBReader::kMaxNodeDepthSetting);
    // The default cap stops a deep chain long before the stack would.
    EXPECT_EQ(read(reader(), nested(100000)), nullptr);
}

TEST_F(MCBReaderTest, NodesPastTheCapAreRefused)
{
    // The graph has one node more than the argument, because the root counts too.
    auto flat = [](int children) {
        DocWriter w;
        w.noSequences();
        w.node("MCNode");
        w.u(0);
        w.props(0);
        w.u(static_cast<std::uint32_t>(children));
        for (int i = 0; i < children; ++i)
            w.plainNode();
        return w.finish();
    };
    // flat(3) makes exactly 4 nodes and passes; flat(4) makes 5 and is refused.
    mica::Settings::getInstance()->set(MCBReader::kMaxNodesSetting, "4");
    MCBReader* r = reader();
    EXPECT_NE(read(r, flat(3)), nullptr);
    EXPECT_NE(read(r, flat(3)), nullptr) << "each read counts from zero";
    mica::test::LogCapture log;
    EXPECT_EQ(read(r, flat(4)), nullptr);
    EXPECT_TRUE(log.contains("more nodes than the cap"));
    mica::Settings::getInstance()->unset(MCBReader::kMaxNodesSetting);
}

TEST_F(MCBReaderTest, EachReadStartsWithItsOwnStringsAndManager)
{
    // The sequence name is cached before the class name, so string 0 of this document is "first".
    // If the second read kept the old table, its class index would lead to that string and not to
    // "MCLayer".
    DocWriter first;
    first.u(1);
    first.f(1);
    first.cached("first");
    first.u(3);
    first.s(-1);
    first.u(0);
    first.u(0);
    first.s(-1);
    first.plainNode("MCSprite");

    DocWriter second; // its string 0 is "MCLayer"
    second.noSequences();
    second.plainNode("MCLayer");

    MCBReader* r = reader();
    Node* a = read(r, first.finish());
    ASSERT_NE(a, nullptr);
    MCBAnimationManager* firstManager = r->getAnimationManager();
    EXPECT_EQ(firstManager->getSequenceId("first"), 3);

    Node* b = read(r, second.finish());
    ASSERT_NE(b, nullptr);
    EXPECT_NE(dynamic_cast<mica::Layer*>(b), nullptr) << "string 0 of the second document";
    // The first manager is still held by the first root, so its address cannot have been reused: a
    // different pointer means a different manager.
    EXPECT_NE(r->getAnimationManager(), firstManager);
    EXPECT_EQ(r->getAnimationManager()->getRootNode(), b);
    // -1 is the answer for a name the manager does not know; the sequence of the first document
    // must not have carried over.
    EXPECT_EQ(r->getAnimationManager()->getSequenceId("first"), -1);
    EXPECT_EQ(a->getUserObject(), firstManager) << "the first root keeps its manager";
}

// ---- timelines --------------------------------------------------------------------------------

TEST_F(MCBReaderTest, SequencesChannelsAndAutoPlay)
{
    // true marks the document as controlled by script, which is what makes the root's controller
    // name and the callback keys below available.
    DocWriter w(true);
    w.u(2);
    // Sequence 0 lasts 2 seconds and leads on to sequence 1; sequence 1 lasts 1 second, with
    // nothing after it and both channels empty.
    for (int id : {0, 1}) {
        w.f(id == 0 ? 2.0f : 1.0f);
        w.cached(id == 0 ? "intro" : "loop");
        w.u(static_cast<std::uint32_t>(id));
        w.s(id == 0 ? 1 : -1);
        if (id == 0) {
            w.u(1);
            w.f(0.5f);
            w.cached("onHit");
            w.u(2);
            w.u(1);
            w.f(1.75f); // after the steps below: no sound reaches the audio device
            w.cached("ding.wav");
            w.f(1);
            w.f(0.25f);
            w.single(0.75f);
        } else {
            w.u(0);
            w.u(0);
        }
    }
    w.s(0);
    w.node("MCNode", 0, "", "MainController");
    w.u(2); // two timelines with the same id: the second is kept
    // Both records turn from 0 at the start to their target at 2 seconds, 10 in the first and 20
    // in the second, so the angle half way tells which one was kept.
    for (float to : {10.0f, 20.0f}) {
        w.u(0);
        w.u(1);
        w.cached("rotation");
        w.u(static_cast<std::uint32_t>(PT::DEGREES));
        w.u(2);
        w.f(0);
        w.u(1);
        w.f(0);
        w.f(2);
        w.u(1);
        w.f(to);
    }
    w.props(1);
    // The stored angle of 5 differs from the first keyframe's 0, so the rotation check after the
    // read shows whether the timeline has taken over.
    w.prop(PT::DEGREES, "rotation");
    w.f(5);
    w.u(0);

    MCBReader* r = reader();
    Node* root = read(r, w.finish());
    ASSERT_NE(root, nullptr);
    scene->addChild(root);
    MCBAnimationManager* manager = r->getAnimationManager();
    EXPECT_TRUE(manager->jsControlled);
    EXPECT_EQ(manager->getDocumentControllerName(), "MainController");
    ASSERT_EQ(manager->getSequences().size(), 2);
    MCBSequence* intro = manager->getSequence(0);
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->getDuration(), 2.0f);
    EXPECT_EQ(intro->getChainedSequenceId(), 1);
    ASSERT_NE(intro->getCallbackChannel(), nullptr);
    MCBKeyframe* callback = intro->getCallbackChannel()->getKeyframes().at(0);
    EXPECT_EQ(callback->getTime(), 0.5f);
    // A callback keyframe's value is a list of the name and then the integer written after it.
    EXPECT_EQ(callback->getValue().asValueVector()[0].asString(), "onHit");
    EXPECT_EQ(callback->getValue().asValueVector()[1].asInt(), 2);
    ASSERT_NE(intro->getSoundChannel(), nullptr);
    const mica::ValueVector& sound = intro->getSoundChannel()->getKeyframes().at(0)->getValue().asValueVector();
    EXPECT_EQ(sound[0].asString(), "ding.wav");
    EXPECT_EQ(sound[2].asFloat(), 0.25f);
    EXPECT_EQ(sound[3].asFloat(), 0.75f);
    // An empty channel is not created at all, so code that walks the channels has to expect null.
    EXPECT_EQ(manager->getSequence(1)->getCallbackChannel(), nullptr);
    ASSERT_EQ(manager->getKeyframeCallbacks().size(), 1u);
    // The key joins the callback's integer and its name with a colon: 2 and "onHit" give
    // "2:onHit".
    EXPECT_EQ(manager->getKeyframeCallbacks()[0].asString(), "2:onHit");

    // Auto-play started "intro" before the read returned: the first keyframe is in place.
    ASSERT_NE(manager->getRunningSequenceName(), nullptr);
    EXPECT_STREQ(manager->getRunningSequenceName(), "intro");
    EXPECT_FLOAT_EQ(root->getRotation(), 0.0f);
    director->getActionManager()->update(1.0f / 60);
    // About one second of the two has passed, so the kept record stands near 10; the other would
    // be near 5. The tolerance absorbs the short step before, which is worth at most 20 / 120, or
    // about 0.17 degrees.
    director->getActionManager()->update(1.0f);
    EXPECT_NEAR(root->getRotation(), 10.0f, 0.5f) << "the second timeline record of id 0, half way";

    ASSERT_EQ(r->getNodesWithAnimationManagers().size(), 1);
    EXPECT_EQ(r->getNodesWithAnimationManagers().at(0), root);
    EXPECT_EQ(r->getAnimationManagersForNodes().at(0), manager);
}

// The callback has the same name and integer as in the script-controlled document above, so the
// document kind alone decides whether its key is listed.
TEST_F(MCBReaderTest, NativeDocumentsKeepNoKeyframeCallbackKeys)
{
    DocWriter w;
    w.u(1);
    w.f(1);
    w.cached("intro");
    w.u(0);
    w.s(-1);
    w.u(1);
    w.f(0);
    w.cached("onHit");
    w.u(2);
    w.u(0);
    w.s(-1);
    w.plainNode();
    MCBReader* r = reader();
    ASSERT_NE(read(r, w.finish()), nullptr);
    EXPECT_TRUE(r->getAnimationManager()->getKeyframeCallbacks().empty());
    EXPECT_EQ(r->getAnimationManager()->getRunningSequenceName(), nullptr) << "auto-play -1";
}

// ---- members and listeners --------------------------------------------------------------------

class Assigner : public MCBMemberVariableAssigner {
public:
    // The pointers are borrowed, so a record is good only while the graph and the owner are alive.
    struct Member {
        mica::Ref* target;
        std::string name;
        Node* node;
    };
    std::vector<Member> members;
    std::vector<std::string> customProperties;

    bool assignMemberVariable(mica::Ref* target, const char* memberName, Node* node) override
    {
        members.push_back({target, memberName, node});
        return true;
    }
    // Keeps just the name: the test only asks which properties reached the reader's assigner.
    bool assignCustomProperty(mica::Ref*, const char* propertyName, const mica::Value&) override
    {
        customProperties.push_back(propertyName);
        return true;
    }
};

/// A node class that takes its own custom properties and hears of its completion.
class SelfAssigningNode : public Node, public MCBMemberVariableAssigner, public NodeLoaderListener {
public:
    static SelfAssigningNode* create()
    {
        auto* node = new SelfAssigningNode();
        node->init();
        node->autorelease();
        return node;
    }
    bool assignMemberVariable(mica::Ref*, const char*, Node*) override { return false; }
    bool assignCustomProperty(mica::Ref*, const char* name, const mica::Value& value) override
    {
        // False means the property was not taken, and the reader then offers it to its own
        // assigner. That is how "label" gets there while "speed" does not.
        if (std::string(name) != "speed")
            return false;
        speed = value.asFloat();
        return true;
    }
    void nodeLoaded(Node*, NodeLoader*) override { loaded = true; }

    float speed{0};
    bool loaded{false};
};

class SelfAssigningLoader : public NodeLoader {
public:
    Node* createNode(Node*, MCBReader*) override { return SelfAssigningNode::create(); }
};

class Listener : public NodeLoaderListener {
public:
    std::vector<Node*> nodes;
    void nodeLoaded(Node* node, NodeLoader*) override { nodes.push_back(node); }
};

TEST_F(MCBReaderTest, MembersCustomPropertiesAndListenersInANativeDocument)
{
    // A library of its own, so that registering "Custom" does not change the shared one other
    // tests use.
    auto* library = new NodeLoaderLibrary();
    library->autorelease();
    library->registerDefaultNodeLoaders();
    library->registerNodeLoader("Custom", createLoader<SelfAssigningLoader>());
    Assigner assigner;
    Listener listener;
    auto* r = new MCBReader(library, &assigner, nullptr, &listener);
    r->autorelease();
    // A plain node that takes no members itself, so members meant for the owner end up with the
    // reader's assigner, with the owner as target.
    Node* owner = Node::create();

    DocWriter w;
    w.noSequences();
    w.node("MCNode");
    w.u(0);
    w.props(0);
    w.u(3);
    w.node("MCNode", 1, "m"); // to the root, which takes no members: the reader's assigner
    w.u(0);
    w.props(0);
    w.u(0);
    // The number picks the target: 1 is the document's root, 2 the owner. The 3 used further down
    // leads to no assignment in a native document, so only two members are expected.
    w.node("MCNode", 2, "fromOwner");
    w.u(0);
    w.props(1);
    w.prop(PT::FLOAT, "ignored");
    w.f(1);
    w.u(0);
    w.node("Custom", 3, "nobody");
    w.u(0);
    w.props(2);
    w.prop(PT::FLOAT, "speed");
    w.f(7);
    w.prop(PT::STRING, "label");
    w.cached("x");
    w.u(0);

    Node* root = read(r, w.finish(), owner);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(assigner.members.size(), 2u);
    EXPECT_EQ(assigner.members[0].target, root);
    EXPECT_EQ(assigner.members[0].name, "m");
    EXPECT_EQ(assigner.members[0].node, root->getChildren().at(0));
    EXPECT_EQ(assigner.members[1].target, owner);
    EXPECT_EQ(assigner.members[1].name, "fromOwner");

    auto* custom = dynamic_cast<SelfAssigningNode*>(root->getChildren().at(2));
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->speed, 7.0f);
    EXPECT_EQ(assigner.customProperties, std::vector<std::string>{"label"}) << "what the node refused";
    EXPECT_TRUE(custom->loaded);
    // The plain node's "ignored" goes nowhere: plain nodes take no custom properties.
    ASSERT_EQ(listener.nodes.size(), 3u) << "two plain children and the root; the custom node heard itself";
    // A node is reported after its children, so the root comes last.
    EXPECT_EQ(listener.nodes.back(), root);
}

// The same numbers as in a native document lead elsewhere here: 1 goes to the manager's document
// outlets and 3 to the reader's owner outlets, and the assigner is not asked.
TEST_F(MCBReaderTest, OutletsOfAScriptControlledDocumentGoToLists)
{
    DocWriter w(true);
    w.noSequences();
    w.node("MCNode", 0, "", "C");
    w.u(0);
    w.props(0);
    w.u(2);
    w.node("MCNode", 1, "docOutlet");
    w.u(0);
    w.props(0);
    w.u(0);
    w.node("MCNode", 3, "ownerOutlet");
    w.u(0);
    w.props(0);
    w.u(0);

    Assigner assigner;
    auto* r = new MCBReader(NodeLoaderLibrary::getInstance(), &assigner);
    r->autorelease();
    Node* root = read(r, w.finish());
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(assigner.members.empty());
    MCBAnimationManager* manager = r->getAnimationManager();
    // Names and nodes are parallel lists: entry 0 of one belongs to entry 0 of the other.
    ASSERT_EQ(manager->getDocumentOutletNames().size(), 1u);
    EXPECT_EQ(manager->getDocumentOutletNames()[0].asString(), "docOutlet");
    EXPECT_EQ(manager->getDocumentOutletNodes().at(0), root->getChildren().at(0));
    ASSERT_EQ(r->getOwnerOutletNames().size(), 1u);
    EXPECT_EQ(r->getOwnerOutletNames()[0].asString(), "ownerOutlet");
    EXPECT_EQ(r->getOwnerOutletNodes().at(0), root->getChildren().at(1));
}

// The root holds its manager; the manager lists the root as its own outlet or callback node
// without keeping it, so the document goes once nothing else holds it.
TEST_F(MCBReaderTest, AScriptControlledRootThatIsItsOwnOutletOrCallbackIsFreed)
{
    struct Case {
        const char* name;
        bool outlet;
    };
    for (const Case& c : {Case{"outlet", true}, Case{"callback", false}}) {
        SCOPED_TRACE(c.name);
        DocWriter w(true);
        w.noSequences();
        // Either way the root ends up in one of its own manager's lists, as an outlet named "self"
        // or as the target of its own block callback. If that list held the root, the two would
        // keep each other alive.
        if (c.outlet) {
            w.node("MCNode", 1, "self", "C");
            w.u(0);
            w.props(0);
        } else {
            w.node("MCMenuItemImage", 0, "", "C");
            w.u(0);
            w.props(1);
            w.prop(PT::BLOCK, "block");
            w.cached("onTap");
            w.u(1);
        }
        w.u(1);
        w.node("MCNode", 1, "child");
        w.u(0);
        w.props(0);
        w.u(0);

        Node* root = read(reader(), w.finish());
        ASSERT_NE(root, nullptr);
        auto* manager = dynamic_cast<MCBAnimationManager*>(root->getUserObject());
        ASSERT_NE(manager, nullptr);
        {
            // A copy, confined to this scope so that it is gone before the pool is cleared and
            // cannot keep the root alive.
            const mica::Vector<Node*> listed =
                c.outlet ? manager->getDocumentOutletNodes() : manager->getDocumentCallbackNodes();
            ASSERT_FALSE(listed.empty());
            EXPECT_EQ(listed.at(0), root);
            if (c.outlet) {
                ASSERT_EQ(listed.size(), 2);
                EXPECT_EQ(listed.at(1), root->getChildren().at(0));
            }
        }

        // Watches the root without holding it. After the clear the raw pointer must not be used,
        // so the check goes through this.
        const detail::WeakNode watched(root);
        // Drops the references that the read and the reader left in the pool; nothing else holds
        // the document.
        mica::PoolManager::getInstance()->getCurrentPool()->clear();
        EXPECT_EQ(watched.get(), nullptr) << "the document is freed";
    }
}

// A script may take a listed child out of the document: the list keeps it for the script.
TEST_F(MCBReaderTest, AListedChildOutlivesItsRemovalFromTheDocument)
{
    DocWriter w(true);
    w.noSequences();
    w.node("MCNode", 0, "", "C");
    w.u(0);
    w.props(0);
    w.u(1);
    w.node("MCNode", 1, "child");
    w.u(0);
    w.props(0);
    w.u(0);

    Node* root = read(reader(), w.finish());
    ASSERT_NE(root, nullptr);
    // Keeps the root, and through it the manager, across the pool clear below.
    root->retain();
    MCBAnimationManager* manager = dynamic_cast<MCBAnimationManager*>(root->getUserObject());
    ASSERT_NE(manager, nullptr);
    Node* child = root->getChildren().at(0);
    // Takes away the document's hold on the child, and the clear then takes the pool's. Only the
    // outlet list can still keep it, so the later getParent() call relies on that.
    root->removeAllChildren();
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
    ASSERT_EQ(manager->getDocumentOutletNodes().size(), 1);
    EXPECT_EQ(manager->getDocumentOutletNodes().at(0), child);
    EXPECT_EQ(child->getParent(), nullptr);
    root->release();
}

} // namespace
} // namespace builder

namespace builder {
namespace {

/// Reads another document with the same reader from inside the first node's notice.
class ReadingListener : public NodeLoaderListener {
public:
    // Set after construction, because the reader takes the listener in its own constructor and so
    // has to be created second.
    MCBReader* reader{nullptr};
    std::vector<std::uint8_t> inner;
    std::vector<Node*> innerRoots;
    int calls{0};
    void nodeLoaded(Node*, NodeLoader*) override
    {
        // The count goes up before the read is tried, so a notice raised during that read, or by
        // any later node, does not start another one.
        if (calls++ == 0)
            innerRoots.push_back(
                reader->readNodeGraphFromData(toData(inner), nullptr, mica::Size(10, 10)));
    }
};

// Children are reported before their parent, so the nested attempt happens after the first child,
// with two sibling records still unread. A nested read that replaced the data or the position
// would lose them.
TEST_F(MCBReaderTest, AReadFromInsideItsOwnNoticeIsRefusedAndTheOuterReadGoesOn)
{
    DocWriter inner;
    inner.noSequences();
    inner.plainNode("MCLayer");

    // The root and three children whose records the outer read must still find after the notice.
    DocWriter w;
    w.noSequences();
    w.node("MCNode");
    w.u(0);
    w.props(0);
    w.u(3);
    for (int i = 0; i < 3; ++i) {
        w.node("MCNode");
        w.u(0);
        w.props(1);
        w.prop(PT::DEGREES, "rotation");
        // The angles 10, 11 and 12 tell the children apart and show that each got its own record.
        w.f(static_cast<float>(10 + i));
        w.u(0);
    }

    ReadingListener listener;
    listener.inner = inner.finish();
    auto* r = new MCBReader(NodeLoaderLibrary::getInstance(), nullptr, nullptr, &listener);
    r->autorelease();
    listener.reader = r;
    mica::test::LogCapture log;
    Node* root = read(r, w.finish());
    ASSERT_EQ(listener.innerRoots.size(), 1u);
    EXPECT_EQ(listener.innerRoots[0], nullptr) << "the nested read is refused";
    EXPECT_TRUE(log.contains("already reading"));
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getChildrenCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(root->getChildren().at(i)->getRotation(), 10.0f + i);
    // The refused read must not have replaced the manager either: the reader, its manager and the
    // root still belong together.
    EXPECT_EQ(r->getAnimationManager()->getRootNode(), root);
    EXPECT_EQ(root->getUserObject(), r->getAnimationManager());

    // Once the read is over the same reader reads again.
    Node* again = r->readNodeGraphFromData(toData(listener.inner), nullptr, mica::Size(10, 10));
    // The refusal lasts only as long as the outer read. The listener has already counted its
    // calls, so no nested attempt is made this time.
    EXPECT_NE(again, nullptr);
}

} // namespace
} // namespace builder
