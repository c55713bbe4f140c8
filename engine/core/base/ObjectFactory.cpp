#include "core/base/ObjectFactory.h"

namespace mica {

ObjectFactory::TInfo::TInfo(const std::string& type, Instance ins)
    : className(type), fun(ins)
{
    ObjectFactory::getInstance()->registerType(*this);
}

ObjectFactory::TInfo::~TInfo()
{
    className.clear();
    fun = nullptr;
    func = nullptr;
}

ObjectFactory* ObjectFactory::getInstance()
{
    // A function-local static does not depend on the order of static initialisation.
    static ObjectFactory* instance = new ObjectFactory();
    return instance;
}

void ObjectFactory::registerType(const TInfo& info)
{
    m_typeMap.try_emplace(info.className, info);
}

Ref* ObjectFactory::createObject(const std::string& className)
{
    // A plain look-up: inserting an empty record here would make a later registration of the
    // name fail silently.
    auto it = m_typeMap.find(className);
    if (it == m_typeMap.end())
        return nullptr;
    const TInfo& info = it->second;
    if (info.fun)
        return info.fun();
    if (info.func)
        return info.func();
    return nullptr;
}

} // namespace mica
