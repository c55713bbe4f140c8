/*
 * Checks that loadLibraryFunctions fills a table of function pointers from shared libraries, or
 * fails with a single log line naming what was not found. Each case asks for cos and a second
 * function, and only the second request or the library list varies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "core/base/LibraryLoader.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

using Cosine = double (*)(double);

TEST(LibraryLoaderTest, AllFunctionsOrNothing)
{
    const char* const present[] = {"libm.so.6", "libc.so.6"};
    const char* const missing[] = {"libm.so.6", "libmica-no-such-library.so.1"};
    struct Case {
        const char* name;
        const char* const* sonames;
        const char* secondFunction;
        // Index into sonames. Two libraries are listed, so 2 is just past the end.
        int secondLibrary;
        bool loads;
        std::string logged; // the start of the one line when it fails
    };
    for (const Case& c : {Case{"both found", present, "strlen", 1, true, ""},
                          Case{"a missing library", missing, "strlen", 1, false,
                               "Test: maths not available: libmica-no-such-library.so.1"},
                          Case{"a missing function", present, "mica_no_such_function", 1, false,
                               "Test: maths not available: mica_no_such_function"},
                          Case{"a library index out of range", present, "strlen", 2, false,
                               "Test: maths not available: strlen"}}) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        Cosine cosine = nullptr;
        void* second = nullptr;
        // Each entry gives a library index, a function name and the address of the pointer to
        // fill.
        const LibraryFunction functions[] = {{0, "cos", &cosine}, {c.secondLibrary, c.secondFunction, &second}};
        EXPECT_EQ(loadLibraryFunctions("Test", "maths", c.sonames, 2, functions, std::size(functions)), c.loads);
        const std::vector<std::string> lines = log.lines();
        if (c.loads) {
            EXPECT_TRUE(lines.empty());
            ASSERT_NE(cosine, nullptr);
            // Calling through the pointer shows that it really leads to the cosine function.
            EXPECT_EQ(cosine(0.0), 1.0);
            EXPECT_NE(second, nullptr);
        } else {
            ASSERT_EQ(lines.size(), 1u);
            // Searching backwards from position 0 can only match at the start, so this is a prefix
            // test. It leaves room for further detail after the name.
            EXPECT_EQ(lines[0].rfind(c.logged, 0), 0u) << lines[0];
        }
    }
}

} // namespace
} // namespace mica
