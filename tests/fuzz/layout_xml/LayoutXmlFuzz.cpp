// Converts arbitrary bytes as an editor project file into the binary layout format; whatever the
// converter writes must pass the layout verifier (so every loader can read it).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/base/PoolManager.h"
#include "editor-support/studio/layout/FlatBuffersSerialize.h"
#include "editor-support/studio/layout/LayoutVerifier.h"

namespace {

const std::string& scratchFile()
{
    static const std::string path = [] {
        char pattern[] = "/tmp/mica-layout-xml-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd >= 0)
            close(fd);
        return std::string(pattern);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(scratchFile().c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    studio::FlatBuffersSerialize* converter = studio::FlatBuffersSerialize::getInstance();
    converter->setSimulator(size % 2 == 0);
    if (flatbuffers::FlatBufferBuilder* builder = converter->createFlatBuffersWithXMLFileForSimulator(scratchFile())) {
        if (!studio::verifyLayoutBuffer(builder->GetBufferPointer(), builder->GetSize()))
            std::abort();
    }
    converter->deleteFlatBufferBuilder();
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}
