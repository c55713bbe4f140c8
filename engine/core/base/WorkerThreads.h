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
    /// Joins the workers whose job has ended. The frame calls it (Scheduler::update), so a
    /// finished request gives its thread and stack back at once, not at the next start. Costs
    /// one atomic load when none ended. Main thread.
    static void joinFinished();
    /// Workers started and not yet joined.
    static int running();
    /// Workers whose job has ended and that the next frame joins.
    static int awaitingJoin();
    /// Allows starts again after stopAll (a test's next run).
    static void resetForTesting();
};

} // namespace mica
