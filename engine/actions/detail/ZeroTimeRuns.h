#pragma once

#include <cfloat>
#include <cstdint>

#include "actions/Action.h"

namespace mica::detail {

/**
 * @brief The runs of actions that take no time (instant actions, and nests whose duration is
 * zero) that one step of one action may make: what a frame cannot spread over its time.
 *
 * Composites that loop or fan out (Repeat, Sequence, Spawn) take one run before each update they
 * give an inner action of zero duration. Past `Repeat::maxTimes()` runs the step is cut short:
 * each composite returns at once. Whatever takes time is never counted, whatever its count.
 * Per thread; the outermost scope of a step (the action manager's, or the composite a caller
 * updated directly) starts the count and says in one log line when it was cut short.
 */
class ZeroTimeRuns {
public:
    class Scope {
    public:
        /// `stopsAction`: the opener stops the action that was cut short (the log line says so).
        explicit Scope(bool stopsAction = false);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        /// Whether this step was cut short.
        bool overran() const;

    private:
        bool m_outermost{false};
        bool m_stopsAction{false};
    };

    /// False once the step has made all the runs it may: the caller leaves the update out.
    static bool take(const FiniteTimeAction* action)
    {
        return action->getDuration() > FLT_EPSILON || takeOne();
    }
    /// The step was cut short: composites return at once.
    static bool overran();

private:
    static bool takeOne();
};

} // namespace mica::detail
