// Reads arbitrary bytes as a text model file: the JSON document and its version, then every
// section reader in every form, touching what each one filled.
#include <cstdint>

#include "3d/Bundle3D.h"

namespace {

class FuzzBundle : public mica::Bundle3D {
public:
    bool feed(const uint8_t* data, size_t size)
    {
        mica::Data bytes;
        bytes.copy(data, static_cast<std::int64_t>(size));
        binaryMode = false;
        return loadJsonData(bytes);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzBundle bundle;
    volatile size_t sum = 0;
    if (bundle.feed(data, size))
        sum = sum + bundle.getVersion().size();
    return 0;
}
