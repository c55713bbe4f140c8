// Also built on its own under ThreadSanitizer (see tests/CMakeLists.txt): keep it free of the
// engine beyond the WebSocket client and the Scheduler.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "core/frame/ProcessExit.h"
#include "network/CurlSupport.h"
#include "network/MainThread.h"
#include "network/WebSocket.h"
#include "network/WsThreadHelper.h"
#include "support/NetworkTestSupport.h"
#include "support/RefLeakCheck.h"
#include "support/TestHttpServer.h"
#include "support/TestWebSocketServer.h"

namespace mica::network {
namespace {

using test::TestWebSocketServer;

/// Records each callback with the number of the frame it ran in.
class RecordingDelegate : public WebSocket::Delegate {
public:
    // Keeps its own copy of the payload, so a test can compare the bytes long after the callback
    // has returned.
    struct Event {
        explicit Event(std::string kind) : kind(std::move(kind)) {}
        std::string kind;
        int frame{0};
        std::string bytes;
        bool binary{false};
        // Tells whether the byte just past the payload was NUL. The payload may hold NULs of its
        // own, so this is recorded apart from the bytes.
        bool nulAfterBytes{false};
    };

    void onOpen(WebSocket*) override { add(Event("open")); }
    void onMessage(WebSocket*, const WebSocket::Data& data) override
    {
        Event e("message");
        // The explicit length keeps embedded NULs. Reading up to the first NUL would cut
        // "hi\0there" down to two bytes.
        e.bytes.assign(data.bytes, static_cast<size_t>(data.len));
        e.binary = data.isBinary;
        // Reads index len, one past the payload, so the client's buffer must hold at least len + 1
        // bytes for text and binary alike.
        e.nulAfterBytes = data.bytes[data.len] == '\0';
        add(e);
        // Runs last, after the event is stored. A hook that destroys the socket therefore leaves
        // the message on record, followed by the "close" that its destruction brings.
        if (onMessageHook)
            onMessageHook();
    }
    void onClose(WebSocket*) override { add(Event("close")); }
    void onError(WebSocket*, const WebSocket::ErrorCode& error) override
    {
        EXPECT_EQ(error, WebSocket::ErrorCode::CONNECTION_FAILURE);
        add(Event("error"));
    }

    // Counts since the events were last cleared. waitFor() polls this while it pumps frames.
    int count(const std::string& kind) const
    {
        int n = 0;
        for (const Event& e : events)
            n += e.kind == kind;
        return n;
    }
    // Lists the kinds in order of arrival. Comparing the whole list catches a missing, an extra
    // and a misplaced callback in one check.
    std::vector<std::string> kinds() const
    {
        std::vector<std::string> result;
        for (const Event& e : events)
            result.push_back(e.kind);
        return result;
    }

    std::vector<Event> events;
    std::function<void()> onMessageHook;
    // Advanced by the update that SetUp() schedules. Two events with the same number were
    // delivered in the same frame.
    int frame{0};
    // Taken when the fixture is built, on the thread that runs the test and pumps the frames.
    std::thread::id mainThread{std::this_thread::get_id()};

private:
    // Each callback ends up here, so the check of the calling thread covers them all. The frame is
    // stamped here too, which is why the callbacks leave it at 0.
    void add(Event e)
    {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        e.frame = frame;
        events.push_back(e);
    }
};

// The delegate is a member while the sockets are locals of the test bodies. They are destroyed
// first, so a "close" sent from a socket's destructor still finds a live delegate.
class WebSocketTest : public test::RefLeakCheck {
protected:
    void SetUp() override
    {
        // Called before the base class sets up, so whatever this first call creates already exists
        // when the leak check begins.
        test::networkMainScheduler();
        RefLeakCheck::SetUp();
        // Frames are counted by a per-frame update that runs before the sockets' own.
        test::networkMainScheduler()->schedulePerFrame([this](float) { ++delegate.frame; }, this, -1, false);
    }
    void TearDown() override
    {
        // The scheduled lambda captures this fixture, so it has to be removed before the fixture
        // goes away.
        test::networkMainScheduler()->unscheduleUpdate(this);
        RefLeakCheck::TearDown();
    }

