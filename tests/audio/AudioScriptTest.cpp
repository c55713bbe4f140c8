// Both audio engines as scripts see them, on the loopback device, through the real script engine
// (the finish callback reaches the installed engine's state).
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "AudioTestSupport.h"
#include "audio/AudioEngine.h"
#include "audio/SimpleAudioEngine.h"
#include "audio/linux/SASimpleAudioEngine.h"
#include "audio/linux/SASoundEngine.h"
#include "core/base/PoolManager.h"
#include "core/base/ScriptEngineManager.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"
#include "scripting/LuaTestSupport.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/audioengine/lua_mica_audioengine_manual.h"
#include "scripting/lua-bindings/manual/simpleaudio/lua_mica_simpleaudio_manual.h"

namespace mica::test {
namespace {

using experimental::AudioEngine;
using SimpleAudio::SimpleAudioEngine;

// Runs the quoted call inside a protected Lua function and returns the raised error as the result.
// The pieces are joined as adjacent string literals, so the argument must itself be a literal. A
// call that raises nothing yields nil, because its own results are dropped.
#define ERROR_OF(call) "local ok, e = pcall(function() " call " end) return e"

// Adds the script engine and both binding modules to the loopback fixture. One Lua state serves a
// whole test, and TearDown takes everything down again in an order that matters.
class AudioScriptTest : public LoopbackAudioTest {
protected:
    void SetUp() override
    {
        LoopbackAudioTest::SetUp();
        // Lets scripts name a sound as 'hit.wav' with no directory.
        FileUtils::getInstance()->addSearchPath(dir.path().string(), true);
        engine = LuaEngine::getInstance();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        register_simpleaudio_module(L);
        register_audioengine_module(L);
        // The global holds the full path, which is also the text the finish callback is expected
        // to pass back. The length of 0.2 s is what the rendering times in the finish tests are
        // measured against.
        lua_pushstring(L, wav("beep.wav", 0.2).c_str());
        lua_setglobal(L, "beep");
        // Reached by its bare name through the search path. At 1 s it is still playing whenever a
        // test looks at it.
        wav("hit.wav", 1.0);
    }
    void TearDown() override
    {
        // Both engines end while the script engine is still installed, since scripts may still
        // hold boxes of their objects.
        AudioEngine::end();
        // The limit is shared by the whole engine and one script case lowers it to 8. That same
        // case expects to find 32, so it is put back here.
        AudioEngine::setMaxAudioInstance(32);
        SimpleAudioEngine::end();
        // These tests run only the scheduler, not a full main loop, so the pool is emptied by hand
        // before the script engine goes.
        PoolManager::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::destroyInstance();
        // The search path and cached lookups point into this test's temporary directory and must
        // not reach the next test.
        FileUtils::getInstance()->purgeCachedEntries();
        FileUtils::destroyInstance();
        // Comes last: loopback is switched off only after both engines have let go of the device.
        LoopbackAudioTest::TearDown();
    }

    // Globals set by one call are still there for the next one in the same test, while locals are
    // gone. Tests that work in several steps therefore keep their ids and boxes in globals.
    std::string eval(const std::string& code) { return evalScript(L, code); }
    void runCases(const ScriptCase* cases, std::size_t count) { expectScriptCases(L, cases, count); }

    // A new instance need not be playing when play2d returns, so this polls the state. Tests wait
    // here before mixing, otherwise the time they render might not count towards the sound's
    // length.
    static bool started(int id)
    {
        return waitUntil([id] { return AudioEngine::getState(id) == AudioEngine::kAudioStatePlaying; });
    }
    /// Mixes `seconds` of audio, then runs the frame's scheduler pass that reaps ended instances.
    void playFor(double seconds)
    {
        render(seconds);
        // Rendering alone does not fire finish callbacks; the scheduler pass does. The step is a
        // fixed 0.05 s, whatever amount of audio was mixed.
        Director::getInstance()->getScheduler()->update(0.05f);
    }

