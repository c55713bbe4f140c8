#include "renderer/detail/BatchReorder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/base/Types.h"
#include "core/math/Mat4.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/QuadCommand.h"
#include "renderer/RenderCommand.h"
#include "renderer/TrianglesCommand.h"

namespace mica::detail {
namespace {

using Kind = RenderCommand::Kind;

bool isBatchable(Kind kind) { return kind == Kind::QUAD || kind == Kind::TRIANGLES; }

uint32_t materialOf(const RenderCommand* command, Kind kind)
{
    return kind == Kind::QUAD ? static_cast<const QuadCommand*>(command)->getMaterialID()
                              : static_cast<const TrianglesCommand*>(command)->getMaterialID();
}

GLProgramState* stateOf(const RenderCommand* command)
{
    return command->getType() == Kind::QUAD ? static_cast<const QuadCommand*>(command)->getGLProgramState()
                                            : static_cast<const TrianglesCommand*>(command)->getGLProgramState();
}

const Mat4& modelViewOf(const RenderCommand* command)
{
    return command->getType() == Kind::QUAD ? static_cast<const QuadCommand*>(command)->getModelView()
                                            : static_cast<const TrianglesCommand*>(command)->getModelView();
}

// A run is drawn with the matrices of its first command: for a program that reads the
// model-view matrix, which command comes first shows.
bool readsModelView(const RenderCommand* command)
{
    const GLProgramState* state = stateOf(command);
    const GLProgram* program = state ? state->getGLProgram() : nullptr;
    return program && program->usesModelView();
}

// A command that would draw differently as part of another command's run, or with another
// command joining its run: it keeps its place and its neighbours.
bool isPinned(const RenderCommand* command)
{
    return readsModelView(command) && !modelViewOf(command).isIdentity();
}

// The index of the first command from `index` on that does not continue a run of `kind` and
// `material`: the common case, one material throughout, costs this loop alone.
template <class Command>
std::size_t skipRun(RenderCommand* const* commands, std::size_t index, std::size_t end, Kind kind, uint32_t material)
{
    for (; index < end; ++index) {
        const RenderCommand* command = commands[index];
        if (command->getType() != kind || static_cast<const Command*>(command)->getMaterialID() != material)
            break;
    }
    return index;
}

uint64_t keyOf(Kind kind, uint32_t material)
{
    return static_cast<uint64_t>(kind) << 32 | material;
}

bool apart(const float gap, const float aMinX, const float aMinY, const float aMaxX, const float aMaxY,
           const float bMinX, const float bMinY, const float bMaxX, const float bMaxY)
{
    return aMaxX + gap <= bMinX || bMaxX + gap <= aMinX || aMaxY + gap <= bMinY || bMaxY + gap <= aMinY;
}

// Sizes of the lookup tables (powers of two) and how far a lookup probes before giving up.
constexpr std::size_t kMinCells = 256;
constexpr std::size_t kMaxCells = 8192;
constexpr std::size_t kLatest = 1024;
constexpr int kProbes = 16;
// A box over more cells than this is compared one by one; past kMaxLarge of those, it blocks.
constexpr int64_t kMaxCellsPerBox = 64;
constexpr std::size_t kMaxLarge = 32;
// Cell coordinates are held to this range: far boxes only share edge cells, which is safe.
constexpr float kCellLimit = 1 << 24;

uint32_t cellHash(int32_t x, int32_t y)
{
    return (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u);
}

} // namespace

std::size_t BatchReorder::reorder(std::vector<RenderCommand*>& list, std::size_t begin, std::size_t end, bool fresh,
                                  GapFunction minimumGap)
{
    end = std::min(end, list.size());
    if (begin >= end)
        return begin;
    RenderCommand** commands = list.data();
    Kind kind = commands[begin]->getType();
    uint32_t material = materialOf(commands[begin], kind);
    // Runs are tracked from the first change of material on; before it everything is run 0.
    bool tracking = false;
    bool moved = false;
    uint32_t lastRank = 0;
    std::size_t index = begin + 1;
    for (; index < end; ++index) {
        if (!tracking && material != 0) {
            index = kind == Kind::QUAD ? skipRun<QuadCommand>(commands, index, end, kind, material)
                                       : skipRun<TrianglesCommand>(commands, index, end, kind, material);
            if (index == end)
                break;
        }
        RenderCommand* command = commands[index];
        const Kind nextKind = command->getType();
        if (!isBatchable(nextKind))
            break;
        const uint32_t nextMaterial = materialOf(command, nextKind);
        if (!tracking) {
            const float asked = minimumGap();
            if (!(asked > 0) || !std::isfinite(asked)) {
                // Nothing may move: only find where the stretch ends.
                while (index < end && isBatchable(commands[index]->getType()))
                    ++index;
                return index;
            }
            tracking = true;
            startStretch(asked, index - begin, end - begin);
            m_runs.push_back({keyOf(kind, material), 0, isPinned(commands[begin]), isPinned(commands[index - 1])});
            if (material != 0)
                if (Latest* latest = findLatest(keyOf(kind, material), true))
                    latest->rank = 0;
        }

        Box box = measure(command);
        box.pinned = isPinned(command);
        const uint64_t key = keyOf(nextKind, nextMaterial);
        uint32_t rank = 0;
        if (nextMaterial != 0 && key == m_runs[lastRank].key) {
            rank = lastRank;
            m_runs[rank].lastPinned = box.pinned;
        } else {
            const Latest* latest = nextMaterial != 0 ? findLatest(key, false) : nullptr;
            if (latest && canJoin(commands, begin, index, end, fresh, box, latest->rank)) {
                rank = latest->rank;
                m_runs[rank].lastPinned = false;
                moved = true;
            } else {
                rank = ++lastRank;
                m_runs.push_back({key, index - begin, box.pinned, box.pinned});
                if (nextMaterial != 0)
                    if (Latest* newest = findLatest(key, true))
                        newest->rank = rank;
            }
        }
        m_rank.push_back(rank);
        m_boxes.push_back(box);
        if (!box.known || box.pinned)
            m_barrier = std::max(m_barrier, rank);
        else
            place(box, rank, static_cast<uint32_t>(m_boxes.size() - 1));
        kind = nextKind;
        material = nextMaterial;
    }
    if (!moved)
        return index;

    // Write the stretch back run by run, each run in the order its commands came.
    const std::size_t count = index - begin;
    m_counts.assign(static_cast<std::size_t>(lastRank) + 1, 0);
    for (std::size_t p = 0; p < count; ++p)
        ++m_counts[m_rank[p]];
    uint32_t next = 0;
    for (uint32_t& slot : m_counts) {
        const uint32_t size = slot;
        slot = next;
        next += size;
    }
    m_sorted.resize(count);
    for (std::size_t p = 0; p < count; ++p)
        m_sorted[m_counts[m_rank[p]]++] = commands[begin + p];
    std::copy(m_sorted.begin(), m_sorted.end(), commands + begin);
    return index;
}

void BatchReorder::startStretch(float gap, std::size_t firstRunLength, std::size_t longest)
{
    m_gap = gap;
    m_halfGap = gap / 2;
    m_cellSize = 0;
    m_barrier = 0;
    m_gridFull = false;
    m_runs.clear();
    m_large.clear();
    // The first run's boxes are never needed: nothing moves into a run before it.
    m_rank.assign(firstRunLength, 0);
    m_boxes.assign(firstRunLength, Box{0, 0, 0, 0, false, false});
    // About four cells a command, within bounds; the tables only ever grow.
    std::size_t cells = kMinCells;
    while (cells < kMaxCells && cells < longest * 4)
        cells *= 2;
    if (m_cells.size() < cells)
        m_cells.resize(cells);
    m_cellMask = cells - 1;
    if (m_latest.empty())
        m_latest.resize(kLatest);
    if (++m_stamp == 0) {
        // Every entry could look current again: forget them all.
        std::fill(m_cells.begin(), m_cells.end(), Cell{});
        std::fill(m_latest.begin(), m_latest.end(), Latest{});
        m_stamp = 1;
    }
}

bool BatchReorder::canJoin(RenderCommand* const* commands, std::size_t begin, std::size_t index, std::size_t end,
                           bool fresh, const Box& box, uint32_t rank)
{
    // The last command keeps its place: what follows the stretch (after a group, in the next
    // list of the queue) may join its run.
    if (index + 1 >= end || !isBatchable(commands[index + 1]->getType()))
        return false;
    // The command after this one gets a new neighbour.
    if (isPinned(commands[index + 1]))
        return false;
    if (!box.known || box.pinned || m_barrier > rank)
        return false;
    const Run& run = m_runs[rank];
    if (run.lastPinned)
        return false;
    // The joined run's first command sets the matrix this one is drawn with; it must not be a
    // run that began before the stretch, whose first command is not known here.
    if (readsModelView(commands[index]) && ((rank == 0 && !fresh) || run.firstPinned))
        return false;
    return clearOfGrid(box, rank) || clearOneByOne(box, rank, run.first, index - begin);
}

bool BatchReorder::clearOfGrid(const Box& box, uint32_t rank)
{
    if (m_gridFull)
        return false;
    for (const Large& large : m_large)
        if (large.rank > rank
            && !apart(m_gap, box.minX, box.minY, box.maxX, box.maxY, large.box.minX, large.box.minY, large.box.maxX,
                      large.box.maxY))
            return false;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!cellRange(box, x0, y0, x1, y1))
        return false;
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
            std::size_t slot = cellHash(x, y) & m_cellMask;
            for (int probe = 0;; ++probe, slot = (slot + 1) & m_cellMask) {
                if (probe == kProbes)
                    return false;
                const Cell& cell = m_cells[slot];
                if (cell.stamp != m_stamp)
                    break;
                if (cell.x != x || cell.y != y)
                    continue;
                if (cell.overflow > rank)
                    return false;
                for (uint32_t e = 0; e < cell.count; ++e) {
                    if (cell.rank[e] <= rank)
                        continue;
                    // Boxes a gap apart: no pixel takes fragments from both, so their order cannot show.
                    const Box& other = m_boxes[cell.position[e]];
                    if (!apart(m_gap, box.minX, box.minY, box.maxX, box.maxY, other.minX, other.minY, other.maxX,
                               other.maxY))
                        return false;
                }
                break;
            }
        }
    return true;
}

