// XMLHttpRequest and WebSocket as scripts use them, against the loopback test servers.
#include <gtest/gtest.h>

#include <string>

#include "core/base/PoolManager.h"
#include "scripting/LuaEngineSupport.h"
#include "scripting/LuaTestSupport.h"
#include "scripting/lua-bindings/manual/network/lua_web_socket.h"
#include "scripting/lua-bindings/manual/network/lua_xml_http_request.h"
#include "support/NetworkTestSupport.h"
#include "support/TestHttpServer.h"
#include "support/TestWebSocketServer.h"

namespace mica {
namespace {

using test::HttpRoute;
using test::TestHttpServer;
using test::TestWebSocketServer;

// Fixture that gives a test a Lua state with the network bindings and a global list named events.
// Handlers made by record() append to it, and the C++ side runs frames until the list has the
// expected length.
class ScriptNetworkTest : public test::LuaEngineTest {
protected:
    void SetUp() override
    {
        test::LuaEngineTest::SetUp();
        // Needs the Lua state, so it has to come after the base class has set up.
        register_network_module(L);
        // record(name) returns a handler that writes its argument as text: a string becomes
        // name[hello], an empty one name[], and a table of bytes name{97,0,98}. Text and binary
        // deliveries can thus be told apart in one comparison.
        run("events = {} function record(name) return function(e) "
            "events[#events + 1] = name .. (type(e) == 'table' and ('{' .. table.concat(e, ',') .. '}') or ('[' .. tostring(e) .. ']')) end end");
    }
    void TearDown() override
    {
        // Clears the globals while the Lua state still exists, so the native objects behind them
        // go first. Two collections are run because Lua calls an object's finalizer in one cycle
        // and frees its memory in a later one.
        run("ws = nil xhr = nil collectgarbage() collectgarbage()");
        test::LuaEngineTest::TearDown();
    }

    // The result comes back as text, which is why the tests compare with "nil", "false" or several
    // values joined in one string.
    std::string eval(const std::string& code) { return test::evalScript(L, code); }

    /// Runs frames until the Lua condition holds.
    bool waitFor(const std::string& condition, int timeoutMs = 10000)
    {
        // Compares with the text "true", so the condition must be a real comparison. A number or
        // string that Lua treats as true would wait until the timeout.
        return test::pumpUntil([&] { return eval("return " + condition) == "true"; }, timeoutMs);
    }

    void setGlobal(const char* name, const std::string& value)
    {
        // Takes the length from the string, so values with zero bytes reach the script whole.
        lua_pushlstring(L, value.data(), value.size());
        lua_setglobal(L, name);
    }

