#pragma once

#include <string>

#include "core/base/Ref.h"
#include "core/base/Vector.h"
#include "editor-support/builder/MCBKeyframe.h"

namespace builder {

/**
 * @brief The keyframes of one animated property of one node in one timeline, or the keyframes of
 * a timeline's callback or sound channel (which have no name).
 *
 * Keyframes are kept in ascending time order, as documents list them, and retained.
 */
class MCBSequenceProperty : public mica::Ref {
public:
    MCBSequenceProperty();

    /// Always true.
    bool init();

    const char* getName() const { return m_name.c_str(); }
    void setName(const char* name) { m_name = name ? name : ""; }

    /// The property's type number in the document; kept for the reader.
    int getType() const { return m_type; }
    void setType(int type) { m_type = type; }

    mica::Vector<MCBKeyframe*>& getKeyframes() { return m_keyframes; }

private:
    std::string m_name;
    int m_type{0};
    mica::Vector<MCBKeyframe*> m_keyframes;
};

} // namespace builder
