// Parses arbitrary bytes as skeleton JSON and walks the tree with the reader's getters.
#include <cstdint>
#include <string>

#include "editor-support/skeleton/Json.h"

namespace {
using namespace mica::skeleton;

void walk(Json* node, int depth)
{
    for (; node; node = node->next) {
        if (node->type == Json_String && !node->valueString)
            __builtin_trap();
        if ((node->type == Json_Array || node->type == Json_Object) && depth < 64) {
            int32_t count = 0;
            for (Json* child = node->child; child; child = child->next)
                ++count;
            if (count != node->size)
                __builtin_trap();
            walk(node->child, depth + 1);
        }
        if (node->name) {
            (void)Json_getString(node, node->name, nullptr);
            (void)Json_getFloat(node, node->name, 0);
            (void)Json_getInt(node, node->name, 0);
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The parser reads zero-terminated text: the input up to its first zero byte.
    const std::string text(reinterpret_cast<const char*>(data), size);
    Json* root = Json_create(text.c_str());
    if (root)
        walk(root, 0);
    else if (!Json_getError())
        __builtin_trap();
    Json_dispose(root);
    return 0;
}
