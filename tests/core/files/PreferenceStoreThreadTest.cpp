// The preference store's threads: the game's calls, the store's writer and a second copy of the
// game writing the same file, all at once. Built under ThreadSanitizer too (tsan preset).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/files/PreferenceStore.h"
#include "support/TempDir.h"

namespace mica {
namespace {

// Two copies of a game store, read, remove and flush at every frame while their writers write and
// a third thread writes synchronously (the host's end): every value each stored last is read back.
TEST(PreferenceStoreThreadTest, TwoCopiesStoringEveryFrameWhileTheirWritersWrite)
{
    test::TempDir dir("mica-prefs-threads");
    ASSERT_TRUE(dir.valid());
    const std::string path = dir.path().string() + "/UserDefault.json";
    constexpr int kFrames = 300;
    {
        PreferenceStore first(path);
        PreferenceStore second(path);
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
                store.requestWrite();
                PreferenceStore::writePending();
            }
        };
        std::thread ender([&] {
            while (playing)
                first.synchronize();
        });
        std::thread a([&] { play(first, "a"); });
        std::thread b([&] { play(second, "b"); });
        a.join();
        b.join();
        playing = false;
        ender.join();
    }
    PreferenceStore next(path);
    for (const char* name : {"a", "b"}) {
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
