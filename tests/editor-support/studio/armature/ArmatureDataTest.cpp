/*
 * Checks the armature records and the JSON and binary readers that fill the shared
 * ArmatureDataManager registry. The first tests work on bare records; the loading tests build a
 * Doc tree, turn it into JSON or binary bytes, pass those through the manager or straight to
 * DataReaderHelper, and inspect what was registered. describeRegistry flattens the registry to
 * text so that the two formats can be compared as a whole. The registry, the scheduler and the
 * sprite frame cache outlive a single case, so cases that reuse names must destroy or unload the
 * records in between. Member order in the Doc builders matters, because some binary nodes are read
 * by position and one test edits the tree by index.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ArmatureFileWriter.h"
#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"
#include "editor-support/studio/armature/ArmatureDataManager.h"
#include "editor-support/studio/armature/DataReaderHelper.h"
#include "editor-support/studio/armature/Datas.h"
#include "editor-support/studio/armature/SpriteFrameCacheHelper.h"
#include "scene/SpriteFrame.h"
#include "scene/SpriteFrameCache.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace studio {
namespace {

using test::Doc;
using test::member;

constexpr double kPi = M_PI;
float degrees(float radians) { return static_cast<float>(radians * 180.0 / kPi); }

// The data model

TEST(ArmatureDataModelTest, SubtractWrapsSkewsAndAddsTurns)
{
    // The skews are radians and go to both axes alike, while the expected results are degrees and
    // differ per axis, since an extra turn acts on X and Y with opposite signs.
    struct Case {
        const char* name;
        float fromSkew;
        float toSkew;
        float tweenRotate;
        bool limit;
        float expectedDegreesX;
        float expectedDegreesY;
    };
    // 350 degrees is more than half a turn, so the limited subtraction must take the short way
    // round: 350 - 360 = -10. Without the limit the raw 350 stays.
    const float d350 = static_cast<float>(350 * kPi / 180);
    const Case cases[] = {
        {"350 degrees apart, limited", 0, d350, 0, true, -10, -10},
        {"350 degrees apart, unlimited", 0, d350, 0, false, 350, 350},
        {"one extra turn after wrapping", 0, d350, 1, true, 350, -370},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BaseData from, to, difference;
        from.skewX = from.skewY = c.fromSkew;
        to.skewX = to.skewY = c.toSkew;
        // The extra turns come from the target record and are added after wrapping. With one turn,
        // X becomes -10 + 360 = 350 and Y becomes -10 - 360 = -370.
        to.tweenRotate = c.tweenRotate;
        difference.subtract(&from, &to, c.limit);
        EXPECT_NEAR(degrees(difference.skewX), c.expectedDegreesX, 1e-3);
        EXPECT_NEAR(degrees(difference.skewY), c.expectedDegreesY, 1e-3);
    }
}

TEST(ArmatureDataModelTest, SubtractColour)
{
    // Two default records have equal channels, so all four differences are 0 and the colour flag
    // stays off.
    BaseData from, to, difference;
    difference.subtract(&from, &to, false);
    EXPECT_FALSE(difference.useColor);
    EXPECT_EQ(difference.a + difference.r + difference.g + difference.b, 0);

    // One side using colour is enough to switch the flag on in the result. Channel differences are
    // signed, 50 - 200 = -150, so they must not be stored in an unsigned byte.
    from.useColor = true;
    from.r = 200;
    to.r = 50;
    difference.subtract(&from, &to, false);
    EXPECT_TRUE(difference.useColor);
    EXPECT_EQ(difference.r, -150);

    // Channels are wider than a byte while tweening and are cut to eight bits only by getColor:
    // 300 - 256 = 44. The value wraps and is not clamped to 255.
    BaseData wide;
    wide.r = 300;
    EXPECT_EQ(wide.getColor().r, 44);
}

TEST(ArmatureDataModelTest, FrameCopyOwnsItsEasingAndKeepsItsIndex)
{
    FrameData source;
    source.easingParamCount = 3;
    // The array is filled by hand, so the count set above must match its length; copying goes by
    // that count.
    source.easingParams = new float[3]{0.1f, 0.2f, 0.3f};
    source.frameIndex = 7;
    source.eventName = "hit";
    source.duration = 4;
    source.x = 5;

    FrameData copy;
    // The copy gets its own index first, so that the check below can tell an index that was kept
    // from one that was overwritten with 7.
    copy.frameIndex = 2;
    copy.copy(&source);
    ASSERT_EQ(copy.easingParamCount, 3);
    // The addresses must differ. If both frames shared one array, replacing or freeing the easing
    // of one would leave the other with a dangling pointer.
    ASSERT_NE(copy.easingParams, source.easingParams);
    EXPECT_FLOAT_EQ(copy.easingParams[2], 0.3f);
    EXPECT_EQ(copy.frameIndex, 2);
    // The event name is left behind although the duration is taken over: "hit" does not reach the
    // copy, so an event belongs to the source frame alone.
    EXPECT_TRUE(copy.eventName.empty());
    EXPECT_EQ(copy.duration, 4);

    // Copying from a frame without easing must also clear what the earlier copy brought in;
    // otherwise three old parameters would survive under the new values.
    FrameData none;
    copy.copy(&none);
    EXPECT_EQ(copy.easingParams, nullptr);
    EXPECT_EQ(copy.easingParamCount, 0);

    // The source may be a plain BaseData. Then only the base part is taken, so x becomes 9 while
    // the frame's own duration keeps the 6 set here.
    BaseData plain;
    plain.x = 9;
    copy.duration = 6;
    copy.copy(&plain);
    EXPECT_FLOAT_EQ(copy.x, 9);
    EXPECT_EQ(copy.duration, 6);
}

TEST(ArmatureDataModelTest, NamesAndMovements)
{
    // The extension is cut off the end and earlier dots stay, so "a.b.png" gives "a.b". Names
    // without an extension and the empty name pass through unchanged.
    const std::pair<const char*, const char*> names[] = {
        {"arm.png", "arm"}, {"arm", "arm"}, {"", ""}, {"a.b.png", "a.b"}};
    for (const auto& [name, expected] : names)
        EXPECT_EQ(DisplayData::changeDisplayToTexture(name), expected) << name;

    // Adding a second movement under the same name replaces the first in the lookup but still
    // appends to the name list. That is why the count is 1 while movementNames holds "walk" twice;
    // code that walks the list meets the second movement two times.
    AnimationData animation;
    auto* first = new MovementData();
    first->name = "walk";
    auto* second = new MovementData();
    second->name = "walk";
    animation.addMovement(first);
    animation.addMovement(second);
    // These calls drop the references from new. The animation holds its own reference to the
    // second movement, which is why the lookup below may still return it.
    first->release();
    second->release();
    EXPECT_EQ(animation.getMovementCount(), 1u);
    EXPECT_EQ(animation.movementNames.size(), 2u);
    EXPECT_EQ(animation.getMovement("walk"), second);
    EXPECT_EQ(animation.getMovement("run"), nullptr);
}

// Test documents

Doc num(const std::string& text) { return Doc::num(text); }
Doc str(const std::string& text) { return Doc::str(text); }

// Builds one key frame. indexKey picks the timing style: "dr" gives the frame a duration from
// which the reader works out the start, "fi" gives the frame index itself. x, skew and the timing
// value vary, while the other members are fixed so that both formats can be checked against the
// same values.
Doc frameDoc(const std::string& x, const std::string& skew, const std::string& indexKey, const std::string& index,
             bool withEvent)
{
    std::vector<Doc> members = {
        member("x", num(x)),           member("y", num("2")),           member("z", num("1")),
        member("kX", num(skew)),       member("kY", num(skew)),         member("cX", num("1.25")),
        member("cY", num("0.5")),      member("twE", num("1")),         member("dI", num("0")),
        member("bd_src", num("770")),  member("bd_dst", num("771")),    member("tweenFrame", Doc::boolean(false)),
        member(indexKey, num(index)),
        member("twEP", Doc::arr({num("0.1"), num("0.2"), num("0.3"), num("0.4")})),
    };
    // The event goes last, so leaving it out does not shift the position of the members before it.
    if (withEvent)
        members.push_back(member("evt", str("step")));
    return Doc::obj(members);
}

// Builds a bone with one display for each of the types 0, 1 and 2. Only the first has skin data,
// and only the last has a plist path, which becomes its display name once loaded. An empty parent
// marks a root bone.
Doc boneDoc(const std::string& name, const std::string& parent, const std::string& x)
{
    return Doc::obj({
        member("x", num(x)),
        member("y", num("-4.5")),
        member("z", num("2")),
        member("kX", num("0.5")),
        member("kY", num("0.25")),
        member("cX", num("1.5")),
        member("cY", num("2")),
        member("color", Doc::obj({member("a", num("200")), member("r", num("10")), member("g", num("20")),
                                  member("b", num("30"))})),
        member("name", str(name)),
        member("parent", str(parent)),
        member("display_data",
               Doc::arr({
                   Doc::obj({member("name", str(name + ".png")), member("displayType", num("0")),
                             member("skin_data",
                                    Doc::arr({Doc::obj({member("x", num("3")), member("y", num("4")),
                                                        member("cX", num("1")), member("cY", num("1")),
                                                        member("kX", num("0")), member("kY", num("0.5"))})}))}),
                   Doc::obj({member("name", str("weapon")), member("displayType", num("1"))}),
                   Doc::obj({member("name", str("")), member("displayType", num("2")),
                             member("plist", str("fx/spark.plist"))}),
               })),
    });
}

// Builds a movement with the same frames for each listed bone. The timed form uses durations 5, 3
// and 2, matching the movement's "dr" of 10; the other form places frames at 0 and 6. Only "walk"
// loops, so both values of the flag are covered.
Doc movementDoc(const std::string& name, const std::vector<std::string>& bones, bool timed)
{
    std::vector<Doc> movementBones;
    for (const std::string& bone : bones) {
        std::vector<Doc> frames;
        if (timed) {
            // The skews are 170, -170 and 0 degrees in radians. The first two lie 340 degrees
            // apart as numbers but only 20 on the circle, which forces the reader to unwrap them.
            frames = {frameDoc("1", "2.9670597", "dr", "5", true), frameDoc("2", "-2.9670597", "dr", "3", false),
                      frameDoc("3", "0", "dr", "2", false)};
        } else {
            frames = {frameDoc("1", "0.5", "fi", "0", true), frameDoc("2", "0.75", "fi", "6", false)};
        }
        movementBones.push_back(Doc::obj(
            {member("name", str(bone)), member("dl", num("0.5")), member("frame_data", Doc::arr(frames))}));
    }
    return Doc::obj({member("name", str(name)), member("dr", num("10")), member("to", num("4")),
                     member("drTW", num("12")), member("lp", Doc::boolean(name == "walk")), member("sc", num("1.5")),
                     member("twE", num("2")), member("mov_bone_data", Doc::arr(movementBones))});
}

/// The test armature: three bones, two movements, one texture with a contour.
Doc armatureFile(const std::string& version, bool timed)
{
    // The three points form a triangle whose first and last corners differ, so a reversed vertex
    // order shows up in the checks.
    auto vertex = [](const char* x, const char* y) { return Doc::obj({member("x", num(x)), member("y", num(y))}); };
    // Keep the order of the members here. The asynchronous test reaches the armature's name as
    // child 1, then child 0, then child 2, so a member put in front would make it rename something
    // else.
    return Doc::obj({
        member("content_scale", num("2")),
        member("armature_data",
               Doc::arr({Doc::obj({member("type", str("armature")), member("version", num(version)),
                                   member("name", str("hero")),
                                   member("bone_data", Doc::arr({boneDoc("body", "", "10"), boneDoc("arm", "body", "7"),
                                                                 boneDoc("hand", "arm", "3")}))})})),
        member("animation_data",
               Doc::arr({Doc::obj({member("name", str("hero")),
                                   member("mov_data", Doc::arr({movementDoc("walk", {"body", "arm", "hand"}, timed),
                                                                movementDoc("idle", {"body"}, timed)}))})})),
        member("texture_data",
               Doc::arr({Doc::obj({member("name", str("hero_arm")), member("width", num("30")),
                                   member("height", num("12")), member("pX", num("0.25")), member("pY", num("0.75")),
                                   member("contour_data",
                                          Doc::arr({Doc::obj({member("vertex", Doc::arr({vertex("0", "0"),
                                                                                        vertex("10", "0"),
                                                                                        vertex("10", "10")}))})}))})})),
        member("config_file_path", Doc::arr({str("sheets/hero0.png")})),
    });
}

// Rounds to four or five significant digits, so that tiny float differences between the two
// readers do not count as unequal records. snprintf cuts off at the buffer size instead of writing
// past it.
std::string describeBase(const BaseData& d)
{
    char text[256];
    std::snprintf(text, sizeof text, "(%.4g %.4g z%d k%.5g %.5g c%.4g %.4g t%.3g col%d %d %d %d %d)", d.x, d.y,
                  d.zOrder, d.skewX, d.skewY, d.scaleX, d.scaleY, d.tweenRotate, d.useColor, d.a, d.r, d.g, d.b);
    return text;
}

/// Every record registered under the test armature's names, in a canonical order.
std::string describeRegistry()
{
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    std::ostringstream out;
    // Records that are absent add no text, so an empty registry gives an empty string. The unload
    // check in the JSON and binary comparison depends on this.
    if (ArmatureData* armature = manager->getArmatureData("hero")) {
        out << "armature " << armature->name << " v" << armature->dataVersion << "\n";
        // Bones are visited by a fixed list of names, not in map order, so the text does not
        // depend on how the map stores them. A new bone in the test armature has to be added here
        // and in the movement loop, or it goes unchecked.
        for (const char* name : {"body", "arm", "hand"}) {
            BoneData* bone = armature->getBoneData(name);
            if (bone == nullptr) {
                out << " no bone " << name << "\n";
                continue;
            }
            out << " bone " << bone->name << "<" << bone->parentName << describeBase(*bone) << "\n";
            for (DisplayData* display : bone->displayDataList) {
                out << "  display " << display->displayType << " " << display->displayName;
                // Only sprite displays carry skin data; the cast gives null for the other kinds,
                // and those print just their type and name.
                if (auto* sprite = dynamic_cast<SpriteDisplayData*>(display))
                    out << describeBase(sprite->skinData);
                out << "\n";
            }
        }
    }
    if (AnimationData* animation = manager->getAnimationData("hero")) {
        out << "animation " << animation->name << " " << animation->movementNames.size() << "\n";
        for (const std::string& name : animation->movementNames) {
            MovementData* m = animation->getMovement(name);
            out << " movement " << m->name << " " << m->duration << " " << m->scale << " " << m->durationTo << " "
                << m->durationTween << " " << m->loop << " " << m->tweenEasing << "\n";
            for (const char* boneName : {"body", "arm", "hand"}) {
                MovementBoneData* bone = m->getMovementBoneData(boneName);
                // A movement need not cover all bones. "idle" has only "body", so "arm" and "hand"
                // are passed over without a line.
                if (bone == nullptr)
                    continue;
                out << "  bone " << bone->name << " " << bone->delay << " " << bone->scale << " " << bone->duration
                    << "\n";
                for (FrameData* f : bone->frameList) {
                    out << "   frame " << f->frameIndex << " " << f->duration << describeBase(*f) << " e"
                        << f->tweenEasing << " t" << f->tweenFrame << " d" << f->displayIndex << " b"
                        << f->blendFunc.src << "/" << f->blendFunc.dst << " '" << f->eventName << "' p";
                    // The count limits the loop, so a frame with no easing, whose pointer is null
                    // and count 0, is never dereferenced.
                    for (int i = 0; i < f->easingParamCount; ++i)
                        out << " " << f->easingParams[i];
                    out << "\n";
                }
            }
        }
    }
    if (TextureData* texture = manager->getTextureData("hero_arm")) {
        out << "texture " << texture->name << " " << texture->width << "x" << texture->height << " "
            << texture->pivotX << "," << texture->pivotY << "\n";
        for (ContourData* contour : texture->contourDataList) {
            out << " contour";
            for (const mica::Vec2& v : contour->vertexList)
                out << " (" << v.x << "," << v.y << ")";
            out << "\n";
        }
    }
    return out.str();
}

// Gives a loading test its own temporary directory and throws the registry away afterwards. A test
// that loads the same names several times still has to unload or destroy between its cases, since
// TearDown runs only once, at the end.
class ArmatureLoadingTest : public ::testing::Test {
protected:
    void TearDown() override { ArmatureDataManager::destroyInstance(); }

    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = (dir.path() / name).string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before its path is returned. Binary mode keeps line-end translation
        // from changing the bytes.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string writeJson(const std::string& name, const Doc& doc) { return write(name, test::toJson(doc)); }
    std::string writeBinary(const std::string& name, const Doc& doc)
    {
        const std::vector<char> bytes = test::toBinary(doc);
        // Building the string from a range keeps the zero bytes of the binary format; building it
        // from a plain char pointer would stop at the first one.
        return write(name, std::string(bytes.begin(), bytes.end()));
    }

    mica::test::TempDir dir{"mica-armature"};
};

// Loads the same document through both formats and compares the registry text, then checks
// selected values against numbers worked out by hand. The second part is needed because two
// readers that share a mistake would still agree with each other.
TEST_F(ArmatureLoadingTest, JsonAndBinaryGiveEqualRecords)
{
    struct Case {
        const char* name;
        const char* version;
        bool timed;
    };
    // The version steers the reader as well as the frame style. At 1.2 colour objects are read and
    // frames carry their index; at 0.2 the colour is ignored and frame positions are summed from
    // durations.
    for (const Case& c : {Case{"indexed frames, colour", "1.2", false}, Case{"timed frames, skew unwrap", "0.2", true}}) {
        SCOPED_TRACE(c.name);
        ArmatureDataManager* manager = ArmatureDataManager::getInstance();
        const std::string json = writeJson("hero.ExportJson", armatureFile(c.version, c.timed));
        const std::string binary = writeBinary("hero.csb", armatureFile(c.version, c.timed));

        manager->addArmatureFileInfo(json);
        const std::string fromJson = describeRegistry();
        // Both files register the same names, so the JSON records must go first. The empty text
        // then proves that the second description comes from the binary file alone.
        manager->removeArmatureFileInfo(json);
        EXPECT_EQ(describeRegistry(), "");
        manager->addArmatureFileInfo(binary);
        const std::string fromBinary = describeRegistry();
        EXPECT_EQ(fromJson, fromBinary);
        // Without this check two failed loads would compare as equal, both being empty.
        EXPECT_NE(fromJson.find("armature hero"), std::string::npos) << fromJson;

        // From here on the registry holds the records from the binary file; the JSON ones are
        // covered through the equality above.
        ArmatureData* armature = manager->getArmatureData("hero");
        ASSERT_NE(armature, nullptr);
        EXPECT_EQ(armature->boneDataMap.size(), 3);
        BoneData* body = armature->getBoneData("body");
        EXPECT_FLOAT_EQ(body->x, 20); // content scale 2
        auto* skin = dynamic_cast<SpriteDisplayData*>(body->getDisplayData(0));
        ASSERT_NE(skin, nullptr);
        // The content scale applies to the skin offset as well: 3 * 2 = 6.
        EXPECT_FLOAT_EQ(skin->skinData.x, 6);
        // A relative plist path is joined to the directory of the loaded file, not to the working
        // directory.
        EXPECT_EQ(body->getDisplayData(2)->displayName, dir.path().string() + "/fx/spark.plist");
        EXPECT_EQ(body->useColor, !c.timed); // colour objects are read from 1.1 on
        EXPECT_EQ(armature->getBoneData("hand")->parentName, "arm");

        AnimationData* animation = manager->getAnimationData("hero");
        ASSERT_NE(animation, nullptr);
        EXPECT_EQ(animation->getMovementCount(), 2u);
        MovementBoneData* arm = animation->getMovement("walk")->getMovementBoneData("arm");
        ASSERT_NE(arm, nullptr);
        if (c.timed) {
            // Three durations give four frames. The starts are 0, 5 and 5 + 3 = 8, and a closing
            // frame is added at 8 + 2 = 10, which is also the bone's duration.
            ASSERT_EQ(arm->frameList.size(), 4);
            const int indexes[] = {0, 5, 8, 10};
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(arm->getFrameData(i)->frameIndex, indexes[i]);
            EXPECT_FLOAT_EQ(arm->duration, 10);
            // Neighbouring frames end up less than half a turn apart, with the last one as the
            // fixed point. -170 is within 180 of 0 and stays; 170 is 340 away from -170, so it
            // becomes 170 - 360 = -190 and the tween covers 20 degrees.
            EXPECT_NEAR(degrees(arm->getFrameData(0)->skewX), -190, 1e-3);
            EXPECT_NEAR(degrees(arm->getFrameData(1)->skewX), -170, 1e-3);
            EXPECT_TRUE(arm->getFrameData(3)->eventName.empty());
        } else {
            ASSERT_EQ(arm->frameList.size(), 2);
            // Indexes given in the file are taken as they are, with no closing frame added, and
            // the bone's duration stays 0 because it is not derived from them.
            EXPECT_EQ(arm->getFrameData(1)->frameIndex, 6);
            EXPECT_FLOAT_EQ(arm->duration, 0);
        }
        EXPECT_EQ(arm->getFrameData(0)->easingParamCount, 4);
        EXPECT_FALSE(arm->getFrameData(0)->tweenFrame);

        TextureData* texture = manager->getTextureData("hero_arm");
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(texture->contourDataList.size(), 1);
        const auto& vertices = texture->getContourData(0)->vertexList;
        ASSERT_EQ(vertices.size(), 3u);
        EXPECT_FLOAT_EQ(vertices[0].y, 10); // stored last first, not scaled
        EXPECT_FLOAT_EQ(vertices[2].x, 0);

        // The record is filed under the exact path given to the loader. Its sheet list holds the
        // image path with the directory in front and the extension changed, so "sheets/hero0.png"
        // is listed as "sheets/hero0.plist".
        const RelativeData* record = manager->getRelativeData(binary);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->plistFileList, std::vector<std::string>{dir.path().string() + "/sheets/hero0.plist"});
        // The binary file is still loaded here. Without this the next case would start with "hero"
        // already registered.
        ArmatureDataManager::destroyInstance();
    }
}

// Pins down where the two readers disagree on purpose-built input with absent members, so that
// nobody unifies the defaults unnoticed; existing files may be drawn differently if one side
// changes.
TEST_F(ArmatureLoadingTest, FormatsDifferWhereTheirDefaultsDo)
{
    // JSON: pivot 0 and skin skew 1 when absent, "sc" only with "dr"; binary: class defaults.
    const Doc doc = Doc::obj({
        member("armature_data",
               Doc::arr({Doc::obj({member("type", str("")), member("version", num("1.2")), member("name", str("hero")),
                                   member("bone_data",
                                          Doc::arr({Doc::obj({member("name", str("body")),
                                                              member("display_data",
                                                                     Doc::arr({Doc::obj({member("name", str("b")),
                                                                                         member("displayType", num("0")),
                                                                                         member("skin_data",
                                                                                                Doc::arr({Doc::obj(
                                                                                                    {member("x", num("1"))})}))})}))})}))})})),
        member("animation_data",
               Doc::arr({Doc::obj({member("name", str("hero")),
                                   member("mov_data", Doc::arr({Doc::obj({member("name", str("walk")),
                                                                          member("sc", num("2")),
                                                                          member("lp", Doc::boolean(false))})}))})})),
        member("texture_data", Doc::arr({Doc::obj({member("name", str("hero_arm"))})})),
    });
    struct Case {
        const char* file;
        float pivot;
        float skinSkew;
        float scale;
    };
    // The movement has "sc" 2 but no "dr". JSON then leaves the scale at 1, while binary takes the
    // 2.
    for (const Case& c : {Case{"d.ExportJson", 0.0f, 1.0f, 1.0f}, Case{"d.csb", 0.5f, 0.0f, 2.0f}}) {
        SCOPED_TRACE(c.file);
        // The extension picks the writer here and the reader inside the manager, so the two have
        // to agree.
        const std::string path = std::string(c.file).find(".csb") != std::string::npos ? writeBinary(c.file, doc)
                                                                                       : writeJson(c.file, doc);
        ArmatureDataManager* manager = ArmatureDataManager::getInstance();
        manager->addArmatureFileInfo(path);
        ASSERT_NE(manager->getTextureData("hero_arm"), nullptr);
        EXPECT_FLOAT_EQ(manager->getTextureData("hero_arm")->pivotX, c.pivot);
        auto* sprite = dynamic_cast<SpriteDisplayData*>(
            manager->getArmatureData("hero")->getBoneData("body")->getDisplayData(0));
        ASSERT_NE(sprite, nullptr);
        EXPECT_FLOAT_EQ(sprite->skinData.skewX, c.skinSkew);
        MovementData* walk = manager->getAnimationData("hero")->getMovement("walk");
        EXPECT_FLOAT_EQ(walk->scale, c.scale);
        EXPECT_FALSE(walk->loop);
        // Both files register "hero" and "hero_arm", so the first set has to be gone before the
        // second is loaded.
        ArmatureDataManager::destroyInstance();
    }
}

TEST_F(ArmatureLoadingTest, JsonValuesOfTheWrongTypeReadAsDefaults)
{
    // The text starts with a UTF-8 byte order mark, which the reader has to skip. The escape ends
    // at the brace because a brace is no hex digit; a digit or a letter from a to f right after it
    // would be swallowed into the escape.
    const std::string text = "\xEF\xBB\xBF{\"content_scale\":\"2\",\"armature_data\":[5,\"x\",{\"name\":7,\"version\":"
                             "\"1\",\"bone_data\":[null,3,{\"name\":\"b\",\"x\":\"9\",\"z\":1.5,\"display_data\":"
                             "{\"a\":1}}]}],"
                             "\"animation_data\":{\"name\":\"x\"},"
                             "\"texture_data\":[{\"name\":\"t\",\"width\":\"3\",\"contour_data\":[{\"vertex\":[1,"
                             "{\"x\":\"a\",\"y\":2}]}]}],"
                             "\"config_file_path\":[7]}";
    DataReaderHelper::_DataInfo info;
    // Nothing is read from disk under this name. It is the key under which the record of loaded
    // items is filed, and so what getRelativeData must be asked for.
    info.filename = "wrong.json";
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    DataReaderHelper::addDataFromJsonCache(text, &info);

    // The two array entries that are not objects are skipped. The third is kept, and its numeric
    // name 7 reads as an empty string, so the armature is registered under "".
    ASSERT_NE(manager->getArmatureData(""), nullptr);
    ArmatureData* armature = manager->getArmatureData("");
    // The version is the string "1", which is not converted to a number; the default 0.1 is used.
    EXPECT_FLOAT_EQ(armature->dataVersion, 0.1f);
    BoneData* bone = armature->getBoneData("b");
    ASSERT_NE(bone, nullptr);
    EXPECT_FLOAT_EQ(bone->x, 0);
    // 1.5 is not an integer, so the order falls back to 0 and is not truncated to 1.
    EXPECT_EQ(bone->zOrder, 0);
    EXPECT_TRUE(bone->displayDataList.empty());
    EXPECT_EQ(manager->getAnimationDatas().size(), 0);
    TextureData* texture = manager->getTextureData("t");
    ASSERT_NE(texture, nullptr);
    EXPECT_FLOAT_EQ(texture->width, 0);
    // In contrast to bones, a vertex entry that is no object still yields a vertex, so there are
    // two. They are stored in reverse, which puts the one with y = 2 at the front.
    ASSERT_EQ(texture->getContourData(0)->vertexList.size(), 2u);
    EXPECT_FLOAT_EQ(texture->getContourData(0)->vertexList[0].y, 2);
    const RelativeData* record = manager->getRelativeData("wrong.json");
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->plistFileList.empty());

    // Durations whose sum leaves the int range give clamped frame indexes.
    DataReaderHelper::_DataInfo huge;
    huge.filename = "huge.json";
    DataReaderHelper::addDataFromJsonCache(
        "{\"armature_data\":[{\"name\":\"h\",\"version\":0.2}],\"animation_data\":[{\"name\":\"h\","
        "\"mov_data\":[{\"name\":\"m\",\"mov_bone_data\":[{\"name\":\"b\",\"frame_data\":["
        "{\"dr\":2147483647},{\"dr\":2147483647},{\"dr\":2147483647}]}]}]}]}",
        &huge);
    MovementBoneData* hugeBone = manager->getAnimationData("h")->getMovement("m")->getMovementBoneData("b");
    // Version 0.2 makes the reader sum the durations. The second frame already starts at INT_MAX,
    // so the next additions would overflow a signed int, which is undefined behaviour; the clamp
    // holds the later frames, including the added closing one, at INT_MAX.
    ASSERT_EQ(hugeBone->frameList.size(), 4);
    EXPECT_EQ(hugeBone->getFrameData(3)->frameIndex, INT_MAX);

    // Text that does not parse must leave no record behind, so the file does not count as loaded.
    DataReaderHelper::_DataInfo broken;
    broken.filename = "broken.json";
    DataReaderHelper::addDataFromJsonCache("{\"armature_data\":[", &broken);
    EXPECT_EQ(manager->getRelativeData("broken.json"), nullptr);

    DataReaderHelper::_DataInfo deep;
    deep.filename = "deep.json";
    // A parser that calls itself for each bracket would use up the stack at 200000 levels. The
    // input has to be refused in the ordinary way, without a record.
    DataReaderHelper::addDataFromJsonCache("{\"armature_data\":" + std::string(200000, '['), &deep);
    EXPECT_EQ(manager->getRelativeData("deep.json"), nullptr);
}

// A value past the float range reads as infinite and would make the bone, and every bone below
// it, non-finite: such key frames are left out, told in one line, and the rest still play.
TEST_F(ArmatureLoadingTest, KeyFramesThatAreNotFiniteAreLeftOutWithOneLogLine)
{
    // Sets only what this test varies. The numbers are passed on as text, so "1e300" reaches both
    // writers as written and is not narrowed to a float beforehand.
    auto frame = [](const char* x, const char* skew, const char* index) {
        return Doc::obj({member("x", num(x)), member("kX", num(skew)), member("fi", num(index))});
    };
    const Doc doc = Doc::obj(
        {member("armature_data",
                Doc::arr({Doc::obj({member("type", str("armature")), member("version", num("1.2")),
                                    member("name", str("n")), member("bone_data", Doc::arr({Doc::obj({member("name", str("b"))})}))})})),
         member("animation_data",
                Doc::arr({Doc::obj(
                    {member("name", str("n")),
                     member("mov_data",
                            Doc::arr({Doc::obj(
                                {member("name", str("m")),
                                 member("mov_bone_data",
                                        Doc::arr({Doc::obj({member("name", str("b")),
                                                            member("frame_data",
                                                                   Doc::arr({frame("1", "0", "0"),
                                                                             frame("1e300", "0", "5"),
                                                                             frame("3", "-1e300", "10"),
                                                                             frame("4", "0", "15")}))})}))})}))})}))});
    // Pairs a label with a way to read the document from memory. The lambdas below hold the
    // document by reference, so it has to outlive the table, as it does here.
    struct Format {
        const char* name;
        std::function<void(DataReaderHelper::_DataInfo*)> read;
    };
    const Format formats[] = {
        {"json", [&](DataReaderHelper::_DataInfo* info) { DataReaderHelper::addDataFromJsonCache(test::toJson(doc), info); }},
        {"binary",
         [&](DataReaderHelper::_DataInfo* info) {
             std::vector<char> bytes = test::toBinary(doc);
             DataReaderHelper::addDataFromBinaryCache(bytes.data(), bytes.size(), info);
         }},
    };
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        DataReaderHelper::_DataInfo info;
        info.filename = std::string("bad.") + format.name;
        // The capture lives for one pass of the loop, so the line count below belongs to one
        // format only.
        mica::test::LogCapture log;
        format.read(&info);
        AnimationData* animation = ArmatureDataManager::getInstance()->getAnimationData("n");
        ASSERT_NE(animation, nullptr);
        MovementBoneData* bone = animation->getMovement("m")->getMovementBoneData("b");
        // Of the four frames, the one at 5 has an infinite x and the one at 10 an infinite skew.
        // Those at 0 and 15 remain with their own indexes, so the gap is not closed up.
        ASSERT_EQ(bone->frameList.size(), 2);
        EXPECT_EQ(bone->getFrameData(0)->frameIndex, 0);
        EXPECT_EQ(bone->getFrameData(1)->frameIndex, 15);
        EXPECT_FLOAT_EQ(bone->getFrameData(1)->x, 4);
        // Two frames were dropped but only one line is written, with the total and the file name.
        // A line per frame could flood the log for a badly damaged file.
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains("2 key frames of \"" + info.filename + "\""));
        ArmatureDataManager::destroyInstance();
    }
}

// Feeds the binary reader three kinds of input: files with targeted damage that must be refused,
// the valid file with one byte changed at a time, and well-formed trees whose nodes lack members.
TEST_F(ArmatureLoadingTest, CorruptOrMisshapenBinariesRegisterNothingBroken)
{
    const std::vector<char> valid = test::toBinary(armatureFile("1.2", false));
    using Damage = std::function<void(std::vector<char>&)>;
    const std::pair<const char*, Damage> damages[] = {
        {"shorter than its header", [](std::vector<char>& f) { f.resize(40); }},
        {"truncated body", [](std::vector<char>& f) { f.resize(f.size() / 2); }},
        {"node area past the end", [](std::vector<char>& f) { f[80] = '\x7f'; f[83] = '\x7f'; }},
        {"root child count raised", [](std::vector<char>& f) {
             // Puts the size together from its two low bytes, low byte first, so bytes 0x34 and
             // 0x12 give 0x1234 = 4660. This holds only while the size stays below 65536; a much
             // larger test document would need the upper bytes too. The casts stop bytes above
             // 0x7f from turning negative.
             const size_t nodeArea = static_cast<unsigned char>(f[80]) | (static_cast<unsigned char>(f[81]) << 8);
             f[88 + nodeArea + 4] = '\xff';
         }},
    };
    for (const auto& [name, damage] : damages) {
        SCOPED_TRACE(name);
        // The damage goes to a fresh copy, so the cases do not add up and the valid bytes stay
        // intact for the loop further down.
        std::vector<char> file = valid;
        damage(file);
        DataReaderHelper::_DataInfo info;
        info.filename = name;
        DataReaderHelper::addDataFromBinaryCache(file.data(), file.size(), &info);
        EXPECT_EQ(ArmatureDataManager::getInstance()->getRelativeData(name), nullptr);
    }

    // Every single damaged byte: the reader either refuses the file or reads it within bounds.
    for (size_t at = 0; at < valid.size(); ++at) {
        std::vector<char> file = valid;
        file[at] = static_cast<char>(file[at] ^ 0x5a);
        DataReaderHelper::_DataInfo info;
        info.filename = "flipped";
        DataReaderHelper::addDataFromBinaryCache(file.data(), file.size(), &info);
    }
    // Some of the altered files may have been accepted and left records behind, which would upset
    // the exact counts below.
    ArmatureDataManager::destroyInstance();

    // Well-formed files of the wrong shape: nodes read by position are skipped when too short.
    const Doc shapes = Doc::obj({
        member("armature_data",
               Doc::arr({Doc::obj({member("version", num("1.2")), member("name", str("short"))}),
                         Doc::obj({member("type", str("")), member("version", num("1.2")), member("name", str("hero")),
                                   member("bone_data",
                                          Doc::arr({Doc::obj({
                                              member("name", str("body")),
                                              member("color", Doc::obj({member("a", num("1")), member("r", num("2")),
                                                                        member("g", num("3"))})),
                                              member("display_data",
                                                     Doc::arr({Doc::obj({member("name", str("lonely"))}),
                                                               Doc::obj({member("name", str("s")),
                                                                         member("displayType", num("0"))})})),
                                          })}))})})),
        member("texture_data",
               Doc::arr({Doc::obj({member("name", str("hero_arm")),
                                   member("contour_data",
                                          Doc::arr({Doc::obj({member("vertex",
                                                                     Doc::arr({Doc::obj({member("x", num("1"))}),
                                                                               Doc::obj({member("x", num("4")),
                                                                                         member("y", num("5"))})}))})}))})})),
    });
    std::vector<char> file = test::toBinary(shapes);
    DataReaderHelper::_DataInfo info;
    info.filename = "shapes.csb";
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    DataReaderHelper::addDataFromBinaryCache(file.data(), file.size(), &info);
    // This armature has only a version and a name, fewer members than the positions the reader
    // needs, so it is passed over while the next one in the list still loads.
    EXPECT_EQ(manager->getArmatureData("short"), nullptr);
    EXPECT_EQ(manager->getArmatureDatas().size(), 1);
    BoneData* body = manager->getArmatureData("hero")->getBoneData("body");
    ASSERT_NE(body, nullptr);
    // The presence of a colour node sets the flag, but the channels are taken only when all four
    // are there. The bone keeps its default 255 instead of a half-filled mix.
    EXPECT_TRUE(body->useColor);
    EXPECT_EQ(body->r, 255); // three channels are not a colour
    // The display with nothing but a name is dropped, so "s" moves up to index 0.
    ASSERT_EQ(body->displayDataList.size(), 1);
    EXPECT_EQ(body->getDisplayData(0)->displayName, "s");
    const auto& vertices = manager->getTextureData("hero_arm")->getContourData(0)->vertexList;
    // The vertex without y is dropped and not completed with 0, which leaves only (4, 5).
    ASSERT_EQ(vertices.size(), 1u);
    EXPECT_FLOAT_EQ(vertices[0].y, 5);

    // The root has to be an object. A valid array at the top is refused before a record is made.
    std::vector<char> array = test::toBinary(Doc::arr({num("1")}));
    DataReaderHelper::_DataInfo arrayInfo;
    arrayInfo.filename = "array.csb";
    DataReaderHelper::addDataFromBinaryCache(array.data(), array.size(), &arrayInfo);
    EXPECT_EQ(manager->getRelativeData("array.csb"), nullptr);
}

TEST_F(ArmatureLoadingTest, LoadingTwiceAndUnloading)
{
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    const std::string json = writeJson("hero.json", armatureFile("1.2", false));
    manager->addArmatureFileInfo(json);
    ArmatureData* first = manager->getArmatureData("hero");
    ASSERT_NE(first, nullptr);
    manager->addArmatureFileInfo(json);
    // The same pointer proves that the record was not replaced by an equal one. Holders of the old
    // pointer therefore stay valid when a file is requested again.
    EXPECT_EQ(manager->getArmatureData("hero"), first); // already loaded: nothing read again
    EXPECT_EQ(manager->getRelativeData(json)->armatureNames.size(), 1u);

    // Unloading a file takes its armature, animation, texture and the record itself. Because the
    // record is gone, the next call reads the file again instead of treating it as loaded.
    manager->removeArmatureFileInfo(json);
    EXPECT_EQ(manager->getArmatureData("hero"), nullptr);
    EXPECT_EQ(manager->getAnimationData("hero"), nullptr);
    EXPECT_EQ(manager->getTextureData("hero_arm"), nullptr);
    EXPECT_EQ(manager->getRelativeData(json), nullptr);
    manager->addArmatureFileInfo(json);
    EXPECT_NE(manager->getArmatureData("hero"), nullptr);

    // Wrong letter case is no known extension: nothing decoded, the name still listed.
    const std::string upper = writeJson("other.JSON", armatureFile("1.2", false));
    // Both files register "hero", so the first has to be unloaded, or the check below would find
    // its armature and say nothing about the second file.
    manager->removeArmatureFileInfo(json);
    manager->addArmatureFileInfo(upper);
    EXPECT_EQ(manager->getArmatureData("hero"), nullptr);

    // Unloading a path that was never loaded has no effect and, above all, must not create an
    // empty record for it.
    manager->removeArmatureFileInfo("never-loaded.json");
    EXPECT_EQ(manager->getRelativeData("never-loaded.json"), nullptr);

    ArmatureDataManager::destroyInstance();
    // Asking for the instance after it was destroyed creates a new, empty manager, so pointers to
    // the old one must not be kept.
    EXPECT_EQ(ArmatureDataManager::getInstance()->getArmatureDatas().size(), 0);
}

TEST_F(ArmatureLoadingTest, RegistryReplacesAndReleases)
{
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    auto* first = new ArmatureData();
    // The extra reference keeps the object alive so that its count can still be read after it has
    // been replaced. It stands at 1 + 1 = 2, rises to 3 while registered and drops back to 2.
    first->retain();
    auto* second = new ArmatureData();
    manager->addArmatureData("hero", first, "a.json");
    manager->addArmatureData("hero", second, "a.json");
    EXPECT_EQ(first->getReferenceCount(), 2u); // ours, and the one released by the manager
    EXPECT_EQ(second->getReferenceCount(), 2u);
    // The list of names only grows: "hero" appears twice although the registry holds a single
    // armature under it.
    EXPECT_EQ(manager->getRelativeData("a.json")->armatureNames.size(), 2u);
    // One call matches new and the other the retain, so this destroys the first armature. The
    // second is released once and lives on through the manager until TearDown.
    first->release();
    first->release();
    second->release();
    EXPECT_EQ(manager->getArmatureData("ghost"), nullptr);
}

TEST_F(ArmatureLoadingTest, SpriteFrameHelperHoldsFramesUntilRemovedOrPurged)
{
    // The sheet lists three frames, but only two of them are put in the cache below. The third
    // tests a name the cache does not know.
    const std::string plist = write(
        "sheet.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>frames</key><dict>"
        "<key>a.png</key><dict/><key>b.png</key><dict/><key>unknown.png</key><dict/></dict></dict></plist>");
    mica::SpriteFrameCache* cache = mica::SpriteFrameCache::getInstance();
    mica::SpriteFrame* a = mica::SpriteFrame::createWithTexture(nullptr, mica::Rect(0, 0, 1, 1));
    mica::SpriteFrame* b = mica::SpriteFrame::createWithTexture(nullptr, mica::Rect(0, 0, 1, 1));
    ASSERT_TRUE(a && b);
    // The test holds its own references, so the counts remain readable after the frames are taken
    // out of the cache again.
    a->retain();
    b->retain();
    cache->addSpriteFrame(a, "a.png");
    cache->addSpriteFrame(b, "b.png");
    // Later counts are compared with this one, because the absolute number depends on who else
    // holds the frame. It serves for both frames, since they were created, retained and cached in
    // the same way.
    const unsigned base = a->getReferenceCount();

    SpriteFrameCacheHelper* helper = SpriteFrameCacheHelper::getInstance();
    helper->retainSpriteFrames(plist);
    helper->retainSpriteFrames(plist);
    // Two calls for the same sheet take one reference, not two, so a single release is enough to
    // balance them.
    EXPECT_EQ(a->getReferenceCount(), base + 1);
    ASSERT_NE(helper->getRetainedFrames(plist), nullptr);
    // The list has an entry for the unknown name as well, so its size tells how many names the
    // sheet lists, not how many frames were found.
    EXPECT_EQ(helper->getRetainedFrames(plist)->size(), 3u);
    helper->releaseSpriteFrames(plist);
    EXPECT_EQ(a->getReferenceCount(), base);
    EXPECT_EQ(helper->getRetainedFrames(plist), nullptr);

    helper->retainSpriteFrames(plist);
    EXPECT_EQ(b->getReferenceCount(), base + 1);
    SpriteFrameCacheHelper::purge();
    EXPECT_EQ(b->getReferenceCount(), base); // purge gives the references back

    // The cache is shared by the whole process. Frames left in it could be found by later tests
    // under these names.
    cache->removeSpriteFrameByName("a.png");
    cache->removeSpriteFrameByName("b.png");
    a->release();
    b->release();
}

/// Records the progress it is given and the frame it arrived on.
class ProgressTarget : public mica::Ref {
public:
    // The test sets the frame number before each scheduler update, so the two lists stay in step:
    // entry i of one belongs to entry i of the other. A call made outside an update records the
    // number set last.
    void onProgress(float progress)
    {
        progresses.push_back(progress);
        frames.push_back(frame);
    }
    std::vector<float> progresses;
    std::vector<int> frames;
    int frame{0};
};

TEST_F(ArmatureLoadingTest, AsyncLoadingReportsProgressInOrder)
{
    mica::Director* director = mica::Director::getInstance();
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    const std::string json = writeJson("hero.ExportJson", armatureFile("1.2", false));
    const std::string binary = writeBinary("knight.csb", [] {
        Doc doc = armatureFile("1.2", false);
        // Child 1 is the armature list, after the content scale; child 0 is its first armature,
        // and child 2 is the name, after type and version. Only the armature is renamed, while the
        // animation and texture keep their names.
        doc.children[1].children[0].children[2].text = "knight";
        return doc;
    }());
    auto* target = new ProgressTarget();
    // The cast turns a member pointer of the derived class into one of the base class. It may only
    // be called on an object that really is a ProgressTarget, such as the one passed along with
    // it.
    const auto selector = static_cast<mica::SEL_SCHEDULE>(&ProgressTarget::onProgress);

    manager->addArmatureFileInfoAsync(json, target, selector);
    manager->addArmatureFileInfoAsync(binary, target, selector);
    manager->addArmatureFileInfoAsync((dir.path() / "missing.ExportJson").string(), target, selector);
    // One reference from new and one for each of the three queued files. They keep the target
    // alive until its last report, and a file that does not exist is counted as well.
    EXPECT_EQ(target->getReferenceCount(), 4u);
    // A later load at once turns sprite sheets off; the queued files keep their own setting.
    manager->addArmatureFileInfo("none.png", "none.plist", "none.json");

    // The limit ends the test if a report never comes: 4999 passes with a pause of at least 1 ms
    // take about five seconds or more. The pause gives the loading time to go on between updates,
    // and it is left out once the third report is in.
    for (int frame = 1; frame < 5000 && target->progresses.size() < 3; ++frame) {
        target->frame = frame;
        director->getScheduler()->update(1.0f / 60);
        if (target->progresses.size() < 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(target->progresses.size(), 3u);
    // Progress is finished files over queued files: 1/3, 2/3, then 1. The missing file advances it
    // too, so a bad path cannot keep a loading screen from completing.
    EXPECT_FLOAT_EQ(target->progresses[0], 1.0f / 3);
    EXPECT_FLOAT_EQ(target->progresses[1], 2.0f / 3);
    EXPECT_FLOAT_EQ(target->progresses[2], 1.0f);
    // The frame numbers must rise strictly, so one scheduler update delivers at most one file.
    // This spreads the cost of registering the files over several frames.
    EXPECT_LT(target->frames[0], target->frames[1]);
    EXPECT_LT(target->frames[1], target->frames[2]);
    // The references taken for the queued files have been given back, which leaves the one from
    // new.
    EXPECT_EQ(target->getReferenceCount(), 1u);
    EXPECT_NE(manager->getArmatureData("hero"), nullptr);
    EXPECT_NE(manager->getArmatureData("knight"), nullptr);
    EXPECT_EQ(manager->getRelativeData(json)->plistFileList,
              std::vector<std::string>{dir.path().string() + "/sheets/hero0.plist"});

    // Already loaded, nothing pending: 1.0 at once.
    manager->addArmatureFileInfoAsync(json, target, selector);
    // No scheduler update has run since the call, so the report was made inside it. Callers have
    // to be ready for their callback before the request returns.
    ASSERT_EQ(target->progresses.size(), 4u);
    EXPECT_FLOAT_EQ(target->progresses[3], 1.0f);

    // A new batch counts from zero again; destroying the reader with work queued delivers nothing.
    manager->addArmatureFileInfoAsync((dir.path() / "late.ExportJson").string(), target, selector);
    // Destroying the manager before the next update means that the queued file is never reported.
    // The target must still get its reference back, or it would leak.
    ArmatureDataManager::destroyInstance();
    EXPECT_EQ(target->progresses.size(), 4u);
    EXPECT_EQ(target->getReferenceCount(), 1u);
    // Runs the scheduler once more after the reader is gone. A callback still registered there
    // would now be called on a destroyed object.
    director->getScheduler()->update(1.0f / 60);
    target->release();
}

} // namespace
} // namespace studio
