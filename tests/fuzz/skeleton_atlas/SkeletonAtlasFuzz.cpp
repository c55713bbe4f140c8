// Reads arbitrary bytes as a text atlas (page images stand in, sized from the page name), then
// makes every kind of attachment from every region it found.
#include <cstdint>
#include <cstring>

#include "editor-support/skeleton/Atlas.h"

namespace {
using namespace mica::skeleton;

void fakeTexture(skAtlasPage* page, const char* path)
{
    /* Sizes of 0 included: regions must then still get finite coordinates */
    page->width = static_cast<int32_t>(std::strlen(path) % 3) * 64;
    page->height = static_cast<int32_t>(std::strlen(path) % 2) * 32;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    skAtlasPage_setTextureLoader(fakeTexture);
    skAtlas* atlas = skAtlas_create(reinterpret_cast<const char*>(data), static_cast<int32_t>(size), "dir", nullptr);
    if (atlas) {
        skAtlasAttachmentLoader* loader = skAtlasAttachmentLoader_create(atlas);
        for (skAtlasRegion* region = atlas->regions; region; region = region->next) {
            if (skAtlas_findRegion(atlas, region->name) == nullptr)
                __builtin_trap();
            for (int32_t type = 0; type < 5; ++type) {
                skAttachment* attachment = skAttachmentLoader_newAttachment(loader, nullptr, type, "a", region->name);
                if (attachment && attachment->type == SK_ATTACHMENT_REGION)
                    skRegionAttachment_updateOffset(static_cast<skRegionAttachment*>(attachment));
                skAttachment_dispose(attachment);
            }
        }
        skAttachmentLoader_dispose(loader);
    }
    skAtlas_dispose(atlas);
    return 0;
}
