// The Lua stack's start-up and the game's module openers: what the optional modules leave in a
// new state, in which order, and the openers' own rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>

#include "LuaModuleRegister.h"
#include "audio/AudioEngine.h"
#include "audio/SimpleAudioEngine.h"
#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/timeline/Frame.h"
#include "effects/FastTMXLayer.h"
#include "effects/FastTMXTiledMap.h"
#include "effects/TMXLayer.h"
#include "effects/TMXTiledMap.h"
#include "scripting/LuaTestSupport.h"
#include "scripting/lua-bindings/manual/LuaObjectState.h"
#include "scripting/lua-bindings/manual/3d/lua_mica_3d_manual.h"
#include "scripting/lua-bindings/manual/audioengine/lua_mica_audioengine_manual.h"
#include "scripting/lua-bindings/manual/builder/MCBProxy.h"
#include "scripting/lua-bindings/manual/builder/lua_mica_builder_manual.h"
#include "scripting/lua-bindings/manual/simpleaudio/lua_mica_simpleaudio_manual.h"
#include "scripting/lua-bindings/manual/studio/lua_mica_studio_manual.h"
#include "scripting/lua-bindings/manual/ui/lua_mica_ui_manual.h"
#include "widgets/Layout.h"
#include "widgets/VideoPlayer.h"
#include "scripting/lua-bindings/manual/skeleton/lua_mica_skeleton_manual.h"

namespace mica::test {
namespace {

// Splits on whitespace into a set, so the order of the names and any repeats make no difference.
// "new create" and "create new" give the same set, and an empty text gives an empty one.
std::set<std::string> words(const char* text)
{
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        out.insert(w);
    return out;
}

// Gives each test a Lua state into which the game's optional modules have been registered, plus a
// way to list what a single class brought with it.
class ModuleRegistrationTest : public LuaTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the registration below works on the Lua state
        // it prepares.
        LuaTest::SetUp();
        lua_module_register(L);
    }

    /// The functions a class registered itself (its own metatable, events and markers left out).
    std::set<std::string> ownFunctions(const char* luaType)
    {
        std::set<std::string> names;
        // The class's metatable is looked up in the registry by its Lua type name. A name that was
        // never registered gives nil there, and the result is then an empty set.
        luaL_getmetatable(L, luaType);
        if (lua_istable(L, -1)) {
            // lua_next reads the table itself and does not follow its metatable, so functions
            // inherited from a base class do not appear. That is why the list for mcs.EventFrame
            // has no "clone", although mcs.Frame has one. Each step keeps the key on the stack for
            // the next call, and the loop's pop removes only the value.
            for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1)) {
                // The key's type is checked before it is read as text, because lua_tostring turns
                // a number key into a string in place and would confuse the next lua_next. The
                // continue still runs the loop's pop, so skipped entries leave the stack level.
                if (lua_type(L, -2) != LUA_TSTRING || !lua_iscfunction(L, -1))
                    continue;
                const std::string key = lua_tostring(L, -2);
                // Searching backwards from position 0 can match only at the very start, so this is
                // a prefix test. "__index" and ".isclass" are dropped, while "new" and
                // "getInstance" are kept.
                if (key.rfind("__", 0) != 0 && key[0] != '.')
                    names.insert(key);
            }
        }
        // Removes the metatable, or the nil found in its place, so the helper leaves the stack as
        // high as it was.
        lua_pop(L, 1);
        return names;
    }
};

