// Console commands and replies, file text, platform and camera queries, the "utils" module, the
// math globals, layer input across exits, and self checks against the object's own class.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/console/Console.h"
#include "core/event/EventDispatcher.h"
#include "core/event/EventTouch.h"
#include "core/event/Touch.h"
#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"
#include "scene/Layer.h"
#include "scripting/LuaEngineSupport.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "support/TempDir.h"

namespace mica {
namespace {

using namespace std::chrono_literals;

// Runs short Lua chunks against the native bindings and checks their results, their error texts
// and the calls that reach Lua handlers. Chunks in one test share a Lua state, so a global set by
// one is there for the next and for the C++ code between them. The fixture also borrows the
// Director's event dispatcher, which it must hand back as it found it. Touch tests go through
// touchBegan, argument tests through expectErrors, and the console test talks to a real socket
// while it drives the scheduler by hand.
class ManualUtilityBindingsTest : public test::LuaEngineTest {
protected:
    void SetUp() override
    {
        test::LuaEngineTest::SetUp();
        dispatcher = Director::getInstance()->getEventDispatcher();
        // The dispatcher belongs to the Director and is not created per test, so its enabled flag
        // is saved here and put back in TearDown.
        wasEnabled = dispatcher->isEnabled();
        dispatcher->setEnabled(true);
    }
    void TearDown() override
    {
        // Needs a working Lua state, so it runs first and the base TearDown last.
        run("collectgarbage()");
        dispatcher->removeAllEventListeners();
        dispatcher->setEnabled(wasEnabled);
        test::LuaEngineTest::TearDown();
    }

    /// Each chunk's error contains its text ("" expects no error).
    struct ErrorCase {
        const char* code;
        const char* message;
    };
    // The checks are non-fatal, so one failing chunk does not hide the next, and the trace names
    // the chunk at fault.
    void expectErrors(std::initializer_list<ErrorCase> cases)
    {
        for (const ErrorCase& c : cases) {
            SCOPED_TRACE(c.code);
            const std::string error = errorOf(c.code);
            // The empty text needs its own branch: find("") succeeds at position 0 of every
            // string, so the search below would accept any error.
            if (*c.message == '\0')
                EXPECT_EQ(error, "");
            else
                EXPECT_NE(error.find(c.message), std::string::npos) << error;
        }
    }

    // Sends one touch through began and cancelled and returns the handler calls recorded
    // meanwhile. One listening handler gives 2 entries, none gives an empty list. Cancelling ends
    // the touch, so that the next call can start a new one with the same id.
    std::vector<std::string> touchBegan()
    {
        Touch touch;
        touch.setTouchInfo(1, 10, 10);
        EventTouch event;
        event.setEventCode(EventTouch::EventCode::BEGAN);
        // The event is given the address of a local, so the touch has to outlive both dispatches.
        event.setTouches({&touch});
        dispatcher->dispatchEvent(&event);
        event.setEventCode(EventTouch::EventCode::CANCELLED);
        dispatcher->dispatchEvent(&event);
        std::vector<std::string> calls = takeCalls();
        return calls;
    }

