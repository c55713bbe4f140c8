/*
 * Finds objects by scanning in list order and properties by key, and returns copies, so callers
 * never hold references into the group.
 */
#include "effects/TMXObjectGroup.h"

namespace mica {

ValueMap TMXObjectGroup::getObject(const std::string& objectName) const
{
    for (const Value& object : m_objects) {
        // Entries that are no map are skipped before asValueMap is called on them.
        if (object.getType() != Value::Type::MAP)
            continue;
        const ValueMap& map = object.asValueMap();
        auto name = map.find("name");
        if (name != map.end() && name->second.asString() == objectName)
            return map;
    }
    return ValueMap();
}

Value TMXObjectGroup::getProperty(const std::string& propertyName) const
{
    auto it = m_properties.find(propertyName);
    return it == m_properties.end() ? Value() : it->second;
}

} // namespace mica
