/*
 * Checks that preferences set through UserDefault keep their values, convert between kinds and
 * reach the file UserDefault.json. Values pass from UserDefault into the PreferenceStore, whose
 * writer saves them in the background, so tests of the saved file poll it through savedString
 * instead of reading it once. Both are singletons, and the fixture destroys and recreates them
 * around each test, with a temporary folder of its own. restart does the same in mid-test, which
 * forces later reads to come from the file.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include "core/files/FileUtils.h"
#include "core/files/PreferenceStore.h"
#include "core/files/UserDefault.h"
#include "platform/linux/FileUtilsLinux.h"
#include "support/TempDir.h"

namespace mica {
namespace {

namespace fs = std::filesystem;

// Every test gets its own writable folder, so the process's store starts empty.
class UserDefaultTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.valid());
        m_folder = m_temp.path().string();
        // The folder has to be set before the old store is dropped and a new one comes into use,
        // or the new one could start from another folder's file.
        FileUtilsLinux::setWritableFolder(m_folder);
        PreferenceStore::destroyInstance();
        defaults = UserDefault::getInstance();
    }
    void TearDown() override
    {
        // UserDefault goes first and the store second, while the test's folder is still set. The
        // temporary folder is a member and is removed only after TearDown, so a last write still
        // finds it.
        UserDefault::destroyInstance();
        PreferenceStore::destroyInstance();
        FileUtilsLinux::setWritableFolder("");
    }

    // What a new launch sees: the singletons and the store start again from the file.
    void restart()
    {
        UserDefault::destroyInstance();
        PreferenceStore::destroyInstance();
        defaults = UserDefault::getInstance();
    }

    // The path is kept without a trailing slash, so file names can be appended directly to this
    // result.
    std::string folder() const { return m_folder + "/"; }

    // A flush has the writer write at once, without the game waiting: the file's value, once the
    // writer has put it there (bounded, for a loaded machine).
    std::string savedString(const std::string& key, const std::string& expected)
    {
        std::string text = "none";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            // Reset on each pass, so that a value read earlier cannot pass for the current one
            // when the key is not found.
            text = "none";
            // A temporary store is built on each pass to read the file afresh; the process's own
            // store would answer from memory and prove nothing about the file.
            PreferenceStore(folder() + "UserDefault.json").getString(key, text);
            if (text == expected)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // On a timeout this is the last value read, or "none", so the failed comparison in the
        // caller shows what the file held.
        return text;
    }

    UserDefault* defaults = nullptr;

private:
    test::TempDir m_temp{"mica-userdefault"};
    std::string m_folder;
};

TEST_F(UserDefaultTest, ValuesPersistAcrossARestart)
{
    defaults->setBoolForKey("sound", true);
    defaults->setIntegerForKey("level", -42);
    defaults->setStringForKey("name", "player one");
    defaults->setFloatForKey("volume", 0.75f);
    defaults->setDoubleForKey("best", 12.5);
    defaults->flush();
    // Waits for one of the five values to appear in the file before the restart.
    EXPECT_EQ(savedString("name", "player one"), "player one");

    restart();
    EXPECT_TRUE(defaults->getBoolForKey("sound"));
    EXPECT_EQ(defaults->getIntegerForKey("level", 7), -42);
    EXPECT_EQ(defaults->getStringForKey("level"), "-42") << "integers are stored as text";
    EXPECT_EQ(defaults->getStringForKey("name"), "player one");
    EXPECT_FLOAT_EQ(defaults->getFloatForKey("volume"), 0.75f);
    EXPECT_DOUBLE_EQ(defaults->getDoubleForKey("best"), 12.5);
}

TEST_F(UserDefaultTest, ValuesSurviveTheSingletonWithoutAFlush)
{
    defaults->setStringForKey("k", "v");
    // Only the front object goes; the store keeps the value in memory. defaults dangles from here
    // until restart assigns it again, which is why the test asks getInstance each time.
    UserDefault::destroyInstance();
    EXPECT_EQ(UserDefault::getInstance()->getStringForKey("k"), "v");
    restart(); // the store writes what is pending when it goes
    EXPECT_EQ(UserDefault::getInstance()->getStringForKey("k"), "v");
}

TEST_F(UserDefaultTest, PendingValuesAreWrittenWhenTheGameGoesToTheBackground)
{
    // A hundred changes to one key leave a single pending value, and the last one, 99, is what
    // must be in the file.
    for (int frame = 0; frame < 100; ++frame)
        defaults->setIntegerForKey("frame", frame);
    PreferenceStore::writePending();
    EXPECT_EQ(savedString("frame", "99"), "99");
}

TEST_F(UserDefaultTest, IntegersReadTheStoredTextAsAtoiDoes)
{
    struct Case {
        const char* text;
        int value;
    };
    // The default 7 separates two failures: empty text counts as no value and gives 7, while "abc"
    // is a value without digits and gives 0. Numbers beyond the range of int are clamped to its
    // limits.
    const Case cases[] = {
        {"12abc", 12}, {"abc", 0}, {"", 7}, {"  -8", -8}, {"+5", 5}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        defaults->setStringForKey("n", c.text);
        EXPECT_EQ(defaults->getIntegerForKey("n", 7), c.value);
    }
}

TEST_F(UserDefaultTest, AbsentKeysAndNullKeysGiveTheDefaults)
{
    EXPECT_FALSE(defaults->getBoolForKey("absent"));
    EXPECT_TRUE(defaults->getBoolForKey("absent", true));
    EXPECT_EQ(defaults->getIntegerForKey("absent"), 0);
    EXPECT_EQ(defaults->getIntegerForKey("absent", 3), 3);
    EXPECT_EQ(defaults->getFloatForKey("absent"), 0.0f);
    EXPECT_EQ(defaults->getFloatForKey("absent", 1.5f), 1.5f);
    EXPECT_EQ(defaults->getDoubleForKey("absent"), 0.0);
    EXPECT_EQ(defaults->getDoubleForKey("absent", 2.5), 2.5);
    EXPECT_EQ(defaults->getStringForKey("absent"), "");
    EXPECT_EQ(defaults->getStringForKey("absent", "d"), "d");

    // Setters ignore a null key and getters answer it with the caller's default, so neither may
    // touch the store.
    defaults->setStringForKey(nullptr, "ignored");
    defaults->setBoolForKey(nullptr, true);
    defaults->setIntegerForKey(nullptr, 1);
    defaults->setFloatForKey(nullptr, 1);
    defaults->setDoubleForKey(nullptr, 1);
    EXPECT_EQ(defaults->getStringForKey(nullptr, "d"), "d");
    EXPECT_TRUE(defaults->getBoolForKey(nullptr, true));
    EXPECT_EQ(defaults->getIntegerForKey(nullptr, 4), 4);
    EXPECT_EQ(defaults->getFloatForKey(nullptr, 4.5f), 4.5f);
    EXPECT_EQ(defaults->getDoubleForKey(nullptr, 5.5), 5.5);
    EXPECT_FALSE(fs::exists(folder() + "UserDefault.json")) << "nothing was stored";
}

TEST_F(UserDefaultTest, CrossKindReads)
{
    defaults->setStringForKey("text", "YES");
    EXPECT_TRUE(defaults->getBoolForKey("text"));
    defaults->setBoolForKey("flag", true);
    EXPECT_EQ(defaults->getIntegerForKey("flag", 7), 1);
    // The number is stored as the text 3.75, and reading it as an integer stops at the point,
    // giving 3.
    defaults->setDoubleForKey("number", 3.75);
    EXPECT_EQ(defaults->getIntegerForKey("number", 7), 3);
    EXPECT_EQ(defaults->getStringForKey("number"), "3.75");
    defaults->setIntegerForKey("int", 21);
    EXPECT_DOUBLE_EQ(defaults->getDoubleForKey("int"), 21.0);
    // Far above the largest float, about 3.4e38, so narrowing gives infinity.
    defaults->setDoubleForKey("huge", 1e300);
    EXPECT_TRUE(std::isinf(defaults->getFloatForKey("huge")));
}

TEST_F(UserDefaultTest, NoXMLFileOnThisPlatform)
{
    EXPECT_EQ(UserDefault::getXMLFilePath(), "");
    EXPECT_FALSE(UserDefault::isXMLFileExist());
}

} // namespace
} // namespace mica
