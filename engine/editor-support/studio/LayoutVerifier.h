#pragma once

#include <cstddef>
#include <cstdint>

namespace studio {

/**
 * @brief Whether `data` is a binary layout buffer that is safe to read.
 *
 * Layout files come from resources and hot updates, so every table is checked before any is read:
 * the FlatBuffers verifier must accept the root, the node tree and the timeline tables, and each
 * node's option table as the kind its class names ("Node" and "Widget": `WidgetOptions`;
 * "SingleNode": `SingleNodeOptions`; the widget kinds: their own option table; any other kind: its common `WidgetOptions` in slot 0). A
 * buffer that fails is an unreadable file.
 */
[[nodiscard]] bool verifyLayoutBuffer(const uint8_t* data, size_t size);

} // namespace studio
