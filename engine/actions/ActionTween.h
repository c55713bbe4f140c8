#pragma once

#include <string>

#include "actions/ActionInterval.h"

namespace mica {

/// Something whose values an `ActionTween` can animate, each named by a key.
class ActionTweenDelegate {
public:
    virtual ~ActionTweenDelegate() = default;
    virtual void updateTweenAction(float value, const std::string& key) = 0;
};

/**
 * @brief Animates one named value of its target from one number to another.
 *
 * The target must implement `ActionTweenDelegate`; any other target receives nothing.
 */
class ActionTween : public ActionInterval {
public:
    static ActionTween* create(float duration, const std::string& key, float from, float to);
    bool initWithDuration(float duration, const std::string& key, float from, float to);

    const std::string& getKey() const { return m_key; }
    float getFrom() const { return m_from; }
    float getTo() const { return m_to; }

    ActionTween* clone() const override;
    /// The same key and duration from `to` back to `from`.
    ActionTween* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    ActionTween() = default;

    std::string m_key;
    float m_from{0};
    float m_to{0};
    float m_delta{0};
};

} // namespace mica
