// The preference store's threads: the game's calls and flushes, the store's writer and other copies
// of the game writing the same file, all at once. Built under ThreadSanitizer too (tsan preset).
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/files/PreferenceStore.h"
#include "support/TempDir.h"

namespace mica {
namespace {

std::string readAll(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Three copies of a game store, read, remove and flush at every frame while their writers write and
// a fourth thread writes synchronously (the host's end): a flush that says the values are on the
// disk finds them in the file, and every value each stored last is read back.
TEST(PreferenceStoreThreadTest, ThreeCopiesStoringAndFlushingEveryFrameWhileTheirWritersWrite)
{
    test::TempDir dir("mica-prefs-threads");
    ASSERT_TRUE(dir.valid());
    const std::string path = dir.path().string() + "/UserDefault.json";
    constexpr int kFrames = 300;
    const char* const names[] = {"a", "b", "c"};
    {
        PreferenceStore first(path);
        PreferenceStore second(path);
        PreferenceStore third(path);
        std::atomic<bool> playing{true};
        auto play = [&](PreferenceStore& store, const std::string& name) {
            for (int frame = 1; frame <= kFrames; ++frame) {
                store.setString(name + ".frame", std::to_string(frame));
                store.setDouble(name + ".score", frame);
                store.setBool(name + ".odd", frame % 2 == 1);
                store.setString(name + ".gone", "x");
                store.remove(name + ".gone");
                std::string text;
                store.getString(name + ".frame", text);
                EXPECT_EQ(text, std::to_string(frame));
                if (frame % 3 == 0) {
                    store.requestWrite();
                    PreferenceStore::writePending();
                } else if (store.flush()) {
                    // Another copy may have written since, over it: it keeps this copy's keys.
                    std::map<std::string, PreferenceStore::Entry> entries;
                    EXPECT_TRUE(PreferenceStore::parse(readAll(path), entries));
                    EXPECT_EQ(entries[name + ".frame"].text, std::to_string(frame));
                }
            }
        };
        std::thread ender([&] {
            while (playing)
                first.synchronize();
        });
        std::thread a([&] { play(first, names[0]); });
        std::thread b([&] { play(second, names[1]); });
        std::thread c([&] { play(third, names[2]); });
        a.join();
        b.join();
        c.join();
        playing = false;
        ender.join();
    }
    PreferenceStore next(path);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string text;
        EXPECT_TRUE(next.getString(std::string(name) + ".frame", text));
        EXPECT_EQ(text, std::to_string(kFrames));
        double score = 0;
        EXPECT_TRUE(next.getDouble(std::string(name) + ".score", score));
        EXPECT_EQ(score, kFrames);
        EXPECT_FALSE(next.has(std::string(name) + ".gone"));
    }
}

// A game storing, replacing and removing all over a store of a few thousand values and a newer
// writer's records at every frame, while its writer walks them a batch at a time: the file at the
// end holds the game's values, each key once.
TEST(PreferenceStoreThreadTest, AGameStoringAllOverALargeStoreWhileItsWriterWalksIt)
{
    test::TempDir dir("mica-prefs-walk");
    ASSERT_TRUE(dir.valid());
    const std::string path = dir.path().string() + "/UserDefault.json";
    constexpr int kRecords = 600;
    constexpr int kValues = 2000;
    constexpr int kFrames = 200;
    const auto unknownKey = [](int n) { return "u" + std::to_string(10000 + n % kRecords); };
    const auto valueKey = [](int n) { return "k" + std::to_string(10000 + n % kValues); };
    {
        std::string text = R"({"format":"mica.preferences","version":1,"values":{)";
        for (int i = 0; i < kRecords; ++i)
            text += "\"" + unknownKey(i) + R"(":{"curve":[1]},)";
        for (int i = 0; i < kValues; ++i)
            text += (i ? ",\"" : "\"") + valueKey(i) + R"(":{"string":"0"})";
        text += "}}\n";
        std::ofstream(path, std::ios::binary) << text;
    }
    std::map<std::string, std::string> stored; // What the game stored last; "-" for removed.
    {
        PreferenceStore store(path);
        for (int frame = 1; frame <= kFrames; ++frame) {
            const std::string value = std::to_string(frame);
            for (const std::string& key : {valueKey(frame * 37), unknownKey(frame * 7)}) {
                store.setString(key, value);
                stored[key] = value;
            }
            store.remove(valueKey(frame * 53 + 11));
            stored[valueKey(frame * 53 + 11)] = "-";
            if (frame % 50 == 0)
                EXPECT_TRUE(store.flush());
            else
                store.requestWrite();
        }
    }
    const std::string written = readAll(path);
    PreferenceStore next(path);
    for (const auto& [key, value] : stored) {
        SCOPED_TRACE(key);
        std::string text = "-";
        next.getString(key, text);
        EXPECT_EQ(text, value);
        const auto at = written.find("\"" + key + "\":");
        EXPECT_EQ(at == std::string::npos, value == "-");
        if (at != std::string::npos) {
            EXPECT_EQ(written.find("\"" + key + "\":", at + 1), std::string::npos);
        }
    }
    EXPECT_NE(written.find(R"("u10001":{"curve":[1]})"), std::string::npos);
}

} // namespace
} // namespace mica
