#pragma once

#include <vector>

#include "core/base/AutoreleasePool.h"

namespace mica {

/**
 * @brief The stack of autorelease pools. Never empty while it exists: creating the manager
 * creates the first pool, "mica autorelease pool". Main thread only.
 */
class PoolManager {
public:
    static PoolManager* getInstance();
    /// Deletes the manager and its pools from the top down, each clearing itself first.
    static void destroyInstance();
    /// Whether the manager exists, without creating it.
    static bool exists();

    AutoreleasePool* getCurrentPool() const;
    bool isObjectInPools(Ref* object) const;
    std::size_t poolCount() const { return m_releasePoolStack.size(); }

private:
    friend class AutoreleasePool;
    PoolManager();
    ~PoolManager();
    void push(AutoreleasePool* pool);
    void pop();

    std::vector<AutoreleasePool*> m_releasePoolStack;
};

} // namespace mica
