/*
 * Logs each alert and appends a copy to one shared list; shown returns that list by reference, so
 * later calls change what callers see.
 */
#include "sdk/AlertView.h"

#include "core/base/Log.h"

namespace mica::sdk {
namespace {

std::vector<Alert>& alerts()
{
    static std::vector<Alert> list;
    return list;
}

} // namespace

void AlertView::show(const Alert& alert)
{
    log("AlertView: %s: %s [%s]", alert.title.c_str(), alert.message.c_str(), alert.button.c_str());
    alerts().push_back(alert);
}

const std::vector<Alert>& AlertView::shown() { return alerts(); }

void AlertView::reset() { alerts().clear(); }

} // namespace mica::sdk
