/*
 * Runs the kmGL functions against the model-view stack held by Director and checks that the
 * projection stack stays as it was. The steps build on one another: the identity loaded first is
 * what the final pop has to bring back, so the push must come before the translate and the load.
 */
#include <gtest/gtest.h>

#include "core/frame/Director.h"
#include "core/legacy/DeprecatedMatrixStack.h"
#include "support/RunningSceneFixture.h"

namespace mica {
namespace {

using DeprecatedMatrixStackTest = test::RunningSceneFixture;

TEST_F(DeprecatedMatrixStackTest, ActsOnTheModelViewStack)
{
    auto* director = Director::getInstance();
    const auto mv = MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW;
    // Held as a copy, so the last check compares with the state before the calls.
    const Mat4 projection = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    EXPECT_EQ(currentActiveStackType, 0u);

    director->loadIdentityMatrix(mv);
    kmGLPushMatrix();
    kmGLTranslatef(1.0f, 2.0f, 3.0f);
    const Mat4& top = director->getMatrix(mv);
    EXPECT_FLOAT_EQ(top.m[12], 1.0f);
    EXPECT_FLOAT_EQ(top.m[13], 2.0f);
    EXPECT_FLOAT_EQ(top.m[14], 3.0f);

    Mat4 scale;
    Mat4::createScale(2.0f, 2.0f, 2.0f, &scale);
    kmGLLoadMatrix(&scale);
    EXPECT_FLOAT_EQ(director->getMatrix(mv).m[0], 2.0f);
    kmGLLoadMatrix(nullptr); // ignored
    EXPECT_FLOAT_EQ(director->getMatrix(mv).m[0], 2.0f);

    kmGLPopMatrix();
    EXPECT_EQ(director->getMatrix(mv), Mat4::IDENTITY) << "pop restores the pushed matrix";
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION), projection);
}

} // namespace
} // namespace mica