    // Returns as soon as init() has started the connection, so the caller must wait for "open"
    // before it relies on sending. EXPECT is used because a gtest ASSERT cannot stand in a
    // function that returns a value.
    std::unique_ptr<WebSocket> open(const std::string& url, const std::vector<std::string>* protocols = nullptr)
    {
        auto ws = std::make_unique<WebSocket>();
        EXPECT_TRUE(ws->init(delegate, url, protocols));
        return ws;
    }
    // The count is a running total, not the number of new events. Waiting for a second "message"
    // needs count 2, since 1 is already met.
    bool waitFor(const std::string& kind, int count = 1)
    {
        return test::pumpUntil([&] { return delegate.count(kind) >= count; });
    }

    RecordingDelegate delegate;
};

TEST(WebSocketUrlTest, SplitsHostPortAndPath)
{
    // A bad port clears both port and valid but leaves host and path filled in: 65536, one above
    // the highest port, gives 0, and so does a number too long for an integer. A colon after the
    // first slash belongs to the path, as in "/a:b", and a missing scheme is read as plain ws.
    struct Case {
        const char* url;
        const char* host;
        unsigned int port;
        const char* path;
        bool secure;
        bool valid;
    } cases[] = {
        {"ws://host:8080/chat?room=1", "host", 8080, "/chat?room=1", false, true},
        {"ws://host", "host", 80, "/", false, true},
        {"ws://host/a:b", "host", 80, "/a:b", false, true},
        {"wss://host", "host", 80, "/", true, true},
        {"host:81", "host", 81, "/", false, true},
        {"ws://host:65535/", "host", 65535, "/", false, true},
        {"ws://host:0/", "host", 0, "/", false, false},
        {"ws://host:/x", "host", 0, "/x", false, false},
        {"ws://host:65536", "host", 0, "/", false, false},
        {"ws://host:99999999999999999999/", "host", 0, "/", false, false},
        {"ws://host:12ab/", "host", 12, "/", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const WebSocketUrl url = parseWebSocketUrl(c.url);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.path, c.path);
        EXPECT_EQ(url.secure, c.secure);
        EXPECT_EQ(url.valid, c.valid);
    }
}

TEST_F(WebSocketTest, RefusedUrlsGiveOneErrorThenOneCloseOnSuccessiveFrames)
{
    // A loopback port on which nothing listens, so the attempt fails without leaving the machine.
    const std::string closedPort = std::to_string(test::closedLoopbackPort());
    const std::string urls[] = {
        "wss://127.0.0.1:" + closedPort + "/",
        "ws://127.0.0.1:0/",
        "ws://127.0.0.1:70000/",
        "ws://127.0.0.1:" + closedPort + "/",
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        // The delegate is shared by all the rounds. Without this the "close" of the previous URL
        // would satisfy waitFor() at once.
        delegate.events.clear();
        auto ws = open(url);
        ASSERT_TRUE(waitFor("close"));
        // Keeps frames running after the expected end, so a repeated or late callback has time to
        // show up in the list.
        test::pumpFor(100);
        ASSERT_EQ(delegate.kinds(), (std::vector<std::string>{"error", "close"}));
        // Strictly less: the error and the close may not share a frame, so the game can react to
        // the first before the second arrives.
        EXPECT_LT(delegate.events[0].frame, delegate.events[1].frame);
        EXPECT_NE(ws->getReadyState(), WebSocket::ReadyState::OPEN);
        ws->close();
        ws.reset();
        EXPECT_EQ(delegate.kinds(), (std::vector<std::string>{"error", "close"})) << "close() adds nothing";
    }
}

TEST_F(WebSocketTest, RefusedHandshakeIsAConnectionError)
{
    TestWebSocketServer server;
    // Set before the socket opens, since it affects the handshake. Here the TCP connection
    // succeeds and only the upgrade is refused, yet the callbacks must match those of an
    // unreachable port.
    server.setRefuseHandshake(true);
    auto ws = open(server.url("/"));
    ASSERT_TRUE(waitFor("close"));
    test::pumpFor(100);
    EXPECT_EQ(delegate.kinds(), (std::vector<std::string>{"error", "close"}));
}

TEST_F(WebSocketTest, OpensWithTheRequestedPathAndProtocols)
{
    TestWebSocketServer server;
    const std::vector<std::string> protocols{"chat", "superchat"};
    auto ws = open(server.url("/room?id=7"), &protocols);
    ASSERT_TRUE(waitFor("open"));
    EXPECT_EQ(ws->getReadyState(), WebSocket::ReadyState::OPEN);
    const std::string head = server.requestHead();
    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix: the request line must come first, with its query intact.
    EXPECT_EQ(head.rfind("GET /room?id=7 HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("chat, superchat"), std::string::npos) << head;
}

TEST_F(WebSocketTest, LongMessagesAreSentInFragmentsOf2048Bytes)
{
    TestWebSocketServer server;
    auto ws = open(server.url());
    ASSERT_TRUE(waitFor("open"));

    std::string binary(5000, '\0');
    // As 7 is odd, i * 7 cut to a byte runs through all 256 values, zero included, so the payload
    // cannot survive being handled as a C string.
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 7);
    // The length is 6 + 1 + 5. Without it the string would end at the NUL.
    const std::string textWithNul("before\0after", 12);
    ws->send(reinterpret_cast<const unsigned char*>(binary.data()), static_cast<unsigned int>(binary.size()));
    ws->send(textWithNul);
    ws->send(std::string(2048, 't'));
    ws->send(std::string(2049, 'u'));

    // Seven frames come from four sends: 3 + 1 + 1 + 2. The pumping afterwards lets an unwanted
    // eighth arrive before the size is checked.
    ASSERT_TRUE(server.waitForFrames(7));
    test::pumpFor(100);
    const auto frames = server.frames();
    // Only the first fragment names the kind, 1 for text or 2 for binary; the following ones carry
    // opcode 0, and fin is set on the last alone. So 5000 bytes become 2048 + 2048 + 904, while
    // 2048 bytes fit one frame with no empty one after it.
    struct Expected {
        int opcode;
        bool fin;
        size_t size;
    } expected[] = {
        {2, false, 2048}, {0, false, 2048}, {0, true, 904}, // binary 5000
        {1, true, 12},                                      // text with NUL, whole
        {1, true, 2048},                                    // exactly one fragment
        {1, false, 2048}, {0, true, 1},                     // one byte over
    };
    // Has to stop the test on a mismatch, because the code below indexes both arrays by these
    // sizes.
    ASSERT_EQ(frames.size(), std::size(expected));
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].opcode, expected[i].opcode);
        EXPECT_EQ(frames[i].fin, expected[i].fin);
        EXPECT_EQ(frames[i].payload.size(), expected[i].size);
    }
    EXPECT_EQ(frames[0].payload + frames[1].payload + frames[2].payload, binary);
    EXPECT_EQ(frames[3].payload, textWithNul);
    EXPECT_EQ(server.violation(), "");
}

