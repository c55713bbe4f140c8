#include "scene/Scene.h"

#include <new>

#include "core/base/StringFormat.h"

namespace mica {

Scene* Scene::create()
{
    auto* ret = new (std::nothrow) Scene();
    if (ret && ret->init()) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool Scene::init()
{
    return true;
}

std::string Scene::getDescription() const
{
    return StringUtils::format("<Scene | tag = %d>", m_tag);
}

} // namespace mica
