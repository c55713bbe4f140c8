/*
 * Runs the downloader against a local HTTP server and checks what it reports and what it leaves on
 * disk. The fixture attaches a recorder to a new downloader, a test sets up routes and starts a
 * single download or a batch, then pumps frames until the awaited callback has been logged. The
 * assertions read that log, the files in a temporary folder and, in some tests, the requests the
 * server saw. A download is written to the target path plus ".temp" and renamed when complete, so
 * many checks look at both names.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "network/CurlSupport.h"
#include "network/Downloader.h"
#include "support/NetworkTestSupport.h"
#include "support/RefLeakCheck.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace mica::extension {
namespace {

namespace fs = std::filesystem;
using test::HttpRoute;
using test::TestHttpServer;

// A file that cannot be opened reads as an empty string, so comparing it with a non-empty body
// fails without a separate existence check.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    // The stream is a temporary that closes at the end of this statement, so the bytes are written
    // out before the next line runs. An existing file is truncated.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Byte i is (i * 31 + seed) mod 256: seed 1 gives 1, 32, 63 and so on. Neighbouring bytes differ,
// so lost or shifted data shows up in a comparison, and seeds that differ modulo 256 differ at
// each position.
std::string pattern(size_t size, int seed)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed)) & 0xff);
    return s;
}

/// Every callback in the order the main thread saw them.
struct Recorder {
    // One record serves the three kinds of callback. Fields that a kind does not supply keep their
    // defaults: error is filled for "error", total and downloaded for "progress", path for
    // "success".
    struct Call {
        explicit Call(std::string kind, std::string url = {}, std::string path = {}, std::string customId = {})
            : kind(std::move(kind)), url(std::move(url)), path(std::move(path)), customId(std::move(customId))
        {
        }
        std::string kind;
        std::string url;
        std::string path;
        std::string customId;
        Downloader::Error error;
        double total{0};
        double downloaded{0};
    };
    std::vector<Call> calls;

    // The callbacks capture this recorder by pointer, so it must stay alive and in place for as
    // long as the downloader may call them.
    void attach(Downloader& d)
    {
        d.setErrorCallback([this](const Downloader::Error& e) {
            Call c("error");
            c.error = e;
            // Copied out of the error so that of() finds failures by the same field as progress
            // and success.
            c.customId = e.customId;
            calls.push_back(c);
        });
        d.setProgressCallback([this](double total, double now, const std::string& url, const std::string& id) {
            Call c("progress", url, "", id);
            c.total = total;
            c.downloaded = now;
            calls.push_back(c);
        });
        d.setSuccessCallback([this](const std::string& url, const std::string& path, const std::string& id) {
            calls.push_back(Call("success", url, path, id));
        });
    }
    std::vector<Call> of(const std::string& customId) const
    {
        std::vector<Call> result;
        for (const Call& c : calls)
            if (c.customId == customId)
                result.push_back(c);
        return result;
    }
    int count(const std::string& kind) const
    {
        int n = 0;
        for (const Call& c : calls)
            n += c.kind == kind;
        return n;
    }
    // The end of a batch arrives as a success with an empty url and the batch id as its customId.
    // It must also be the newest call: a file's callback logged after it makes this false again.
    bool batchEnded(const std::string& batchId) const
    {
        return !calls.empty() && calls.back().kind == "success" && calls.back().url.empty() &&
               calls.back().customId == batchId;
    }
};

class DownloaderTest : public test::RefLeakCheck {
protected:
    // The singletons are created before the base class's SetUp and the downloader after it, while
    // TearDown drops the downloader before the base class's TearDown. The downloader's whole life
    // thus lies inside the span the leak check covers, and the long-lived singletons begin outside
    // it.
    void SetUp() override
    {
        Director::getInstance();
        FileUtils::getInstance();
        RefLeakCheck::SetUp();
        downloader = std::make_shared<Downloader>();
        recorder.attach(*downloader);
        ASSERT_TRUE(dir.valid());
    }
    void TearDown() override
    {
        // Members are destroyed in reverse order, so recorder would go before downloader. Dropping
        // the fixture's reference here releases it while the recorder its callbacks point to still
        // exists.
        downloader.reset();
        RefLeakCheck::TearDown();
    }
    std::string at(const std::string& name) const { return (dir.path() / name).string(); }

    test::TempDir dir{"mica-downloader"};
    std::shared_ptr<Downloader> downloader;
    Recorder recorder;
};

TEST_F(DownloaderTest, SingleDownloadReportsProgressThenSuccessAfterTheRename)
{
    TestHttpServer server;
    HttpRoute file;
    file.body = pattern(40000, 1);
    // Four chunks of 10000 bytes with a short delay between them spread the transfer out, giving
    // progress a chance to be reported along the way.
    file.chunkSize = 10000;
    file.chunkDelayMs = 10;
    server.route("/file.bin", file);

    downloader->downloadAsync(server.url("/file.bin"), at("file.bin"), "one");
    // Waiting for either outcome lets a failed download end the wait at once; the error count
    // below then reports it.
    ASSERT_TRUE(test::pumpUntil([&] { return recorder.count("success") + recorder.count("error") > 0; }));
    // Further frames give a late or repeated callback time to show up before the log is checked.
    test::pumpFor(50);
    ASSERT_EQ(recorder.count("error"), 0);
    ASSERT_GE(recorder.calls.size(), 2u);
    for (size_t i = 0; i + 1 < recorder.calls.size(); ++i)
        EXPECT_EQ(recorder.calls[i].kind, "progress");
    const auto& last = recorder.calls.back();
    EXPECT_EQ(last.kind, "success");
    EXPECT_EQ(last.url, server.url("/file.bin"));
    EXPECT_EQ(last.path, at("file.bin"));
    EXPECT_EQ(last.customId, "one");
    // The call just before the success must already report the full 40000 bytes.
    EXPECT_EQ(recorder.calls[recorder.calls.size() - 2].downloaded, 40000.0);
    EXPECT_EQ(readFile(at("file.bin")), file.body);
    EXPECT_FALSE(fs::exists(at("file.bin.temp")));
}

TEST_F(DownloaderTest, SingleDownloadFailures)
{
    TestHttpServer server;
    HttpRoute stall;
    stall.body = "late";
    stall.stallMs = 20000;
    server.route("/stall", stall);
    HttpRoute flood;
    flood.flood = true;
    server.route("/flood", flood);
    HttpRoute cut;
    cut.body = pattern(5000, 2);
    cut.cutAfter = 100;
    server.route("/cut", cut);
    server.redirect("/moved", "/elsewhere");
    // The stalled route holds its answer for 20000 ms. This limit makes the client give up on it
    // much sooner, with libcurl's timeout code, 28.
    downloader->setLowSpeedLimit(1, 1);
    // The flood case depends on this cap of 300000 bytes to end. Its row gives -1 because the test
    // asks just for a nonzero code there.
    test::ScopedSetting cap(network::kMaxDownloadBytesSetting, "300000");

    struct Case {
        const char* name;
        std::string url;
        int curlCode; ///< -1: any failure code
        const char* message;
    } cases[] = {
        {"404", server.url("/missing"), 22, "Unable to download file: [curl error]HTTP response code said error"},
        // A single download follows no redirect: the 302 is its answer, and no file.
        {"302", server.url("/moved"), 22, "Unable to download file: [curl error]HTTP response code said error"},
        {"closed port", "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/x", 7, nullptr},
        {"stalled", server.url("/stall"), 28, nullptr},
        {"flood past the cap", server.url("/flood"), -1, nullptr},
        {"cut mid-body", server.url("/cut"), 18, nullptr},
        {"file scheme", "file:///etc/hostname", 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.calls.clear();
        // Each case writes to the same target, which works because each must leave neither "out"
        // nor "out.temp" behind for the next one.
        downloader->downloadAsync(c.url, at("out"), c.name);
        ASSERT_TRUE(test::pumpUntil([&] { return recorder.count("error") > 0; }));
        test::pumpFor(30);
        EXPECT_EQ(recorder.count("success"), 0);
        // This refers to an element of the log, so it is taken after the last pump: another
        // push_back could move the elements and leave it dangling.
        const auto& error = recorder.calls.back().error;
        EXPECT_EQ(error.code, Downloader::ErrorCode::CURL_EASY_FAILED);
        if (c.curlCode >= 0) {
            EXPECT_EQ(error.curle_code, c.curlCode) << error.message;
        } else {
            EXPECT_NE(error.curle_code, 0) << error.message;
        }
        EXPECT_EQ(error.curlm_code, 0);
        EXPECT_EQ(error.customId, c.name);
        // The url stays empty in these errors, so a listener has to tell failed downloads apart by
        // customId.
        EXPECT_EQ(error.url, "");
        if (c.message) {
            EXPECT_EQ(error.message, c.message);
        }
        EXPECT_FALSE(fs::exists(at("out.temp")));
        EXPECT_FALSE(fs::exists(at("out")));
    }
}

TEST_F(DownloaderTest, PathErrorsAreReportedAtOnceOnTheCallersThread)
{
    TestHttpServer server;
    struct Case {
        const char* name;
        std::string path;
        Downloader::ErrorCode code;
        std::string messageStart;
    } cases[] = {
        {"no separator", "bare-name", Downloader::ErrorCode::NO_FILE_NAME,
         "Invalid url or filename not exist error: " + server.url("/f")},
        {"missing folder", at("nowhere/file"), Downloader::ErrorCode::FILE_NOT_CREATED,
         "Can not create file " + at("nowhere/file") + ".temp: errno 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.calls.clear();
        downloader->downloadAsync(server.url("/f"), c.path, "id");
        // No frame has been pumped since the call, so the error must have come from inside
        // downloadAsync itself.
        ASSERT_EQ(recorder.calls.size(), 1u) << "reported before any frame ran";
        EXPECT_EQ(recorder.calls[0].error.code, c.code);
        EXPECT_EQ(recorder.calls[0].error.message, c.messageStart);
        EXPECT_EQ(recorder.calls[0].error.customId, "id");
    }
    // Pumping now shows that the error is not reported a second time and that no request follows:
    // a bad path is refused before the server is contacted.
    test::pumpFor(50);
    EXPECT_EQ(recorder.calls.size(), 1u);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists("bare-name.temp"));
}

TEST_F(DownloaderTest, FailedRenameIsReportedInsteadOfSuccess)
{
    TestHttpServer server;
    HttpRoute file;
    file.body = "content";
    server.route("/f", file);
    // A file cannot be renamed over a folder, so the download itself succeeds and the last step
    // fails. The file inside shows afterwards that the folder was not cleared to make room.
    fs::create_directory(at("taken"));
    writeFile(at("taken/inside"), "keep");

    downloader->downloadAsync(server.url("/f"), at("taken"), "single");
    ASSERT_TRUE(test::pumpUntil([&] { return recorder.count("error") > 0; }));
    // A unit holds the url, the target path, the customId and whether to resume. This one sends
    // the batch route through the same failing rename, and the batch must still report its end.
    Downloader::DownloadUnits units{{"u", {server.url("/f"), at("taken"), "batch", false}}};
    downloader->batchDownloadAsync(units, "b");
    ASSERT_TRUE(test::pumpUntil([&] { return recorder.batchEnded("b"); }));
    for (const char* id : {"single", "batch"}) {
        SCOPED_TRACE(id);
        const auto calls = recorder.of(id);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().kind, "error");
        EXPECT_EQ(calls.back().error.code, Downloader::ErrorCode::FILE_NOT_CREATED);
        for (const auto& call : calls)
            EXPECT_NE(call.kind, "success");
    }
    EXPECT_EQ(readFile(at("taken/inside")), "keep");
}

TEST_F(DownloaderTest, BatchRunsGroupsOfTwentyThenReportsItsEnd)
{
    TestHttpServer server;
    HttpRoute slow;
    // The delay keeps requests open long enough to overlap, so that the server's count of
    // simultaneous connections means something.
    slow.stallMs = 150;
    Downloader::DownloadUnits units;
    for (int i = 0; i < 45; ++i) {
        // Size and content both depend on i: file 7 has 1007 bytes made with seed 7. Two files
        // swapped between transfers would fail the comparison below.
        slow.body = pattern(1000 + static_cast<size_t>(i), i);
        server.route("/f" + std::to_string(i), slow);
        units["k" + std::to_string(i)] = {server.url("/f" + std::to_string(i)), at("f" + std::to_string(i)),
                                          "id" + std::to_string(i), false};
    }
    downloader->batchDownloadAsync(units, "batch-1");
    ASSERT_TRUE(test::pumpUntil([&] { return recorder.batchEnded("batch-1"); }, 20000));
    test::pumpFor(30);
    EXPECT_EQ(recorder.count("error"), 0);
    // 45 files and the success that marks the end of the batch make 46.
    EXPECT_EQ(recorder.count("success"), 46);
    EXPECT_EQ(recorder.calls.back().path, "");
    for (int i = 0; i < 45; ++i) {
        SCOPED_TRACE(i);
        const auto calls = recorder.of("id" + std::to_string(i));
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().kind, "success");
        EXPECT_EQ(calls.back().path, at("f" + std::to_string(i)));
        EXPECT_EQ(readFile(at("f" + std::to_string(i))), pattern(1000 + static_cast<size_t>(i), i));
        EXPECT_FALSE(fs::exists(at("f" + std::to_string(i) + ".temp")));
    }
    // 45 units run as groups of 20, 20 and 5, so 20 connections is the ceiling. The next check
    // rules out files fetched strictly one after another.
    EXPECT_LE(server.maxConcurrentConnections(), 20);
    EXPECT_GT(server.maxConcurrentConnections(), 1);
    EXPECT_EQ(server.requests().size(), 46u) << "one probe and one request per file";
}

TEST_F(DownloaderTest, BatchFileFailuresDoNotStopTheOthers)
{
    TestHttpServer server;
    HttpRoute good;
    good.body = pattern(3000, 9);
    server.route("/good", good);
    // The next routes copy the good one and change one property each, so a failure can be put down
    // to that property. A chunked answer, for instance, has the same body but no Content-Length.
    HttpRoute chunked = good;
    chunked.chunked = true;
    server.route("/chunked", chunked);
    HttpRoute cut = good;
    cut.cutAfter = 1000;
    server.route("/cut", cut);
    HttpRoute lie = good;
    // The header promises 5000 bytes while the body has 3000, so the transfer ends short.
    lie.announcedLength = 5000;
    server.route("/lie", lie);
    HttpRoute choices = good;
    choices.status = 300;
    server.route("/choices", choices);
    // Three redirects lead from /hop1 to /good, one more than a batch follows.
    server.redirect("/hop1", "/hop2");
    server.redirect("/hop2", "/hop3");
    server.redirect("/hop3", "/good");

    // Apart from "bare" and "nowhere", each customId is also the target's file name, which lets
    // the loop below build the ".temp" path from the id.
    Downloader::DownloadUnits units{
        {"a", {server.url("/good"), at("good"), "good", false}},
        {"b", {server.url("/missing"), at("missing"), "missing", false}},
        {"c", {server.url("/chunked"), at("chunked"), "chunked", false}},
        {"d", {server.url("/cut"), at("cut"), "cut", false}},
        {"e", {server.url("/lie"), at("lie"), "lie", false}},
        {"f", {server.url("/good"), "no-separator", "bare", false}},
        {"g", {server.url("/good"), at("nowhere/x"), "nowhere", false}},
        {"h", {server.url("/choices"), at("choices"), "choices", false}},
        {"i", {server.url("/hop1"), at("hops"), "hops", false}},
    };
    downloader->batchDownloadAsync(units, "b2");
    ASSERT_TRUE(test::pumpUntil([&] { return recorder.batchEnded("b2"); }));
    test::pumpFor(30);

    // keepsTemp tells whether the partial file stays after the error. It stays for the missing,
    // chunked, cut, lie and hops cases; the two path errors create none under their id.
    struct Case {
        const char* id;
        const char* outcome;
        Downloader::ErrorCode code;
        bool keepsTemp;
    } cases[] = {
        {"good", "success", {}, false},
        {"missing", "error", Downloader::ErrorCode::FILE_INCOMPLETE, true},
        {"chunked", "error", Downloader::ErrorCode::FILE_INCOMPLETE, true},
        {"cut", "error", Downloader::ErrorCode::FILE_INCOMPLETE, true},
        {"lie", "error", Downloader::ErrorCode::FILE_INCOMPLETE, true},
        {"bare", "error", Downloader::ErrorCode::NO_FILE_NAME, false},
        {"nowhere", "error", Downloader::ErrorCode::FILE_NOT_CREATED, false},
        // A complete answer outside 2xx is no file: its body must not stay to be resumed from.
        {"choices", "error", Downloader::ErrorCode::FILE_INCOMPLETE, false},
        // A batch follows at most two redirects.
        {"hops", "error", Downloader::ErrorCode::FILE_INCOMPLETE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto calls = recorder.of(c.id);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().kind, c.outcome);
        // The std::string makes this compare the text; two const char pointers would compare
        // addresses.
        if (std::string(c.outcome) == "error") {
            EXPECT_EQ(calls.back().error.code, c.code);
            for (const auto& call : calls)
                EXPECT_NE(call.kind, "success");
            if (c.code == Downloader::ErrorCode::FILE_INCOMPLETE) {
                EXPECT_EQ(calls.back().error.message, "Unable to download file");
            }
            EXPECT_EQ(fs::exists(at(std::string(c.id) + ".temp")), c.keepsTemp);
        }
    }
    EXPECT_EQ(readFile(at("good")), good.body);
    EXPECT_FALSE(fs::exists(at("choices")));
    EXPECT_FALSE(fs::exists(at("hops")));
}

TEST_F(DownloaderTest, BatchResumesPartialFilesOnlyWhenTheProbeAnswers206)
{
    const std::string body = pattern(3000, 5);
    for (const bool probe206 : {true, false}) {
        SCOPED_TRACE(probe206);
        recorder.calls.clear();
        // A new server for each pass starts with an empty request log, so the count of three below
        // holds for both passes.
        TestHttpServer server;
        HttpRoute file;
        file.body = body;
        file.ranges = true;
        file.headStatus = probe206 ? 206 : 200;
        server.route("/file", file);
        // The partial file holds the true first 1000 of 3000 bytes, so a resume has to append from
        // offset 1000 to rebuild the body. It is written again in each pass because the finished
        // download renames it away.
        writeFile(at("file.temp"), body.substr(0, 1000));
        // This leftover belongs to a unit that does not ask to resume, so its bytes must be
        // replaced; appending to them would spoil the result.
        writeFile(at("fresh.temp"), "stale bytes");

        Downloader::DownloadUnits units{
            {"a", {server.url("/file"), at("file"), "resumed", true}},
            {"b", {server.url("/file?fresh"), at("fresh"), "fresh", false}},
        };
        downloader->batchDownloadAsync(units, "b3");
        ASSERT_TRUE(test::pumpUntil([&] { return recorder.batchEnded("b3"); }));
        EXPECT_EQ(recorder.count("error"), 0);
        EXPECT_EQ(readFile(at("file")), body);
        EXPECT_EQ(readFile(at("fresh")), body);

        const auto requests = server.requests();
        // One probe for the batch, then one request per file. The probe comes first; the two
        // downloads may arrive in either order, so the loop goes by target.
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(requests[0].method, "HEAD");
        EXPECT_FALSE(requests[0].hasHeader("Range"));
        for (size_t i = 1; i < requests.size(); ++i) {
            const bool resumed = requests[i].target == "/file";
            // An empty string stands for no Range header. "bytes=1000-" is expected just for /file
            // after a 206 probe; after a 200 the whole file is fetched again and the result is the
            // same.
            EXPECT_EQ(requests[i].header("Range"), resumed && probe206 ? "bytes=1000-" : "") << requests[i].target;
        }
    }
}

// With no units there is nothing to probe or fetch, so no server is set up. The end must still be
// reported, exactly once, or a caller waiting for it would hang.
TEST_F(DownloaderTest, EmptyBatchOnlyReportsItsEnd)
{
    downloader->batchDownloadAsync({}, "empty");
    ASSERT_TRUE(test::pumpUntil([&] { return recorder.batchEnded("empty"); }));
    test::pumpFor(30);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].path, "");
}

TEST_F(DownloaderTest, ConnectionTimeoutIgnoresNegativeValues)
{
    EXPECT_EQ(downloader->getConnectionTimeout(), 5);
    // Zero is accepted as a value. Setting it first also shows that the rejected -3 leaves the
    // current value alone and does not bring back the initial 5.
    downloader->setConnectionTimeout(0);
    EXPECT_EQ(downloader->getConnectionTimeout(), 0);
    downloader->setConnectionTimeout(-3);
    EXPECT_EQ(downloader->getConnectionTimeout(), 0);
}

} // namespace
} // namespace mica::extension
