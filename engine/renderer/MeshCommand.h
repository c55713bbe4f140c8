#pragma once

#include <cstdint>

#include "core/base/Types.h"
#include "core/math/Mat4.h"
#include "core/math/Vec4.h"
#include "renderer/GLHandle.h"
#include "renderer/GLProgramState.h"
#include "renderer/RenderCommand.h"
#include "renderer/detail/HeldRef.h"

namespace mica {

class GLProgram;
class GLProgramState;
struct Uniform;

/**
 * @brief One indexed 3D mesh. Consecutive mesh commands of one material id share their texture,
 * blend and vertex state (`preBatchDraw` once, `batchDraw` each, `postBatchDraw` once); in the
 * transparent queue each draws alone (`execute`). Lights of the running scene that match the
 * light mask are uploaded with every draw. The command retains its program state.
 */
class MeshCommand : public RenderCommand {
public:
    MeshCommand();
    MeshCommand(const MeshCommand&) = delete;
    MeshCommand& operator=(const MeshCommand&) = delete;
    ~MeshCommand() override;

    /// Does not touch the material id.
    void init(float globalOrder, unsigned int textureId, GLProgramState* glProgramState, BlendFunc blendType,
              unsigned int vertexBuffer, unsigned int indexBuffer, unsigned int primitive, unsigned int indexFormat,
              long indexCount, const Mat4& modelView);

    /// Meshes with equal texture, program state, buffers and blend get equal ids and batch.
    void genMaterialID(unsigned int textureId, void* glProgramState, unsigned int vertexBuffer,
                       unsigned int indexBuffer, const BlendFunc& blend);
    uint32_t getMaterialID() const { return m_materialID; }

    void setCullFaceEnabled(bool enabled) { m_cullFaceEnabled = enabled; }
    void setCullFace(unsigned int cullFace) { m_cullFace = cullFace; }
    void setDepthTestEnabled(bool enabled) { m_depthTestEnabled = enabled; }
    void setDepthWriteEnabled(bool enabled) { m_depthWriteEnabled = enabled; }
    void setDisplayColor(const Vec4& color) { m_displayColor = color; }
    /// Rows of vec4; the skin owns the floats.
    void setMatrixPalette(const Vec4* palette) { m_matrixPalette = palette; }
    void setMatrixPaletteSize(int size) { m_matrixPaletteSize = size; }
    void setLightMask(unsigned int mask) { m_lightMask = mask; }
    unsigned int getLightMask() const { return m_lightMask; }
    const Mat4& getModelView() const { return m_mv; }

    void preBatchDraw();
    void batchDraw();
    void postBatchDraw();
    void execute();

    /// Uploads the palette to the uniform as vec4 rows.
    void MatrixPalleteCallBack(GLProgram* program, Uniform* uniform);

private:
    void buildVAO();
    void releaseVAO();
    void applyRenderState();
    void restoreRenderState();
    void setLightUniforms();
    // The colour sent to the program: the display colour, weighed by its alpha for an off-screen
    // picture drawn with SRC_ALPHA.
    Vec4 shownColor() const;
    void applyPaletteAndColor();

    unsigned int m_textureID{0};
    // Held: the mesh may drop it before the queue is drawn.
    detail::HeldRef<GLProgramState> m_glProgramState;
    BlendFunc m_blendType{BlendFunc::DISABLE};
    Vec4 m_displayColor{1.0f, 1.0f, 1.0f, 1.0f};
    const Vec4* m_matrixPalette{nullptr};
    int m_matrixPaletteSize{0};
    uint32_t m_materialID{0};
    GLVertexArray m_vao;
    unsigned int m_vertexBuffer{0};
    unsigned int m_indexBuffer{0};
    unsigned int m_primitive{0};
    unsigned int m_indexFormat{0};
    long m_indexCount{0};
    bool m_cullFaceEnabled{false};
    unsigned int m_cullFace{0x0405}; // GL_BACK
    bool m_depthTestEnabled{false};
    bool m_depthWriteEnabled{false};
    Mat4 m_mv;
    unsigned int m_lightMask{0xFFFFFFFFu};
};

} // namespace mica
