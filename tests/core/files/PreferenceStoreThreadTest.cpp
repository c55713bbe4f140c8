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

} // namespace
} // namespace mica
