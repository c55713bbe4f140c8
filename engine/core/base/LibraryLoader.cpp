/*
 * Opens the listed shared libraries, then fills the caller's function pointers from them. Each
 * failure goes through one lambda that logs, closes and returns false, so slots may be used only
 * after a true result.
 */
#include "core/base/LibraryLoader.h"

#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "core/base/Log.h"

namespace mica {

bool loadLibraryFunctions(const char* who, const char* what, const char* const* sonames, int libraryCount,
                          const LibraryFunction* functions, std::size_t functionCount)
{
    // Null entries mark libraries not opened yet, which the failure path skips; a negative count
    // gives an empty list.
    std::vector<void*> handles(static_cast<std::size_t>(libraryCount > 0 ? libraryCount : 0), nullptr);
    const auto fail = [&](const char* reason) {
        log("%s: %s not available: %s", who, what, reason);
        for (void* handle : handles)
            if (handle != nullptr)
                dlclose(handle);
        return false;
    };
    for (std::size_t i = 0; i < handles.size(); ++i) {
        handles[i] = dlopen(sonames[i], RTLD_NOW | RTLD_LOCAL);
        if (handles[i] == nullptr) {
            const char* error = dlerror();
            return fail(error != nullptr ? error : sonames[i]);
        }
    }
    for (std::size_t i = 0; i < functionCount; ++i) {
        const LibraryFunction& function = functions[i];
        // Checked before indexing handles: with two libraries, just 0 and 1 pass.
        if (function.library < 0 || function.library >= libraryCount)
            return fail(function.name);
        void* address = dlsym(handles[static_cast<std::size_t>(function.library)], function.name);
        if (address == nullptr)
            return fail(function.name);
        // Function and object pointers have one size here; copied, not cast, into the typed slot.
        std::memcpy(function.slot, &address, sizeof(address));
    }
    return true;
}

} // namespace mica
