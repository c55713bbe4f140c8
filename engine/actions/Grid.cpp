#include "actions/Grid.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "actions/Grabber.h"
#include "core/base/Log.h"
#include "core/base/PoolManager.h"
#include "core/math/SafeFloat.h"
#include "core/base/Utils.h"
#include "core/frame/Director.h"
#include "core/math/Mat4.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

namespace mica {

namespace {

// The picture the grids made now draw into (main thread only): see `GridBase::DrawingInto`.
Texture2D* s_drawingInto = nullptr;

// Points and cells of a grid size; a negative size has none.
int cellCount(const Size& gridSize)
{
    return std::max(0, static_cast<int>(gridSize.width * gridSize.height));
}

int pointCount(const Size& gridSize)
{
    if (gridSize.width < 0 || gridSize.height < 0)
        return 0;
    return std::max(0, static_cast<int>((gridSize.width + 1) * (gridSize.height + 1)));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// GridBase

bool GridBase::isGridSizeAccepted(const Size& gridSize)
{
    constexpr double kMaxPoints = 65536.0;
    const double width = gridSize.width;
    const double height = gridSize.height;
    if (!(width >= 0.0 && height >= 0.0) || (width + 1.0) * (height + 1.0) > kMaxPoints) {
        log("Grid: a grid of %g x %g cells is refused (at most %g points)", width, height, kMaxPoints);
        return false;
    }
    return true;
}

GridBase* GridBase::create(const Size& gridSize)
{
    auto* ret = new (std::nothrow) GridBase();
    return autoreleaseIfInit(ret, ret && ret->initWithSize(gridSize));
}

GridBase* GridBase::create(const Size& gridSize, Texture2D* texture, bool flipped)
{
    auto* ret = new (std::nothrow) GridBase();
    return autoreleaseIfInit(ret, ret && ret->initWithSize(gridSize, texture, flipped));
}

GridBase::~GridBase()
{
    if (m_texture)
        m_texture->release();
    if (m_grabber)
        m_grabber->release();
}

bool GridBase::initWithSize(const Size& gridSize)
{
    const Size size = Director::getInstance()->getWinSizeInPixels();
    // Saturated: a script's view or scale factor may leave the window size NaN or infinite.
    const int width = mcNextPOT(static_cast<int>(saturatedUnsigned(size.width)));
    const int height = mcNextPOT(static_cast<int>(saturatedUnsigned(size.height)));
    if (width <= 0 || height <= 0)
        return false;

    if (Texture2D* picture = s_drawingInto) {
        if (picture->getPixelsWide() == width && picture->getPixelsHigh() == height) {
            const bool ok = initWithTexture(gridSize, picture, false, size);
            m_ownWindowPicture = ok;
            return ok;
        }
    }

    const size_t dataLen = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    void* data = std::calloc(dataLen, 1);
    if (!data)
        return false;

    auto* texture = new (std::nothrow) Texture2D();
    if (!texture) {
        std::free(data);
        return false;
    }
    const bool uploaded = texture->initWithData(data, static_cast<ssize_t>(dataLen),
                                                Texture2D::PixelFormat::RGBA8888, width, height, size);
    std::free(data);
    if (!uploaded) {
        texture->release();
        return false;
    }

    // The texture reports its whole power-of-two size; the picture covers the window part of it.
    const bool ok = initWithTexture(gridSize, texture, false, size);
    texture->release();
    m_ownWindowPicture = ok;
    return ok;
}

Texture2D* GridBase::ownWindowPicture() const
{
    if (!m_ownWindowPicture || m_texture == nullptr || m_isTextureFlipped || m_texture->getReferenceCount() != 1)
        return nullptr;
    // Held elsewhere too (a script's grid), it may be drawn again elsewhere. A grid made this
    // frame is still counted by its autorelease pool.
    unsigned int holders = getReferenceCount();
    if (holders > 1 && PoolManager::exists() && PoolManager::getInstance()->isObjectInPools(const_cast<GridBase*>(this)))
        --holders;
    if (holders != 1)
        return nullptr;
    return m_contentSizeInPixels.equals(Director::getInstance()->getWinSizeInPixels()) ? m_texture : nullptr;
}

GridBase::DrawingInto::DrawingInto(Texture2D* picture) : m_previous(s_drawingInto) { s_drawingInto = picture; }

GridBase::DrawingInto::~DrawingInto() { s_drawingInto = m_previous; }

bool GridBase::initWithSize(const Size& gridSize, Texture2D* texture, bool flipped)
{
    return initWithTexture(gridSize, texture, flipped, texture ? texture->getContentSizeInPixels() : Size());
}

bool GridBase::initWithTexture(const Size& gridSize, Texture2D* texture, bool flipped, const Size& contentSizeInPixels)
{
    m_ownWindowPicture = false;
    if (!isGridSizeAccepted(gridSize))
        return false;
    m_active = false;
    m_reuseGrid = 0;
    m_gridSize = gridSize;

    if (texture)
        texture->retain();
    if (m_texture)
        m_texture->release();
    m_texture = texture;
    m_isTextureFlipped = flipped;
    m_contentSizeInPixels = contentSizeInPixels;

    const float scale = Director::getInstance()->getContentScaleFactor();
    m_step.x = m_contentSizeInPixels.width / scale / m_gridSize.width;
    m_step.y = m_contentSizeInPixels.height / scale / m_gridSize.height;

    if (m_grabber)
        m_grabber->release();
    m_grabber = new (std::nothrow) Grabber();
    if (m_grabber)
        m_grabber->grab(m_texture);

    m_shaderProgram = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE);
    calculateVertexPoints();
    return m_grabber != nullptr;
}

bool GridBase::holdsDepthStencil() const { return m_grabber && m_grabber->hasDepthStencil(); }

void GridBase::setActive(bool active)
{
    m_active = active;
    if (!active) {
        Director* director = Director::getInstance();
        director->setProjection(director->getProjection());
    }
}

void GridBase::setTextureFlipped(bool flipped)
{
    if (m_isTextureFlipped != flipped) {
        m_isTextureFlipped = flipped;
        calculateVertexPoints();
    }
}

namespace {

// The window's matrices for a grid's picture: a window-sized 2D projection, or the Director's own
// at the 3D projection. `camera`: the camera whose pass captures, or null for the screen's own.
void loadWindowMatrices(const Camera* camera)
{
    Director* director = Director::getInstance();
    // At the 3D projection the content is captured through the Director's own view, so that a 3D
    // node in the grid keeps the size, depth order and cut it has on screen; the capture laid on
    // the plane z = 0 then shows each pixel where it was. An orthographic default camera shows its
    // content flat: captured flat, within the depth the Director's view shows.
    float nearPlane = -1024;
    float farPlane = 1024;
    if (director->getProjection() == Director::Projection::_3D) {
        if (!camera || camera->getType() != Camera::Type::ORTHOGRAPHIC) {
            director->loadProjectionMatrices(Director::Projection::_3D);
            return;
        }
        nearPlane = 10 - director->getZEye();
        farPlane = director->getWinSize().height / 2;
    }
    const Size size = director->getWinSizeInPixels();
    Mat4 orthoMatrix;
    Mat4::createOrthographicOffCenter(0, size.width, 0, size.height, nearPlane, farPlane, &orthoMatrix);
    director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    director->multiplyMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, orthoMatrix);
    director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

// A game's camera looks anywhere: what it shows is not the window's rectangle of the world.
// The running scene's default camera (also a transition's) shows that rectangle, unless the
// game moved it.
bool capturesThroughCamera()
{
    const Camera* camera = Camera::getVisitingCamera();
    if (camera == nullptr)
        return false;
    const Scene* running = Director::getInstance()->getRunningScene();
    return camera->getCameraFlag() != 1 || running == nullptr || camera != running->getDefaultCamera()
           || !camera->showsWindow();
}

} // namespace

void GridBase::set2DProjectionMatrices()
{
    if (capturesThroughCamera()) {
        Director::getInstance()->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        return;
    }
    loadWindowMatrices(Camera::getVisitingCamera());
}

void GridBase::set2DProjection()
{
    const Size size = Director::getInstance()->getWinSizeInPixels();
    GL::viewport({0, 0, static_cast<int>(size.width), static_cast<int>(size.height)});
    set2DProjectionMatrices();
    GL::setProjectionMatrixDirty();
}

void GridBase::beforeDraw()
{
    Director* director = Director::getInstance();
    // The pass's own matrices (a camera's view-projection) come back intact in afterDraw.
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    m_viewportBeforeCapture = GL::viewportBox();
    m_capturedThroughCamera = capturesThroughCamera();
    set2DProjection();
    if (m_grabber)
        m_grabber->beforeRender(m_texture);
    m_capturing = true;
}

void GridBase::afterDraw(Node* /*target*/)
{
    if (!m_capturing)
        return;
    m_capturing = false;
    if (m_grabber)
        m_grabber->afterRender(m_texture);

    Director* director = Director::getInstance();
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    GL::viewport(m_viewportBeforeCapture);

    if (m_texture)
        GL::bindTexture2D(m_texture->getName());
    // The capture holds colours already weighed by their alpha, as a render texture's picture
    // does: blended again with whatever the last draw left, half-transparent edges would darken.
    GL::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // The capture is a flat picture laid over what is there: it writes no depth, or a
    // window-sized mesh would hide whatever is drawn after it behind its plane.
    const bool depthWrites = GL::depthMaskEnabled();
    GL::depthMask(false);
    if (m_capturedThroughCamera) {
        // The picture holds the camera's view already: each pixel goes back where it was, and the
        // effect's own depth shows as the screen shows it, whichever camera captured.
        director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        loadWindowMatrices(nullptr);
    }
    beforeBlit();
    blit();
    afterBlit();
    if (m_capturedThroughCamera) {
        director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    }
    GL::depthMask(depthWrites);
}

// ---------------------------------------------------------------------------------------------
// Mesh drawing shared by both grids

namespace {

// A tiled grid's tiles have four vertices each, and 16-bit indices reach 65,536 vertices: its
// mesh is drawn in parts of this many tiles, each part's attributes starting at its first vertex.
// The indices of tile q wrap to those of tile q % kTilesPerPart, so each part's own indices serve.
constexpr std::size_t kTilesPerPart = 16384;

// `tiled`: four vertices and six indices a tile, drawn in parts; else one draw.
void drawMesh(GLProgram* program, const std::vector<float>& vertices, const std::vector<float>& texCoordinates,
              const std::vector<uint16_t>& indices, bool programFirst, bool tiled)
{
    if (!program || indices.empty())
        return;
    const uint32_t attributes = (1u << GLProgram::VERTEX_ATTRIB_POSITION) | (1u << GLProgram::VERTEX_ATTRIB_TEX_COORD);
    if (programFirst) {
        program->use();
        program->setUniformsForBuiltins(Mat4::IDENTITY);
        GL::enableVertexAttribs(attributes);
    } else {
        GL::enableVertexAttribs(attributes);
        program->use();
        program->setUniformsForBuiltins(Mat4::IDENTITY);
    }
    // The mesh lives in client memory: no buffer may be bound while it is read.
    GL::bindArrayBuffer(0);
    GL::bindElementArrayBuffer(0);
    const std::size_t partIndices = tiled ? kTilesPerPart * 6 : indices.size();
    for (std::size_t first = 0; first < indices.size(); first += partIndices) {
        const std::size_t vertex = tiled ? first / 6 * 4 : 0;
        glCheck(glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, 0,
                                      vertices.data() + vertex * 3));
        glCheck(glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, 0,
                                      texCoordinates.data() + vertex * 2));
        const std::size_t count = std::min(partIndices, indices.size() - first);
        glCheck(glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_SHORT, indices.data() + first));
        Director::getInstance()->getRenderer()->countDrawCall(static_cast<int64_t>(count));
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Grid3D

Grid3D* Grid3D::create(const Size& gridSize)
{
    auto* ret = new (std::nothrow) Grid3D();
    return autoreleaseIfInit(ret, ret && ret->initWithSize(gridSize));
}

Grid3D* Grid3D::create(const Size& gridSize, Texture2D* texture, bool flipped)
{
    auto* ret = new (std::nothrow) Grid3D();
    return autoreleaseIfInit(ret, ret && ret->initWithSize(gridSize, texture, flipped));
}

void Grid3D::beforeBlit()
{
    if (m_needDepthTestForBlit) {
        m_oldDepthTestValue = GL::depthTest();
        GL::setDepthTest(true);
    }
}

void Grid3D::afterBlit()
{
    if (m_needDepthTestForBlit)
        GL::setDepthTest(m_oldDepthTestValue);
}

void Grid3D::blit()
{
    if (!m_needDepthTestForBlit) {
        drawMesh(m_shaderProgram, m_vertices, m_texCoordinates, m_indices, false, false);
        return;
    }
    // A surface that folds over itself (a turning page) without writing depth: its cells are
    // drawn farthest first, so that the nearer fold covers the part beneath it.
    const std::size_t cells = m_indices.size() / 6;
    m_cellOrder.resize(cells);
    m_cellDepth.resize(cells);
    for (std::size_t c = 0; c < cells; ++c) {
        float z = 0;
        for (std::size_t k = 0; k < 6; ++k)
            z += m_vertices[static_cast<std::size_t>(m_indices[c * 6 + k]) * 3 + 2];
        m_cellDepth[c] = z;
        m_cellOrder[c] = static_cast<uint32_t>(c);
    }
    std::stable_sort(m_cellOrder.begin(), m_cellOrder.end(),
                     [this](uint32_t a, uint32_t b) { return m_cellDepth[a] < m_cellDepth[b]; });
    m_sortedIndices.resize(m_indices.size());
    for (std::size_t c = 0; c < cells; ++c)
        std::copy_n(m_indices.begin() + static_cast<std::ptrdiff_t>(m_cellOrder[c]) * 6, 6,
                    m_sortedIndices.begin() + static_cast<std::ptrdiff_t>(c) * 6);
    drawMesh(m_shaderProgram, m_vertices, m_texCoordinates, m_sortedIndices, false, false);
}

void Grid3D::reuse()
{
    if (m_reuseGrid > 0) {
        m_originalVertices = m_vertices;
        --m_reuseGrid;
    }
}

void Grid3D::calculateVertexPoints()
{
    const float width = m_texture ? static_cast<float>(m_texture->getPixelsWide()) : 0.0f;
    const float height = m_texture ? static_cast<float>(m_texture->getPixelsHigh()) : 0.0f;
    const float imageH = m_contentSizeInPixels.height;

    // The size can have been set since the grid was made.
    if (!isGridSizeAccepted(m_gridSize)) {
        m_vertices.clear();
        m_texCoordinates.clear();
        m_indices.clear();
        m_originalVertices.clear();
        return;
    }
    const int w = static_cast<int>(m_gridSize.width);
    const int h = static_cast<int>(m_gridSize.height);
    const auto points = static_cast<size_t>(pointCount(m_gridSize));
    const auto cells = static_cast<size_t>(cellCount(m_gridSize));

    m_vertices.assign(points * 3, 0.0f);
    m_texCoordinates.assign(points * 2, 0.0f);
    m_indices.assign(cells * 6, 0);

    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) {
            const int idx = (y * w) + x;
            const float x1 = static_cast<float>(x) * m_step.x;
            const float x2 = x1 + m_step.x;
            const float y1 = static_cast<float>(y) * m_step.y;
            const float y2 = y1 + m_step.y;

            const auto a = static_cast<uint16_t>(x * (h + 1) + y);
            const auto b = static_cast<uint16_t>((x + 1) * (h + 1) + y);
            const auto c = static_cast<uint16_t>((x + 1) * (h + 1) + (y + 1));
            const auto d = static_cast<uint16_t>(x * (h + 1) + (y + 1));

            const uint16_t tempIndices[6] = {a, b, d, b, c, d};
            std::copy(tempIndices, tempIndices + 6, m_indices.begin() + 6 * idx);

            const int pointIndex[4] = {a, b, c, d};
            const float positions[12] = {x1, y1, 0, x2, y1, 0, x2, y2, 0, x1, y2, 0};
            const float texPositions[8] = {x1, y1, x2, y1, x2, y2, x1, y2};
            for (int i = 0; i < 4; ++i) {
                const size_t v = static_cast<size_t>(pointIndex[i]) * 3;
                m_vertices[v] = positions[i * 3];
                m_vertices[v + 1] = positions[i * 3 + 1];
                m_vertices[v + 2] = positions[i * 3 + 2];

                const size_t t = static_cast<size_t>(pointIndex[i]) * 2;
                m_texCoordinates[t] = texPositions[i * 2] / width;
                m_texCoordinates[t + 1] = m_isTextureFlipped ? (imageH - texPositions[i * 2 + 1]) / height
                                                             : texPositions[i * 2 + 1] / height;
            }
        }
    }
    m_originalVertices = m_vertices;
}

