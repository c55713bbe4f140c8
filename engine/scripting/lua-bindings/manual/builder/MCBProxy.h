#pragma once

#include "scene/Layer.h"

namespace builder {
class MCBReader;
}

namespace mica {

/**
 * @brief The scripts' way into scene-builder documents: makes readers on the shared node-loader
 * library, reads documents (optionally as their owner), names the Lua type a read node is best
 * treated as, and attaches script handlers to the menu items and controls of a read tree.
 */
class MCBProxy : public Layer {
public:
    /// Autoreleased; null when it cannot be made.
    static MCBProxy* create();

    /// A reader on the shared node-loader library, autoreleased.
    static builder::MCBReader* createMCBReader();
    /// The document's root, or null for a null reader, a null or empty name or an unreadable
    /// document. With `setOwner` the proxy owns the read.
    Node* readMCBFromFile(const char* fileName, builder::MCBReader* reader, bool setOwner = true);
    /// The Lua type of the first class of the node's in a fixed list, "No Support" for none;
    /// null for a null node.
    static const char* getNodeTypeName(Node* node);
    /// Registers the script handler for a menu item's activation, or for a control's events of
    /// every bit from 0 to 8 set in `controlEvents`; anything else registers nothing. Takes over
    /// the handler id: a further kind gets an id of its own for the same function, and an id
    /// that nothing keeps is released.
    static void setCallback(Node* node, int handler, int controlEvents);

protected:
    MCBProxy() = default;
};

} // namespace mica
