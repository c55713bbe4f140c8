// Reads arbitrary bytes as a binary property list.
#include <cstdint>
#include <vector>

#include "core/files/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> bytes(data, data + size);
    mica::Value v = mica::PropertyList::readBinary(bytes.data(), bytes.size());
    (void)v.getDescription();
    return 0;
}