TEST_F(WebSocketTest, EachReceivedMessageIsDeliveredWholeOnItsOwnFrame)
{
    TestWebSocketServer server;
    auto ws = open(server.url());
    ASSERT_TRUE(waitFor("open"));

    const std::string text("hi\0there", 8);
    // Longer than 65535 bytes, so the frame header needs the 64-bit form of the payload length.
    const std::string big(70000, 'b');
    std::string pieces(5000, '\0');
    for (size_t i = 0; i < pieces.size(); ++i)
        pieces[i] = static_cast<char>('a' + i % 26);
    // Seven frames but four messages, written in one go so that several can be waiting when a
    // frame runs. The ping may come between fragments without ending the message, and the empty
    // last fragment only completes it.
    server.sendRaw(test::encodeWsFrame(1, true, text) + test::encodeWsFrame(2, true, std::string("\x01\x00\x02", 3)) +
                   test::encodeWsFrame(2, true, big) +
                   // Fragments, the last of them empty, with a ping between them.
                   test::encodeWsFrame(2, false, pieces.substr(0, 3000)) + test::encodeWsFrame(9, true, "") +
                   test::encodeWsFrame(0, false, pieces.substr(3000)) + test::encodeWsFrame(0, true, ""));
    // The fifth message: the same bytes as text, in three fragments, to show that the kind does
    // not stick from the binary one before.
    server.sendMessage(1, pieces, 3);
    ASSERT_TRUE(waitFor("message", 5));
    test::pumpFor(60);
    ASSERT_EQ(delegate.count("message"), 5);
    // Index 0 is "open", so the messages start at 1.
    const auto& m1 = delegate.events[1];
    const auto& m2 = delegate.events[2];
    const auto& m3 = delegate.events[3];
    EXPECT_EQ(m1.bytes, text);
    EXPECT_FALSE(m1.binary);
    EXPECT_TRUE(m1.nulAfterBytes);
    EXPECT_EQ(m2.bytes, std::string("\x01\x00\x02", 3));
    EXPECT_TRUE(m2.binary);
    EXPECT_EQ(m3.bytes, big);
    EXPECT_EQ(delegate.events[4].bytes, pieces);
    EXPECT_TRUE(delegate.events[4].binary) << "the kind of its first fragment";
    EXPECT_EQ(delegate.events[5].bytes, pieces);
    EXPECT_FALSE(delegate.events[5].binary);
    EXPECT_TRUE(delegate.events[5].nulAfterBytes);
    EXPECT_LT(m1.frame, m2.frame);
    EXPECT_LT(m2.frame, m3.frame);
}