    /// Opens and sends a request with a recording handler; waits for its one event.
    void request(const std::string& method, const std::string& url, const std::string& setup = "",
                 const std::string& body = "")
    {
        // The address and body travel as globals rather than inside the script text, where quotes
        // or zero bytes would need escaping. The method and the setup are pasted in as code and
        // must be valid Lua.
        setGlobal("url", url);
        setGlobal("body", body);
        // The setup runs between open and send, because open itself may choose a response type
        // from the address and headers must be in place before sending.
        run("xhr = mc.XMLHttpRequest:new() xhr:registerScriptHandler(record('xhr')) xhr:open('" + method + "', url) " +
            setup + (body.empty() ? " xhr:send()" : " xhr:send(body)"));
        // Relies on an empty list at the start. A failed ASSERT returns from this helper alone,
        // and the test continues.
        ASSERT_TRUE(waitFor("#events == 1"));
    }
};

TEST_F(ScriptNetworkTest, GetAnswered)
{
    TestHttpServer server;
    server.route("/hello", HttpRoute{200, {"X-Test: yes"}, "hi"});
    request("GET", server.url("/hello"));
    // A header value is everything after the colon, with its leading blank and its carriage
    // return. The list of all headers puts a colon and a blank before that value, which is why
    // "X-Test:  yes" has two blanks there.
    const test::ScriptCase cases[] = {
        {"handler got the empty string", "return events[1]", "xhr[]"},
        {"state", "return xhr.readyState .. ' ' .. xhr.status .. ' ' .. xhr.statusText", "4 200 200 Test"},
        {"body", "return xhr.responseText .. ' ' .. xhr.response", "hi hi"},
        {"a header as received", "return xhr:getResponseHeader('X-Test')", " yes\r"},
        {"a missing header", "return xhr:getResponseHeader('X-Missing')", "nil"},
        {"all headers", "return (xhr:getAllResponseHeaders():find('X-Test:  yes\\r\\n', 1, true) ~= nil)", "true"},
    };
    test::expectScriptCases(L, cases, std::size(cases));
}

// A status line ending in CR CR LF leaves no carriage return in the status text.
TEST_F(ScriptNetworkTest, StatusTextWithoutItsLineEnd)
{
    TestHttpServer server;
    HttpRoute route{200, {}, "hi"};
    // With the server's own line end this sends "OK", CR, CR, LF. Removing the usual single
    // carriage return would leave one in the text.
    route.reason = "OK\r";
    server.route("/cr", route);
    request("GET", server.url("/cr"));
    EXPECT_EQ(eval("return '[' .. xhr.statusText .. '] ' .. xhr.status .. ' ' .. xhr.responseText"), "[200 OK] 200 hi");
}

TEST_F(ScriptNetworkTest, PostSendsBodyAndHeaders)
{
    TestHttpServer server;
    server.route("/post", HttpRoute{201, {}, "made"});
    // Sets the same header twice and then once in lower case. The two values under the same
    // spelling are expected as "a,b", without the third. The body is eight bytes with a zero in
    // the middle, hence the explicit length.
    request("POST", server.url("/post"),
            "xhr:setRequestHeader('X-A', 'a') xhr:setRequestHeader('X-A', 'b') xhr:setRequestHeader('x-a', 'c')",
            std::string("pay\0load", 8));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, std::string("pay\0load", 8));
    EXPECT_EQ(requests[0].header("X-A"), "a,b");
    // A status other than 200 is still an answer.
    EXPECT_EQ(eval("return xhr.readyState .. ' ' .. xhr.status .. ' ' .. xhr.responseText .. events[1]"), "4 201 madexhr[]");
}

// Method names are matched exactly: "Post" ends in an error with status 0, although the route
// would answer any method the client knows.
TEST_F(ScriptNetworkTest, ABodyOnlyForPostAndPut)
{
    TestHttpServer server;
    server.route("/any", HttpRoute{200, {}, ""});
    request("Post", server.url("/any"), "", "ignored");
    // A method in mixed case is not one the client knows: nothing is sent.
    EXPECT_EQ(eval("return events[1] .. xhr.status"), "xhr[error]0");
    EXPECT_TRUE(server.requests().empty());
}

// Every HTTP answer is the script's to see; only a missing answer is an error.
TEST_F(ScriptNetworkTest, ErrorsAndStatusesAreTold)
{
    TestHttpServer server;
    server.route("/empty", HttpRoute{204, {"X-E: 1"}, ""});
    server.route("/hello", HttpRoute{200, {}, "hi"});
    server.redirect("/old", server.url("/hello"));

    // Response type 1 asks for a table of byte values. The body of a 404 is delivered in that form
    // too, like that of a success.
    request("GET", server.url("/nothing-here"), "xhr.responseType = 1");
    EXPECT_EQ(eval("return events[1] .. xhr.readyState .. ' ' .. xhr.status .. ' ' .. xhr.statusText"), "xhr[]4 404 404 Test");
    EXPECT_EQ(eval("return type(xhr.response)"), "table");

    // The list has to be emptied before the next request: request() waits for exactly one event,
    // and the old one would satisfy it at once, before the new answer is there.
    run("events = {}");
    request("GET", server.url("/empty"));
    EXPECT_EQ(eval("return events[1] .. xhr.readyState .. ' ' .. xhr.status .. xhr:getResponseHeader('X-E')"), "xhr[]4 204 1\r");

    run("events = {}");
    request("GET", server.url("/old"));
    // The script sees the last answer of the chain: status and text are those of "/hello", with no
    // trace of the 302 before it.
    EXPECT_EQ(eval("return xhr.status .. ' ' .. xhr.statusText .. ' ' .. xhr.responseText"), "200 200 Test hi");

    run("events = {}");
    request("GET", "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/", "xhr.responseType = 1");
    EXPECT_EQ(eval("return events[1] .. xhr.readyState .. ' ' .. xhr.status .. '[' .. xhr.statusText .. ']'"),
              "xhr[error]4 0[]");
    // With byte tables requested, a failed transfer gives nil and not an empty table, so a script
    // can tell "no answer" from "empty answer".
    EXPECT_EQ(eval("return xhr.response"), "nil");

    // Only http and https reach the transfer.
    run("events = {}");
    request("GET", "file:///etc/hostname");
    EXPECT_EQ(eval("return events[1] .. xhr.status"), "xhr[error]0");
}

TEST_F(ScriptNetworkTest, TheScriptsTimeoutApplies)
{
    TestHttpServer server;
    HttpRoute stalled{200, {}, "late"};
    // The stall outlasts the ten seconds that waitFor() allows, so the event can arrive in time
    // only if the script's own 300 ms limit ends the request.
    stalled.stallMs = 30000;
    server.route("/stall", stalled);
    // Far below the client's own limits, which would outlast the wait below.
    request("GET", server.url("/stall"), "xhr.timeout = 300");
    // Reads as status 0 followed by the timeout 300, which keeps its value after the failure.
    EXPECT_EQ(eval("return events[1] .. xhr.status .. xhr.timeout"), "xhr[error]0300");
}

TEST_F(ScriptNetworkTest, ByteTablesAndTheirCap)
{
    TestHttpServer server;
    // The two bytes are 0 and 255, the ends of the range: a zero must not end the data, and the
    // high byte must not come back negative.
    server.route("/bytes", HttpRoute{200, {}, std::string("\x00\xff", 2)});
    server.route("/big", HttpRoute{200, {}, std::string(64, 'x')});
    request("GET", server.url("/bytes"), "xhr.responseType = 1");
    EXPECT_EQ(eval("local r = xhr.response return #r .. ' ' .. r[1] .. ' ' .. r[2]"), "2 0 255");

    // Set after the first request, which ran under the normal limit. The 64 bytes of "/big" pass
    // the cap of 16, and the script gets nil, not the first 16 bytes.
    test::ScopedSetting cap("network.max_response_bytes", "16");
    run("events = {}");
    request("GET", server.url("/big"), "xhr.responseType = 1");
    EXPECT_EQ(eval("return events[1] .. tostring(xhr.response)"), "xhr[error]nil");
}

TEST_F(ScriptNetworkTest, InjectedHeadersAreRefused)
{
    TestHttpServer server;
    server.route("/h", HttpRoute{200, {}, ""});
    // The zero bytes are put in from C++ with explicit lengths: six for the name, three for the
    // value.
    setGlobal("nulName", std::string("X-N\0ul", 6));
    setGlobal("nulValue", std::string("v\0w", 3));
    run("xhr = mc.XMLHttpRequest:new()");
    // The parentheses around pcall keep its first result alone, so "false" means that the setter
    // raised an error. The last case shows that the unusual but permitted characters of a header
    // name are still accepted.
    const test::ScriptCase cases[] = {
        {"CR LF in the value", "return (pcall(xhr.setRequestHeader, xhr, 'X-A', 'v\\r\\nEvil: 1'))", "false"},
        {"LF alone", "return (pcall(xhr.setRequestHeader, xhr, 'X-A', 'v\\nEvil: 1'))", "false"},
        {"NUL in the value", "return (pcall(xhr.setRequestHeader, xhr, 'X-A', nulValue))", "false"},
        {"NUL in the name", "return (pcall(xhr.setRequestHeader, xhr, nulName, 'v'))", "false"},
        {"a blank in the name", "return (pcall(xhr.setRequestHeader, xhr, 'Bad Name', 'v'))", "false"},
        {"a colon in the name", "return (pcall(xhr.setRequestHeader, xhr, 'Evil: 1\\r\\nX', 'v'))", "false"},
        {"an empty name", "return (pcall(xhr.setRequestHeader, xhr, '', 'v'))", "false"},
        {"a token name", "return (pcall(xhr.setRequestHeader, xhr, 'X-Ok_1.~', 'fine value'))", "true"},
    };
    test::expectScriptCases(L, cases, std::size(cases));
    setGlobal("url", server.url("/h"));
    // Sends the very object that refused seven headers, to show that none of them left a trace and
    // that the accepted one survives both the refusals and the later open.
    run("xhr:registerScriptHandler(record('xhr')) xhr:open('GET', url) xhr:send()");
    ASSERT_TRUE(waitFor("#events == 1"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].hasHeader("Evil"));
    EXPECT_EQ(requests[0].header("X-Ok_1.~"), "fine value");
}

TEST_F(ScriptNetworkTest, AbortedRequestIsNotReported)
{
    TestHttpServer server;
    HttpRoute slow{200, {}, "x"};
    slow.stallMs = 200;
    server.route("/slow", slow);
    setGlobal("url", server.url("/slow"));
    // Send and abort run in one script, so no frame passes between them and the answer cannot have
    // been delivered before the abort.
    run("xhr = mc.XMLHttpRequest:new() xhr:registerScriptHandler(record('xhr')) xhr:open('GET', url) xhr:send() xhr:abort()");
    // The server still receives the aborted request: abort silences the answer and does not have
    // to stop the transfer.
    ASSERT_TRUE(test::pumpUntil([&] { return server.requests().size() == 1; }, 10000));
    // Runs well past the 200 ms stall, so that an answer delivered by mistake would be in the list
    // by now.
    test::pumpFor(1000);
    EXPECT_EQ(eval("return #events .. ' ' .. xhr.readyState"), "0 0");
}

TEST_F(ScriptNetworkTest, RequestArgumentsAndOpen)
{
    // "41" is response type 4 followed by ready state 1. The type is chosen only when the address
    // ends in ".json" with something before it, so a query or a bare ".json" leaves it at 0. The
    // setter is fetched from the metatable because an assignment cannot pass the wrong number of
    // arguments.
    const test::ScriptCase cases[] = {
        {"new takes nothing", "return select(2, pcall(mc.XMLHttpRequest.new, mc.XMLHttpRequest, 1))",
         "XMLHttpRequest has wrong number of arguments: 1, was expecting 0 \n"},
        {"open needs two", "local x = mc.XMLHttpRequest:new() return select(2, pcall(x.open, x, 'GET'))",
         "'open' function of XMLHttpRequest wrong number of arguments: 1, was expecting 2\n"},
        {"a json URL", "local x = mc.XMLHttpRequest:new() x:open('GET', 'http://h/a.json') return x.responseType .. x.readyState", "41"},
        {"json followed by a query", "local x = mc.XMLHttpRequest:new() x:open('GET', 'http://h/a.json?q') return x.responseType", "0"},
        {"only .json", "local x = mc.XMLHttpRequest:new() x:open('GET', '.json') return x.responseType", "0"},
        {"setter count", "local x = mc.XMLHttpRequest:new() return select(2, pcall(getmetatable(x)['.set'].timeout, x))",
         "'setTimeout' function of XMLHttpRequest wrong number of arguments: 0, was expecting 1\n"},
        {"a node is not a request", "return (pcall(mc.XMLHttpRequest.open, mc.Node:create(), 'GET', 'x'))", "false"},
        {"getResponseHeader count", "local x = mc.XMLHttpRequest:new() return select(2, pcall(x.getResponseHeader, x))",
         "'getResponseHeader' function of XMLHttpRequest wrong number of arguments: 0, was expecting 1\n"},
    };
    test::expectScriptCases(L, cases, std::size(cases));
}

// The first transfer has finished, but without a new open the object does not accept another send.
TEST_F(ScriptNetworkTest, SendingTwiceIsAnError)
{
    TestHttpServer server;
    server.route("/once", HttpRoute{200, {}, "1"});
    request("GET", server.url("/once"));
    EXPECT_EQ(eval("return (pcall(xhr.send, xhr))"), "false");
}

// Feeds header lines straight to the parser, without Lua or a server. The lines come without their
// line feed, as they are after splitting at it.
TEST(XmlHttpRequestHeaderLines, StatusTextAndHeaders)
{
    struct Case {
        const char* line;
        const char* statusText;
    };
    // The text is what follows the first blank, less all trailing carriage returns. The fourth
    // line has a colon and must still be read as a status line, and the fifth has no blank and so
    // gives no text.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r", "200 OK"},
        {"HTTP/1.1 404 Not Found\r", "404 Not Found"},
        {"HTTP/1.1 200 OK\r\r", "200 OK"},
        {"HTTP/2 500 Internal: Server Error", "500 Internal: Server Error"},
        {"HTTP/1.0", ""},
    };
    for (const Case& c : cases) {
        auto* request = new LuaMinXmlHttpRequest();
        request->_gotHeader(c.line);
        EXPECT_EQ(request->m_statusText, c.statusText) << c.line;
        EXPECT_TRUE(request->getHttpHeader().empty()) << c.line;
        request->release();
    }
    auto* request = new LuaMinXmlHttpRequest();
    request->_gotHeader("Content-Type: text/html\r");
    request->_gotHeader("Content-Type: text/plain\r");
    // The later of two equal response headers replaces the earlier one, unlike request headers,
    // which are joined with a comma.
    EXPECT_EQ(request->getHttpHeader()["Content-Type"], " text/plain\r");
    request->release();
}

