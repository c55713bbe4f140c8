/*
 * Sends HTTP requests through the client singleton to servers on the local machine and checks what
 * both ends saw. A typical test sets up routes on its own server, calls send(), which builds the
 * request and hangs a callback on it, and then wait(), which runs frames until that callback has
 * filled the shared record. Asserting on the record before wait() would read its initial values.
 * The client and its settings outlive a test, so timeouts are reset around every test and setting
 * overrides are held in scoped objects.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/base/WorkerThreads.h"
#include "core/frame/Director.h"
#include "network/CurlSupport.h"
#include "network/HttpClient.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "support/NetworkTestSupport.h"
#include "support/RefLeakCheck.h"
#include "support/TestHttpServer.h"
#include "support/TestTls.h"

namespace mica::network {
namespace {

using test::HttpRoute;
using test::TestHttpServer;

/// What one callback saw, copied out of the response while it was valid.
struct Outcome {
    // A count instead of a flag, so that a second callback for the same request shows up as 2 in
    // wait().
    int calls{0};
    // Found by comparing thread ids inside the callback, because the answer is prepared on another
    // thread and has to be handed back.
    bool onMainThread{false};
    bool succeed{false};
    // Stays 0 until the callback runs. The tests expect the HTTP status when the server answered
    // and -1 when the transfer failed or was refused.
    long code{0};
    std::string data;
    std::string header;
    std::string error;
    // Read inside the callback, while the response still holds the request. Afterwards the request
    // may already be freed, so the count could not be asked for later.
    unsigned int requestRefs{0};
};

// Fixture for tests that share the one client. It leaves the client's timeouts at the same two
// values before and after a test, so the order of the tests does not matter.
class HttpClientTest : public test::RefLeakCheck {
protected:
    void SetUp() override
    {
        // The result is dropped: the call is made so that the singleton exists before the base
        // class starts its own set-up.
        Director::getInstance();
        RefLeakCheck::SetUp();
        HttpClient::getInstance()->setTimeoutsForTesting(30 * 1000, 60 * 1000);
    }
    void TearDown() override
    {
        // Undoes the short limits of the stall test. GoogleTest calls TearDown even when an ASSERT
        // ended the test early, so the next test does not inherit them.
        HttpClient::getInstance()->setTimeoutsForTesting(30 * 1000, 60 * 1000);
        RefLeakCheck::TearDown();
    }

    /// Sends like the engine's callers do (their reference dropped at once) and records the answer.
    std::shared_ptr<Outcome> send(HttpRequest::Method type, const std::string& url, const std::string& body = {},
                                  const std::vector<std::string>& headers = {})
    {
        // Shared with the callback, which captures the pointer by value. If an ASSERT leaves the
        // test before the answer comes, the late callback still writes to live memory.
        auto outcome = std::make_shared<Outcome>();
        auto* request = new HttpRequest();
        request->setRequestType(type);
        request->setUrl(url);
        // Pointer and length are passed separately, so a body with zero bytes goes out whole
        // instead of ending at the first one.
        request->setRequestData(body.data(), body.size());
        request->setHeaders(headers);
        // Taken here, on the thread that calls send(), since the callback may not assume which
        // thread it runs on.
        const std::thread::id mainThread = std::this_thread::get_id();
        request->setResponseCallback([outcome, mainThread](HttpClient* client, HttpResponse* response) {
            EXPECT_EQ(client, HttpClient::getInstance());
            ++outcome->calls;
            outcome->onMainThread = std::this_thread::get_id() == mainThread;
            outcome->succeed = response->isSucceed();
            outcome->code = response->getResponseCode();
            outcome->data.assign(response->getResponseData()->begin(), response->getResponseData()->end());
            outcome->header.assign(response->getResponseHeader()->begin(), response->getResponseHeader()->end());
            outcome->error = response->getErrorBuffer();
            outcome->requestRefs = response->getHttpRequest()->getReferenceCount();
        });
        HttpClient::getInstance()->sendImmediate(request);
        // Has to follow sendImmediate(): before it, this is the sole reference and dropping it
        // would destroy the request. From here on the request belongs to the client, so only the
        // outcome is returned.
        request->release();
        return outcome;
    }

    // Runs frames until the answer has been delivered. It returns void because ASSERT_TRUE needs
    // that, and a failed ASSERT leaves just this function: the calling test goes on with its own
    // checks.
    static void wait(const std::shared_ptr<Outcome>& outcome)
    {
        ASSERT_TRUE(test::pumpUntil([&] { return outcome->calls > 0; }));
        // The frames after the first callback give a duplicate the chance to arrive. Without them
        // the count below would be read too early to catch it.
        test::pumpFor(20);
        EXPECT_EQ(outcome->calls, 1);
        EXPECT_TRUE(outcome->onMainThread);
    }
};

// One table covers the methods: the first fields say what is sent, the last three what the server
// should have recorded. The same two headers go with every case, whatever the method.
TEST_F(HttpClientTest, EachMethodSendsWhatTheServerSees)
{
    TestHttpServer server;
    HttpRoute ok;
    ok.body = "answer";
    server.route("/echo", ok);
    // The length is needed: built from the bare literal, the string would end at the first zero
    // byte and hold just "a". With it all six bytes are kept: a, 0, b, 0, 0, c.
    const std::string withNuls("a\0b\0\0c", 6);
    struct Case {
        const char* name;
        HttpRequest::Method type;
        std::string body;
        const char* method;
        std::string seenBody;
        // POST and PUT announce a length even for an empty body, as "0". GET and DELETE drop the
        // body they were given and announce none.
        bool hasLength;
    } cases[] = {
        {"GET ignores a body", HttpRequest::Method::GET, "ignored", "GET", "", false},
        {"POST sends NUL bytes", HttpRequest::Method::POST, withNuls, "POST", withNuls, true},
        {"POST with an empty body", HttpRequest::Method::POST, "", "POST", "", true},
        {"PUT sends its body", HttpRequest::Method::PUT, "put body", "PUT", "put body", true},
        {"PUT with an empty body", HttpRequest::Method::PUT, "", "PUT", "", true},
        {"DELETE ignores a body", HttpRequest::Method::DELETE, "ignored", "DELETE", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server keeps its records across the cases, so each pass compares with the count it
        // started from. The second case starts at 1 and expects 2.
        const size_t before = server.requests().size();
        auto outcome = send(c.type, server.url("/echo"), c.body, {"X-One: 1", "X-Two: two words"});
        wait(outcome);
        EXPECT_TRUE(outcome->succeed);
        EXPECT_EQ(outcome->code, 200);
        EXPECT_EQ(outcome->data, "answer");
        EXPECT_EQ(outcome->error, "");
        EXPECT_NE(outcome->header.find("HTTP/1.1 200"), std::string::npos);
        EXPECT_EQ(outcome->requestRefs, 2u) << "the worker's reference and the response's";
        // A copy of the list, which keeps the reference taken from back() below valid whatever the
        // server records later. The size check in between also ensures that the list is not empty.
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1);
        const test::RecordedRequest& seen = requests.back();
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.target, "/echo");
        EXPECT_EQ(seen.body, c.seenBody);
        EXPECT_EQ(seen.hasHeader("Content-Length"), c.hasLength);
        if (c.hasLength) {
            // Compared as text with the bytes the server should have read: "6" for the body with
            // zero bytes, "0" for the empty ones.
            EXPECT_EQ(seen.header("Content-Length"), std::to_string(c.seenBody.size()));
        }
        EXPECT_EQ(seen.header("X-One"), "1");
        EXPECT_EQ(seen.header("X-Two"), "two words");
    }
}

// No route is set for the path, so the server answers 404 by itself. The transfer as such worked,
// which is why the real status and an empty error text are expected, unlike the -1 and the text of
// a failed transfer.
TEST_F(HttpClientTest, StatusOutsideTwoHundredsFailsWithBodyHeadersAndNoErrorText)
{
    TestHttpServer server;
    auto outcome = send(HttpRequest::Method::GET, server.url("/missing"));
    wait(outcome);
    EXPECT_FALSE(outcome->succeed);
    EXPECT_EQ(outcome->code, 404);
    EXPECT_EQ(outcome->data, "not found");
    EXPECT_NE(outcome->header.find("HTTP/1.1 404"), std::string::npos);
    EXPECT_EQ(outcome->error, "");
}

TEST_F(HttpClientTest, TransferFailuresGiveNoStatusAndLibraryText)
{
    TestHttpServer server;
    HttpRoute cut;
    cut.body = std::string(10000, 'x');
    // The connection closes after 1000 of the 10000 bytes, so the client has part of a body and no
    // proper end.
    cut.cutAfter = 1000;
    server.route("/cut", cut);
    HttpRoute lie;
    lie.body = "short";
    // Five bytes are sent where 500 are announced: the client is still owed 495 when the answer
    // stops, and must not take the short body for a complete one.
    lie.announcedLength = 500;
    server.route("/lie", lie);
    // The last two cases fail because of their scheme. The ftp address uses the port of the
    // running test server, so a closed port cannot be what fails it, and the file address needs no
    // server at all.
    struct Case {
        const char* name;
        std::string url;
    } cases[] = {
        {"closed port", "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/"},
        {"closed mid-body", server.url("/cut")},
        {"announced length longer than the body", server.url("/lie")},
        {"file scheme", "file:///etc/hostname"},
        {"other scheme", "ftp://127.0.0.1:" + std::to_string(server.port()) + "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = send(HttpRequest::Method::GET, c.url);
        wait(outcome);
        EXPECT_FALSE(outcome->succeed);
        // The code is -1 even for "/cut" and "/lie", where the server had begun to answer: a
        // broken transfer does not pass on a status as if the answer were complete.
        EXPECT_EQ(outcome->code, -1);
        EXPECT_NE(outcome->error, "");
    }
}

TEST_F(HttpClientTest, UnusualBodiesArriveWhole)
{
    TestHttpServer server;
    HttpRoute chunked;
    // The body is 50004 bytes long and ends in a zero byte and "end". In chunks of 7000 that makes
    // seven full ones and a last one of 1004, so neither a chunk border nor the zero byte may cut
    // it.
    chunked.body = std::string(50000, 'c') + std::string("\0end", 4);
    chunked.chunked = true;
    chunked.chunkSize = 7000;
    chunked.chunkDelayMs = 5;
    server.route("/chunked", chunked);
    HttpRoute shortLength;
    shortLength.body = "0123456789";
    // Four of the ten bytes are announced, so the client has to stop after "0123" and leave the
    // rest out of the body.
    shortLength.announcedLength = 4;
    server.route("/short", shortLength);

    auto a = send(HttpRequest::Method::GET, server.url("/chunked"));
    auto b = send(HttpRequest::Method::GET, server.url("/short"));
    // Both requests are already under way. The frames run for the first may deliver the second as
    // well; its count is then 1 before its own wait() starts, which returns after the extra
    // frames.
    wait(a);
    wait(b);
    EXPECT_TRUE(a->succeed);
    EXPECT_EQ(a->data, chunked.body);
    EXPECT_TRUE(b->succeed);
    EXPECT_EQ(b->data, "0123") << "the announced length ends the body";
}

TEST_F(HttpClientTest, RedirectsAreFollowedForGetAndDeleteOnly)
{
    TestHttpServer server;
    HttpRoute final;
    final.body = "final";
    server.route("/final", final);
    server.redirect("/start", "/middle");
    // The two steps use different statuses, 302 by the server's default and 301 here, so that
    // their header blocks can be told apart in the joined header text.
    server.redirect("/middle", "/final", 301);
    struct Case {
        HttpRequest::Method type;
        long code;
        // Requests the server should see: "/start", "/middle" and "/final" make three. For POST
        // and PUT the first redirect is itself the answer, which makes one request and a failed
        // outcome with code 302.
        size_t requests;
    } cases[] = {
        {HttpRequest::Method::GET, 200, 3},
        {HttpRequest::Method::DELETE, 200, 3},
        {HttpRequest::Method::POST, 302, 1},
        {HttpRequest::Method::PUT, 302, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        const size_t before = server.requests().size();
        auto outcome = send(c.type, server.url("/start"), "body");
        wait(outcome);
        EXPECT_EQ(outcome->code, c.code);
        EXPECT_EQ(server.requests().size(), before + c.requests);
        if (c.code == 200) {
            EXPECT_TRUE(outcome->succeed);
            EXPECT_EQ(outcome->data, "final");
            // Header blocks of the whole chain, in order.
            const size_t first = outcome->header.find("HTTP/1.1 302");
            const size_t second = outcome->header.find("HTTP/1.1 301");
            const size_t third = outcome->header.find("HTTP/1.1 200");
            // The comparisons below also prove that the other two blocks were found: npos is the
            // largest size_t, so a missing 301 block could not be less than the third position,
            // which is checked against npos itself.
            ASSERT_NE(first, std::string::npos);
            EXPECT_LT(first, second);
            EXPECT_LT(second, third);
            EXPECT_NE(third, std::string::npos);
        } else {
            EXPECT_FALSE(outcome->succeed);
        }
    }
}

// Checks how many redirects are followed by default and under an overriding setting, on both sides
// of the limit.
TEST_F(HttpClientTest, RedirectChainsStopAtTheLimit)
{
    TestHttpServer server;
    HttpRoute final;
    final.body = "final";
    server.route("/final", final);
    // Builds one chain from "/hop0" to "/hop10" and on to "/final". Starting at "/hopN" takes 11 -
    // N redirects, so "/hop1" needs ten and "/hop0" eleven.
    for (int i = 0; i < 11; ++i)
        server.redirect("/hop" + std::to_string(i), i == 10 ? "/final" : "/hop" + std::to_string(i + 1));
    struct Case {
        const char* setting; ///< nullptr: the default, 10
        const char* start;
        bool succeed;
        // One more than the redirects followed, since the first request counts too. From "/hop0"
        // with a limit of 10 the server sees "/hop0" to "/hop10", eleven requests, and "/final" is
        // not reached.
        size_t requests;
    } cases[] = {
        {nullptr, "/hop1", true, 11},   // ten redirects
        {nullptr, "/hop0", false, 11},  // eleven: the eleventh is not followed
        {"11", "/hop0", true, 12},
        {"0", "/hop10", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting ? c.setting : "default") + " " + c.start);
        // Declared inside the loop and ahead of the request, so the override covers the whole
        // transfer and ends with this pass. The cases with the default leave it null.
        std::unique_ptr<test::ScopedSetting> setting;
        if (c.setting)
            setting = std::make_unique<test::ScopedSetting>(network::kMaxRedirectsSetting, c.setting);
        const size_t before = server.requests().size();
        auto outcome = send(HttpRequest::Method::GET, server.url(c.start));
        wait(outcome);
        EXPECT_EQ(outcome->succeed, c.succeed) << outcome->error;
        EXPECT_EQ(server.requests().size() - before, c.requests);
        if (c.succeed) {
            EXPECT_EQ(outcome->data, "final");
        }
    }
}

// The first address is plain http and is answered normally; it is the target of the redirect that
// must be refused. The result is -1, not the 302 that an unfollowed POST redirect reports.
TEST_F(HttpClientTest, RedirectToAnotherSchemeIsRefused)
{
    TestHttpServer server;
    server.redirect("/to-file", "file:///etc/hostname");
    auto outcome = send(HttpRequest::Method::GET, server.url("/to-file"));
    wait(outcome);
    EXPECT_FALSE(outcome->succeed);
    EXPECT_EQ(outcome->code, -1);
    EXPECT_EQ(outcome->data, "") << "nothing of the file may be read";
    EXPECT_NE(outcome->error, "");
}

TEST_F(HttpClientTest, HeaderLinesWithLineBreaksOrNulFailWithoutSending)
{
    TestHttpServer server;
    // A lone CR and a lone LF count as line breaks just like the pair. The last entry gives its
    // length because a plain literal would be cut at the zero byte and turn into a harmless
    // header.
    const std::string cases[] = {
        "X-A: 1\r\nX-Injected: 2",
        "X-A: 1\nX-Injected: 2",
        "X-A: 1\rX-Injected: 2",
        std::string("X-A: 1\0X-Injected: 2", 21),
    };
    for (const std::string& line : cases) {
        SCOPED_TRACE(line);
        // A valid header goes first, to show that one bad line fails the whole request and is not
        // just left out while the rest is sent.
        auto outcome = send(HttpRequest::Method::GET, server.url("/"), "", {"X-Good: 1", line});
        wait(outcome);
        EXPECT_FALSE(outcome->succeed);
        EXPECT_EQ(outcome->code, -1);
        EXPECT_NE(outcome->error, "");
    }
    // Checked once after all cases: a failed outcome alone would not show that the request stayed
    // off the wire.
    EXPECT_TRUE(server.requests().empty());
}

// A request that cannot be started is still answered through its callback, once and on the main
// thread, so a caller waiting for it is not left hanging.
TEST_F(HttpClientTest, UnknownMethodFailsWithoutSending)
{
    TestHttpServer server;
    auto outcome = send(HttpRequest::Method::UNKNOWN, server.url("/"));
    wait(outcome);
    EXPECT_FALSE(outcome->succeed);
    EXPECT_EQ(outcome->code, -1);
    EXPECT_EQ(outcome->data, "");
    EXPECT_EQ(outcome->header, "");
    EXPECT_TRUE(server.requests().empty());
}

// Receives answers through the older target and selector pair. It derives from Ref because a
// request keeps its target alive by reference count, and it stores every code so that a repeated
// call is visible.
class SelectorTarget : public Ref {
public:
    void onResponse(HttpClient*, HttpResponse* response) { codes.push_back(response->getResponseCode()); }
    std::vector<long> codes;
};

// Three requests differ in who listens: one has both a selector and a callback, one just the
// selector, one nobody. All three must be sent and let go of what they hold.
TEST_F(HttpClientTest, CallbackWinsOverSelectorAndUnansweredRequestsAreStillFreed)
{
    TestHttpServer server;
    auto* target = new SelectorTarget();
    int callbacks = 0;

    auto* both = new HttpRequest();
    both->setRequestType(HttpRequest::Method::GET);
    both->setUrl(server.url("/missing"));
    both->setResponseCallback(target, httpresponse_selector(SelectorTarget::onResponse));
    both->setResponseCallback([&](HttpClient*, HttpResponse*) { ++callbacks; });
    // One reference from new and one from the request. Setting the callback afterwards does not
    // drop the target, even though the callback is what gets called.
    EXPECT_EQ(target->getReferenceCount(), 2u) << "the request holds its target";

    auto* selectorOnly = new HttpRequest();
    selectorOnly->setRequestType(HttpRequest::Method::GET);
    selectorOnly->setUrl(server.url("/missing"));
    selectorOnly->setResponseCallback(target, httpresponse_selector(SelectorTarget::onResponse));

    auto* silent = new HttpRequest();
    silent->setRequestType(HttpRequest::Method::GET);
    silent->setUrl(server.url("/missing"));

    for (HttpRequest* request : {both, selectorOnly, silent}) {
        HttpClient::getInstance()->sendImmediate(request);
        request->release();
    }
    // A null request is accepted and ignored: the server's count below still has to come to
    // exactly three.
    HttpClient::getInstance()->sendImmediate(nullptr);
    // The silent request has nothing to report back, so the server's count is the one sign that it
    // went out. If the first request called its selector too, there would be two codes instead of
    // one.
    ASSERT_TRUE(test::pumpUntil([&] { return server.requests().size() == 3 && callbacks == 1 && target->codes.size() == 1; }));
    // Leaves time for the finished requests to be freed, which the reference count below depends
    // on, and for unwanted second calls to show.
    test::pumpFor(50);
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(target->codes, std::vector<long>{404});
    EXPECT_EQ(target->getReferenceCount(), 1u) << "released with the requests";
    target->release();
}

TEST_F(HttpClientTest, ManyRequestsInFlightEachGetOneCallback)
{
    TestHttpServer server;
    HttpRoute slow;
    slow.body = std::string(3000, 's');
    slow.chunkSize = 1000;
    // Three chunks with a pause of 50 ms keep a connection open long enough for the twelve
    // requests to overlap.
    slow.chunkDelayMs = 50;
    server.route("/slow", slow);
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (int i = 0; i < 12; ++i)
        outcomes.push_back(send(HttpRequest::Method::GET, server.url("/slow?n=" + std::to_string(i))));
    for (const auto& outcome : outcomes) {
        wait(outcome);
        EXPECT_TRUE(outcome->succeed);
        EXPECT_EQ(outcome->data.size(), 3000u);
    }
    // Asks for more than one and not for twelve, because how many connections overlap at a given
    // moment depends on thread scheduling.
    EXPECT_GT(server.maxConcurrentConnections(), 1) << "requests run in parallel";
}

// Each request's thread keeps its stack mapped until it is joined: the frame after its job ended
// joins it, whether or not another request starts.
TEST_F(HttpClientTest, FinishedRequestThreadsAreJoinedByTheNextFrame)
{
    TestHttpServer server;
    HttpRoute ok;
    ok.body = "done";
    server.route("/", ok);
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (int i = 0; i < 8; ++i)
        outcomes.push_back(send(HttpRequest::Method::GET, server.url("/?n=" + std::to_string(i))));
    for (const auto& outcome : outcomes) {
        // Pumps directly instead of calling wait(), whose extra frames after the last answer could
        // join the threads before the check below gets to see them.
        ASSERT_TRUE(test::pumpUntil([&] { return outcome->calls > 0; }));
        EXPECT_TRUE(outcome->succeed);
    }
    // No frame runs meanwhile: every thread still listed is one whose job has ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The two counts meet when every thread not yet joined has finished its job. With five left
    // and four of them finished, 4 < 5 keeps the loop going; the deadline stops it if a thread
    // hangs.
    while (WorkerThreads::awaitingJoin() < WorkerThreads::running()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "a request thread did not end";
        std::this_thread::yield();
    }
    // Exactly one frame, run by hand: it has to join all the finished threads at once, without a
    // new request to trigger it.
    test::networkMainScheduler()->update(1.0f / 60.0f);
    EXPECT_EQ(WorkerThreads::running(), 0);
    EXPECT_EQ(WorkerThreads::awaitingJoin(), 0);
}

TEST_F(HttpClientTest, FloodingServerFailsTheRequestAtTheSizeCap)
{
    TestHttpServer server;
    HttpRoute flood;
    flood.flood = true;
    server.route("/flood", flood);
    // Kept as a local to the end of the test, so that the limit is in force for the whole
    // transfer.
    test::ScopedSetting cap(kMaxResponseBytesSetting, "200000");
    auto outcome = send(HttpRequest::Method::GET, server.url("/flood"));
    wait(outcome);
    EXPECT_FALSE(outcome->succeed);
    EXPECT_EQ(outcome->code, -1);
    // An upper bound, not an exact size: whether the part received before the failure is kept or
    // dropped is left open, as long as it does not pass the cap.
    EXPECT_LE(outcome->data.size(), 200000u);
    EXPECT_NE(outcome->error, "");
}

TEST_F(HttpClientTest, StalledServerTimesOut)
{
    TestHttpServer server;
    HttpRoute stall;
    stall.body = "late";
    stall.stallMs = 20000;
    server.route("/stall", stall);
    // Both limits lie far below the 20000 ms stall, so the failure has to come from a timeout and
    // not from the server. They are set before sending, and TearDown restores them.
    HttpClient::getInstance()->setTimeoutsForTesting(1000, 800);
    auto outcome = send(HttpRequest::Method::GET, server.url("/stall"));
    wait(outcome);
    EXPECT_FALSE(outcome->succeed);
    EXPECT_EQ(outcome->code, -1);
    EXPECT_NE(outcome->error, "");
}

TEST_F(HttpClientTest, HttpsVerifiesTheCertificateAndHostName)
{
    TestHttpServer server(TestHttpServer::Mode::Tls);
    HttpRoute ok;
    ok.body = "secret";
    server.route("/", ok);
    const std::string bundle = test::testCertificates().caBundlePath;
    // The two failing cases change one thing each: the second leaves out the bundle, so the test
    // certificate's issuer is unknown, and the third keeps the bundle but reaches the same server
    // under a name that does not match.
    struct Case {
        const char* name;
        std::string caBundle;
        std::string host;
        bool succeed;
    } cases[] = {
        {"test CA and its host", bundle, "localhost", true},
        {"unknown CA", "", "localhost", false},
        {"wrong host name", bundle, "127.0.0.1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<test::ScopedSetting> setting;
        if (!c.caBundle.empty())
            setting = std::make_unique<test::ScopedSetting>(kCaBundleSetting, c.caBundle);
        auto outcome = send(HttpRequest::Method::GET, server.url("/", c.host));
        wait(outcome);
        EXPECT_EQ(outcome->succeed, c.succeed);
        if (c.succeed) {
            EXPECT_EQ(outcome->data, "secret");
        } else {
            EXPECT_EQ(outcome->code, -1);
            // Verification comes before any HTTP is exchanged, so a refused certificate must leave
            // no part of the body behind.
            EXPECT_EQ(outcome->data, "");
            EXPECT_NE(outcome->error, "");
        }
    }
}

} // namespace
} // namespace mica::network
