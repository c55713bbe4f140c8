/*
 * Keeps the process's stack of autorelease pools, created on first use with one pool on it; the
 * newest is the current one.
 */
#include "core/base/PoolManager.h"

namespace mica {
namespace {
PoolManager* g_instance = nullptr;
} // namespace

PoolManager* PoolManager::getInstance()
{
    if (!g_instance) {
        // Set before the pool is made, so a getInstance call from its constructor finds this
        // manager instead of creating another.
        g_instance = new PoolManager();
        // The first pool pushes itself onto the new manager.
        new AutoreleasePool("mica autorelease pool");
    }
    return g_instance;
}

bool PoolManager::exists() { return g_instance != nullptr; }

void PoolManager::destroyInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

PoolManager::PoolManager() { m_releasePoolStack.reserve(10); }

PoolManager::~PoolManager()
{
    while (!m_releasePoolStack.empty())
        delete m_releasePoolStack.back(); // pops itself
}

// back() needs a non-empty stack, so the first pool must not be popped while the manager is in
// use.
AutoreleasePool* PoolManager::getCurrentPool() const { return m_releasePoolStack.back(); }

bool PoolManager::isObjectInPools(Ref* object) const
{
    for (const AutoreleasePool* pool : m_releasePoolStack) {
        if (pool->contains(object))
            return true;
    }
    return false;
}

void PoolManager::push(AutoreleasePool* pool) { m_releasePoolStack.push_back(pool); }

void PoolManager::pop() { m_releasePoolStack.pop_back(); }

} // namespace mica