// --- WebSocket ---

class ScriptWebSocketTest : public ScriptNetworkTest {
protected:
    // The creator is a Lua expression that can use the global url, so tests can try other ways of
    // making a socket with the same handlers.
    void openSocket(const std::string& url, const std::string& creator = "mc.WebSocket:create(url)")
    {
        setGlobal("url", url);
        // Handler kinds run from 0 to 4 while Lua arrays start at 1, hence n + 1. Registering in
        // the same script as the creation means that no frame passes in between, so the open event
        // is not missed.
        run("ws = " + creator + " for n = 0, 4 do ws:registerScriptHandler(record(({'open', 'message', 'close', 'error', 'other'})[n + 1]), n) end");
    }
};

TEST_F(ScriptWebSocketTest, MessagesBothWays)
{
    TestWebSocketServer server;
    server.setEcho(true);
    openSocket(server.url());
    // No frame has run since the socket was made, so it is still connecting.
    EXPECT_EQ(eval("return ws:getReadyState()"), "0");
    ASSERT_TRUE(waitFor("#events == 1"));
    EXPECT_EQ(eval("return events[1] .. ws:getReadyState()"), "open[]1");

    run("events = {} ws:sendString('hello')");
    ASSERT_TRUE(waitFor("#events == 1"));
    EXPECT_EQ(eval("return events[1]"), "message[hello]");

    // A zero byte makes it a binary message, which comes back as byte values.
    run("events = {} ws:sendString('a\\0b')");
    ASSERT_TRUE(waitFor("#events == 1"));
    EXPECT_EQ(eval("return events[1]"), "message{97,0,98}");
    // What the server received, not what came back: the opcodes 1 for text and 2 for binary show
    // that the kind was chosen when sending.
    const auto messages = server.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].opcode, 1);
    EXPECT_EQ(messages[1].opcode, 2);

    run("events = {}");
    // These bytes contain no zero, yet they arrive as a table: on receipt the frame's opcode
    // decides, not the content.
    server.sendMessage(2, std::string("\x01\xff", 2));
    ASSERT_TRUE(waitFor("#events == 1"));
    EXPECT_EQ(eval("return events[1]"), "message{1,255}");
}

