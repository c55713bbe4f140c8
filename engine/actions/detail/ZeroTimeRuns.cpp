/*
 * Keeps one per-thread count that nested scopes share. The scope that finds depth zero clears the
 * flags and, when it closes, logs once if the allowance ran out. The allowance is loaded by the
 * first run taken and counts down; once it is spent, further runs are refused until a new
 * outermost scope opens.
 */
#include "actions/detail/ZeroTimeRuns.h"

#include "actions/Repeat.h"
#include "core/base/Log.h"

namespace mica::detail {
namespace {

struct Count {
    unsigned depth{0};
    // Read from the setting at the first run a step takes: steps of timed actions never look.
    bool loaded{false};
    bool overran{false};
    uint64_t left{0};
    unsigned limit{0};
};

thread_local Count t_count;

} // namespace

ZeroTimeRuns::Scope::Scope(bool stopsAction)
    : m_outermost(t_count.depth == 0)
    , m_stopsAction(stopsAction)
{
    if (m_outermost) {
        t_count.loaded = false;
        t_count.overran = false;
    }
    ++t_count.depth;
}

ZeroTimeRuns::Scope::~Scope()
{
    --t_count.depth;
    if (m_outermost && t_count.overran) {
        t_count.overran = false;
        log("Actions: a step ran more than %u actions that take no time (setting \"%s\"): %s", t_count.limit,
            Repeat::kMaxTimesSetting, m_stopsAction ? "its action is stopped" : "the rest of it is left out");
    }
}

bool ZeroTimeRuns::Scope::overran() const { return t_count.overran; }

bool ZeroTimeRuns::overran() { return t_count.overran; }

bool ZeroTimeRuns::takeOne()
{
    Count& count = t_count;
    if (!count.loaded) {
        count.loaded = true;
        count.limit = Repeat::maxTimes();
        count.left = count.limit;
    }
    // With a limit of 3, the first three calls take left from 3 to 0 and return true; the fourth
    // sets overran and returns false.
    if (count.left == 0) {
        count.overran = true;
        return false;
    }
    --count.left;
    return true;
}

} // namespace mica::detail
