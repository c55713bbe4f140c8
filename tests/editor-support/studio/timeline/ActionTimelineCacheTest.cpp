/*
 * Writes timeline files as JSON, FlatBuffers binary and editor XML, reads them through
 * ActionTimelineCache and checks the frames, the caching and the playback. CsbAction builds the
 * binary files; the other forms are written as literal text. Results of the load calls are checked
 * by position, while actions from the create calls are clones and are searched by action tag.
 * Playback tests bind an action to nodes carrying the same tags and step it by hand. The cache is
 * a singleton keyed by file or content name, so a test that needs a fresh read has to use a new
 * name or remove the entry.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/files/FileUtils.h"
#include "editor-support/studio/layout/CSLoader.h"
#include "editor-support/studio/layout/CSParseBinary_generated.h"
#include "editor-support/studio/layout/FlatBuffersSerialize.h"
#include "editor-support/studio/timeline/ActionTimelineCache.h"
#include "editor-support/studio/timeline/ActionTimelineData.h"
#include "renderer/Texture2D.h"
#include "scene/Node.h"
#include "scene/SpriteFrame.h"
#include "scene/SpriteFrameCache.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace studio::timeline {
namespace {

using namespace studio::fbs;

class ActionTimelineCacheTest : public ::testing::Test {
protected:
    // CSLoader keeps the JSON path that the texture test sets to "ui/"; destroying it stops that
    // prefix from reaching the next test.
    void TearDown() override { CSLoader::destroyInstance(); }

    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = (dir.path() / name).string();
        // Binary mode keeps the bytes of a ".csb" unchanged. The temporary stream closes at the
        // end of the statement, so the file is complete when its path is returned, and an existing
        // file is replaced.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static ActionTimelineCache* cache() { return ActionTimelineCache::getInstance(); }

    mica::test::TempDir dir{"mica-timeline-cache"};
};

/// The timeline bound to `tag` (a clone need not keep the file's order of timelines).
Timeline* withTag(ActionTimeline* action, int tag)
{
    for (Timeline* timeline : action->getTimelines()) {
        if (timeline->getActionTag() == tag)
            return timeline;
    }
    return nullptr;
}

// Gives null when no timeline has the tag or when the frame is of another kind. The frame index
// itself is not checked, so the timeline must have that many frames.
template <typename T>
T* tagged(ActionTimeline* action, int tag, int frame = 0)
{
    Timeline* timeline = withTag(action, tag);
    return timeline ? dynamic_cast<T*>(timeline->getFrames().at(frame)) : nullptr;
}

// Looks up by position in the file, so it suits actions that come straight from a load call. The
// result is null if the frame is of another kind.
template <typename T>
T* frameAt(ActionTimeline* action, int timeline, int frame)
{
    return dynamic_cast<T*>(action->getTimelines().at(timeline)->getFrames().at(frame));
}

/// The left-out key tests' timelines, events (tag 5) and a position (tag 6), each kept two keys.
void expectTwoKeysEach(ActionTimeline* action)
{
    // A failed assertion leaves just this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_NE(withTag(action, 5), nullptr);
    ASSERT_NE(withTag(action, 6), nullptr);
    EXPECT_EQ(withTag(action, 5)->getFrames().size(), 2);
    EXPECT_EQ(withTag(action, 6)->getFrames().size(), 2);
}

/// A node with a child for each tag, the child carrying the tag as its action tag.
mica::Node* rootWithTags(std::initializer_list<int> tags)
{
    mica::Node* root = mica::Node::create();
    for (int tag : tags) {
        mica::Node* child = mica::Node::create();
        // The action tag in the user object is what a timeline is bound by. The node tag set on
        // the next line has the same value but serves getChildByTag in the tests.
        child->setUserObject(ActionTimelineData::create(tag));
        root->addChild(child, 0, tag);
    }
    return root;
}

TEST_F(ActionTimelineCacheTest, JsonDocumentWithDefaultsAndEveryKind)
{
    // Thirteen timelines, of which the last two have no type or an unknown one. Many frames leave
    // members out on purpose, so that the default of each kind can be checked.
    const std::string json = R"({"action": {"duration": 40, "timelines": [
        {"frameType": "VisibleFrame", "actionTag": 7, "frames": [{"frameIndex": 3, "value": true, "tween": true}]},
        {"frameType": "PositionFrame", "frames": [{"x": 1.5, "y": -2}]},
        {"frameType": "ScaleFrame", "frames": [{}]},
        {"frameType": "RotationFrame", "frames": [{"rotation": 45}]},
        {"frameType": "SkewFrame", "frames": [{"x": 3, "y": 4}]},
        {"frameType": "RotationSkewFrame", "frames": [{"x": 5, "y": 6}]},
        {"frameType": "AnchorPointFrame", "frames": [{"x": 0.25, "y": 0.75}]},
        {"frameType": "InnerActionFrame", "frames": [{"innerActionType": 2, "startFrame": 9}]},
        {"frameType": "ColorFrame", "frames": [{"red": 256, "green": 20, "blue": 30}, {"alpha": 511}]},
        {"frameType": "EventFrame", "frames": [{"value": "hit"}, {}]},
        {"frameType": "ZOrderFrame", "frames": [{"value": -4}]},
        {"actionTag": 1, "frames": [{}]},
        {"frameType": "NoSuchFrame", "frames": [{}]}
    ]}})";
    // No file is read here: the name is just the key under which the parsed content is cached.
    ActionTimeline* action = cache()->loadAnimationActionWithContent("screen.json", json);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->getDuration(), 40);
    EXPECT_FLOAT_EQ(action->getTimeSpeed(), 1.0f); // no "speed"
    ASSERT_EQ(action->getTimelines().size(), 11); // untyped and unknown kinds left out

    auto* visible = frameAt<VisibleFrame>(action, 0, 0);
    ASSERT_NE(visible, nullptr);
    EXPECT_EQ(action->getTimelines().at(0)->getActionTag(), 7);
    EXPECT_TRUE(visible->isVisible());
    EXPECT_EQ(visible->getFrameIndex(), 3u);
    EXPECT_TRUE(visible->isTween());

    auto* position = frameAt<PositionFrame>(action, 1, 0);
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->getPosition(), mica::Vec2(1.5f, -2.0f));
    EXPECT_FALSE(position->isTween()); // no "tween"

    auto* scale = frameAt<ScaleFrame>(action, 2, 0);
    ASSERT_NE(scale, nullptr);
    // A scale left out of the JSON reads as 0, not as the neutral 1.
    EXPECT_EQ(scale->getScaleX(), 0.0f);
    EXPECT_EQ(scale->getScaleY(), 0.0f);

    EXPECT_EQ(frameAt<RotationFrame>(action, 3, 0)->getRotation(), 45.0f);
    auto* skew = frameAt<SkewFrame>(action, 4, 0);
    EXPECT_EQ(skew->getSkewX(), 3.0f);
    EXPECT_EQ(skew->getSkewY(), 4.0f);
    auto* rotationSkew = frameAt<RotationSkewFrame>(action, 5, 0);
    ASSERT_NE(rotationSkew, nullptr);
    EXPECT_EQ(rotationSkew->getSkewY(), 6.0f);
    EXPECT_EQ(frameAt<AnchorPointFrame>(action, 6, 0)->getAnchorPoint(), mica::Vec2(0.25f, 0.75f));
    auto* inner = frameAt<InnerActionFrame>(action, 7, 0);
    EXPECT_EQ(inner->getInnerActionType(), 2);
    EXPECT_EQ(inner->getStartFrameIndex(), 9);

    auto* colour = frameAt<ColorFrame>(action, 8, 0);
    EXPECT_EQ(colour->getAlpha(), 0); // no "alpha"
    EXPECT_EQ(colour->getColor().r, 0); // low 8 bits of 256
    EXPECT_EQ(colour->getColor().g, 20);
    // 511 is 0x1FF, and its low 8 bits give 255. The colour parts are cut to a byte, not clamped.
    EXPECT_EQ(frameAt<ColorFrame>(action, 8, 1)->getAlpha(), 255);

    EXPECT_EQ(frameAt<EventFrame>(action, 9, 0)->getEvent(), "hit");
    EXPECT_EQ(frameAt<EventFrame>(action, 9, 1)->getEvent(), "");
    EXPECT_EQ(frameAt<ZOrderFrame>(action, 10, 0)->getZOrder(), -4);
}

// Follows one entry through its life: read once, cloned for each create call, removed, then read
// again.
TEST_F(ActionTimelineCacheTest, JsonFileIsReadOnceAndClonedPerCaller)
{
    const std::string path = write("anim.json",
                                   R"({"action": {"duration": 5, "speed": 0.5, "timelines": [
        {"frameType": "ZOrderFrame", "actionTag": 2, "frames": [{"value": 1}, {"frameIndex": 4, "value": 2}]}]}})");
    ActionTimeline* first = cache()->createActionFromJson(path);
    ASSERT_NE(first, nullptr);
    std::filesystem::remove(path); // a second read would now find nothing
    ActionTimeline* second = cache()->createActionFromJson(path);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // The caller gets a clone and the cache keeps its own action, so playing or changing the clone
    // leaves the cached one alone.
    EXPECT_NE(first, cache()->getCachedAction(path));
    for (ActionTimeline* action : {first, second}) {
        EXPECT_EQ(action->getDuration(), 5);
        EXPECT_FLOAT_EQ(action->getTimeSpeed(), 0.5f);
        ASSERT_EQ(action->getTimelines().size(), 1);
        EXPECT_EQ(action->getTimelines().at(0)->getFrames().size(), 2);
    }
    // The clones do not share timelines either; a shared one would be bound to the target of
    // whichever action started last.
    EXPECT_NE(first->getTimelines().at(0), second->getTimelines().at(0));
    // The load call hands out the cached action itself, unlike the create call.
    EXPECT_EQ(cache()->loadAnimationActionWithFile(path), cache()->getCachedAction(path));

    cache()->removeAction("never-loaded.json"); // nothing to do
    cache()->removeAction(path);
    EXPECT_EQ(cache()->getCachedAction(path), nullptr);

    // An unreadable JSON file gives an empty timeline, cached under its name.
    ActionTimeline* empty = cache()->createActionFromJson(path);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getDuration(), 0);
    EXPECT_FLOAT_EQ(empty->getTimeSpeed(), 1.0f);
    EXPECT_TRUE(empty->getTimelines().empty());
    // The empty action is cached like any other, so a file that appears later under this path is
    // not seen until the entry is removed.
    EXPECT_NE(cache()->getCachedAction(path), nullptr);
    cache()->purge();
    EXPECT_EQ(cache()->getCachedAction(path), nullptr);
}

// Nesting depth comes from the file: a deep document reads without exhausting the stack.
TEST_F(ActionTimelineCacheTest, DeeplyNestedJsonReadsWithoutRecursion)
{
    // Deep enough that a reader using one stack frame per level would overflow the stack.
    const size_t depth = 1'000'000;
    // The first text is cut off and must end as a parse error. The second is well formed, so it
    // goes through parsing, lookup and destruction at full depth; its timelines are nested arrays
    // instead of objects and yield nothing.
    const std::string deep[] = {
        std::string(depth, '['),
        R"({"action": {"duration": 3, "timelines": )" + std::string(depth, '[') + std::string(depth, ']') + "}}",
    };
    for (size_t i = 0; i < std::size(deep); ++i) {
        SCOPED_TRACE(i);
        const std::string name = "deep" + std::to_string(i) + ".json";
        ActionTimeline* action = cache()->loadAnimationActionWithContent(name, deep[i]);
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->getTimelines().empty());
        // The cache outlives the test, so the entry is dropped by hand.
        cache()->removeAction(name);
    }
}

TEST_F(ActionTimelineCacheTest, JsonTextureFrameKeepsSpriteFrameNamesElseJoinsTheJsonPath)
{
    auto* texture = new mica::Texture2D();
    // The name has to be registered before the load, because that is when the reader decides
    // whether a value is a sprite frame or a file.
    mica::SpriteFrameCache::getInstance()->addSpriteFrame(
        mica::SpriteFrame::createWithTexture(texture, mica::Rect(0, 0, 4, 4)), "sheet/hero.png");
    // The sprite frame holds its own reference to the texture, so the one from new can go.
    texture->release();
    CSLoader::getInstance()->setJsonPath("ui/");
    ActionTimeline* action = cache()->loadAnimationActionWithContent(
        "tex.json", R"({"action": {"timelines": [{"frameType": "TextureFrame",
            "frames": [{"value": "sheet/hero.png"}, {"value": "bg.png"}, {}]}]}})");
    // The names are already resolved at this point. Removing the frame keeps the shared sprite
    // frame cache from affecting other tests.
    mica::SpriteFrameCache::getInstance()->removeSpriteFrameByName("sheet/hero.png");
    EXPECT_EQ(frameAt<TextureFrame>(action, 0, 0)->getTextureName(), "sheet/hero.png");
    // No sprite frame is called "bg.png", so the JSON path is put in front: "ui/" and "bg.png"
    // give "ui/bg.png".
    EXPECT_EQ(frameAt<TextureFrame>(action, 0, 1)->getTextureName(), "ui/bg.png");
    EXPECT_EQ(frameAt<TextureFrame>(action, 0, 2)->getTextureName(), "");
}

/// A ".csb" holding only an action; `speed` < 0 leaves it out.
struct CsbAction {
    // Offsets are valid within the builder that made them, so frames passed to add must have been
    // created with this one, before finish.
    flatbuffers::FlatBufferBuilder builder;
    // Collected here because the vector of timelines can be written only once they have all been
    // created.
    std::vector<flatbuffers::Offset<TimeLine>> timelines;
    int duration = 30;
    float speed = -1;

    // The string and the vector are finished before the timeline table is started, as FlatBuffers
    // does not allow one object to be built inside another. The frames must be complete for the
    // same reason.
    void add(const char* kind, int tag, const std::vector<flatbuffers::Offset<fbs::Frame>>& frames)
    {
        timelines.push_back(CreateTimeLine(builder, builder.CreateString(kind), tag, builder.CreateVector(frames)));
    }

    std::string finish()
    {
        // Has to come before NodeActionBuilder, which opens a table; creating a vector while a
        // table is open is not allowed.
        auto vector = builder.CreateVector(timelines);
        NodeActionBuilder node(builder);
        node.add_duration(duration);
        // A field that is not added takes no place in the file and reads back as its default,
        // which lets a test tell "left out" from a given speed.
        if (speed >= 0)
            node.add_speed(speed);
        node.add_timeLines(vector);
        auto offset = node.Finish();
        // The zeros are null offsets, which leave the other fields out, so the file has no node
        // tree.
        builder.Finish(CreateCSParseBinary(builder, 0, 0, 0, offset));
        // The bytes are copied out, so the result stays valid after the builder is gone.
        return std::string(reinterpret_cast<const char*>(builder.GetBufferPointer()), builder.GetSize());
    }
};

TEST_F(ActionTimelineCacheTest, FlatBuffersFileWithDefaultsAndFrameKinds)
{
    // The contents are not a real image or sheet. The reader is expected to check that the files
    // exist, not to decode them.
    const std::string png = write("pic.png", "x");
    const std::string plist = write("sheet.plist", "x");
    CsbAction csb;
    auto& b = csb.builder;
    const Position where(2, 3);
    const Color colour(10, 20, 30, 40);
    // tween left out of every frame: ".csb" frames tween by default
    csb.add("VisibleFrame", 4, {CreateFrame(b, CreateTimeLineBoolFrame(b, 6, true, true))});
    // The position among CreateFrame's arguments picks the sub-table: bool first, int second,
    // string fourth, point sixth, scale seventh, colour eighth, texture ninth. A shifted argument
    // would give the timeline a frame that its kind does not look at.
    csb.add("PositionFrame", 1, {CreateFrame(b, 0, 0, 0, 0, 0, CreateTimeLinePointFrame(b, 1, false, &where))});
    // The null leaves the scale value out of the frame; it is then expected to read as 0.
    csb.add("ScaleFrame", 2, {CreateFrame(b, 0, 0, 0, 0, 0, 0, CreateTimeLinePointFrame(b, 0, true, nullptr))});
    csb.add("ColorFrame", 3, {CreateFrame(b, 0, 0, 0, 0, 0, 0, 0, CreateTimeLineColorFrame(b, 0, true, &colour))});
    csb.add("EventFrame", 5, {CreateFrame(b, 0, 0, 0, CreateTimeLineStringFrame(b, 0, true, b.CreateString("go")))});
    csb.add("RotationFrame", 9, {CreateFrame(b, CreateTimeLineBoolFrame(b))});
    csb.add("ZOrderFrame", 6, {CreateFrame(b, CreateTimeLineBoolFrame(b))}); // no sub-table of its kind
    // Type 0 names a plain file and type 1 a frame of the given sheet; the calls below pair each
    // with a file that exists and one that does not, then try type 2.
    auto texture = [&](const char* path, const char* sheet, int type) {
        auto resource = CreateResourceData(b, b.CreateString(path), b.CreateString(sheet), type);
        return CreateFrame(b, 0, 0, 0, 0, 0, 0, 0, 0, CreateTimeLineTextureFrame(b, 0, true, resource));
    };
    csb.add("TextureFrame", 7,
            {texture(png.c_str(), "", 0), texture("gone.png", "", 0), texture("hero.png", plist.c_str(), 1),
             texture("hero.png", "gone.plist", 1), texture(png.c_str(), "", 2)});
    csb.add("", 0, {});
    const std::string path = write("anim.csb", csb.finish());

    ActionTimeline* action = cache()->createActionWithFlatBuffersFile(path);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->getDuration(), 30);
    // The two forms differ here: a missing speed is 0 from a binary file but 1 from JSON.
    EXPECT_EQ(action->getTimeSpeed(), 0.0f); // no speed in the file
    // Nine timelines are added above. The RotationFrame and ZOrderFrame ones still count although
    // they end up without frames.
    ASSERT_EQ(action->getTimelines().size(), 8); // the untyped one left out

    auto* visible = tagged<VisibleFrame>(action, 4);
    ASSERT_NE(visible, nullptr);
    EXPECT_EQ(visible->getFrameIndex(), 6u);
    EXPECT_TRUE(visible->isVisible());
    auto* position = tagged<PositionFrame>(action, 1);
    EXPECT_EQ(position->getPosition(), mica::Vec2(2, 3));
    EXPECT_FALSE(position->isTween());
    EXPECT_EQ(tagged<ScaleFrame>(action, 2)->getScaleX(), 0.0f);
    auto* colourFrame = tagged<ColorFrame>(action, 3);
    // The struct lists alpha first, so Color(10, 20, 30, 40) is alpha 10, red 20, green 30 and
    // blue 40.
    EXPECT_EQ(colourFrame->getAlpha(), 10);
    EXPECT_EQ(colourFrame->getColor().r, 20);
    EXPECT_EQ(colourFrame->getColor().b, 40);
    EXPECT_EQ(tagged<EventFrame>(action, 5)->getEvent(), "go");
    ASSERT_NE(withTag(action, 9), nullptr);
    EXPECT_TRUE(withTag(action, 9)->getFrames().empty()); // RotationFrame: not in this form
    ASSERT_NE(withTag(action, 6), nullptr);
    EXPECT_TRUE(withTag(action, 6)->getFrames().empty());

    ASSERT_NE(withTag(action, 7), nullptr);
    const auto& textures = withTag(action, 7)->getFrames();
    ASSERT_EQ(textures.size(), 5);
    // In the order the frames were added: the existing file keeps its path, the frame of an
    // existing sheet keeps its name, and the missing file, the missing sheet and type 2 leave no
    // name.
    const char* expected[] = {png.c_str(), "", "hero.png", "", ""};
    for (int i = 0; i < 5; ++i) {
        auto* frame = dynamic_cast<TextureFrame*>(textures.at(i));
        EXPECT_EQ(frame->getTextureName(), expected[i]) << "texture frame " << i;
        EXPECT_TRUE(frame->isTween());
    }
}

// A key frame at a negative index would sort after every other key of its timeline: it is left
// out, with one line for the file however many there are.
TEST_F(ActionTimelineCacheTest, KeyFramesAtANegativeIndexAreLeftOutWithOneLine)
{
    CsbAction csb;
    auto& b = csb.builder;
    auto event = [&](int index, const char* name) {
        return CreateFrame(b, 0, 0, 0, CreateTimeLineStringFrame(b, index, true, b.CreateString(name)));
    };
    // Three keys go in and the one at -5 must be dropped; the two left keep their order.
    csb.add("EventFrame", 5, {event(-5, "lost"), event(2, "a"), event(4, "b")});
    csb.add("ZOrderFrame", 6,
            {CreateFrame(b, 0, CreateTimeLineIntFrame(b, -1, true, 3)),
             CreateFrame(b, 0, CreateTimeLineIntFrame(b, 1, true, 4))});
    const std::string path = write("negative.csb", csb.finish());

    // Must be in place before the load, since it is the loader that writes the line.
    mica::test::LogCapture log;
    ActionTimeline* action = cache()->createActionWithFlatBuffersFile(path);
    ASSERT_NE(action, nullptr);
    std::vector<std::string> events;
    // Puts index and name together, so a frame with the wrong index fails as clearly as a wrong
    // event: index 2 with "a" gives "2a".
    for (Frame* frame : withTag(action, 5)->getFrames())
        events.push_back(std::to_string(frame->getFrameIndex()) + dynamic_cast<EventFrame*>(frame)->getEvent());
    EXPECT_EQ(events, (std::vector<std::string>{"2a", "4b"}));
    ASSERT_EQ(withTag(action, 6)->getFrames().size(), 1);
    EXPECT_EQ(tagged<ZOrderFrame>(action, 6)->getZOrder(), 4);
    size_t lines = 0;
    // Counts the lines naming the file instead of all lines, so unrelated messages do not matter.
    for (const std::string& line : log.lines())
        lines += line.find("negative.csb") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1u);
    // One key from each of the two timelines, added up in a single line for the file.
    EXPECT_TRUE(log.contains("2 key frames"));
}

// The same timelines through the JSON, binary and editor XML roads: a key frame at a negative
// index is left out with one log line per file, and the rest play (events fire, positions move).
TEST_F(ActionTimelineCacheTest, EveryRoadLeavesOutKeysAtANegativeIndexAlike)
{
    struct Road {
        const char* name;
        // A std::function because the writers capture the fixture; the loaders capture nothing and
        // fit a plain function pointer.
        std::function<std::string()> write;
        ActionTimeline* (*load)(const std::string& path);
    };
    const Road roads[] = {
        {"json",
         [this] {
             return write("negative.json", R"({"action": {"duration": 10, "speed": 1, "timelines": [
                {"frameType": "EventFrame", "actionTag": 5, "frames": [{"frameIndex": -5, "value": "lost"},
                    {"frameIndex": 2, "value": "a"}, {"frameIndex": 4, "value": "b"}]},
                {"frameType": "PositionFrame", "actionTag": 6, "frames": [{"frameIndex": -5, "x": 99, "tween": true},
                    {"frameIndex": 0, "x": 0, "tween": true}, {"frameIndex": 10, "x": 10, "tween": true}]}]}})");
         },
         [](const std::string& path) { return cache()->createActionFromJson(path); }},
        {"binary",
         [this] {
             CsbAction csb;
             // Same duration and speed as in the JSON and XML texts, so that one playback check
             // fits all three.
             csb.duration = 10;
             csb.speed = 1;
             auto& b = csb.builder;
             auto event = [&](int index, const char* name) {
                 return CreateFrame(b, 0, 0, 0, CreateTimeLineStringFrame(b, index, true, b.CreateString(name)));
             };
             auto position = [&](int index, float x) {
                 // The struct is copied into the buffer during the call, so a local is enough.
                 const Position where(x, 0);
                 return CreateFrame(b, 0, 0, 0, 0, 0, CreateTimeLinePointFrame(b, index, true, &where));
             };
             csb.add("EventFrame", 5, {event(-5, "lost"), event(2, "a"), event(4, "b")});
             csb.add("PositionFrame", 6, {position(-5, 99), position(0, 0), position(10, 10)});
             return write("negative.csb", csb.finish());
         },
         [](const std::string& path) { return cache()->createActionWithFlatBuffersFile(path); }},
        {"editor XML",
         [this] {
             return write("negative.csd", R"(<GameFile><PropertyGroup Name="p" Type="Node"/>
                <Content ctype="GameProjectContent"><Content><Animation Duration="10" Speed="1">
                  <Timeline ActionTag="5" FrameType="EventFrame"><StringFrame FrameIndex="-5" Value="lost"/>
                    <StringFrame FrameIndex="2" Value="a"/><StringFrame FrameIndex="4" Value="b"/></Timeline>
                  <Timeline ActionTag="6" FrameType="PositionFrame"><PointFrame FrameIndex="-5" X="99" Y="0"/>
                    <PointFrame FrameIndex="0" X="0" Y="0"/><PointFrame FrameIndex="10" X="10" Y="0"/></Timeline>
                </Animation><ObjectData Name="root"/></Content></Content></GameFile>)");
         },
         [](const std::string& path) { return cache()->createActionWithFlatBuffersForSimulator(path); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const std::string path = road.write();
        // The three files have different extensions, so the bare file name is enough to pick out
        // the log line.
        const std::string file = std::filesystem::path(path).filename().string();
        mica::test::LogCapture log;
        ActionTimeline* action = road.load(path);
        ASSERT_NE(action, nullptr);
        size_t lines = 0;
        for (const std::string& line : log.lines())
            lines += line.find(file) != std::string::npos ? 1 : 0;
        EXPECT_EQ(lines, 1u);
        EXPECT_TRUE(log.contains("2 key frames"));
        ASSERT_NO_FATAL_FAILURE(expectTwoKeysEach(action));

        // The tags must match the action tags in the files: 5 for the events and 6 for the moving
        // node.
        mica::Node* root = rootWithTags({5, 6});
        std::string fired;
        // The callback writes to a local of this pass, and the action is stepped within the same
        // pass.
        action->setFrameEventCallFunc([&](Frame* f) { fired += dynamic_cast<EventFrame*>(f)->getEvent(); });
        action->startWithTarget(root);
        // Starts at frame 0 without looping, so a step past the end would not fire the events a
        // second time.
        action->gotoFrameAndPlay(0, false);
        // Five steps of a sixtieth of a second at speed 1 reach frame 5. That passes the events at
        // 2 and 4, giving "ab", and is halfway between x = 0 at frame 0 and x = 10 at frame 10,
        // giving 5.
        for (int i = 0; i < 5; ++i)
            action->step(1.0f / 60);
        EXPECT_EQ(fired, "ab");
        EXPECT_FLOAT_EQ(root->getChildByTag(6)->getPositionX(), 5.0f);
    }
}

// A key frame past the int range has no frame of a play to lie on. Read as the int getter's
// default or wrapped, it would sit at frame 0 (its event firing there, the node at its pose) or
// below 0: it is left out with the line a negative index gets, from JSON and from editor XML.
TEST_F(ActionTimelineCacheTest, KeysPastTheIntRangeAreLeftOutLikeNegativeOnes)
{
    struct Case {
        const char* name;
        const char* index; // as written in the file
        bool xml;
    };
    // The values are chosen for what they become when cut to 32 bits: 2^32 turns into 0, 2^32 - 1
    // into -1, and 2^32 + 5 into 5, which looks like an ordinary frame. The range therefore has to
    // be checked before narrowing.
    const Case cases[] = {
        {"JSON 2^32", "4294967296", false},
        {"JSON 2^31", "2147483648", false},
        {"JSON below the int range", "-2147483649", false},
        {"JSON as a double", "1e12", false},
        {"XML 2^31", "2147483648", true},
        {"XML 2^32 - 1", "4294967295", true},
        {"XML 2^32", "4294967296", true},
        {"XML 2^32 + 5", "4294967301", true},
        {"XML past 64 bits", "99999999999999999999999", true},
        {"XML below the int range", "-2147483649", true},
    };
    // Numbers the files so that each case has its own name; a repeated JSON name could be answered
    // from the cache with an earlier case's action.
    int file = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A std::string, since the raw literals around it cannot be joined to a plain char pointer
        // with +.
        const std::string index = c.index;
        const std::string name = "far" + std::to_string(file++) + (c.xml ? ".csd" : ".json");
        const std::string path = c.xml
            ? write(name, R"(<GameFile><PropertyGroup Name="p" Type="Node"/>
                <Content ctype="GameProjectContent"><Content><Animation Duration="10" Speed="1">
                  <Timeline ActionTag="5" FrameType="EventFrame"><StringFrame FrameIndex="2" Value="a"/>
                    <StringFrame FrameIndex="4" Value="b"/><StringFrame FrameIndex=")" + index + R"(" Value="far"/></Timeline>
                  <Timeline ActionTag="6" FrameType="PositionFrame"><PointFrame FrameIndex="0" X="0" Y="0"/>
                    <PointFrame FrameIndex="10" X="10" Y="0"/><PointFrame FrameIndex=")" + index + R"(" X="99" Y="0"/></Timeline>
                </Animation><ObjectData Name="root"/></Content></Content></GameFile>)")
            : write(name, R"({"action": {"duration": 10, "speed": 1, "timelines": [
                {"frameType": "EventFrame", "actionTag": 5, "frames": [{"frameIndex": 2, "value": "a"},
                    {"frameIndex": 4, "value": "b"}, {"frameIndex": )" + index + R"(, "value": "far"}]},
                {"frameType": "PositionFrame", "actionTag": 6, "frames": [{"frameIndex": 0, "x": 0, "tween": true},
                    {"frameIndex": 10, "x": 10, "tween": true}, {"frameIndex": )" + index + R"(, "x": 99, "tween": true}]}]}})");
        mica::test::LogCapture log;
        ActionTimeline* action =
            c.xml ? cache()->createActionWithFlatBuffersForSimulator(path) : cache()->createActionFromJson(path);
        ASSERT_NE(action, nullptr);
        // Two because the far key appears once in each timeline. The quoted path ties the count to
        // this case's file.
        EXPECT_TRUE(log.contains("2 key frames of \"" + path + "\"")) << "one line for the file";
        ASSERT_NO_FATAL_FAILURE(expectTwoKeysEach(action));

        mica::Node* root = rootWithTags({5, 6});
        std::string fired;
        action->setFrameEventCallFunc([&](Frame* f) { fired += dynamic_cast<EventFrame*>(f)->getEvent() + " "; });
        action->startWithTarget(root);
        action->gotoFrameAndPlay(0, false);
        // Checked before the first step: a far key mistaken for frame 0 could show here as x = 99.
        EXPECT_FLOAT_EQ(root->getChildByTag(6)->getPositionX(), 0.0f);
        for (int i = 0; i < 5; ++i)
            action->step(1.0f / 60);
        // The far event would add "far " if its index had been wrapped into the played range.
        EXPECT_EQ(fired, "a b ");
        EXPECT_FLOAT_EQ(root->getChildByTag(6)->getPositionX(), 5.0f);
    }
}

// A failed binary load must leave no entry, unlike a failed JSON load, so that a file repaired
// later under the same path can still be read.
TEST_F(ActionTimelineCacheTest, UnreadableFlatBuffersFilesAreNotCached)
{
    CsbAction csb;
    csb.speed = 1;
    csb.add("ZOrderFrame", 1, {CreateFrame(csb.builder, 0, CreateTimeLineIntFrame(csb.builder, 0, true, 3))});
    const std::string good = csb.finish();
    std::string damaged = good;
    // The buffer begins with the offset of its root table, so changing the first byte sends the
    // reader elsewhere while the rest of the file stays intact.
    damaged[0] = static_cast<char>(0x7f); // root offset past the end

    // The file is not written yet; the first call sees a missing file.
    const std::string path = (dir.path() / "screen.csb").string();
    EXPECT_EQ(cache()->createActionWithFlatBuffersFile(path), nullptr); // missing
    // An empty file, one with a bad root offset, and one cut in half, all under the same path so
    // that a cached failure would show up in the last load.
    for (const std::string& bytes : {std::string(), damaged, good.substr(0, good.size() / 2)}) {
        write("screen.csb", bytes);
        EXPECT_EQ(cache()->loadAnimationActionWithFlatBuffersFile(path), nullptr);
        EXPECT_EQ(cache()->getCachedAction(path), nullptr);
    }
    write("screen.csb", good); // a later call tries again
    ActionTimeline* action = cache()->createActionWithFlatBuffersFile(path);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(tagged<ZOrderFrame>(action, 1)->getZOrder(), 3);
    EXPECT_NE(cache()->getCachedAction(path), nullptr);
}

// The editor's XML is converted to a binary buffer in memory. The action must come out complete,
// although the shared serializer gives up its builder afterwards.
TEST_F(ActionTimelineCacheTest, ProjectFileIsConvertedInMemoryAndNotCached)
{
    const std::string path = write("screen.csd", R"(<GameFile><PropertyGroup Name="p" Type="Node"/>
        <Content ctype="GameProjectContent"><Content>
        <Animation Duration="24" Speed="2">
          <Timeline ActionTag="3" FrameType="ZOrderFrame"><IntFrame FrameIndex="1" Value="8" Tween="False"/></Timeline>
        </Animation><ObjectData Name="root"/></Content></Content></GameFile>)");
    ActionTimeline* action = cache()->createActionWithFlatBuffersForSimulator(path);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->getDuration(), 24);
    EXPECT_FLOAT_EQ(action->getTimeSpeed(), 2.0f);
    auto* frame = tagged<ZOrderFrame>(action, 3);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getZOrder(), 8);
    EXPECT_FALSE(frame->isTween());
    // Without an entry, the next call converts the project file again and so picks up changes made
    // in the editor.
    EXPECT_EQ(cache()->getCachedAction(path), nullptr);
    EXPECT_EQ(FlatBuffersSerialize::getInstance()->getBuilder(), nullptr); // released

    // The failing path has to release the builder too, or it would be left over for the next
    // conversion.
    EXPECT_EQ(cache()->createActionWithFlatBuffersForSimulator((dir.path() / "none.csd").string()), nullptr);
    EXPECT_EQ(FlatBuffersSerialize::getInstance()->getBuilder(), nullptr);
}

TEST_F(ActionTimelineCacheTest, CreateActionDispatchesOnTheExactSuffix)
{
    // No timelines are needed: the duration alone tells which reader handled the file, 12 for the
    // JSON texts and 30, the default of CsbAction, for the binary one.
    const std::string content = R"({"action": {"duration": 12}})";
    const std::string json = write("a.json", content);
    const std::string exportJson = write("a.ExportJson", content);
    CsbAction csb;
    const std::string binary = write("a.csb", csb.finish());
    const std::string upper = write("a.JSON", content);
    // The suffix is compared with case, so "a.JSON" gives no action although its content is valid.
    // The bare name "json" goes to the JSON reader, finds no file and gives an empty action of
    // duration 0.
    const struct {
        std::string name;
        int duration; // -1: no action
    } cases[] = {{json, 12}, {exportJson, 12}, {binary, 30}, {upper, -1}, {"json", 0} /* no dot: the whole name is the suffix */, {"", -1}};
    for (const auto& c : cases) {
        // A static call, which picks the reader by itself; the other tests call the reader for
        // their form directly.
        ActionTimeline* action = ActionTimelineCache::createAction(c.name);
        if (c.duration < 0) {
            EXPECT_EQ(action, nullptr) << c.name;
        } else {
            ASSERT_NE(action, nullptr) << c.name;
            EXPECT_EQ(action->getDuration(), c.duration) << c.name;
        }
    }
}

} // namespace
} // namespace studio::timeline
