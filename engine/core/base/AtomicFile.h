#pragma once

#include <cstddef>
#include <string>

namespace mica {

/**
 * @brief Replaces the file at `path` with `size` bytes in one step: writes a private temporary
 * file (mode 0600) in the same folder, optionally syncs it, and renames it over the target, so a
 * reader or a crash sees either the old file or the new one, never a torn one. The temporary is
 * named "<path>.<process id>.<six letters or digits>".
 *
 * @return false when any step fails; the temporary file is removed and errno tells why. Callers
 * log their own line.
 */
[[nodiscard]] bool writeFileAtomically(const std::string& path, const void* data, std::size_t size,
                                       bool sync = true);

inline bool writeFileAtomically(const std::string& path, const std::string& text, bool sync = true)
{
    return writeFileAtomically(path, text.data(), text.size(), sync);
}

} // namespace mica
