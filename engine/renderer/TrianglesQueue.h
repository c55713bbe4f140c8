#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/Types.h"
#include "renderer/TrianglesCommand.h"

namespace mica {

class GLProgramState;
class Renderer;

/**
 * @brief Triangles that a node places in view space and lends to the renderer, as one triangles
 * command per run of one texture and blend function, each with the identity as model-view: the
 * runs of many nodes on one texture then join one draw.
 *
 * What was queued stays untouched until it is drawn: the renderer's next render, or the end of
 * the render-texture pass it was queued in; a node drawn again before that (into a render
 * texture and on screen) fills another set, so nothing borrowed is overwritten or moved. Main
 * thread only.
 */
class TrianglesQueue {
public:
    /// Most vertices and indices of one run: what the renderer's arrays hold, indices 16 bits.
    static constexpr std::size_t kRunVertices = 65536;
    static constexpr std::size_t kRunIndices = kRunVertices / 4 * 6;

    /// Starts one draw's triangles, empty.
    void begin(const Renderer& renderer);
    /**
     * @brief Makes `vertexCount` more vertices and `indexCount` more indices part of a run of
     * `texture` and `blend`, starting a run when the last one differs or would grow too large.
     * Returns the number of vertices already in the run: the base of the new indices. At most
     * kRunVertices and kRunIndices at once.
     */
    std::size_t reserve(unsigned int texture, const BlendFunc& blend, std::size_t vertexCount, std::size_t indexCount);
    /// The arrays to append to after `reserve`, as many as reserved.
    std::vector<V3F_C4B_T2F>& vertices() { return m_current->vertices; }
    std::vector<unsigned short>& indices() { return m_current->indices; }
    /// Queues a command for each run of this draw.
    void queue(Renderer* renderer, float globalOrder, GLProgramState* glProgramState);

private:
    struct Run {
        unsigned int texture;
        BlendFunc blend;
        std::size_t firstVertex;
        std::size_t firstIndex;
    };
    struct Set {
        uint32_t mark{0}; // what its commands were queued for (`detail::g_queueMark`)
        std::vector<V3F_C4B_T2F> vertices;
        std::vector<unsigned short> indices;
        std::vector<Run> runs;
        std::vector<TrianglesCommand> commands;
    };

    std::vector<std::unique_ptr<Set>> m_sets;
    Set* m_current{nullptr};
    std::size_t m_used{0};
    uint64_t m_render{UINT64_MAX};
};

} // namespace mica
