#pragma once

#include <string>

#include "core/base/Ref.h"
#include "core/base/Value.h"
#include "core/math/Vec2.h"

namespace mica {

/// An object group of a TMX map: its offset in pixels, properties and objects (one ValueMap each).
class TMXObjectGroup : public Ref {
public:
    const std::string& getGroupName() const { return m_groupName; }
    void setGroupName(const std::string& name) { m_groupName = name; }
    const Vec2& getPositionOffset() const { return m_positionOffset; }
    void setPositionOffset(const Vec2& offset) { m_positionOffset = offset; }
    ValueMap& getProperties() { return m_properties; }
    void setProperties(const ValueMap& properties) { m_properties = properties; }
    ValueVector& getObjects() { return m_objects; }
    void setObjects(const ValueVector& objects) { m_objects = objects; }

    /// A copy of the first object whose name is `objectName`; an empty map when none is.
    ValueMap getObject(const std::string& objectName) const;
    /// A copy of the property; a null value when absent.
    Value getProperty(const std::string& propertyName) const;

private:
    std::string m_groupName;
    Vec2 m_positionOffset;
    ValueMap m_properties;
    ValueVector m_objects;
};

} // namespace mica
