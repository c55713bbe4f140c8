#pragma once

#include <functional>

namespace mica {

class Scheduler;

/**
 * @brief Marks the process as exiting (or not). While set, neither `Director::getInstance` nor
 * `FileUtils::getInstance` builds an instance again: they return the one that still exists or
 * null, and say so in one log line when they refuse. What can run during exit (script collectors,
 * static destructors) asks only for what may still exist and checks for null.
 */
void setProcessExiting(bool exiting);
bool isProcessExiting();

/**
 * @brief Asks the host to end the game through its one ordered shutdown, with `code` as the
 * process's exit code: the script's `os.exit`, SIGINT and SIGTERM ask this way. The first request
 * wins; later ones are ignored. Async-signal-safe, callable from any thread. A process without a
 * host loop never reads the request.
 */
void requestExit(int code);
bool isExitRequested();
/// The requested exit code; 0 when none was requested.
int requestedExitCode();
/// Forgets the request (a test's next run).
void clearExitRequest();

/// The host's one ordered shutdown (null: none), for an end that cannot wait for the frame loop.
/// Main thread.
void setOrderedShutdown(std::function<void()> shutdown);
/**
 * @brief Ends the process at once for a failure nothing can return from (an error that escaped
 * every protected call into the scripts): runs the ordered shutdown set above, once, then exits
 * with the requested code's low 8 bits (EXIT_FAILURE when none was requested). Main thread.
 */
[[noreturn]] void endProcessInOrder();
/// Whether endProcessInOrder has started: the frame under way, if any, never resumes.
bool isEndingInOrder();

/// Makes `scheduler` (null: none) the one `performInMainThreadIfAlive` queues to. Main thread;
/// destroying that Scheduler clears it.
void setMainThreadScheduler(Scheduler* scheduler);
/// That Scheduler, or null once it is destroyed. Main thread only.
Scheduler* getMainThreadScheduler();
/**
 * @brief Queues `function` on the Scheduler set by `setMainThreadScheduler`; false, with nothing
 * queued, when there is none (not set yet, or destroyed). Callable from any thread: the Scheduler
 * cannot be destroyed while the function is being queued.
 */
bool performInMainThreadIfAlive(const std::function<void()>& function);

} // namespace mica