bool BatchReorder::clearOneByOne(const Box& box, uint32_t rank, std::size_t from, std::size_t index)
{
    // Every command of a later run came after this run's first command.
    int budget = kMaxExactChecks;
    for (std::size_t p = index; p > from;) {
        --p;
        if (m_rank[p] <= rank)
            continue;
        if (--budget < 0)
            return false;
        const Box& other = m_boxes[p];
        // Boxes a gap apart: no pixel takes fragments from both, so their order cannot show.
        if (!other.known || other.pinned
            || !apart(m_gap, box.minX, box.minY, box.maxX, box.maxY, other.minX, other.minY, other.maxX, other.maxY))
            return false;
    }
    return true;
}

void BatchReorder::place(const Box& box, uint32_t rank, uint32_t position)
{
    // Nothing moves into a run before the first, so its commands never stand in the way.
    if (rank == 0 || m_gridFull)
        return;
    if (m_cellSize == 0) {
        // Cells twice the size of the first box: a box of that size touches one to four, and
        // a cell holds few of them.
        const float size = 2 * (std::max(box.maxX - box.minX, box.maxY - box.minY) + m_gap);
        m_cellSize = std::isfinite(size) && size > 0 ? size : m_gap;
    }
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!cellRange(box, x0, y0, x1, y1)) {
        if (m_large.size() < kMaxLarge)
            m_large.push_back({box, rank});
        else
            m_barrier = std::max(m_barrier, rank);
        return;
    }
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
            std::size_t slot = cellHash(x, y) & m_cellMask;
            for (int probe = 0;; ++probe, slot = (slot + 1) & m_cellMask) {
                if (probe == kProbes) {
                    // The grid can no longer say a cell is clear.
                    m_gridFull = true;
                    return;
                }
                Cell& cell = m_cells[slot];
                if (cell.stamp != m_stamp) {
                    cell.x = x;
                    cell.y = y;
                    cell.stamp = m_stamp;
                    cell.overflow = 0;
                    cell.count = 0;
                }
                else if (cell.x != x || cell.y != y)
                    continue;
                if (cell.count < kCellEntries) {
                    cell.rank[cell.count] = rank;
                    cell.position[cell.count] = position;
                    ++cell.count;
                    break;
                }
                // Full: keep the latest runs listed, only the highest rank of the rest.
                uint32_t lowest = 0;
                for (uint32_t e = 1; e < cell.count; ++e)
                    if (cell.rank[e] < cell.rank[lowest])
                        lowest = e;
                if (cell.rank[lowest] < rank) {
                    cell.overflow = std::max(cell.overflow, cell.rank[lowest]);
                    cell.rank[lowest] = rank;
                    cell.position[lowest] = position;
                } else {
                    cell.overflow = std::max(cell.overflow, rank);
                }
                break;
            }
        }
}

