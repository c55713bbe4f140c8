/*
 * Draws indexed meshes through the GL state cache, alone or as members of a batch. In a batch, the
 * first command binds texture, blend and vertex state, each command then sets its own depth and
 * cull state, colour, palette, matrix and lights before its draw call, and a last call puts back
 * the depth and cull state. A command drawn alone does all of this in one call and uses no vertex
 * array object. The saved state and the light arrays are file-wide and shared by all commands, so
 * batches must not overlap and each must be closed before the next begins.
 */
#include "renderer/MeshCommand.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <xxhash.h>

#include "3d/Light.h"
#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "core/math/Vec3.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "scene/Scene.h"

namespace mica {
namespace {

// What the first mesh of a batch found, put back when the batch ends; one GL context.
struct MeshRenderState {
    // Set by the first applyRenderState and cleared by restoreRenderState. While it is set, later
    // meshes of the batch leave the snapshot alone; otherwise they would record the state of the
    // mesh before them as the pass's own.
    bool saved{false};
    bool cullFaceEnabled{false};
    unsigned int cullFace{0};
    bool depthTestEnabled{false};
    bool depthWriteEnabled{false};
};
MeshRenderState s_renderState;

// Reused across commands so that lighting allocates nothing per draw.
struct LightUniforms {
    // The arrays of one light kind run in parallel: index i in each of them describes the same
    // light.
    std::vector<Vec3> dirColors, dirDirections;
    std::vector<Vec3> pointColors, pointPositions;
    std::vector<float> pointRangeInverses;
    std::vector<Vec3> spotColors, spotPositions, spotDirections;
    std::vector<float> spotInnerCos, spotOuterCos, spotRangeInverses;
    Vec3 ambient;

