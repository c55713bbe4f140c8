/*
 * Feeds sprite sheets to the frame cache and checks what it then holds under each name. The tests
 * build a sheet as a dictionary, turn it into property-list XML and hand that over as text or as a
 * file, so the parser takes part in every load. The text road has no path, so the tests of whether
 * a sheet counts as loaded go through a file on disk. The cache is a singleton that keeps a frame
 * already stored under a name, so a test that reuses a name must remove the old frame first.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/base/PoolManager.h"
#include "core/base/Value.h"
#include "core/files/PropertyList.h"
#include "core/frame/Director.h"
#include "renderer/Texture2D.h"
#include "scene/SpriteFrame.h"
#include "scene/SpriteFrameCache.h"
#include "support/RunningSceneFixture.h"
#include "support/TempDir.h"

namespace mica {
namespace {

// A negative format leaves the metadata dictionary out altogether, which the cache reads as format
// 0.
ValueMap sheet(int format, const ValueMap& frames)
{
    ValueMap dict;
    dict["frames"] = Value(frames);
    if (format >= 0) {
        ValueMap metadata;
        metadata["format"] = Value(format);
        dict["metadata"] = Value(metadata);
    }
    return dict;
}

// Builds a dictionary from a braced list; a key given twice keeps its last value.
ValueMap keys(std::initializer_list<std::pair<const char*, Value>> entries)
{
    ValueMap map;
    for (const auto& [key, value] : entries)
        map[key] = value;
    return map;
}

struct ExpectedFrame {
    Rect rect;
    bool rotated;
    Vec2 offset;
    Size originalSize;
};

struct FormatCase {
    const char* name;
    int format; // -1: no metadata at all
    ValueMap frame;
    ExpectedFrame expected;
};

class SpriteFrameCacheTest : public test::RunningSceneFixture {
protected:
    void SetUp() override
    {
        test::RunningSceneFixture::SetUp();
        // The new texture starts with one reference, which belongs to the fixture and is given
        // back in TearDown before the base fixture ends.
        texture = new Texture2D();
    }
    void TearDown() override
    {
        texture->release();
        test::RunningSceneFixture::TearDown();
    }

    void load(const ValueMap& dict) { cache()->addSpriteFramesWithFileContent(PropertyList::toXml(dict), texture); }
    static SpriteFrameCache* cache() { return SpriteFrameCache::getInstance(); }

    std::string writeFile(const std::string& name, const ValueMap& dict)
    {
        const std::string path = (dir.path() / name).string();
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before its path is returned.
        std::ofstream(path) << PropertyList::toXml(dict);
        return path;
    }

    // A texture object with no GL storage: frames only hold it.
    Texture2D* texture{nullptr};
    test::TempDir dir;
};

TEST_F(SpriteFrameCacheTest, EachSheetFormatGivesItsFrame)
{
    // Each row differs in how its format reads the entry. Format 0 takes separate numbers and
    // drops the sign of the original size, so -64 gives 64. Format 1 ignores the rotated key,
    // while format 2 obeys it. Format 3 takes only the origin from textureRect and the size from
    // spriteSize, so {{10,20},{40,30}} with {30,40} gives (10, 20, 30, 40).
    const FormatCase cases[] = {
        {"format 0 without metadata", -1,
         keys({{"x", Value(2.0f)}, {"y", Value(4.0f)}, {"width", Value(10.0f)}, {"height", Value(12.0f)},
               {"offsetX", Value(1.5f)}, {"offsetY", Value(-2.0f)}, {"originalWidth", Value(-64)},
               {"originalHeight", Value(20)}}),
         {Rect(2, 4, 10, 12), false, Vec2(1.5f, -2), Size(64, 20)}},
        {"format 1", 1,
         keys({{"frame", Value("{{3,5},{7,9}}")}, {"offset", Value("{1,2}")}, {"sourceSize", Value("{9,11}")},
               {"rotated", Value(true)}}),
         {Rect(3, 5, 7, 9), false, Vec2(1, 2), Size(9, 11)}},
        {"format 2 rotated", 2,
         keys({{"frame", Value("{{3,5},{7,9}}")}, {"offset", Value("{-1,0}")}, {"sourceSize", Value("{8,10}")},
               {"rotated", Value(true)}}),
         {Rect(3, 5, 7, 9), true, Vec2(-1, 0), Size(8, 10)}},
        {"format 3 trimmed and rotated", 3,
         keys({{"spriteSize", Value("{30,40}")}, {"spriteOffset", Value("{4,-6}")},
               {"spriteSourceSize", Value("{50,60}")}, {"textureRect", Value("{{10,20},{40,30}}")},
               {"textureRotated", Value(true)}}),
         {Rect(10, 20, 30, 40), true, Vec2(4, -6), Size(50, 60)}},
        {"missing keys read as zero", 2, ValueMap(), {Rect::ZERO, false, Vec2::ZERO, Size::ZERO}},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses the name f.png, so without this the first case's frame would stay and be
        // compared with all the later rows.
        cache()->removeSpriteFrames();
        load(sheet(c.format, keys({{"f.png", Value(c.frame)}})));
        SpriteFrame* frame = cache()->getSpriteFrameByName("f.png");
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->getRectInPixels().equals(c.expected.rect));
        EXPECT_EQ(frame->isRotated(), c.expected.rotated);
        EXPECT_TRUE(frame->getOffsetInPixels().equals(c.expected.offset));
        EXPECT_TRUE(frame->getOriginalSizeInPixels().equals(c.expected.originalSize));
        EXPECT_EQ(frame->getTexture(), texture);
    }
}

TEST_F(SpriteFrameCacheTest, OtherFormatsAndBadEntriesAddNothing)
{
    load(sheet(4, keys({{"a", Value(ValueMap())}})));
    EXPECT_EQ(cache()->getSpriteFrameByName("a"), nullptr);
    // A frame entry that is not a dictionary reads as all zeros; the sheet itself is not trusted.
    load(sheet(1, keys({{"b", Value("not a dictionary")}})));
    ASSERT_NE(cache()->getSpriteFrameByName("b"), nullptr);
    EXPECT_TRUE(cache()->getSpriteFrameByName("b")->getRect().equals(Rect::ZERO));
    // A root that is not a dictionary, and then empty text: nothing is checked afterwards, the
    // calls only have to return.
    cache()->addSpriteFramesWithFileContent("<plist><array/></plist>", texture);
    cache()->addSpriteFramesWithFileContent("", texture);
}

TEST_F(SpriteFrameCacheTest, AliasesLeadToTheirFrame)
{
    ValueVector aliases{Value("a"), Value("b")};
    load(sheet(3, keys({{"real", Value(keys({{"textureRect", Value("{{1,2},{3,4}}")}, {"aliases", Value(aliases)}}))}})));
    SpriteFrame* real = cache()->getSpriteFrameByName("real");
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(cache()->getSpriteFrameByName("a"), real);
    EXPECT_EQ(cache()->getSpriteFrameByName("b"), real);
    EXPECT_EQ(cache()->getSpriteFrameByName("c"), nullptr);

    // Removing through an alias removes the frame; the alias stays and leads nowhere.
    cache()->removeSpriteFrameByName("a");
    EXPECT_EQ(cache()->getSpriteFrameByName("real"), nullptr);
    EXPECT_EQ(cache()->getSpriteFrameByName("b"), nullptr);
}

TEST_F(SpriteFrameCacheTest, CachedFramesStayWhenASheetIsAddedAgain)
{
    load(sheet(2, keys({{"f", Value(keys({{"frame", Value("{{0,0},{4,4}}")}}))}})));
    SpriteFrame* first = cache()->getSpriteFrameByName("f");
    // Same name, other rectangle: the cache must keep the first object, and its origin must stay
    // (0, 0) and not become (8, 8).
    load(sheet(2, keys({{"f", Value(keys({{"frame", Value("{{8,8},{4,4}}")}}))}})));
    EXPECT_EQ(cache()->getSpriteFrameByName("f"), first);
    EXPECT_TRUE(first->getRectInPixels().equals(Rect(0, 0, 4, 4)));
}

TEST_F(SpriteFrameCacheTest, PointsFollowTheContentScaleFactor)
{
    // The factor is set before loading because the sheet's numbers are pixels and the points come
    // from dividing by it: a 64 x 32 frame at (10, 20) becomes 32 x 16 at (5, 10).
    director->setContentScaleFactor(2);
    load(sheet(2, keys({{"f", Value(keys({{"frame", Value("{{10,20},{64,32}}")}, {"offset", Value("{4,2}")},
                                          {"sourceSize", Value("{80,40}")}}))}})));
    SpriteFrame* frame = cache()->getSpriteFrameByName("f");
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->getRect().equals(Rect(5, 10, 32, 16)));
    EXPECT_TRUE(frame->getOffset().equals(Vec2(2, 1)));
    EXPECT_TRUE(frame->getOriginalSize().equals(Size(40, 20)));

    // The setters convert in both directions: a rectangle in points is doubled into pixels, and an
    // offset in pixels is halved into points.
    frame->setRect(Rect(1, 2, 3, 4));
    EXPECT_TRUE(frame->getRectInPixels().equals(Rect(2, 4, 6, 8)));
    frame->setOffsetInPixels(Vec2(6, 8));
    EXPECT_TRUE(frame->getOffset().equals(Vec2(3, 4)));

    // Cloned after the setters, so the copy has to carry the changed values and not those of the
    // sheet.
    SpriteFrame* copy = frame->clone();
    EXPECT_TRUE(copy->getRect().equals(frame->getRect()));
    EXPECT_TRUE(copy->getOffset().equals(frame->getOffset()));
    EXPECT_EQ(copy->getTexture(), texture);
    director->setContentScaleFactor(1);
}

TEST_F(SpriteFrameCacheTest, ASheetFileIsReadOnceUntilFramesAreRemoved)
{
    // Empty entries are enough here: missing keys read as zero, and the frames still exist under
    // their names.
    const std::string path = writeFile("sheet.plist", sheet(2, keys({{"one", Value(ValueMap())}, {"two", Value(ValueMap())}})));
    cache()->addSpriteFramesWithFile(path, texture);
    ASSERT_NE(cache()->getSpriteFrameByName("one"), nullptr);
    EXPECT_TRUE(cache()->isSpriteFramesWithFileLoaded(path));

    // A frame that something else holds survives the purge of unused frames.
    SpriteFrame* held = cache()->getSpriteFrameByName("one");
    held->retain();
    // The purge goes by reference counts, so references waiting in the autorelease pool must go
    // first; otherwise "two" would still seem to be in use.
    PoolManager::getInstance()->getCurrentPool()->clear(); // the frame's end
    cache()->removeUnusedSpriteFrames();
    EXPECT_EQ(cache()->getSpriteFrameByName("two"), nullptr);
    EXPECT_EQ(cache()->getSpriteFrameByName("one"), held);
    // The purge also forgets that the file was loaded, even though one of its frames survives; the
    // next load therefore reads the file again and can bring back "two".
    EXPECT_FALSE(cache()->isSpriteFramesWithFileLoaded(path));

    // Loading again re-creates only what is gone.
    cache()->addSpriteFramesWithFile(path, texture);
    EXPECT_EQ(cache()->getSpriteFrameByName("one"), held);
    EXPECT_NE(cache()->getSpriteFrameByName("two"), nullptr);
    // The test's reference has lasted past the comparison, so equal pointers mean the same object
    // and not a new one at a reused address.
    held->release();

    cache()->removeSpriteFramesFromFile(path);
    EXPECT_EQ(cache()->getSpriteFrameByName("one"), nullptr);
    EXPECT_FALSE(cache()->isSpriteFramesWithFileLoaded(path));

    // A missing file adds nothing but is recorded by the texture-taking form.
    cache()->addSpriteFramesWithFile((dir.path() / "missing.plist").string(), texture);
    EXPECT_TRUE(cache()->isSpriteFramesWithFileLoaded((dir.path() / "missing.plist").string()));
}

TEST_F(SpriteFrameCacheTest, RemovalByNameTextureAndContent)
{
    const ValueMap dict = sheet(2, keys({{"a", Value(ValueMap())}, {"b", Value(ValueMap())}, {"c", Value(ValueMap())}}));
    const std::string path = writeFile("s.plist", dict);
    cache()->addSpriteFramesWithFile(path, texture);

    // An empty name removes nothing and leaves the file marked as loaded, unlike the removal of
    // "a" below, which clears that mark.
    cache()->removeSpriteFrameByName("");
    EXPECT_TRUE(cache()->isSpriteFramesWithFileLoaded(path));
    cache()->removeSpriteFrameByName("a");
    EXPECT_EQ(cache()->getSpriteFrameByName("a"), nullptr);
    EXPECT_FALSE(cache()->isSpriteFramesWithFileLoaded(path));

    // A frame on a second texture, which removal by the first texture must leave alone.
    auto* other = new Texture2D();
    SpriteFrame* own = SpriteFrame::createWithTexture(other, Rect(0, 0, 1, 1));
    cache()->addSpriteFrame(own, "own");
    cache()->removeSpriteFramesFromTexture(texture);
    EXPECT_EQ(cache()->getSpriteFrameByName("b"), nullptr);
    EXPECT_EQ(cache()->getSpriteFrameByName("own"), own);

    // Brings back the frames just removed, so that removal by content has something to work on.
    // Only the names in that content count: "b" goes and "c" stays.
    load(dict);
    cache()->removeSpriteFramesFromFileContent(PropertyList::toXml(sheet(2, keys({{"b", Value(ValueMap())}}))));
    EXPECT_EQ(cache()->getSpriteFrameByName("b"), nullptr);
    EXPECT_NE(cache()->getSpriteFrameByName("c"), nullptr);

    cache()->removeSpriteFrames();
    EXPECT_EQ(cache()->getSpriteFrameByName("own"), nullptr);
    other->release();
}

} // namespace
} // namespace mica
