#pragma once

#include <cstdint>

#include "editor-support/skeleton/Attachment.h"

/**
 * @file
 * @brief Text atlases: page images with named regions on them, the loader that makes region and
 * mesh attachments from atlas regions, and the glue through which the runtime reads files and
 * loads page textures.
 */

namespace mica {

class Texture2D;

namespace skeleton {

struct skAtlas;

struct skAtlasPage {
    skAtlas* atlas;
    char* name;
    int32_t format;
    int32_t minFilter, magFilter;
    int32_t uWrap, vWrap;
    /// Retained; null when the image did not load (the page's attachments then draw nothing).
    Texture2D* texture;
    /// Pixel size: as written in the file, then the loaded texture's.
    int32_t width, height;
    skAtlasPage* next;
};

skAtlasPage* skAtlasPage_create(skAtlas* atlas, const char* name);
void skAtlasPage_dispose(skAtlasPage* page);

struct skAtlasRegion {
    char* name;
    int32_t x, y, width, height;
    float u, v, u2, v2;
    int32_t offsetX, offsetY;
    int32_t untrimmedWidth, untrimmedHeight;
    int32_t index;
    int32_t rotate;
    int32_t* splits;
    int32_t* pads;
    skAtlasPage* page;
    skAtlasRegion* next;
};

skAtlasRegion* skAtlasRegion_create();
void skAtlasRegion_dispose(skAtlasRegion* region);

struct skAtlas {
    skAtlasPage* pages;
    skAtlasRegion* regions;
    void* userObject;
};

/**
 * @brief Parses an atlas from `length` bytes; null for malformed text (everything read so far is
 * released). Page images are found under `directory`. A page whose size is 0 gives its regions
 * texture coordinates of 0 on that axis.
 */
skAtlas* skAtlas_create(const char* bytes, int32_t length, const char* directory, void* userObject);
/// Null when the file cannot be read or is malformed.
skAtlas* skAtlas_createFromFile(const char* path, void* userObject);
void skAtlas_dispose(skAtlas* atlas);
/// The first region in file order with exactly that name, else null.
skAtlasRegion* skAtlas_findRegion(const skAtlas* atlas, const char* name);

/// An attachment loader whose regions and meshes point at regions of `atlas` (not owned).
struct skAtlasAttachmentLoader : skAttachmentLoader {
    skAtlas* atlas;
};

skAtlasAttachmentLoader* skAtlasAttachmentLoader_create(skAtlas* atlas);

/**
 * @brief The whole file at `path` (resolved through FileUtils) followed by one zero byte, its byte
 * count (without the zero) in `length`; null for a missing or empty file. Free with `_free`.
 */
char* _spUtil_readFile(const char* path, int* length);

/**
 * @brief Loads the page image at `imagePath` and stores the retained texture and its pixel size in
 * the page. An image that does not load leaves the page without a texture and keeps the size
 * written in the atlas (its attachments then draw nothing).
 */
void _spAtlasPage_createTexture(skAtlasPage* page, const char* imagePath);
/// Releases the page's texture, if any.
void _spAtlasPage_disposeTexture(skAtlasPage* page);

/**
 * @brief Replaces how page images are loaded (null restores the texture cache). A test seam: the
 * hook fills `texture` (retained, or null), `width` and `height` of the page.
 */
using skTextureLoader = void (*)(skAtlasPage* page, const char* imagePath);
void skAtlasPage_setTextureLoader(skTextureLoader loader);

} // namespace skeleton
} // namespace mica
