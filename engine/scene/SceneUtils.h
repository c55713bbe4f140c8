#pragma once

#include <string>
#include <vector>

namespace mica {

class Node;

namespace utils {

/// Every descendant of `node` that `Node::enumerateChildren` reaches with `name`, in visiting order.
std::vector<Node*> findChildren(const Node& node, const std::string& name);

} // namespace utils
} // namespace mica
