/*
 * Converts transform records (position, two skews, two scales) to 2D matrices and back, and adds
 * or subtracts records field by field. The Mat4 overloads go through the affine ones, which keeps
 * the trigonometry in one place. The static matrices and points are overwritten by these
 * conversions, so a caller cannot keep a value in them across a call.
 */
#include "editor-support/studio/armature/TransformHelp.h"

#include <cmath>

namespace studio {

mica::AffineTransform TransformHelp::helpMatrix1;
mica::AffineTransform TransformHelp::helpMatrix2;
mica::Vec2 TransformHelp::helpPoint1;
mica::Vec2 TransformHelp::helpPoint2;
BaseData TransformHelp::helpParentNode;

void TransformHelp::transformFromParent(BaseData& node, const BaseData& parentNode)
{
    nodeToMatrix(node, helpMatrix1);
    nodeToMatrix(parentNode, helpMatrix2);
    // The node's matrix is followed by the parent's inverse, which takes points from the shared
    // space into the parent's. Both parent scales must be nonzero for the inverse to exist.
    helpMatrix2 = mica::AffineTransformInvert(helpMatrix2);
    helpMatrix1 = mica::AffineTransformConcat(helpMatrix1, helpMatrix2);
    matrixToNode(helpMatrix1, node);
}

void TransformHelp::nodeToMatrix(const BaseData& node, mica::AffineTransform& matrix)
{
    // Opposite skews are a plain rotation, where one sine and cosine serve both axes. With skewX =
    // pi/2, skewY = -pi/2 and scales of 1 this gives a = 0, b = -1, c = 1, d = 0.
    if (node.skewX == -node.skewY) {
        const double sine = std::sin(static_cast<double>(node.skewX));
        const double cosine = std::cos(static_cast<double>(node.skewX));
        matrix.a = static_cast<float>(cosine * node.scaleX);
        matrix.b = static_cast<float>(-(sine * node.scaleX));
        matrix.c = static_cast<float>(sine * node.scaleY);
        matrix.d = static_cast<float>(cosine * node.scaleY);
    } else {
        matrix.a = static_cast<float>(node.scaleX * std::cos(static_cast<double>(node.skewY)));
        matrix.b = static_cast<float>(node.scaleX * std::sin(static_cast<double>(node.skewY)));
        matrix.c = static_cast<float>(node.scaleY * std::sin(static_cast<double>(node.skewX)));
        matrix.d = static_cast<float>(node.scaleY * std::cos(static_cast<double>(node.skewX)));
    }
    matrix.tx = node.x;
    matrix.ty = node.y;
}

void TransformHelp::nodeToMatrix(const BaseData& node, mica::Mat4& matrix)
{
    mica::AffineTransform affine;
    nodeToMatrix(node, affine);
    matrix = mica::Mat4::IDENTITY;
    matrix.m[0] = affine.a;
    matrix.m[1] = affine.b;
    matrix.m[4] = affine.c;
    matrix.m[5] = affine.d;
    matrix.m[12] = affine.tx;
    matrix.m[13] = affine.ty;
}

void TransformHelp::matrixToNode(const mica::AffineTransform& matrix, BaseData& node)
{
    // The images of (0, 1) and (1, 0) without the translation.
    helpPoint1.x = matrix.c;
    helpPoint1.y = matrix.d;
    helpPoint2.x = matrix.a;
    helpPoint2.y = matrix.b;
    // An unskewed y axis points at 90 degrees, so the angle is measured from there: c = 1, d = 0
    // gives -(0 - pi/2) = pi/2.
    node.skewX = -(std::atan2(helpPoint1.y, helpPoint1.x) - 1.5707964f);
    node.skewY = std::atan2(helpPoint2.y, helpPoint2.x);
    // Lengths cannot be negative, so mirroring moves into the skew: a = -1, b = 0 reads back as
    // scaleX 1 and skewY pi.
    node.scaleX = std::sqrt(matrix.a * matrix.a + matrix.b * matrix.b);
    node.scaleY = std::sqrt(matrix.c * matrix.c + matrix.d * matrix.d);
    node.x = matrix.tx;
    node.y = matrix.ty;
}

void TransformHelp::matrixToNode(const mica::Mat4& matrix, BaseData& node)
{
    mica::AffineTransform affine;
    affine.a = matrix.m[0];
    affine.b = matrix.m[1];
    affine.c = matrix.m[4];
    affine.d = matrix.m[5];
    affine.tx = matrix.m[12];
    affine.ty = matrix.m[13];
    matrixToNode(affine, node);
}

void TransformHelp::nodeConcat(BaseData& target, const BaseData& source)
{
    target.x += source.x;
    target.y += source.y;
    target.skewX += source.skewX;
    target.skewY += source.skewY;
    // Scales are added, not multiplied: a target of 1 and a source of 0.5 give 1.5.
    target.scaleX += source.scaleX;
    target.scaleY += source.scaleY;
}

void TransformHelp::nodeSub(BaseData& target, const BaseData& source)
{
    target.x -= source.x;
    target.y -= source.y;
    target.skewX -= source.skewX;
    target.skewY -= source.skewY;
    target.scaleX -= source.scaleX;
    target.scaleY -= source.scaleY;
}

} // namespace studio