    void reset(int maxDir, int maxPoint, int maxSpot)
    {
        // Overwrites every slot, so that slots no light fills hold default values instead of a
        // light from the draw before. A negative limit counts as 0 and gives empty arrays.
        auto fill = [](auto& v, int n) { v.assign(static_cast<std::size_t>(n > 0 ? n : 0), {}); };
        fill(dirColors, maxDir);
        fill(dirDirections, maxDir);
        fill(pointColors, maxPoint);
        fill(pointPositions, maxPoint);
        fill(pointRangeInverses, maxPoint);
        fill(spotColors, maxSpot);
        fill(spotPositions, maxSpot);
        fill(spotDirections, maxSpot);
        fill(spotInnerCos, maxSpot);
        fill(spotOuterCos, maxSpot);
        fill(spotRangeInverses, maxSpot);
        ambient = Vec3();
    }
};
LightUniforms s_lights;

Scene* runningSceneWithLights()
{
    Scene* scene = Director::getInstance()->getRunningScene();
    return scene && !scene->getLights().empty() ? scene : nullptr;
}

Vec3 lightColor(const BaseLight* light)
{
    const Color3B& c = light->getDisplayedColor();
    const float intensity = light->getIntensity();
    // Channels go from 0..255 to 0..1 and are then scaled, without clamping: a channel of 51 at
    // intensity 2 gives 0.4.
    return Vec3(c.r / 255.0f * intensity, c.g / 255.0f * intensity, c.b / 255.0f * intensity);
}

// The matrix is stored column by column, so its last column, the translation, starts at element
// 12.
Vec3 translation(const Mat4& m) { return Vec3(m.m[12], m.m[13], m.m[14]); }

void uploadVec3(GLProgram* program, const char* name, const std::vector<Vec3>& values)
{
    // Reads the vectors as one run of floats, three to a Vec3. It takes the address of the first
    // element, so the list must not be empty; callers check that the limit is above 0.
    program->setUniformLocationWith3fv(program->getUniformLocationForName(name), &values[0].x,
                                       static_cast<unsigned int>(values.size()));
}

void uploadFloat(GLProgram* program, const char* name, const std::vector<float>& values)
{
    program->setUniformLocationWith1fv(program->getUniformLocationForName(name), values.data(),
                                       static_cast<unsigned int>(values.size()));
}

} // namespace

MeshCommand::MeshCommand() { m_type = Kind::MESH; }

MeshCommand::~MeshCommand() { releaseVAO(); }

// Cull, depth, colour, palette and light mask settings also stay as they were last set.
void MeshCommand::init(float globalOrder, unsigned int textureId, GLProgramState* glProgramState, BlendFunc blendType,
                       unsigned int vertexBuffer, unsigned int indexBuffer, unsigned int primitive,
                       unsigned int indexFormat, long indexCount, const Mat4& modelView)
{
    m_globalOrder = globalOrder;
    m_textureID = textureId;
    m_glProgramState.reset(glProgramState);
    m_blendType = blendType;
    m_vertexBuffer = vertexBuffer;
    m_indexBuffer = indexBuffer;
    m_primitive = primitive;
    m_indexFormat = indexFormat;
    m_indexCount = indexCount;
    m_mv = modelView;
}

void MeshCommand::genMaterialID(unsigned int textureId, void* glProgramState, unsigned int vertexBuffer,
                                unsigned int indexBuffer, const BlendFunc& blend)
{
    // 4 bytes of texture, 8 of state, 4 for each buffer and 4 for each blend factor make 28.
    // Packing by hand keeps padding bytes out of the hash, and the pointer is widened so that the
    // layout is the same where pointers have 4 bytes.
    unsigned char key[28];
    const uint64_t state = reinterpret_cast<uintptr_t>(glProgramState);
    std::memcpy(key, &textureId, 4);
    std::memcpy(key + 4, &state, 8);
    std::memcpy(key + 12, &vertexBuffer, 4);
    std::memcpy(key + 16, &indexBuffer, 4);
    std::memcpy(key + 20, &blend.src, 4);
    std::memcpy(key + 24, &blend.dst, 4);
    m_materialID = XXH32(key, sizeof(key), 0);
}

void MeshCommand::applyRenderState()
{
    if (!s_renderState.saved) {
        s_renderState = {true, GL::cullFaceEnabled(), GL::cullFaceMode(), GL::depthTest(), GL::depthMaskEnabled()};
    }
    // What a mesh does not ask for stays as the pass had it, also after another mesh of the batch.
    GL::setCullFace(m_cullFaceEnabled || s_renderState.cullFaceEnabled);
    GL::cullFace(m_cullFaceEnabled ? m_cullFace : s_renderState.cullFace);
    // The OR lets a mesh switch a state on but not off: if the pass tests depth, a mesh that does
    // not ask for it is tested too.
    GL::setDepthTest(m_depthTestEnabled || s_renderState.depthTestEnabled);
    GL::depthMask(m_depthWriteEnabled || s_renderState.depthWriteEnabled);
}

void MeshCommand::restoreRenderState()
{
    // Nothing is saved when batchDraw returned early for want of a program state; restoring then
    // would apply stale values.
    if (!s_renderState.saved)
        return;
    GL::setCullFace(s_renderState.cullFaceEnabled);
    GL::cullFace(s_renderState.cullFace);
    GL::setDepthTest(s_renderState.depthTestEnabled);
    GL::depthMask(s_renderState.depthWriteEnabled);
    // Lets the next batch take a fresh snapshot.
    s_renderState.saved = false;
}

void MeshCommand::buildVAO()
{
    releaseVAO();
    m_vao = GLVertexArray::generate();
    GL::bindVAO(m_vao.id());
    // Must come before applyAttributes: an attribute pointer records the array buffer bound when
    // it is set.
    GL::bindArrayBuffer(m_vertexBuffer);
    const uint32_t flags = m_glProgramState->getVertexAttribsFlags();
    // Ends once no higher bit is left: flags of binary 101 enable attributes 0 and 2 and stop at i
    // = 3.
    for (GLuint i = 0; flags >> i; ++i) {
        if (flags & (1u << i))
            glCheck(glEnableVertexAttribArray(i));
    }
    m_glProgramState->applyAttributes(false);
    GL::bindVAOElementArrayBuffer(m_vao.id(), m_indexBuffer);
    // The element buffer binding belongs to the vertex array object, so unbinding keeps later
    // index buffer binds from changing this one.
    GL::bindVAO(0);
}

void MeshCommand::releaseVAO()
{
    m_vao.reset();
}

void MeshCommand::preBatchDraw()
{
    GL::bindTexture2D(m_textureID);
    const BlendFunc blend = Texture2D::drawnBlend(m_textureID, m_blendType);
    GL::blendFunc(blend.src, blend.dst);
    if (!m_glProgramState)
        return;
    // Built by the first batch this command opens. Commands that follow in a batch draw with the
    // opener's vertex state and build none.
    if (Configuration::getInstance()->supportsShareableVAO() && !m_vao)
        buildVAO();
    if (m_vao) {
        GL::bindVAO(m_vao.id());
    } else {
        GL::bindArrayBuffer(m_vertexBuffer);
        m_glProgramState->applyAttributes(true);
        GL::bindElementArrayBuffer(m_indexBuffer);
    }
}

Vec4 MeshCommand::shownColor() const
{
    // A mesh's colour is straight: drawn with ONE in place of SRC_ALPHA, its alpha weighs it here.
    if (!Texture2D::weighsVertexColours(m_textureID, m_blendType))
        return m_displayColor;
    // The alpha itself is kept: (1, 0.5, 0, 0.5) becomes (0.5, 0.25, 0, 0.5).
    const float a = m_displayColor.w;
    return Vec4(m_displayColor.x * a, m_displayColor.y * a, m_displayColor.z * a, a);
}

void MeshCommand::applyPaletteAndColor()
{
    m_glProgramState->setUniformVec4("u_color", shownColor());
    // Copies no rows: the callback reads the palette and its size through this command when it
    // runs.
    if (m_matrixPalette && m_matrixPaletteSize != 0) {
        m_glProgramState->setUniformCallback(
            "u_matrixPalette", [this](GLProgram* program, Uniform* uniform) { MatrixPalleteCallBack(program, uniform); });
    }
}

void MeshCommand::batchDraw()
{
    if (!m_glProgramState)
        return;
    // Set for each mesh, because cull and depth settings, colour, palette, matrix and light mask
    // are not part of the material id and may differ within a batch.
    applyRenderState();
    applyPaletteAndColor();
    m_glProgramState->applyGLProgram(m_mv);
    m_glProgramState->applyUniforms();
    // Must follow applyUniforms: for a program without normals the lights overwrite u_color, and
    // the other order would put the unlit colour back.
    if (runningSceneWithLights())
        setLightUniforms();
    // With an element buffer bound, the null pointer is an offset: indices are read from the start
    // of that buffer.
    glCheck(glDrawElements(m_primitive, static_cast<GLsizei>(m_indexCount), m_indexFormat, nullptr));
    Director::getInstance()->getRenderer()->countDrawCall(m_indexCount);
}

void MeshCommand::postBatchDraw()
{
    restoreRenderState();
}

void MeshCommand::execute()
{
    // Returns before any state is saved, so there is nothing to restore.
    if (!m_glProgramState)
        return;
    applyRenderState();
    GL::bindTexture2D(m_textureID);
    const BlendFunc blend = Texture2D::drawnBlend(m_textureID, m_blendType);
    GL::blendFunc(blend.src, blend.dst);
    GL::bindArrayBuffer(m_vertexBuffer);
    applyPaletteAndColor();
    m_glProgramState->apply(m_mv);
    // After apply for the same reason as in batchDraw: u_color may be replaced by its lit value.
    if (runningSceneWithLights())
        setLightUniforms();
    GL::bindElementArrayBuffer(m_indexBuffer);
    glCheck(glDrawElements(m_primitive, static_cast<GLsizei>(m_indexCount), m_indexFormat, nullptr));
    Director::getInstance()->getRenderer()->countDrawCall(m_indexCount);
    restoreRenderState();
}

void MeshCommand::MatrixPalleteCallBack(GLProgram* program, Uniform* uniform)
{
    if (!m_matrixPalette || m_matrixPaletteSize <= 0)
        return;
    // The size counts vec4 rows, not floats or matrices.
    program->setUniformLocationWith4fv(uniform->location, &m_matrixPalette[0].x,
                                       static_cast<unsigned int>(m_matrixPaletteSize));
}

void MeshCommand::setLightUniforms()
{
    Scene* scene = runningSceneWithLights();
    if (!scene)
        return;
    GLProgram* program = m_glProgramState->getGLProgram();
    const auto& lights = scene->getLights();

    if ((m_glProgramState->getVertexAttribsFlags() & (1u << GLProgram::VERTEX_ATTRIB_NORMAL)) == 0) {
        // Without normals only ambient light counts.
        Vec3 sum;
        bool found = false;
        for (const BaseLight* light : lights) {
            if (!light->isEnabled() || (light->getLightFlag() & m_lightMask) == 0
                || light->getLightType() != LightType::AMBIENT)
                continue;
            const Color3B& c = light->getDisplayedColor();
            const float intensity = light->getIntensity();
            // Summed in the 0..255 range and divided once at the end: channels of 51 at intensity
            // 1 and 102 at 0.5 add up to 102, which gives 0.4.
            sum += Vec3(c.r * intensity, c.g * intensity, c.b * intensity);
            found = true;
        }
        if (found)
            sum = Vec3(sum.x / 255.0f, sum.y / 255.0f, sum.z / 255.0f);
        program->use();
        const Vec4 color = shownColor();
        // Written straight to the program, over the value applyPaletteAndColor gave the state.
        // Only red, green and blue are scaled; alpha passes unchanged, so light does not alter
        // transparency.
        program->setUniformLocationWith4f(program->getUniformLocationForName("u_color"), color.x * sum.x,
                                          color.y * sum.y, color.z * sum.z, color.w);
        return;
    }

    const Configuration* conf = Configuration::getInstance();
    const int maxDir = conf->getMaxSupportDirLightInShader();
    const int maxPoint = conf->getMaxSupportPointLightInShader();
    const int maxSpot = conf->getMaxSupportSpotLightInShader();
    s_lights.reset(maxDir, maxPoint, maxSpot);
    int dirCount = 0, pointCount = 0, spotCount = 0;
    for (BaseLight* light : lights) {
        // One shared bit is enough: a light flag of 2 matches a mask of 6 but not a mask of 5.
        if (!light->isEnabled() || (light->getLightFlag() & m_lightMask) == 0)
            continue;
        const Vec3 color = lightColor(light);
        switch (light->getLightType()) {
        case LightType::DIRECTIONAL:
            // Lights past the limit are dropped in the scene's list order, which also keeps the
            // index inside the arrays sized by reset.
            if (dirCount < maxDir) {
                s_lights.dirColors[dirCount] = color;
                // The downcast relies on the light's type value agreeing with its class, here and
                // in the two cases below.
                s_lights.dirDirections[dirCount] = static_cast<DirectionLight*>(light)->getDirectionInWorld().getNormalized();
                ++dirCount;
            }
            break;
        case LightType::POINT:
            if (pointCount < maxPoint) {
                auto* point = static_cast<PointLight*>(light);
                s_lights.pointColors[pointCount] = color;
                s_lights.pointPositions[pointCount] = translation(point->getNodeToWorldTransform());
                // Stored as the inverse: a range of 200 becomes 0.005.
                s_lights.pointRangeInverses[pointCount] = 1.0f / point->getRange();
                ++pointCount;
            }
            break;
        case LightType::SPOT:
            if (spotCount < maxSpot) {
                auto* spot = static_cast<SpotLight*>(light);
                s_lights.spotColors[spotCount] = color;
                s_lights.spotPositions[spotCount] = translation(spot->getNodeToWorldTransform());
                s_lights.spotDirections[spotCount] = spot->getDirectionInWorld().getNormalized();
                s_lights.spotInnerCos[spotCount] = spot->getCosInnerAngle();
                s_lights.spotOuterCos[spotCount] = spot->getCosOuterAngle();
                s_lights.spotRangeInverses[spotCount] = 1.0f / spot->getRange();
                ++spotCount;
            }
            break;
        case LightType::AMBIENT:
            // Ambient lights take no slots: they add up to one colour, with no limit on their
            // number.
            s_lights.ambient += color;
            break;
        }
    }

    program->use();
    // Uploads the whole array, unused slots included, so that lights of an earlier draw do not
    // linger in the program. A limit of 0 is skipped because uploadVec3 needs an element.
    if (maxDir > 0) {
        uploadVec3(program, "u_DirLightSourceColor", s_lights.dirColors);
        uploadVec3(program, "u_DirLightSourceDirection", s_lights.dirDirections);
    }
    if (maxPoint > 0) {
        uploadVec3(program, "u_PointLightSourceColor", s_lights.pointColors);
        uploadVec3(program, "u_PointLightSourcePosition", s_lights.pointPositions);
        uploadFloat(program, "u_PointLightSourceRangeInverse", s_lights.pointRangeInverses);
    }
    if (maxSpot > 0) {
        uploadVec3(program, "u_SpotLightSourceColor", s_lights.spotColors);
        uploadVec3(program, "u_SpotLightSourcePosition", s_lights.spotPositions);
        uploadVec3(program, "u_SpotLightSourceDirection", s_lights.spotDirections);
        uploadFloat(program, "u_SpotLightSourceInnerAngleCos", s_lights.spotInnerCos);
        uploadFloat(program, "u_SpotLightSourceOuterAngleCos", s_lights.spotOuterCos);
        uploadFloat(program, "u_SpotLightSourceRangeInverse", s_lights.spotRangeInverses);
    }
    // Sent even when no ambient light matched, to replace the sum an earlier draw left in the
    // program.
    program->setUniformLocationWith3fv(program->getUniformLocationForName("u_AmbientLightSourceColor"),
                                       &s_lights.ambient.x, 1);
}

} // namespace mica
