#include "scene/SceneUtils.h"

#include "scene/Node.h"

namespace mica::utils {

std::vector<Node*> findChildren(const Node& node, const std::string& name)
{
    std::vector<Node*> matches;
    node.enumerateChildren(name, [&matches](Node* match) {
        matches.push_back(match);
        return false;
    });
    return matches;
}

} // namespace mica::utils
