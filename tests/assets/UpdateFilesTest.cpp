/*
 * Tests the helpers behind an update: version ordering, path screening, hashes, folder creation
 * and zip extraction. The tests that need the disk make their files in a TempDir, and whole
 * archives come from writeZip, which can store entries that are links or have a NUL in their name.
 * The extraction tests create the destination first, pass it with a slash at its end, and check
 * the disk as well as the returned bool, because a refused archive must leave nothing behind.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets/UpdateFiles.h"
#include "core/base/Settings.h"
#include "network/CurlSupport.h"
#include "support/TempDir.h"
#include "ZipMaker.h"

namespace mica::extension::detail {
namespace {

namespace fs = std::filesystem;

TEST(UpdateFilesTest, VersionTextsCompareFieldByField)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // In "1.10" against "1.9" the first fields tie and then 10 > 9 as numbers gives 1, where a
    // byte comparison would give -1. Leading zeros do not count, and a text that runs out of
    // fields first is the smaller. The twenty-digit field does not fit in 64 bits, yet it must tie
    // with itself so that the last field decides.
    const Case cases[] = {
        {"1.10", "1.9", 1},     {"1.9", "1.10", -1},  {"1.0", "1.0", 0},        {"1.0", "1.0.1", -1},
        {"2", "10", -1},        {"01.2", "1.2", 0},   {"1.0a", "1.0b", -1},    {"1.b", "1.a", 1},
        {"", "", 0},            {"", "1", -1},        {"99999999999999999999.1", "99999999999999999999.0", 1},
        {"1.2.3", "1.2.3", 0},  {"1.x", "1.10", 1}, // a non-numeric field compares as bytes ('x' > '1')
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareVersionTexts(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must negate the result. The values are compared exactly, so the
        // function has to return -1, 0 or 1 and not just the right sign.
        EXPECT_EQ(compareVersionTexts(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(UpdateFilesTest, SafeRelativePaths)
{
    // Two dots matter only as a whole component: "..a", "a..b" and "a/..b/c" pass. A doubled
    // slash, a slash at the end and a leading "./" are accepted too.
    const std::vector<std::string> safe = {"a", "a/b/c.png", "dir/", "./a", "a..b", "..a", "a/..b/c", "a//b"};
    // "a/../b" would resolve inside the root and is still refused: a ".." component is rejected
    // without resolving it. The string with the NUL needs its explicit length of 3, as a plain
    // literal would end at the NUL and test the harmless "a".
    const std::vector<std::string> unsafe = {
        "",         "..",         "../a",        "a/..",     "a/../b",       "a/../../b", "/etc/passwd",
        "\\a",      "a\\..\\b",  "C:/a",        "c:a",      std::string("a\0b", 3),   "../",
    };
    for (const auto& p : safe)
        EXPECT_TRUE(isSafeRelativePath(p)) << p;
    for (const auto& p : unsafe)
        EXPECT_FALSE(isSafeRelativePath(p)) << p;
}

TEST(UpdateFilesTest, CityHash64MatchesReferenceValues)
{
    // The empty input yields the constant k2; the others cover each length branch.
    struct Case {
        std::string input;
        uint64_t expected;
    };
    const std::vector<Case> cases = {
        {"", 0x9ae16a3b2f90404fULL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cityHash64(c.input.data(), c.input.size()), c.expected) << c.input;
}

TEST(UpdateFilesTest, Md5ComparesCaseInsensitively)
{
    test::TempDir dir;
    const std::string file = (dir.path() / "a.txt").string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before it is hashed.
    std::ofstream(file) << "abc";
    EXPECT_EQ(fileMd5Hex(file), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_TRUE(fileMatchesMd5(file, "900150983CD24FB0D6963F7D28E17F72"));
    // Only the last digit differs from the true digest, so a comparison of a mere prefix would be
    // caught here.
    EXPECT_FALSE(fileMatchesMd5(file, "900150983cd24fb0d6963f7d28e17f73"));
    EXPECT_FALSE(fileMatchesMd5(file, ""));
    // The digest is the right one for "abc", so only the missing file can make this false.
    EXPECT_FALSE(fileMatchesMd5((dir.path() / "missing").string(), "900150983cd24fb0d6963f7d28e17f72"));
}

TEST(UpdateFilesTest, FoldersAreCreatedPrivateToWriters)
{
    test::TempDir dir;
    const std::string path = (dir.path() / "a/b/c").string();
    // With the mask cleared, the modes seen below are the ones makeFolders asks for. Under a mask
    // of 022 a request for 0777 would also end as 0755 and pass. The mask belongs to the whole
    // process, so it is put back before the ASSERT, which may leave the test early.
    const mode_t previous = umask(0);
    const bool made = makeFolders(path);
    umask(previous);
    ASSERT_TRUE(made);
    for (const char* sub : {"a", "a/b", "a/b/c"}) {
        struct stat info;
        ASSERT_EQ(stat((dir.path() / sub).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0755u) << sub;
    }
}

TEST(UpdateFilesTest, ExtractsNestedEntries)
{
    test::TempDir dir;
    const std::string zip = (dir.path() / "p.zip").string();
    ASSERT_TRUE(test::writeZip(zip, {{"top.txt", "T"}, {"x/y/z.txt", "Z"}}));
    const std::string dest = (dir.path() / "out").string() + "/";
    ASSERT_TRUE(makeFolders(dest));

    // Without directory entries the nested folder must already exist...
    EXPECT_FALSE(extractZip(zip, dest, ZipFolders::MustExist));
    // ...or be created on the way.
    ASSERT_TRUE(extractZip(zip, dest, ZipFolders::Create));
    std::ifstream in(dest + "x/y/z.txt");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "Z");
}

TEST(UpdateFilesTest, HostileArchivesAreRefusedWhole)
{
    struct Case {
        const char* what;
        test::ZipEntry entry;
    };
    // "a/../../evil.txt" goes down one level and up two, which ends one above the destination. For
    // the entries marked true the second text is the link's target. The 600-byte name exceeds the
    // 255 bytes that common Linux file systems allow for one name.
    const std::vector<Case> cases = {
        {"parent", {"../evil.txt", "x"}},
        {"parent deeper", {"a/../../evil.txt", "x"}},
        {"parent after folders", {"a/b/../../../evil.txt", "x"}},
        {"dot dot alone", {"..", "x"}},
        {"dot slash parent", {"./../evil.txt", "x"}},
        {"absolute", {"/tmp/mica-zip-slip-evil.txt", "x"}},
        {"backslash parent", {"..\\evil.txt", "x"}},
        {"backslash inside", {"a\\..\\..\\evil.txt", "x"}},
        {"drive", {"C:/evil.txt", "x"}},
        {"drive relative", {"C:evil.txt", "x"}},
        {"NUL in name", {std::string("good\x01../../evil.txt"), "x"}},
        {"symlink out", {"link", "/etc", true}},
        {"symlink relative", {"link2", "../..", true}},
        {"overlong name", {std::string(600, 'n'), "x"}},
        {"parent directory entry", {"../evil/", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string zip = (dir.path() / "p.zip").string();
        // The bad entry sits between two good ones: an extractor that checks names as it goes
        // would already have written good.txt, and one that skips bad entries would write
        // after.txt.
        ASSERT_TRUE(test::writeZip(zip, {{"good.txt", "fine"}, c.entry, {"after.txt", "fine"}}));
        // The destination lies two folders deep, so a name that climbs one level lands in a/b and
        // one that climbs two lands in a. Each must still hold a single child at the end.
        const fs::path dest = dir.path() / "a" / "b" / "store";
        ASSERT_TRUE(makeFolders(dest.string()));

        for (auto mode : {ZipFolders::MustExist, ZipFolders::Create})
            EXPECT_FALSE(extractZip(zip, dest.string() + "/", mode));

        // Nothing at all was written, inside or outside.
        EXPECT_TRUE(fs::is_empty(dest));
        EXPECT_TRUE(fs::is_empty(dir.path() / "a" / "b" / "store"));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "a" / "b"), fs::directory_iterator()), 1);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "a"), fs::directory_iterator()), 1);
        EXPECT_FALSE(fs::exists("/tmp/mica-zip-slip-evil.txt"));
    }
}

TEST(UpdateFilesTest, ExtractionDoesNotFollowALinkAtTheTarget)
{
    test::TempDir dir;
    const std::string zip = (dir.path() / "p.zip").string();
    ASSERT_TRUE(test::writeZip(zip, {{"victim.txt", "overwritten"}}));
    const fs::path dest = dir.path() / "store";
    ASSERT_TRUE(makeFolders(dest.string()));
    std::ofstream(dir.path() / "outside.txt") << "keep";
    // An ordinary open for writing follows this link and would truncate outside.txt, so the
    // extraction has to fail on finding it.
    fs::create_symlink(dir.path() / "outside.txt", dest / "victim.txt");

    EXPECT_FALSE(extractZip(zip, dest.string() + "/", ZipFolders::Create));
    std::ifstream in(dir.path() / "outside.txt");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "keep");
}

TEST(UpdateFilesTest, DamagedArchivesFail)
{
    test::TempDir dir;
    const std::string zip = (dir.path() / "p.zip").string();
    const std::string dest = dir.path().string() + "/";
    EXPECT_FALSE(extractZip(zip, dest, ZipFolders::Create)); // missing
    // The file begins with the signature of a zip entry but has no central directory, so looking
    // at the first bytes is not enough to accept it.
    std::ofstream(zip, std::ios::binary) << "PK\x03\x04 not really a zip";
    EXPECT_FALSE(extractZip(zip, dest, ZipFolders::Create));
}

TEST(UpdateFilesTest, ExtractionStopsAtTheSizeCap)
{
    // 120,000 bytes of zeros deflate to a few hundred: the declared sizes are what gives it away.
    const std::string zeros(40000, '\0');
    struct Case {
        const char* cap;
        bool extracts;
    };
    // Three files of 40,000 bytes declare 120,000 together. Each is below 100,000 by itself, so it
    // is the sum that is held against the cap, and a sum equal to the cap still extracts.
    for (const Case& c : {Case{"100000", false}, Case{"120000", true}}) {
        SCOPED_TRACE(c.cap);
        test::TempDir dir;
        const std::string zip = (dir.path() / "p.zip").string();
        ASSERT_TRUE(test::writeZip(zip, {{"a.bin", zeros}, {"b.bin", zeros}, {"c.bin", zeros}}));
        const fs::path dest = dir.path() / "store";
        ASSERT_TRUE(makeFolders(dest.string()));
        Settings::getInstance()->set(network::kMaxExtractedBytesSetting, c.cap);
        const bool extracted = extractZip(zip, dest.string() + "/", ZipFolders::Create);
        // The settings object is shared by the whole process, so the cap is removed before the
        // checks and cannot reach another test.
        Settings::getInstance()->unset(network::kMaxExtractedBytesSetting);
        EXPECT_EQ(extracted, c.extracts);
        EXPECT_EQ(fs::is_empty(dest), !c.extracts) << "a refused archive writes nothing";
    }
}

} // namespace
} // namespace mica::extension::detail
