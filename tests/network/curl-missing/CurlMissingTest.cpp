/*
 * Makes libcurl impossible to load and checks that each kind of transfer reports this in its own
 * way. One process runs an HTTP request, a single download, a batch download and a package update
 * check in turn. They share one log capture, so the end of the test can show that the load was
 * reported once for all of them. The replacement name must be set before the first transfer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "assets/AssetsManager.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "network/CurlSupport.h"
#include "network/Downloader.h"
#include "network/HttpClient.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "support/LogCapture.h"
#include "support/NetworkTestSupport.h"
#include "support/TempDir.h"

namespace mica::network {
namespace {

using extension::Downloader;

// Counts calls of any kind, since the test expects none at all.
struct AssetsDelegate : extension::AssetsManagerDelegateProtocol {
    int calls{0};
    void onError(extension::AssetsManager::ErrorCode) override { ++calls; }
    void onProgress(int) override { ++calls; }
    void onSuccess() override { ++calls; }
};

// This suite has its own executable: libcurl is given a name that no library has before anything
// opens it, so that every transfer of the process meets a missing library.
TEST(CurlMissing, EveryTransferFailsAsWhenLibcurlCannotStart)
{
    detail::setCurlLibraryForTesting("libmica-no-such-curl.so.4");
    test::LogCapture log;
    Director::getInstance();
    FileUtils::getInstance();
    test::TempDir dir{"mica-curl-missing"};
    ASSERT_TRUE(dir.valid());
    const std::string url = "http://127.0.0.1:1/file";

    // HTTP requests: the one callback, as a failure.
    struct Answer {
        // The starting values are the opposite of what is expected, so the callback must really
        // write the failure and the -1.
        int calls{0};
        bool succeed{true};
        long code{0};
    };
    auto answer = std::make_shared<Answer>();
    auto* request = new HttpRequest();
    request->setRequestType(HttpRequest::Method::GET);
    request->setUrl(url);
    request->setResponseCallback([answer](HttpClient*, HttpResponse* response) {
        ++answer->calls;
        answer->succeed = response->isSucceed();
        answer->code = response->getResponseCode();
    });
    HttpClient::getInstance()->sendImmediate(request);
    request->release();
    ASSERT_TRUE(test::pumpUntil([&] { return answer->calls > 0; }));
    EXPECT_EQ(answer->calls, 1);
    EXPECT_FALSE(answer->succeed);
    EXPECT_EQ(answer->code, -1);

    // Downloads: a single file and a batch report their errors, the batch its end.
    auto downloader = std::make_shared<Downloader>();
    std::vector<Downloader::Error> errors;
    std::vector<std::string> successes;
    downloader->setErrorCallback([&](const Downloader::Error& error) { errors.push_back(error); });
    downloader->setSuccessCallback([&](const std::string&, const std::string&, const std::string& id) {
        successes.push_back(id);
    });
    downloader->downloadAsync(url, (dir.path() / "single").string(), "single");
    ASSERT_TRUE(test::pumpUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors[0].code, Downloader::ErrorCode::CURL_EASY_FAILED);
    EXPECT_EQ(errors[0].message, "Can not init curl with curl_easy_init");
    EXPECT_EQ(errors[0].customId, "single");
    // Emptied so that the batch below can be counted from zero.
    errors.clear();

    Downloader::DownloadUnits units;
    // Each unit is keyed by its own id, so the two failures are reported separately.
    for (const char* id : {"a", "b"})
        units[id] = Downloader::DownloadUnit{url, (dir.path() / id).string(), id, false};
    downloader->batchDownloadAsync(units, "batch");
    ASSERT_TRUE(test::pumpUntil([&] { return !successes.empty(); }));
    // Waiting stops at the first success, so a few more frames are run to let a second one or a
    // surplus error appear.
    test::pumpFor(20);
    // Only the batch id is reported, not "a" or "b". This callback marks the end of the batch even
    // though both of its files failed.
    EXPECT_EQ(successes, std::vector<std::string>{"batch"});
    ASSERT_EQ(errors.size(), 2u);
    for (const Downloader::Error& error : errors) {
        // A batch fails at the multi handle, unlike the single download above, which fails at the
        // easy handle. Both units get the same curl code.
        EXPECT_EQ(error.code, Downloader::ErrorCode::CURL_MULTI_FAILED);
        EXPECT_EQ(error.curlm_code, CURLM_OUT_OF_MEMORY);
    }

    // The package updater: the check fails at once, and an update does not start.
    auto* manager = new extension::AssetsManager("http://127.0.0.1:1/pkg.zip", "http://127.0.0.1:1/version",
                                                 dir.path().string().c_str());
    AssetsDelegate delegate;
    manager->setDelegate(&delegate);
    EXPECT_FALSE(manager->checkUpdate());
    EXPECT_TRUE(log.contains("AssetsManager: cannot open a transfer"));
    // After the failed check there is nothing to update to, so this must return without reaching
    // the delegate, even in the frames that follow.
    manager->update();
    test::pumpFor(50);
    EXPECT_EQ(delegate.calls, 0);
    // Released while the delegate, a local declared after it, is still alive.
    manager->release();

    int notAvailable = 0;
    // A find() result of 0 means the line starts with this text. Each match adds 1, so the sum is
    // the number of such lines.
    for (const std::string& line : log.lines())
        notAvailable += line.find("CurlSupport: libcurl not available: libmica-no-such-curl.so.4") == 0;
    EXPECT_EQ(notAvailable, 1) << "one line for the failed load, however many transfers meet it";
}

} // namespace
} // namespace mica::network
