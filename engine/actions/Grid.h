#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Ref.h"
#include "core/base/Types.h"
#include "core/math/Geometry.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "renderer/GLStateCache.h"

namespace mica {

class Grabber;
class GLProgram;
class Node;
class Texture2D;

/**
 * @brief The off-screen surface a grid node draws through while a grid effect runs: its content
 * is captured into a texture, which is then drawn as a mesh the effects move.
 *
 * Created inactive; a grid action activates it on its node. Main thread, with the GL context
 * current (the texture and framebuffer are made at initialisation).
 */
class GridBase : public Ref {
public:
    /// Captures into a new window-sized power-of-two texture; null when it cannot be made.
    static GridBase* create(const Size& gridSize);
    static GridBase* create(const Size& gridSize, Texture2D* texture, bool flipped);
    ~GridBase() override;

    /// False, with a log line, for a negative or non-finite size or more points than 16-bit
    /// indices reach (65,536): such a grid is refused rather than built.
    static bool isGridSizeAccepted(const Size& gridSize);

    bool initWithSize(const Size& gridSize);
    /// Retains the texture; false when the grabber cannot be allocated (the mesh is still built).
    bool initWithSize(const Size& gridSize, Texture2D* texture, bool flipped);

    bool isActive() const { return m_active; }
    /// Switching off re-applies the Director's projection, undoing what the grid changed.
    void setActive(bool active);
    int getReuseGrid() const { return m_reuseGrid; }
    void setReuseGrid(int reuseGrid) { m_reuseGrid = reuseGrid; }
    const Size& getGridSize() const { return m_gridSize; }
    /// Stores the size only: the mesh follows at the next `calculateVertexPoints`.
    void setGridSize(const Size& gridSize) { m_gridSize = gridSize; }
    const Vec2& getStep() const { return m_step; }
    void setStep(const Vec2& step) { m_step = step; }
    bool isTextureFlipped() const { return m_isTextureFlipped; }
    /// Rebuilds the mesh when the flag changes.
    void setTextureFlipped(bool flipped);
    Texture2D* getTexture() const { return m_texture; }
    /// The part of the texture that holds the picture, in pixels: the window for a window texture.
    const Size& getContentSizeInPixels() const { return m_contentSizeInPixels; }
    /// Whether the capture holds a depth and stencil buffer: made when the content first needs one.
    bool holdsDepthStencil() const;
    /// The window-sized picture this grid made for itself while the window keeps that size, else
    /// null: a grid made in its place may draw into it again.
    Texture2D* ownWindowPicture() const;

    /// While it lives, grids made for the window draw into `picture` (another grid's own window
    /// picture, or null) rather than making one: effects run one after another on a node, or
    /// transitions asked on every frame, do not make and free a window-sized picture each time.
    class DrawingInto {
    public:
        explicit DrawingInto(Texture2D* picture);
        ~DrawingInto();
        DrawingInto(const DrawingInto&) = delete;
        DrawingInto& operator=(const DrawingInto&) = delete;

    private:
        Texture2D* m_previous;
    };

    /// Viewport and matrices the content is captured with: a window-sized 2D projection, or the
    /// Director's own at the 3D projection. Under a game's camera (any camera but the running
    /// scene's default one) the pass's own projection stays: the capture shows what the camera
    /// shows, and the blit lays it back where the camera showed it.
    void set2DProjection();
    /// The matrices of `set2DProjection` only, for code that queues commands and must not touch GL.
    void set2DProjectionMatrices();
    /// Render time: starts capturing into the texture under the 2D projection.
    void beforeDraw();
    /// Render time: ends the capture, restores the projection and draws the texture through the mesh.
    void afterDraw(Node* target);

    virtual void beforeBlit() {}
    virtual void afterBlit() {}
    virtual void blit() {}
    /// Makes the current shape the one the next effect starts from, while the reuse count lasts.
    virtual void reuse() {}
    virtual void calculateVertexPoints() {}

protected:
    GridBase() = default;
    bool initWithTexture(const Size& gridSize, Texture2D* texture, bool flipped, const Size& contentSizeInPixels);

