#include "scene/Component.h"

#include <new>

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

} // namespace mica
