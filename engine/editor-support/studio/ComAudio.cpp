/*
 * Builds the component in two steps, deleting it when init fails; callers retain the autoreleased
 * result to keep it.
 */
#include "editor-support/studio/ComAudio.h"

#include <new>

namespace studio {

ComAudio* ComAudio::create()
{
    auto* component = new (std::nothrow) ComAudio();
    if (component == nullptr)
        return nullptr;
    if (!component->init()) {
        delete component;
        return nullptr;
    }
    component->autorelease();
    return component;
}

} // namespace studio
