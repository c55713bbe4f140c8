#pragma once

#include <functional>

namespace mica {
class Scheduler;
}

namespace mica::network {

// The network classes reach the main thread only through these two calls, kept in a translation
// unit of their own so that thread tests can run them against a bare Scheduler.

/// The Scheduler that runs the main thread's frames: the Director's; null while the process exits
/// and the Director is gone. Main thread only; callers that start worker threads call it first so
/// that the workers' deliveries know their Scheduler.
Scheduler* mainThreadScheduler();

/// The Scheduler that mainThreadScheduler() last gave, without creating a Director: null once it
/// is destroyed. Main thread only; for unscheduling, which must not build a Director at exit.
Scheduler* existingMainThreadScheduler();

/// Hands `function` to the main thread (the Scheduler's cross-thread queue); callable from any
/// thread once the main thread has called mainThreadScheduler(). Once that Scheduler is destroyed
/// the function is dropped unrun, and the result is false: a worker that outlives the Director
/// never reaches it.
bool performInMainThread(const std::function<void()>& function);

} // namespace mica::network
