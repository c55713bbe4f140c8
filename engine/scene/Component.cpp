/*
 * Creates components that belong to the autorelease pool, and points them at an owner without
 * retaining it.
 */
#include "scene/Component.h"

#include <new>

#include "scene/Node.h"

namespace mica {

Component* Component::create()
{
    auto* ret = new (std::nothrow) Component();
    if (ret && ret->init()) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

void Component::setOwner(Node* owner)
{
    m_owner.reset(owner);
}

} // namespace mica