// The sets must match exactly in both directions: a function missing from a class fails here, and
// so does one added without being listed. Adding or removing a binding on a class in this table
// therefore means editing its row.
TEST_F(ModuleRegistrationTest, EveryModuleClassHasItsFunctions)
{
    struct Case {
        const char* luaType;
        // Names are separated by spaces. A long list is built from adjacent string literals, which
        // the language joins with nothing between them, so each piece except the last needs its
        // trailing space; without it, "stop" and "getDuration" would become "stopgetDuration".
        const char* names;
    };
    // A row lists what the class registers itself, so a derived class shows only its additions:
    // mcs.RotationSkewFrame has just "new" and "create". The empty row for mc.Bone3D expects no
    // functions at all.
    const Case cases[] = {
        {"mc.SimpleAudioEngine",
         "preloadMusic stopMusic stopAllEffects getMusicVolume resumeMusic setMusicVolume preloadEffect isMusicPlaying "
         "getEffectsVolume willPlayMusic pauseEffect playEffect rewindMusic playMusic resumeAllEffects setEffectsVolume "
         "stopEffect pauseMusic pauseAllEffects unloadEffect resumeEffect destroyInstance getInstance"},
        {"mcexp.AudioProfile", "new"},
        {"mcexp.AudioEngine",
         "lazyInit setCurrentTime getVolume uncache resumeAll stopAll pause end getMaxAudioInstance getCurrentTime "
         "setMaxAudioInstance isLoop pauseAll uncacheAll setVolume play2d getState resume stop getDuration setLoop "
         "getDefaultProfile getProfile setFinishCallback"},
        {"mcexp.TMXTiledMap",
         "setObjectGroups getProperty setMapSize getObjectGroup getObjectGroups getTileSize getMapSize getProperties "
         "getPropertiesForGID setTileSize setProperties getLayer getMapOrientation setMapOrientation create createWithXML"},
        {"mcexp.TMXLayer",
         "new getPositionAt setLayerOrientation getLayerSize setMapTileSize getLayerOrientation setProperties "
         "setLayerName removeTileAt getProperties setupTiles setupTileSprite setTileGID getMapTileSize getProperty "
         "setLayerSize getLayerName setTileSet getTileSet getTileAt create getTileGIDAt"},
        {"mcui.LayoutParameter", "new clone getLayoutType createCloneInstance copyProperties create setMargin getMargin"},
        {"mcui.LinearLayoutParameter", "new setGravity getGravity create"},
        {"mcui.ListView",
         "new getIndex removeAllItems setGravity pushBackCustomItem getItems removeItem getCurSelectedIndex "
         "insertDefaultItem requestRefreshView setItemsMargin refreshView removeLastItem getItemsMargin addEventListener "
         "getItem setItemModel doLayout pushBackDefaultItem insertCustomItem create createInstance "
         "addScrollViewEventListener"},
        {"mcui.RelativeLayoutParameter",
         "new setAlign setRelativeToWidgetName getRelativeName getRelativeToWidgetName setRelativeName getAlign create"},
        {"sk.SkeletonRenderer",
         "setTimeScale isOpacityModifyRGB setDebugSlotsEnabled getDebugSlotsEnabled setBonesToSetupPose "
         "setSlotsToSetupPose setSkin setToSetupPose setOpacityModifyRGB setDebugBonesEnabled getSkeleton "
         "getDebugBonesEnabled getTimeScale createWithFile"},
        {"sk.SkeletonAnimation",
         "setStartListener setTrackEventListener setTrackCompleteListener setTrackStartListener setCompleteListener "
         "setTrackEndListener setEventListener setMix setEndListener clearTracks clearTrack create "
         "registerSkeletonEventHandler unregisterSkeletonEventHandler setBlendFunc addAnimation setAnimation"},
        {"mcs.ArmatureAnimation",
         "new getSpeedScale pause setSpeedScale init playWithIndexes play gotoAndPause resume stop update "
         "getAnimationData playWithIndex getCurrentMovementID setAnimationData gotoAndPlay playWithNames "
         "getMovementCount create setMovementEventCallFunc setFrameEventCallFunc"},
        {"mcs.Tween", "new getAnimation gotoAndPause play gotoAndPlay init setAnimation create"},
        {"mcs.ActionManagerEx", "playActionByName getActionByName releaseActions destroyInstance getInstance"},
        {"mcs.ComAudio",
         "stopAllEffects getEffectsVolume stopEffect getBackgroundMusicVolume willPlayBackgroundMusic "
         "setBackgroundMusicVolume end stopBackgroundMusic pauseBackgroundMusic isBackgroundMusicPlaying isLoop "
         "resumeAllEffects pauseAllEffects preloadBackgroundMusic playBackgroundMusic playEffect preloadEffect setLoop "
         "unloadEffect rewindBackgroundMusic pauseEffect resumeBackgroundMusic setFile setEffectsVolume getFile "
         "resumeEffect create createInstance"},
        {"mcs.ComAttribute", "getFloat getString setFloat setString getBool setInt parse getInt setBool create createInstance"},
        {"mcs.ComController", "new create createInstance"},
        {"mcs.ComRender", "setNode getNode create createInstance"},
        {"mcs.GUIReader",
         "setFilePath widgetFromJsonFile getFilePath widgetFromBinaryFile getVersionInteger destroyInstance getInstance"},
        {"mcs.SceneReader",
         "setTarget createNodeWithSceneFile getAttachComponentType getNodeByTag destroyInstance sceneReaderVersion "
         "getInstance"},
        {"mcs.ActionTimelineCache",
         "createActionFromJson createActionWithFlatBuffersFile loadAnimationActionWithFlatBuffersFile purge init "
         "loadAnimationActionWithFile loadAnimationActionWithContent removeAction createActionWithFlatBuffersForSimulator "
         "destroyInstance createAction getInstance"},
        {"mcs.Frame",
         "clone setNode setTimeline isEnterWhenPassed getFrameIndex apply isTween setFrameIndex setTween getTimeline "
         "getNode"},
        {"mcs.VisibleFrame", "new isVisible setVisible create"},
        {"mcs.TextureFrame", "new getTextureName setNode setTextureName create"},
        {"mcs.RotationFrame", "new setRotation getRotation create"},
        {"mcs.SkewFrame", "new getSkewY setSkewX setSkewY getSkewX create"},
        {"mcs.RotationSkewFrame", "new create"},
        {"mcs.PositionFrame", "new getX getY setPosition setX setY getPosition create"},
        {"mcs.ScaleFrame", "new setScaleY setScaleX getScaleY getScaleX setScale create"},
        {"mcs.AnchorPointFrame", "new setAnchorPoint getAnchorPoint create"},
        {"mcs.InnerActionFrame", "new getInnerActionType setStartFrameIndex setInnerActionType getStartFrameIndex create"},
        {"mcs.ColorFrame", "new getAlpha getColor setAlpha setColor create"},
        {"mcs.EventFrame", "new setEvent init getEvent create"},
        {"mcs.ZOrderFrame", "new getZOrder setZOrder create"},
        {"mcs.Timeline",
         "new clone gotoFrame setNode getActionTimeline insertFrame setActionTag addFrame getFrames getActionTag getNode "
         "removeFrame setActionTimeline stepToFrame create"},
        {"mcs.ActionTimelineData", "setActionTag getActionTag create"},
        {"mcs.ActionTimeline",
         "new setFrameEventCallFunc addTimeline getCurrentFrame getStartFrame pause init removeTimeline "
         "setLastFrameCallFunc getTimelines resume getTimeSpeed getDuration gotoFrameAndPause isPlaying gotoFrameAndPlay "
         "clearFrameEventCallFunc getEndFrame setTimeSpeed clearLastFrameCallFunc setDuration setCurrentFrame create"},
        {"mc.Animate3D", "setSpeed setWeight getSpeed getWeight create getTransitionTime createWithFrames"},
        {"mc.Sprite3D",
         "setCullFaceEnabled setTexture getLightMask removeAllAttachNode getMesh setCullFace setLightMask getBlendFunc "
         "getMeshCount removeAttachNode getSkeleton getMeshByIndex getMeshByName getAttachNode create setBlendFunc "
         "getAABB"},
        {"mc.AttachNode", "create"},
        {"mc.BillBoard", "getMode setMode create createWithTexture"},
        {"mc.Animation3D", "getDuration create"},
        {"mc.Skeleton3D",
         "getBoneByName getRootBone updateBoneMatrix getBoneByIndex getRootCount getBoneIndex getBoneCount"},
        {"mc.Mesh", "setTexture getTexture getName setBlendFunc getBlendFunc isVisible setVisible"},
        {"mc.Bone3D", ""},
        {"mc.AABB", "new reset set transform getCenter isEmpty getCorners updateMinMax containPoint"},
        {"mc.OBB", "new reset set transform containPoint intersects getCorners"},
        {"mc.Ray", "new set transform intersects"},
        {"mc.MCBAnimationManager",
         "new moveAnimationsFromNode setAutoPlaySequenceId getDocumentCallbackNames actionForSoundChannel setBaseValue "
         "getDocumentOutletNodes getLastCompletedSequenceName setRootNode runAnimationsForSequenceNamedTweenDuration "
         "addDocumentOutletName getSequences getRootContainerSize setDocumentControllerName setObject getContainerSize "
         "actionForCallbackChannel getDocumentOutletNames addDocumentCallbackControlEvents init getKeyframeCallbacks "
         "getDocumentCallbackControlEvents setRootContainerSize runAnimationsForSequenceIdTweenDuration "
         "getRunningSequenceName getAutoPlaySequenceId addDocumentCallbackName getRootNode addDocumentOutletNode "
         "getSequenceDuration addDocumentCallbackNode runAnimationsForSequenceNamed getSequenceId "
         "getDocumentCallbackNodes setSequences debug getDocumentControllerName setCallFuncForLuaCallbackNamed"},
        {"mc.MCBReader",
         "new addOwnerOutletName getOwnerCallbackNames addDocumentCallbackControlEvents setMCBRootPath "
         "addOwnerOutletNode getOwnerCallbackNodes readSoundKeyframesForSeq getMCBRootPath "
         "getOwnerCallbackControlEvents getOwnerOutletNodes readUTF8 addOwnerCallbackControlEvents getOwnerOutletNames "
         "setActionManager readCallbackKeyframesForSeq getAnimationManagersForNodes getNodesWithAnimationManagers "
         "getActionManager setResolutionScale load"},
        {"mc.MCBProxy", "create createMCBReader readMCBFromFile getNodeTypeName setCallback"},
        {"mcexp.VideoPlayer",
         "getFileName getURL play pause setKeepAspectRatioEnabled resume stop setFullScreenEnabled setFileName setURL "
         "isKeepAspectRatioEnabled onPlayEvent isFullScreenEnabled isPlaying seekTo create addEventListener"},
        {"mc.EventListenerFocus", "create registerScriptHandler clone"},
        {"mcs.CustomGUIReader", "create"},
    };
    for (const Case& c : cases) {
        // The comparison below does not end the loop on failure, so the type name in the trace
        // shows which rows went wrong.
        SCOPED_TRACE(c.luaType);
        EXPECT_EQ(ownFunctions(c.luaType), words(c.names));
    }
}

