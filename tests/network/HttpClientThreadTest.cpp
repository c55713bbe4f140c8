// Also built on its own under ThreadSanitizer (see tests/CMakeLists.txt): keep it free of the
// engine beyond the HTTP client and the Scheduler.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "network/HttpClient.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "support/NetworkTestSupport.h"
#include "support/TestHttpServer.h"

namespace mica::network {
namespace {

// Overlaps sixteen transfers, so that the thread checker sees workers, reference counts and
// deliveries at work together. The chunked route stretches an answer over several writes.
TEST(HttpClientThreadTest, RequestsInFlightTogetherEachAnswerOnceOnTheMainThread)
{
    test::TestHttpServer server;
    test::HttpRoute slow;
    slow.body = std::string(4000, 'b');
    slow.chunkSize = 1000;
    slow.chunkDelayMs = 5;
    server.route("/slow", slow);

    constexpr int kRequests = 16;
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<int> calls(kRequests, 0);
    std::vector<long> codes(kRequests, 0);
    // Plain integers and vectors without a lock: the callbacks are expected on the main thread
    // alone, which also does the reading.
    int offMainThread = 0;
    std::vector<HttpRequest*> kept;
    for (int i = 0; i < kRequests; ++i) {
        auto* request = new HttpRequest();
        request->setRequestType(i % 2 ? HttpRequest::Method::POST : HttpRequest::Method::GET);
        // Requests 3, 7, 11 and 15 go to the missing path and expect 404; being odd, they are
        // POSTs. The others expect 200.
        request->setUrl(server.url(i % 4 == 3 ? "/missing" : "/slow"));
        request->setRequestData("body", 4);
        request->setResponseCallback([&, i](HttpClient*, HttpResponse* response) {
            if (std::this_thread::get_id() != mainThread)
                ++offMainThread;
            ++calls[static_cast<size_t>(i)];
            codes[static_cast<size_t>(i)] = response->getResponseCode();
        });
        HttpClient::getInstance()->sendImmediate(request);
        // Half the callers keep their request a while: the main thread's count changes race
        // with the workers' retains.
        if (i % 2)
            kept.push_back(request);
        else
            request->release();
    }
    for (HttpRequest* request : kept) {
        // One retain and two releases give up exactly the reference kept above, but change the
        // count three times while workers may be using it.
        request->retain();
        request->release();
        request->release();
    }

    int total = 0;
    ASSERT_TRUE(test::pumpUntil([&] {
        // Reset on each poll, because the condition is evaluated again and again and would
        // otherwise add earlier sums.
        total = 0;
        for (int c : calls)
            total += c;
        return total == kRequests;
    }));
    test::pumpFor(50);
    EXPECT_EQ(offMainThread, 0);
    for (int i = 0; i < kRequests; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[static_cast<size_t>(i)], 1);
        EXPECT_EQ(codes[static_cast<size_t>(i)], i % 4 == 3 ? 404 : 200);
    }
}

} // namespace
} // namespace mica::network