Vec3 Grid3D::getOriginalVertex(const Vec2& pos) const
{
    const int index = static_cast<int>((pos.x * (m_gridSize.height + 1) + pos.y) * 3);
    if (index < 0 || static_cast<size_t>(index) + 3 > m_originalVertices.size())
        return Vec3();
    return Vec3(&m_originalVertices[static_cast<size_t>(index)]);
}

void Grid3D::setVertex(const Vec2& pos, const Vec3& vertex)
{
    const int index = static_cast<int>((pos.x * (m_gridSize.height + 1) + pos.y) * 3);
    if (index < 0 || static_cast<size_t>(index) + 3 > m_vertices.size())
        return;
    m_vertices[static_cast<size_t>(index)] = vertex.x;
    m_vertices[static_cast<size_t>(index) + 1] = vertex.y;
    m_vertices[static_cast<size_t>(index) + 2] = vertex.z;
}

// ---------------------------------------------------------------------------------------------
// TiledGrid3D

TiledGrid3D* TiledGrid3D::create(const Size& gridSize)
{
    auto* ret = new (std::nothrow) TiledGrid3D();
    return autoreleaseIfInit(ret, ret && ret->initWithSize(gridSize));
}

TiledGrid3D* TiledGrid3D::create(const Size& gridSize, Texture2D* texture, bool flipped)
{
    auto* ret = new (std::nothrow) TiledGrid3D();
    return autoreleaseIfInit(ret, ret && ret->initWithSize(gridSize, texture, flipped));
}

