#pragma once

namespace mica {

class Scene;

/// A small scene of the engine's own, built in C++: a sprite sheet made in memory (one frame
/// stored rotated), plain and flipped sprites, and a batch node of turning sprites.
Scene* createSpriteScene();

} // namespace mica
