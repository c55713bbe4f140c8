#pragma once

#include <memory>

struct FT_LibraryRec_;

namespace mica {

/**
 * @brief The process's one FreeType library, opened on first need and shared by system-font text
 * and the font classes.
 *
 * Whoever makes faces or strokers keeps the handle that `acquire` gave it until they are freed:
 * closing the library while fonts still hold faces would free those faces under them, so `shutdown`
 * only stops handing out the current library, which closes when its last holder lets go.
 * Main thread only.
 */
class FreeTypeLibrary {
public:
    using Handle = std::shared_ptr<FT_LibraryRec_>;

    /// The open library, opened now if needed; null (and one log line) when FreeType cannot start.
    static Handle acquire();
    /// Whether a library is open for new users.
    static bool isOpen();
    /// Forgets the open library; the next `acquire` opens a new one.
    static void shutdown();
};

} // namespace mica
