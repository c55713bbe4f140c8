/*
 * Ties together what the bone needs to show one display. The setters share one helper that swaps
 * the counted reference, while the getters return plain pointers that stay valid only while the
 * entry holds them.
 */
#pragma once

#include "core/base/Ref.h"
#include "editor-support/studio/armature/ColliderDetector.h"
#include "editor-support/studio/armature/Datas.h"
#include "scene/Node.h"

namespace studio {

/// One entry of a bone's display list: its node (null when none could be made), its data and
/// its optional collider detector, each retained.
class DecorativeDisplay : public mica::Ref {
public:
    static DecorativeDisplay* create();
    DecorativeDisplay() = default;
    ~DecorativeDisplay() override;
    DecorativeDisplay(const DecorativeDisplay&) = delete;
    DecorativeDisplay& operator=(const DecorativeDisplay&) = delete;

    virtual bool init() { return true; }
    virtual void setDisplay(mica::Node* display) { assign(m_display, display); }
    virtual mica::Node* getDisplay() const { return m_display; }
    virtual void setDisplayData(DisplayData* data) { assign(m_displayData, data); }
    virtual DisplayData* getDisplayData() const { return m_displayData; }
    virtual void setColliderDetector(ColliderDetector* detector) { assign(m_colliderDetector, detector); }
    virtual ColliderDetector* getColliderDetector() const { return m_colliderDetector; }

private:
    // The new value is retained before the old one is released. Setting the same object again
    // takes its count from 1 to 2 and back to 1; in the other order it would reach 0 and be
    // destroyed while still wanted. Null is allowed and just empties the field.
    template <typename T>
    static void assign(T*& field, T* value)
    {
        if (value)
            value->retain();
        if (field)
            field->release();
        field = value;
    }

    mica::Node* m_display{nullptr};
    DisplayData* m_displayData{nullptr};
    ColliderDetector* m_colliderDetector{nullptr};
};

} // namespace studio
