/*
 * Runs a stored function when executed, and does nothing if it is empty.
 */
#include "renderer/CustomCommand.h"

namespace mica {

CustomCommand::CustomCommand() { m_type = Kind::CUSTOM; }

void CustomCommand::init(float globalOrder) { m_globalOrder = globalOrder; }

void CustomCommand::execute()
{
    if (func)
        func();
}

} // namespace mica