TEST_F(ScriptWebSocketTest, CloseNotifiesInsideTheCallOnce)
{
    TestWebSocketServer server;
    openSocket(server.url());
    ASSERT_TRUE(waitFor("#events == 1"));
    // The expected text is four results in a row: 1 event seen right after the first close, still
    // 1 after the second, the event itself, and ready state 3.
    EXPECT_EQ(eval("events = {} ws:close() local inside = #events ws:close() return inside .. #events .. events[1] .. ws:getReadyState()"),
              "11close[]3");
    // Sends after the close are ignored.
    EXPECT_EQ(eval("ws:sendString('late') return 'ok'"), "ok");
}

TEST_F(ScriptWebSocketTest, ConnectionErrorsReachTheErrorHandler)
{
    openSocket("ws://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/");
    // A failed connection gives two events, and their order matters: the error comes first, then
    // the close that a script may use for cleaning up.
    ASSERT_TRUE(waitFor("#events == 2"));
    EXPECT_EQ(eval("return events[1] .. events[2]"), "error[]close[]");
}

TEST_F(ScriptWebSocketTest, MessagesPastTheCapFailTheConnection)
{
    // Set before the socket is made. The message of 32 bytes passes the cap of 8, and the script
    // is told of an error and a close but gets no part of the message.
    test::ScopedSetting cap("network.max_websocket_message_bytes", "8");
    TestWebSocketServer server;
    openSocket(server.url());
    ASSERT_TRUE(waitFor("#events == 1"));
    run("events = {}");
    server.sendMessage(2, std::string(32, '\x07'));
    ASSERT_TRUE(waitFor("#events == 2"));
    EXPECT_EQ(eval("return events[1] .. events[2]"), "error[]close[]");
}

