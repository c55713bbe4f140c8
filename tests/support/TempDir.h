#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace mica::test {

/// A fresh folder under the system's temporary directory, removed with everything in it by the
/// destructor. Each test process gets its own, so tests run in parallel never share files.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "mica-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }

    const std::filesystem::path& path() const { return m_path; }
    bool valid() const { return !m_path.empty(); }

private:
    std::filesystem::path m_path;
};

} // namespace mica::test
