// Splits arbitrary bytes as a console command line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/console/Console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    std::string name;
    std::string args;
    const bool found = mica::Console::parseLine(line, name, args);
    // Parts only shrink: trimming and joining never add bytes.
    if (name.size() + args.size() > line.size() || (!found && (!name.empty() || !args.empty())))
        std::abort();
    return 0;
}
