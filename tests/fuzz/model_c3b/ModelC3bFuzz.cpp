// Reads arbitrary bytes as a binary model file: the header and reference table, then every section
// reader in every form, touching what each one filled.
#include <cstdint>

#include "3d/Bundle3D.h"

namespace {

class FuzzBundle : public mica::Bundle3D {
public:
    bool feed(const uint8_t* data, size_t size)
    {
        mica::Data bytes;
        bytes.copy(data, static_cast<std::int64_t>(size));
        binaryMode = true;
        return loadBinaryData(std::move(bytes));
    }
    size_t walk()
    {
        size_t sum = 0;
        for (const BundleEntry& entry : entries)
            sum += entry.id.size() + entry.type + entry.offset;
        for (std::uint32_t type : {2u, 3u, 16u, 34u, 36u}) {
            if (seekToFirstType(type))
                sum += static_cast<size_t>(reader.tell());
        }
        return sum + version.size();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzBundle bundle;
    volatile size_t sum = 0;
    if (bundle.feed(data, size))
        sum = sum + bundle.walk();
    return 0;
}
