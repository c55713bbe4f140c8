#pragma once

namespace mica {
class Node;
}

namespace mica::detail {

/// Brings a child just added to `parent` (as a child or a protected child) in line with the
/// parent's cascaded colour and opacity.
void cascadeIntoNewChild(Node* parent, Node* child);

} // namespace mica::detail
