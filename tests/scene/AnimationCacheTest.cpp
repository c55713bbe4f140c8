/*
 * Checks how animations are read from dictionaries and property list files, kept by name, cloned
 * and purged. Small helpers build the nested dictionaries that a property list would contain. The
 * loader looks up sprite frames by name in the shared SpriteFrameCache, which the fixture fills
 * first, so names left unregistered act as missing frames. The format number in the dictionary's
 * properties selects how the animations are read.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/base/Value.h"
#include "core/files/PropertyList.h"
#include "renderer/Texture2D.h"
#include "scene/Animation.h"
#include "scene/AnimationCache.h"
#include "scene/AnimationFrame.h"
#include "scene/SpriteFrame.h"
#include "scene/SpriteFrameCache.h"
#include "support/RunningSceneFixture.h"
#include "support/TempDir.h"

namespace mica {
namespace {

// Builds a dictionary in one expression, so nested calls can mirror the layout of a property list.
// If a key is repeated, the last value wins.
ValueMap keys(std::initializer_list<std::pair<const char*, Value>> entries)
{
    ValueMap map;
    for (const auto& [key, value] : entries)
        map[key] = value;
    return map;
}

ValueVector names(std::initializer_list<const char*> list)
{
    ValueVector vector;
    for (const char* name : list)
        vector.emplace_back(name);
    return vector;
}

// One entry of a version 2 frame list. With the default notification the key is left out
// altogether, rather than being present with an empty value.
ValueMap frameV2(const char* spriteFrame, float delayUnits, const Value& notification = Value())
{
    ValueMap frame = keys({{"spriteframe", Value(spriteFrame)}, {"delayUnits", Value(delayUnits)}});
    if (notification.getType() != Value::Type::NONE)
        frame["notification"] = notification;
    return frame;
}

// Registers frames "a", "c" and "d", all with the same rectangle. "b" is absent on purpose: tests
// use it as a missing frame, so adding it would change their expected counts.
class AnimationCacheTest : public test::RunningSceneFixture {
protected:
    void SetUp() override
    {
        test::RunningSceneFixture::SetUp();
        // Holds the fixture's own reference, so the texture outlives a purge of the sprite frame
        // cache and can still be released in TearDown().
        texture = new Texture2D();
        for (const char* name : {"a", "c", "d"})
            SpriteFrameCache::getInstance()->addSpriteFrame(SpriteFrame::createWithTexture(texture, Rect(0, 0, 4, 4)), name);
    }
    void TearDown() override
    {
        texture->release();
        test::RunningSceneFixture::TearDown();
    }
    static AnimationCache* cache() { return AnimationCache::getInstance(); }

    Texture2D* texture{nullptr};
    test::TempDir dir;
};

// Without a format entry the dictionary is read as version 1, where the frames are plain names.
// "walk" loses "b" and keeps two frames of one unit each, so it lasts 2 x 0.1 = 0.2 seconds. An
// animation with no frame found, or with no frame list, is not added at all.
TEST_F(AnimationCacheTest, VersionOneLeavesOutMissingFrames)
{
    const ValueMap animations = keys({
        {"walk", Value(keys({{"frames", Value(names({"a", "b", "c"}))}, {"delay", Value(0.1f)}}))},
        {"ghost", Value(keys({{"frames", Value(names({"x"}))}, {"delay", Value(0.1f)}}))},
        {"empty", Value(keys({{"delay", Value(0.1f)}}))},
    });
    cache()->addAnimationsWithDictionary(keys({{"animations", Value(animations)}}), "anims.plist");

    Animation* walk = cache()->getAnimation("walk");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->getFrames().size(), 2);
    EXPECT_FLOAT_EQ(walk->getTotalDelayUnits(), 2);
    EXPECT_FLOAT_EQ(walk->getDuration(), 0.2f);
    EXPECT_EQ(walk->getLoops(), 1u);
    EXPECT_FALSE(walk->getRestoreOriginalFrame());
    // "c" moves up to index 1, as the missing frame leaves no gap.
    EXPECT_EQ(walk->getFrames().at(1)->getSpriteFrame(), SpriteFrameCache::getInstance()->getSpriteFrameByName("c"));
    EXPECT_EQ(cache()->getAnimation("ghost"), nullptr);
    EXPECT_EQ(cache()->getAnimation("empty"), nullptr);
}

// Frames carry their own delays here: 2 + 3 units at 0.05 seconds give 0.25. Loops default to 1
// when the key is absent, and an explicit 0 is kept as 0. A notification becomes user info only if
// it is a dictionary; plain text leaves it empty.
TEST_F(AnimationCacheTest, VersionTwoReadsDelaysLoopsAndNotifications)
{
    const ValueMap animations = keys({
        {"once", Value(keys({{"frames", Value(ValueVector{Value(frameV2("a", 2)), Value(frameV2("c", 3))})},
                             {"delayPerUnit", Value(0.05f)},
                             {"restoreOriginalFrame", Value(true)}}))},
        {"never", Value(keys({{"frames", Value(ValueVector{Value(frameV2("a", 1, Value("just text"))),
                                                           Value(frameV2("d", 1, Value(keys({{"hit", Value(3)}}))))})},
                              {"loops", Value(0)}}))},
        {"hollow", Value(keys({{"frames", Value(ValueVector{Value(frameV2("missing", 1))})}}))},
    });
    const ValueMap dict = keys({{"animations", Value(animations)}, {"properties", Value(keys({{"format", Value(2)}}))}});
    cache()->addAnimationsWithDictionary(dict, "anims.plist");

    Animation* once = cache()->getAnimation("once");
    ASSERT_NE(once, nullptr);
    EXPECT_FLOAT_EQ(once->getTotalDelayUnits(), 5);
    EXPECT_FLOAT_EQ(once->getDuration(), 0.25f);
    EXPECT_EQ(once->getLoops(), 1u);
    EXPECT_TRUE(once->getRestoreOriginalFrame());

    Animation* never = cache()->getAnimation("never");
    ASSERT_NE(never, nullptr);
    EXPECT_EQ(never->getLoops(), 0u);
    EXPECT_TRUE(never->getFrames().at(0)->getUserInfo().empty());
    EXPECT_EQ(never->getFrames().at(1)->getUserInfo().at("hit").asInt(), 3);

    // Version 2 keeps an animation whose frames are all missing, empty.
    ASSERT_NE(cache()->getAnimation("hollow"), nullptr);
    EXPECT_TRUE(cache()->getAnimation("hollow")->getFrames().empty());
}

TEST_F(AnimationCacheTest, UnknownVersionStillLoadsTheListedSheets)
{
    const std::string sheetPath = (dir.path() / "sheet.plist").string();
    // The sheet's texture does not exist: it adds no frame but the listing is still followed.
    std::ofstream(sheetPath) << PropertyList::toXml(
        keys({{"frames", Value(keys({{"z", Value(ValueMap())}}))},
              {"metadata", Value(keys({{"format", Value(2)}, {"textureFileName", Value("none.png")}}))}}));
    // "a" is a registered frame, so if "walk" is not loaded the cause is the format number and not
    // a missing frame.
    const ValueMap animations = keys({{"walk", Value(keys({{"frames", Value(names({"a"}))}}))}});
    // The sheet is listed by its bare name, and its file lies in the same folder as the animation
    // file.
    const ValueMap dict = keys({{"animations", Value(animations)},
                                {"properties", Value(keys({{"format", Value(3)}, {"spritesheets", Value(names({"sheet.plist"}))}}))}});
    const std::string animationPath = (dir.path() / "anims.plist").string();
    std::ofstream(animationPath) << PropertyList::toXml(dict);

    cache()->addAnimationsWithFile(animationPath);
    EXPECT_EQ(cache()->getAnimation("walk"), nullptr);

    // A file that does not exist and a dictionary without animations must both be survived; there
    // is no result to check.
    cache()->addAnimationsWithFile((dir.path() / "missing.plist").string());
    cache()->addAnimationsWithDictionary(ValueMap(), "nothing");
}

TEST_F(AnimationCacheTest, AddReplaceRemove)
{
    Animation* first = Animation::create();
    Animation* second = Animation::create();
    cache()->addAnimation(first, "run");
    // Adding under a name already in use replaces the entry, and no error is raised.
    cache()->addAnimation(second, "run");
    EXPECT_EQ(cache()->getAnimation("run"), second);
    cache()->removeAnimation("");
    cache()->removeAnimation("run");
    EXPECT_EQ(cache()->getAnimation("run"), nullptr);
}

// A clone is a separate animation with the same settings, but its list points to the same frame
// objects. Two frames at 0.5 seconds make the duration 1.0, for a single loop and not for all
// three.
TEST_F(AnimationCacheTest, ClonesShareTheirFrames)
{
    Vector<SpriteFrame*> spriteFrames;
    spriteFrames.pushBack(SpriteFrameCache::getInstance()->getSpriteFrameByName("a"));
    spriteFrames.pushBack(SpriteFrameCache::getInstance()->getSpriteFrameByName("c"));
    Animation* animation = Animation::createWithSpriteFrames(spriteFrames, 0.5f, 3);
    ASSERT_NE(animation, nullptr);
    animation->setRestoreOriginalFrame(true);
    EXPECT_FLOAT_EQ(animation->getDuration(), 1.0f);

    Animation* copy = animation->clone();
    EXPECT_EQ(copy->getLoops(), 3u);
    EXPECT_TRUE(copy->getRestoreOriginalFrame());
    EXPECT_FLOAT_EQ(copy->getDelayPerUnit(), 0.5f);
    // Changed through the original and read through the copy, which only agrees if both hold the
    // same frame object.
    animation->getFrames().at(0)->setDelayUnits(4);
    EXPECT_FLOAT_EQ(copy->getFrames().at(0)->getDelayUnits(), 4);

    // A frame's clone copies its sprite frame instead.
    AnimationFrame* frameCopy = animation->getFrames().at(1)->clone();
    EXPECT_NE(frameCopy->getSpriteFrame(), animation->getFrames().at(1)->getSpriteFrame());
    EXPECT_TRUE(frameCopy->getSpriteFrame()->getRect().equals(Rect(0, 0, 4, 4)));

    animation->addSpriteFrameWithTexture(texture, Rect(1, 1, 2, 2));
    // The total grows by one unit per added frame: two at creation and one here make 3. Setting
    // the first frame's delay to 4 above does not alter it, so the total is not a sum taken afresh
    // over the frames.
    EXPECT_FLOAT_EQ(animation->getTotalDelayUnits(), 3);
}

// Each cache holds an entry before the purge, "run" from this test and "a" from SetUp(), so
// finding neither afterwards shows that both were emptied.
TEST_F(AnimationCacheTest, TheDirectorsPurgeEmptiesBothCaches)
{
    cache()->addAnimation(Animation::create(), "run");
    director->purgeDirector();
    // The fixture's pointer has to follow the new instance, as the purge ended the old one. The
    // caches are likewise fetched again below.
    director = Director::getInstance();
    EXPECT_EQ(AnimationCache::getInstance()->getAnimation("run"), nullptr);
    EXPECT_EQ(SpriteFrameCache::getInstance()->getSpriteFrameByName("a"), nullptr);
}

} // namespace
} // namespace mica
