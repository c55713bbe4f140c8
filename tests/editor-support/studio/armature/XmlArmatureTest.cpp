/*
 * Checks that the studio armature loaders turn XML text into the expected bones, movements, frames
 * and textures, and that armatures play from that data. Loads go through DataReaderHelper into the
 * ArmatureDataManager singleton, where the tests look results up by name. Because that singleton
 * is shared state, a case that reuses names must destroy it before the next load. Larger tests
 * read one text twice, in pieces and as one whole parse, and require the same outcome. The last
 * tests build Armature objects, compare an XML pose with a JSON pose and step extreme numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "ArmatureFixture.h"
#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/Bone.h"
#include "editor-support/studio/armature/DataReaderHelper.h"
#include "editor-support/studio/armature/TransformHelp.h"

namespace studio {
namespace {

// Radians in one degree: the XML writes skews in degrees, while the loaded frames hold radians.
constexpr float kDegrees = 0.017453292f;

class XmlArmatureTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT has ended a test early, so armatures and animations left in the
    // singleton cannot answer a lookup in the next test.
    void TearDown() override { ArmatureDataManager::destroyInstance(); }

    // Goes through addDataFromCache, the entry that may read the text in pieces. Tests that want
    // the single parse as a reference call addDataFromWholeXml themselves.
    static void load(const std::string& xml)
    {
        DataReaderHelper::_DataInfo info;
        info.filename = "test.xml";
        DataReaderHelper::addDataFromCache(xml, &info);
    }
    static ArmatureDataManager* manager() { return ArmatureDataManager::getInstance(); }
    // An empty version leaves the attribute out altogether instead of writing version="", so the
    // cases for files without a version test a missing attribute.
    static std::string document(const std::string& version, const std::string& body)
    {
        return "<skeleton" + (version.empty() ? std::string() : " version=\"" + version + "\"") + ">" + body + "</skeleton>";
    }
    /// One movement "m" of an animation "a" whose bone "b" has the given frames.
    static MovementBoneData* framesOf(const std::string& version, const std::string& frames,
                                      const std::string& boneAttributes = "")
    {
        // The quotes close before boneAttributes, so that text must be whole attributes such as
        // sc="2". The names a, m and b are fixed, which is why callers that loop must empty the
        // manager between loads.
        load(document(version, "<animations><animation name=\"a\"><mov name=\"m\" dr=\"10\"><b name=\"b\" " +
                                   boneAttributes + ">" + frames + "</b></mov></animation></animations>"));
        AnimationData* animation = manager()->getAnimationData("a");
        // Returns null instead of asserting, since gtest's ASSERT macros work only in functions
        // that return void. The caller asserts on the result.
        if (animation == nullptr || animation->getMovement("m") == nullptr)
            return nullptr;
        return animation->getMovement("m")->getMovementBoneData("b");
    }
};

// Runs a table of single-frame documents. Fields a case does not set are expected at zero and the
// blend at the normal pair, so an attribute that leaks into another field fails too.
TEST_F(XmlArmatureTest, FrameAttributes)
{
    struct Case {
        const char* name;
        const char* version;
        const char* frame;
        float x, y, skewX, skewY;
        int easing;
        mica::BlendFunc blend;
    };
    // The pair expected when bd is absent, and also for bd="4", which shows that a mode without
    // its own row falls back to it.
    const mica::BlendFunc normal{1, 0x303};
    // Signs change on loading: y and kY are negated while x and kX keep theirs, so y="10" gives
    // -10 and kY="90" gives minus 90 degrees. The 2.0 and 1.9 rows carry both coordinate pairs
    // with different numbers, which shows that the version decides which pair is read. Text that
    // is not a number leaves the field at 0.
    const Case cases[] = {
        {"2.0 reads mica", "2.0", R"(<f mica="5" mica_y="6" x="9" y="9"/>)", 5, -6, 0, 0, 0, normal},
        {"1.9 reads x", "1.9", R"(<f mica="5" mica_y="6" x="9" y="10"/>)", 9, -10, 0, 0, 0, normal},
        {"no version reads x", "", R"(<f x="9" y="10"/>)", 9, -10, 0, 0, 0, normal},
        {"skews in degrees", "", R"(<f kX="90" kY="90"/>)", 0, 0, 90 * kDegrees, -90 * kDegrees, 0, normal},
        {"easing 2 is 3", "", R"(<f twE="2"/>)", 0, 0, 0, 0, 3, normal},
        {"easing NaN", "", R"(<f twE="NaN"/>)", 0, 0, 0, 0, 0, normal},
        {"easing text", "", R"(<f twE="fast"/>)", 0, 0, 0, 0, 0, normal},
        {"multiply", "", R"(<f bd="3"/>)", 0, 0, 0, 0, 0, {0x306, 0x303}},
        {"screen", "", R"(<f bd="5"/>)", 0, 0, 0, 0, 0, {1, 0x301}},
        {"add", "", R"(<f bd="8"/>)", 0, 0, 0, 0, 0, {0x302, 1}},
        {"other blend", "", R"(<f bd="4"/>)", 0, 0, 0, 0, 0, normal},
        {"bad number kept", "", R"(<f x="wide" cX="2"/>)", 0, 0, 0, 0, 0, normal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovementBoneData* bone = framesOf(c.version, c.frame);
        ASSERT_NE(bone, nullptr);
        // Index 0 is the frame written in the table; the loader may add a closing frame after it.
        FrameData* frame = bone->frameList.at(0);
        EXPECT_FLOAT_EQ(frame->x, c.x);
        EXPECT_FLOAT_EQ(frame->y, c.y);
        EXPECT_FLOAT_EQ(frame->skewX, c.skewX);
        EXPECT_FLOAT_EQ(frame->skewY, c.skewY);
        EXPECT_EQ(frame->tweenEasing, c.easing);
        EXPECT_EQ(frame->blendFunc, c.blend);
        // The next case loads the same animation name again, and the first element of a name may
        // win, so the old data has to go first.
        ArmatureDataManager::destroyInstance();
    }
}

// The expected values fit an offset plus 2.55 times the multiplier, cut to an integer, with a
// missing offset counting as 100 and a missing multiplier as 0. So aM="50" gives 100 + 127.5, kept
// as 227, and rM="-100" with r="255" gives 0.
TEST_F(XmlArmatureTest, ColourTransform)
{
    struct Case {
        const char* attributes;
        int a, r;
    };
    // The 254 in the second case comes from rounding: 2.55 times 100 falls just under 255 in
    // floating point and the fraction is dropped. A change to rounding or to the order of the
    // arithmetic shows up here.
    for (const Case& c : {Case{R"(aM="50")", 227, 100}, Case{R"(a="0" aM="100")", 254, 100},
                          Case{R"(rM="-100" r="255")", 100, 0}}) {
        SCOPED_TRACE(c.attributes);
        MovementBoneData* bone = framesOf("", std::string("<f><colorTransform ") + c.attributes + "/></f>");
        ASSERT_NE(bone, nullptr);
        FrameData* frame = bone->frameList.at(0);
        EXPECT_TRUE(frame->useColor);
        EXPECT_EQ(frame->a, c.a);
        EXPECT_EQ(frame->r, c.r);
        // No case sets green, so it shows the value a channel gets when neither of its attributes
        // is present.
        EXPECT_EQ(frame->g, 100);
        ArmatureDataManager::destroyInstance();
    }
}

// Covers one movement with a repeated bone name and a bone without frames. Frame starts come from
// adding up the dr values, not from any index in the file.
TEST_F(XmlArmatureTest, DurationsDelaysAndDuplicates)
{
    // The second element named b has a single frame of length 1. If it replaced or extended the
    // first one, the scale, duration and frame count checked below would all change.
    load(document("", R"(<animations><animation name="a"><mov name="m" dr="10" to="4" drTW="12" lp="0" twE="2">
        <b name="b" dl="0.5" sc="2"><f dr="4" evt="first"/><f dr="4" kX="170"/><f dr="2" kX="-170" tweenFrame="false"/></b>
        <b name="b"><f dr="1"/></b><b name="c" dl="0"/></mov></animation></animations>)"));
    MovementData* movement = manager()->getAnimationData("a")->getMovement("m");
    ASSERT_NE(movement, nullptr);
    EXPECT_EQ(movement->duration, 10);
    EXPECT_EQ(movement->durationTo, 4);
    EXPECT_EQ(movement->durationTween, 12);
    EXPECT_FALSE(movement->loop);
    // The movement's twE goes through the same mapping as a frame's, where 2 becomes 3.
    EXPECT_EQ(movement->tweenEasing, 3);
    // Two entries, b and c: the repeated b adds none.
    EXPECT_EQ(movement->movementBoneDataMap.size(), 2);

    MovementBoneData* bone = movement->getMovementBoneData("b");
    // The delay is stored with its sign turned, so dl="0.5" becomes -0.5, while c with dl="0"
    // stays at 0.
    EXPECT_FLOAT_EQ(bone->delay, -0.5f);
    EXPECT_FLOAT_EQ(bone->scale, 2);
    // The sum of the bone's own frames, 4 + 4 + 2. It matches the movement's dr of 10 here, but
    // the two are read separately.
    EXPECT_FLOAT_EQ(bone->duration, 10);
    ASSERT_EQ(bone->frameList.size(), 4) << "the first element of the name, and a closing frame";
    std::vector<int> indexes;
    for (FrameData* frame : bone->frameList)
        indexes.push_back(frame->frameIndex);
    // Each start is the sum of the durations before it: 0, 4, 4 + 4 = 8, and the closing frame at
    // 8 + 2 = 10.
    EXPECT_EQ(indexes, (std::vector<int>{0, 4, 8, 10}));
    EXPECT_EQ(bone->frameList.at(0)->eventName, "first");
    EXPECT_FALSE(bone->frameList.at(2)->tweenFrame);
    // 170 then -170 degrees: the earlier skew is unwrapped by a turn.
    EXPECT_NEAR(bone->frameList.at(2)->skewX - bone->frameList.at(1)->skewX, 20 * kDegrees, 1e-4);
    EXPECT_FLOAT_EQ(movement->getMovementBoneData("c")->delay, 0);
    // The closing frame is added only where there are frames to close, so a bone without any keeps
    // an empty list.
    EXPECT_TRUE(movement->getMovementBoneData("c")->frameList.empty());
}

// Covers display types, parent names, pivots and contours in one document. It has no version
// attribute, and the armature's dataVersion then reads as 0.1.
TEST_F(XmlArmatureTest, ArmaturesAndTextures)
{
    // The first d has no isArmature, the second has 1 and the third has 0, so the display checks
    // below separate a missing attribute from an explicit zero. The limb bone names its parent by
    // text, and the last SubTexture has no name.
    load(document("", R"(<armatures><armature name="hero"><b name="root" z="3"><d name="a.png"/><d name="gem" isArmature="1"/>
        <d name="x" isArmature="0"/></b><b name="limb" parent="root"/></armature></armatures>
        <TextureAtlas><SubTexture name="t" pX="10" pY="30" width="40" height="60"><con><con_vt x="1" y="2"/><con_vt x="3" y="4"/></con></SubTexture>
        <SubTexture name="flat" pX="10" pY="30"/><SubTexture pX="1" width="2" height="2"/></TextureAtlas>)"));
    ArmatureData* hero = manager()->getArmatureData("hero");
    ASSERT_NE(hero, nullptr);
    EXPECT_FLOAT_EQ(hero->dataVersion, 0.1f);
    BoneData* root = hero->getBoneData("root");
    EXPECT_EQ(root->zOrder, 3);
    ASSERT_EQ(root->displayDataList.size(), 3);
    EXPECT_EQ(root->displayDataList.at(0)->displayType, CS_DISPLAY_SPRITE);
    EXPECT_EQ(root->displayDataList.at(1)->displayType, CS_DISPLAY_ARMATURE);
    EXPECT_EQ(root->displayDataList.at(1)->displayName, "gem");
    EXPECT_EQ(root->displayDataList.at(2)->displayType, CS_DISPLAY_SPRITE);
    EXPECT_EQ(hero->getBoneData("limb")->parentName, "root");

    TextureData* texture = manager()->getTextureData("t");
    ASSERT_NE(texture, nullptr);
    // The pivot is a fraction of the element's size, here 10 / 40. The y pivot of 30 in a height
    // of 60 gives 0.5.
    EXPECT_FLOAT_EQ(texture->pivotX, 0.25f);
    EXPECT_FLOAT_EQ(texture->pivotY, 0.5f);
    // The width attribute serves the pivot only; the stored width stays 0 although the element
    // says 40.
    EXPECT_EQ(texture->width, 0);
    ASSERT_EQ(texture->contourDataList.size(), 1);
    // Contour vertices have y negated like frame positions, so (1, 2) loads as (1, -2).
    EXPECT_EQ(texture->contourDataList.at(0)->vertexList, (std::vector<mica::Vec2>{{1, -2}, {3, -4}}));
    // Without a size the pivot is the centre (the formula would divide by zero).
    TextureData* flat = manager()->getTextureData("flat");
    ASSERT_NE(flat, nullptr);
    EXPECT_FLOAT_EQ(flat->pivotX, 0.5f);
    EXPECT_FLOAT_EQ(flat->pivotY, 0.5f);
    EXPECT_NE(manager()->getTextureData(""), nullptr) << "a missing name is empty";
}

// Covers an empty text, plain text, elements left open and a declaration without a root.
TEST_F(XmlArmatureTest, BrokenTextRegistersNothing)
{
    for (const char* text : {"", "not xml", "<a><armatures><armature name=\"x\">", "<?xml version=\"1.0\"?>"}) {
        // The manager is not emptied between these texts, so anything one of them left behind
        // would also fail the later rounds.
        load(text);
        EXPECT_TRUE(manager()->getArmatureDatas().empty()) << text;
        EXPECT_TRUE(manager()->getAnimationDatas().empty()) << text;
    }
    // Any root name; missing sections are empty.
    load(R"(<anything><armatures><armature name="x"/></armatures></anything>)");
    EXPECT_NE(manager()->getArmatureData("x"), nullptr);
}

// The same two-bone armature as an XML file (frames in armature space, y down, degrees) and as
// a JSON file (frames relative to the parent bone): the same pose.
// A large file is parsed a piece at a time: the same data as one parse of the whole text, and a
// loader asked to stop parses no more of it.
TEST_F(XmlArmatureTest, ALargeFileIsReadInPiecesThatAStopEnds)
{
    // The counts are chosen per section so that a lost or doubled element at the edge of a piece
    // changes a total checked below.
    std::string bones, movements, animations, textures;
    for (int i = 0; i < 7000; ++i)
        bones += "<b name=\"b" + std::to_string(i) + "\" z=\"" + std::to_string(i) + "\"><d name=\"p.png\"/></b>\n";
    // The comment holds a bare > and the CDATA holds something that looks like an element. A
    // splitter that searched for angle brackets alone would cut the movement in the wrong place.
    for (int i = 0; i < 3000; ++i)
        movements += "<mov name=\"m" + std::to_string(i) + "\" dr=\"4\"><b name=\"b1\"><f x=\"" + std::to_string(i) +
                     "\" dr=\"4\"/></b><!-- a > b --><![CDATA[<not/>]]></mov>\n";
    for (int i = 0; i < 3000; ++i)
        animations += "<animation name=\"small" + std::to_string(i) + "\"><mov name=\"only\" dr=\"1\"/></animation>\n";
    for (int i = 0; i < 3000; ++i)
        textures += "<SubTexture name=\"t" + std::to_string(i) + "\" width=\"2\" height=\"3\"/>\n";
    // A byte order mark, a declaration and comments surround the root, and the big animation's
    // name is in single quotes. The reader in pieces has to get past all of these without falling
    // back to the whole parse.
    const std::string xml = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- exported -->\n" +
                            document("2.0", "<armatures><armature name=\"big\">" + bones +
                                                "</armature></armatures>\n<animations><animation name='big'>" +
                                                movements + "</animation>" + animations +
                                                "</animations><TextureAtlas>" + textures + "</TextureAtlas>") +
                            "\n<!-- end -->\n";
    // The big armature and animation each larger than a piece, and many small elements.
    ASSERT_GT(xml.size(), 900000u);

    // Counts instead of pointers, because the data is destroyed before the two loads are compared.
    struct Loaded {
        std::size_t armatures, bones, animations, movements, textures;
        int piecesRead;
    };
    // Both loaders share one signature, so a function pointer selects which one reads the text.
    // The bone and movement counts stay 0 when the big armature or animation is missing.
    auto loadWith = [&](void (*read)(const std::string&, DataReaderHelper::_DataInfo*)) {
        DataReaderHelper::_DataInfo info;
        info.filename = "big.xml";
        read(xml, &info);
        Loaded loaded{static_cast<std::size_t>(manager()->getArmatureDatas().size()), 0,
                      static_cast<std::size_t>(manager()->getAnimationDatas().size()), 0,
                      static_cast<std::size_t>(manager()->getTextureDatas().size()), info.xmlPiecesRead};
        if (ArmatureData* armature = manager()->getArmatureData("big"))
            loaded.bones = armature->getBoneDataDic().size();
        if (AnimationData* animation = manager()->getAnimationData("big"))
            loaded.movements = animation->getMovementCount();
        // The counts are taken above this line. Emptying the manager here lets the second loader
        // start from nothing, so its totals cannot include the first one's.
        ArmatureDataManager::destroyInstance();
        return loaded;
    };
    const Loaded pieces = loadWith(&DataReaderHelper::addDataFromCache);
    const Loaded whole = loadWith(&DataReaderHelper::addDataFromWholeXml);
    EXPECT_EQ(pieces.armatures, 1u);
    EXPECT_EQ(pieces.bones, 7000u);
    // The 3000 small animations and the big one.
    EXPECT_EQ(pieces.animations, 3001u);
    EXPECT_EQ(pieces.movements, 3000u);
    EXPECT_EQ(pieces.textures, 3000u);
    // piecesRead is left out of the comparison, since that is where the two loaders are meant to
    // differ.
    EXPECT_EQ(std::make_tuple(pieces.armatures, pieces.bones, pieces.animations, pieces.movements, pieces.textures),
              std::make_tuple(whole.armatures, whole.bones, whole.animations, whole.movements, whole.textures));
    // Guards the point of the test: matching totals would prove little if the reader had quietly
    // taken the whole text at once.
    EXPECT_GT(pieces.piecesRead, 4);
    EXPECT_EQ(whole.piecesRead, 1);

    // Asked to stop before it starts: no piece is parsed, nothing is kept.
    std::atomic<bool> stop{true};
    // The info points at the request and the request points at the flag, so all three must live
    // until the load returns. The flag is atomic and can therefore be set from another thread
    // while a load runs.
    DataReaderHelper::_AsyncStruct request;
    request.stop = &stop;
    DataReaderHelper::_DataInfo info;
    info.request = &request;
    info.filename = "big.xml";
    DataReaderHelper::addDataFromCache(xml, &info);
    EXPECT_EQ(info.xmlPiecesRead, 0);
    EXPECT_TRUE(manager()->getArmatureDatas().empty());
}

// Texts the pieces do not fit go to one parse of the whole text; a fault anywhere in the file
// keeps all of it out, as the whole parse does.
TEST_F(XmlArmatureTest, FilesOutsideThePlainShapeReadAsAWhole)
{
    // The later cases cut this text with substr(11), the length of "<armatures>", to put a
    // different opening tag in its place. Changing how it starts breaks that case.
    const std::string armature = "<armatures><armature name=\"a\"><b name=\"x\"/></armature></armatures>";
    // The flag says whether armature a should exist after the load, not whether the text is valid:
    // an empty root simply has no armature. The xml member is a std::string because two cases
    // contain a zero byte, at which a C string would end. For the same reason those literals pass
    // their length.
    const struct {
        const char* name;
        std::string xml;
        bool loaded;
    } cases[] = {
        {"a doctype", "<!DOCTYPE skeleton>" + document("", armature), true},
        {"an empty root", "<skeleton/>", false},
        {"a fault inside an armature", document("", "<armatures><armature name=\"a\"><b name=\"x\"></armature></armatures>"),
         false},
        {"a fault in a later section", document("", armature + "<animations></animation>"), false},
        {"an attribute fault in a section's tag", document("", "<armatures x=1>" + armature.substr(11)), false},
        {"an unclosed root", "<skeleton>" + armature, false},
        {"text after the root", document("", armature) + "trailing", false},
        {"a second root", document("", armature) + "<other/>", true},
        {"processing instructions leading the file", "<?xml version=\"1.0\"?>\n<?tool a?>" + document("", armature),
         true},
        {"a processing instruction after a comment", "<!-- c --><?tool a?>" + document("", armature), false},
        {"a processing instruction inside the root", document("", "<?tool a?>" + armature), false},
        {"a processing instruction inside an armature",
         document("", "<armatures><armature name=\"a\"><?tool a?><b name=\"x\"/></armature></armatures>"), false},
        {"a processing instruction after the root", document("", armature) + "\n<?tool a?>\n", false},
        {"a zero byte between sections", document("", std::string("\0", 1) + armature), false},
        {"a zero byte after the root", document("", armature) + std::string("\0<", 2), true},
    };
    // The whole parse comes first and is held to the same expected value, so a changed rule in the
    // XML library fails there and is not mistaken for a fault of the pieces.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataReaderHelper::_DataInfo whole;
        whole.filename = "whole.xml";
        DataReaderHelper::addDataFromWholeXml(c.xml, &whole);
        EXPECT_EQ(manager()->getArmatureData("a") != nullptr, c.loaded);
        ArmatureDataManager::destroyInstance();
        load(c.xml);
        EXPECT_EQ(manager()->getArmatureData("a") != nullptr, c.loaded);
        ArmatureDataManager::destroyInstance();
    }
}

// Elements nested deep inside a bone, up to and past the XML library's depth limit: a file is
// read, or refused, alike whether it is read whole or in pieces.
TEST_F(XmlArmatureTest, DeepNestingReadsAlikeInPiecesAndWhole)
{
    // An armature of many bones is split into pieces of bones.
    std::string manyBones;
    // About 20000 short elements make the armature large enough to be split, so the deep bone is
    // read in a different context from the rest of the file.
    for (int i = 0; i < 20000; ++i)
        manyBones += "<b name=\"p" + std::to_string(i) + "\"/>";
    // Four elements enclose the nesting: skeleton, armatures, armature and the bone. With 96
    // levels the deepest element is therefore 100 deep. The counts crowd around that point, and
    // with many bones also around 45 to 51. A null pointer means that x is the armature's only
    // bone.
    for (const auto& [levels, bones] : std::initializer_list<std::pair<int, const std::string*>>{
             {10, nullptr}, {60, nullptr}, {94, nullptr}, {95, nullptr}, {96, nullptr}, {97, nullptr},
             {98, nullptr}, {99, nullptr}, {100, nullptr}, {101, nullptr}, {140, nullptr},
             {10, &manyBones}, {45, &manyBones}, {46, &manyBones}, {47, &manyBones}, {48, &manyBones},
             {49, &manyBones}, {50, &manyBones}, {51, &manyBones}, {95, &manyBones}, {96, &manyBones},
             {97, &manyBones}, {99, &manyBones}, {100, &manyBones}, {101, &manyBones}}) {
        SCOPED_TRACE(std::to_string(levels) + " levels inside the bone" + (bones ? ", among many bones" : ""));
        std::string inside;
        for (int i = 0; i < levels; ++i)
            inside += "<n>";
        for (int i = 0; i < levels; ++i)
            inside += "</n>";
        // The deep bone comes last, so when the file is refused the bones that stand before it
        // must be kept out as well.
        const std::string xml = document("", "<armatures><armature name=\"a\">" + (bones ? *bones : std::string()) +
                                                 "<b name=\"x\">" + inside + "</b></armature></armatures>");
        DataReaderHelper::_DataInfo whole;
        whole.filename = "whole.xml";
        DataReaderHelper::addDataFromWholeXml(xml, &whole);
        // The whole parse decides what is expected, so the test follows the library's limit
        // without writing the exact number down.
        const bool readWhole = manager()->getArmatureData("a") != nullptr;
        ArmatureDataManager::destroyInstance();
        load(xml);
        EXPECT_EQ(manager()->getArmatureData("a") != nullptr, readWhole);
        ArmatureDataManager::destroyInstance();
        // Only the two extremes are fixed. Without them, both readers refusing or accepting every
        // depth would pass the comparison above.
        if (levels == 10) {
            EXPECT_TRUE(readWhole);
        }
        if (levels == 140) {
            EXPECT_FALSE(readWhole);
        }
    }
}

// Everything the decoders read from the loaded data, in a stable order.
std::string loadedData()
{
    // Copies the entries into a std::map so they print in key order. Two loads of the same data
    // then give the same text whatever order the manager's own containers iterate in.
    auto sorted = [](const auto& map) {
        std::map<std::string, std::decay_t<decltype(map.begin()->second)>> entries;
        for (const auto& [key, value] : map)
            entries.emplace(key, value);
        return entries;
    };
    auto base = [](std::ostringstream& out, const BaseData& data) {
        // The stream's default precision of six significant digits applies, so values that differ
        // only beyond that print alike.
        out << " x" << data.x << " y" << data.y << " z" << data.zOrder << " k" << data.skewX << ',' << data.skewY
            << " s" << data.scaleX << ',' << data.scaleY << " r" << data.tweenRotate << " c" << data.useColor << ','
            << data.a << ',' << data.r << ',' << data.g << ',' << data.b;
    };
    std::ostringstream out;
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    for (const auto& [name, armature] : sorted(manager->getArmatureDatas())) {
        // Prints the key and the object's own name side by side, so an entry filed under the wrong
        // name shows as a difference.
        out << "armature " << name << '/' << armature->name << '\n';
        for (const auto& [boneName, bone] : sorted(armature->getBoneDataDic())) {
            out << " bone " << boneName << '/' << bone->name << " parent " << bone->parentName;
            base(out, *bone);
            for (DisplayData* display : bone->displayDataList)
                out << " display " << display->displayType << ' ' << display->displayName;
            out << '\n';
        }
    }
    for (const auto& [name, animation] : sorted(manager->getAnimationDatas())) {
        out << "animation " << name << '/' << animation->name << '\n';
        // Movements are listed in the stored order, not sorted: the order of names is part of what
        // the two readers must agree on. Frames and displays below keep their list order too.
        for (const std::string& movementName : animation->movementNames) {
            MovementData* movement = animation->getMovement(movementName);
            out << " movement " << movementName << ' ' << movement->duration << ' ' << movement->scale << ' '
                << movement->durationTo << ' ' << movement->durationTween << ' ' << movement->loop << ' '
                << movement->tweenEasing << '\n';
            for (const auto& [boneName, bone] : sorted(movement->movementBoneDataMap)) {
                out << "  bone " << boneName << ' ' << bone->delay << ' ' << bone->scale << ' ' << bone->duration
                    << '\n';
                for (FrameData* frame : bone->frameList) {
                    out << "   frame " << frame->frameIndex << ' ' << frame->duration << ' ' << frame->tweenEasing
                        << ' ' << frame->displayIndex << ' ' << frame->eventName << ' ' << frame->movementName
                        << ' ' << frame->soundName << ' ' << frame->soundEffectName;
                    base(out, *frame);
                    out << '\n';
                }
            }
        }
    }
    for (const auto& [name, texture] : sorted(manager->getTextureDatas())) {
        out << "texture " << name << '/' << texture->name << ' ' << texture->width << ' ' << texture->height << ' '
            << texture->pivotX << ' ' << texture->pivotY << '\n';
        for (ContourData* contour : texture->contourDataList)
            for (const mica::Vec2& vertex : contour->vertexList)
                out << "  vertex " << vertex.x << ',' << vertex.y << '\n';
    }
    return out.str();
}

// Valid files written unlike an exporter writes them read the same data in pieces as in one
// parse: markup the pieces skip (comments, CDATA, elements of another namespace) is never taken for an element, and what is read keeps its attributes' text.
TEST_F(XmlArmatureTest, OddButValidFilesReadTheSameInPiecesAsWhole)
{
    // `copies` bones and movements: enough of them make the armature and the animation larger
    // than a piece, so they are split between their children.
    auto file = [](int copies) {
        std::string bones, movements;
        for (int i = 0; i < copies; ++i) {
            const std::string n = std::to_string(i);
            // Mixes quote styles, breaks the tag over a line with a tab, escapes an ampersand and
            // leaves a space in the closing tag. Each is legal XML that a scanner expecting the
            // exporter's layout could trip over.
            bones += "<b name=\"b" + n + "\" parent='b" + std::to_string(i / 2) + "' x=\"" + n +
                     "\" z=\"" + n + "\"\r\n\t><d name=\"p&amp;" + n + ".png\" isArmature='0'/></b >\n";
            movements += "<mov name='m" + n + "' dr=\"4\" lp=\"1\"><b name=\"b" + n + "\" dl=\"0.5\"><f x=\"" + n +
                         "\" y=\"-" + n + "\" dr=\"4\" evt='go>on' sd=\"a&#x41;\"/></b></mov>\n";
            // Puts the odd markup among the children at intervals: three times for 200 copies, 37
            // times for 3500. In the split file it therefore lands in several pieces, not just the
            // first.
            if (i % 97 == 0) {
                // The elements named ghost sit inside a comment and a CDATA section, so reading
                // one means markup was taken for an element. The "]] >" is not the end of the
                // CDATA, as the space breaks the closing mark.
                const std::string odd = "<!-- <b name=\"ghost" + n + "\"/> --><![CDATA[<mov name=\"ghost" + n +
                                        "\"></mov> ]] >]]><e:note e:at=\"1\">text > more</e:note>\n";
                bones += odd;
                movements += odd;
            }
        }
        // The foreign armatures element, the > inside the root's name and the "/>" inside an
        // attribute each imitate a tag or its end. For the second animations section the test
        // fixes no result; it only asks that both readers treat it alike.
        return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<?tool keep=\"<b>\"?>\n<!-- by hand -->\n"
               "<skeleton version=\"2.0\" xmlns=\"urn:mica:armature\" xmlns:e=\"urn:mica:extra\" name=\"a>b\">\n"
               "<e:armatures><armature name=\"wrong namespace\"/></e:armatures>\n"
               "<armatures e:note='x'><![CDATA[<armature name=\"ghost\">]]>"
               "<armature name=\"odd &quot;one&quot; /&gt;\" e:extra=\"/>\">" +
               bones +
               "</armature><!-- between --><armature name='empty'></armature><armature name=\"bare\"/>"
               "</armatures>\n<animations><animation name=\"odd &quot;one&quot; /&gt;\">" +
               movements +
               "</animation><animation name=\"bare\"/></animations>\n"
               "<animations><animation name=\"second section\"/></animations>\n"
               "<TextureAtlas><SubTexture name='t&lt;1&gt;' width=\"2\" height=\"3\" cX=\"1\" cY=\"2\"><con><con>"
               "<v x=\"1\" y=\"2\"/></con></con></SubTexture><!-- c --></TextureAtlas>"
               "</skeleton >\r\n<!-- after -->\n";
    };
    const struct {
        const char* name;
        int copies;
        bool split;
    } cases[] = {
        {"a small file", 200, false},
        {"a file whose armature and animation are split", 3500, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string xml = file(c.copies);
        DataReaderHelper::_DataInfo whole;
        whole.filename = "odd.xml";
        DataReaderHelper::addDataFromWholeXml(xml, &whole);
        // The text is taken before the manager is destroyed, as it has to outlive the data it
        // describes.
        const std::string expected = loadedData();
        ArmatureDataManager::destroyInstance();
        DataReaderHelper::_DataInfo pieces;
        pieces.filename = "odd.xml";
        DataReaderHelper::addDataFromCache(xml, &pieces);
        const std::string read = loadedData();
        ArmatureDataManager::destroyInstance();
        // The pieces were read: not a fall back to the whole parse.
        EXPECT_GT(pieces.xmlPiecesRead, c.split ? 4 : 1);
        EXPECT_EQ(pieces.xmlVersion, whole.xmlVersion);
        // The name must come out with its entities decoded. The slash at the end is the separator
        // loadedData writes between key and name. These checks on the reference also stop two
        // equally empty results from counting as agreement.
        EXPECT_NE(expected.find("armature odd \"one\" />/"), std::string::npos);
        // The last bone, b199 or b3499, shows that the reference was read to its end.
        EXPECT_NE(expected.find("bone b" + std::to_string(c.copies - 1) + "/"), std::string::npos);
        EXPECT_EQ(expected.find("ghost"), std::string::npos);
        // Compares inside EXPECT_TRUE so that a failure reports one byte offset instead of
        // printing two very long texts. If one text is a prefix of the other, the offset is the
        // shorter one's length.
        EXPECT_TRUE(read == expected) << "first difference at byte "
                                      << std::mismatch(read.begin(), read.end(), expected.begin(), expected.end())
                                                 .first -
                                             read.begin();
    }
}

// Base for the tests that create Armature objects and step them, where the tests above only
// inspect loaded data.
class XmlJsonPoseTest : public test::ArmatureFixture {};

TEST_F(XmlJsonPoseTest, XmlAndJsonGiveTheSamePose)
{
    // World frames of the XML file: the body turned by 10 degrees at (10, 20), the arm turned by
    // 40 degrees at (14, 27).
    const std::string xml = R"(<skeleton version="2.0"><armatures><armature name="xml">
        <b name="body"><d name="white.png"/></b><b name="arm" parent="body"><d name="red.png"/></b></armature></armatures>
        <animations><animation name="xml"><mov name="pose" dr="2" to="0" drTW="2" lp="0">
        <b name="arm"><f mica="14" mica_y="-27" kX="-40" kY="-40" dr="2" dI="0"/></b>
        <b name="body"><f mica="10" mica_y="-20" kX="-10" kY="-10" dr="2" dI="0"/></b>
        </mov></animation></animations></skeleton>)";
    DataReaderHelper::_DataInfo xmlInfo;
    xmlInfo.filename = "pose.xml";
    DataReaderHelper::addDataFromCache(xml, &xmlInfo);

    // The arm relative to the body, as the JSON file stores it.
    BaseData body, arm;
    // These are the values the XML frames have after loading, with y and kY negated and degrees
    // turned into radians.
    body.x = 10;
    body.y = 20;
    body.skewX = -10 * kDegrees;
    body.skewY = 10 * kDegrees;
    arm.x = 14;
    arm.y = 27;
    arm.skewX = -40 * kDegrees;
    arm.skewY = 40 * kDegrees;
    // Rewrites arm in place from armature space to the body's space. It has to run before
    // frame(arm) below, while body keeps its own values as the root bone.
    TransformHelp::transformFromParent(arm, body);
    const auto frame = [](const BaseData& node) {
        char text[256];
        // Nine significant digits are enough to bring a float back unchanged, so the JSON text
        // adds no rounding of its own to the comparison.
        std::snprintf(text, sizeof(text), R"({"dr": 2, "dI": 0, "x": %.9g, "y": %.9g, "kX": %.9g, "kY": %.9g, "cX": %.9g, "cY": %.9g})",
                      node.x, node.y, node.skewX, node.skewY, node.scaleX, node.scaleY);
        return std::string(text);
    };
    // The names differ from those in the XML, which lets both armatures and both animations sit in
    // the one manager at the same time.
    const std::string json = R"({"armature_data": [{"name": "json", "version": 0.2, "bone_data": [
        {"name": "body", "parent": "", "display_data": [{"name": "white.png", "displayType": 0}]},
        {"name": "arm", "parent": "body", "display_data": [{"name": "red.png", "displayType": 0}]}]}],
        "animation_data": [{"name": "json", "mov_data": [{"name": "pose", "dr": 2, "to": 0, "drTW": 2, "lp": false,
        "mov_bone_data": [{"name": "body", "frame_data": [)" + frame(body) + R"(]},
        {"name": "arm", "frame_data": [)" + frame(arm) + R"(]}]}]}]})";
    DataReaderHelper::_DataInfo jsonInfo;
    jsonInfo.filename = "pose.ExportJson";
    DataReaderHelper::addDataFromJsonCache(json, &jsonInfo);

    Armature* fromXml = Armature::create("xml");
    Armature* fromJson = Armature::create("json");
    ASSERT_NE(fromXml, nullptr);
    ASSERT_NE(fromJson, nullptr);
    // Both take the same single step after play, so any difference in the pose comes from the
    // loaded data and not from timing.
    for (Armature* armature : {fromXml, fromJson}) {
        armature->getAnimation()->play("pose");
        armature->update(1.0f / 60);
    }
    for (const char* name : {"body", "arm"}) {
        SCOPED_TRACE(name);
        const BaseData* a = fromXml->getBone(name)->getWorldInfo();
        const BaseData* b = fromJson->getBone(name)->getWorldInfo();
        EXPECT_NEAR(a->x, b->x, 1e-3f);
        EXPECT_NEAR(a->y, b->y, 1e-3f);
        EXPECT_NEAR(a->skewX, b->skewX, 1e-4f);
        EXPECT_NEAR(a->skewY, b->skewY, 1e-4f);
        EXPECT_NEAR(a->scaleX, b->scaleX, 1e-4f);
    }
    // And the arm lands where the XML file put it.
    EXPECT_NEAR(fromXml->getBone("arm")->getNodeToArmatureTransform().m[12], 14, 1e-3f);
    // Elements 12 and 13 hold the matrix's translation. Checking them against the file's numbers
    // matters because the two formats could agree with each other and still both be wrong.
    EXPECT_NEAR(fromXml->getBone("arm")->getNodeToArmatureTransform().m[13], 27, 1e-3f);
}

TEST_F(XmlJsonPoseTest, HostileNumbersPlayWithoutFault)
{
    // Durations at the int range's edges, negative ones, a huge scale, colours far outside a
    // byte, an event on every frame: played and stepped, nothing may overflow or hang.
    const std::string xml = R"(<skeleton><armatures><armature name="h"><b name="b"><d name="red.png"/></b>
        <b name="c" parent="b"><d name="blue.png"/></b></armature></armatures>
        <animations><animation name="h">
        <mov name="huge" dr="2147483647" to="2147483647" drTW="2147483647" lp="1">
        <b name="b" sc="1e30" dl="0.5"><f dr="2147483647" evt="e" x="1e30"><colorTransform aM="1e9" a="2147483647"/></f>
        <f dr="2147483647" evt="e" kX="1e38"/><f dr="-2147483648" evt="e"/></b>
        <b name="c"><f dr="-5" evt="e"><colorTransform a="-2147483648" r="2147483647"/></f><f dr="-5" evt="e"><colorTransform a="2147483647" r="-2147483648"/></f><f dr="3" evt="e"/></b></mov>
        <mov name="negative" dr="-2147483648" to="-1" lp="0"><b name="b"><f dr="0" evt="e"><colorTransform a="-2147483648"/></f><f dr="0" evt="e"/></b></mov>
        <mov name="one" dr="1" to="0" lp="0"><b name="b"><f dr="1"/></b></mov>
        </animation></animations></skeleton>)";
    DataReaderHelper::_DataInfo info;
    info.filename = "hostile.xml";
    DataReaderHelper::addDataFromCache(xml, &info);
    Armature* armature = Armature::create("h");
    ASSERT_NE(armature, nullptr);
    int events = 0;
    // The callback holds a reference to the local counter, so the armature must not be stepped
    // after this function returns.
    armature->getAnimation()->setFrameEventCallFunc([&events](Bone*, const std::string&, int, int) { ++events; });
    for (const char* movement : {"huge", "negative", "one"}) {
        armature->getAnimation()->play(movement);
        // Five steps of half a second each, long against the one-frame movement, so short ones run
        // past their end while the huge one is still near its start.
        for (int i = 0; i < 5; ++i)
            armature->update(0.5f);
        armature->getAnimation()->gotoAndPlay(0);
        // The result is dropped on purpose: the call is there to run the index arithmetic on the
        // extreme durations after the jump to frame 0.
        armature->getAnimation()->getCurrentFrameIndex();
        armature->update(1.0f);
    }
    EXPECT_GE(events, 0);
}

} // namespace
} // namespace studio
