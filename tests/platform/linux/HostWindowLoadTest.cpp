#include <gtest/gtest.h>

#include "platform/linux/HostWindow.h"
#include "support/LogCapture.h"
#include "support/MappedLibrary.h"

namespace mica {
namespace {

// Run in a process of its own (each suite is): SDL and what it pulls in are opened with the first
// window, so a headless run never maps them.
TEST(HostWindowLoad, SdlOpensWithTheFirstWindow)
{
    const char* const sdl = "/libSDL2-2.0.so.";
    ASSERT_FALSE(test::isLibraryMapped(sdl)) << "SDL was loaded at start-up";
    {
        HostWindow unused;
        unused.close();
        EXPECT_FALSE(unused.pumpEvents());
    }
    EXPECT_FALSE(test::isLibraryMapped(sdl)) << "a window that never opened loaded SDL";

    // Whether or not a display lets the window open, SDL is loaded by then.
    test::LogCapture log;
    HostWindow window;
    if (window.open("load test", 8, 8))
        window.close();
    EXPECT_TRUE(test::isLibraryMapped(sdl));
}

} // namespace
} // namespace mica
