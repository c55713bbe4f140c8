#pragma once

#include <cstddef>
#include <cstdint>

namespace studio {

/// How deep the nodes of a layout file may nest, on every road that reads one; deeper ones are left out.
constexpr const char* kMaxNodeDepthSetting = "csloader.max_node_depth";
constexpr int kDefaultMaxNodeDepth = 128;

/// The setting's value, at least 1.
int maxLayoutNodeDepth();

/**
 * @brief Whether `data` is a binary layout buffer that is safe to read.
 *
 * Layout files come from resources and hot updates, so every table is checked before any is read:
 * the FlatBuffers verifier must accept the root, the node tree and the timeline tables, and each
 * node's option table as the kind its class names ("Node" and "Widget": `WidgetOptions`;
 * "SingleNode": `SingleNodeOptions`; the widget kinds: their own option table; any other kind: its common `WidgetOptions` in slot 0). A
 * buffer that fails is an unreadable file; so is one whose nodes nest deeper than `maxNodeDepth`.
 */
[[nodiscard]] bool verifyLayoutBuffer(const uint8_t* data, size_t size, int maxNodeDepth = maxLayoutNodeDepth());

} // namespace studio