// Bases are registered before the classes derived from them: a fast layer is a node wherever a
// node is taken; the bare class names cast to the fast classes, registered after the core ones,
// while each family keeps its own run-time type.
TEST_F(ModuleRegistrationTest, StartUpOrderBasesCastsAndFields)
{
    // Each script returns a single string, often several facts joined by spaces. Where a
    // hand-written function replaced a generated one, the script calls it with too few arguments
    // under pcall and compares the wording of the error, which tells which version answered. The
    // counting scripts count the tables marked ".isclass"; the mcs one leaves out CustomGUIReader,
    // which it checks separately. In the profile case, 'a', 1 and 2 are written to three fields
    // and read back as "a12".
    const ScriptCase cases[] = {
        {"a fast layer inherits and passes as a node",
         "local n = mc.Node:create() local l = mcexp.TMXLayer:new() n:addChild(l) "
         "return tostring(l:getParent() == n) .. ' ' .. lbind.type(n:getChildren()[1]) .. ' ' .. "
         "tostring(mcexp.TMXTiledMap.getChildrenCount ~= nil)",
         "true mcexp.TMXLayer true"},
        {"module tables", "return type(mc.SimpleAudioEngine) .. ' ' .. type(mcexp.AudioEngine) .. ' ' .. type(mcexp.AudioProfile) .. ' ' "
                          ".. type(mcexp.TMXTiledMap) .. ' ' .. type(mc.TMXTiledMap)",
         "table table table table table"},
        {"profile fields", "local p = mcexp.AudioProfile:new() p.name = 'a' p.maxInstances = 1 p.minDelay = 2 "
                           "return p.name .. p.maxInstances .. p.minDelay",
         "a12"},
        {"the audio classes have no base", "return tostring(mcexp.AudioEngine.getChildrenCount)", "nil"},
        {"the widgets stand on the core nodes and the hand-written touch listener replaced the generated one",
         "local w = mcui.Widget:create() local ok, e = pcall(w.addTouchEventListener, w) "
         "return tostring(w.getChildrenCount ~= nil) .. ' ' .. lbind.type(mcui.LinearLayoutParameter:create():clone()) "
         ".. ' ' .. e",
         "true mcui.LinearLayoutParameter 'addTouchEventListener' function of Widget has wrong number of arguments: 0, "
         "was expecting 1\n"},
        {"mcs holds its 52 generated classes and the script-supplied widget reader",
         "local n = 0 for k, v in pairs(mcs) do if type(v) == 'table' and v['.isclass'] and k ~= 'CustomGUIReader' then "
         "n = n + 1 end end return n .. ' ' .. tostring(mcs.CustomGUIReader ~= nil)",
         "52 true"},
        {"the hand-written frame-event setter replaced the generated one",
         "local a = mcs.ActionTimeline:create() local ok, e = pcall(a.setFrameEventCallFunc, a) return e",
         "'setFrameEventCallFunc' function of ActionTimeline has wrong number of arguments: 0, was expecting 1\n"},
        {"the timeline cache is reached through the hand-written getInstance",
         "return lbind.type(mcs.ActionTimelineCache:getInstance())", "mcs.ActionTimelineCache"},
        {"mcui holds its 28 classes",
         "local n = 0 for _, v in pairs(mcui) do if type(v) == 'table' and v['.isclass'] then n = n + 1 end end return n",
         "28"},
        {"the hand-written edit-box handler replaced the generated one",
         "local b = mcui.EditBox:new() local ok, e = pcall(b.registerScriptEditBoxHandler, b) return e",
         "mcui.EditBox:registerScriptEditBoxHandler function of EditBox  has wrong number of arguments: 0, was expecting 1\n"},
    };
    runCases(cases, std::size(cases));
    // From here on the classes are checked by the number of their own functions instead of by
    // name. A binding added to or taken from one of them means changing its number.
    EXPECT_EQ(ownFunctions("mcui.Widget").size(), 66u);
    EXPECT_EQ(ownFunctions("mcui.Layout").size(), 36u);
    // Only the first entry spells out std::pair. That fixes the element type of the list, and the
    // bare braces after it convert to the same type. These 22 classes, Widget and Layout above,
    // and the four mcui rows of EveryModuleClassHasItsFunctions together make the 28 that the
    // script counts.
    for (const auto& [type, count] : {std::pair<const char*, size_t>{"mcui.Button", 28}, {"mcui.CheckBox", 12},
                                      {"mcui.ImageView", 9}, {"mcui.Text", 25}, {"mcui.TextAtlas", 8},
                                      {"mcui.LoadingBar", 12}, {"mcui.ScrollView", 35}, {"mcui.Slider", 19},
                                      {"mcui.TextField", 41}, {"mcui.TextBMFont", 7}, {"mcui.PageView", 18},
                                      {"mcui.Helper", 6}, {"mcui.RichElement", 2}, {"mcui.RichElementText", 3},
                                      {"mcui.RichElementImage", 3}, {"mcui.RichElementCustomNode", 3},
                                      {"mcui.RichText", 9}, {"mcui.HBox", 2}, {"mcui.VBox", 2}, {"mcui.RelativeBox", 2},
                                      {"mcui.Scale9Sprite", 33}, {"mcui.EditBox", 28}})
        EXPECT_EQ(ownFunctions(type).size(), count) << type;
    // These 26 classes and the 26 generated mcs classes listed by name in
    // EveryModuleClassHasItsFunctions add up to the 52 counted by the script above. A new class in
    // that module therefore needs an entry in one of the two tables as well as a higher total.
    for (const auto& [type, count] :
         {std::pair<const char*, size_t>{"mcs.BaseData", 4}, {"mcs.DisplayData", 4}, {"mcs.SpriteDisplayData", 3},
          {"mcs.ArmatureDisplayData", 2}, {"mcs.ParticleDisplayData", 2}, {"mcs.BoneData", 5}, {"mcs.ArmatureData", 5},
          {"mcs.FrameData", 3}, {"mcs.MovementBoneData", 5}, {"mcs.MovementData", 4}, {"mcs.AnimationData", 5},
          {"mcs.ContourData", 4}, {"mcs.TextureData", 5}, {"mcs.DisplayManager", 20}, {"mcs.Bone", 35},
          {"mcs.BatchNode", 2}, {"mcs.Armature", 22}, {"mcs.Skin", 10}, {"mcs.ArmatureDataManager", 20},
          {"mcs.ActionFrame", 11}, {"mcs.ActionMoveFrame", 4}, {"mcs.ActionScaleFrame", 6},
          {"mcs.ActionRotationFrame", 4}, {"mcs.ActionFadeFrame", 4}, {"mcs.ActionTintFrame", 4},
          {"mcs.ActionObject", 18}})
        EXPECT_EQ(ownFunctions(type).size(), count) << type;
    // Two global maps are checked here. g_luaType goes from a C++ run-time type name to a Lua
    // type, and g_typeCast goes from a bare class name to a Lua type. Reading a missing key with
    // [] adds an empty string, so an absent entry shows up as a mismatch with "".
    EXPECT_EQ(g_luaType[typeid(studio::Armature).name()], "mcs.Armature");
    EXPECT_EQ(g_typeCast["Tween"], "mcs.Tween");
    EXPECT_EQ(g_typeCast["Frame"], "mcs.Frame");
    EXPECT_EQ(g_luaType[typeid(studio::timeline::EventFrame).name()], "mcs.EventFrame");
    EXPECT_EQ(g_typeCast["Widget"], "mcui.Widget");
    EXPECT_EQ(g_luaType[typeid(ui::Layout).name()], "mcui.Layout");
    EXPECT_EQ(g_typeCast["TMXLayer"], "mcexp.TMXLayer");
    EXPECT_EQ(g_typeCast["TMXTiledMap"], "mcexp.TMXTiledMap");
    EXPECT_EQ(g_typeCast["SimpleAudioEngine"], "mc.SimpleAudioEngine");
    // The two TMXLayer classes share a bare name but live in different namespaces, so their typeid
    // names differ and both can keep an entry. The same holds for the two TMXTiledMap classes
    // below.
    EXPECT_EQ(g_luaType[typeid(experimental::TMXLayer).name()], "mcexp.TMXLayer");
    EXPECT_EQ(g_luaType[typeid(TMXLayer).name()], "mc.TMXLayer");
    EXPECT_EQ(g_luaType[typeid(experimental::TMXTiledMap).name()], "mcexp.TMXTiledMap");
    EXPECT_EQ(g_luaType[typeid(TMXTiledMap).name()], "mc.TMXTiledMap");
    EXPECT_EQ(g_luaType[typeid(experimental::AudioProfile).name()], "mcexp.AudioProfile");
    EXPECT_EQ(g_luaType[typeid(SimpleAudio::SimpleAudioEngine).name()], "mc.SimpleAudioEngine");
    EXPECT_EQ(g_typeCast["SkeletonAnimation"], "sk.SkeletonAnimation");
    EXPECT_EQ(g_typeCast["SkeletonRenderer"], "sk.SkeletonRenderer");
    // The C++ class behind this Lua type has a different name, so the run-time entry is keyed by
    // LuaSkeletonAnimation while the cast entry above uses SkeletonAnimation.
    EXPECT_EQ(g_luaType[typeid(LuaSkeletonAnimation).name()], "sk.SkeletonAnimation");
    EXPECT_EQ(g_typeCast["BillBoard"], "mc.BillBoard");
    EXPECT_EQ(g_typeCast["AABB"], "mc.AABB");
    EXPECT_EQ(g_typeCast["MCBReader"], "mc.MCBReader");
    EXPECT_EQ(g_luaType[typeid(MCBProxy).name()], "mc.MCBProxy");
    // The absence of a key is tested with count, since reading it with [] would create the entry.
    // The proxy has a run-time type entry but none under its bare class name.
    EXPECT_EQ(g_typeCast.count("MCBProxy"), 0u);
    EXPECT_EQ(g_typeCast["VideoPlayer"], "mcexp.VideoPlayer");
    EXPECT_EQ(g_luaType[typeid(experimental::ui::VideoPlayer).name()], "mcexp.VideoPlayer");
    EXPECT_EQ(g_typeCast["CustomGUIReader"], "mcs.CustomGUIReader");
}

