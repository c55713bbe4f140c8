#pragma once

#include "scene/Component.h"

namespace mica {
class Node;
}

namespace studio {

/**
 * @brief The component that draws a scene object: a sprite, tile map, particle system, armature
 * or UI layout built from the entry's file. The node joins the owner when the component does.
 */
class ComRender : public mica::Component {
public:
    static ComRender* create();
    static ComRender* create(mica::Node* node, const char* comName);
    static mica::Ref* createInstance();

    ~ComRender() override;

    void onEnter() override;
    void onExit() override;
    bool serialize(void* data) override;

    virtual mica::Node* getNode() { return m_render; }
    virtual void setNode(mica::Node* node);

protected:
    ComRender();
    ComRender(mica::Node* node, const char* comName);

private:
    mica::Node* m_render{nullptr};
};

} // namespace studio