TEST_F(WebSocketTest, CompressedMessagesArriveWholeBothWays)
{
    TestWebSocketServer server;
    // Compression is agreed during the handshake, so the server must be told before the socket
    // opens.
    server.setDeflate(true);
    auto ws = open(server.url());
    ASSERT_TRUE(waitFor("open"));
    // Without this the test could pass on plain frames and prove nothing about compression.
    ASSERT_TRUE(server.deflateAgreed()) << server.requestHead();

    // Inflated, a message over 1 KiB comes out of the library in pieces.
    std::string binary(100000, '\0');
    // Every seventh byte is noise from a generator that wraps modulo 2^32, and the others change
    // only once per 100 bytes. The data shrinks when compressed but still leaves a sizeable
    // stream, and it is the same on each run.
    uint32_t x = 7;
    for (size_t i = 0; i < binary.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        binary[i] = static_cast<char>(i % 7 == 0 ? x >> 24 : i / 100);
    }
    const std::string text(5000, 'z');
    server.sendMessage(2, binary);
    server.sendMessage(1, text, 3);
    ASSERT_TRUE(waitFor("message", 2));
    test::pumpFor(60);
    ASSERT_EQ(delegate.count("message"), 2);
    // Compared inside EXPECT_TRUE so that a failure prints the size and not 100000 bytes.
    EXPECT_TRUE(delegate.events[1].bytes == binary) << delegate.events[1].bytes.size();
    EXPECT_TRUE(delegate.events[1].binary);
    EXPECT_TRUE(delegate.events[2].bytes == text) << delegate.events[2].bytes.size();
    EXPECT_FALSE(delegate.events[2].binary);

    ws->send(reinterpret_cast<const unsigned char*>(binary.data()), static_cast<unsigned int>(binary.size()));
    ws->send(text);
    ASSERT_TRUE(server.waitForMessages(2));
    const auto messages = server.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].payload == binary) << messages[0].payload.size();
    EXPECT_TRUE(messages[0].compressed);
    EXPECT_TRUE(messages[1].payload == text) << messages[1].payload.size();
    EXPECT_EQ(server.violation(), "");
}

TEST_F(WebSocketTest, MessageGatheredPastTheCapFailsTheConnection)
{
    TestWebSocketServer server;
    // Set before the socket opens. Declared ahead of the socket, it is also restored only after
    // the socket is destroyed.
    test::ScopedSetting cap(kMaxWebSocketMessageBytesSetting, "4096");
    auto ws = open(server.url());
    ASSERT_TRUE(waitFor("open"));
    // No fragment is over the cap by itself: 2000, then 4000 gathered bytes still fit in 4096, and
    // the third brings the total to 6000.
    server.sendMessage(2, std::string(6000, 'f'), 3);
    ASSERT_TRUE(waitFor("close"));
    test::pumpFor(60);
    EXPECT_EQ(delegate.kinds(), (std::vector<std::string>{"open", "error", "close"})) << "fragments of 2000 each";
}

TEST_F(WebSocketTest, CloseReportsOnceAndSendIsIgnoredAfterwards)
{
    TestWebSocketServer server;
    auto ws = open(server.url());
    ws->send("too early");
    ASSERT_TRUE(waitFor("open"));
    ws->close();
    // No frame is pumped between close() and these checks, so both the state and the "close"
    // callback must be done by the time close() returns.
    EXPECT_EQ(ws->getReadyState(), WebSocket::ReadyState::CLOSED);
    EXPECT_EQ(delegate.kinds(), (std::vector<std::string>{"open", "close"}));
    ws->send("too late");
    ws->close();
    ws.reset();
    test::pumpFor(100);
    EXPECT_EQ(delegate.kinds(), (std::vector<std::string>{"open", "close"}));
    // Opcode 8 is the close frame, the only one the server may have seen. Either ignored send
    // would show up here as opcode 1.
    for (const auto& frame : server.frames())
        EXPECT_TRUE(frame.opcode == 8) << "no data frame may be sent outside OPEN: " << frame.payload;
}

