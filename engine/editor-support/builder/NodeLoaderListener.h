#pragma once

namespace mica {
class Node;
}

namespace builder {

class NodeLoader;

/// Told of every node a reader has completed (its properties and children).
class NodeLoaderListener {
public:
    virtual ~NodeLoaderListener() = default;

    virtual void nodeLoaded(mica::Node* node, NodeLoader* loader) = 0;
};

} // namespace builder
