/*
 * Checks how a property list becomes a ParticleSystemQuad: which keys set which values, how
 * numbers are converted, where the texture comes from and which lists are refused. The fixture
 * points FileUtils at a temporary directory; read() writes a list there and hands its relative
 * name to ParticleSystemQuad::create, so its callers exercise the whole path from file to emitter.
 * A refused list gives a null system, while a file that cannot be found gives an empty one. Search
 * paths, cached entries and settings sit in process-wide singletons, so whatever a test changes
 * there has to be undone before the next one runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ParticleTestSupport.h"
#include "core/base/Settings.h"
#include "core/files/FileUtils.h"
#include "effects/ParticleBatchNode.h"
#include "effects/ParticleSystemQuad.h"
#include "renderer/TextureCache.h"
#include "renderer/gl/ViewFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace mica {
namespace {

using test::PlistEntry;

class ParticlePlistTest : public test::ViewFixture {
protected:
    void SetUp() override
    {
        test::ViewFixture::SetUp();
        ASSERT_TRUE(dir.valid());
        savedPaths = FileUtils::getInstance()->getSearchPaths();
        // The temporary directory replaces the search paths instead of joining them, so names such
        // as "effects/a.plist" are looked up among the files the test wrote.
        FileUtils::getInstance()->setSearchPaths({dir.path().string() + "/"});
        // Width and height differ so that a swap would show, and the 8 pixels fit under the
        // 16-pixel limit used further down. The returned bytes are kept because inlineImage()
        // embeds the same picture in a list.
        pngBytes = test::writePng(dir.path() / "effects" / "fire.png", 4, 2, Color4B(255, 0, 0, 255));
    }
    void TearDown() override
    {
        // The paths and entries belong to the FileUtils singleton. Names like "a.plist" recur
        // across tests while each test has its own directory, so a lookup remembered from one must
        // not answer for another.
        FileUtils::getInstance()->setSearchPaths(savedPaths);
        FileUtils::getInstance()->purgeCachedEntries();
        // Unset here and not in the test that sets it, because a failing ASSERT returns from the
        // test body early and would leave the limit in force for later tests.
        Settings::getInstance()->unset("image.max_pixels");
        test::ViewFixture::TearDown();
    }

    // Each entry is key, element type and text; a boolean is given by its element type alone,
    // hence the empty text of "rotationIsDir". Several keys are left out on purpose, among them
    // three of the four channels of both colours, so the test also sees what absent keys become.
    static std::vector<PlistEntry> gravityEntries()
    {
        return {{"maxParticles", "integer", "20"},
                {"angle", "real", "45"},
                {"angleVariance", "real", "5"},
                {"duration", "real", "-1"},
                {"blendFuncSource", "integer", "1"},
                {"blendFuncDestination", "integer", "771"},
                {"startColorRed", "real", "0.5"},
                {"finishColorAlpha", "real", "0.25"},
                {"startParticleSize", "real", "12"},
                {"finishParticleSize", "real", "-1"},
                {"sourcePositionx", "real", "30"},
                {"sourcePositiony", "real", "40"},
                {"sourcePositionVariancex", "real", "3"},
                {"rotationEnd", "real", "90"},
                {"emitterType", "integer", "0"},
                {"gravityx", "real", "1"},
                {"gravityy", "real", "-9"},
                {"speed", "real", "100"},
                {"tangentialAcceleration", "real", "7"},
                {"rotationIsDir", "true", ""},
                {"particleLifespan", "real", "4"},
                {"particleLifespanVariance", "real", "1"}};
    }

    // Returns null when the list is refused. Writing under a name used before replaces the file,
    // and loops here rely on the new contents being read on the next call.
    ParticleSystemQuad* read(const std::string& name, const std::vector<PlistEntry>& entries)
    {
        test::writePlist(dir.path() / name, entries);
        return ParticleSystemQuad::create(name);
    }

    // Builds the value in the order compress, then base64, so the reader has to decode base64
    // first and inflate second. The flag picks a gzip or a zlib wrapper around the same PNG bytes.
    std::string inlineImage(bool gzip) const { return test::base64Encode(test::compress(pngBytes, gzip)); }

    test::TempDir dir{"mica-particles"};
    std::vector<std::string> savedPaths;
    std::string pngBytes;
};

TEST_F(ParticlePlistTest, GravityModeKeysSetTheEmitter)
{
    ParticleSystemQuad* system = read("a.plist", gravityEntries());
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->getTotalParticles(), 20);
    EXPECT_EQ(system->getAngle(), 45);
    EXPECT_EQ(system->getAngleVar(), 5);
    EXPECT_EQ(system->getDuration(), -1);
    // Absent channels read as 0, alpha included: with only "startColorRed" given, the start colour
    // is fully transparent and not opaque.
    EXPECT_EQ(system->getStartColor(), Color4F(0.5f, 0, 0, 0));
    EXPECT_EQ(system->getEndColor(), Color4F(0, 0, 0, 0.25f));
    EXPECT_EQ(system->getStartSize(), 12);
    EXPECT_EQ(system->getEndSize(), -1);
    EXPECT_EQ(system->getPosition(), Vec2(30, 40)) << "the source position places the node";
    EXPECT_EQ(system->getSourcePosition(), Vec2(0, 0));
    EXPECT_EQ(system->getPosVar(), Vec2(3, 0));
    EXPECT_EQ(system->getEndSpin(), 90);
    EXPECT_EQ(system->getEmitterMode(), ParticleSystem::EmitterMode::GRAVITY);
    EXPECT_EQ(system->getGravity(), Vec2(1, -9));
    EXPECT_EQ(system->getSpeed(), 100);
    EXPECT_EQ(system->getTangentialAccel(), 7);
    EXPECT_TRUE(system->getRotationIsDir());
    EXPECT_EQ(system->getLife(), 4);
    EXPECT_EQ(system->getLifeVar(), 1);
    // 20 particles / 4 s of life = 5 per second; the life variance of 1 does not enter.
    EXPECT_FLOAT_EQ(system->getEmissionRate(), 5) << "total / life";
    EXPECT_EQ(system->getTexture(), nullptr) << "no texture named";
    // Factors 1 and 771 come through unchanged because no texture was set that could adjust the
    // pair.
    EXPECT_EQ(system->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED);
    // The key is absent from the list, so this is the default, meaning not flipped.
    EXPECT_EQ(system->getYCoordFlipped(), 1);
}

// A configuration name in the list changes how some numbers are read: with one, the radii and the
// rotation speed lose their fraction, without one they stay floats.
TEST_F(ParticlePlistTest, RadiusModeAndTheConfigurationNameSwitch)
{
    struct Case {
        const char* name;
        bool named;
        float startRadius, endRadius, rotatePerSecond;
        uint32_t blendSource;
    };
    // Both rows feed the same 12.7, 3.5 and 30.9. The named row must give 12, 3 and 30; rounding
    // instead of truncating would give 13, 4 and 31.
    const Case cases[] = {
        {"unnamed: floats", false, 12.7f, 3.5f, 30.9f, 770},
        {"named: integers", true, 12, 3, 30, 770},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The named case writes the source factor as 770.9, so an expected 770 shows that it is
        // truncated too. The variances are whole numbers and read the same either way.
        std::vector<PlistEntry> entries = {{"maxParticles", "integer", "5"},
                                           {"blendFuncSource", c.named ? "real" : "integer", c.named ? "770.9" : "770"},
                                           {"blendFuncDestination", "integer", "1"},
                                           {"emitterType", "integer", "1"},
                                           {"maxRadius", "real", "12.7"},
                                           {"maxRadiusVariance", "real", "2"},
                                           {"minRadius", "real", "3.5"},
                                           {"rotatePerSecond", "real", "30.9"},
                                           {"rotatePerSecondVariance", "real", "4"},
                                           {"yCoordFlipped", "integer", "-1"},
                                           {"particleLifespan", "real", "1"}};
        if (c.named)
            entries.push_back({"configName", "string", "swirl"});
        ParticleSystemQuad* system = read("radius.plist", entries);
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->getEmitterMode(), ParticleSystem::EmitterMode::RADIUS);
        EXPECT_FLOAT_EQ(system->getStartRadius(), c.startRadius);
        EXPECT_FLOAT_EQ(system->getStartRadiusVar(), 2);
        EXPECT_FLOAT_EQ(system->getEndRadius(), c.endRadius);
        EXPECT_EQ(system->getEndRadiusVar(), 0) << "absent variance";
        EXPECT_FLOAT_EQ(system->getRotatePerSecond(), c.rotatePerSecond);
        EXPECT_FLOAT_EQ(system->getRotatePerSecondVar(), 4);
        EXPECT_EQ(system->getBlendFunc().src, c.blendSource);
        // A system outside a batch node takes the flip from the list; the batched test below
        // expects the same key to be ignored.
        EXPECT_EQ(system->getYCoordFlipped(), -1);
    }
}

TEST_F(ParticlePlistTest, OddValuesReadWithoutUndefinedConversions)
{
    // A negative float blend factor under a configuration name wraps like a hardware truncation.
    ParticleSystemQuad* system = read("odd.plist", {{"configName", "string", "x"},
                                                    {"blendFuncSource", "real", "-1"},
                                                    {"maxParticles", "real", "2.9"}});
    ASSERT_NE(system, nullptr);
    // Converting a negative float straight to an unsigned type is undefined in C++. Going through
    // a signed integer is defined: -1.0 becomes -1, which wraps to 2^32 - 1 = 4294967295.
    EXPECT_EQ(system->getBlendFunc().src, 4294967295u);
    // An integer setting stored as a real is truncated, so 2.9 gives 2 and not 3.
    EXPECT_EQ(system->getTotalParticles(), 2);
}

// A list that cannot be honoured yields no system at all, not one that is partly set up.
TEST_F(ParticlePlistTest, RefusedDictionaries)
{
    struct Case {
        const char* name;
        std::vector<PlistEntry> entries;
        const char* logged; // null: said elsewhere
    };
    // The three inline rows fail at successive stages, each passing the ones before: "!!!!" is
    // outside the base64 alphabet, "not deflated" decodes but is no compressed stream, and "no
    // image here" decodes and inflates but is no picture. The exact messages tell the stages
    // apart.
    const Case cases[] = {
        {"emitter type 2", {{"maxParticles", "integer", "5"}, {"emitterType", "integer", "2"}},
         "ParticleSystem: emitter type 2 is neither gravity (0) nor radius (1), property list refused"},
        {"negative particle count", {{"maxParticles", "integer", "-5"}}, "ParticleSystem: a total of -5 particles is refused"},
        {"four million particles", {{"maxParticles", "integer", "4000000"}, {"emitterType", "integer", "0"}}, nullptr},
        {"inline data that is not base64", {{"textureImageData", "string", "!!!!"}},
         "ParticleSystem: inline texture data is not base64, property list refused"},
        {"inline data that does not inflate", {{"textureImageData", "string", test::base64Encode("not deflated")}},
         "ParticleSystem: inline texture data does not inflate, property list refused"},
        {"inline data that is not an image",
         {{"textureImageData", "string", test::base64Encode(test::compress("no image here", true))}},
         "ParticleSystem: inline texture data is not an image, property list refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each case, so a line logged by an earlier row cannot satisfy the check
        // of a later one.
        test::LogCapture log;
        EXPECT_EQ(read("bad.plist", c.entries), nullptr);
        if (c.logged)
            EXPECT_TRUE(log.contains(c.logged));
    }
}

// The cap guards three ways in: loading a list, creating a system from code, and raising the total
// of an existing one.
TEST_F(ParticlePlistTest, ParticleCountsPastTheCapAreRefusedWithALogLine)
{
    const std::vector<PlistEntry> entries = {{"maxParticles", "integer", "300"}, {"emitterType", "integer", "0"}};
    EXPECT_NE(read("fits.plist", entries), nullptr) << "under the default";
    // One below the 300 that was just accepted, so the refusals that follow are due to the setting
    // and not to the list.
    Settings::getInstance()->set(ParticleSystem::kMaxParticlesSetting, "299");
    test::LogCapture log;
    EXPECT_EQ(read("capped.plist", entries), nullptr);
    EXPECT_EQ(ParticleSystemQuad::createWithTotalParticles(300), nullptr) << "scripts make systems too";
    // ...and grow them: a system past the cap keeps the store it has.
    ParticleSystemQuad* grown = ParticleSystemQuad::createWithTotalParticles(10);
    ASSERT_NE(grown, nullptr);
    // The refused growth must leave both numbers at 10. If the total rose without the store,
    // births could be written past its end.
    grown->setTotalParticles(2000000000);
    EXPECT_EQ(grown->getAllocatedParticles(), 10);
    EXPECT_EQ(grown->getTotalParticles(), 10);
    // The cap is inclusive: 299 particles under a limit of 299 are allowed, and the store grows to
    // hold them.
    grown->setTotalParticles(299);
    EXPECT_EQ(grown->getAllocatedParticles(), 299);
    // TearDown does not clear this setting, so it is removed here; later tests would otherwise run
    // under a cap of 299.
    Settings::getInstance()->unset(ParticleSystem::kMaxParticlesSetting);
    EXPECT_TRUE(log.contains("300 particles are more than 299"));
    EXPECT_TRUE(log.contains("2000000000 particles are more than 299"));
}

// A list that cannot be found differs from one that is refused: the caller gets a usable system
// with room for no particles, not null.
TEST_F(ParticlePlistTest, MissingFileGivesAnEmptySystem)
{
    ParticleSystemQuad* system = ParticleSystemQuad::create("nowhere/none.plist");
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->getTotalParticles(), 0);
    EXPECT_EQ(system->getEmitterMode(), ParticleSystem::EmitterMode::GRAVITY);
    EXPECT_EQ(system->getTexture(), nullptr);
    // A full second passes with a store of size zero; the update must cope without a birth.
    system->update(1.0f);
    EXPECT_EQ(system->getParticleCount(), 0);
}

TEST_F(ParticlePlistTest, TextureNamesResolveAgainstThePlistDirectory)
{
    // A second picture with the same file name one level down, blue instead of red, so that
    // picking the wrong directory yields a different texture.
    test::writePng(dir.path() / "effects" / "images" / "fire.png", 2, 2, Color4B(0, 0, 255, 255));
    struct Case {
        const char* plist;
        const char* textureName;
        const char* resolvedKey; // null: no texture
    };
    // The last part of the name is looked for beside the list first. "effects/a.plist" naming
    // "images/fire.png" therefore gets effects/fire.png, even though effects/images/fire.png
    // exists. Beside "a.plist" there is no fire.png, so there the name as written decides:
    // "effects/fire.png" is found, and a bare "fire.png" gives no texture but still a system.
    const Case cases[] = {
        {"effects/a.plist", "fire.png", "effects/fire.png"},
        {"effects/a.plist", "images/fire.png", "effects/fire.png"},
        {"effects/a.plist", "effects/fire.png", "effects/fire.png"},
        {"a.plist", "effects/fire.png", "effects/fire.png"},
        {"a.plist", "fire.png", nullptr},
        {"a.plist", "effects/images/fire.png", "effects/images/fire.png"},
    };
    TextureCache* cache = director->getTextureCache();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plist) + " naming " + c.textureName);
        test::LogCapture log;
        // The blend pair 1 and 771 is given because the opacity flag checked below is set for
        // premultiplied textures under that pair and not under others.
        ParticleSystemQuad* system = read(c.plist, {{"textureFileName", "string", c.textureName},
                                                    {"blendFuncSource", "integer", "1"},
                                                    {"blendFuncDestination", "integer", "771"}});
        ASSERT_NE(system, nullptr);
        if (c.resolvedKey) {
            EXPECT_EQ(system->getTexture(), cache->getTextureForKey(c.resolvedKey));
            // The comparison above would also hold if both sides were null; this rules that out.
            ASSERT_NE(system->getTexture(), nullptr);
            EXPECT_TRUE(system->isOpacityModifyRGB()) << "a PNG has premultiplied alpha";
        } else {
            EXPECT_EQ(system->getTexture(), nullptr);
        }
    }
}

TEST_F(ParticlePlistTest, InlineTexturesDecodeAndAreCachedByContent)
{
    std::vector<Texture2D*> textures;
    for (bool gzip : {true, false}) {
        SCOPED_TRACE(gzip ? "gzip" : "zlib");
        ParticleSystemQuad* system =
            read("effects/a.plist", {{"textureFileName", "string", gzip ? "inline-g.png" : "inline-z.png"},
                                     {"textureImageData", "string", inlineImage(gzip)}});
        ASSERT_NE(system, nullptr);
        ASSERT_NE(system->getTexture(), nullptr);
        EXPECT_EQ(system->getTexture()->getPixelsWide(), 4);
        EXPECT_EQ(system->getTexture()->getPixelsHigh(), 2);
        textures.push_back(system->getTexture());
    }
    // The wrapped bytes and the names both differ here, so the shared texture must be found by the
    // decoded picture.
    EXPECT_EQ(textures[0], textures[1]) << "the same picture is one texture, whatever its name";

    // Lists of the same name, or of none, that carry another picture draw their own.
    const std::string otherPng = test::writePng(dir.path() / "other.png", 8, 8, Color4B(0, 255, 0, 255));
    const std::string other = test::base64Encode(test::compress(otherPng, true));
    // "inline-g.png" was used above for the picture 4 pixels wide. A cache keyed by name would
    // hand that one back; a width of 8 shows the new picture was decoded.
    for (const char* name : {"inline-g.png", ""}) {
        SCOPED_TRACE(std::string("named '") + name + "'");
        ParticleSystemQuad* again =
            read("effects/b.plist", {{"textureFileName", "string", name}, {"textureImageData", "string", other}});
        ASSERT_NE(again, nullptr);
        ASSERT_NE(again->getTexture(), nullptr);
        EXPECT_EQ(again->getTexture()->getPixelsWide(), 8);
    }
    // This list has no name key at all, yet carries the first picture again, and must find the
    // texture already cached.
    ParticleSystemQuad* unnamed = read("effects/c.plist", {{"textureImageData", "string", inlineImage(true)}});
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->getTexture(), textures[0]);

    // Empty inline data: no texture, still a system.
    ParticleSystemQuad* none = read("c.plist", {{"textureImageData", "string", ""}});
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->getTexture(), nullptr);
}

TEST_F(ParticlePlistTest, InlineDataIsBoundedByTheImageLimitsBeforeInflating)
{
    // 4 MiB of zeros deflate to a few KiB; with images limited to 16 pixels the inflation stops
    // at the bound instead of producing the whole buffer first.
    Settings::getInstance()->set("image.max_pixels", "16");
    const std::string bomb = test::base64Encode(test::compress(std::string(4 << 20, '\0'), true));
    test::LogCapture log;
    EXPECT_EQ(read("bomb.plist", {{"textureImageData", "string", bomb}}), nullptr);
    // Zeros are not an image, so the list would be refused in any case; the log line is what shows
    // that inflating stopped early.
    EXPECT_TRUE(log.contains("inflated data passes the limit")) << "refused by the bound";

    // A small real image passes under the same limits (4 x 2 = 8 pixels).
    ParticleSystemQuad* fine = read("fine.plist", {{"textureImageData", "string", inlineImage(true)}});
    ASSERT_NE(fine, nullptr);
    EXPECT_NE(fine->getTexture(), nullptr);
}

TEST_F(ParticlePlistTest, BatchedSystemsTakeNoTextureFromTheDictionary)
{
    ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(test::makeTexture(4, 4, true), 10);
    ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(10);
    // Adding the system as a child is what makes it batched, so this has to come before the
    // dictionary is applied.
    batch->addChild(system);
    std::vector<PlistEntry> entries = {{"maxParticles", "integer", "10"},
                                       {"textureFileName", "string", "effects/fire.png"},
                                       {"yCoordFlipped", "integer", "-1"},
                                       {"particleLifespan", "real", "2"}};
    test::writePlist(dir.path() / "batched.plist", entries);
    // Loaded by hand because ParticleSystemQuad::create would make a new system outside the batch;
    // initWithDictionary can run on the one already added.
    ValueMap dictionary = FileUtils::getInstance()->getValueMapFromFile("batched.plist");
    ASSERT_TRUE(system->initWithDictionary(dictionary));
    EXPECT_EQ(system->getTexture(), nullptr);
    // The list asks for -1 and names a texture that exists; both are passed over while the system
    // is batched. The rest still applies, as the rate of 10 / 2 = 5 shows.
    EXPECT_EQ(system->getYCoordFlipped(), 1);
    EXPECT_FLOAT_EQ(system->getEmissionRate(), 5);

    // More particles than the batch node reserved for the system would be written past its range.
    dictionary["maxParticles"] = Value(40);
    // 40 is far below the 300 an unbatched system was allowed, so the range of 10 in the batch
    // node is what refuses it.
    EXPECT_FALSE(system->initWithDictionary(dictionary));
}

} // namespace
} // namespace mica