TEST_F(ScriptWebSocketTest, ProtocolsFromAnArray)
{
    TestWebSocketServer server;
    // The array holds a string and a node. The node is no protocol name and is skipped, so the
    // header line must end right after "chat".
    openSocket(server.url(), "mc.WebSocket:createByProtocolArray(url, (function() local a = MCArray:create() "
                             "a:addObject(MCString:create('chat')) a:addObject(mc.Node:create()) return a end)())");
    ASSERT_TRUE(waitFor("#events == 1"));
    EXPECT_NE(server.requestHead().find("Sec-WebSocket-Protocol: chat\r\n"), std::string::npos);
    // Closing notifies inside the call, so this event lands in the old list, which is emptied
    // before the second socket opens. A nil array then means that no protocols are asked for.
    run("ws:close() ws = nil collectgarbage()");

    TestWebSocketServer second;
    run("events = {}");
    openSocket(second.url(), "mc.WebSocket:createByProtocolArray(url, nil)");
    ASSERT_TRUE(waitFor("#events == 1"));
    EXPECT_EQ(eval("return events[1]"), "open[]");
}

// Dropping a socket differs from closing it: its handlers stay silent, and the frames run
// afterwards would show a late event.
TEST_F(ScriptWebSocketTest, CollectedSocketsCloseWithoutNotifying)
{
    TestWebSocketServer server;
    openSocket(server.url());
    ASSERT_TRUE(waitFor("#events == 1"));
    run("events = {} ws = nil collectgarbage() collectgarbage()");
    test::pumpFor(200);
    EXPECT_EQ(eval("return #events"), "0");
}

