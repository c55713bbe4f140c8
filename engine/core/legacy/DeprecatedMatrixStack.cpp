/*
 * Forwards the older push, pop, load and translate calls to the Director, reading
 * currentActiveStackType at each call to pick the matrix stack.
 */
#include "core/legacy/DeprecatedMatrixStack.h"

#include "core/frame/Director.h"

namespace mica {

unsigned int currentActiveStackType = 0;

namespace {
MATRIX_STACK_TYPE activeStack() { return static_cast<MATRIX_STACK_TYPE>(currentActiveStackType); }
} // namespace

void kmGLPushMatrix() { Director::getInstance()->pushMatrix(activeStack()); }

void kmGLPopMatrix() { Director::getInstance()->popMatrix(activeStack()); }

void kmGLLoadMatrix(const Mat4* matrix)
{
    // A null matrix is ignored and the stack keeps its current contents.
    if (matrix)
        Director::getInstance()->loadMatrix(activeStack(), *matrix);
}

void kmGLTranslatef(float x, float y, float z)
{
    Mat4 translation;
    Mat4::createTranslation(x, y, z, &translation);
    Director::getInstance()->multiplyMatrix(activeStack(), translation);
}

} // namespace mica