/// Runs a hook on the main thread just before "open" reaches the game: the worker has finished
/// the handshake by then, whatever the machine's load.
class HookedOpenSocket : public WebSocket {
public:
    std::function<void()> beforeOpen;
    // The hook runs before the base class handles the message, so the socket still reports
    // CONNECTING at that point. Passing each message on is required, or the game would never hear
    // of it.
    void onUIThreadReceiveMessage(WsMessage* msg) override
    {
        if (msg->what == WsMessage::kOpen && beforeOpen)
            beforeOpen();
        WebSocket::onUIThreadReceiveMessage(msg);
    }
};

// A send before the game heard "open" is ignored, whether the handshake is still going on or done
// on the worker and only waiting for the frame that delivers it.
TEST_F(WebSocketTest, SendBeforeTheGameHeardOpenIsIgnoredHoweverFastTheHandshake)
{
    struct Case {
        const char* name;
        bool atDelivery;
    };
    for (const Case& c : {Case{"right after init", false}, Case{"handshake done, open not yet delivered", true}}) {
        SCOPED_TRACE(c.name);
        delegate.events.clear();
        TestWebSocketServer server;
        HookedOpenSocket ws;
        // Starts as a state the test does not expect, so a sendEarly() that never ran fails the
        // CONNECTING check below.
        WebSocket::ReadyState stateAtSend = WebSocket::ReadyState::CLOSED;
        // Tries both overloads of send(), text and binary, since each has to refuse by itself.
        auto sendEarly = [&] {
            stateAtSend = ws.getReadyState();
            ws.send("too early");
            ws.send(reinterpret_cast<const unsigned char*>("early"), 5);
        };
        if (c.atDelivery)
            ws.beforeOpen = sendEarly;
        // The hook is in place before init(), which starts the worker. open() cannot be used here
        // because it builds a plain WebSocket.
        ASSERT_TRUE(ws.init(delegate, server.url()));
        if (!c.atDelivery)
            sendEarly();
        ASSERT_TRUE(waitFor("open"));
        EXPECT_EQ(stateAtSend, WebSocket::ReadyState::CONNECTING);
        EXPECT_EQ(ws.getReadyState(), WebSocket::ReadyState::OPEN);
        // Also serves as a marker: messages keep their order on a connection, so an early one that
        // slipped out would arrive first and take the place of messages[0].
        ws.send("after open");
        ASSERT_TRUE(server.waitForMessages(1));
        ws.close();
        const auto messages = server.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].payload, "after open");
    }
}

TEST_F(WebSocketTest, PeerClosingTheConnectionReportsOneClose)
{
    TestWebSocketServer server;
    auto ws = open(server.url());
    ASSERT_TRUE(waitFor("open"));
    // A connection lost after "open" is reported as a plain close, with no error before it.
    server.dropClient();
    ASSERT_TRUE(waitFor("close"));
    EXPECT_EQ(ws->getReadyState(), WebSocket::ReadyState::CLOSED);
    ws->close();
    ws.reset();
    test::pumpFor(60);
    EXPECT_EQ(delegate.kinds(), (std::vector<std::string>{"open", "close"}));
}

TEST_F(WebSocketTest, FrameOverTheSizeCapFailsTheConnection)
{
    TestWebSocketServer server;
    test::ScopedSetting cap(kMaxWebSocketMessageBytesSetting, "4096");
    auto ws = open(server.url());
    ASSERT_TRUE(waitFor("open"));
    // Exactly the cap, which is still allowed. The next frame is far above it and must fail the
    // connection in place of being delivered.
    server.sendFrame(2, true, std::string(4096, 'k'));
    ASSERT_TRUE(waitFor("message"));
    server.sendFrame(2, true, std::string(100000, 'x'));
    ASSERT_TRUE(waitFor("close"));
    test::pumpFor(60);
    EXPECT_EQ(delegate.kinds(), (std::vector<std::string>{"open", "message", "error", "close"}));
}

