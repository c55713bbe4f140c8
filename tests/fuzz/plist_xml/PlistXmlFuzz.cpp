// Reads arbitrary bytes as an XML property list, and writes back what it read.
#include <cstdint>
#include <vector>

#include "core/files/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> bytes(data, data + size);
    mica::Value v = mica::PropertyList::readXml(bytes.data(), bytes.size());
    if (v.getType() == mica::Value::Type::MAP) {
        const std::string xml = mica::PropertyList::toXml(v.asValueMap());
        mica::Value back = mica::PropertyList::readXml(xml.data(), xml.size());
        if (back.getType() != mica::Value::Type::MAP)
            __builtin_trap();
    }
    return 0;
}
