#pragma once

#include <functional>
#include <string>
#include <unordered_map>

namespace mica {

class Ref;

/**
 * @brief Process-wide registry from a class name to a creation function, so that readers can
 * create objects from class names stored in files.
 *
 * Classes register through a static `TInfo` (during static initialisation). The first
 * registration of a name stays. Main thread only; the registry is never destroyed.
 */
class ObjectFactory {
public:
    using Instance = Ref* (*)();
    using InstanceFunc = std::function<Ref*()>;

    /// A class name with its creators; the function pointer wins over the function object.
    struct TInfo {
        TInfo() = default;
        /// Stores the name and the function, and registers a copy with the factory.
        TInfo(const std::string& type, Instance ins);
        TInfo(const TInfo& other) = default;
        TInfo& operator=(const TInfo& other) = default;
        ~TInfo();

        std::string className;
        Instance fun{nullptr};
        InstanceFunc func;
    };

    /// The registry, created empty on first use (static initialisers may be first).
    static ObjectFactory* getInstance();

    virtual ~ObjectFactory() = default;

    /// Adds a copy of `info` unless its name is registered already.
    void registerType(const TInfo& info);

    /**
     * @brief What the name's creator returns (widgets and components: a new autoreleased object;
     * readers: their shared instance). Null for an unknown name or a record without creators.
     */
    Ref* createObject(const std::string& className);

private:
    ObjectFactory() { m_typeMap.max_load_factor(1.0f); }

    std::unordered_map<std::string, TInfo> m_typeMap;
};

} // namespace mica
