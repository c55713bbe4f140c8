#pragma once

#include <functional>

#include "renderer/RenderCommand.h"

namespace mica {

/**
 * @brief A command that runs its owner's drawing function when the renderer reaches it. Nodes use
 * it to change and restore GL state around their children in drawing order.
 */
class CustomCommand : public RenderCommand {
public:
    CustomCommand();

    /// Sets the global order only; the draw function is kept.
    void init(float globalOrder);
    /// Calls the draw function when one is set.
    void execute();

    std::function<void()> func;
};

} // namespace mica
