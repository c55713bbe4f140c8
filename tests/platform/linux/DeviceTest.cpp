/*
 * Checks the screen scale and idiom, the DPI derived from them, the keep-screen-on flag and the
 * stored device identifier. Scale and idiom follow Settings at each call, while getDPI() keeps its
 * first result for the life of the process. Tests that change a setting unset it again, because
 * Settings is shared with the tests that follow. The identifier tests work on a path inside a
 * temporary folder that the fixture provides for each test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/base/Settings.h"
#include "platform/linux/Device.h"
#include "platform/linux/Screen.h"
#include "support/TempDir.h"

namespace mica {
namespace {

TEST(DeviceTest, DPIFormula)
{
    struct Case {
        const char* name;
        float scale;
        DeviceIdiom idiom;
        int dpi;
    };
    // The expected values fit 163 per unit of scale for a phone, 132 for a tablet and 160
    // otherwise: 163 * 1.5 = 244.5, cut to 244.
    const Case cases[] = {
        {"phone scale 2", 2.0f, DeviceIdiom::Phone, 326},
        {"phone scale 3", 3.0f, DeviceIdiom::Phone, 489},
        {"tablet scale 2", 2.0f, DeviceIdiom::Tablet, 264},
        {"tablet scale 1", 1.0f, DeviceIdiom::Tablet, 132},
        {"other idiom", 2.0f, DeviceIdiom::Other, 320},
        {"fractional result truncated", 1.5f, DeviceIdiom::Phone, 244},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Device::computeDPI(c.scale, c.idiom), c.dpi) << c.name;
}

TEST(DeviceTest, DPIIsComputedOnceFromSettings)
{
    const int first = Device::getDPI();
    // Holds as long as the scale and idiom settings are the same now as when getDPI() first ran in
    // this process.
    EXPECT_EQ(first, Device::computeDPI(Screen::scale(), Screen::idiom()));
    // A phone at scale 7 would give 163 * 7 = 1141, so an unchanged result shows that the setting
    // isn't consulted again.
    Settings::getInstance()->set("device.scale", "7");
    EXPECT_EQ(Device::getDPI(), first);
    Settings::getInstance()->unset("device.scale");
}

TEST(DeviceTest, ScreenSettings)
{
    auto* settings = Settings::getInstance();
    struct Case {
        const char* value;
        float scale;
    };
    // Zero, negative values and text that isn't a number as a whole, such as "2x", fall back to 1.
    const Case scales[] = {{"2", 2.0f}, {"1.5", 1.5f}, {"0", 1.0f}, {"-2", 1.0f}, {"two", 1.0f}, {"2x", 1.0f}};
    for (const auto& c : scales) {
        settings->set("device.scale", c.value);
        EXPECT_FLOAT_EQ(Screen::scale(), c.scale) << c.value;
    }
    settings->unset("device.scale");
    EXPECT_FLOAT_EQ(Screen::scale(), 1.0f);

    EXPECT_EQ(Screen::idiom(), DeviceIdiom::Phone);
    settings->set("device.idiom", "tablet");
    EXPECT_EQ(Screen::idiom(), DeviceIdiom::Tablet);
    settings->set("device.idiom", "tv");
    EXPECT_EQ(Screen::idiom(), DeviceIdiom::Other);
    settings->unset("device.idiom");
}

TEST(DeviceTest, KeepScreenOnFlag)
{
    Device::setKeepScreenOn(true);
    EXPECT_TRUE(Device::isKeepScreenOn());
    Device::setKeepScreenOn(false);
    EXPECT_FALSE(Device::isKeepScreenOn());
}

class DeviceIdentifierTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.valid());
        m_dir = m_temp.path();
        m_path = (m_dir / ".device_id").string();
    }

    test::TempDir m_temp{"mica-device-id"};
    std::filesystem::path m_dir;
    std::string m_path;
};

TEST_F(DeviceIdentifierTest, StoredOnceAndReadBack)
{
    const std::string id = Device::loadOrCreateIdentifier(m_path);
    ASSERT_TRUE(Device::isWellFormedIdentifier(id)) << id;
    // In the 8-4-4-4-12 layout of a UUID, index 14 is the first digit of the third group, which
    // holds the version.
    EXPECT_EQ(id[14], '4'); // random UUID
    EXPECT_EQ(Device::loadOrCreateIdentifier(m_path), id);

    struct stat info{};
    ASSERT_EQ(::stat(m_path.c_str(), &info), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    std::filesystem::remove(m_path);
    // With the file gone nothing ties the new identifier to the old one, so a fresh random one is
    // expected.
    EXPECT_NE(Device::loadOrCreateIdentifier(m_path), id);
}

TEST_F(DeviceIdentifierTest, DamagedFileIsReplaced)
{
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the identifier is loaded.
    std::ofstream(m_path) << "not-an-id";
    const std::string id = Device::loadOrCreateIdentifier(m_path);
    EXPECT_TRUE(Device::isWellFormedIdentifier(id));
    std::ifstream in(m_path);
    std::string stored;
    std::getline(in, stored);
    EXPECT_EQ(stored, id);
}

TEST_F(DeviceIdentifierTest, UnwritableFolderGivesEmpty)
{
    // The parent folder doesn't exist, so nothing can be stored, and the caller gets an empty
    // string instead of an identifier.
    EXPECT_EQ(Device::loadOrCreateIdentifier((m_dir / "missing" / "id").string()), "");
}

} // namespace
} // namespace mica
