#pragma once

namespace mica {

/**
 * @brief The body of a host program's main: reads the host options (usage on stderr and exit
 * code 2 when they are wrong or the writable folder cannot be made, the help text for --help),
 * launches the application object made before main and runs its frames. Exit code 1 when the game
 * cannot start or the run fails, 3 when a run without a window met a script error (the game runs
 * on after it), the script's code for os.exit (its low 8 bits, as C's exit keeps them), 128 + the
 * signal's number for SIGINT and SIGTERM; an os.exit(0) leaves a failure of the host its code.
 * Every way out ends the game through `AppController::endGame` before this returns. `program`
 * names the host in its messages.
 */
int runHost(const char* program, int argc, char** argv);

} // namespace mica
