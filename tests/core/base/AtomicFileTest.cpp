/*
 * Checks that writeFileAtomically either replaces the whole file or leaves the folder as it was.
 * Each test works in its own temporary folder, and counting that folder's entries reveals any
 * temporary file left behind.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/base/AtomicFile.h"
#include "support/TempDir.h"

namespace mica {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so nothing is written without
        // a valid folder.
        ASSERT_TRUE(m_temp.valid());
        m_dir = m_temp.path().string();
    }

    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::size_t entries() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()));
    }

    test::TempDir m_temp{"mica-atomic"};
    std::string m_dir;
};

TEST_F(AtomicFileTest, WritesAndReplacesWithAPrivateFile)
{
    const std::string path = m_dir + "/save.dat";
    ASSERT_TRUE(writeFileAtomically(path, std::string("first")));
    ASSERT_TRUE(writeFileAtomically(path, std::string("second, longer"), false));
    EXPECT_EQ(read(path), "second, longer");
    EXPECT_EQ(entries(), 1u) << "no temporary file is left behind";
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask keeps only the permission bits; 0600 means read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AtomicFileTest, FailuresLeaveTheOldFileAndNoTemporary)
{
    const struct {
        const char* name;
        std::string path;
        int error;
    } cases[] = {
        {"missing folder", m_dir + "/missing/save.dat", ENOENT},
        {"directory in the way", m_dir + "/taken", EISDIR},
        {"empty path", "", ENOENT},
    };
    // The child makes "taken" a directory that is not empty. It is also the single entry each case
    // expects to find afterwards.
    fs::create_directories(m_dir + "/taken/child");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that an error left by the previous case cannot satisfy the check.
        errno = 0;
        EXPECT_FALSE(writeFileAtomically(c.path, std::string("x")));
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(entries(), 1u);
    }
}

} // namespace
} // namespace mica
