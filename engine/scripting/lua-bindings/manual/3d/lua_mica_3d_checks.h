#pragma once

// Argument checks of the 3D binding table.

namespace mica {
class Bone3D;
}

namespace mica::luab {

/// An attach node needs a bone to follow.
inline bool boneGiven(mica::Bone3D* bone) { return bone != nullptr; }

} // namespace mica::luab