    bool m_active{false};
    int m_reuseGrid{0};
    Size m_gridSize;
    Texture2D* m_texture{nullptr};
    Size m_contentSizeInPixels;
    Vec2 m_step;
    Grabber* m_grabber{nullptr};
    bool m_isTextureFlipped{false};
    // The texture is the window picture `initWithSize` made (or drew into again), not a caller's.
    bool m_ownWindowPicture{false};
    GLProgram* m_shaderProgram{nullptr};
    bool m_capturing{false};
    // Captured through a game camera's projection: blitted through the window's.
    bool m_capturedThroughCamera{false};
    // The viewport the capture found, put back before the blit.
    GL::Box m_viewportBeforeCapture;
};

/**
 * @brief A grid of one vertex per grid point, shared by the neighbouring cells, so the picture
 * bends as one surface. Grid point (i, j) is point i·(h + 1) + j.
 */
class Grid3D : public GridBase {
public:
    /// Empty: scripts make it with "new", then call its init.
    Grid3D() = default;
    static Grid3D* create(const Size& gridSize);
    static Grid3D* create(const Size& gridSize, Texture2D* texture, bool flipped);

    /// The original vertex of grid point (pos.x, pos.y); (0, 0, 0) outside the grid.
    Vec3 getOriginalVertex(const Vec2& pos) const;
    /// Moves grid point (pos.x, pos.y); nothing outside the grid.
    void setVertex(const Vec2& pos, const Vec3& vertex);

    /// The blit is depth-tested against what is there (it writes no depth) and draws its cells
    /// farthest first, for a mesh that folds over itself.
    bool getNeedDepthTestForBlit() const { return m_needDepthTestForBlit; }
    void setNeedDepthTestForBlit(bool value) { m_needDepthTestForBlit = value; }

    void beforeBlit() override;
    void afterBlit() override;
    void blit() override;
    void reuse() override;
    void calculateVertexPoints() override;

    const std::vector<float>& getVertices() const { return m_vertices; }
    const std::vector<float>& getOriginalVertices() const { return m_originalVertices; }
    const std::vector<float>& getTexCoordinates() const { return m_texCoordinates; }
    const std::vector<uint16_t>& getIndices() const { return m_indices; }

protected:
    std::vector<float> m_texCoordinates;
    std::vector<float> m_vertices;
    std::vector<float> m_originalVertices;
    std::vector<uint16_t> m_indices;
    bool m_needDepthTestForBlit{false};
    bool m_oldDepthTestValue{false};
    // Scratch of the blit that draws the cells farthest first, kept from frame to frame.
    std::vector<uint32_t> m_cellOrder;
    std::vector<float> m_cellDepth;
    std::vector<uint16_t> m_sortedIndices;
};

/**
 * @brief A grid whose every cell has four corners of its own, so cells move apart like tiles.
 * Cell (i, j) is tile i·h + j.
 */
class TiledGrid3D : public GridBase {
public:
    /// Empty: scripts make it with "new", then call its init.
    TiledGrid3D() = default;
    static TiledGrid3D* create(const Size& gridSize);
    static TiledGrid3D* create(const Size& gridSize, Texture2D* texture, bool flipped);

    /// The original corners of tile (pos.x, pos.y); all zero outside the grid.
    Quad3 getOriginalTile(const Vec2& pos) const;
    /// Moves the corners of tile (pos.x, pos.y); nothing outside the grid.
    void setTile(const Vec2& pos, const Quad3& coords);

    void blit() override;
    void reuse() override;
    void calculateVertexPoints() override;

    const std::vector<float>& getVertices() const { return m_vertices; }
    const std::vector<float>& getOriginalVertices() const { return m_originalVertices; }
    const std::vector<float>& getTexCoordinates() const { return m_texCoordinates; }
    const std::vector<uint16_t>& getIndices() const { return m_indices; }

protected:
    std::vector<float> m_texCoordinates;
    std::vector<float> m_vertices;
    std::vector<float> m_originalVertices;
    std::vector<uint16_t> m_indices;
};

} // namespace mica
