// Arbitrary command lines for the Linux host: the bytes split at zero bytes into arguments.
#include <cstdint>
#include <string>
#include <vector>

#include "linux/HostOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> args;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (!current.empty())
        args.push_back(current);
    mica::HostOptions options;
    std::string error;
    if (mica::HostOptions::parse(args, options, error))
        (void)options.frameCount();
    return 0;
}
