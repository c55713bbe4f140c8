/*
 * Exercises FileUtils on Linux against real files in a temporary folder: name lookup, reading,
 * containers, the packed bundle, zip archives, folders and property lists. The fixture points the
 * resource root and the writable folder into that folder, and put() creates resources below the
 * root, so expected paths can be built from m_root. Lookup goes through search paths, resolution
 * folders, the lookup dictionary and a cache, and several tests depend on which of these is reset
 * by which call. Failing input is checked for its result and often for its log line. The last
 * group covers how a game's name becomes a single folder name.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/Log.h"
#include "core/base/Settings.h"
#include "core/files/FileUtils.h"
#include "core/files/PackedTableMaker.h"
#include "core/files/SAXParser.h"
#include "core/legacy/ContainerMaker.h"
#include "platform/linux/FileUtilsLinux.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace mica {
namespace {

// Gives each test its own resource root, a FileUtils instance and an empty temporary folder. The
// files outside the root but inside m_dir serve the tests that check whether names can climb out.
class FileUtilsLinuxTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.valid());
        m_dir = m_temp.path().string();
        m_root = m_dir + "/root/";
        // Only the root is made here. The writable folder doesn't exist yet, so tests that need it
        // create it or let getWritablePath() do so.
        ASSERT_EQ(mkdir(m_root.c_str(), 0700), 0);
        FileUtilsLinux::setResourceRoot(m_root);
        FileUtilsLinux::setWritableFolder(m_dir + "/writable/");
        m_files = FileUtils::getInstance();
        ASSERT_NE(m_files, nullptr);
    }
    void TearDown() override
    {
        // The root, the writable folder and Settings outlive a test, so they are reset here, or
        // the next test would look into a folder that is already gone.
        FileUtils::destroyInstance();
        FileUtilsLinux::setResourceRoot("");
        FileUtilsLinux::setWritableFolder("");
        Settings::destroyInstance();
    }

    // Writes a file under the resource root, creating its folders.
    void put(const std::string& relative, const std::string& bytes)
    {
        const std::string path = m_root + relative;
        // Goes from slash to slash after the root and makes each folder on the way: for
        // "res/hd/c.png" first "res", then "res/hd". The result of mkdir is ignored because the
        // folder often exists already.
        for (size_t at = m_root.size(); (at = path.find('/', at)) != std::string::npos; ++at)
            mkdir(path.substr(0, at).c_str(), 0700);
        // The temporary stream closes at the end of the statement, so the file is complete when
        // put() returns. An existing file is overwritten.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // Null data and an empty file both come out as an empty string; a test that must tell them
    // apart uses isNull().
    static std::string text(const Data& d)
    {
        return d.isNull() ? "" : std::string(reinterpret_cast<const char*>(d.getBytes()), static_cast<size_t>(d.getSize()));
    }

    test::TempDir m_temp{"mica-files"};
    std::string m_dir;
    std::string m_root;
    FileUtils* m_files{nullptr};
};

TEST_F(FileUtilsLinuxTest, LookupOrder)
{
    // The same names exist in several places with different content, so the path found shows which
    // place was searched first.
    put("a.png", "top");
    put("src/a.png", "src");
    put("res/b.png", "res");
    put("c.png", "top c");
    put("res/hd/c.png", "hd c");
    put("sub/hd/d.png", "hd d");

    struct Case {
        const char* name;
        std::vector<std::string> resolutions;
        ValueMap lookup;
        std::string request;
        std::string expected; // "@" stands for the resource root
    } cases[] = {
        {"top level before src", {}, {}, "a.png", "@a.png"},
        {"found only on a later search path", {}, {}, "b.png", "@res/b.png"},
        {"search paths are the outer loop", {"hd"}, {}, "c.png", "@c.png"},
        {"resolution order goes after the name's folder", {"hd"}, {}, "sub/d.png", "@sub/hd/d.png"},
        {"lookup dictionary renames", {}, {{"alias.png", Value("b.png")}}, "alias.png", "@res/b.png"},
        {"absolute name unchanged even when missing", {}, {}, "/no/such/file.png", "/no/such/file.png"},
        {"empty name", {}, {}, "", ""},
        {"found nowhere unchanged", {}, {}, "nothere.png", "nothere.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new instance for each case, since cached paths and search paths from the case before
        // would change the answer. m_files is invalid from here until it is fetched again after
        // the loop.
        FileUtils::destroyInstance();
        FileUtils* files = FileUtils::getInstance();
        // Added behind the default entry for the root itself, so the order is root, "src", "res".
        files->addSearchPath("src");
        files->addSearchPath("res");
        if (!c.resolutions.empty())
            files->setSearchResolutionsOrder(c.resolutions);
        files->setFilenameLookupDictionary(c.lookup);
        std::string expected = c.expected;
        if (!expected.empty() && expected[0] == '@')
            expected = m_root + expected.substr(1);
        EXPECT_EQ(files->fullPathForFilename(c.request), expected);
        // An unchanged name means that nothing was looked up or found. Not caching it lets a file
        // that appears later be found.
        if (expected == c.request)
            EXPECT_EQ(files->getFullPathCache().count(c.request), 0u) << "misses and absolute names are not cached";
        else
            EXPECT_EQ(files->getFullPathCache().at(c.request), expected) << "cached under the requested name";
    }
    // The loop destroyed the instance that SetUp() stored, so the member is pointed at the current
    // one.
    m_files = FileUtils::getInstance();
}

TEST_F(FileUtilsLinuxTest, SearchListsNormaliseTheirEntries)
{
    m_files->setSearchPaths({"a", "b/", "/abs"});
    // Entries get a trailing slash, and an empty entry, the root itself, is added at the end
    // unless the list already has one.
    EXPECT_EQ(m_files->getSearchPaths(), (std::vector<std::string>{"a/", "b/", "/abs/", ""}));
    m_files->setSearchPaths({"", "x"});
    EXPECT_EQ(m_files->getSearchPaths(), (std::vector<std::string>{"", "x/"}));
    m_files->addSearchPath("front", true);
    m_files->addSearchPath("x");
    // With true the entry goes to the front, otherwise to the end. Duplicates are kept, so "x/"
    // appears twice.
    EXPECT_EQ(m_files->getSearchPaths(), (std::vector<std::string>{"front/", "", "x/", "x/"}));

    m_files->setSearchResolutionsOrder({"hd", "sd/"});
    // The resolution list follows the same rules as the search paths, including the added empty
    // entry.
    EXPECT_EQ(m_files->getSearchResolutionsOrder(), (std::vector<std::string>{"hd/", "sd/", ""}));
    m_files->setSearchResolutionsOrder({"", "hd"});
    EXPECT_EQ(m_files->getSearchResolutionsOrder(), (std::vector<std::string>{"", "hd/"}));
    m_files->addSearchResolutionsOrder("ipad", true);
    EXPECT_EQ(m_files->getSearchResolutionsOrder().front(), "ipad/");
}

TEST_F(FileUtilsLinuxTest, CacheAnswersUntilPurgedOrTheSearchPathsAreSet)
{
    put("a.png", "top");
    put("res/a.png", "res");
    EXPECT_EQ(m_files->fullPathForFilename("a.png"), m_root + "a.png");

    m_files->addSearchPath("res", true);
    // The file in "res" would win now, but the answer from before the addition is still cached.
    EXPECT_EQ(m_files->fullPathForFilename("a.png"), m_root + "a.png") << "additions keep the cached result";
    m_files->purgeCachedEntries();
    EXPECT_EQ(m_files->fullPathForFilename("a.png"), m_root + "res/a.png");

    // The file is deleted behind the back of FileUtils, so the next answer names a path that no
    // longer exists.
    unlink((m_root + "res/a.png").c_str());
    EXPECT_EQ(m_files->fullPathForFilename("a.png"), m_root + "res/a.png") << "answered from the cache";
    m_files->setSearchPaths({"res"});
    // With the cache cleared, "res/" is tried first, has no such file any more, and the lookup
    // goes on to the root.
    EXPECT_EQ(m_files->fullPathForFilename("a.png"), m_root + "a.png") << "setSearchPaths clears the cache";

    m_files->setSearchResolutionsOrder({"hd"});
    EXPECT_TRUE(m_files->getFullPathCache().empty());
}

TEST_F(FileUtilsLinuxTest, ExistenceSizeAndRelativeFiles)
{
    put("res/a.txt", "12345");
    m_files->addSearchPath("res");
    EXPECT_TRUE(m_files->isFileExist("a.txt"));
    EXPECT_FALSE(m_files->isFileExist("missing.txt"));
    EXPECT_TRUE(m_files->isFileExist(m_root + "res/a.txt"));
    EXPECT_FALSE(m_files->isFileExist(m_root + "res/missing.txt"));
    EXPECT_EQ(m_files->getFileSize("a.txt"), 5);
    // A missing relative name reports 0 and a missing absolute one -1, so 0 alone doesn't prove
    // that an empty file exists.
    EXPECT_EQ(m_files->getFileSize("missing.txt"), 0);
    EXPECT_EQ(m_files->getFileSize(m_root + "missing.txt"), -1);
    // The name replaces everything after the last slash of the other file; without a slash there
    // is no folder to take over and it stays as it is.
    EXPECT_EQ(m_files->fullPathFromRelativeFile("b.png", "/maps/level.tmx"), "/maps/b.png");
    EXPECT_EQ(m_files->fullPathFromRelativeFile("b.png", "level.tmx"), "b.png");
}

TEST_F(FileUtilsLinuxTest, DirectoryLookupsShareTheCache)
{
    put("res/maps/level.tmx", "x");
    m_files->addSearchPath("res");
    EXPECT_TRUE(m_files->isDirectoryExist("maps"));
    // A file lookup normally returns a path below m_root. Here it returns what the directory check
    // stored, which is the search path plus the name without the root, so asking for a directory
    // changes later answers for the same name.
    EXPECT_EQ(m_files->fullPathForFilename("maps"), "res/maps") << "the directory's path was cached";
    EXPECT_FALSE(m_files->isDirectoryExist("nomaps"));
    EXPECT_TRUE(m_files->isDirectoryExist(m_root + "res/maps"));
    // The path exists but is a regular file, which doesn't count as a directory.
    EXPECT_FALSE(m_files->isDirectoryExist(m_root + "res/maps/level.tmx"));
}

TEST_F(FileUtilsLinuxTest, TextReadsTurnCrLfIntoLfAndStopAtZero)
{
    // Each case is read twice: as text, where CR LF becomes LF and a zero byte ends the string,
    // and as data, where the bytes must come back unchanged. In "cr cr lf" only the CR directly
    // before the LF goes.
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"crlf", "a\r\nb\r\n", "a\nb\n"},
        {"lone cr stays", "a\rb\r", "a\rb\r"},
        {"cr cr lf", "a\r\r\nb", "a\r\nb"},
        {"zero byte ends the text", std::string("ab\0cd", 5), "ab"},
        {"empty file", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put("t.txt", c.bytes);
        EXPECT_EQ(m_files->getStringFromFile(m_root + "t.txt"), c.text);
        EXPECT_EQ(text(m_files->getDataFromFile(m_root + "t.txt")), c.bytes);
    }
}

TEST_F(FileUtilsLinuxTest, FailedReadsAreEmpty)
{
    put("dir/x", "x");
    // Starts at a value no failing read should leave, so the checks for 0 show that the output is
    // written on failure too.
    ssize_t size = 7;
    EXPECT_TRUE(m_files->getDataFromFile("missing").isNull());
    EXPECT_TRUE(m_files->getDataFromFile("").isNull());
    EXPECT_TRUE(m_files->getDataFromFile(m_root + "dir").isNull()) << "a directory is not a file";
    EXPECT_EQ(m_files->getStringFromFile("missing"), "");
    EXPECT_EQ(m_files->getFileData("missing", "rb", &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(m_files->getFileData(m_root + "dir", "rb", &size), nullptr);

    put("empty", "");
    // The buffer belongs to the caller, who releases it with std::free. A null pointer means
    // failure, so an empty file must return a real buffer.
    unsigned char* empty = m_files->getFileData("empty", "rb", &size);
    EXPECT_NE(empty, nullptr) << "an empty file still gives a buffer";
    EXPECT_EQ(size, 0);
    std::free(empty);
}

TEST_F(FileUtilsLinuxTest, ReadsDecipherContainers)
{
    // Prepares the shared maker before the reads, which must be able to decipher what it produces.
    test::ContainerMaker::shared().install();
    const std::string container = test::ContainerMaker::shared().make("line one\r\nline two");
    put("secret.txt", container);
    // The explicit second argument makes a container whose check fails, as the log line below
    // states.
    put("tampered.txt", test::ContainerMaker::shared().make("x", std::string(32, '0')));

    EXPECT_EQ(text(m_files->getDataFromFile("secret.txt")), "line one\r\nline two");
    // Line ends are converted after deciphering, so a text inside a container reads like a plain
    // one.
    EXPECT_EQ(m_files->getStringFromFile("secret.txt"), "line one\nline two");
    ssize_t size = 0;
    unsigned char* bytes = m_files->getFileData("secret.txt", "rb", &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(size)), "line one\r\nline two");
    // One zero byte follows the data and isn't counted in size, so callers may treat the buffer as
    // a C string.
    EXPECT_EQ(bytes[size], 0);
    std::free(bytes);

    // Started after the successful reads, so the three lines counted below belong to the three
    // failing ones.
    test::LogCapture capture;
    EXPECT_TRUE(m_files->getDataFromFile("tampered.txt").isNull()) << "a failing container gives nothing";
    EXPECT_EQ(m_files->getStringFromFile("tampered.txt"), "");
    EXPECT_EQ(m_files->getFileData("tampered.txt", "rb", &size), nullptr);
    EXPECT_EQ(size, 0);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u) << "one line per read";
    EXPECT_EQ(lines[0], "ResourceContainer: '" + m_root + "tampered.txt' is a container whose key block or check "
                        "value fails\n");
}

TEST_F(FileUtilsLinuxTest, PackedBundleEntriesComeFirstAndExactly)
{
    test::ContainerMaker::shared().install();
    const std::string enciphered = test::ContainerMaker::shared().make("plain");
    // Writing the file has no effect yet; the bundle takes part in lookups after loadPackedBin().
    put("packed.bin",
        test::mcz(test::packedTable({{"a.txt", "packed a"}, {"maps/m.xml", "<m k=\"v\"/>"}, {"sealed", enciphered}})));
    put("a.txt", "disk a");
    put("A.txt", "disk A");
    m_files->addSearchPath("res");
    // This puts the path on disk into the cache, so the next check also shows that a bundle entry
    // wins over an older cached path.
    EXPECT_EQ(m_files->fullPathForFilename("a.txt"), m_root + "a.txt");

    m_files->loadPackedBin();
    // An entry of the bundle has no path on disk, so its name comes back unchanged, just like a
    // name that isn't found.
    EXPECT_EQ(m_files->fullPathForFilename("a.txt"), "a.txt");
    EXPECT_TRUE(m_files->isFileExist("maps/m.xml"));
    // The size is not available this way for bundle entries, although the entry holds 8 bytes. Use
    // the size from loadFromPackedBuf() or getDataFromFile() instead.
    EXPECT_EQ(m_files->getFileSize("a.txt"), 0);
    EXPECT_EQ(text(m_files->getDataFromFile("a.txt")), "packed a");
    EXPECT_EQ(m_files->getStringFromFile("a.txt"), "packed a");
    EXPECT_EQ(text(m_files->getDataFromFile("A.txt")), "disk A") << "case differs: search paths";
    EXPECT_EQ(text(m_files->getDataFromFile("./a.txt")), "disk a") << "leading dot and slash: search paths";
    // Unlike files on disk, an enciphered entry is returned still enciphered; the caller gets the
    // container itself.
    EXPECT_EQ(text(m_files->getDataFromFile("sealed")), enciphered) << "entries are handed out as stored";

    ssize_t size = 0;
    unsigned char* copy = m_files->loadFromPackedBuf("a.txt", &size);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(copy[8], 0);
    std::free(copy);
    EXPECT_EQ(m_files->loadFromPackedBuf("b.txt", &size), nullptr);

    // Keeps the last start element with its first attribute. SAX attributes come as alternating
    // names and values, so index 0 is the name and 1 its value.
    struct Recorder : SAXDelegator {
        void startElement(void*, const char* name, const char** attributes) override
        {
            seen = std::string(name) + " " + attributes[0] + "=" + attributes[1];
        }
        void endElement(void*, const char*) override {}
        void textHandler(void*, const char*, int) override {}
        std::string seen;
    } recorder;
    SAXParser parser;
    parser.setDelegator(&recorder);
    // The argument is a file name, not XML text, so this shows that the parser finds bundle
    // entries too.
    EXPECT_TRUE(parser.parse(std::string("maps/m.xml")));
    EXPECT_EQ(recorder.seen, "m k=v");

    // Reloading without a bundle leaves none.
    unlink((m_root + "packed.bin").c_str());
    m_files->loadPackedBin();
    // After a load that finds no file, the old entries are gone and the disk file of the same name
    // is used again.
    EXPECT_EQ(m_files->fullPathForFilename("a.txt"), m_root + "a.txt");
}

TEST_F(FileUtilsLinuxTest, PackedBinMayItselfBeAContainerOrBeRejected)
{
    test::ContainerMaker::shared().install();
    // The good bundle comes first on purpose: the rejected ones after it must also remove the
    // entries it had loaded.
    struct Case {
        const char* name;
        std::string bytes;
        bool loaded;
    } cases[] = {
        {"enciphered bundle",
         test::ContainerMaker::shared().make(test::mcz(test::packedTable({{"only", "x"}}))), true},
        {"wrong table signature", test::mcz(test::packedTable({{"only", "x"}}, "QRVX")), false},
        {"not MCZ", test::packedTable({{"only", "x"}}), false},
        {"empty file", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put("packed.bin", c.bytes);
        m_files->loadPackedBin();
        EXPECT_EQ(m_files->isFileExist("only"), c.loaded);
    }

    // Inflated data that is no table is released at once, not kept for the life of the process.
    put("packed.bin", test::mcz(test::packedTable({{"only", "x"}}, "QRVX")));
    // Created just before the load, so the log holds the message of this one attempt.
    test::LogCapture capture;
    m_files->loadPackedBin();
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "FileUtils: packed.bin does not hold a packed table, no bundle loaded\n");
}

// Adds archives to the file fixture: makeZip() writes one with minizip and zipEntry() reads an
// entry back through FileUtils. The archives lie beside the resource root and are opened by
// absolute path.
class ZipFixture : public FileUtilsLinuxTest {
protected:
    // Each tuple is entry name, content and compression method, where 0 stores the bytes as they
    // are. It returns void because the ASSERT macros need that; a caller goes on after a failure
    // here.
    void makeZip(const std::string& path, const std::vector<std::tuple<std::string, std::string, int>>& entries)
    {
        zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(zf, nullptr);
        for (const auto& [name, data, method] : entries) {
            ASSERT_EQ(zipOpenNewFileInZip(zf, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, method,
                                          method ? 6 : 0),
                      ZIP_OK);
            zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size()));
            zipCloseFileInZip(zf);
        }
        zipClose(zf, nullptr);
    }
    // Turns the result into a string so that cases can be compared in a table. "<null>" stands for
    // a failed read and keeps it apart from an empty entry, which gives "".
    std::string zipEntry(const std::string& archive, const std::string& name)
    {
        ssize_t size = -1;
        unsigned char* bytes = m_files->getFileDataFromZip(archive, name, &size);
        if (!bytes)
            return "<null>";
        // As with files, a zero byte follows the counted data.
        EXPECT_EQ(bytes[size], 0);
        std::string out(reinterpret_cast<char*>(bytes), static_cast<size_t>(size));
        std::free(bytes);
        return out;
    }
};

TEST_F(ZipFixture, EntriesAreFoundByExactNameAndDeciphered)
{
    test::ContainerMaker::shared().install();
    const std::string archive = m_dir + "/update.zip";
    // The length is passed for the stored entry because its content starts with a zero byte, which
    // would otherwise end the string at once.
    makeZip(archive, {{"data/level.txt", "level one", Z_DEFLATED},
                      {"stored.bin", std::string("\0\1\2", 3), 0},
                      {"empty.txt", "", Z_DEFLATED},
                      {"secret.txt", test::ContainerMaker::shared().make("deciphered"), Z_DEFLATED}});
    struct Case {
        const char* name;
        std::string archive;
        std::string entry;
        std::string expected;
    } cases[] = {
        {"deflated entry", archive, "data/level.txt", "level one"},
        {"stored entry", archive, "stored.bin", std::string("\0\1\2", 3)},
        {"empty entry", archive, "empty.txt", ""},
        {"container entry", archive, "secret.txt", "deciphered"},
        {"case differs", archive, "DATA/level.txt", "<null>"},
        {"missing entry", archive, "nope", "<null>"},
        {"missing archive", m_dir + "/none.zip", "stored.bin", "<null>"},
        {"empty archive path", "", "stored.bin", "<null>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zipEntry(c.archive, c.entry), c.expected);
    }
}

TEST_F(ZipFixture, DamagedEntryFailsInsteadOfDeliveringGarbage)
{
    const std::string archive = m_dir + "/damaged.zip";
    // Stored without compression, so the content appears literally in the archive and can be found
    // and altered there.
    makeZip(archive, {{"stored.txt", "ABCDEFGHIJ", 0}});
    std::fstream f(archive, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t at = bytes.find("ABCDEFGHIJ");
    ASSERT_NE(at, std::string::npos);
    f.seekp(static_cast<std::streamoff>(at));
    // Changes one byte, A to Z, and leaves all lengths intact, so only the CRC-32 kept in the
    // archive can reveal the damage.
    f.put('Z');
    f.close();

    test::LogCapture capture;
    EXPECT_EQ(zipEntry(archive, "stored.txt"), "<null>");
    // The entry is complete in length, yet the read must fail with this one message instead of
    // returning the altered bytes.
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "FileUtils: zip entry 'stored.txt' of '" + archive + "' is damaged\n");
}

// Sets an entry's declared (uncompressed) size in its local header and its central directory entry.
void declareSize(const std::string& archive, const std::string& name, std::uint32_t size)
{
    // Opened for reading and writing so the archive is changed in place. The iterators below read
    // the stream buffer directly, which leaves no end-of-file state that would block the later
    // seek and write.
    std::fstream f(archive, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Looks at each record that starts with the given signature and overwrites the size in those
    // whose name begins with the wanted one. The two offsets count from the start of the
    // signature.
    auto patch = [&](const char* signature, size_t nameAt, size_t sizeAt) {
        for (size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 1)) {
            if (bytes.compare(at + nameAt, name.size(), name) != 0)
                continue;
            // Zip numbers are little-endian: 500 is 0x1F4 and is written as F4 01 00 00.
            for (int i = 0; i < 4; ++i)
                bytes[at + sizeAt + i] = static_cast<char>(size >> (8 * i));
        }
    };
    // In a local file header the uncompressed size is at offset 22 and the name at 30; in a
    // central directory entry they are at 24 and 46. Both are changed so that the two records
    // agree.
    patch("PK\x03\x04", 30, 22);
    patch("PK\x01\x02", 46, 24);
    f.seekp(0);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(ZipFixture, DeclaredSizesAreCheckedBeforeAnythingIsAllocated)
{
    const std::string archive = m_dir + "/lying.zip";
    // The first four cases are refused from the declared size alone: above the limit, or more than
    // the compressed bytes could give. 200 << 20 is 209715200, below the default limit of
    // 268435456, so there the compression ratio has to catch it. The last two pass these checks
    // and fail while reading, because the stream really holds 1000 bytes.
    struct Case {
        const char* name;
        const char* entry;
        int method;
        std::uint32_t declared;
        const char* limit; // the setting "zip.entry_max_length", when set
        std::string log;
    } cases[] = {
        {"4 GiB asked of a tiny stored entry", "stored.txt", 0, 0xFFFFFFF0u, nullptr,
         "declares 4294967280 bytes, above the limit of 268435456 ('zip.entry_max_length')"},
        {"above a lowered limit", "stored.txt", 0, 10, "9",
         "declares 10 bytes, above the limit of 9 ('zip.entry_max_length')"},
        {"stored entry declaring more than it stores", "stored.txt", 0, 11, nullptr,
         "declares 11 bytes, more than its 10 compressed bytes can hold"},
        {"deflated entry beyond any deflate ratio", "deflated.txt", Z_DEFLATED, 200u << 20, nullptr,
         "declares 209715200 bytes, more than its"},
        {"declared short of the stream", "deflated.txt", Z_DEFLATED, 500, nullptr, "is damaged"},
        {"declared past the stream", "deflated.txt", Z_DEFLATED, 1500, nullptr, "is damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case without a limit unsets the setting, so the 9 of the second case doesn't carry
        // over to the third.
        if (c.limit)
            Settings::getInstance()->set("zip.entry_max_length", c.limit);
        else
            Settings::getInstance()->unset("zip.entry_max_length");
        std::remove(archive.c_str());
        // The archive is built anew for each case, which removes the size patched in by the one
        // before.
        makeZip(archive, {{"stored.txt", "ABCDEFGHIJ", 0}, {"deflated.txt", std::string(1000, 'a'), Z_DEFLATED}});
        declareSize(archive, c.entry, c.declared);
        test::LogCapture capture;
        EXPECT_EQ(zipEntry(archive, c.entry), "<null>");
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u);
        // Looks for a part of the line because the ratio message goes on with the compressed size,
        // which depends on zlib.
        EXPECT_NE(lines[0].find(std::string("FileUtils: zip entry '") + c.entry + "' of '" + archive + "' " + c.log),
                  std::string::npos)
            << lines[0];
    }
    // The last case altered the other entry, so this one still declares its true 10 bytes. The
    // limit is inclusive: 10 is read here, while a limit of 9 refused it above.
    Settings::getInstance()->set("zip.entry_max_length", "10");
    EXPECT_EQ(zipEntry(archive, "stored.txt"), "ABCDEFGHIJ") << "an entry at the limit is read";
}

TEST_F(FileUtilsLinuxTest, RelativeNamesStayUnderTheirRoot)
{
    put("inside.txt", "inside");
    // The folder must exist, or the names that go down into it and up again would fail for that
    // reason alone.
    put("dir/x", "x");
    // Lies directly above the resource root, within reach of a single "..".
    std::ofstream(m_dir + "/outside.txt") << "outside";
    mkdir((m_dir + "/writable").c_str(), 0700);
    // An empty text means the name must be refused. What counts is where the name ends up, so
    // "dir/../inside.txt" is accepted although it contains "..", and an absolute name isn't
    // confined at all.
    struct Case {
        const char* name;
        std::string file;
        std::string text;
    } cases[] = {
        {"parent of the root", "../outside.txt", ""},
        {"down then further up", "dir/../../outside.txt", ""},
        {"current folder first", "./../outside.txt", ""},
        {"far up to a system file", "../../../../../../../../../../../../etc/hostname", ""},
        {"down and back up stays inside", "dir/../inside.txt", "inside"},
        {"absolute names are the game's own", m_dir + "/outside.txt", "outside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_files->getStringFromFile(c.file), c.text);
        EXPECT_EQ(m_files->isFileExist(c.file), !c.text.empty());
    }

    // Nor through a search path: a relative one that climbs, or a name climbing out of an absolute one.
    m_files->addSearchPath("dir/../..", true);
    m_files->addSearchPath(m_dir + "/writable", true);
    // The relative search path "dir/../.." leads from the root to m_dir, where the file lies, so
    // it would be found if the path were followed.
    EXPECT_EQ(m_files->getStringFromFile("outside.txt"), "");
    // Joined to the absolute search path this gives writable/../outside.txt, which exists as well.
    EXPECT_EQ(m_files->getStringFromFile("../outside.txt"), "");
    // The folder exists and the name leads straight back into it, but it leaves the search path on
    // the way and is refused.
    EXPECT_FALSE(m_files->isDirectoryExist("../writable"));
    EXPECT_TRUE(m_files->isDirectoryExist("dir"));

    // Nor through the lookup dictionary.
    ValueMap lookup;
    lookup["alias.txt"] = Value("../outside.txt");
    // An absolute name is accepted when the caller asks for it directly, as tested above, but not
    // as the target of a dictionary entry.
    lookup["absolute.txt"] = Value(m_dir + "/outside.txt");
    m_files->setFilenameLookupDictionary(lookup);
    test::LogCapture capture;
    EXPECT_EQ(m_files->getStringFromFile("alias.txt"), "");
    EXPECT_EQ(m_files->getStringFromFile("absolute.txt"), "");
    const auto lines = capture.lines();
    // One line for each refused name.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "FileUtils: '../outside.txt' leads out of the resource folders, refused\n");
}

TEST_F(FileUtilsLinuxTest, DirectoriesAreCreatedAndRemoved)
{
    const std::string base = m_dir + "/made/";
    // Missing parents are created along the way. The C++ escape stands for one backslash, which
    // Linux allows in a file name.
    EXPECT_TRUE(m_files->createDirectory(base + "a/b\\c/d"));
    EXPECT_TRUE(m_files->isDirectoryExist(base + "a/b\\c/d"));
    EXPECT_TRUE(m_files->createDirectory(base + "a")) << "an existing directory";

    put("blocker", "file");
    // A regular file stands where a parent folder would have to be, so the call reports failure.
    EXPECT_FALSE(m_files->createDirectory(m_root + "blocker/sub"));

    // A name without separators is created where relative paths go, not reported done untouched.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(m_dir.c_str()), 0);
    EXPECT_TRUE(m_files->createDirectory("plain"));
    EXPECT_EQ(chdir(cwd), 0);
    struct stat st;
    EXPECT_EQ(stat((m_dir + "/plain").c_str(), &st), 0);

    // Makes sure there is something inside, so the removal below has to work through a tree that
    // isn't empty.
    std::ofstream(base + "a/b\\c/file.txt") << "x";
    // Without the trailing slash nothing is touched, as the next check confirms.
    EXPECT_FALSE(m_files->removeDirectory(base + "a")) << "the path must end with a slash";
    EXPECT_TRUE(m_files->isDirectoryExist(base + "a"));
    EXPECT_TRUE(m_files->removeDirectory(base + "a/"));
    EXPECT_FALSE(m_files->isDirectoryExist(base + "a"));

    test::LogCapture capture;
    EXPECT_FALSE(m_files->removeDirectory(base + "none/"));
    const auto lines = capture.lines();
}

TEST_F(FileUtilsLinuxTest, FilesAreRenamedAndRemoved)
{
    const std::string folder = m_dir + "/";
    std::ofstream(folder + "old.txt") << "x";
    EXPECT_TRUE(m_files->renameFile(folder, "old.txt", "new.txt"));
    // The first rename moved the file away, so there is no source left.
    EXPECT_FALSE(m_files->renameFile(folder, "old.txt", "newer.txt"));
    EXPECT_TRUE(m_files->removeFile(folder + "new.txt"));
    // Removing a file that is already gone counts as a failure.
    EXPECT_FALSE(m_files->removeFile(folder + "new.txt"));
}

TEST_F(FileUtilsLinuxTest, WritablePathIsCreatedOnDemand)
{
    // Given without a trailing slash, and with a parent that doesn't exist either;
    // getWritablePath() adds the slash and makes both folders.
    FileUtilsLinux::setWritableFolder(m_dir + "/data/deeper");
    const std::string path = m_files->getWritablePath();
    EXPECT_EQ(path, m_dir + "/data/deeper/");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// A game's name comes from its own files: whatever it holds, it names one folder inside "mica/",
// in whole characters (the plain form earlier builds used as the game's folder).
TEST(GameFolderNameTest, ANameBecomesOneFolder)
{
    // Fifty characters of 3 bytes each make 150 bytes. The limit of 128 falls inside the 43rd, so
    // the name is cut after 42 whole ones, 126 bytes.
    std::string euros;
    for (int i = 0; i < 50; ++i)
        euros += "\xE2\x82\xAC";
    const struct {
        const char* name;
        std::string given;
        std::string folder;
    } cases[] = {
        {"a plain name", "Space Race", "Space Race"},
        {"letters beyond ASCII", "Jeu d'\xC3\xA9t\xC3\xA9", "Jeu d_\xC3\xA9t\xC3\xA9"},
        {"empty", "", ""},
        {"dots only", "..", ""},
        {"the root", "/", "_"},
        {"a path", "../a/./b", "_a_._b"},
        {"hidden, with blanks around", " .hidden. ", "hidden"},
        {"control characters and a zero", std::string("a\tb\nc\0d", 7), "a_b_c_d"},
        {"a long name is cut", std::string(300, 'a'), std::string(128, 'a')},
        {"a long name is cut between characters", euros, euros.substr(0, 126)},
        {"cut before trailing dots", std::string(127, 'a') + "..b", std::string(127, 'a')},
    };
    // The rules show in the cases: slashes, quotes and control characters become "_", and blanks
    // and dots are dropped at both ends. Trimming comes after the cut as well: 127 letters and
    // "..b" are cut to 128 bytes, and the dot left at the end goes too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileUtilsLinux::plainFolderName(c.given), c.folder);
    }
}

// Names the plain form folds together get folders of their own; a name that is a folder name
// already keeps it. The hash is part of where games keep their saves: it never changes.
TEST(GameFolderNameTest, TwoNamesNeverShareAFolder)
{
    // The folder is the plain form, followed by a dash and eight hex digits when that form differs
    // from the given name. The two Puzzle names share the plain form and differ in these digits
    // alone. Where nothing is left the result stays empty, without a hash. The expected digits
    // must not be edited to suit a new hash, since existing saves would no longer be found.
    const struct {
        const char* name;
        std::string given;
        std::string folder;
    } cases[] = {
        {"a folder name stays", "Space Race", "Space Race"},
        {"a colon", "Puzzle: Red", "Puzzle_ Red-4b201266"},
        {"a question mark", "Puzzle? Red", "Puzzle_ Red-bee76231"},
        {"trailing dots", "Quest...", "Quest-0e1d1f91"},
        {"a path", "../a/./b", "_a_._b-dc7b607d"},
        {"nothing left", "..", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileUtilsLinux::gameFolderName(c.given), c.folder);
    }
    // Names equal in their first 128 bytes.
    const std::string longName(128, 'a');
    // Both are cut to the same 128 letters, so the hash has to cover the full name and not the
    // shortened one.
    EXPECT_NE(FileUtilsLinux::gameFolderName(longName + "1"), FileUtilsLinux::gameFolderName(longName + "2"));
    // The name of exactly 128 bytes fits and keeps its plain form, so the longer one must not fall
    // back to it.
    EXPECT_NE(FileUtilsLinux::gameFolderName(longName + "1"), FileUtilsLinux::gameFolderName(longName));
}

// A saves folder named in a game's "config.json" is one folder below "mica/", whatever it holds:
// no separator, no NUL, never "." or "..", never longer than a file name may be.
TEST(GameFolderNameTest, AHostileNameStaysOneFolder)
{
    // Names with a zero byte are built with an explicit length, as a plain literal would end
    // there. C0 AF is an overlong UTF-8 form of the slash, and the long runs test names that are
    // cut or trimmed to nothing.
    const std::string names[] = {
        "/etc",
        "/",
        "../..",
        "a/../../b",
        "..\\..\\x",
        std::string("a\0/b", 4),
        std::string("\0", 1),
        std::string(4096, '/'),
        std::string(300, '.') + "x",
        "x" + std::string(300, '.'),
        std::string(200, 'a') + "/..",
        "~/saves",
        "\xc0\xaf\xc0\xaf",
        " . ",
        "",
    };
    for (const std::string& name : names) {
        // Prints zero and other unprintable bytes in escaped form, so a failing case can be
        // recognised.
        SCOPED_TRACE(testing::PrintToString(name));
        for (const std::string& folder : {FileUtilsLinux::gameFolderName(name), FileUtilsLinux::plainFolderName(name)}) {
            EXPECT_EQ(folder.find('/'), std::string::npos);
            EXPECT_EQ(folder.find('\0'), std::string::npos);
            EXPECT_NE(folder, ".");
            EXPECT_NE(folder, "..");
            // Linux file systems commonly allow 255 bytes for one name. The hashed form must fit
            // as well: 128 bytes plus a dash and eight digits make 137.
            EXPECT_LE(folder.size(), 255u);
            // An empty result is allowed. Otherwise the name may not begin with a dot, which would
            // hide the folder, or with a blank.
            EXPECT_TRUE(folder.empty() || (folder.front() != '.' && folder.front() != ' '));
        }
    }
}

TEST_F(FileUtilsLinuxTest, PropertyListsThroughFileUtils)
{
    ValueMap dict;
    dict["level"] = Value(3);
    dict["name"] = Value("cave");
    // getWritablePath() also creates the folder, which writeToFile() needs: with missing folders
    // it fails, as the check further down shows.
    const std::string saved = m_files->getWritablePath() + "state.plist";
    EXPECT_TRUE(m_files->writeToFile(dict, saved));
    ValueMap back = m_files->getValueMapFromFile(saved);
    EXPECT_EQ(back["level"].asInt(), 3);
    EXPECT_EQ(back["name"].asString(), "cave");
    EXPECT_FALSE(m_files->writeToFile(dict, m_dir + "/no/such/dir/state.plist")) << "failures are reported";

    put("list.plist", "<plist><array><string>a</string><integer>2</integer></array></plist>");
    const ValueVector list = m_files->getValueVectorFromFile("list.plist");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].asInt(), 2);
    // Asking for the wrong kind of root gives an empty map, so the caller can't tell it from an
    // empty dictionary.
    EXPECT_TRUE(m_files->getValueMapFromFile("list.plist").empty()) << "a root that is no dictionary";
    EXPECT_TRUE(m_files->getValueVectorFromFile("missing.plist").empty());

    // Binary: an array holding the integer 5 (one-byte offsets and refs).
    const std::string binary = std::string("bplist00\xA1\x01\x10\x05\x08\x0A", 14) + std::string(6, '\0') +
        std::string("\x01\x01", 2) + std::string(7, '\0') + "\x02" + std::string(8, '\0') + std::string(7, '\0') + "\x0C";
    // The pieces are built with explicit lengths because they contain zero bytes, and a plain
    // literal would be cut at the first one.
    put("binary.plist", binary);
    const ValueVector fromBinary = m_files->getValueVectorFromFile("binary.plist");
    ASSERT_EQ(fromBinary.size(), 1u);
    EXPECT_EQ(fromBinary[0].asInt(), 5);

    // Binary dictionaries are bytes, not text: {"k": 5, "t": "a\r\nb"} holds zero bytes and a CR LF.
    const std::string binaryDict = std::string("bplist00\xD2\x01\x02\x03\x04\x51k\x51t\x10\x05\x54\x61\r\nb", 24) +
        std::string("\x08\x0D\x0F\x11\x13", 5) + std::string(6, '\0') + std::string("\x01\x01", 2) +
        std::string(7, '\0') + "\x05" + std::string(8, '\0') + std::string(7, '\0') + "\x18";
    // Read as text, this list would end at its first zero byte and lose the CR in its string, so
    // it must go through the data path.
    put("binary-dict.plist", binaryDict);
    const ValueMap fromBinaryDict = m_files->getValueMapFromFile("binary-dict.plist");
    ASSERT_EQ(fromBinaryDict.size(), 2u);
    EXPECT_EQ(fromBinaryDict.at("k").asInt(), 5);
    EXPECT_EQ(fromBinaryDict.at("t").asString(), "a\r\nb");
    put("crlf.plist", "<plist><dict>\r\n<key>t</key><string>x</string>\r\n</dict></plist>");
    EXPECT_EQ(m_files->getValueMapFromFile("crlf.plist").at("t").asString(), "x");

    test::ContainerMaker::shared().install();
    put("sealed.plist", test::ContainerMaker::shared().make("<plist><dict><key>k</key><true/></dict></plist>"));
    // The enciphered list is deciphered before it is parsed, as for other files read from disk.
    EXPECT_TRUE(m_files->getValueMapFromFile("sealed.plist").at("k").asBool()) << "dictionaries pass the container check";
}

TEST_F(FileUtilsLinuxTest, LookupDictionaryFileAppliesOnlyVersionOne)
{
    put("b.png", "b");
    // The mapping is used when the metadata gives version 1 and the filenames are there; if one of
    // them is missing or the version is 2, the file is ignored.
    struct Case {
        const char* name;
        std::string plist;
        bool applied;
    } cases[] = {
        {"version 1",
         "<plist><dict><key>metadata</key><dict><key>version</key><integer>1</integer></dict>"
         "<key>filenames</key><dict><key>a.png</key><string>b.png</string></dict></dict></plist>",
         true},
        {"version 2",
         "<plist><dict><key>metadata</key><dict><key>version</key><integer>2</integer></dict>"
         "<key>filenames</key><dict><key>a.png</key><string>b.png</string></dict></dict></plist>",
         false},
        {"no filenames", "<plist><dict><key>metadata</key><dict><key>version</key><integer>1</integer></dict></dict></plist>",
         false},
        {"no metadata", "<plist><dict><key>filenames</key><dict/></dict></plist>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the mapping of the case before. Without this the first case's "a.png" would
        // still lead to "b.png", and the cases that must not apply would fail.
        m_files->setFilenameLookupDictionary({});
        put("lookup.plist", c.plist);
        m_files->loadFilenameLookupDictionaryFromFile("lookup.plist");
        // No file called "a.png" exists, so without the mapping the name comes back unchanged.
        EXPECT_EQ(m_files->fullPathForFilename("a.png"), c.applied ? m_root + "b.png" : "a.png");
    }
}

} // namespace
} // namespace mica
