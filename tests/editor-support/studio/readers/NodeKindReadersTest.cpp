/*
 * Runs readers for sprites, particles, tile maps, project nodes and simple audio through two
 * stages. Small XML elements are first converted to a FlatBuffers options table, and that table is
 * then applied to a node or used to create one. Expectations cover both stages, so a failure shows
 * whether writing or reading went wrong. Several tests also look at the texture list of the shared
 * FlatBuffersSerialize, which separates readers that can refer to sprite frames from those that
 * treat a resource as a plain file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WidgetReaderFixture.h"
#include "core/base/ObjectFactory.h"
#include "effects/TMXTiledMap.h"
#include "scene/Sprite.h"

namespace studio::test {
namespace {

using mica::Color3B;
using mica::Sprite;

// Ends in a slash because file names are appended to it directly.
const std::string kDemo = std::string(MICA_TESTS_SOURCE_DIR) + "/../res/demo/";

using NodeKindReadersTest = WidgetReaderFixture;

TEST_F(NodeKindReadersTest, Sprite)
{
    SpriteReader* reader = SpriteReader::getInstance();
    // The check runs on a sprite that already had its X flip set before the options were applied.
    struct Case {
        const char* name;
        const char* xml;
        std::function<void(Sprite*)> check;
    };
    const Case cases[] = {
        {"colour alpha becomes the opacity", R"(<S><CColor A="128" R="255" G="255" B="255"/></S>)",
         [](Sprite* s) {
             // A="128" lands in the opacity, while the colour carries the three RGB channels only.
             EXPECT_EQ(s->getOpacity(), 128);
             EXPECT_EQ(s->getColor(), Color3B(255, 255, 255));
         }},
        {"colour", R"(<S><CColor A="255" R="255" G="0" B="255"/></S>)",
         [](Sprite* s) {
             EXPECT_EQ(s->getColor(), Color3B(255, 0, 255));
             EXPECT_EQ(s->getOpacity(), 255);
         }},
        {"false flips keep an earlier flip", "<S/>", [](Sprite* s) { EXPECT_TRUE(s->isFlippedX()); }},
        {"true flips", R"(<S FlipY="True"/>)", [](Sprite* s) { EXPECT_TRUE(s->isFlippedY()); }},
        {"a sprite frame", R"(<S><FileData Type="PlistSubImage" Path="image" Plist="w.plist"/></S>)",
         [](Sprite* s) { EXPECT_EQ(s->getTextureRect().size, mica::Size(20, 20)); }},
        {"an unknown frame keeps the sprite usable", R"(<S><FileData Type="PlistSubImage" Path="nowhere"/></S>)",
         [](Sprite* s) { EXPECT_EQ(s->getTextureRect().size, mica::Size(0, 0)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sprite* sprite = Sprite::create();
        // Must precede the reader call: the bare "<S/>" row passes only if a flip missing from the
        // XML leaves this true value alone instead of overwriting it with false.
        sprite->setFlippedX(true);
        reader->setPropsWithFlatBuffers(sprite, asTable(convert<fbs::SpriteOptions>(reader, c.xml)));
        c.check(sprite);
    }

    // Two FileData elements are read in order. The second replaces the path with "b" but has no
    // Plist, so "kept.plist" from the first one remains.
    const auto* options = convert<fbs::SpriteOptions>(
        reader, R"(<S><FileData Type="Normal" Path="a.png" Plist="kept.plist"/><FileData Type="PlistSubImage" Path="b"/></S>)");
    EXPECT_EQ(options->fileNameData()->path()->str(), "b");
    EXPECT_EQ(options->fileNameData()->plistFile()->str(), "kept.plist") << "values carry over between FileData";
    // The count is one even though an earlier row named w.plist, so this relies on the list not
    // growing from one conversion to the next.
    ASSERT_EQ(FlatBuffersSerialize::getInstance()->getTextures().size(), 1u);
    // The factory has to hand out the shared reader itself rather than a new object, hence the
    // comparison of pointers.
    EXPECT_EQ(mica::ObjectFactory::getInstance()->createObject("SpriteReader"), static_cast<mica::Ref*>(reader));
    EXPECT_NE(dynamic_cast<Sprite*>(reader->createNodeWithFlatBuffers(asTable(options))), nullptr);
}

TEST_F(NodeKindReadersTest, ParticleAndTileMap)
{
    struct Case {
        const char* name;
        NodeReaderProtocol* reader;
        std::string xml;
        bool created;
    };
    const std::string map = kDemo + "ground.tmx";
    const Case cases[] = {
        {"particle: no file", ParticleReader::getInstance(), "<P/>", false},
        {"map: no such file", GameMapReader::getInstance(), R"(<M><FileData Path="/no/such.tmx"/></M>)", false},
        {"map", GameMapReader::getInstance(), "<M Name=\"ground\"><FileData Type=\"PlistSubImage\" Path=\"" + map + "\"/></M>",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The particle row is viewed as GameMapOptions too, which works only while both tables
        // keep fileNameData in the same slot.
        const auto* options = convert<fbs::GameMapOptions>(c.reader, c.xml.c_str());
        // Holds for the "map" row as well, whose XML says PlistSubImage: the written type is 0
        // regardless, and so no texture is recorded.
        EXPECT_EQ(options->fileNameData()->resourceType(), 0);
        EXPECT_TRUE(FlatBuffersSerialize::getInstance()->getTextures().empty());
        mica::Node* node = c.reader->createNodeWithFlatBuffers(asTable(options));
        EXPECT_EQ(node != nullptr, c.created);
        // Rows that expect no node stop here, since there is no name to compare.
        if (node != nullptr)
            EXPECT_EQ(node->getName(), "ground");
    }

    // Particle files are always files, whatever the editor's type says.
    const auto* particle = convert<fbs::ParticleSystemOptions>(
        ParticleReader::getInstance(), R"(<P><FileData Type="MarkedSubImage" Path="p.plist" Plist="s.plist"/></P>)");
    EXPECT_EQ(particle->fileNameData()->resourceType(), 0);
    EXPECT_EQ(particle->fileNameData()->path()->str(), "p.plist");
    EXPECT_TRUE(FlatBuffersSerialize::getInstance()->getTextures().empty());

    // A table naming a sprite frame is refused.
    builder.Clear();
    // Written by hand because the reader stores type 0 even for PlistSubImage, as the "map" row
    // shows. The resource comes before the options since FlatBuffers does not allow one table to
    // be built inside another.
    auto data = fbs::CreateResourceDataDirect(builder, "x.tmx", "", 1);
    builder.Finish(fbs::CreateGameMapOptions(builder, 0, data));
    EXPECT_EQ(GameMapReader::getInstance()->createNodeWithFlatBuffers(
                  asTable(flatbuffers::GetRoot<fbs::GameMapOptions>(builder.GetBufferPointer()))),
              nullptr);
}

TEST_F(NodeKindReadersTest, ProjectNodeFileNames)
{
    // Only a dot after the last slash starts an extension. "a.b/c" therefore gains ".csb",
    // "a.b/c.d.csd" loses just ".csd", and ".hidden" counts as all extension, which leaves ".csb".
    const std::pair<const char*, const char*> cases[] = {
        {"ui/panel.csd", "ui/panel.csb"},
        {"plain", "plain.csb"},
        {"a.b/c", "a.b/c.csb"},
        {"a.b/c.d.csd", "a.b/c.d.csb"},
        {".hidden", ".csb"},
    };
    ProjectNodeReader* reader = ProjectNodeReader::getInstance();
    for (const auto& [path, expected] : cases) {
        const std::string xml = std::string("<P Name=\"n\"><FileData Path=\"") + path + "\"/></P>";
        const auto* options = convert<fbs::ProjectNodeOptions>(reader, xml.c_str());
        EXPECT_EQ(options->fileName()->str(), expected) << path;
    }
    const auto* options = convert<fbs::ProjectNodeOptions>(reader, R"(<P Name="n"/>)");
    EXPECT_EQ(options->fileName()->str(), "");
    // Without a file there is nothing to load, so creation gives null, yet the same table can
    // still set the name on a node that exists already.
    EXPECT_EQ(reader->createNodeWithFlatBuffers(asTable(options)), nullptr);
    mica::Node* node = mica::Node::create();
    reader->setPropsWithFlatBuffers(node, asTable(options));
    EXPECT_EQ(node->getName(), "n");
}

TEST_F(NodeKindReadersTest, SimpleAudio)
{
    ComAudioReader* reader = ComAudioReader::getInstance();
    // The volume is an integer field, so 0.8 becomes 0. FlatBuffers leaves out a scalar equal to
    // its default, which is why the field is absent rather than stored as 0.
    const auto* quiet = convert<fbs::ComAudioOptions>(reader, R"(<A Name="bgm" Volume="0.8"><FileData Path="a.ogg"/></A>)");
    EXPECT_FALSE(hasField(quiet, 4)) << "0.8 truncates to the default";
    EXPECT_FALSE(hasField(quiet, 2)) << "enabled is never written";
    const auto* loud = convert<fbs::ComAudioOptions>(reader, R"(<A Name="bgm" Loop="True" Volume="7.9" Type="x"><FileData Path="a.ogg" Type="PlistSubImage"/></A>)");
    // The fraction is dropped, not rounded: 7.9 gives 7.
    EXPECT_EQ(loud->volume(), 7);
    EXPECT_EQ(loud->fileNameData()->resourceType(), 0);

    ComAudio* audio = reader->createComAudioWithFlatBuffers(asTable(loud));
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(audio->isLoop());
    EXPECT_EQ(audio->getName(), "bgm");
    EXPECT_EQ(audio->getFile(), "a.ogg");
    // Audio is made through createComAudioWithFlatBuffers; the general node entry point returns
    // null even for a table that is complete.
    EXPECT_EQ(reader->createNodeWithFlatBuffers(asTable(loud)), nullptr);
    EXPECT_EQ(reader->createComAudioWithFlatBuffers(nullptr), nullptr);

    mica::Node* node = mica::Node::create();
    reader->setPropsWithFlatBuffers(node, asTable(loud));
    EXPECT_EQ(node->getName(), "bgm");
    // A double beyond the int range has no defined conversion in C++, so the reader is expected to
    // clamp 1e300 to the largest 32-bit int.
    EXPECT_EQ(convert<fbs::ComAudioOptions>(reader, R"(<A Volume="1e300"/>)")->volume(), 2147483647);
}

} // namespace
} // namespace studio::test
