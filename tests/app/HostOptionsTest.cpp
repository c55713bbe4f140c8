#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "linux/HostOptions.h"
#include "support/TempDir.h"

namespace mica {
namespace {

TEST(HostOptionsTest, ParsesOptions)
{
    test::TempDir resources;
    HostOptions o;
    std::string error;
    ASSERT_TRUE(HostOptions::parse({"--resources", resources.path().string(), "--writable", "/w/", "--frames", "5",
                                    "--capture", "out.png"},
                                   o, error))
        << error;
    EXPECT_EQ(o.resourceRoot, resources.path().string());
    EXPECT_EQ(o.writableFolder, "/w/");
    EXPECT_EQ(o.frameCount(), 5);
    EXPECT_EQ(o.capturePath, "out.png");
    EXPECT_FALSE(o.window);

    ASSERT_TRUE(HostOptions::parse({}, o, error));
    EXPECT_EQ(o.frameCount(), 60) << "headless default";
    ASSERT_TRUE(HostOptions::parse({"--window"}, o, error));
    EXPECT_TRUE(o.window);
    EXPECT_EQ(o.frameCount(), 0) << "a window runs until closed";
    ASSERT_TRUE(HostOptions::parse({"--window", "--headless"}, o, error));
    EXPECT_FALSE(o.window);
}

TEST(HostOptionsTest, FoldersBecomeAbsolute)
{
    HostOptions o;
    std::string error;
    ASSERT_TRUE(HostOptions::parse({"--resources", ".", "--writable", "saves/../data"}, o, error)) << error;
    const auto cwd = std::filesystem::current_path();
    EXPECT_EQ(o.resourceRoot, (cwd / "").string());
    EXPECT_EQ(o.writableFolder, (cwd / "data").string());
}

TEST(HostOptionsTest, RejectsBadArguments)
{
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {{"--frames"}, "--frames needs a value"},
        {{"--frames", "-1"}, "--frames needs a whole number of frames, not '-1'"},
        {{"--frames", "3x"}, "--frames needs a whole number of frames, not '3x'"},
        {{"--frames", "99999999999"}, "--frames needs a whole number of frames, not '99999999999'"},
        {{"--capture", ""}, "--capture needs a value"},
        {{"--resources"}, "--resources needs a value"},
        {{"--resources", "/no/such/folder"}, "--resources: there is no folder '/no/such/folder'"},
        {{"--fullscreen"}, "unknown option '--fullscreen'"},
    };
    for (const auto& c : cases) {
        HostOptions o;
        std::string error;
        EXPECT_FALSE(HostOptions::parse(c.args, o, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
} // namespace mica
