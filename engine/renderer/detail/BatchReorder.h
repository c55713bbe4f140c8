#pragma once

#include <array>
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
 * button skins, or icons with text, then draw in a handful of calls instead of one per item.
 *
 * Works on one stretch of consecutive quad and triangles commands; any other command ends it.
 * A command with material id 0, without a box in the plane z = 0, or drawn with a program that
 * reads the model-view matrix under a matrix of its own never moves and nothing moves across it.
 * Each move looks back at most kMaxLookBack commands. Main thread only.
 */
class BatchReorder {
public:
    /// The most commands a command moves ahead of, and the most a move examines.
    static constexpr int kMaxLookBack = 64;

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
     * no material in use). The first and the last command of the stretch never move.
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
    // The box of the command at a position, kept while the stretch is reordered: each is measured
    // once however often it is passed. A move shifts the slots with the commands. Positions examined lie within kMaxLookBack of each other.
    struct Slot {
        const RenderCommand* command{nullptr};
        uint32_t stamp{0};
        Box box{};
    };
    static constexpr std::size_t kSlots = 128;
    static_assert(kSlots > static_cast<std::size_t>(kMaxLookBack) + 1, "a look-back fits the slots");

    bool tryMove(RenderCommand** commands, std::size_t begin, std::size_t index, std::size_t end, bool fresh,
                 float gap);
    const Box& boxAt(RenderCommand* const* commands, std::size_t position);
    static Box measure(const RenderCommand* command);

    std::array<Slot, kSlots> m_slots{};
    uint32_t m_stamp{0};
};

} // namespace detail
} // namespace mica