    // Borrowed from the LuaEngine singleton, as is its Lua state, so neither is released through
    // these pointers.
    LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
};

// Pins the exact error texts as well as the results. Messages name the engine's own method, so
// playMusic is reported as playBackgroundMusic and destroyInstance as end. Trailing blanks count
// too: static calls end in a newline and a space, instance calls in a space and a newline. In the
// volumes case an effects volume of 2 reads back as 1.
TEST_F(AudioScriptTest, SimpleAudioEngineArgumentsAndMessages)
{
    const ScriptCase cases[] = {
        {"the shared engine keeps its box",
         "local a = mc.SimpleAudioEngine:getInstance() return lbind.type(a) .. ' ' .. tostring(rawequal(a, mc.SimpleAudioEngine:getInstance()))",
         "mc.SimpleAudioEngine true"},
        {"getInstance is static", ERROR_OF("mc.SimpleAudioEngine:getInstance(1)"),
         "test:1: mc.SimpleAudioEngine:getInstance has wrong number of arguments: 1, was expecting 0\n "},
        {"destroyInstance is static", ERROR_OF("mc.SimpleAudioEngine:destroyInstance(true)"),
         "test:1: mc.SimpleAudioEngine:end has wrong number of arguments: 1, was expecting 0\n "},
        {"playEffect with nothing", ERROR_OF("mc.SimpleAudioEngine:getInstance():playEffect()"),
         "test:1: mc.SimpleAudioEngine:playEffect has wrong number of arguments: 0, was expecting 1 \n"},
        {"playEffect with six", ERROR_OF("mc.SimpleAudioEngine:getInstance():playEffect('hit.wav', false, 1, 0, 1, 1)"),
         "test:1: mc.SimpleAudioEngine:playEffect has wrong number of arguments: 6, was expecting 1 \n"},
        {"keys name the engine's method", ERROR_OF("mc.SimpleAudioEngine:getInstance():playMusic()"),
         "test:1: mc.SimpleAudioEngine:playBackgroundMusic has wrong number of arguments: 0, was expecting 1 \n"},
        {"stopMusic takes at most its flag", ERROR_OF("mc.SimpleAudioEngine:getInstance():stopMusic(true, 1)"),
         "test:1: mc.SimpleAudioEngine:stopBackgroundMusic has wrong number of arguments: 2, was expecting 0 \n"},
        {"a loop flag that is no boolean", ERROR_OF("mc.SimpleAudioEngine:getInstance():playEffect('hit.wav', 'yes')"),
         "test:1: invalid arguments in function 'lua_mica_simpleaudio_SimpleAudioEngine_playEffect': argument #2 must be boolean, got string"},
        {"a path that is a table", ERROR_OF("mc.SimpleAudioEngine:getInstance():playMusic({})"),
         "test:1: invalid arguments in function 'lua_mica_simpleaudio_SimpleAudioEngine_playBackgroundMusic': argument #1 must be string, got table"},
        {"volumes", "local a = mc.SimpleAudioEngine:getInstance() a:setMusicVolume(0.25) a:setEffectsVolume(2) "
                    "return a:getMusicVolume() .. ' ' .. a:getEffectsVolume()",
         "0.25 1"},
        {"music", "local a = mc.SimpleAudioEngine:getInstance() a:playMusic('hit.wav') local on = a:isMusicPlaying() "
                  "a:stopMusic() return tostring(on) .. ' ' .. tostring(a:isMusicPlaying())",
         "true false"},
        {"self must be the engine", ERROR_OF("mc.SimpleAudioEngine.getMusicVolume(5)"),
         "test:1: invalid 'self' in function 'lua_mica_simpleaudio_SimpleAudioEngine_getBackgroundMusicVolume': "
         "called with '.' ; use object:getMusicVolume on a mc.SimpleAudioEngine"},
    };
    runCases(cases, std::size(cases));
}

// Plays one effect with the file name alone and one with all five arguments, then reads the OpenAL
// sources directly to see what arrived.
TEST_F(AudioScriptTest, SimpleAudioEffectsKeepTheirDefaultsAndOptions)
{
    // Scripts hand back effect ids as text, so the id is parsed first and then mapped by the sound
    // engine to its OpenAL source.
    const auto source = [](const std::string& id) {
        return SimpleAudio::SASimpleAudioEngine::sharedEngine()->soundEngine()->sourceForEffect(
            static_cast<ALuint>(std::stoul(id)));
    };
    const std::string once = eval("return mc.SimpleAudioEngine:getInstance():playEffect('hit.wav')");
    // Starts at a value that is neither AL_TRUE nor AL_FALSE, so a query that writes nothing
    // cannot pass the check.
    ALint looping = -1;
    ALfloat pitch = 0, gain = 0;
    alGetSourcei(source(once), AL_LOOPING, &looping);
    alGetSourcef(source(once), AL_PITCH, &pitch);
    EXPECT_EQ(looping, AL_FALSE);
    EXPECT_FLOAT_EQ(pitch, 1.0f);
    const std::string looped = eval("return mc.SimpleAudioEngine:getInstance():playEffect('hit.wav', true, 1.5, 0, 0.5)");
    // Fatal on purpose: with equal ids, the checks below would not be looking at a second effect.
    ASSERT_NE(looped, once);
    alGetSourcei(source(looped), AL_LOOPING, &looping);
    alGetSourcef(source(looped), AL_PITCH, &pitch);
    alGetSourcef(source(looped), AL_GAIN, &gain);
    EXPECT_EQ(looping, AL_TRUE);
    EXPECT_FLOAT_EQ(pitch, 1.5f);
    // Only asks that the effect is audible; the exact gain is not compared with the 0.5 passed in.
    EXPECT_GT(gain, 0.0f);
    EXPECT_EQ(sourceState(source(looped)), AL_PLAYING);
}

// The engine's end destroys the object the scripts hold: their box must refuse calls, and the
// next getInstance gives the new engine a box of its own.
TEST_F(AudioScriptTest, BoxOfADestroyedSimpleAudioEngineRefusesCalls)
{
    // The method is handed straight to pcall, so no Lua line is the caller and the message has no
    // "test:1:" prefix. The next call goes through a Lua function and does get it.
    ASSERT_EQ(eval("old = mc.SimpleAudioEngine:getInstance() old:setMusicVolume(0.5) "
                   "mc.SimpleAudioEngine:destroyInstance() "
                   "local ok, e = pcall(old.getMusicVolume, old) return e"),
              "invalid 'self' in function 'lua_mica_simpleaudio_SimpleAudioEngine_getBackgroundMusicVolume'");
    // Given its object with a '.', the call was right: the object is gone, no colon is missing.
    EXPECT_EQ(eval("local ok, e = pcall(function() return old.getMusicVolume(old) end) return e"),
              "test:1: invalid 'self' in function 'lua_mica_simpleaudio_SimpleAudioEngine_getBackgroundMusicVolume'");
    // Volume 1 rather than the 0.5 set earlier shows that the new engine starts from its defaults
    // and is not the old one under a new box.
    EXPECT_EQ(eval("local now = mc.SimpleAudioEngine:getInstance() "
                   "return tostring(rawequal(now, old)) .. ' ' .. now:getMusicVolume()"),
              "false 1");
    // Ended outside the scripts (as at shutdown) the same holds.
    ASSERT_EQ(eval("held = mc.SimpleAudioEngine:getInstance() return true"), "true");
    SimpleAudioEngine::end();
    EXPECT_EQ(eval("local ok = pcall(held.pauseMusic, held) return ok"), "false");
}

// Covers the static calls of the newer engine and the fields of its profiles. Limits of 0 and 33
// are refused and leave 32 in place, while 8 is accepted. Field writes convert instead of raising:
// 12 becomes the name '12', 2.9 is cut to 2, 'soon' becomes 0 and -3 becomes 0, while a nil name
// leaves the old one. A missing file or unknown instance gives -1 without an error.
TEST_F(AudioScriptTest, AudioEngineArgumentsAndMessages)
{
    const ScriptCase cases[] = {
        {"play2d with nothing", ERROR_OF("mcexp.AudioEngine:play2d()"),
         "test:1: mcexp.AudioEngine:play2d has wrong number of arguments: 0, was expecting 1\n "},
        {"a number as profile", ERROR_OF("mcexp.AudioEngine:play2d(beep, false, 1, 3)"),
         "test:1: invalid arguments in function 'lua_mica_audioengine_AudioEngine_play2d': argument #4 must be mcexp.AudioProfile, got number"},
        {"a missing file", "return mcexp.AudioEngine:play2d('missing.wav')", "-1"},
        {"looping at half volume, nil profile",
         "local id = mcexp.AudioEngine:play2d(beep, true, 0.5, nil) "
         "return tostring(id >= 0) .. ' ' .. tostring(mcexp.AudioEngine:isLoop(id)) .. ' ' .. mcexp.AudioEngine:getVolume(id)",
         "true true 0.5"},
        {"both arguments converted", ERROR_OF("mcexp.AudioEngine:setVolume('x', 1)"),
         "test:1: invalid arguments in function 'lua_mica_audioengine_AudioEngine_setVolume': argument #1 must be number, got string"},
        {"no such instance", "return mcexp.AudioEngine:getState(999) .. ' ' .. mcexp.AudioEngine:getDuration(999)", "-1 -1"},
        {"getProfile of a table", ERROR_OF("mcexp.AudioEngine:getProfile({})"),
         "test:1: invalid arguments in function 'mcexp.AudioEngine:getProfile': argument #1 must be string, got table"},
        {"getProfile of an unknown name", "return mcexp.AudioEngine:getProfile('boss')", "nil"},
        {"instance limits", "local e = mcexp.AudioEngine "
                            "return tostring(e:setMaxAudioInstance(0)) .. tostring(e:setMaxAudioInstance(33)) .. e:getMaxAudioInstance() "
                            ".. tostring(e:setMaxAudioInstance(8)) .. e:getMaxAudioInstance()",
         "falsefalse32true8"},
        {"a new profile", "local p = mcexp.AudioProfile:new() return lbind.type(p) .. ' [' .. p.name .. '] ' .. p.maxInstances .. ' ' .. p.minDelay",
         "mcexp.AudioProfile [] 0 0"},
        {"new takes nothing", ERROR_OF("mcexp.AudioProfile:new(1)"),
         "test:1: mcexp.AudioProfile:AudioProfile has wrong number of arguments: 1, was expecting 0 \n"},
        {"profile fields", "local p = mcexp.AudioProfile:new() p.name = 'boss' p.maxInstances = 4 p.minDelay = 0.1 "
                           "return p.name .. ' ' .. p.maxInstances .. ' ' .. p.minDelay",
         "boss 4 0.1"},
        {"field conversions", "local p = mcexp.AudioProfile:new() p.name = 12 p.maxInstances = 2.9 p.minDelay = 'soon' "
                              "local a = p.name .. ' ' .. p.maxInstances .. ' ' .. p.minDelay p.maxInstances = -3 p.name = nil "
                              "return a .. ' / ' .. p.name .. ' ' .. p.maxInstances",
         "12 2 0 / 12 0"},
        {"setFinishCallback counts", ERROR_OF("mcexp.AudioEngine:setFinishCallback(1)"),
         "test:1: mcexp.AudioEngine:setFinishCallback has wrong number of arguments: 1, was expecting 2\n "},
        {"setFinishCallback with no id does nothing",
         "return select('#', mcexp.AudioEngine:setFinishCallback('first', function() end))", "0"},
    };
    runCases(cases, std::size(cases));
}

TEST_F(AudioScriptTest, ProfilesLimitPlaysAndTheirEngineCopiesCanBeTuned)
{
    // The first play loops, so it holds the profile's only place for good, and the second is
    // refused with -1.
    EXPECT_EQ(eval("p = mcexp.AudioProfile:new() p.name = 'hits' p.maxInstances = 1 "
                   "local first = mcexp.AudioEngine:play2d(beep, true, 1, p) "
                   "return tostring(first >= 0) .. ' ' .. mcexp.AudioEngine:play2d(beep, true, 1, p)"),
              "true -1");
    // The engine keeps its own copy under the profile's name, so q has the same limit as p but is
    // a different box. Raising q to 2 makes room for one more beside the instance already looping.
    EXPECT_EQ(eval("local q = mcexp.AudioEngine:getProfile('hits') "
                   "local text = lbind.type(q) .. ' ' .. q.maxInstances .. ' ' .. tostring(rawequal(p, q)) "
                   "q.maxInstances = 2 return text .. ' ' .. tostring(mcexp.AudioEngine:play2d(beep, true, 1, q) >= 0)"),
              "mcexp.AudioProfile 1 false true");
    EXPECT_EQ(AudioEngine::getProfile("hits")->maxInstances, 2u) << "writing the engine's profile changes its limit";
}

// "end" destroys the default profile: a box of it must refuse use; script-made profiles live on.
TEST_F(AudioScriptTest, DefaultProfileBoxIsDetachedByEnd)
{
    // Asking twice must give the same box while the profile lives. Both globals are needed again
    // after the engine has ended.
    ASSERT_EQ(eval("d = mcexp.AudioEngine:getDefaultProfile() mine = mcexp.AudioProfile:new() mine.name = 'mine' "
                   "d.maxInstances = 3 return rawequal(d, mcexp.AudioEngine:getDefaultProfile())"),
              "true");
    // Read from C++ to show that the script's write reached the engine's object and not a copy.
    EXPECT_EQ(AudioEngine::getDefaultProfile()->maxInstances, 3u);
    // The method's name is a Lua keyword, so it can only be reached by indexing with a string, and
    // the table has to be passed by hand as self.
    ASSERT_EQ(eval("mcexp.AudioEngine['end'](mcexp.AudioEngine) return true"), "true");
    EXPECT_EQ(eval("local ok, e = pcall(function() return d.maxInstances end) return e"),
              "test:1: invalid 'self' in function 'lua_get_AudioProfile_maxInstances'");
    EXPECT_EQ(eval("local ok = pcall(function() d.name = 'x' end) return ok"), "false");
    EXPECT_EQ(eval("return mine.name"), "mine");
    // The limit of 3 went with the old profile: the new one starts at 0 and has a box of its own.
    EXPECT_EQ(eval("local fresh = mcexp.AudioEngine:getDefaultProfile() return fresh.maxInstances .. ' ' .. tostring(rawequal(fresh, d))"),
              "0 false");
}

TEST_F(AudioScriptTest, FinishCallbackReachesTheScriptOnce)
{
    // Each call appends one entry, so the length of the table counts the calls and the entry shows
    // the arguments.
    const std::string id = eval("finished = {} id = mcexp.AudioEngine:play2d(beep) "
                                "mcexp.AudioEngine:setFinishCallback(id, function(i, path) finished[#finished + 1] = i .. ' ' .. path end) "
                                "return id");
    ASSERT_NE(id, "-1");
    // Mixing starts only once the sound is playing, so that the 0.1 s and 0.15 s below are
    // measured from its start.
    ASSERT_TRUE(started(std::stoi(id)));
    playFor(0.1);
    EXPECT_EQ(eval("return #finished"), "0") << "still playing";
    // Now 0.25 s have been mixed in total, past the 0.2 s of the beep, and the scheduler pass that
    // follows reports the end.
    playFor(0.15);
    EXPECT_EQ(eval("return #finished .. ': ' .. finished[1]"), "1: " + id + " " + eval("return beep"));
    EXPECT_EQ(eval("return mcexp.AudioEngine:getState(id)"), "-1") << "an ended instance is forgotten";
    // One more pass after the end must not call the script again.
    playFor(0.1);
    EXPECT_EQ(eval("return #finished"), "1");
}

TEST_F(AudioScriptTest, LoopingOrStoppedSoundsNeverFinish)
{
    // Both instances share one callback and one counter, so a call from either would show.
    const std::string ids = eval("finished = 0 local function f() finished = finished + 1 end "
                                 "looping = mcexp.AudioEngine:play2d(beep, true) stopped = mcexp.AudioEngine:play2d(beep) "
                                 "mcexp.AudioEngine:setFinishCallback(looping, f) mcexp.AudioEngine:setFinishCallback(stopped, f) "
                                 "return looping .. ' ' .. stopped");
    // Parsing stops at the first character that is no digit, so the first id can be read from the
    // whole text. The second starts after the blank.
    const int looping = std::stoi(ids), stopped = std::stoi(ids.substr(ids.find(' ') + 1));
    ASSERT_TRUE(started(looping));
    ASSERT_TRUE(started(stopped));
    ASSERT_EQ(eval("mcexp.AudioEngine:stop(stopped) return true"), "true");
    // Longer than the 0.2 s beep, so the looping instance has passed its end at least once and the
    // stopped one would have finished by now.
    playFor(0.3);
    EXPECT_EQ(eval("return finished"), "0");
    EXPECT_EQ(AudioEngine::getState(looping), AudioEngine::kAudioStatePlaying);
}

} // namespace
} // namespace mica::test
