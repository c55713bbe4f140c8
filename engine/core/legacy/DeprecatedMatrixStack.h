#pragma once

#include "core/math/Mat4.h"

namespace mica {

/// The stack the deprecated matrix functions act on. Starts as 0 (model-view) and nothing
/// changes it.
extern unsigned int currentActiveStackType;

/// Older matrix-stack calls kept for the scripts' deprecated names; they act on the Director's
/// stack selected by currentActiveStackType.
void kmGLPushMatrix();
void kmGLPopMatrix();
void kmGLLoadMatrix(const Mat4* matrix);
void kmGLTranslatef(float x, float y, float z);

} // namespace mica
