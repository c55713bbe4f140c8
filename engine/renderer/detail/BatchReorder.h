#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mica {

class RenderCommand;

namespace detail {

/**
 * @brief Moves quad and triangles commands of a queue earlier, to join the last earlier run of
 * their own material, where that cannot change a pixel: the command's view-space box keeps a gap
 * to every command it moves ahead of, so their fragments never meet. Titles alternating with
 * button skins, or sprites of many textures laid side by side, then draw in about one call per
 * material instead of one per item.
 *
 * Works on one stretch of consecutive quad and triangles commands; any other command ends it.
 * A command with material id 0, without a box in the plane z = 0, or drawn with a program that
 * reads the model-view matrix under a matrix of its own never moves and nothing moves across it.
 * A move costs about the same however far back its run lies: the boxes passed are found through
 * a grid of the view, and only where the grid cannot tell are at most kMaxExactChecks of them
 * compared one by one. Main thread only.
 */
class BatchReorder {
public:
    /// The most boxes one move compares one by one where the grid cannot tell.
    static constexpr int kMaxExactChecks = 64;

    /**
     * @brief The smallest gap, in view units, that keeps two boxes' fragments apart under the
     * projection and GL state in use; not above 0 when no command may move. Asked at most once
     * per stretch, and only for a stretch whose materials change.
     */
    using GapFunction = float (*)();

    /**
     * @brief Reorders the stretch of quad and triangles commands that starts at `begin` (which
     * must be one) and ends at `end` or the first other command; returns where it ends.
     *
     * `fresh` says that nothing drawn before the stretch shares a run with it (nothing pending,
     * no material in use). The first and the last command of the stretch never move; the others
     * keep their order within their run.
     */
    std::size_t reorder(std::vector<RenderCommand*>& commands, std::size_t begin, std::size_t end, bool fresh,
                        GapFunction minimumGap);

private:
    struct Box {
        float minX;
        float minY;
        float maxX;
        float maxY;
        // False when the command has no vertices, a vertex off the plane z = 0 or not finite.
        bool known;
        // The command keeps its place and its neighbours (see isPinned in the source).
        bool pinned;
    };
    // A run of one kind and material in the order being built; runs are only ever appended, so
    // a run's rank (its index) orders the runs for good.
    struct Run {
        uint64_t key;
        // Stretch position of the run's first command, which sets the matrices the run draws with.
        std::size_t first;
        bool firstPinned;
        bool lastPinned;
    };
    // A grid cell and the commands whose boxes, grown by half the gap, touch it: the latest few
    // of a later run than the others, and the highest rank of those it no longer lists.
    static constexpr int kCellEntries = 6;
    struct Cell {
        int32_t x;
        int32_t y;
        uint32_t stamp;
        uint32_t overflow;
        uint32_t count;
        uint32_t rank[kCellEntries];
        uint32_t position[kCellEntries];
    };
    // The latest run of a kind and material.
    struct Latest {
        uint64_t key;
        uint32_t stamp;
        uint32_t rank;
    };
    // A box too large for the grid, checked one by one.
    struct Large {
        Box box;
        uint32_t rank;
    };

    void startStretch(float gap, std::size_t firstRunLength, std::size_t longest);
    bool canJoin(RenderCommand* const* commands, std::size_t begin, std::size_t index, std::size_t end, bool fresh,
                 const Box& box, uint32_t rank);
    bool clearOfGrid(const Box& box, uint32_t rank);
    bool clearOneByOne(const Box& box, uint32_t rank, std::size_t from, std::size_t index);
    void place(const Box& box, uint32_t rank, uint32_t position);
    bool cellRange(const Box& box, int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) const;
    Latest* findLatest(uint64_t key, bool insert);
    static Box measure(const RenderCommand* command);

    // Per stretch position from its start: the rank of the run it ends in, and its box.
    std::vector<uint32_t> m_rank;
    std::vector<Box> m_boxes;
    std::vector<Run> m_runs;
    std::vector<Cell> m_cells;
    std::vector<Latest> m_latest;
    std::vector<Large> m_large;
    // Scratch for writing the stretch back in run order.
    std::vector<uint32_t> m_counts;
    std::vector<RenderCommand*> m_sorted;
    uint32_t m_stamp{0};
    // The highest rank of a command nothing may move ahead of (no box, or pinned).
    uint32_t m_barrier{0};
    std::size_t m_cellMask{0};
    bool m_gridFull{false};
    float m_gap{0};
    float m_halfGap{0};
    float m_cellSize{0};
};

} // namespace detail
} // namespace mica
