/*
 * Writes small scene files, loads them through SceneReader and checks the nodes, components and
 * triggers that come out. The scene is assembled once as JSON text whose member order also suits
 * the binary form, so writeScene can turn the same text into either file. Trigger parts defined
 * here are registered with the object factory by name and report through the static fields of
 * Probe, which the fixture resets before a test starts. The reader, the trigger manager and the
 * autorelease pool are singletons, so tests clear them where a later step needs a fresh state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "../gui/LayoutBinaryWriter.h"
#include "../gui/LayoutFixture.h"
#include "core/base/ObjectFactory.h"
#include "core/base/ScriptEngineManager.h"
#include "core/base/ScriptEngineProtocol.h"
#include "core/event/EventDispatcher.h"
#include "core/event/EventListenerCustom.h"
#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/ArmatureAnimation.h"
#include "editor-support/studio/armature/ArmatureDataManager.h"
#include "editor-support/studio/scene/ComAttribute.h"
#include "editor-support/studio/scene/ComAudio.h"
#include "editor-support/studio/scene/ComController.h"
#include "editor-support/studio/scene/ComRender.h"
#include "editor-support/studio/scene/SceneReader.h"
#include "editor-support/studio/scene/TriggerMng.h"
#include "editor-support/studio/scene/TriggerObj.h"
#include "platform/linux/AccelerometerDispatcher.h"
#include "platform/linux/Device.h"
#include "scene/Sprite.h"

namespace studio::test {
namespace {

// Ends in a slash because file names are appended to it directly, as in kDemo + "pixel.png".
const std::string kDemo = std::string(MICA_TESTS_SOURCE_DIR) + "/../res/demo/";

// Game-defined trigger parts: the condition answers `s_answer`, the action counts its runs.
struct Probe {
    // What TestCondition::detect answers; the trigger tests flip it between two dispatches.
    static inline bool answer = true;
    static inline int conditionsAsked = 0;
    static inline int actionsDone = 0;
    // Filled from the binary overload of TestCondition::serialize, so the trigger test compares it
    // in the binary pass alone.
    static inline std::vector<std::string> dataKeys;
};

class TestCondition : public BaseTriggerCondition {
public:
    // The factory takes a function returning a plain Ref. The object is autoreleased, so a trigger
    // that wants to keep its condition has to retain it before the pool is cleared.
    static mica::Ref* createInstance()
    {
        auto* c = new TestCondition();
        c->autorelease();
        return c;
    }
    bool detect() override
    {
        // Counted before the answer is given, so a refused check counts too: one event answered
        // true and one answered false give 2 checks but a single action.
        ++Probe::conditionsAsked;
        return Probe::answer;
    }
    void serialize(StudioLoader* loader, stExpStudioNode* node) override
    {
        // The data items: one element per item, each holding a key and a value.
        stExpStudioNode* items = node ? node->GetChildArray(loader) : nullptr;
        // A null node leaves items null, and testing items first keeps node from being
        // dereferenced in that case.
        for (int i = 0; items != nullptr && i < node->GetChildNum(); ++i) {
            stExpStudioNode* fields = items[i].GetChildArray(loader);
            // The first child of an item is its key: {"key": "k", "value": 3} adds "k". An item
            // without children adds nothing.
            if (fields != nullptr && items[i].GetChildNum() > 0)
                Probe::dataKeys.emplace_back(fields[0].GetValue(loader));
        }
    }
};

class TestAction : public BaseTriggerAction {
public:
    static mica::Ref* createInstance()
    {
        auto* a = new TestAction();
        a->autorelease();
        return a;
    }
    void done() override { ++Probe::actionsDone; }
};

// Asked first, it takes every trigger away (game code that unloads the scene from a check).
class ClearingCondition : public BaseTriggerCondition {
public:
    static mica::Ref* createInstance()
    {
        auto* c = new ClearingCondition();
        c->autorelease();
        return c;
    }
    bool detect() override
    {
        // Runs while the trigger that owns this condition is in the middle of its check, so the
        // check has to survive the removal of its own trigger.
        TriggerMng::getInstance()->removeAll();
        return false;
    }
};

// These objects are constructed before the tests run. Their strings must match the "classname"
// values in the trigger texts, since that is how a trigger finds the class to create.
mica::ObjectFactory::TInfo g_clearingCondition("ClearingCondition", &ClearingCondition::createInstance);
mica::ObjectFactory::TInfo g_testCondition("TestCondition", &TestCondition::createInstance);
mica::ObjectFactory::TInfo g_testAction("TestAction", &TestAction::createInstance);

// One bone and one movement. "walk" has to match the "selectedactionname" written by sceneText,
// and "hero" is the name the tree test expects of the loaded armature.
const char* kArmature = R"({"armature_data": [{"name": "hero", "version": 0.2, "bone_data": [
    {"name": "body", "parent": "", "display_data": []}]}],
    "animation_data": [{"name": "hero", "mov_data": [{"name": "walk", "dr": 10, "to": 0, "drTW": 10, "lp": true,
    "mov_bone_data": [{"name": "body", "frame_data": [{"dr": 10, "dI": -1, "x": 0, "y": 0}]}]}]}]})";

// A component entry laid out so that its members fall at the child positions the binary form
// reads; the padding members are ignored by the JSON form.
std::string entry(const std::string& cls, const std::string& name, const std::string& path,
                  const std::string& plist, int resourceType, const std::string& tail = "")
{
    const std::string file = R"({"path": ")" + path + R"(", "plistFile": ")" + plist + R"(", "resourceType": )" +
                             std::to_string(resourceType) + "}";
    // An attribute has no padding after its name, which puts fileData at child position 3 (p0,
    // classname, name, fileData). In the other classes p3 pushes it to 4, and the tail starts at
    // 5: an armature has loop at 5 and selectedactionname at 6.
    if (cls == "MCComAttribute")
        return R"({"p0": 0, "classname": ")" + cls + R"(", "name": ")" + name + R"(", "fileData": )" + file + "}";
    return R"({"p0": 0, "classname": ")" + cls + R"(", "name": ")" + name + R"(", "p3": 0, "fileData": )" + file +
           tail + "}";
}

// A game object: classname at 1, the properties, children at 12 and components at 13.
std::string object(const std::string& cls, int tag, float x, const std::string& components,
                   const std::string& children = "")
{
    // The tag also makes the name, so tag 1 gives "obj1". Counting from p0 at 0, x is at 2,
    // objecttag at 5, rotation at 9 and name at 10. Adding, dropping or reordering a member here
    // shifts what the binary reader finds, even though the JSON form would still load.
    return R"({"p0": 0, "classname": ")" + cls + R"(", "x": )" + std::to_string(x) +
           R"(, "y": 20, "visible": 1, "objecttag": )" + std::to_string(tag) +
           R"(, "zorder": 2, "scalex": 1.5, "scaley": 0.5, "rotation": 30, "name": "obj)" + std::to_string(tag) +
           R"(", "p11": 0, "gameobjects": [)" + children + R"(], "components": [)" + components + "]}";
}

class SceneReaderTest : public LayoutFixture {
protected:
    void SetUp() override
    {
        LayoutFixture::SetUp();
        // Probe is static and outlives a test, so counts left by an earlier one would spoil the
        // expected totals.
        Probe::answer = true;
        Probe::conditionsAsked = 0;
        Probe::actionsDone = 0;
        Probe::dataKeys.clear();
    }
    void TearDown() override
    {
        // Both singletons outlive a test. Destroying them makes the next test start without the
        // nodes, callback or armature data of this one.
        SceneReader::destroyInstance();
        ArmatureDataManager::destroyInstance();
        LayoutFixture::TearDown();
    }

    // The scene as text: a root with an attribute and a controller, a sprite object with audio
    // (and an armature child), a sprite-sheet object, an object of another class, and triggers.
    std::string sceneText()
    {
        // The component files are written along with the text because the entries refer to them by
        // full path; they must exist before the scene is loaded.
        writeFile("attrs.json", R"({"hp": 7, "label": "hero", "speed": 2.5, "alive": true})");
        writeFile("hero.ExportJson", kArmature);
        const std::string dirPath = dir.path().string() + "/";
        const std::string sprite = entry("MCSprite", "", kDemo + "pixel.png", "", 0);
        // No such sound file is written. The component is still expected to be built and to keep
        // the path, and "loop" is set to 1 so that the test can see it being disregarded.
        const std::string audio = entry("MCComAudio", "", dirPath + "missing.wav", "", 0, R"(, "loop": 1)");
        const std::string armature = entry("MCArmature", "arm", dirPath + "hero.ExportJson", "", 0,
                                           R"(, "loop": 0, "selectedactionname": "walk")");
        // Here the path is the name of a frame inside the sheet and the plist names the sheet
        // itself; resource type 1 goes with that pair, type 0 with a plain file.
        const std::string sheet = entry("MCSprite", "sheet", "wheel_0.png", kDemo + "sheet.plist", 1);
        const std::string attribute = entry("MCComAttribute", "stats", dirPath + "attrs.json", "", 0);
        // A controller entry needs no fileData; the test finds it under its class name.
        const std::string controller = R"({"p0": 0, "classname": "MCComController"})";
        const std::string unknown = R"({"p0": 0, "classname": "MCGizmo"})";

        // Object 1 holds object 3, and objects 2 and 4 are its siblings. The tests look nodes up
        // by these tags, and the seven entries on the root and objects 1, 3 and 2 are what the
        // callback count rests on.
        const std::string children = object("MCNode", 1, 10, sprite + "," + audio, object("MCNode", 3, 0, armature)) +
                                     "," + object("MCNode", 2, 5, sheet + "," + unknown) + "," +
                                     object("MCOther", 4, 0, "");
        // The lists mix usable entries with ones that native triggers drop, such as the class
        // "Missing" and the event -1. The script engine test relies on the same entries being
        // passed on untouched.
        const std::string triggers = R"([{"id": 5, "conditions": [{"classname": "TestCondition", "dataitems":
            [{"key": "k", "value": 3}]}, {"classname": "Missing"}], "actions": [{"classname": "TestAction"},
            {"classname": "TestCondition"}], "events": [{"id": 3}, {"id": 12}, {"id": -1}]}])";
        // Root: the game objects at 11, the triggers at 13, the root's components at 15.
        return R"({"p0": 0, "classname": "MCNode", "x": 0, "y": 0, "visible": 1, "objecttag": 9, "zorder": 0,
            "scalex": 1, "scaley": 1, "rotation": 0, "name": "root", "gameobjects": [)" +
               children + R"(], "p12": 0, "Triggers": )" + triggers + R"(, "p14": 0, "components": [)" + attribute +
               "," + controller + "]}";
    }

    std::string writeScene(bool binary)
    {
        const std::string text = sceneText();
        if (!binary)
            return writeFile("scene.json", text);
        // The binary file is made from the parsed text, so both forms describe the same scene and
        // member order becomes child position.
        rapidjson::Document doc;
        doc.Parse(text.c_str());
        // ASSERT_FALSE would not compile here, because the fatal macros return from the function
        // without a value.
        EXPECT_FALSE(doc.HasParseError());
        return writeFile("scene.csb", LayoutBinaryWriter::write(doc));
    }
};

// Runs the same expectations over both forms, so a difference between the two readers shows up as
// a failure in one of the traced passes.
TEST_F(SceneReaderTest, JsonAndBinaryScenesBuildTheSameTree)
{
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "json");
        const std::string path = writeScene(binary);
        // Holds the component and whether a source came with it. The second part tells the two
        // forms apart: it is expected to be true for binary and false for JSON.
        std::vector<std::pair<mica::Ref*, bool>> callbacks;
        SceneReader* reader = SceneReader::getInstance();
        // The callback refers to a vector local to this pass, so it has to be taken off the reader
        // before the pass ends.
        reader->setTarget([&](mica::Ref* component, void* source) { callbacks.emplace_back(component, source != nullptr); });
        mica::Node* root = reader->createNodeWithSceneFile(path);
        ASSERT_NE(root, nullptr);
        // The scene's reference now keeps the tree alive, without depending on the autorelease
        // pool.
        scene->addChild(root);

        EXPECT_EQ(reader->getNodeByTag(9), root);
        auto* stats = dynamic_cast<ComAttribute*>(root->getComponent("stats"));
        ASSERT_NE(stats, nullptr);
        EXPECT_EQ(stats->getInt("hp"), 7);
        EXPECT_EQ(stats->getString("label"), "hero");
        EXPECT_FLOAT_EQ(stats->getFloat("speed"), 2.5f);
        EXPECT_TRUE(stats->getBool("alive"));
        EXPECT_EQ(stats->getInt("absent", 4), 4);
        // The file gives "label" the text "hero". The int stored here is then read back through
        // getString, which checks the conversion to "5" as well as the precedence.
        stats->setInt("label", 5);
        EXPECT_EQ(stats->getString("label"), "5"); // run-time values hide the file's
        EXPECT_NE(dynamic_cast<ComController*>(root->getComponent("MCComController")), nullptr);

        mica::Node* first = reader->getNodeByTag(1);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->getParent(), root);
        EXPECT_FLOAT_EQ(first->getPositionX(), 10.0f);
        EXPECT_FLOAT_EQ(first->getPositionY(), 20.0f);
        EXPECT_FLOAT_EQ(first->getScaleX(), 1.5f);
        EXPECT_FLOAT_EQ(first->getScaleY(), 0.5f);
        EXPECT_FLOAT_EQ(first->getRotation(), 30.0f);
        EXPECT_EQ(first->getLocalZOrder(), 2);
        EXPECT_EQ(first->getName(), "obj1");
        // The sprite is not the object itself in this mode: the object is a plain node with a
        // ComRender component that holds the sprite.
        auto* render = dynamic_cast<ComRender*>(first->getComponent("MCSprite"));
        ASSERT_NE(render, nullptr);
        ASSERT_NE(dynamic_cast<mica::Sprite*>(render->getNode()), nullptr);
        EXPECT_EQ(render->getNode()->getParent(), first); // joined the owner when attached
        auto* audio = dynamic_cast<ComAudio*>(first->getComponent("MCComAudio"));
        ASSERT_NE(audio, nullptr);
        EXPECT_NE(audio->getFile().find("missing.wav"), std::string::npos);
        EXPECT_FALSE(audio->isLoop()); // effects never loop from the scene

        mica::Node* armatureObject = reader->getNodeByTag(3);
        ASSERT_NE(armatureObject, nullptr);
        EXPECT_EQ(armatureObject->getParent(), first);
        auto* armatureRender = dynamic_cast<ComRender*>(armatureObject->getComponent("arm"));
        ASSERT_NE(armatureRender, nullptr);
        auto* armature = dynamic_cast<Armature*>(armatureRender->getNode());
        ASSERT_NE(armature, nullptr);
        // The component answers to "arm", the name in its entry, while the armature it renders is
        // called "hero".
        EXPECT_EQ(armature->getName(), "hero");
        EXPECT_EQ(armature->getAnimation()->getCurrentMovementID(), "walk");

        mica::Node* second = reader->getNodeByTag(2);
        ASSERT_NE(second, nullptr);
        auto* sheet = dynamic_cast<ComRender*>(second->getComponent("sheet"));
        ASSERT_NE(sheet, nullptr);
        EXPECT_NE(dynamic_cast<mica::Sprite*>(sheet->getNode()), nullptr);
        EXPECT_EQ(reader->getNodeByTag(4), nullptr); // another class: skipped with its subtree

        // One callback per entry: 2 root, 2 + 1 + 2 objects; the unknown class gives a null component.
        EXPECT_EQ(callbacks.size(), 7u);
        // The null entry comes from MCGizmo on object 2. The reader reports it to the callback
        // instead of passing over it silently.
        int nulls = 0;
        for (const auto& c : callbacks) {
            nulls += c.first == nullptr ? 1 : 0;
            EXPECT_EQ(c.second, binary);
        }
        EXPECT_EQ(nulls, 1);
        // Drops the lambda before the vector it captures goes out of scope.
        reader->setTarget(nullptr);
        // Takes this pass's tree out of the scene before the next one builds nodes with the same
        // tags.
        root->removeFromParent();
    }
}

// In this mode an object's sprite or armature takes the place of the plain node, so it receives
// the object's position and becomes the parent of the object's children.
TEST_F(SceneReaderTest, RenderAsNodeMakesTheRenderNodeTheObject)
{
    const std::string path = writeScene(false);
    SceneReader* reader = SceneReader::getInstance();
    mica::Node* root = reader->createNodeWithSceneFile(path, SceneReader::AttachComponentType::RENDER_AS_NODE);
    ASSERT_NE(root, nullptr);
    // The cast of a null pointer is null, so a missing tag and a node of another type both stop at
    // the next assertion.
    auto* sprite = dynamic_cast<mica::Sprite*>(reader->getNodeByTag(1));
    ASSERT_NE(sprite, nullptr);
    EXPECT_FLOAT_EQ(sprite->getPositionX(), 10.0f);
    // The other components go on the sprite itself. The sprite entry has been used up as the node,
    // so no "MCSprite" component is left.
    EXPECT_NE(sprite->getComponent("MCComAudio"), nullptr);
    EXPECT_EQ(sprite->getComponent("MCSprite"), nullptr);
    ASSERT_NE(reader->getNodeByTag(3), nullptr);
    EXPECT_NE(dynamic_cast<Armature*>(reader->getNodeByTag(3)), nullptr);
    EXPECT_EQ(reader->getNodeByTag(3)->getParent(), sprite);
}

// The reader can look up nodes by tag after loading, but it must not keep the tree alive or follow
// a pointer to a freed one.
TEST_F(SceneReaderTest, FreedTreeIsNotSearched)
{
    const std::string path = writeScene(false);
    SceneReader* reader = SceneReader::getInstance();
    mica::Node* root = reader->createNodeWithSceneFile(path);
    ASSERT_NE(root, nullptr);
    // Shows that the tag can be found while the tree lives, so the null below is due to the
    // freeing.
    EXPECT_NE(reader->getNodeByTag(2), nullptr);
    mica::PoolManager::getInstance()->getCurrentPool()->clear(); // nobody kept the root
    EXPECT_EQ(reader->getNodeByTag(2), nullptr);
    EXPECT_EQ(reader->getNodeByTag(9), nullptr);
}

TEST_F(SceneReaderTest, FilesThatGiveNoScene)
{
    struct Case {
        const char* name;
        std::string contents;
    };
    const std::vector<Case> cases = {
        {"scene.txt", "{}"},                            // another extension
        {"broken.json", "{\"classname\": "},            // does not parse
        {"other.json", R"({"classname": "MCSprite"})"}, // root of another class
        {"empty.csb", ""},
        {"cut.csb", "not a binary scene"},
    };
    // The file exists in each case, so the null result comes from its name or contents and not
    // from a failed lookup.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile(c.name, c.contents);
        EXPECT_EQ(SceneReader::getInstance()->createNodeWithSceneFile(path), nullptr);
    }
    EXPECT_STREQ(SceneReader::sceneReaderVersion(), "1.0.0.0");
}

TEST_F(SceneReaderTest, TriggersFireOnTheirEvents)
{
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "json");
        // SetUp runs once for the whole test, so the second pass has to reset the counts itself.
        Probe::actionsDone = 0;
        Probe::conditionsAsked = 0;
        Probe::dataKeys.clear();
        // The trigger manager holds the triggers on its own account; the returned root is just
        // left to the pool.
        ASSERT_NE(SceneReader::getInstance()->createNodeWithSceneFile(writeScene(binary)), nullptr);
        TriggerObj* trigger = TriggerMng::getInstance()->getTriggerObj(5);
        ASSERT_NE(trigger, nullptr);
        EXPECT_EQ(trigger->getConditions().size(), 1u); // "Missing" is skipped
        EXPECT_EQ(trigger->getActions().size(), 1u);    // a condition class is no action
        EXPECT_EQ(trigger->getListeners().size(), 2u);  // -1 registers nothing
        if (binary)
            EXPECT_EQ(Probe::dataKeys, std::vector<std::string>{"k"});

        Probe::answer = true;
        // An event id is listened to under its decimal text, so id 12 answers to "12". The
        // condition agrees and the action runs once.
        dispatcher->dispatchCustomEvent("12");
        EXPECT_EQ(Probe::actionsDone, 1);
        // The second event reaches the condition, which brings the checks to 2, but its refusal
        // leaves the action count at 1.
        Probe::answer = false;
        dispatcher->dispatchCustomEvent("3");
        EXPECT_EQ(Probe::actionsDone, 1);
        EXPECT_EQ(Probe::conditionsAsked, 2);
        // Nothing listens under "-1", so not even the condition is asked.
        dispatcher->dispatchCustomEvent("-1");
        EXPECT_EQ(Probe::conditionsAsked, 2);

        // Removing the triggers has to take their listeners away too: with the answer back at
        // true, a listener left behind would raise the action count.
        TriggerMng::getInstance()->removeAll();
        Probe::answer = true;
        dispatcher->dispatchCustomEvent("12");
        EXPECT_EQ(Probe::actionsDone, 1);
        // Frees this pass's root and other pooled objects before the other form is loaded.
        mica::PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

TEST_F(SceneReaderTest, RepeatedIdsAndDestroyedTriggers)
{
    const std::string path = writeScene(false);
    // Both loads bring a trigger with id 5. The manager is expected to keep both objects instead
    // of replacing the first, so one event "12" then runs two actions.
    SceneReader::getInstance()->createNodeWithSceneFile(path);
    SceneReader::getInstance()->createNodeWithSceneFile(path);
    TriggerMng* manager = TriggerMng::getInstance();
    EXPECT_EQ(manager->getTriggerObjs().size(), 2u);
    dispatcher->dispatchCustomEvent("12");
    EXPECT_EQ(Probe::actionsDone, 2);
    manager->removeAll(); // the repeated id is removed too
    dispatcher->dispatchCustomEvent("12");
    EXPECT_EQ(Probe::actionsDone, 2);

    // A trigger freed without removeAll leaves no listener behind.
    {
        rapidjson::Document doc;
        doc.Parse(R"({"id": 1, "actions": [{"classname": "TestAction"}], "events": [{"id": 40}]})");
        // Created directly, so the manager does not know this trigger and the pool holds the
        // reference that keeps it alive.
        TriggerObj* trigger = TriggerObj::create();
        trigger->serialize(doc);
        // The trigger has no conditions, and its action runs all the same: the count goes from 2
        // to 3.
        dispatcher->dispatchCustomEvent("40");
        EXPECT_EQ(Probe::actionsDone, 3);
    }
    // Frees the trigger. Its listener must go with it, or the next dispatch would call into a dead
    // object.
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
    dispatcher->dispatchCustomEvent("40");
    EXPECT_EQ(Probe::actionsDone, 3);

    // A condition that removes every trigger while it is asked ends the check there.
    {
        // The document dies at the end of this block, before the event is sent, so the trigger may
        // not keep pointers into it.
        rapidjson::Document doc;
        doc.Parse(R"({"Triggers": [{"id": 2, "conditions": [{"classname": "ClearingCondition"},
            {"classname": "TestCondition"}], "actions": [{"classname": "TestAction"}], "events": [{"id": 41}]}]})");
        manager->parse(doc);
        ASSERT_NE(manager->getTriggerObj(2), nullptr);
    }
    // Gives up the pool's references first, so that none of them keeps the trigger alive when its
    // own condition removes it.
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
    dispatcher->dispatchCustomEvent("41");
    EXPECT_EQ(manager->getTriggerObj(2), nullptr);
    EXPECT_EQ(Probe::actionsDone, 3);
    // The second dispatch shows that the listener is gone as well as the trigger.
    dispatcher->dispatchCustomEvent("41");
    EXPECT_EQ(Probe::actionsDone, 3);
}

// Checks the conversion of binary nodes back to JSON: value types survive, members outside the
// trigger layout are dropped, and lists keep their order.
TEST_F(SceneReaderTest, BuildJsonConvertsTheBinaryTriggers)
{
    const std::string text = R"({"Triggers": [{"id": 7,
        "conditions": [{"classname": "C", "dataitems": [{"key": "a", "value": 3}, {"key": "b", "value": 3.5},
        {"key": "c", "value": "3"}]}], "events": [{"id": 1}, {"id": 2}, {"id": 3}], "other": 1}]})";
    rapidjson::Document source;
    source.Parse(text.c_str());
    // The root's children must put the triggers at position 13: pad with twelve members.
    rapidjson::Document root(rapidjson::kObjectType);
    // p0 to p12 fill child positions 0 to 12, so the member added after the loop lands at 13.
    for (int i = 0; i < 13; ++i) {
        // The allocator makes the value copy the text; without it the key would point into a
        // temporary string that is gone after this statement.
        rapidjson::Value key(("p" + std::to_string(i)).c_str(), root.GetAllocator());
        rapidjson::Value zero(0);
        root.AddMember(key, zero, root.GetAllocator());
    }
    // A deep copy into root's own allocator, because values of one document may not be handed to
    // another that uses a different allocator.
    root.AddMember("Triggers", rapidjson::Value(source["Triggers"], root.GetAllocator()), root.GetAllocator());
    std::vector<char> file = LayoutBinaryWriter::write(root);
    StudioLoader loader;
    ASSERT_TRUE(loader.ReadStudioBinBuff(file.data(), file.size()));
    stExpStudioNode* rootNode = loader.GetRootNode();
    rapidjson::Document out;
    TriggerMng::buildJson(out, &loader, rootNode->GetChildArray(&loader), rootNode->GetChildNum());
    // The result is the bare trigger array, without an object holding a "Triggers" member around
    // it.
    ASSERT_TRUE(out.IsArray());
    ASSERT_EQ(out.Size(), 1u);
    const rapidjson::Value& trigger = out[0];
    EXPECT_EQ(trigger["id"].GetInt(), 7);
    EXPECT_FALSE(trigger.HasMember("other"));
    const rapidjson::Value& items = trigger["conditions"][0]["dataitems"];
    EXPECT_STREQ(trigger["conditions"][0]["classname"].GetString(), "C");
    ASSERT_EQ(items.Size(), 3u);
    // The three items differ in type, not just in value: 3 must come back as an int, 3.5 as a
    // double, and the quoted "3" as a string although its text reads like a number.
    EXPECT_TRUE(items[0]["value"].IsInt());
    EXPECT_EQ(items[0]["value"].GetInt(), 3);
    EXPECT_TRUE(items[1]["value"].IsDouble());
    EXPECT_FLOAT_EQ(static_cast<float>(items[1]["value"].GetDouble()), 3.5f);
    EXPECT_TRUE(items[2]["value"].IsString());
    ASSERT_EQ(trigger["events"].Size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(trigger["events"][i]["id"].GetInt(), i + 1);
}

// A script engine that records the configuration texts it is handed.
class RecordingEngine : public mica::ScriptEngineProtocol {
public:
    explicit RecordingEngine(std::vector<std::pair<int, std::string>>* log) : m_log(log) {}
    void removeScriptObjectByObject(mica::Ref*) override {}
    void removeScriptHandler(int) override {}
    int reallocateScriptHandler(int) override { return 0; }
    int executeString(const char*) override { return 0; }
    int executeScriptFile(const char*) override { return 0; }
    int executeGlobalFunction(const char*) override { return 0; }
    int sendEvent(mica::ScriptEvent*) override { return 0; }
    bool handleAssert(const char*) override { return false; }
    // The type is stored as a plain int so that the test can compare it with a number.
    bool parseConfig(ConfigType type, const std::string& str) override
    {
        m_log->emplace_back(static_cast<int>(type), str);
        return true;
    }

private:
    // Not owned: the vector belongs to the test and must outlive the engine.
    std::vector<std::pair<int, std::string>>* m_log;
};

// With an engine set, the trigger array is handed over as one text per scene and no native
// triggers are built.
TEST_F(SceneReaderTest, WithAScriptEngineTheTriggersGoToTheScripts)
{
    std::vector<std::pair<int, std::string>> log;
    // The log is declared before the engine is made, so it is still there whenever the engine
    // writes to it.
    mica::ScriptEngineManager::getInstance()->setScriptEngine(new RecordingEngine(&log));
    const std::string json = writeScene(false);
    const std::string binary = writeScene(true);
    const std::string empty = writeFile("empty.json", R"({"classname": "MCNode", "Triggers": []})");
    SceneReader* reader = SceneReader::getInstance();
    ASSERT_NE(reader->createNodeWithSceneFile(json), nullptr);
    ASSERT_NE(reader->createNodeWithSceneFile(binary), nullptr);
    ASSERT_NE(reader->createNodeWithSceneFile(empty), nullptr); // an empty array calls nothing
    // Takes the engine out of the shared manager so that later tests build native triggers again.
    mica::ScriptEngineManager::getInstance()->removeScriptEngine();

    EXPECT_TRUE(TriggerMng::getInstance()->getTriggerObjs().empty()); // no native triggers
    ASSERT_EQ(log.size(), 2u);
    for (const auto& entry : log)
        EXPECT_EQ(entry.first, 1);
    // The source text has spaces between members but none inside the trigger strings, so a space
    // found here could come from formatting alone.
    EXPECT_EQ(log[0].second.find(' '), std::string::npos); // compact text
    rapidjson::Document fromJson;
    fromJson.Parse(log[0].second.c_str());
    ASSERT_TRUE(fromJson.IsArray());
    EXPECT_EQ(fromJson[0]["id"].GetInt(), 5);
    // The event -1 is still among the three; native triggers would have registered two listeners.
    EXPECT_EQ(fromJson[0]["events"].Size(), 3u);
    // The binary form is compared as a whole text, which also fixes the member order and the
    // numbers staying unquoted.
    EXPECT_EQ(log[1].second,
              R"([{"id":5,"conditions":[{"classname":"TestCondition","dataitems":[{"key":"k","value":3}]},)"
              R"({"classname":"Missing"}],"actions":[{"classname":"TestAction"},{"classname":"TestCondition"}],)"
              R"("events":[{"id":3},{"id":12},{"id":-1}]}])");
}

class CountingDelegate : public ComController {
public:
    static CountingDelegate* create()
    {
        auto* d = new CountingDelegate();
        d->autorelease();
        return d;
    }
    // Claims the touch by returning true, as one-by-one dispatch asks of a listener.
    bool onTouchBegan(mica::Touch*, mica::Event*) override { return true; }
};

TEST_F(SceneReaderTest, ControllerInputAndAccelerometer)
{
    auto* controller = CountingDelegate::create();
    // The pool is cleared halfway through the test, so the test needs a reference of its own until
    // the release near the end.
    controller->retain();
    controller->setTouchPriority(5); // touch off: only stored
    EXPECT_EQ(controller->getTouchPriority(), 5);
    // Set while touch is still off, so that enabling it registers the controller in this mode.
    controller->setTouchMode(mica::Touch::DispatchMode::ONE_BY_ONE);
    controller->setTouchEnabled(true);
    controller->setKeypadEnabled(true);
    EXPECT_TRUE(controller->isTouchEnabled());
    controller->setTouchPriority(6); // re-registers
    controller->setTouchEnabled(false);
    controller->setKeypadEnabled(false);

    // The device switch belongs to whoever turned it on: a delegate that never did leaves it.
    mica::Device::setAccelerometerEnabled(true);
    {
        // The extra retain and release cancel out; the delegate is freed when the pool is cleared
        // below.
        auto* idle = CountingDelegate::create();
        idle->retain();
        idle->release();
    }
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_TRUE(mica::AccelerometerDispatcher::getInstance()->isAccelerometerEnabled());
    // Back to off, so that the second half sees the controller alone turn it on.
    mica::Device::setAccelerometerEnabled(false);

    auto* owner = mica::Node::create();
    owner->retain();
    controller->setAccelerometerEnabled(true);
    EXPECT_TRUE(mica::AccelerometerDispatcher::getInstance()->isAccelerometerEnabled());
    owner->addComponent(controller);
    // Removal ends the owner's hold, so that the release below can free the controller.
    owner->removeComponent(controller);
    controller->release(); // freed: it turned the accelerometer on, so it turns it off
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_FALSE(mica::AccelerometerDispatcher::getInstance()->isAccelerometerEnabled());
    owner->release();
}

} // namespace
} // namespace studio::test
