#pragma once

#include <functional>

namespace mica {
class Scheduler;
}

namespace mica::network {

// The network classes reach the main thread only through these two calls, kept in a translation
// unit of their own so that thread tests can run them against a bare Scheduler.

/// The Scheduler that runs the main thread's frames: the Director's. Main thread only; callers
/// that start worker threads call it first so that the workers' deliveries know their Scheduler.
Scheduler* mainThreadScheduler();

/// Hands `function` to the main thread (the Scheduler's cross-thread queue); callable from any
/// thread once the main thread has called mainThreadScheduler().
void performInMainThread(const std::function<void()>& function);

} // namespace mica::network