TEST_F(WebSocketTest, PeerSendingFasterThanTheGameTakesMessagesFailsAtTheCap)
{
    TestWebSocketServer server;
    test::ScopedSetting cap(kMaxWebSocketMessageBytesSetting, "4096");
    auto ws = open(server.url());
    ASSERT_TRUE(waitFor("open"));
    // Each message is under the cap, but undelivered ones add up: four make 4000 bytes, and the
    // fifth would make 5000, over 4096. The four already taken in are still delivered, before the
    // error.
    std::string flood;
    for (int i = 0; i < 10; ++i)
        flood += test::encodeWsFrame(2, true, std::string(1000, static_cast<char>('0' + i)));
    server.sendRaw(flood);
    // No frame runs meanwhile, so nothing is delivered while the worker receives.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(waitFor("close"));
    test::pumpFor(60);
    EXPECT_EQ(delegate.kinds(),
              (std::vector<std::string>{"open", "message", "message", "message", "message", "error", "close"}));
    // Index 4 is the fourth message after "open", filled with '3'. This shows that the oldest are
    // kept, in order.
    EXPECT_EQ(delegate.events[4].bytes, std::string(1000, '3'));
}

TEST_F(WebSocketTest, PeerCuttingAFrameShortClosesWithoutAMessage)
{
    TestWebSocketServer server;
    auto ws = open(server.url());
    ASSERT_TRUE(waitFor("open"));
    // The header announces 10000 bytes but only 600 bytes go out, header included, so the message
    // can never be completed.
    server.sendRaw(test::encodeWsFrame(2, true, std::string(10000, 'c')).substr(0, 600));
    // Gives the client time to read the partial frame before the connection drops, so that there
    // is something to discard.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    server.dropClient();
    ASSERT_TRUE(waitFor("close"));
    test::pumpFor(60);
    EXPECT_EQ(delegate.kinds(), (std::vector<std::string>{"open", "close"}));
}

TEST_F(WebSocketTest, DelegateMayDestroyTheSocketFromItsCallback)
{
    TestWebSocketServer server;
    auto ws = open(server.url());
    ASSERT_TRUE(waitFor("open"));
    // Destroys the socket while its own onMessage call is still on the stack. The client may not
    // touch the socket after the callback returns, and "second", sent in the same write, must not
    // be delivered.
    delegate.onMessageHook = [&] { ws.reset(); };
    server.sendRaw(test::encodeWsFrame(1, true, "first") + test::encodeWsFrame(1, true, "second"));
    ASSERT_TRUE(waitFor("message"));
    test::pumpFor(100);
    EXPECT_EQ(ws, nullptr);
    EXPECT_EQ(delegate.kinds(), (std::vector<std::string>{"open", "message", "close"}));
}

TEST_F(WebSocketTest, DestroyingAnOpenSocketClosesItOnce)
{
    TestWebSocketServer server;
    auto ws = open(server.url());
    ASSERT_TRUE(waitFor("open"));
    server.sendFrame(1, true, "queued but never delivered");
    // No frame runs during this sleep, so the message can reach the worker but not the delegate.
    // Destroying the socket then has to drop it.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ws.reset();
    test::pumpFor(60);
    EXPECT_EQ(delegate.kinds(), (std::vector<std::string>{"open", "close"}));
}

#ifndef MICA_NETWORK_WITHOUT_DIRECTOR
// The process exits with an open socket after the Director is gone (a script's socket collected
// last): closing it must neither build a Director again nor touch the Scheduler that is gone.
TEST_F(WebSocketTest, ClosingDuringExitBuildsNoDirector)
{
    TestWebSocketServer server;
    auto ws = open(server.url());
    ASSERT_TRUE(waitFor("open"));
    // Removed by hand while the Scheduler still exists, because the Director's end takes the
    // Scheduler with it.
    test::networkMainScheduler()->unscheduleUpdate(this);
    Director::getInstance()->end();
    Director::getInstance()->mainLoop();
    // With this set, asking for an instance yields null, as checked below, where it would
    // otherwise build a new one.
    setProcessExiting(true);
    ws.reset();
    EXPECT_EQ(Director::getInstance(), nullptr);
    EXPECT_EQ(FileUtils::getInstance(), nullptr);
    // Cleared again because the flag belongs to the whole process, and the Scheduler fetched below
    // and later tests need it off.
    setProcessExiting(false);
    EXPECT_EQ(delegate.kinds(), (std::vector<std::string>{"open", "close"}));
    // Work posted once the Scheduler is gone is dropped, not run on freed memory.
    bool ran = false;
    performInMainThread([&ran] { ran = true; });
    // Registers the frame counter on the new Scheduler, so that TearDown() finds it there as
    // usual. Pumping then shows that the posted work was dropped and not merely put off until a
    // Scheduler existed.
    test::networkMainScheduler()->schedulePerFrame([this](float) { ++delegate.frame; }, this, -1, false);
    test::pumpFor(30);
    EXPECT_FALSE(ran);
}
#endif

} // namespace
} // namespace mica::network
