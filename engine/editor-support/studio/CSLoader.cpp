/*
 * Creates the shared loader on first request. After destroyInstance, earlier pointers dangle and
 * the next request makes a new loader.
 */
#include "editor-support/studio/CSLoader.h"

#include "editor-support/studio/timeline/ActionTimelineCache.h"

namespace studio {

namespace {
CSLoader* s_loader = nullptr;
}

CSLoader* CSLoader::getInstance()
{
    if (!s_loader)
        s_loader = new CSLoader();
    return s_loader;
}

void CSLoader::destroyInstance()
{
    delete s_loader;
    s_loader = nullptr;
    timeline::ActionTimelineCache::destroyInstance();
}

} // namespace studio
