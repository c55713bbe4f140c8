#pragma once

#include <functional>

namespace mica {

/**
 * @brief The threads the engine starts for one job each (an HTTP request, a download, an update,
 * the opening of a network video): none of them is detached, so the host's shutdown can ask them
 * to stop and join every one before main returns, and no job is still starting or inside a
 * library (libcurl, libcrypto, FFmpeg) while the process ends.
 *
 * A job must never wait on the main thread (that thread waits in `stopAll`); it hands its results
 * over through the Scheduler's queue. Long waits inside a job check `stopRequested`.
 */
class WorkerThreads {
public:
    /// Runs `job` on a new thread. False, with nothing started, once the workers are stopped or
    /// when no thread can be made (one log line naming `what`); the caller reports the failure.
    static bool start(const char* what, std::function<void()> job);
    /// Whether the workers are asked to stop; any thread.
    static bool stopRequested();
    /// Asks every worker to stop and joins them all; later starts are refused. Main thread.
    static void stopAll();
    /// Workers started and not yet joined (finished ones are joined at the next start).
    static int running();
    /// Allows starts again after stopAll (a test's next run).
    static void resetForTesting();
};

} // namespace mica
