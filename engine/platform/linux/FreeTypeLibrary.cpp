/*
 * Keeps one shared FreeType handle in a function-local static, which acquire fills, isOpen tests
 * and shutdown empties.
 */
#include "platform/linux/FreeTypeLibrary.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include "core/base/Log.h"

namespace mica {
namespace {

FreeTypeLibrary::Handle& current()
{
    static FreeTypeLibrary::Handle library;
    return library;
}

} // namespace

FreeTypeLibrary::Handle FreeTypeLibrary::acquire()
{
    Handle& library = current();
    if (!library) {
        FT_Library raw = nullptr;
        // On failure the static stays empty, so the next acquire tries again.
        if (const FT_Error error = FT_Init_FreeType(&raw)) {
            log("FreeType: cannot start the library (error %d)", error);
            return {};
        }
        // The deleter closes the library when the last copy of the handle goes.
        library = Handle(raw, [](FT_Library l) { FT_Done_FreeType(l); });
    }
    return library;
}

bool FreeTypeLibrary::isOpen() { return current() != nullptr; }

void FreeTypeLibrary::shutdown() { current().reset(); }

} // namespace mica
