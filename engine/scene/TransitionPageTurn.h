#pragma once

#include "scene/Transition.h"

namespace mica {

class ActionInterval;
class NodeGrid;

/**
 * @brief Curls the outgoing scene away like a book page, or (backwards) curls the incoming scene
 * back in over it, through a page-turn grid action on grid proxies of both scenes.
 *
 * The proxies live as long as the transition; the page that turns is always drawn last.
 */
class TransitionPageTurn : public TransitionScene {
public:
    static TransitionPageTurn* create(float t, Scene* scene, bool backwards);
    ~TransitionPageTurn() override;

    bool initWithDuration(float t, Scene* scene, bool backwards);
    /// The page-turn action of the transition's duration, reversed in time when turning backwards.
    ActionInterval* actionWithSize(const Size& vector);

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Node::draw;
    void onEnter() override;
    void onExit() override;

protected:
    TransitionPageTurn();
    void sceneOrder() override;
    GridBase* takeGrid() override;

    NodeGrid* m_inSceneProxy{nullptr};
    NodeGrid* m_outSceneProxy{nullptr};
    bool m_back{false};
};

} // namespace mica
