/*
 * Checks what StatUtil posts to a local HTTP server and what it logs about it, then how it picks
 * the version out of os-release text. The posting test sends a message, pumps until the log shows
 * that the reply was handled, and reads the recorded requests after that, so the checks see a
 * finished exchange.
 */
#include <gtest/gtest.h>

#include <string>

#include "bridge/StatUtil.h"
#include "support/LogCapture.h"
#include "support/NetworkTestSupport.h"
#include "support/TestHttpServer.h"

namespace mica {
namespace {

TEST(StatUtilPostTest, PostsTheBodyAndLogsNoPayload)
{
    test::TestHttpServer server;
    test::HttpRoute route;
    // 507 bytes in all, well over the 200 allowed below, so a log line repeating the whole reply
    // would fail.
    route.body = std::string("stored;") + std::string(500, 'x');
    server.route("/stat", route);

    struct Case {
        const char* name;
        std::string body;
    };
    const Case cases[] = {
        {"payload", "device=ABCDEF-1234&score=7"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        // The server outlives the cases and its request list keeps growing, so exactly one new
        // request is measured against this count.
        const std::size_t before = server.requests().size();
        StatUtil::sendStatMsg(server.url("/stat"), c.body);
        ASSERT_TRUE(test::pumpUntil([&] { return log.contains("Http Test, dump data"); })) << c.name;
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1) << c.name;
        EXPECT_EQ(requests.back().method, "POST") << c.name;
        EXPECT_EQ(requests.back().body, c.body) << c.name;
        EXPECT_TRUE(log.contains("response code: 200")) << c.name;
        std::size_t longest = 0;
        for (const std::string& line : log.lines()) {
            // An empty string is found at position 0 of any line, so the search would fail for the
            // empty case without this guard.
            if (!c.body.empty()) {
                EXPECT_EQ(line.find(c.body), std::string::npos) << "the payload carries the device id: " << line;
            }
            longest = std::max(longest, line.size());
        }
        EXPECT_LT(longest, 200u) << "the response is summarised, not dumped";
        EXPECT_LT(log.lines().size(), 10u) << "not a line per byte";
    }

    test::LogCapture log;
    StatUtil::sendStatMsg(server.url("/missing"), "x");
    ASSERT_TRUE(test::pumpUntil([&] { return log.contains("response code: "); }));
    EXPECT_TRUE(log.contains("response code: 404"));
}

TEST(StatUtilPostTest, OsReleaseVersion)
{
    EXPECT_EQ(StatUtil::versionIdOf("NAME=\"Debian\"\nVERSION_ID=\"12\"\n"), "12");
    EXPECT_EQ(StatUtil::versionIdOf("VERSION_ID=22.04"), "22.04");
    // Text without a VERSION_ID entry gives an empty string.
    EXPECT_EQ(StatUtil::versionIdOf("NAME=x"), "");
}

} // namespace
} // namespace mica
