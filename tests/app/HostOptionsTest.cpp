/*
 * Checks the host's command line in two stages: parsing fills an options object or gives one exact
 * error message, and a separate call then makes the writable folder. Parsing requires the resource
 * folder to exist but leaves the writable one alone, so plain strings serve for it until the last
 * test. That test skips parsing and sets the folder field directly, which keeps folder creation
 * apart from path handling.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
                                    "--capture", "out.png", "--scene", "physics"},
                                   o, error))
        << error;
    EXPECT_EQ(o.resourceRoot, resources.path().string());
    EXPECT_EQ(o.writableFolder, "/w/");
    EXPECT_EQ(o.frameCount(), 5);
    EXPECT_EQ(o.capturePath, "out.png");
    EXPECT_EQ(o.scene, "physics");
    EXPECT_FALSE(o.window);

    // The same object is parsed into again, so the 5 frames from the first call must not survive:
    // with no options the count is 60.
    ASSERT_TRUE(HostOptions::parse({}, o, error));
    EXPECT_EQ(o.frameCount(), 60) << "headless default";
    ASSERT_TRUE(HostOptions::parse({"--window"}, o, error));
    EXPECT_TRUE(o.window);
    EXPECT_EQ(o.frameCount(), 0) << "a window runs until closed";
    // The later of two opposing mode options wins.
    ASSERT_TRUE(HostOptions::parse({"--window", "--headless"}, o, error));
    EXPECT_FALSE(o.window);
}

TEST(HostOptionsTest, FoldersBecomeAbsolute)
{
    HostOptions o;
    std::string error;
    ASSERT_TRUE(HostOptions::parse({"--resources", ".", "--writable", "saves/../data"}, o, error)) << error;
    const auto cwd = std::filesystem::current_path();
    // Joining an empty path adds a trailing separator, so "." under /a is expected as "/a/", while
    // "saves/../data" folds to "/a/data" though no "saves" folder exists.
    EXPECT_EQ(o.resourceRoot, (cwd / "").string());
    EXPECT_EQ(o.writableFolder, (cwd / "data").string());
}

TEST(HostOptionsTest, RejectsBadArguments)
{
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // "3x" shows that the whole value must be a number, and 99999999999 exceeds a 32-bit int. Zero
    // is a readable count refused only for a headless run; the last case puts --headless after it,
    // so the check must wait until all options are read.
    const Case cases[] = {
        {{"--frames"}, "--frames needs a value"},
        {{"--frames", "-1"}, "--frames needs a whole number of frames, not '-1'"},
        {{"--frames", "3x"}, "--frames needs a whole number of frames, not '3x'"},
        {{"--frames", "99999999999"}, "--frames needs a whole number of frames, not '99999999999'"},
        {{"--capture", ""}, "--capture needs a value"},
        {{"--scene"}, "--scene needs a value"},
        {{"--resources"}, "--resources needs a value"},
        {{"--resources", "/no/such/folder"}, "--resources: there is no folder '/no/such/folder'"},
        {{"--fullscreen"}, "unknown option '--fullscreen'"},
        {{"--frames", "0"}, "--frames 0 runs until the window is closed: a headless run needs 1 or more frames"},
        {{"--window", "--frames", "0", "--headless"},
         "--frames 0 runs until the window is closed: a headless run needs 1 or more frames"},
    };
    for (const auto& c : cases) {
        HostOptions o;
        std::string error;
        EXPECT_FALSE(HostOptions::parse(c.args, o, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

TEST(HostOptionsTest, WritableFolderIsCreatedOrRefused)
{
    test::TempDir dir;
    const std::filesystem::path file = dir.path() / "a-file";
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // cases use it as a path.
    std::ofstream(file) << "not a folder";
    struct Case {
        const char* name;
        std::string folder;
        bool created;
        std::string error;
    };
    const Case cases[] = {
        {"none given", "", true, ""},
        {"two new levels", (dir.path() / "new" / "saves").string(), true, ""},
        {"already there", dir.path().string(), true, ""},
        {"below a file", (file / "saves").string(), false,
         "--writable: cannot create the folder '" + (file / "saves").string() + "': Not a directory"},
        {"a file itself", file.string(), false, "--writable: '" + file.string() + "' is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostOptions o;
        o.writableFolder = c.folder;
        std::string error;
        EXPECT_EQ(o.createWritableFolder(error), c.created);
        EXPECT_EQ(error, c.error);
        if (c.created && !c.folder.empty()) {
            EXPECT_TRUE(std::filesystem::is_directory(c.folder));
        }
    }
    // Looks at the upper of the two levels the second case made, so intermediate folders must be
    // 0700 too. The mask drops special bits such as an inherited set-group-ID.
    const auto made = std::filesystem::status(dir.path() / "new").permissions();
    EXPECT_EQ(made & std::filesystem::perms::all, std::filesystem::perms::owner_all) << "private to the user";
}

} // namespace
} // namespace mica