void TiledGrid3D::blit()
{
    drawMesh(m_shaderProgram, m_vertices, m_texCoordinates, m_indices, true, true);
}

void TiledGrid3D::reuse()
{
    if (m_reuseGrid > 0) {
        m_originalVertices = m_vertices;
        --m_reuseGrid;
    }
}

void TiledGrid3D::calculateVertexPoints()
{
    const float width = m_texture ? static_cast<float>(m_texture->getPixelsWide()) : 0.0f;
    const float height = m_texture ? static_cast<float>(m_texture->getPixelsHigh()) : 0.0f;
    const float imageH = m_contentSizeInPixels.height;

    if (!isGridSizeAccepted(m_gridSize)) {
        m_vertices.clear();
        m_texCoordinates.clear();
        m_indices.clear();
        m_originalVertices.clear();
        return;
    }
    const int w = static_cast<int>(m_gridSize.width);
    const int h = static_cast<int>(m_gridSize.height);
    const auto tiles = static_cast<size_t>(cellCount(m_gridSize));

    m_vertices.assign(tiles * 12, 0.0f);
    m_texCoordinates.assign(tiles * 8, 0.0f);
    m_indices.assign(tiles * 6, 0);

    size_t vertex = 0;
    size_t tex = 0;
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) {
            const float x1 = static_cast<float>(x) * m_step.x;
            const float x2 = x1 + m_step.x;
            const float y1 = static_cast<float>(y) * m_step.y;
            const float y2 = y1 + m_step.y;

            const float corners[12] = {x1, y1, 0, x2, y1, 0, x1, y2, 0, x2, y2, 0};
            std::copy(corners, corners + 12, m_vertices.begin() + static_cast<std::ptrdiff_t>(vertex));
            vertex += 12;

            float newY1 = y1;
            float newY2 = y2;
            if (m_isTextureFlipped) {
                newY1 = imageH - y1;
                newY2 = imageH - y2;
            }
            const float texCoords[8] = {x1 / width,    newY1 / height, x2 / width, newY1 / height,
                                        x1 / width,    newY2 / height, x2 / width, newY2 / height};
            std::copy(texCoords, texCoords + 8, m_texCoordinates.begin() + static_cast<std::ptrdiff_t>(tex));
            tex += 8;
        }
    }

    // Past 16,384 tiles the 16-bit indices wrap to those of the first tiles: blit draws in parts.
    for (size_t q = 0; q < tiles; ++q) {
        const auto base = static_cast<uint16_t>(q * 4);
        const uint16_t tileIndices[6] = {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2),
                                         static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2),
                                         static_cast<uint16_t>(base + 3)};
        std::copy(tileIndices, tileIndices + 6, m_indices.begin() + static_cast<std::ptrdiff_t>(q * 6));
    }
    m_originalVertices = m_vertices;
}

Quad3 TiledGrid3D::getOriginalTile(const Vec2& pos) const
{
    const int index = static_cast<int>((m_gridSize.height * pos.x + pos.y) * 4 * 3);
    Quad3 ret;
    if (index < 0 || static_cast<size_t>(index) + 12 > m_originalVertices.size())
        return ret;
    const float* p = &m_originalVertices[static_cast<size_t>(index)];
    ret.bl = Vec3(p);
    ret.br = Vec3(p + 3);
    ret.tl = Vec3(p + 6);
    ret.tr = Vec3(p + 9);
    return ret;
}

void TiledGrid3D::setTile(const Vec2& pos, const Quad3& coords)
{
    const int index = static_cast<int>((m_gridSize.height * pos.x + pos.y) * 4 * 3);
    if (index < 0 || static_cast<size_t>(index) + 12 > m_vertices.size())
        return;
    float* p = &m_vertices[static_cast<size_t>(index)];
    const Vec3* corners[4] = {&coords.bl, &coords.br, &coords.tl, &coords.tr};
    for (const Vec3* c : corners) {
        *p++ = c->x;
        *p++ = c->y;
        *p++ = c->z;
    }
}

} // namespace mica
