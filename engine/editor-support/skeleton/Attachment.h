#pragma once

#include <cstdint>

/**
 * @file
 * @brief Attachments: what a slot shows (a textured region, a bounding polygon, a mesh or a mesh
 * weighted over several bones) and the loader base through which readers make them.
 */

namespace mica {
namespace skeleton {

struct skAtlasRegion;
struct skBone;
struct skSlot;
struct skSkin;

enum skAttachmentType {
    SK_ATTACHMENT_REGION = 0,
    SK_ATTACHMENT_BOUNDING_BOX = 1,
    SK_ATTACHMENT_MESH = 2,
    SK_ATTACHMENT_SKINNED_MESH = 3,
};

struct skAttachment;
struct _skAttachmentVtable {
    void (*dispose)(skAttachment* attachment);
};

/// The first part of every attachment kind.
struct skAttachment {
    char* name;
    int32_t type;
    _skAttachmentVtable* vtable;
};

/// Corner order in `offset` and `uvs`: bottom-left, top-left, top-right, bottom-right.
struct skRegionAttachment : skAttachment {
    char* path;
    float x, y, scaleX, scaleY, rotation, width, height;
    float r, g, b, a;
    skAtlasRegion* atlasRegion;
    int32_t regionOffsetX, regionOffsetY;
    int32_t regionWidth, regionHeight;
    int32_t regionUntrimmedWidth, regionUntrimmedHeight;
    float offset[8];
    float uvs[8];
};

struct skBoundingBoxAttachment : skAttachment {
    int32_t verticesCount;
    float* vertices;
};

struct skMeshAttachment : skAttachment {
    char* path;
    int32_t verticesCount;
    float* vertices;
    int32_t hull;
    float* regionUVs;
    float* uvs;
    int32_t trianglesCount;
    int32_t* triangles;
    float r, g, b, a;
    skAtlasRegion* atlasRegion;
    int32_t regionOffsetX, regionOffsetY;
    int32_t regionWidth, regionHeight;
    int32_t regionUntrimmedWidth, regionUntrimmedHeight;
    float regionU, regionV, regionU2, regionV2;
    int32_t regionRotate;
    int32_t edgesCount;
    int32_t* edges;
    float width, height;
};

struct skSkinnedMeshAttachment : skAttachment {
    char* path;
    /// Per vertex: n, then n bone indices.
    int32_t bonesCount;
    int32_t* bones;
    /// Per influence: x, y in that bone's space, weight.
    int32_t weightsCount;
    float* weights;
    int32_t trianglesCount;
    int32_t* triangles;
    int32_t uvsCount;
    float* regionUVs;
    float* uvs;
    int32_t hull;
    float r, g, b, a;
    skAtlasRegion* atlasRegion;
    int32_t regionOffsetX, regionOffsetY;
    int32_t regionWidth, regionHeight;
    int32_t regionUntrimmedWidth, regionUntrimmedHeight;
    float regionU, regionV, regionU2, regionV2;
    int32_t regionRotate;
    int32_t edgesCount;
    int32_t* edges;
    float width, height;
};

void _spAttachment_init(skAttachment* attachment, const char* name, int32_t type,
                        void (*dispose)(skAttachment* attachment));
void _spAttachment_deinit(skAttachment* attachment);
void skAttachment_dispose(skAttachment* attachment);

skRegionAttachment* skRegionAttachment_create(const char* name);
void skRegionAttachment_setUVs(skRegionAttachment* region, float u, float v, float u2, float v2, int32_t rotate);
/// An untrimmed size of 0 collapses that axis instead of dividing by zero.
void skRegionAttachment_updateOffset(skRegionAttachment* region);
void skRegionAttachment_computeWorldVertices(const skRegionAttachment* region, const skBone* bone, float* out8);

skBoundingBoxAttachment* skBoundingBoxAttachment_create(const char* name);

skMeshAttachment* skMeshAttachment_create(const char* name);
void skMeshAttachment_updateUVs(skMeshAttachment* mesh);
/// Writes `verticesCount` floats.
void skMeshAttachment_computeWorldVertices(const skMeshAttachment* mesh, const skSlot* slot, float* out);

skSkinnedMeshAttachment* skSkinnedMeshAttachment_create(const char* name);
void skSkinnedMeshAttachment_updateUVs(skSkinnedMeshAttachment* mesh);
/**
 * @brief Writes two floats per vertex. The slot's deformation is used only when it holds one offset
 * pair per influence; bone indices outside the skeleton are skipped.
 */
void skSkinnedMeshAttachment_computeWorldVertices(const skSkinnedMeshAttachment* mesh, const skSlot* slot,
                                                  float* out);

struct skAttachmentLoader;
struct _skAttachmentLoaderVtable {
    skAttachment* (*newAttachment)(skAttachmentLoader* loader, skSkin* skin, int32_t type, const char* name,
                                   const char* path);
    void (*dispose)(skAttachmentLoader* loader);
};

/// Base of attachment factories; the error texts are null unless the last request failed.
struct skAttachmentLoader {
    char* errorMessage;
    char* errorDetail;
    _skAttachmentLoaderVtable* vtable;
};

void _spAttachmentLoader_init(skAttachmentLoader* loader, void (*dispose)(skAttachmentLoader* loader),
                              skAttachment* (*newAttachment)(skAttachmentLoader* loader, skSkin* skin,
                                                             int32_t type, const char* name, const char* path));
void _spAttachmentLoader_deinit(skAttachmentLoader* loader);
void skAttachmentLoader_dispose(skAttachmentLoader* loader);
/// A null result with `errorMessage` set is a failure; without it, no attachment is made.
skAttachment* skAttachmentLoader_newAttachment(skAttachmentLoader* loader, skSkin* skin, int32_t type,
                                               const char* name, const char* path);
void _spAttachmentLoader_setError(skAttachmentLoader* loader, const char* message, const char* detail);
void _spAttachmentLoader_setUnknownTypeError(skAttachmentLoader* loader, int32_t type);

} // namespace skeleton
} // namespace mica
