#pragma once

#include <string>

#include "editor-support/studio/armature/Datas.h"

namespace mica {
class Node;
}

namespace studio {

class Bone;
class DecorativeDisplay;
class Skin;

/// Makes display nodes from display data and moves them with their bone every frame.
class DisplayFactory {
public:
    static void addDisplay(Bone* bone, DecorativeDisplay* display, DisplayData* displayData);
    static void createDisplay(Bone* bone, DecorativeDisplay* display);
    static void updateDisplay(Bone* bone, float dt, bool dirty);

    static void addSpriteDisplay(Bone* bone, DecorativeDisplay* display, DisplayData* displayData);
    static void createSpriteDisplay(Bone* bone, DecorativeDisplay* display);
    static void initSpriteDisplay(Bone* bone, DecorativeDisplay* display, const std::string& displayName, Skin* skin);

    static void addArmatureDisplay(Bone* bone, DecorativeDisplay* display, DisplayData* displayData);
    /// A nested armature whose name is already being built further up (itself, or a ring of
    /// armatures naming each other), or nested past `kMaxArmatureNesting`, gets no node.
    static void createArmatureDisplay(Bone* bone, DecorativeDisplay* display);

    static void addParticleDisplay(Bone* bone, DecorativeDisplay* display, DisplayData* displayData);
    static void createParticleDisplay(Bone* bone, DecorativeDisplay* display);
    static void updateParticleDisplay(Bone* bone, mica::Node* display, float dt);

    static constexpr int kMaxArmatureNesting = 16;
};

} // namespace studio
