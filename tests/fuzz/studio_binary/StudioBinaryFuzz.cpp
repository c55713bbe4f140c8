// Binds arbitrary bytes as an older binary editor file and, when the loader accepts them, walks the
// whole document the way the readers do: type, name and value of every node and its children.
#include <cstdint>
#include <cstring>
#include <vector>

#include "editor-support/studio/layout/StudioLoader.h"

namespace {

size_t walk(studio::StudioLoader& loader, studio::stExpStudioNode* node, int depth)
{
    size_t sum = static_cast<size_t>(node->GetType(&loader)) + std::strlen(node->GetName(&loader))
        + std::strlen(node->GetValue(&loader));
    studio::stExpStudioNode* children = node->GetChildArray(&loader);
    if (children == nullptr || depth > 64)
        return sum;
    for (int i = 0; i < node->GetChildNum(); ++i)
        sum += walk(loader, children + i, depth + 1);
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The loader writes into the buffer ("null" strings): a copy of its own.
    std::vector<char> buffer(data, data + size);
    studio::StudioLoader loader;
    if (!loader.ReadStudioBinBuff(buffer.data(), buffer.size()))
        return 0;
    volatile size_t sum = walk(loader, loader.GetRootNode(), 0);
    (void)sum;
    return 0;
}
