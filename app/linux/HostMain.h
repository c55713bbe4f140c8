#pragma once

namespace mica {

/**
 * @brief The body of a host program's main: reads the host options (usage on stderr and exit
 * code 2 when they are wrong, the help text for --help), launches the application object made
 * before main and runs its frames. `program` names the host in its messages.
 */
int runHost(const char* program, int argc, char** argv);

} // namespace mica
