#pragma once

#include <string>

#include <lua.hpp>
#include <rapidjson/document.h>

#include "core/base/Ref.h"

namespace studio {

/**
 * @brief A widget class supplied by a script for editor UI layouts: a class name, a Lua function
 * that creates the widget and one that applies the widget's "customProperty" document.
 *
 * A reader registers its class name with the class-name factory (which keeps the first creator
 * of a name) and with the UI layout reader (where a later reader of the name takes over the
 * properties). It lives for the rest of the process, reachable through both. Main thread only.
 */
class CustomGUIReader : public mica::Ref {
public:
    /// A registered reader (autoreleased); null when it cannot be made.
    static CustomGUIReader* create(const std::string& className, int createFunc, int setPropsFunc);

    CustomGUIReader() = default;
    ~CustomGUIReader() override;

    /// Stores the class name and handler ids and registers the class.
    void init(const std::string& className, int createFunc, int setPropsFunc);

    /// The widget the creation function returns; null when it is missing, fails or returns
    /// anything but a widget.
    mica::Ref* createInstance();
    /// Calls the property function with (class name, widget, the options as compact JSON text);
    /// options nested deeper than 128 levels are left out (logged).
    void setCustomProps(const std::string& classType, mica::Ref* object, const rapidjson::Value& customOptions);

    const std::string& getClassName() const { return m_className; }

private:
    std::string m_className;
    int m_createFunc{0};
    int m_setPropsFunc{0};
};

} // namespace studio

/// Registers "mcs.CustomGUIReader" (base "mc.Ref", with the static "create") in the table "mcs" of
/// the table on top of the stack, creating "mcs" when missing. Returns 1.
int lua_register_mica_studio_CustomGUIReader(lua_State* L);
