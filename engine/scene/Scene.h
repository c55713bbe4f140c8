#pragma once

#include <string>

#include "scene/Node.h"

namespace mica {

/// The root node of a screen; the Director runs one scene at a time.
class Scene : public Node {
public:
    static Scene* create();

    std::string getDescription() const override;
    bool init() override;

protected:
    Scene() = default;
};

} // namespace mica