// The modules' hand-written bindings name the slips of a first game too: a dot for a colon, and a
// size of none of its fields; a wrong object keeps the plain error.
TEST_F(ModuleRegistrationTest, HandWrittenBindingsNameTheFormToWrite)
{
    // The expected texts are looked for inside the message, so a row may give the whole of it or
    // just the hint that matters. {320, 480} is a table with the keys 1 and 2, so neither width
    // nor height is found in it and the size is refused.
    const ScriptCase cases[] = {
        {"deprecated label with a dot", "mc.LabelTTF.getString()",
         "test:1: invalid 'self' in function 'mc.LabelTTF:getString': called with '.' ; use object:getString"},
        {"deprecated label given another object", "mc.LabelTTF.getString(mc.Node:create())",
         "test:1: invalid 'self' in function 'mc.LabelTTF:getString'"},
        {"table view with a dot", "mc.TableView.setDelegate()",
         "test:1: invalid 'self' in function 'lua_mica_TableView_setDelegate': called with '.' ; use object:setDelegate on a mc.TableView"},
        {"request with a dot", "mc.XMLHttpRequest.open('GET', 'http://localhost/')", "called with '.' ; use object:open"},
        {"skeleton with a dot", "sk.SkeletonAnimation.setAnimation(0, 'walk', true)", "called with '.' ; use object:setAnimation"},
        {"fast tile layer with a dot", "mcexp.TMXLayer.getTileGIDAt()", "called with '.' ; use object:getTileGIDAt on a mcexp.TMXLayer"},
        {"table view size as an array", "mc.TableView:create({320, 480})",
         "'mc.TableView:create': argument #1 must be table {width, height}, got a table with none of those fields"},
        {"builder parent size as an array", "mc.MCBProxy:createMCBReader():load('missing.mcbi', nil, {320, 480})",
         "'mc.MCBReader:load': argument #3 must be table {width, height}, got a table with none of those fields"},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        // pcall returns false and then the message, and select(2, ...) keeps what follows the
        // status. The outer parentheses cut that down to one value. If the code raised no error
        // there would be no second result, and the expression would be nil instead of a message.
        EXPECT_THAT(eval(std::string("return (select(2, pcall(function() ") + c.code + " end)))"),
                    testing::HasSubstr(c.expected));
    }
    // The same call with named fields succeeds, which shows that the array form was refused for
    // its missing fields and not for the call itself.
    EXPECT_EQ(eval("return lbind.type(mc.TableView:create({width = 320, height = 480}))"), "mc.TableView");
    // No LuaEngine runs here to drop the data source the binding hung on the view when it ends.
    LuaObjectStates::getInstance()->clear();
}

