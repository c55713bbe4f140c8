#include "renderer/detail/BatchReorder.h"

#include <algorithm>
#include <cmath>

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

// Whether the renderer draws b in the same run as a when they follow each other.
bool sameRun(const RenderCommand* a, const RenderCommand* b)
{
    const Kind kind = a->getType();
    if (kind != b->getType())
        return false;
    const uint32_t material = materialOf(a, kind);
    return material != 0 && material == materialOf(b, kind);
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
    // Below 0 until asked; 0 when nothing in this stretch may move.
    float gap = -1;
    std::size_t index = begin + 1;
    for (; index < end; ++index) {
        if (material != 0) {
            index = kind == Kind::QUAD ? skipRun<QuadCommand>(commands, index, end, kind, material)
                                       : skipRun<TrianglesCommand>(commands, index, end, kind, material);
            if (index == end)
                break;
        }
        const RenderCommand* command = commands[index];
        Kind nextKind = command->getType();
        if (!isBatchable(nextKind))
            break;
        uint32_t nextMaterial = materialOf(command, nextKind);
        if (nextMaterial != 0 && gap != 0) {
            if (gap < 0) {
                const float asked = minimumGap();
                gap = asked > 0 && std::isfinite(asked) ? asked : 0;
                if (gap > 0 && ++m_stamp == 0) {
                    // Every slot could look current again: forget them all.
                    m_slots = {};
                    m_stamp = 1;
                }
            }
            if (gap > 0 && tryMove(commands, begin, index, end, fresh, gap)) {
                // What is at this index now is the command that was before the moved one.
                command = commands[index];
                nextKind = command->getType();
                nextMaterial = materialOf(command, nextKind);
            }
        }
        kind = nextKind;
        material = nextMaterial;
    }
    return index;
}

bool BatchReorder::tryMove(RenderCommand** commands, std::size_t begin, std::size_t index, std::size_t end, bool fresh,
                           float gap)
{
    RenderCommand* moving = commands[index];
    // The last command keeps its place: what follows the stretch (after a group, in the next
    // list of the queue) may join its run.
    if (index + 1 >= end || !isBatchable(commands[index + 1]->getType()))
        return false;
    // The command after this one gets a new neighbour.
    if (isPinned(commands[index + 1]))
        return false;
    const Box box = boxAt(commands, index);
    if (!box.known || box.pinned)
        return false;

    int budget = kMaxLookBack;
    std::size_t target = index;
    for (std::size_t p = index; p > begin;) {
        --p;
        if (--budget < 0)
            return false;
        const RenderCommand* earlier = commands[p];
        if (sameRun(earlier, moving)) {
            target = p;
            break;
        }
        const Box& other = boxAt(commands, p);
        // Boxes a gap apart: no pixel takes fragments from both, so their order cannot show.
        const bool apart = box.maxX + gap <= other.minX || other.maxX + gap <= box.minX
                           || box.maxY + gap <= other.minY || other.maxY + gap <= box.minY;
        if (!other.known || other.pinned || !apart)
            return false;
    }
    if (target == index || isPinned(commands[target]))
        return false;
    if (readsModelView(moving)) {
        // The joined run's first command sets the matrix this one is drawn with; it must not be
        // a run that began before the stretch, whose first command is not known here.
        std::size_t first = target;
        while (first > begin && sameRun(commands[first - 1], moving)) {
            --first;
            if (--budget < 0)
                return false;
        }
        if ((first == begin && !fresh) || isPinned(commands[first]))
            return false;
    }

    const Slot slot = m_slots[index % kSlots];
    for (std::size_t p = index; p > target + 1; --p) {
        commands[p] = commands[p - 1];
        m_slots[p % kSlots] = m_slots[(p - 1) % kSlots];
    }
    commands[target + 1] = moving;
    m_slots[(target + 1) % kSlots] = slot;
    return true;
}

const BatchReorder::Box& BatchReorder::boxAt(RenderCommand* const* commands, std::size_t position)
{
    Slot& slot = m_slots[position % kSlots];
    const RenderCommand* command = commands[position];
    if (slot.stamp == m_stamp && slot.command == command)
        return slot.box;
    slot.command = command;
    slot.stamp = m_stamp;
    slot.box = measure(command);
    slot.box.pinned = isPinned(command);
    return slot.box;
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