bool BatchReorder::cellRange(const Box& box, int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) const
{
    if (m_cellSize <= 0)
        return false;
    // Each box grown by half the gap: boxes a gap apart then touch at most.
    const auto cell = [this](float v) {
        return static_cast<int32_t>(std::floor(std::clamp(v / m_cellSize, -kCellLimit, kCellLimit)));
    };
    // Half-open: boxes that only touch share no cell where their edge is a cell's.
    const auto last = [this](float v) {
        return static_cast<int32_t>(std::ceil(std::clamp(v / m_cellSize, -kCellLimit, kCellLimit))) - 1;
    };
    x0 = cell(box.minX - m_halfGap);
    y0 = cell(box.minY - m_halfGap);
    x1 = std::max(x0, last(box.maxX + m_halfGap));
    y1 = std::max(y0, last(box.maxY + m_halfGap));
    const int64_t cells = (static_cast<int64_t>(x1) - x0 + 1) * (static_cast<int64_t>(y1) - y0 + 1);
    return cells <= kMaxCellsPerBox;
}

BatchReorder::Latest* BatchReorder::findLatest(uint64_t key, bool insert)
{
    const std::size_t mask = kLatest - 1;
    std::size_t slot = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & mask;
    for (int probe = 0; probe < kProbes; ++probe, slot = (slot + 1) & mask) {
        Latest& latest = m_latest[slot];
        if (latest.stamp != m_stamp) {
            if (!insert)
                return nullptr;
            latest = {key, m_stamp, 0};
            return &latest;
        }
        if (latest.key == key)
            return &latest;
    }
    // Too many materials in one stretch: this one is not tracked and does not move.
    return nullptr;
}

