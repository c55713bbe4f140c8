#pragma once

#include <GLES2/gl2.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "core/base/Ref.h"
#include "core/base/Types.h"
#include "renderer/BatchBuffers.h"

namespace mica {

class Texture2D;

/**
 * @brief Textured quads that share one texture, with their index array and GL buffers; any run of
 * them is drawn with one indexed draw call (an atlas beyond 16,384 quads, the reach of 16-bit
 * indices, in runs of at most that many).
 *
 * Quads in use are those from 0 to `getTotalQuads()`. Index and capacity arguments must stay
 * inside the atlas (asserted). The caller sets program, uniforms and blending before drawing.
 * Made usable by `initWithTexture`. Main thread only, with the GL context current.
 */
class TextureAtlas : public Ref {
public:
    /// Quads whose vertices 16-bit indices reach; larger atlases are drawn in runs of this many.
    static constexpr ssize_t kMaxQuadsPerDraw = 16384;

    TextureAtlas();
    ~TextureAtlas() override;

    /// Quads one atlas may hold (the setting "atlas.max_quads"): capacities past it are refused.
    static constexpr const char* kMaxQuadsSetting = "atlas.max_quads";
    static constexpr ssize_t kDefaultMaxQuads = 524288;
    static ssize_t maxQuads();
    /// This atlas's own cap, for an owner that another setting bounds (a tile-map layer):
    /// negative follows `maxQuads()`, the default.
    void setMaxQuads(ssize_t quads) { m_maxQuads = quads; }
    ssize_t getMaxQuads() const { return m_maxQuads >= 0 ? m_maxQuads : maxQuads(); }

    /// Retains the texture, allocates `capacity` zeroed quads with their indices and builds the
    /// GL buffers. False (and an empty atlas) when the memory cannot be had, or with a log line
    /// when the capacity is negative or past `getMaxQuads()`.
    bool initWithTexture(Texture2D* texture, ssize_t capacity);

    /// Copies the quad to `index` (below the capacity); the quads in use reach at least it.
    void updateQuad(const V3F_C4B_T2F_Quad* quad, ssize_t index);
    /// Inserts the quad at `index` (at most the quads in use), moving the later quads up; needs room.
    void insertQuad(const V3F_C4B_T2F_Quad* quad, ssize_t index);
    void removeQuadAtIndex(ssize_t index);
    void removeQuadsAtIndex(ssize_t index, ssize_t amount);
    /// No quad in use any more; the buffers are left as they are.
    void removeAllQuads();
    /// Reallocates to exactly `newCapacity` quads, keeping those that fit. False (and an empty
    /// atlas of capacity 0) when the memory cannot be had; false with a log line, the atlas
    /// unchanged, when the capacity is negative or past `getMaxQuads()`.
    bool resizeCapacity(ssize_t newCapacity);
    /// Counts `amount` more quads as in use, without touching them; the next draw sends them.
    void increaseTotalQuadsWith(ssize_t amount);
    /// Moves the run [oldIndex, oldIndex + amount) to start at `newIndex`, shifting the quads between.
    void moveQuadsFromIndex(ssize_t oldIndex, ssize_t amount, ssize_t newIndex);
    /// Copies the quads from `index` to the end of those in use so that they start at `newIndex`.
    void moveQuadsFromIndex(ssize_t index, ssize_t newIndex);
    void fillWithEmptyQuadsFromIndex(ssize_t index, ssize_t amount);

    /// Draws every quad in use.
    void drawQuads();
    /// Draws every quad in use with its colours weighed by their alpha; the quads keep theirs. The
    /// buffer keeps the weighed colours: only changed quads are sent again, all of them after a
    /// plain draw.
    void drawQuadsWeighedByAlpha();
    /// Draws `count` quads from `start`, uploading the quads first when they changed.
    void drawNumberOfQuads(ssize_t count, ssize_t start = 0);

    /// The quad array, which the caller may write to: the next draw uploads all of it again.
    V3F_C4B_T2F_Quad* getQuads();
    /// The quad array for reading only: nothing is uploaded for it.
    const V3F_C4B_T2F_Quad* getQuadsForReading() const { return m_quads; }
    /// Marks the quads [first, end) as changed: the next draw uploads them with the rest that changed.
    void setDirtyRange(ssize_t first, ssize_t end);
    ssize_t getTotalQuads() const { return m_totalQuads; }
    ssize_t getCapacity() const { return m_capacity; }
    Texture2D* getTexture() const { return m_texture; }
    /// Retains the new texture and releases the old one.
    void setTexture(Texture2D* texture);
    bool isDirty() const { return m_dirtyFirst < m_dirtyEnd; }
    /// True: every quad is uploaded again with the next draw; false: none is.
    void setDirty(bool dirty)
    {
        m_dirtyFirst = 0;
        m_dirtyEnd = dirty ? m_capacity : 0;
    }

    virtual std::string getDescription() const;

private:
    void setupIndices();
    void mapBuffers();
    void freeArrays();
    /// Sends the changed quads that are in use, into the buffer's storage.
    void uploadDirtyQuads();
    /// Draws `count` quads from `start` with what the buffer holds once the changed quads are sent.
    void drawQuadRuns(ssize_t count, ssize_t start);

    GLushort* m_indices{nullptr};
    BatchBuffers m_buffers;
    // The quads changed since the last upload: only they are sent, into the buffer's storage.
    ssize_t m_dirtyFirst{0};
    ssize_t m_dirtyEnd{0};
    ssize_t m_totalQuads{0};
    ssize_t m_capacity{0};
    ssize_t m_maxQuads{-1};
    Texture2D* m_texture{nullptr};
    V3F_C4B_T2F_Quad* m_quads{nullptr};
    // The quads' own colours while a weighed draw is under way.
    std::vector<Color4B> m_unweighedColours;
    // The buffer holds the quads' colours weighed by their alpha, not as written.
    bool m_sentWeighed{false};
};

} // namespace mica
