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
    m_releasing.reserve(150);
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
    if (m_clearing) {
        // Asked again by a release of this clear: the list being released is in use.
        std::vector<Ref*> releasing;
        releasing.swap(m_managedObjects);
        for (Ref* object : releasing)
            object->release();
        return;
    }
    // The two buffers trade places every frame, so a frame's clear allocates nothing.
    m_clearing = true;
    m_releasing.swap(m_managedObjects);
    for (Ref* object : m_releasing)
        object->release();
    m_releasing.clear();
    m_clearing = false;
}

bool AutoreleasePool::contains(Ref* object) const
{
    return std::find(m_managedObjects.begin(), m_managedObjects.end(), object) != m_managedObjects.end();
}

} // namespace mica
