/*
 * Keeps an array of textured, coloured quads in memory together with the indices that draw them,
 * and mirrors both into GL buffers. Edits change only the memory copy, and most of them mark a
 * range of quads as dirty; the next draw sends that range to the vertex buffer and then issues the
 * indexed draws. The buffers are created by the first draw with something to show, at the size of
 * the capacity, so a change of capacity uploads them anew. Quads can also be sent with their
 * colours weighed by alpha, and a flag remembers which form the buffer holds. Init has to succeed
 * before quads are written or drawn.
 */
#include "renderer/TextureAtlas.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/base/Log.h"
#include "core/base/Settings.h"
#include "core/base/StringFormat.h"
#include "core/frame/Director.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"

namespace mica {
namespace {

constexpr size_t kQuadSize = sizeof(V3F_C4B_T2F_Quad);
constexpr size_t kIndicesPerQuad = 6;

GLsizeiptr bytesOf(ssize_t count, size_t size) { return static_cast<GLsizeiptr>(static_cast<size_t>(count) * size); }

// Capacities whose byte sizes would not fit a buffer size are refused like a failed allocation.
bool fitsInMemory(ssize_t capacity)
{
    // Dividing the limit avoids the overflow that multiplying the capacity could cause. Checking
    // the quads covers the indices too, which need only 6 * 2 = 12 bytes per quad.
    return capacity <= std::numeric_limits<GLsizeiptr>::max() / static_cast<GLsizeiptr>(kQuadSize);
}

// The limit itself is accepted, and so is 0. The caller's name goes into the log line only.
bool allowedCapacity(ssize_t capacity, ssize_t limit, const char* caller)
{
    if (capacity < 0) {
        log("TextureAtlas::%s: a negative capacity (%ld)", caller, static_cast<long>(capacity));
        return false;
    }
    if (capacity > limit) {
        log("TextureAtlas::%s: %ld quads are more than %ld (setting \"%s\")", caller, static_cast<long>(capacity),
            static_cast<long>(limit), TextureAtlas::kMaxQuadsSetting);
        return false;
    }
    return true;
}

} // namespace

ssize_t TextureAtlas::maxQuads()
{
    // A negative setting counts as 0.
    return std::max(0, Settings::getInstance()->getInt(kMaxQuadsSetting, static_cast<int>(kDefaultMaxQuads)));
}

TextureAtlas::TextureAtlas() = default;

TextureAtlas::~TextureAtlas()
{
    freeArrays();
    if (m_texture)
        m_texture->release();
}

void TextureAtlas::freeArrays()
{
    // A quad command queued by the atlas's node may still read the quads.
    detail::freeAfterRender(this, m_quads);
    std::free(m_indices);
    // With both pointers cleared, a second call, such as the destructor's after a failed init,
    // does not free the same block twice.
    m_quads = nullptr;
    m_indices = nullptr;
}

bool TextureAtlas::initWithTexture(Texture2D* texture, ssize_t capacity)
{
    // A refusal leaves an empty atlas without texture or arrays, even if it held quads before.
    if (!allowedCapacity(capacity, getMaxQuads(), "initWithTexture")) {
        freeArrays();
        setTexture(nullptr);
        m_totalQuads = 0;
        m_capacity = 0;
        return false;
    }
    m_totalQuads = 0;
    m_capacity = capacity;
    setTexture(texture);

    freeArrays();
    if (fitsInMemory(capacity)) {
        // The zeroed memory means that quads nobody has written yet hold zeros and not leftovers
        // of the heap.
        m_quads = static_cast<V3F_C4B_T2F_Quad*>(std::calloc(static_cast<size_t>(m_capacity), kQuadSize));
        m_indices = static_cast<GLushort*>(
            std::calloc(static_cast<size_t>(m_capacity) * kIndicesPerQuad, sizeof(GLushort)));
    }
    // calloc may return null for a size of zero, so null is a failure only when quads were asked
    // for. A capacity that does not fit in memory also ends here, since both pointers are still
    // null from freeArrays.
    if (capacity > 0 && (!m_quads || !m_indices)) {
        freeArrays();
        setTexture(nullptr);
        m_capacity = 0;
        return false;
    }

    setupIndices();
    // The GL buffers are made with the first draw: atlases whose quads are queued to the
    // renderer instead (a label's letters) never need them.
    if (m_buffers.isCreated())
        mapBuffers();
    setDirty(true);
    return true;
}

void TextureAtlas::setupIndices() { fillQuadIndices(m_indices, static_cast<size_t>(m_capacity)); }

// Sends the arrays at full capacity, not just the quads in use, so the buffers have room for every
// index the atlas accepts.
void TextureAtlas::mapBuffers()
{
    m_buffers.upload(m_quads, bytesOf(m_capacity, kQuadSize), m_indices,
                     bytesOf(m_capacity, kIndicesPerQuad * sizeof(GLushort)));
}

void TextureAtlas::updateQuad(const V3F_C4B_T2F_Quad* quad, ssize_t index)
{
    assert(quad && index >= 0 && index < m_capacity && "TextureAtlas::updateQuad: index out of range");
    // Also in release builds: past the capacity the write would land on the heap.
    if (!quad || index < 0 || index >= m_capacity)
        return;
    // Writing at or past the count in use raises it to index + 1; a lower index leaves it alone.
    m_totalQuads = std::max(index + 1, m_totalQuads);
    m_quads[index] = *quad;
    setDirtyRange(index, index + 1);
}

void TextureAtlas::insertQuad(const V3F_C4B_T2F_Quad* quad, ssize_t index)
{
    assert(quad && index >= 0 && index <= m_totalQuads && "TextureAtlas::insertQuad: index out of range");
    assert(m_totalQuads < m_capacity && "TextureAtlas::insertQuad: the atlas is full");
    ++m_totalQuads;
    // The count has already grown here, so this is the number of quads from the insertion point
    // on. With 5 quads and index 2 it is 6 - 1 - 2 = 3: quads 2 to 4 move to 3 to 5, and 2 to 5
    // become dirty.
    const ssize_t after = m_totalQuads - 1 - index;
    if (after > 0)
        std::memmove(&m_quads[index + 1], &m_quads[index], static_cast<size_t>(after) * kQuadSize);
    m_quads[index] = *quad;
    setDirtyRange(index, m_totalQuads);
}

void TextureAtlas::removeQuadAtIndex(ssize_t index)
{
    assert(index >= 0 && index < m_totalQuads && "TextureAtlas::removeQuadAtIndex: index out of range");
    const ssize_t after = m_totalQuads - 1 - index;
    if (after > 0)
        std::memmove(&m_quads[index], &m_quads[index + 1], static_cast<size_t>(after) * kQuadSize);
    --m_totalQuads;
    // With 5 quads and index 1, quads 2 to 4 have moved down to 1 to 3, and those are sent again.
    // Removing the last quad gives an empty range, which marks nothing.
    setDirtyRange(index, m_totalQuads);
}

void TextureAtlas::removeQuadsAtIndex(ssize_t index, ssize_t amount)
{
    assert(index >= 0 && amount >= 0 && index + amount <= m_totalQuads
           && "TextureAtlas::removeQuadsAtIndex: run out of range");
    // Has to be computed before the count drops. Removing 3 of 10 quads at index 2 leaves 10 - 5 =
    // 5 behind the gap; they land at 2 to 6.
    const ssize_t after = m_totalQuads - (index + amount);
    m_totalQuads -= amount;
    if (after > 0)
        std::memmove(&m_quads[index], &m_quads[index + amount], static_cast<size_t>(after) * kQuadSize);
    setDirtyRange(index, m_totalQuads);
}

// The arrays and their capacity stay, so the atlas can be refilled without allocating.
void TextureAtlas::removeAllQuads() { m_totalQuads = 0; }

bool TextureAtlas::resizeCapacity(ssize_t newCapacity)
{
    if (newCapacity == m_capacity)
        return true;
    // Refused before anything changes: the quads in use stay where they are.
    if (fitsInMemory(newCapacity) && !allowedCapacity(newCapacity, getMaxQuads(), "resizeCapacity"))
        return false;
    const ssize_t oldCapacity = m_capacity;
    m_totalQuads = std::min(m_totalQuads, newCapacity);
    m_capacity = newCapacity;
    if (!fitsInMemory(newCapacity)) {
        freeArrays();
        m_totalQuads = 0;
        m_capacity = 0;
        return false;
    }

    const size_t quadBytes = static_cast<size_t>(newCapacity) * kQuadSize;
    const size_t indexBytes = static_cast<size_t>(newCapacity) * kIndicesPerQuad * sizeof(GLushort);
    // realloc keeps the old block on failure, so the old arrays are freed below either way. Quads
    // that a queued command still reads get a new block; the old one goes after the render.
    V3F_C4B_T2F_Quad* quads = nullptr;
    if (detail::mayBeReadByQueued(this)) {
        quads = static_cast<V3F_C4B_T2F_Quad*>(std::malloc(std::max<size_t>(quadBytes, 1)));
        if (quads && m_quads) {
            std::memcpy(static_cast<void*>(quads), m_quads,
                        static_cast<size_t>(std::min(oldCapacity, newCapacity)) * kQuadSize);
            detail::freeAfterRender(this, m_quads);
        }
    } else {
        // At least one byte is requested because realloc with size 0 may return null, which would
        // look like a failure when shrinking to nothing.
        quads = static_cast<V3F_C4B_T2F_Quad*>(std::realloc(m_quads, std::max<size_t>(quadBytes, 1)));
    }
    if (quads)
        m_quads = quads;
    auto* indices = static_cast<GLushort*>(std::realloc(m_indices, std::max<size_t>(indexBytes, 1)));
    if (indices)
        m_indices = indices;
    if (!quads || !indices) {
        freeArrays();
        m_totalQuads = 0;
        m_capacity = 0;
        return false;
    }
    if (newCapacity > oldCapacity) {
        // The grown part of either kind of block is uninitialised, so it is cleared to match what
        // init gives.
        std::fill(m_quads + oldCapacity, m_quads + newCapacity, V3F_C4B_T2F_Quad{});
        std::memset(&m_indices[static_cast<size_t>(oldCapacity) * kIndicesPerQuad], 0,
                    static_cast<size_t>(newCapacity - oldCapacity) * kIndicesPerQuad * sizeof(GLushort));
    }

    setupIndices();
    if (m_buffers.isCreated())
        mapBuffers();
    setDirty(true);
    return true;
}

// A negative amount takes quads out of use at the end; nothing needs sending for that.
void TextureAtlas::increaseTotalQuadsWith(ssize_t amount)
{
    assert(m_totalQuads + amount >= 0 && m_totalQuads + amount <= m_capacity
           && "TextureAtlas::increaseTotalQuadsWith: beyond the capacity");
    // The quads coming into use were not sent while they were not drawn.
    if (amount > 0)
        setDirtyRange(m_totalQuads, m_totalQuads + amount);
    m_totalQuads += amount;
}

void TextureAtlas::moveQuadsFromIndex(ssize_t oldIndex, ssize_t amount, ssize_t newIndex)
{
    assert(amount >= 0 && newIndex >= 0 && newIndex + amount <= m_totalQuads
           && "TextureAtlas::moveQuadsFromIndex: destination out of range");
    assert(oldIndex >= 0 && oldIndex < m_totalQuads && "TextureAtlas::moveQuadsFromIndex: source out of range");
    if (oldIndex == newIndex)
        return;
    const size_t runBytes = static_cast<size_t>(amount) * kQuadSize;
    auto* run = static_cast<V3F_C4B_T2F_Quad*>(std::malloc(std::max<size_t>(runBytes, 1)));
    if (!run)
        return;
    std::memcpy(run, &m_quads[oldIndex], runBytes);
    // The new index is where the run starts after the move. Moving 2 quads from 1 to 5 slides
    // quads 3 to 6 down to 1 to 4, then puts the run at 5 and 6. Moving them from 5 to 1 slides
    // quads 1 to 4 up to 3 to 6. Either way only quads 1 to 6 change.
    if (newIndex > oldIndex) {
        std::memmove(&m_quads[oldIndex], &m_quads[oldIndex + amount],
                     static_cast<size_t>(newIndex - oldIndex) * kQuadSize);
    } else {
        std::memmove(&m_quads[newIndex + amount], &m_quads[newIndex],
                     static_cast<size_t>(oldIndex - newIndex) * kQuadSize);
    }
    std::memcpy(&m_quads[newIndex], run, runBytes);
    std::free(run);
    setDirtyRange(std::min(oldIndex, newIndex), std::max(oldIndex, newIndex) + amount);
}

void TextureAtlas::moveQuadsFromIndex(ssize_t index, ssize_t newIndex)
{
    // The tail keeps its length, so its end is checked against the capacity: with 10 in use,
    // moving index 4 to 7 fills up to quad 12 and needs a capacity of 13. The count in use stays
    // as it is.
    assert(index >= 0 && index <= m_totalQuads && newIndex >= 0
           && newIndex + (m_totalQuads - index) <= m_capacity && "TextureAtlas::moveQuadsFromIndex: out of range");
    if (index == newIndex)
        return;
    std::memmove(&m_quads[newIndex], &m_quads[index], static_cast<size_t>(m_totalQuads - index) * kQuadSize);
}

void TextureAtlas::fillWithEmptyQuadsFromIndex(ssize_t index, ssize_t amount)
{
    assert(index >= 0 && amount >= 0 && index + amount <= m_capacity
           && "TextureAtlas::fillWithEmptyQuadsFromIndex: out of range");
    std::fill(m_quads + index, m_quads + index + amount, V3F_C4B_T2F_Quad{});
}

void TextureAtlas::drawQuads() { drawNumberOfQuads(m_totalQuads, 0); }

void TextureAtlas::drawQuadsWeighedByAlpha()
{
    if (m_totalQuads <= 0)
        return;
    // The buffer keeps the weighed colours until the quads change or a plain draw sends their
    // own: a batch that stands still is weighed and sent once, a change weighs what it touched.
    if (!m_sentWeighed || !m_buffers.isCreated())
        setDirtyRange(0, m_totalQuads);
    const ssize_t first = std::min(m_dirtyFirst, m_totalQuads);
    const ssize_t end = std::min(m_dirtyEnd, m_totalQuads);
    // Weighed in place for the upload and put back: whoever wrote the quads reads them as written.
    auto* vertices = reinterpret_cast<V3F_C4B_T2F*>(m_quads + std::max<ssize_t>(first, 0));
    // Each quad has four vertices, so dirty quads 3 and 4 give 8 colours to save, weigh and
    // restore.
    const auto vertexCount = first < end ? static_cast<std::size_t>(end - first) * 4 : 0;
    m_unweighedColours.resize(vertexCount);
    for (std::size_t i = 0; i < vertexCount; ++i)
        m_unweighedColours[i] = vertices[i].colors;
    detail::weighColoursByAlpha(vertices, vertexCount);
    // Goes past drawNumberOfQuads, which would take the flag from the last weighed draw as a
    // reason to mark every quad dirty again.
    drawQuadRuns(m_totalQuads, 0);
    for (std::size_t i = 0; i < vertexCount; ++i)
        vertices[i].colors = m_unweighedColours[i];
    m_sentWeighed = true;
}

void TextureAtlas::drawNumberOfQuads(ssize_t count, ssize_t start)
{
    // The buffer holds weighed colours, so every quad in use is sent again as written. A draw of
    // nothing sends nothing, so the flag then stays.
    if (m_sentWeighed && count > 0) {
        m_sentWeighed = false;
        setDirtyRange(0, m_totalQuads);
    }
    drawQuadRuns(count, start);
}

void TextureAtlas::drawQuadRuns(ssize_t count, ssize_t start)
{
    assert(count >= 0 && start >= 0 && start + count <= m_capacity
           && "TextureAtlas::drawNumberOfQuads: run out of range");
    if (count <= 0)
        return;
    if (!m_buffers.isCreated()) {
        m_buffers.create(m_quads, bytesOf(m_capacity, kQuadSize), m_indices,
                         bytesOf(m_capacity, kIndicesPerQuad * sizeof(GLushort)));
        // Creation has just uploaded the whole arrays, so no range is left to send.
        setDirty(false);
    }
    GL::bindTexture2DN(0, m_texture ? m_texture->getName() : 0);

    if (m_buffers.usesVAO()) {
        if (isDirty()) {
            // The upload needs only the array buffer binding, which is not part of a VAO's state,
            // so the VAO can be bound afterwards.
            GL::bindArrayBuffer(m_buffers.vertexBuffer());
            uploadDirtyQuads();
        }
        GL::bindVAO(m_buffers.vao());
    } else {
        GL::bindArrayBuffer(m_buffers.vertexBuffer());
        if (isDirty())
            uploadDirtyQuads();
        GL::enableVertexAttribs(7);
        BatchBuffers::setVertexAttribPointers();
        GL::bindElementArrayBuffer(m_buffers.indexBuffer());
    }

    Renderer* renderer = Director::getInstance()->getRenderer();
    ssize_t first = start;
    const ssize_t end = start + count;
    while (first < end) {
        // One draw per run of quads that the 16-bit indices reach from the run's base.
        const ssize_t base = first / kMaxQuadsPerDraw * kMaxQuadsPerDraw;
        // The run stops at the next multiple of kMaxQuadsPerDraw. Drawing 5 quads more than that
        // from 0 takes two draws, the second with 5 quads and the vertex pointers moved to its
        // base.
        const ssize_t runCount = std::min(end, base + kMaxQuadsPerDraw) - first;
        if (base > 0) {
            // glVertexAttribPointer records the buffer bound at that moment, and binding a VAO
            // does not bind it. The reset after the loop relies on this binding as well.
            GL::bindArrayBuffer(m_buffers.vertexBuffer());
            BatchBuffers::setVertexAttribPointers(static_cast<uintptr_t>(base) * kQuadSize);
        }
        // The offset counts from the start of the index buffer, not from the base: quad 10 begins
        // at byte 10 * 6 * 2 = 120. The indices stored there therefore have to be relative to the
        // run's base.
        glCheck(glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(runCount * kIndicesPerQuad), GL_UNSIGNED_SHORT,
                               reinterpret_cast<const GLvoid*>(static_cast<uintptr_t>(first) * kIndicesPerQuad
                                                               * sizeof(GLushort))));
        if (renderer)
            renderer->countDrawCall(static_cast<int64_t>(runCount * kIndicesPerQuad));
        first += runCount;
    }

