#pragma once

#include <cstddef>

namespace mica {

/// One function to look up in one of the libraries given to `loadLibraryFunctions`.
struct LibraryFunction {
    int library;       ///< index into the sonames
    const char* name;
    void* slot;        ///< the function pointer to fill
};

/**
 * @brief Opens libraries a feature needs when it is first used rather than at start-up, and looks
 * up the functions it calls.
 *
 * All or nothing: every library is opened (RTLD_NOW | RTLD_LOCAL) and every function found, or
 * what was opened is closed, one line "<who>: <what> not available: <reason>" is logged and
 * false returned. The libraries stay open for the life of the process. Not thread-safe itself;
 * callers load once (std::call_once).
 */
bool loadLibraryFunctions(const char* who, const char* what, const char* const* sonames, int libraryCount,
                          const LibraryFunction* functions, std::size_t functionCount);

} // namespace mica
