/*
 * Creates and frees the attachment kinds, computes their texture coordinates and world vertices,
 * and holds the common part of attachment loaders. Creation and disposal go through a small
 * function table that the init functions allocate. A new attachment is mostly zero: its data and
 * region values are filled in first, then the update functions derive offsets or texture
 * coordinates, and only then do the computeWorldVertices functions give useful results. Those read
 * the current bone transforms and write to a buffer that the caller must make large enough.
 */
#include "editor-support/skeleton/Attachment.h"

#include <cmath>
#include <cstdio>

#include "editor-support/skeleton/Extension.h"
#include "editor-support/skeleton/Skeleton.h"

namespace mica {
namespace skeleton {

namespace {
// Pi / 180: 90 degrees become about 1.5708 radians.
constexpr float kDegRad = 0.017453292f;
}

// Must run for each new attachment, because skAttachment_dispose calls through the table without a
// check. The table is allocated per attachment and freed by _spAttachment_deinit.
void _spAttachment_init(skAttachment* attachment, const char* name, int32_t type,
                        void (*dispose)(skAttachment* attachment))
{
    attachment->name = _spUtil_copyString(name);
    attachment->type = type;
    attachment->vtable = SK_CALLOC(_skAttachmentVtable, 1);
    attachment->vtable->dispose = dispose;
}

// Frees only the common part and leaves the pointers as they are, so the caller has to free the
// attachment itself right after.
void _spAttachment_deinit(skAttachment* attachment)
{
    SK_FREE(attachment->vtable);
    SK_FREE(attachment->name);
}

// Null is accepted. The function behind the table frees the struct too, so the pointer is dead
// afterwards.
void skAttachment_dispose(skAttachment* attachment)
{
    if (attachment)
        attachment->vtable->dispose(attachment);
}

// Region ---------------------------------------------------------------------------------------

namespace {
// The atlas region it may point to belongs to the atlas and is not freed here.
void disposeRegion(skAttachment* attachment)
{
    auto* self = static_cast<skRegionAttachment*>(attachment);
    _spAttachment_deinit(self);
    SK_FREE(self->path);
    SK_FREE(self);
}
} // namespace

// Scale and colour start at 1, as the zeroed memory would shrink the region to a point and make it
// transparent black.
skRegionAttachment* skRegionAttachment_create(const char* name)
{
    auto* self = SK_CALLOC(skRegionAttachment, 1);
    self->scaleX = 1;
    self->scaleY = 1;
    self->r = self->g = self->b = self->a = 1;
    _spAttachment_init(self, name, SK_ATTACHMENT_REGION, disposeRegion);
    return self;
}

void skRegionAttachment_setUVs(skRegionAttachment* self, float u, float v, float u2, float v2, int32_t rotate)
{
    // Corners follow the order of updateOffset: low x and y, then high y, then high x, then low y.
    // Low y pairs with v2, since v grows down the image. For a rotated region the same four pairs
    // move on by one corner, so that the attachment's height runs along the page's u axis.
    if (rotate) {
        const float uvs[8] = {u2, v2, u, v2, u, v, u2, v};
        for (int i = 0; i < 8; ++i)
            self->uvs[i] = uvs[i];
    } else {
        const float uvs[8] = {u, v2, u, v, u2, v, u2, v2};
        for (int i = 0; i < 8; ++i)
            self->uvs[i] = uvs[i];
    }
}

// Run this again after a change of size, scale, rotation, position or region values;
// computeWorldVertices reads only the stored offsets.
void skRegionAttachment_updateOffset(skRegionAttachment* self)
{
    /* A region without an untrimmed size (made in code, or a bad atlas line) has no extent on that
       axis rather than infinite corners */
    const float regionScaleX =
        self->regionUntrimmedWidth != 0 ? self->width / self->regionUntrimmedWidth * self->scaleX : 0.0f;
    const float regionScaleY =
        self->regionUntrimmedHeight != 0 ? self->height / self->regionUntrimmedHeight * self->scaleY : 0.0f;
    // The trimmed region sits inside the untrimmed rectangle, which is centred on the origin. With
    // width 100, untrimmed width 50 and scale 1, the region scale is 2. An offset of 5 gives
    // localX = -50 + 10 = -40, and a region width of 40 gives localX2 = -40 + 80 = 40.
    const float localX = -self->width / 2 * self->scaleX + self->regionOffsetX * regionScaleX;
    const float localY = -self->height / 2 * self->scaleY + self->regionOffsetY * regionScaleY;
    const float localX2 = localX + self->regionWidth * regionScaleX;
    const float localY2 = localY + self->regionHeight * regionScaleY;
    const float radians = self->rotation * kDegRad;
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    const float corners[8] = {localX, localY, localX, localY2, localX2, localY2, localX2, localY};
    for (int i = 0; i < 8; i += 2) {
        const float lx = corners[i];
        const float ly = corners[i + 1];
        // Rotation comes before the shift, so the attachment turns about its own centre: at 90
        // degrees the point 40,0 becomes 0,40 and then moves by x,y.
        self->offset[i] = lx * c - ly * s + self->x;
        self->offset[i + 1] = lx * s + ly * c + self->y;
    }
}

// Writes eight floats, four corners in the order of the offsets. The skeleton's position is added
// to the bone's: skeleton x 100, bone worldX 10 and an offset of 5 on an unrotated, unscaled bone
// give 115.
void skRegionAttachment_computeWorldVertices(const skRegionAttachment* self, const skBone* bone, float* out)
{
    const float ox = bone->skeleton->x + bone->worldX;
    const float oy = bone->skeleton->y + bone->worldY;
    for (int i = 0; i < 8; i += 2) {
        const float px = self->offset[i];
        const float py = self->offset[i + 1];
        out[i] = ox + px * bone->m00 + py * bone->m01;
        out[i + 1] = oy + px * bone->m10 + py * bone->m11;
    }
}

// Bounding box ---------------------------------------------------------------------------------

namespace {
// The vertices are freed along with the attachment, so they must be allocated for it alone.
void disposeBoundingBox(skAttachment* attachment)
{
    auto* self = static_cast<skBoundingBoxAttachment*>(attachment);
    _spAttachment_deinit(self);
    SK_FREE(self->vertices);
    SK_FREE(self);
}
} // namespace

// Starts without vertices; whoever creates it supplies them.
skBoundingBoxAttachment* skBoundingBoxAttachment_create(const char* name)
{
    auto* self = SK_CALLOC(skBoundingBoxAttachment, 1);
    _spAttachment_init(self, name, SK_ATTACHMENT_BOUNDING_BOX, disposeBoundingBox);
    return self;
}

// Mesh -----------------------------------------------------------------------------------------

namespace {
// The mesh owns all these arrays, so none may be shared with another attachment. Its atlas region
// is only borrowed.
void disposeMesh(skAttachment* attachment)
{
    auto* self = static_cast<skMeshAttachment*>(attachment);
    _spAttachment_deinit(self);
    SK_FREE(self->path);
    SK_FREE(self->vertices);
    SK_FREE(self->regionUVs);
    SK_FREE(self->uvs);
    SK_FREE(self->triangles);
    SK_FREE(self->edges);
    SK_FREE(self);
}

// Maps coordinates within a region to coordinates on the page. The count is in floats, two per
// vertex. The old array is freed first, so it must not be the same as regionUVs; the caller stores
// the new one in its place.
float* computeUVs(float* oldUVs, const float* regionUVs, int32_t count, float u, float v, float u2, float v2,
                  int32_t rotate)
{
    SK_FREE(oldUVs);
    // Asks for at least one element, so that an empty mesh does not request a block of size zero.
    float* uvs = SK_CALLOC(float, count > 0 ? count : 1);
    const float width = u2 - u;
    const float height = v2 - v;
    // An odd float at the end is ignored and stays 0 in the result.
    for (int32_t i = 0; i + 1 < count; i += 2) {
        if (rotate) {
            // The axes swap and the second one runs backwards. For the pair 0.25, 0.5 in a region
            // with u 0 to 0.5 and v 0 to 1 this gives 0.25, 0.75; unrotated it would be 0.125,
            // 0.5.
            uvs[i] = u + regionUVs[i + 1] * width;
            uvs[i + 1] = v + height - regionUVs[i] * height;
        } else {
            uvs[i] = u + regionUVs[i] * width;
            uvs[i + 1] = v + regionUVs[i + 1] * height;
        }
    }
    return uvs;
}
} // namespace

skMeshAttachment* skMeshAttachment_create(const char* name)
{
    auto* self = SK_CALLOC(skMeshAttachment, 1);
    self->r = self->g = self->b = self->a = 1;
    _spAttachment_init(self, name, SK_ATTACHMENT_MESH, disposeMesh);
    return self;
}

// Needs the region corners and regionUVs to be set and must run again when either changes.
// regionUVs has to hold verticesCount floats; when it is null, no pair is computed.
void skMeshAttachment_updateUVs(skMeshAttachment* self)
{
    self->uvs = computeUVs(self->uvs, self->regionUVs, self->regionUVs ? self->verticesCount : 0, self->regionU,
                           self->regionV, self->regionU2, self->regionV2, self->regionRotate);
}

void skMeshAttachment_computeWorldVertices(const skMeshAttachment* self, const skSlot* slot, float* out)
{
    const skBone* bone = slot->bone;
    const float ox = bone->skeleton->x + bone->worldX;
    const float oy = bone->skeleton->y + bone->worldY;
    // The slot's deformed vertices replace the mesh's own only when their number fits exactly.
    // Otherwise the loop could read past the end of an array keyed for another shape.
    const float* vertices = slot->deformCount == self->verticesCount ? slot->deformVertices : self->vertices;
    for (int32_t i = 0; i + 1 < self->verticesCount; i += 2) {
        const float vx = vertices[i];
        const float vy = vertices[i + 1];
        out[i] = ox + vx * bone->m00 + vy * bone->m01;
        out[i + 1] = oy + vx * bone->m10 + vy * bone->m11;
    }
}

// Skinned mesh ---------------------------------------------------------------------------------

namespace {
// Bones and weights are owned as well and go with the other arrays.
void disposeSkinnedMesh(skAttachment* attachment)
{
    auto* self = static_cast<skSkinnedMeshAttachment*>(attachment);
    _spAttachment_deinit(self);
    SK_FREE(self->path);
    SK_FREE(self->bones);
    SK_FREE(self->weights);
    SK_FREE(self->regionUVs);
    SK_FREE(self->uvs);
    SK_FREE(self->triangles);
    SK_FREE(self->edges);
    SK_FREE(self);
}
} // namespace

skSkinnedMeshAttachment* skSkinnedMeshAttachment_create(const char* name)
{
    auto* self = SK_CALLOC(skSkinnedMeshAttachment, 1);
    self->r = self->g = self->b = self->a = 1;
    _spAttachment_init(self, name, SK_ATTACHMENT_SKINNED_MESH, disposeSkinnedMesh);
    return self;
}

void skSkinnedMeshAttachment_updateUVs(skSkinnedMeshAttachment* self)
{
    // Counts by uvsCount, since the weights hold one entry per bone influence and not one per
    // vertex.
    self->uvs = computeUVs(self->uvs, self->regionUVs, self->regionUVs ? self->uvsCount : 0, self->regionU,
                           self->regionV, self->regionU2, self->regionV2, self->regionRotate);
}

// The bones array holds, for each vertex, a count and then that many bone indices; the weights
// hold x, y and weight per influence. Bones 2, 0, 3, 1, 3 describe two vertices: the first blends
// bones 0 and 3 using weights 0 to 5, the second follows bone 3 using weights 6 to 8. Four floats
// are written to out.
void skSkinnedMeshAttachment_computeWorldVertices(const skSkinnedMeshAttachment* self, const skSlot* slot,
                                                  float* out)
{
    const skSkeleton* skeleton = slot->bone->skeleton;
    const float sx = skeleton->x;
    const float sy = skeleton->y;
    /* A deformation keyed for another shape would be read past its end: only one offset pair per
       influence is used */
    const bool deformed = slot->deformCount != 0 && slot->deformCount == self->weightsCount / 3 * 2;
    // Three cursors with different steps: w moves by 3 and f by 2 per influence, v by 2 per
    // vertex.
    int32_t w = 0;
    int32_t f = 0;
    int32_t v = 0;
    for (int32_t i = 0; i < self->bonesCount;) {
        int32_t n = self->bones[i++];
        float wx = 0;
        float wy = 0;
        // The two bounds besides n end a run whose count promises more indices or weights than the
        // arrays hold.
        for (; n > 0 && i < self->bonesCount && w + 2 < self->weightsCount; --n, ++i, w += 3) {
            const int32_t boneIndex = self->bones[i];
            if (boneIndex < 0 || boneIndex >= skeleton->bonesCount) {
                // A bone index out of range adds nothing to the vertex, but its offset pair must
                // still be skipped, or later influences would take the wrong ones. The loop header
                // moves i and w on.
                f += 2;
                continue;
            }
            const skBone* bone = skeleton->bones[boneIndex];
            float vx = self->weights[w];
            float vy = self->weights[w + 1];
            const float weight = self->weights[w + 2];
            if (deformed) {
                vx += slot->deformVertices[f];
                vy += slot->deformVertices[f + 1];
                f += 2;
            }
            // Each bone places the point by itself and the weight sets its share: results of 10
            // and 20 at 0.5 each give 15. The weights are used as they are, without scaling them
            // to a sum of 1.
            wx += (vx * bone->m00 + vy * bone->m01 + bone->worldX) * weight;
            wy += (vx * bone->m10 + vy * bone->m11 + bone->worldY) * weight;
        }
        // The skeleton's position is added once, outside the weighted sum, so the weights do not
        // scale it.
        out[v] = sx + wx;
        out[v + 1] = sy + wy;
        v += 2;
    }
}

// Loader ---------------------------------------------------------------------------------------

void _spAttachmentLoader_init(skAttachmentLoader* loader, void (*dispose)(skAttachmentLoader* loader),
                              skAttachment* (*newAttachment)(skAttachmentLoader* loader, skSkin* skin,
                                                             int32_t type, const char* name, const char* path))
{
    // Sets only the table. The error fields must already be null, as they are in zeroed memory,
    // because the first skAttachmentLoader_newAttachment call frees them.
    loader->vtable = SK_CALLOC(_skAttachmentLoaderVtable, 1);
    loader->vtable->dispose = dispose;
    loader->vtable->newAttachment = newAttachment;
}

// Frees what the loader holds but not the loader itself, which skAttachmentLoader_dispose does
// after this returns. A dispose function for a loader must therefore not free the struct, unlike
// those of attachments.
void _spAttachmentLoader_deinit(skAttachmentLoader* loader)
{
    SK_FREE(loader->vtable);
    SK_FREE(loader->errorMessage);
    SK_FREE(loader->errorDetail);
    loader->vtable = nullptr;
    loader->errorMessage = nullptr;
    loader->errorDetail = nullptr;
}

void skAttachmentLoader_dispose(skAttachmentLoader* loader)
{
    if (!loader)
        return;
    loader->vtable->dispose(loader);
    SK_FREE(loader);
}

skAttachment* skAttachmentLoader_newAttachment(skAttachmentLoader* loader, skSkin* skin, int32_t type,
                                               const char* name, const char* path)
{
    // The last error is dropped first, so that a message found after the call belongs to this
    // call. Pointers to earlier messages become invalid here.
    SK_FREE(loader->errorMessage);
    SK_FREE(loader->errorDetail);
    loader->errorMessage = nullptr;
    loader->errorDetail = nullptr;
    return loader->vtable->newAttachment(loader, skin, type, name, path);
}

// Both strings are copied, so the caller may pass a local buffer. They must not be the loader's
// current error strings, which are freed first.
void _spAttachmentLoader_setError(skAttachmentLoader* loader, const char* message, const char* detail)
{
    SK_FREE(loader->errorMessage);
    SK_FREE(loader->errorDetail);
    loader->errorMessage = _spUtil_copyString(message);
    loader->errorDetail = _spUtil_copyString(detail);
}

void _spAttachmentLoader_setUnknownTypeError(skAttachmentLoader* loader, int32_t type)
{
    // Large enough for the longest 32-bit value: "-2147483648" takes 11 characters and the zero.
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%d", type);
    _spAttachmentLoader_setError(loader, "Unknown attachment type: ", buffer);
}

} // namespace skeleton
} // namespace mica