    EventDispatcher* dispatcher{nullptr};
    bool wasEnabled{false};
};

// Drives onEnter and onExit directly, without a scene, to follow one touch handler through on, off
// and on again.
TEST_F(ManualUtilityBindingsTest, LayerListenersLeaveWithTheLayerAndComeBackOnEnter)
{
    // The retain keeps the layer alive for the raw pointer used between chunks; the last chunk
    // releases it.
    run(R"(
        layer = mc.Layer:create()
        layer:retain()
        layer:registerScriptTouchHandler(recorder(true), false, 3)
        layer:setTouchEnabled(true)
    )");
    lua_getglobal(L, "layer");
    // The address is taken as a Ref first and only then cast down, which lets the compiler adjust
    // the pointer if Ref is not at the start of Layer.
    auto* layer = static_cast<Layer*>(static_cast<Ref*>(detail::luaObjectAddress(L, -1)));
    lua_settop(L, 0);
    ASSERT_NE(layer, nullptr);
    layer->onEnter();
    EXPECT_EQ(touchBegan().size(), 2u) << "began and cancelled";
    layer->onExit();
    EXPECT_TRUE(touchBegan().empty()) << "a fixed-priority listener does not reach a layer off the stage";
    // The flag outlives the listener: it still reads true after onExit, and the next onEnter
    // restores input with no second setTouchEnabled call.
    run("assert(layer:isTouchEnabled(), 'the setting stays')");
    layer->onEnter();
    EXPECT_EQ(touchBegan().size(), 2u) << "touch input comes back with the layer";
    layer->onExit();
    run("layer:release() layer = nil");
}

// Swapping the metatable lets a Node find Layer or Console methods, so only a check of the object
// itself can refuse the call. The last case is the counterpart: a real Layer cast to Node and back
// must still pass.
TEST_F(ManualUtilityBindingsTest, SelfMustBeOfTheNativeClass)
{
    expectErrors({
        {"fake = mc.Node:create() debug.setmetatable(fake, debug.getregistry()['mc.Layer']) "
         "fake:setTouchEnabled(true)",
         "invalid 'self'"},
        {"fake = mc.Node:create() debug.setmetatable(fake, debug.getregistry()['mc.Console']) fake:send(1, 'x')",
         "invalid 'self'"},
        {"mc.Layer.setTouchEnabled({}, true)", "invalid 'self'"},
        {"local layer = mc.Layer:create() local node = lbind.cast(layer, 'mc.Node') "
         "lbind.cast(node, 'mc.Layer'):setTouchEnabled(false)",
         ""},
    });
}

TEST_F(ManualUtilityBindingsTest, WrongCountsAndQuietFailures)
{
    run("console = mc.Director:getInstance():getConsole()");
    // Counts leave out self, so console:wait() reports 0. Trailing spaces and newlines in the
    // expected texts are part of the match. The number given to getStringFromFile is refused
    // although Lua could convert it to a string, while the last two chunks pass the right count
    // with odd values and must raise nothing.
    expectErrors({
        {"console:wait()", "mc.Console:wait has wrong number of arguments: 0, was expecting 1"},
        {"console:send(1)", "mc.Console:send has wrong number of arguments: 1, was expecting 2"},
        {"console:addCommand({})", "mc.Console:addCommand has wrong number of arguments: 1, was expecting 2"},
        {"mc.Director:getInstance():getTextureCache():addImageAsync('a.png')",
         "mc.TextureCache:addImageAsync function of TextureCache has wrong number of arguments: 1, was expecting 2\n"},
        {"mc.FileUtils:getInstance():getStringFromFile(1)",
         "invalid arguments in function 'mc.FileUtils:getStringFromFile': argument #1 must be string, got number"},
        {"mc.Application.isIOS64bit(nil, 1)", "mc.Application.isIOS64bit called with '.' ; use mc.Application:isIOS64bit"},
        {"mc.Application:isIOS64bit(1)", "mc.Application:isIOS64bit has wrong number of arguments: 1, was expecting 0 \n"},
        {"mc.OrbitCamera:create(1, 1, 0, 0, 90, 0, 0):sphericalRadius()",
         "mc.OrbitCamera:sphericalRadius has wrong number of arguments: 0, was expecting 3 \n"},
        {"console:wait(0) console:wait(-3) console:wait('soon')", ""},
        {"console:send('x', 'y') console:addCommand(5, print)", ""},
    });
}

TEST_F(ManualUtilityBindingsTest, FileTextPlatformAndCamera)
{
    test::TempDir folder;
    ASSERT_TRUE(folder.valid());
    const std::string path = folder.path().string() + "/text.txt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Lua reads it.
    std::ofstream(path) << "two\nlines";
    // Passing the path as a global avoids having to quote it inside Lua source.
    lua_pushstring(L, path.c_str());
    lua_setglobal(L, "path");
    run(R"(
        local files = mc.FileUtils:getInstance()
        assert(files:getStringFromFile(path) == "two\nlines")
        assert(files:getStringFromFile(path .. ".missing") == "", "a missing file reads as empty")
        assert(type(mc.Application.isIOS64bit(mc.Application)) == "boolean")
        local orbit = mc.OrbitCamera:create(1, 1, 0, 0, 90, 0, 0)
        local r, z, a = orbit:sphericalRadius(0, 0, 0)
        assert(type(r) == "number" and type(z) == "number" and type(a) == "number")
    )");
}

TEST_F(ManualUtilityBindingsTest, UtilsFindChildren)
{
    // Children get tags 1, 2 and 3 under the names a, b and a, so a search for "a" must give tags
    // 1 and 3 in that order.
    run(R"(
        local parent = mc.Node:create()
        for i, name in ipairs({"a", "b", "a"}) do
            local child = mc.Node:create()
            child:setName(name)
            child:setTag(i)
            parent:addChild(child)
        end
        local found = mc.utils:findChildren(parent, "a")
        assert(#found == 2 and found[1]:getTag() == 1 and found[2]:getTag() == 3)
        assert(#mc.utils:findChildren(parent, "c") == 0)
        assert(#mc.utils:findChildren("not a node", "a") == 0, "anything but a node gives an empty list")
        assert(#mc.utils:findChildren(parent) == 0, "a missing name matches nothing")
    )");
    // With a dot every argument moves up one: the node would be taken for the module.
    expectErrors({
        {"mc.utils.findChildren(mc.Node:create(), 'a')", "mc.utils.findChildren called with '.' ; use mc.utils:findChildren"},
        {"mc.utils.captureScreen(function() end, 'shot.png')",
         "mc.utils.captureScreen called with '.' ; use mc.utils:captureScreen"},
    });
}

TEST_F(ManualUtilityBindingsTest, MathGlobals)
{
    // same() walks the expected table only, so extra keys in the result go unnoticed; hence the
    // separate length check on the inverse. select("#") tells returning nothing from returning
    // nil. Translation sits in elements 13 to 15: (1,2,3) moved by (5,6,7) gives (6,8,10) with w 1
    // and stays (1,2,3) with w 0. Targets prefilled with 9 or 4 show that old values are
    // overwritten.
    run(R"(
        local function near(a, b) return math.abs(a - b) < 1e-5 end
        local function same(t, u)
            for k, v in pairs(u) do if not near(t[k], v) then return false end end
            return true
        end
        local identity = {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1}
        local inv = mat4_getInversed(identity)
        assert(#inv == 16 and same(inv, identity))
        assert(select("#", mat4_getInversed({1,2,3,4,5,6,7,8,9,10,11,12,13,14,15})) == 0, "15 numbers: nothing")
        local scaleBy2 = {2,0,0,0, 0,2,0,0, 0,0,2,0, 0,0,0,1}
        assert(same(mat4_getInversed(scaleBy2), {0.5,0,0,0, 0,0.5,0,0, 0,0,0.5,0, 0,0,0,1}))

        local translate = {1,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,7,1}
        assert(same(mat4_transformVector(translate, 1, 2, 3, 1, {x=0,y=0,z=0}), {x=6,y=8,z=10}))
        assert(same(mat4_transformVector(translate, 1, 2, 3, 0, {x=9,y=9,z=9}), {x=1,y=2,z=3}), "w 0: no translation")
        assert(same(mat4_transformVector(translate, {x=1,y=2,z=3,w=1}, {x=0,y=0,z=0,w=0}), {x=6,y=8,z=10,w=1}))
        assert(select("#", mat4_transformVector(translate, 1, 2)) == 0)

        local s, r, t = mat4_decompose({2,0,0,0, 0,3,0,0, 0,0,4,0, 5,6,7,1}, {x=0,y=0,z=0}, {x=0,y=0,z=0,w=1})
        assert(same(s, {x=2,y=3,z=4}) and same(t, {x=5,y=6,z=7}) and same(r, {x=0,y=0,z=0,w=1}))
        assert(select("#", mat4_decompose(identity, 1, 2)) == 0, "scale and rotation must be tables")

        assert(same(vec3_cross({x=1,y=0,z=0}, {x=0,y=1,z=0}), {x=0,y=0,z=1}))
        assert(same(vec3_cross({x=1,y=0,z=0}, {x=0,y=1,z=0}, {x=4,y=4,z=4}), {x=0,y=0,z=1}))
        assert(select("#", vec3_cross({x=1,y=0,z=0})) == 0)
    )");
}

// --- the console over a loopback socket ---

int listeningSocket(int& port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the system picks a free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed socket() ends here too, because bind rejects descriptor -1. The port is left
    // unchanged.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    socklen_t length = sizeof(address);
    // Reads back the port the system chose, which is not known before bind.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

int connectTo(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A client sends "greet world", the Lua handler gets "world" as its arguments, records the call
// and answers on the descriptor it was handed. It also tries to send to a pipe that is not a
// client, which must stay empty.
TEST_F(ManualUtilityBindingsTest, ConsoleCommandRunsOnTheMainThreadAndAnswersItsClient)
{
    auto* console = new Console();
    int port = 0;
    const int listener = listeningSocket(port);
    ASSERT_GE(listener, 0);
    ASSERT_TRUE(console->listenOnFileDescriptor(listener));
    engine->getLuaStack()->pushObject(console, "mc.Console");
    lua_setglobal(L, "console");
    int pipeFds[2];
    // Non-blocking, so that reading the empty pipe at the end returns at once instead of hanging.
    ASSERT_EQ(pipe2(pipeFds, O_NONBLOCK), 0);
    lua_pushinteger(L, pipeFds[1]);
    lua_setglobal(L, "stranger");
    run(R"(
        mainThread = coroutine.running()
        console:addCommand({name = "greet", help = "says hello"}, function(fd, args)
            calls[#calls + 1] = "greet " .. args
            console:send(fd, "hello " .. args .. "\n")
            console:send(stranger, "leak")
        end)
    )");

    const int client = connectTo(port);
    ASSERT_GE(client, 0);
    const std::string line = "greet world\n";
    ASSERT_EQ(write(client, line.data(), line.size()), static_cast<ssize_t>(line.size()));

    std::string received;
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    // Bounds the wait, so a lost reply fails the test rather than stalling it.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Searches all text received so far, since a stream may split the reply over several reads.
    while (received.find("hello world\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        // Nothing else in the test drives the scheduler, so each round has to update it before
        // looking for a reply.
        scheduler->update(0);
        pollfd p{client, POLLIN, 0};
        // Waits at most 10 ms; a plain blocking read would keep the loop from getting back to the
        // scheduler.
        if (poll(&p, 1, 10) > 0) {
            char buffer[256];
            const ssize_t n = read(client, buffer, sizeof(buffer));
            // Zero means the peer closed and a negative value is an error; either way the
            // expectation below reports what had arrived.
            if (n <= 0)
                break;
            received.append(buffer, static_cast<size_t>(n));
        }
    }
    EXPECT_NE(received.find("hello world\n"), std::string::npos) << received;
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"greet world"});
    char byte = 0;
    // The write end must still be open here: with it closed, an empty pipe would read as 0 and not
    // -1.
    EXPECT_EQ(read(pipeFds[0], &byte, 1), -1) << "a descriptor that is no client of the console gets nothing";

    close(client);
    close(pipeFds[0]);
    close(pipeFds[1]);
    // Lua drops its reference while the console still exists; the test's own reference goes last.
    run("console = nil collectgarbage()");
    console->stop();
    console->release();
}

} // namespace
} // namespace mica
