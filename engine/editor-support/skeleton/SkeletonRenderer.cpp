/*
 * Loads an atlas and a skeleton, then on each draw turns the skeleton's current pose into
 * coloured, textured triangles for the renderer. World positions of one attachment at a time go
 * into a single scratch buffer, which drawing, debug drawing and bounds measurement all overwrite,
 * so its contents hold only until the next attachment is computed. Drawing walks the slots in draw
 * order, copies each result into the triangle queue in view space, and hands the queue over after
 * the last slot. The buffer is sized once after loading, and larger attachments are skipped rather
 * than written past its end.
 */
#include "editor-support/skeleton/SkeletonRenderer.h"

#include <algorithm>
#include <cfloat>
#include <new>

#include "core/base/Log.h"
#include "core/frame/Director.h"
#include "editor-support/skeleton/Extension.h"
#include "editor-support/skeleton/SkeletonJson.h"
#include "renderer/DrawPrimitives.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"

namespace mica {
namespace skeleton {

namespace {

// Counted in floats, two per vertex, so the starting buffer holds 500 vertices.
constexpr int kWorldVerticesMinimum = 1000;
// Two triangles over a region's four corners, sharing the diagonal from corner 0 to corner 2.
const int32_t kQuadTriangles[6] = {0, 1, 2, 2, 3, 0};

/// The floats of world vertices the attachment writes; 0 for kinds that are not drawn.
int worldFloatCount(const skAttachment* attachment)
{
    switch (attachment->type) {
    case SK_ATTACHMENT_REGION:
        return 8;
    case SK_ATTACHMENT_MESH:
        // Already a number of floats, not of vertices: x and y are counted separately.
        return static_cast<const skMeshAttachment*>(attachment)->verticesCount;
    case SK_ATTACHMENT_SKINNED_MESH:
        // A skinned mesh writes one x, y pair for each u, v pair, so the length of its uvs gives
        // the output size.
        return static_cast<const skSkinnedMeshAttachment*>(attachment)->uvsCount;
    default:
        return 0;
    }
}

// Tolerates an attachment without a region or page; the null result makes drawSkeleton skip that
// slot.
Texture2D* pageTexture(const skAtlasRegion* region)
{
    return region && region->page ? region->page->texture : nullptr;
}

// The negated test also sends NaN to 0. Both limits are checked before the cast because converting
// an out-of-range float to an integer is undefined; 127.5 becomes 127.
uint8_t toByte(float value)
{
    // Integer part, kept inside a byte for colours above 1 or below 0.
    if (!(value > 0))
        return 0;
    return value >= 255 ? 255 : static_cast<uint8_t>(value);
}

} // namespace

// Null only when the node itself cannot be allocated. A failed load still returns a node, so
// callers that need to know must test getSkeleton().
SkeletonRenderer* SkeletonRenderer::createWithFile(const std::string& skeletonDataFile, const std::string& atlasFile,
                                                   float scale)
{
    auto* node = new (std::nothrow) SkeletonRenderer(skeletonDataFile, atlasFile, scale);
    if (node)
        node->autorelease();
    return node;
}

// Defaults come first so that a node whose files fail to load is still complete. The atlas
// precedes the reader because attachments are resolved against its regions while the JSON is read.
SkeletonRenderer::SkeletonRenderer(const std::string& skeletonDataFile, const std::string& atlasFile, float scale)
{
    initialize();
    m_atlas = skAtlas_createFromFile(atlasFile.c_str(), nullptr);
    if (!m_atlas) {
        log("Skeleton: atlas '%s' could not be read", atlasFile.c_str());
        return;
    }
    skSkeletonJson* reader = skSkeletonJson_create(m_atlas);
    // Must be set before reading, since lengths and positions are scaled as they are parsed.
    reader->scale = scale;
    skSkeletonData* data = skSkeletonJson_readSkeletonDataFile(reader, skeletonDataFile.c_str());
    if (!data)
        log("Skeleton: '%s' could not be read: %s", skeletonDataFile.c_str(),
            reader->error ? reader->error : "unknown error");
    // Disposed only after the log call, which uses the reader's error text, and before the early
    // return, so both outcomes release it.
    skSkeletonJson_dispose(reader);
    if (!data)
        return;
    m_skeleton = skSkeleton_create(data);
    m_ownsSkeletonData = true;
    // Posed from the start: bounds and bones read before the first frame are those it draws.
    skSkeleton_updateWorldTransform(m_skeleton);
    // Needs m_skeleton, whose data lists the skins to measure.
    sizeWorldVertices();
}

// Leaves m_skeleton alone: it stays null from its member initializer until the constructor has
// loaded the data.
void SkeletonRenderer::initialize()
{
    m_atlas = nullptr;
    m_debugSlots = false;
    m_debugBones = false;
    m_timeScale = 1;
    m_worldVerticesCapacity = kWorldVerticesMinimum;
    m_worldVertices = SK_CALLOC(float, kWorldVerticesMinimum);
    m_blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    // Goes with the premultiplied blend function above: vertex colours are multiplied by alpha to
    // match it.
    setOpacityModifyRGB(true);
    setGLProgram(GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    scheduleUpdate();
}

// Looks through every skin, not just the one in use, so a later setSkin needs no resizing. A
// largest mesh of 700 vertices needs 1400 floats and replaces the initial 1000; one of 300
// vertices changes nothing.
void SkeletonRenderer::sizeWorldVertices()
{
    int largest = 0;
    const skSkeletonData* data = m_skeleton->data;
    for (int32_t s = 0; s < data->skinsCount; ++s) {
        for (const _skSkinEntry* entry = data->skins[s]->entries; entry; entry = entry->next) {
            if (entry->attachment)
                largest = std::max(largest, worldFloatCount(entry->attachment));
        }
    }
    if (largest <= m_worldVerticesCapacity)
        return;
    // Allocated before the old buffer is freed: on failure the old buffer and its capacity stay
    // valid together, and drawing leaves out what does not fit.
    float* grown = SK_CALLOC(float, static_cast<size_t>(largest));
    if (!grown)
        return;
    SK_FREE(m_worldVertices);
    m_worldVertices = grown;
    m_worldVerticesCapacity = largest;
}

SkeletonRenderer::~SkeletonRenderer()
{
    if (m_skeleton) {
        // Saved first, because the skeleton that holds this pointer is disposed before its data.
        // The atlas goes last, as attachments refer to its regions.
        skSkeletonData* data = m_skeleton->data;
        skSkeleton_dispose(m_skeleton);
        if (m_ownsSkeletonData)
            skSkeletonData_dispose(data);
    }
    if (m_atlas)
        skAtlas_dispose(m_atlas);
    SK_FREE(m_worldVertices);
}

void SkeletonRenderer::update(float delta)
{
    // A time scale of 0.5 turns a step of 0.02 into 0.01, and 0 passes on no time at all.
    if (m_skeleton)
        skSkeleton_update(m_skeleton, delta * m_timeScale);
}

void SkeletonRenderer::draw(Renderer* /*renderer*/, const Mat4& transform, uint32_t transformFlags)
{
    // The passed renderer is unused; drawSkeleton fetches the Director's, and being virtual it is
    // the place for a subclass to change drawing.
    drawSkeleton(transform, transformFlags);
}

void SkeletonRenderer::drawSkeleton(const Mat4& transform, uint32_t transformFlags)
{
    if (!m_skeleton)
        return;
    Renderer* renderer = Director::getInstance()->getRenderer();
    GLProgramState* programState = getGLProgramState();
    if (!programState)
        return;
    // Has to come before the first appendAttachment, whose reserve calls build on it; the queue
    // call after the loop closes the sequence.
    m_triangles.begin(*renderer);

    // The node's colour and displayed opacity overwrite the skeleton's own on every draw, so
    // values set directly on the skeleton do not last.
    const Color3B& color = getColor();
    m_skeleton->r = color.r / 255.0f;
    m_skeleton->g = color.g / 255.0f;
    m_skeleton->b = color.b / 255.0f;
    m_skeleton->a = getDisplayedOpacity() / 255.0f;
    // Keeps the node's source factor but adds to the full destination colour, for slots marked
    // additive.
    const BlendFunc additiveBlend{m_blendFunc.src, GL_ONE};

    for (int32_t i = 0; i < m_skeleton->slotsCount; ++i) {
        // Taken from drawOrder rather than slots, because later triangles cover earlier ones and
        // animations may reorder them.
        const skSlot* slot = m_skeleton->drawOrder[i];
        const skAttachment* attachment = slot->attachment;
        if (!attachment)
            continue;
        Texture2D* texture = nullptr;
        const float* uvs = nullptr;
        int verticesCount = 0;
        const int32_t* triangles = nullptr;
        int trianglesCount = 0;
        float r = 0, g = 0, b = 0, a = 0;
        // Checked before any vertices are computed, as the compute functions are given no buffer
        // size. Kinds that are not drawn count 0, pass here and leave through the default case.
        if (worldFloatCount(attachment) > m_worldVerticesCapacity)
            continue;
        switch (attachment->type) {
        case SK_ATTACHMENT_REGION: {
            const auto* region = static_cast<const skRegionAttachment*>(attachment);
            skRegionAttachment_computeWorldVertices(region, slot->bone, m_worldVertices);
            texture = getTexture(region);
            uvs = region->uvs;
            // In all three cases this is a count of floats; appendAttachment halves it.
            verticesCount = 8;
            triangles = kQuadTriangles;
            trianglesCount = 6;
            r = region->r, g = region->g, b = region->b, a = region->a;
            break;
        }
        case SK_ATTACHMENT_MESH: {
            const auto* mesh = static_cast<const skMeshAttachment*>(attachment);
            skMeshAttachment_computeWorldVertices(mesh, slot, m_worldVertices);
            texture = getTexture(mesh);
            uvs = mesh->uvs;
            verticesCount = mesh->verticesCount;
            triangles = mesh->triangles;
            trianglesCount = mesh->trianglesCount;
            r = mesh->r, g = mesh->g, b = mesh->b, a = mesh->a;
            break;
        }
        case SK_ATTACHMENT_SKINNED_MESH: {
            const auto* mesh = static_cast<const skSkinnedMeshAttachment*>(attachment);
            skSkinnedMeshAttachment_computeWorldVertices(mesh, slot, m_worldVertices);
            texture = getTexture(mesh);
            uvs = mesh->uvs;
            verticesCount = mesh->uvsCount;
            triangles = mesh->triangles;
            trianglesCount = mesh->trianglesCount;
            r = mesh->r, g = mesh->g, b = mesh->b, a = mesh->a;
            break;
        }
        default:
            // Continues the slot loop, not the switch, so nothing is appended for this slot.
            continue;
        }
        if (!texture || !uvs)
            continue;
        // Skeleton, slot and attachment alpha multiply together and are then scaled to the byte
        // range: 0.5, 1 and 1 give 127.5.
        const float alpha = m_skeleton->a * slot->a * a * 255;
        // With premultiplied alpha the colours are scaled by the truncated alpha byte, so factors
        // up to 1 never exceed it: alpha 127.5 gives 127, and a red of 0.5 then gives 63.
        // Otherwise colours use the full 255.
        const float multiplier = m_premultipliedAlpha ? static_cast<float>(toByte(alpha)) : 255.0f;
        const uint8_t vertexColor[4] = {
            toByte(multiplier * (r * (m_skeleton->r * slot->r))),
            toByte(multiplier * (g * (m_skeleton->g * slot->g))),
            toByte(multiplier * (b * (m_skeleton->b * slot->b))),
            toByte(alpha),
        };
        appendAttachment(texture->getName(), slot->data->additive ? additiveBlend : m_blendFunc, transform, uvs,
                         verticesCount, triangles, trianglesCount, vertexColor);
    }

    // In view space already: every skeleton's runs on one page and blend share a material.
    m_triangles.queue(renderer, m_globalZOrder, programState);

    if (m_debugSlots || m_debugBones) {
        m_drawCommand.init(m_globalZOrder);
        // Copied into a member because the callback runs when the renderer reaches the command,
        // when the caller's matrix may be gone. The callback captures this, so the node must still
        // exist then.
        m_drawTransform = transform;
        m_drawFlags = transformFlags;
        m_drawCommand.func = [this] { drawDebug(m_drawTransform); };
        renderer->addCommand(&m_drawCommand);
    }
}

// Reads positions from m_worldVertices, which the caller must have just filled for this same
// attachment.
void SkeletonRenderer::appendAttachment(unsigned int texture, const BlendFunc& blend, const Mat4& transform,
                                        const float* uvs, int verticesCount, const int32_t* triangles,
                                        int trianglesCount, const uint8_t color[4])
{
    // Turns floats into vertices, 8 into 4; a negative count becomes 0 instead of a huge unsigned
    // number.
    const std::size_t vertexCount = static_cast<std::size_t>(verticesCount > 0 ? verticesCount / 2 : 0);
    if (vertexCount == 0 || trianglesCount < 3)
        return;
    const float* m = transform.m;
    std::vector<V3F_C4B_T2F>& vertices = m_triangles.vertices();
    std::vector<unsigned short>& indices = m_triangles.indices();
    auto appendVertex = [&](std::size_t index) {
        const float x = m_worldVertices[index * 2], y = m_worldVertices[index * 2 + 1];
        V3F_C4B_T2F& v = vertices.emplace_back();
        // Column-major matrix times (x, y, 0, 1): with z at 0 the third column drops out.
        v.vertices = Vec3(x * m[0] + y * m[4] + m[12], x * m[1] + y * m[5] + m[13], x * m[2] + y * m[6] + m[14]);
        v.colors = Color4B(color[0], color[1], color[2], color[3]);
        v.texCoords = Tex2F(uvs[index * 2], uvs[index * 2 + 1]);
    };

    // Drops a trailing incomplete triangle: 8 indices become 6.
    const auto indexCount = static_cast<std::size_t>(trianglesCount - trianglesCount % 3);
    if (vertexCount <= TrianglesQueue::kRunVertices && indexCount <= TrianglesQueue::kRunIndices) {
        // The returned base shifts the attachment's own indices to where its vertices lie in the
        // run. A region placed at base 4 gets 4, 5, 6, 6, 7, 4.
        const std::size_t base = m_triangles.reserve(texture, blend, vertexCount, indexCount);
        for (std::size_t i = 0; i < vertexCount; ++i)
            appendVertex(i);
        for (std::size_t i = 0; i < indexCount; ++i)
            indices.push_back(static_cast<unsigned short>(base + static_cast<std::size_t>(triangles[i])));
        return;
    }
    // Larger than one run holds: each triangle with its own three vertices.
    for (std::size_t t = 0; t < indexCount; t += 3) {
        // Reserving per triangle lets a run end between any two of them. Mesh indices only select
        // source vertices here: 7, 900, 12 is stored as base, base + 1, base + 2, at the cost of
        // repeating shared vertices.
        const std::size_t base = m_triangles.reserve(texture, blend, 3, 3);
        for (std::size_t k = 0; k < 3; ++k) {
            appendVertex(static_cast<std::size_t>(triangles[t + k]));
            indices.push_back(static_cast<unsigned short>(base + k));
        }
    }
}

// Runs from the custom command. Reusing the scratch buffer does no harm to the attachments, whose
// vertices were already copied into the queue.
void SkeletonRenderer::drawDebug(const Mat4& transform)
{
    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    // Points below are in skeleton space, so the node's transform is loaded as the modelview
    // matrix; the attachments had it applied on the CPU instead.
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, transform);
    // Remembered so that the width can be put back for whatever draws next.
    const float lineWidth = GL::currentLineWidth();
    if (m_debugSlots) {
        DrawPrimitives::setDrawColor4B(0, 0, 255, 255);
        GL::lineWidth(1);
        Vec2 points[4];
        for (int32_t i = 0; i < m_skeleton->slotsCount; ++i) {
            const skSlot* slot = m_skeleton->drawOrder[i];
            // Only regions are outlined; their 8 floats always fit the minimum capacity, so no
            // size check is needed.
            if (!slot->attachment || slot->attachment->type != SK_ATTACHMENT_REGION)
                continue;
            skRegionAttachment_computeWorldVertices(static_cast<const skRegionAttachment*>(slot->attachment),
                                                    slot->bone, m_worldVertices);
            for (int k = 0; k < 4; ++k)
                points[k] = Vec2(m_worldVertices[k * 2], m_worldVertices[k * 2 + 1]);
            DrawPrimitives::drawPoly(points, 4, true);
        }
    }
    if (m_debugBones) {
        GL::lineWidth(2);
        DrawPrimitives::setDrawColor4B(255, 0, 0, 255);
        for (int32_t i = 0; i < m_skeleton->bonesCount; ++i) {
            const skBone* bone = m_skeleton->bones[i];
            // The tip is the local point (length, 0) taken through the bone's matrix. Length 10
            // with m00 = 0, m10 = 1 and origin (5, 5) ends at (5, 15).
            const float x = bone->data->length * bone->m00 + bone->worldX;
            const float y = bone->data->length * bone->m10 + bone->worldY;
            DrawPrimitives::drawLine(Vec2(bone->worldX, bone->worldY), Vec2(x, y));
        }
        DrawPrimitives::setPointSize(4);
        DrawPrimitives::setDrawColor4B(0, 0, 255, 255);
        for (int32_t i = 0; i < m_skeleton->bonesCount; ++i) {
            const skBone* bone = m_skeleton->bones[i];
            DrawPrimitives::drawPoint(Vec2(bone->worldX, bone->worldY));
            // Switches colour after the first point, so bone 0 is blue and the others green.
            if (i == 0)
                DrawPrimitives::setDrawColor4B(0, 255, 0, 255);
        }
    }
    GL::lineWidth(lineWidth);
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

// These overloads are virtual, so a subclass can supply another texture; the uvs still come from
// the attachment.
Texture2D* SkeletonRenderer::getTexture(const skRegionAttachment* attachment) const
{
    return pageTexture(attachment->atlasRegion);
}

Texture2D* SkeletonRenderer::getTexture(const skMeshAttachment* attachment) const
{
    return pageTexture(attachment->atlasRegion);
}

Texture2D* SkeletonRenderer::getTexture(const skSkinnedMeshAttachment* attachment) const
{
    return pageTexture(attachment->atlasRegion);
}

// Measures the current pose with the node's scale and position, ignoring its rotation. Although
// const, it overwrites the scratch buffer.
Rect SkeletonRenderer::getBoundingBox() const
{
    if (!m_skeleton)
        return Rect(getPosition().x, getPosition().y, 0, 0);
    const float scaleX = getScaleX();
    const float scaleY = getScaleY();
    // Inverted limits, so the first vertex replaces all four. The maxima start at -FLT_MAX because
    // FLT_MIN is a small positive number.
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    bool any = false;
    for (int32_t i = 0; i < m_skeleton->slotsCount; ++i) {
        // Setup order is enough here, since the order of slots does not affect minima and maxima.
        const skSlot* slot = m_skeleton->slots[i];
        const skAttachment* attachment = slot->attachment;
        if (!attachment)
            continue;
        const int count = worldFloatCount(attachment);
        if (count == 0 || count > m_worldVerticesCapacity)
            continue;
        if (attachment->type == SK_ATTACHMENT_REGION)
            skRegionAttachment_computeWorldVertices(static_cast<const skRegionAttachment*>(attachment), slot->bone,
                                                    m_worldVertices);
        else if (attachment->type == SK_ATTACHMENT_MESH)
            skMeshAttachment_computeWorldVertices(static_cast<const skMeshAttachment*>(attachment), slot,
                                                  m_worldVertices);
        else
            skSkinnedMeshAttachment_computeWorldVertices(static_cast<const skSkinnedMeshAttachment*>(attachment),
                                                         slot, m_worldVertices);
        for (int k = 0; k + 1 < count; k += 2) {
            // Scaled before comparing, so mirroring still gives a positive size: x from 2 to 6
            // with scale -1 spans -6 to -2, width 4.
            const float x = m_worldVertices[k] * scaleX;
            const float y = m_worldVertices[k + 1] * scaleY;
            minX = std::min(minX, x);
            minY = std::min(minY, y);
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
            any = true;
        }
    }
    // Nothing to measure: an empty box at the node's position instead of one of infinite size.
    if (!any)
        return Rect(getPosition().x, getPosition().y, 0, 0);
    const Vec2& position = getPosition();
    return Rect(position.x + minX, position.y + minY, maxX - minX, maxY - minY);
}

// Applies from the next draw. Additive slots take only its source factor.
void SkeletonRenderer::setBlendFunc(const BlendFunc& blendFunc)
{
    m_blendFunc = blendFunc;
}

const BlendFunc& SkeletonRenderer::getBlendFunc() const
{
    return m_blendFunc;
}

// Affects vertex colours only and leaves the blend function as it is, so the two have to be kept
// matching by the caller.
void SkeletonRenderer::setOpacityModifyRGB(bool value)
{
    m_premultipliedAlpha = value;
}

bool SkeletonRenderer::isOpacityModifyRGB() const
{
    return m_premultipliedAlpha;
}

// Only forwards to the skeleton; world transforms are not recomputed here, unlike in the
// constructor.
void SkeletonRenderer::setToSetupPose()
{
    if (m_skeleton)
        skSkeleton_setToSetupPose(m_skeleton);
}

void SkeletonRenderer::setBonesToSetupPose()
{
    if (m_skeleton)
        skSkeleton_setBonesToSetupPose(m_skeleton);
}

void SkeletonRenderer::setSlotsToSetupPose()
{
    if (m_skeleton)
        skSkeleton_setSlotsToSetupPose(m_skeleton);
}

bool SkeletonRenderer::setSkin(const std::string& skinName)
{
    // Also false when there is no skeleton, as the name is then not looked up.
    return m_skeleton && skSkeleton_setSkinByName(m_skeleton, skinName.c_str()) != 0;
}

} // namespace skeleton
} // namespace mica
