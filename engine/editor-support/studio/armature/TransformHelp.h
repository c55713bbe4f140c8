#pragma once

#include "core/math/AffineTransform.h"
#include "core/math/Mat4.h"
#include "editor-support/studio/armature/Datas.h"

namespace studio {

/**
 * @brief Conversions between transform records and matrices. Uses process-wide scratch values:
 * main thread only.
 */
class TransformHelp {
public:
    /// Expresses `node` relative to `parentNode`.
    static void transformFromParent(BaseData& node, const BaseData& parentNode);
    static void nodeToMatrix(const BaseData& node, mica::AffineTransform& matrix);
    static void nodeToMatrix(const BaseData& node, mica::Mat4& matrix);
    static void matrixToNode(const mica::AffineTransform& matrix, BaseData& node);
    static void matrixToNode(const mica::Mat4& matrix, BaseData& node);
    /// Adds position, skews and scales; z order, rotation count and colour are left alone.
    static void nodeConcat(BaseData& target, const BaseData& source);
    static void nodeSub(BaseData& target, const BaseData& source);

    static mica::AffineTransform helpMatrix1;
    static mica::AffineTransform helpMatrix2;
    static mica::Vec2 helpPoint1;
    static mica::Vec2 helpPoint2;
    static BaseData helpParentNode;
};

} // namespace studio
