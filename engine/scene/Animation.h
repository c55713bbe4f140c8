#pragma once

#include <string>

#include "core/base/Clonable.h"
#include "core/base/Ref.h"
#include "core/base/Vector.h"
#include "core/math/Geometry.h"
#include "scene/AnimationFrame.h"

namespace mica {

class SpriteFrame;
class Texture2D;

/**
 * @brief A sequence of animation frames with a delay per unit, a loop count and whether the frame
 * shown before it played comes back at the end. Frames are shared by reference with clones.
 */
class Animation : public Ref, public Clonable {
public:
    /// Empty, delay 0, one loop.
    static Animation* create();
    /// One animation frame of one delay unit per sprite frame.
    static Animation* createWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay = 0.0f,
                                             unsigned int loops = 1);
    static Animation* create(const Vector<AnimationFrame*>& arrayOfAnimationFrameNames, float delayPerUnit,
                             unsigned int loops = 1);

    ~Animation() override = default;

    bool init();
    bool initWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay = 0.0f, unsigned int loops = 1);
    bool initWithAnimationFrames(const Vector<AnimationFrame*>& arrayOfAnimationFrames, float delayPerUnit,
                                 unsigned int loops);

    /// Appends a frame of one delay unit.
    void addSpriteFrame(SpriteFrame* frame);
    /// The whole image of the file; nothing (with a log line) when it does not load.
    void addSpriteFrameWithFile(const std::string& filename);
    /// `rect` in points.
    void addSpriteFrameWithTexture(Texture2D* texture, const Rect& rect);

    float getTotalDelayUnits() const { return m_totalDelayUnits; }
    void setDelayPerUnit(float delayPerUnit) { m_delayPerUnit = delayPerUnit; }
    float getDelayPerUnit() const { return m_delayPerUnit; }
    /// Total delay units x delay per unit, in seconds.
    float getDuration() const { return m_totalDelayUnits * m_delayPerUnit; }
    const Vector<AnimationFrame*>& getFrames() const { return m_frames; }
    void setFrames(const Vector<AnimationFrame*>& frames) { m_frames = frames; }
    bool getRestoreOriginalFrame() const { return m_restoreOriginalFrame; }
    void setRestoreOriginalFrame(bool restoreOriginalFrame) { m_restoreOriginalFrame = restoreOriginalFrame; }
    unsigned int getLoops() const { return m_loops; }
    void setLoops(unsigned int loops) { m_loops = loops; }

    /// A new autoreleased animation sharing the same animation frames.
    Animation* clone() const override;

protected:
    Animation() = default;

    float m_totalDelayUnits{0};
    float m_delayPerUnit{0};
    Vector<AnimationFrame*> m_frames;
    bool m_restoreOriginalFrame{false};
    unsigned int m_loops{1};
};

} // namespace mica
