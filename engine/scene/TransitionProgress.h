#pragma once

#include "scene/Transition.h"

namespace mica {

class ProgressTimer;
class RenderTexture;

/**
 * @brief Snapshots one scene into a render texture at entry and reveals or wipes it with a progress
 * timer drawn over both scenes.
 *
 * The base class makes no progress node: used on its own, or when the snapshot cannot be made, it
 * hands over to the incoming scene at once.
 */
class TransitionProgress : public TransitionScene {
public:
    /// The progress node's tag (z-order 2).
    static constexpr int kSceneRadial = 0xC001;

    static TransitionProgress* create(float t, Scene* scene);

    void onEnter() override;
    void onExit() override;

protected:
    TransitionProgress() = default;
    ~TransitionProgress() override;

    /// Hands the target its snapshot is drawn into to `heir` as well.
    void letGoOfPictures(TransitionScene* heir) override;

    /// The node that shows the snapshot; null in the base class.
    virtual ProgressTimer* progressTimerNodeWithRenderTexture(RenderTexture* texture);
    /// The out scene is wiped from 100 to 0.
    virtual void setupTransition();
    void sceneOrder() override;

    float m_to{0.0f};
    float m_from{0.0f};
    Scene* m_sceneToBeModified{nullptr};
    // The target the snapshot is drawn into, kept for the transition taking this one over: the
    // progress node holds only its sprite.
    RenderTexture* m_picture{nullptr};
};

/// The outgoing scene's picture is wiped away counter-clockwise like a clock hand.
class TransitionProgressRadialCCW : public TransitionProgress {
public:
    static TransitionProgressRadialCCW* create(float t, Scene* scene);

protected:
    TransitionProgressRadialCCW() = default;
    ProgressTimer* progressTimerNodeWithRenderTexture(RenderTexture* texture) override;
};

/// Clockwise.
class TransitionProgressRadialCW : public TransitionProgress {
public:
    static TransitionProgressRadialCW* create(float t, Scene* scene);

protected:
    TransitionProgressRadialCW() = default;
    ProgressTimer* progressTimerNodeWithRenderTexture(RenderTexture* texture) override;
};

/// Wiped away horizontally.
class TransitionProgressHorizontal : public TransitionProgress {
public:
    static TransitionProgressHorizontal* create(float t, Scene* scene);

protected:
    TransitionProgressHorizontal() = default;
    ProgressTimer* progressTimerNodeWithRenderTexture(RenderTexture* texture) override;
};

/// Wiped away vertically.
class TransitionProgressVertical : public TransitionProgress {
public:
    static TransitionProgressVertical* create(float t, Scene* scene);

protected:
    TransitionProgressVertical() = default;
    ProgressTimer* progressTimerNodeWithRenderTexture(RenderTexture* texture) override;
};

/// The incoming scene's picture grows from the centre over the outgoing scene.
class TransitionProgressInOut : public TransitionProgress {
public:
    static TransitionProgressInOut* create(float t, Scene* scene);

protected:
    TransitionProgressInOut() = default;
    ProgressTimer* progressTimerNodeWithRenderTexture(RenderTexture* texture) override;
    void sceneOrder() override;
    void setupTransition() override;
};

/// The outgoing scene's picture shrinks towards the centre.
class TransitionProgressOutIn : public TransitionProgress {
public:
    static TransitionProgressOutIn* create(float t, Scene* scene);

protected:
    TransitionProgressOutIn() = default;
    ProgressTimer* progressTimerNodeWithRenderTexture(RenderTexture* texture) override;
};

} // namespace mica
