#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/Ref.h"

namespace mica {

class Texture2D;

namespace skeleton {

/// One vertex as the batch sends it: 20 bytes.
struct SkeletonVertex {
    float x, y;
    uint8_t r, g, b, a;
    float u, v;
};

/**
 * @brief Collects textured, coloured triangles of one texture and draws them with one indexed draw
 * call (16-bit indices) when the texture changes, the batch is full or `flush` is called. Drawing
 * code only, with the GL context current and the program in use.
 */
class PolygonBatch : public Ref {
public:
    /// Autoreleased; null when the arrays cannot be allocated.
    static PolygonBatch* createWithCapacity(ptrdiff_t capacity);
    ~PolygonBatch() override;

    /**
     * @brief Appends an attachment: `verticesCount` floats (two per vertex) of positions and of
     * texture coordinates, `trianglesCount` indices into them, all vertices in `color` (RGBA
     * bytes). A larger one than the batch holds is drawn in several batches.
     */
    void add(Texture2D* texture, const float* vertices, const float* uvs, int verticesCount,
             const int32_t* triangles, int trianglesCount, const uint8_t color[4]);
    void flush();

    ptrdiff_t getCapacity() const { return m_capacity; }
    int getVerticesCount() const { return m_verticesCount; }
    int getTrianglesCount() const { return m_trianglesCount; }

private:
    PolygonBatch() = default;
    bool initWithCapacity(ptrdiff_t capacity);
    void addSplit(const float* vertices, const float* uvs, int verticesCount, const int32_t* triangles,
                  int trianglesCount, const uint8_t color[4]);

    ptrdiff_t m_capacity{0};
    SkeletonVertex* m_vertices{nullptr};
    int m_verticesCount{0};
    uint16_t* m_triangles{nullptr};
    int m_trianglesCount{0};
    Texture2D* m_texture{nullptr};
};

} // namespace skeleton
} // namespace mica
