#pragma once

#include <fstream>
#include <string>

namespace mica::test {

/// Whether a file whose path contains `library` (e.g. "/libSDL2-2.0.so.") is mapped into this
/// process: what tells a library opened on first use from one loaded at start-up.
inline bool isLibraryMapped(const std::string& library)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(library) != std::string::npos)
            return true;
    return false;
}

} // namespace mica::test