BatchReorder::Box BatchReorder::measure(const RenderCommand* command)
{
    Box box{INFINITY, INFINITY, -INFINITY, -INFINITY, false, false};
    const V3F_C4B_T2F* vertices = nullptr;
    std::size_t count = 0;
    if (command->getType() == Kind::QUAD) {
        const auto* quads = static_cast<const QuadCommand*>(command);
        if (quads->getQuads() && quads->getQuadCount() > 0) {
            vertices = reinterpret_cast<const V3F_C4B_T2F*>(quads->getQuads());
            count = static_cast<std::size_t>(quads->getQuadCount()) * 4;
        }
    } else {
        // Every vertex, whether or not the indices reach it: a box too large only keeps a
        // command in place.
        const auto* triangles = static_cast<const TrianglesCommand*>(command);
        if (triangles->getVertices() && triangles->getVertexCount() > 0 && triangles->getIndexCount() > 0) {
            vertices = triangles->getVertices();
            count = static_cast<std::size_t>(triangles->getVertexCount());
        }
    }
    if (count == 0)
        return box;
    // The renderer's own transform into view space, with the z it gives.
    const float* m = modelViewOf(command).m;
    for (std::size_t i = 0; i < count; ++i) {
        const float x = vertices[i].vertices.x, y = vertices[i].vertices.y, z = vertices[i].vertices.z;
        const float vx = x * m[0] + y * m[4] + z * m[8] + m[12];
        const float vy = x * m[1] + y * m[5] + z * m[9] + m[13];
        const float vz = x * m[2] + y * m[6] + z * m[10] + m[14];
        // Off the plane the projection may not keep the shapes apart.
        if (vz != 0 || !std::isfinite(vx) || !std::isfinite(vy))
            return box;
        box.minX = std::min(box.minX, vx);
        box.minY = std::min(box.minY, vy);
        box.maxX = std::max(box.maxX, vx);
        box.maxY = std::max(box.maxY, vy);
    }
    box.known = true;
    return box;
}

} // namespace mica::detail
