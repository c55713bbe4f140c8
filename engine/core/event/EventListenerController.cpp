/*
 * Defines the id string that stands for game controller events.
 */
#include "core/event/EventListenerController.h"

namespace mica {

const std::string EventListenerController::LISTENER_ID = "__mc_controller";

} // namespace mica