// The handler drops the last reference to its own socket and collects it: the socket lives until
// the delivery has ended.
TEST_F(ScriptWebSocketTest, CollectedDuringItsOwnNotification)
{
    TestWebSocketServer server;
    openSocket(server.url());
    ASSERT_TRUE(waitFor("#events == 1"));
    // Replaces the recording handler in slot 1. The open event already sits at position 1, so "got
    // bye2" means the message came second and the collection added no close event.
    run("ws:registerScriptHandler(function(m) events[#events + 1] = 'got ' .. m ws = nil collectgarbage() collectgarbage() end, 1)");
    server.sendMessage(1, "bye");
    ASSERT_TRUE(waitFor("#events == 2"));
    test::pumpFor(200);
    EXPECT_EQ(eval("return events[2] .. #events"), "got bye2");

    TestWebSocketServer closing;
    run("events = {}");
    openSocket(closing.url());
    ASSERT_TRUE(waitFor("#events == 1"));
    // The same for slot 2, with the close coming from the server's side. A second notification
    // would make the count 3.
    run("ws:registerScriptHandler(function() events[#events + 1] = 'closed' ws = nil collectgarbage() collectgarbage() end, 2)");
    closing.dropClient();
    ASSERT_TRUE(waitFor("#events == 2"));
    test::pumpFor(200);
    EXPECT_EQ(eval("return events[2] .. #events"), "closed2");
}

TEST_F(ScriptWebSocketTest, SocketArguments)
{
    // The pattern cuts an error message down to its first line, leaving out the details that
    // follow. The sockets made here get no frames to connect in, since argument checks happen
    // inside the call. A huge number is accepted as a slot, while NaN is refused when registering
    // and ignored when removing.
    const test::ScriptCase cases[] = {
        {"create needs a URL", "return (select(2, pcall(mc.WebSocket.create, mc.WebSocket)):match('^[^\\n]*'))",
         "error in function 'create'."},
        {"create takes nothing more", "return (pcall(mc.WebSocket.create, mc.WebSocket, 'ws://127.0.0.1:1/', 2))", "false"},
        {"a nil socket's state", "return mc.WebSocket.getReadyState(nil)", "-1"},
        {"a nil socket closes nothing", "mc.WebSocket.close(nil) return 'ok'", "ok"},
        {"a handler must be a function",
         "local w = mc.WebSocket:create('ws://127.0.0.1:1/') return (select(2, pcall(w.registerScriptHandler, w, 'x', 1)):match('^[^\\n]*'))",
         "error in function 'registerScriptHandler'."},
        {"any slot is accepted", "local w = mc.WebSocket:create('ws://127.0.0.1:1/') w:registerScriptHandler(print, 1e300) "
                                 "w:unregisterScriptHandler(0/0) return 'ok'",
         "ok"},
        {"a NaN kind is no slot, not the open handler's",
         "local w = mc.WebSocket:create('ws://127.0.0.1:1/') return (select(2, pcall(w.registerScriptHandler, w, print, 0/0)):match('argument #3 is NaN'))",
         "argument #3 is NaN"},
        {"a node is not a socket", "return (pcall(mc.WebSocket.sendString, mc.Node:create(), 'x'))", "false"},
    };
    test::expectScriptCases(L, cases, std::size(cases));
}

} // namespace
} // namespace mica
