#pragma once

#include <string>

#include "core/base/Ref.h"
#include "editor-support/builder/MCBSequenceProperty.h"

namespace builder {

/**
 * @brief One named timeline of a scene-builder document: its length, its id, the id of the
 * timeline that follows it (-1 for none) and its callback and sound channels (retained, may be
 * null).
 */
class MCBSequence : public mica::Ref {
public:
    MCBSequence() = default;
    ~MCBSequence() override;

    float getDuration() const { return m_duration; }
    void setDuration(float duration) { m_duration = duration; }

    /// Valid while the sequence lives and keeps this name.
    const char* getName() const { return m_name.c_str(); }
    void setName(const char* name) { m_name = name ? name : ""; }

    int getSequenceId() const { return m_sequenceId; }
    void setSequenceId(int id) { m_sequenceId = id; }

    /// 0 until set; -1 means no timeline follows.
    int getChainedSequenceId() const { return m_chainedSequenceId; }
    void setChainedSequenceId(int id) { m_chainedSequenceId = id; }

    MCBSequenceProperty* getCallbackChannel() const { return m_callbackChannel; }
    void setCallbackChannel(MCBSequenceProperty* channel);

    MCBSequenceProperty* getSoundChannel() const { return m_soundChannel; }
    void setSoundChannel(MCBSequenceProperty* channel);

private:
    float m_duration{0};
    std::string m_name;
    int m_sequenceId{0};
    int m_chainedSequenceId{0};
    MCBSequenceProperty* m_callbackChannel{nullptr};
    MCBSequenceProperty* m_soundChannel{nullptr};
};

} // namespace builder