// An opener registers only into a table "_G" and leaves the stack as it found it.
TEST(ModuleOpenerTest, OpenersNeedATableG)
{
    // Each opener gets a state of its own, so nothing registered by one could be mistaken for the
    // work of another. All of them have the same signature, which lets the braced list deduce a
    // single function pointer type.
    for (auto opener : {register_simpleaudio_module, register_audioengine_module, register_studio_module, register_ui_moudle,
                        register_skeleton_module, register_mica3d_module, register_builder_module}) {
        lua_State* L = luaL_newstate();
        // A new state has no standard libraries open. Setting "_G" to a number gives the opener a
        // value that is present but is not a table.
        lua_pushnumber(L, 1);
        lua_setglobal(L, "_G");
        // The mark stands in for whatever a caller may have on the stack. It must still be the
        // only entry afterwards, which catches both values left behind and values popped too many.
        lua_pushstring(L, "mark");
        // The opener returns 1 even when it registers nothing, so a caller cannot tell from the
        // result whether the module was set up.
        EXPECT_EQ(opener(L), 1);
        EXPECT_EQ(lua_gettop(L), 1);
        EXPECT_STREQ(lua_tostring(L, 1), "mark");
        // One type from each of the seven modules is looked up, whichever opener ran.
        // luaL_getmetatable pushes nil for a name that is not in the registry. The seven nils are
        // left on the stack, which stays within the 20 free slots Lua guarantees.
        luaL_getmetatable(L, "mcexp.AudioEngine");
        EXPECT_TRUE(lua_isnil(L, -1));
        luaL_getmetatable(L, "mc.SimpleAudioEngine");
        EXPECT_TRUE(lua_isnil(L, -1));
        luaL_getmetatable(L, "mcui.Widget");
        EXPECT_TRUE(lua_isnil(L, -1));
        luaL_getmetatable(L, "mcs.Armature");
        EXPECT_TRUE(lua_isnil(L, -1));
        luaL_getmetatable(L, "sk.SkeletonAnimation");
        EXPECT_TRUE(lua_isnil(L, -1));
        luaL_getmetatable(L, "mc.AABB");
        EXPECT_TRUE(lua_isnil(L, -1));
        luaL_getmetatable(L, "mc.MCBProxy");
        EXPECT_TRUE(lua_isnil(L, -1));
        // Closing the state frees everything in it, including the values still on its stack.
        lua_close(L);
    }
}

} // namespace
} // namespace mica::test
