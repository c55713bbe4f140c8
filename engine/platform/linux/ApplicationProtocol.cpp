/*
 * Ends the engine's script manager, then its autorelease pools, after derived application
 * destructors finish.
 */
#include "platform/linux/ApplicationProtocol.h"

#include "core/base/PoolManager.h"
#include "core/base/ScriptEngineManager.h"

namespace mica {

ApplicationProtocol::~ApplicationProtocol()
{
    ScriptEngineManager::destroyInstance();
    PoolManager::destroyInstance();
}

} // namespace mica
