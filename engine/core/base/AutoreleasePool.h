#pragma once

#include <string>
#include <vector>

namespace mica {

class Ref;

/**
 * @brief A list of objects that it releases once each when cleared.
 *
 * Constructing a pool pushes it onto the PoolManager, making it the current pool; deleting it
 * clears it and pops it. An object is listed once per `autorelease` call.
 */
class AutoreleasePool {
public:
    AutoreleasePool();
    explicit AutoreleasePool(const std::string& name);
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;
    ~AutoreleasePool();

    /// Takes over one reference of the object (no retain).
    void addObject(Ref* object);
    /// Releases every listed object once, in insertion order. Objects autoreleased while this
    /// runs are kept for the next clear.
    void clear();

    bool contains(Ref* object) const;
    /// True while `clear` releases this pool's objects.
    bool isClearing() const { return m_clearing; }
    std::size_t size() const { return m_managedObjects.size(); }
    const std::string& getName() const { return m_name; }

private:
    std::vector<Ref*> m_managedObjects;
    /// The list a clear is releasing; kept between clears for its capacity.
    std::vector<Ref*> m_releasing;
    bool m_clearing{false};
    std::string m_name;
};

} // namespace mica