    // The VAO keeps its pointers: put back those of the first run.
    if (m_buffers.usesVAO() && end > kMaxQuadsPerDraw)
        BatchBuffers::setVertexAttribPointers();
}

// The vertex buffer must already be bound as the array buffer.
void TextureAtlas::uploadDirtyQuads()
{
    // Into the storage the buffer has: fresh storage of an atlas's size each frame costs the
    // driver its pages again, and a big atlas changed in one quad would send every quad.
    const ssize_t first = std::min(m_dirtyFirst, m_totalQuads);
    // A dirty range of 2 up to 10 with 6 quads in use sends quads 2 to 5.
    const ssize_t end = std::min(m_dirtyEnd, m_totalQuads);
    if (first < end)
        glCheck(glBufferSubData(GL_ARRAY_BUFFER, bytesOf(first, kQuadSize), bytesOf(end - first, kQuadSize),
                                &m_quads[first]));
    // Quads past those in use are marked again when they come into use.
    setDirty(false);
}

// The end is exclusive. A single range is kept, so marks far apart also cover what lies between:
// quad 2 and then quad 90 send 2 to 90.
void TextureAtlas::setDirtyRange(ssize_t first, ssize_t end)
{
    first = std::max<ssize_t>(first, 0);
    end = std::min(end, m_capacity);
    if (first >= end)
        return;
    if (isDirty()) {
        m_dirtyFirst = std::min(m_dirtyFirst, first);
        m_dirtyEnd = std::max(m_dirtyEnd, end);
    } else {
        m_dirtyFirst = first;
        m_dirtyEnd = end;
    }
}

V3F_C4B_T2F_Quad* TextureAtlas::getQuads()
{
    // The caller may write anywhere through the pointer, so everything counts as changed. Writes
    // made through it after a later draw are not noticed, and an init or resize can replace the
    // block it points to.
    setDirty(true);
    return m_quads;
}

void TextureAtlas::setTexture(Texture2D* texture)
{
    // Retaining first keeps the texture alive when the same one is set again and the atlas holds
    // its last reference.
    if (texture)
        texture->retain();
    if (m_texture)
        m_texture->release();
    m_texture = texture;
}

std::string TextureAtlas::getDescription() const
{
    return StringUtils::format("<TextureAtlas | totalQuads = %d>", static_cast<int>(m_totalQuads));
}

} // namespace mica
