#pragma once

#include <fstream>
#include <string>

#include "core/files/FileUtils.h"
#include "platform/linux/FileUtilsLinux.h"
#include "support/TempDir.h"

namespace mica::test {

/// A resource root of its own while it lives, holding "src/main.lua" with the given text (none
/// when the text is null); the previous root comes back at its end.
class GameResources {
public:
    explicit GameResources(const char* mainLua = "release_print('game started')")
        : m_previous(FileUtilsLinux::getResourceRoot())
    {
        std::filesystem::create_directories(m_dir.path() / "src");
        if (mainLua)
            std::ofstream(m_dir.path() / "src" / "main.lua") << mainLua;
        FileUtilsLinux::setResourceRoot(m_dir.path().string());
    }
    GameResources(const GameResources&) = delete;
    GameResources& operator=(const GameResources&) = delete;
    ~GameResources() { FileUtilsLinux::setResourceRoot(m_previous); }

    const std::filesystem::path& path() const { return m_dir.path(); }

private:
    TempDir m_dir{"mica-game-resources"};
    std::string m_previous;
};

} // namespace mica::test
