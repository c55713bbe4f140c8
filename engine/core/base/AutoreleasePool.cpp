#include "core/base/AutoreleasePool.h"

#include <algorithm>

#include "core/base/PoolManager.h"
#include "core/base/Ref.h"

namespace mica {

AutoreleasePool::AutoreleasePool()
    : AutoreleasePool("")
{
}

AutoreleasePool::AutoreleasePool(const std::string& name)
    : m_name(name)
{
    m_managedObjects.reserve(150);
    PoolManager::getInstance()->push(this);
}

AutoreleasePool::~AutoreleasePool()
{
    clear();
    PoolManager::getInstance()->pop();
}

void AutoreleasePool::addObject(Ref* object) { m_managedObjects.push_back(object); }

void AutoreleasePool::clear()
{
    std::vector<Ref*> releasing;
    releasing.swap(m_managedObjects);
    // Keep the reserved capacity for the next frame's autoreleases.
    m_managedObjects.reserve(150);
    for (Ref* object : releasing)
        object->release();
}

bool AutoreleasePool::contains(Ref* object) const
{
    return std::find(m_managedObjects.begin(), m_managedObjects.end(), object) != m_managedObjects.end();
}

} // namespace mica
