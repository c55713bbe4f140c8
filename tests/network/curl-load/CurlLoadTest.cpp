/*
 * Checks when libcurl enters the process by looking at which libraries are mapped before and after
 * the first transfers. It first creates and drops the network objects without requesting anything,
 * then sends four HTTP requests at once to a local server and waits for their callbacks. The order
 * matters: a library once loaded may stay mapped, so the idle check must come before any request.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "assets/AssetsManager.h"
#include "core/frame/Director.h"
#include "network/Downloader.h"
#include "network/HttpClient.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "support/MappedLibrary.h"
#include "support/NetworkTestSupport.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace mica::network {
namespace {

using test::isLibraryMapped;

struct Answer {
    bool called{false};
    bool succeed{false};
    std::string data;
};

// This suite has its own executable, which does not link libcurl: a game that makes no request
// must not carry its pages, so the network classes open it with the first transfer and not before.
TEST(CurlLoad, LibcurlLoadsWithTheFirstRequest)
{
    const std::string curl = "/libcurl.so.";
    // If something else had already mapped the library, the later checks would mean nothing, so
    // the test stops here.
    ASSERT_FALSE(isLibraryMapped(curl));

    Director::getInstance();
    HttpClient::getInstance();
    auto downloader = std::make_shared<extension::Downloader>();
    test::TempDir dir{"mica-curl-load"};
    // Nothing listens at these addresses and nothing needs to, as the manager is created and
    // released without being asked to check or update.
    auto* manager = new extension::AssetsManager("http://127.0.0.1:1/pkg.zip", "http://127.0.0.1:1/version",
                                                 dir.path().string().c_str());
    manager->release();
    downloader.reset();
    EXPECT_FALSE(isLibraryMapped(curl)) << "the network classes loaded libcurl before any transfer";

    test::TestHttpServer server;
    test::HttpRoute route;
    route.body = "answer";
    server.route("/hello", route);
    // Several worker threads at once are the first users.
    std::vector<std::shared_ptr<Answer>> answers;
    for (int i = 0; i < 4; ++i) {
        // Shared with the callback, which holds its own reference and so can write the result
        // whenever it runs.
        auto answer = std::make_shared<Answer>();
        auto* request = new HttpRequest();
        request->setRequestType(HttpRequest::Method::GET);
        request->setUrl(server.url("/hello"));
        request->setResponseCallback([answer](HttpClient*, HttpResponse* response) {
            answer->called = true;
            answer->succeed = response->isSucceed();
            answer->data.assign(response->getResponseData()->begin(), response->getResponseData()->end());
        });
        HttpClient::getInstance()->sendImmediate(request);
        request->release();
        answers.push_back(answer);
    }
    // Waits for all four, so a request that lost the race to load the library cannot go unnoticed.
    ASSERT_TRUE(test::pumpUntil([&] {
        for (const auto& answer : answers)
            if (!answer->called)
                return false;
        return true;
    }));
    EXPECT_TRUE(isLibraryMapped(curl));
    for (const auto& answer : answers) {
        EXPECT_TRUE(answer->succeed);
        EXPECT_EQ(answer->data, "answer");
    }
}

} // namespace
} // namespace mica::network
