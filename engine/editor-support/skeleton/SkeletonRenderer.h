#pragma once

#include <cstdint>
#include <string>

#include "core/base/Types.h"
#include "core/math/Mat4.h"
#include "editor-support/skeleton/Atlas.h"
#include "editor-support/skeleton/Attachment.h"
#include "editor-support/skeleton/Skeleton.h"
#include "renderer/CustomCommand.h"
#include "renderer/TextureProtocol.h"
#include "renderer/TrianglesQueue.h"
#include "scene/Node.h"

namespace mica {

class Renderer;
class Texture2D;

namespace skeleton {

/**
 * @brief A node that shows one skeleton read from a skeleton JSON file and its atlas, with optional
 * slot outlines and bones.
 *
 * Every visible attachment is queued as triangles in view space, one triangles command per run of
 * attachments sharing a texture and blend function, so that the renderer draws consecutive
 * skeletons on one atlas page in one call. The triangles are kept by the node until the renderer
 * has drawn them.
 *
 * When the atlas or the skeleton data does not load (the reason is logged), the node has no
 * skeleton: it draws nothing, its bounding box is empty and its setters do nothing.
 */
class SkeletonRenderer : public Node, public BlendProtocol {
public:
    static SkeletonRenderer* createWithFile(const std::string& skeletonDataFile, const std::string& atlasFile,
                                            float scale = 1);

    SkeletonRenderer(const std::string& skeletonDataFile, const std::string& atlasFile, float scale = 1);
    ~SkeletonRenderer() override;

    void update(float delta) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t transformFlags) override;
    /// Queues the attachments (and the debug drawing) on the Director's renderer.
    virtual void drawSkeleton(const Mat4& transform, uint32_t transformFlags);
    Rect getBoundingBox() const override;

    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override;
    void setOpacityModifyRGB(bool value) override;
    bool isOpacityModifyRGB() const override;

    void setToSetupPose();
    void setBonesToSetupPose();
    void setSlotsToSetupPose();
    /// False for a name no skin has (nothing changes).
    bool setSkin(const std::string& skinName);

    /// Null when the files did not load.
    skSkeleton* getSkeleton() const { return m_skeleton; }
    void setTimeScale(float scale) { m_timeScale = scale; }
    float getTimeScale() const { return m_timeScale; }
    void setDebugSlotsEnabled(bool enabled) { m_debugSlots = enabled; }
    bool getDebugSlotsEnabled() const { return m_debugSlots; }
    void setDebugBonesEnabled(bool enabled) { m_debugBones = enabled; }
    bool getDebugBonesEnabled() const { return m_debugBones; }

    /// The texture of the attachment's atlas page; null when it has none.
    virtual Texture2D* getTexture(const skRegionAttachment* attachment) const;
    virtual Texture2D* getTexture(const skMeshAttachment* attachment) const;
    virtual Texture2D* getTexture(const skSkinnedMeshAttachment* attachment) const;

protected:
    void initialize();
    /// Sizes the world-vertex scratch for the largest attachment of the data.
    void sizeWorldVertices();
    void drawDebug(const Mat4& transform);

    bool m_ownsSkeletonData{true};
    skAtlas* m_atlas{nullptr};
    /// Draws the slot outlines and bones after the attachments.
    CustomCommand m_drawCommand;
    BlendFunc m_blendFunc{BlendFunc::ALPHA_PREMULTIPLIED};
    float* m_worldVertices{nullptr};
    int m_worldVerticesCapacity{0};
    bool m_premultipliedAlpha{true};
    skSkeleton* m_skeleton{nullptr};
    float m_timeScale{1};
    bool m_debugSlots{false};
    bool m_debugBones{false};

private:
    /// Appends one attachment's triangles in view space to the draw's queue.
    void appendAttachment(unsigned int texture, const BlendFunc& blend, const Mat4& transform, const float* uvs,
                          int verticesCount, const int32_t* triangles, int trianglesCount, const uint8_t color[4]);

    Mat4 m_drawTransform;
    uint32_t m_drawFlags{0};
    TrianglesQueue m_triangles;
};

} // namespace skeleton
} // namespace mica
