/*
 * Checks the formatting, length limit, sinks and thread safety of the log, and the length limit of
 * StringUtils::format. A LogCapture collects the lines written during its lifetime, so each test
 * or case creates a fresh one.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/Log.h"
#include "core/base/StringFormat.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

using test::LogCapture;

TEST(LogTest, FormatsAndAppendsNewline)
{
    LogCapture capture;
    log("value %d of %s", 42, "x");
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], "value 42 of x\n");
}

TEST(LogTest, TruncatesAtMaximumLength)
{
    const struct {
        std::size_t length;
        std::size_t expected;
    } cases[] = {{0, 0}, {16379, 16379}, {16380, 16380}, {16381, 16380}, {40000, 16380}};
    for (const auto& c : cases) {
        LogCapture capture;
        log("%s", std::string(c.length, 'x').c_str());
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u);
        const std::string& line = lines[0];
        EXPECT_EQ(line.size(), c.expected + 1) << "input length " << c.length;
        EXPECT_EQ(line.back(), '\n');
    }
}

TEST(LogTest, RemovedSinkGetsNothing)
{
    int hits = 0;
    // The returned id is the handle for removal. The sink refers to a local counter, so it must be
    // removed before the test ends.
    int id = addLogSink([&hits](const std::string&) { ++hits; });
    log("one");
    removeLogSink(id);
    log("two");
    EXPECT_EQ(hits, 1);
}

TEST(LogTest, ConcurrentLinesStayWhole)
{
    LogCapture capture;
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Each thread writes one letter of its own 300 times, so text from another thread
            // would show up as a different letter.
            const std::string body(300, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i)
                log("%s", body.c_str());
        });
    }
    for (auto& th : threads)
        th.join();
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    for (const std::string& line : lines) {
        ASSERT_EQ(line.size(), 301u);
        // The first character that differs must be the newline at index 300; a smaller index means
        // that two lines were mixed.
        EXPECT_EQ(line.find_first_not_of(line[0]), 300u) << "mixed line: " << line.substr(0, 40);
    }
}

TEST(StringFormatTest, FormatsAndCapsLength)
{
    EXPECT_EQ(StringUtils::format("<Layer | Tag = %d>", 5), "<Layer | Tag = 5>");
    // 200000 characters are more than the limit, so the result is cut to exactly that limit.
    EXPECT_EQ(StringUtils::format("%s", std::string(200000, 'y').c_str()).size(), StringUtils::kMaxFormatLength);
}

} // namespace
} // namespace mica
