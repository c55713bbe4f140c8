/*
 * Checks Mat4 and the raw MathUtil routines against hand-worked values, an index formula and
 * factors built by the static create functions. Storage is column-major: row r, column c sits at
 * m[c * 4 + r], which puts the translation in elements 12 to 14. Matrices multiply column vectors,
 * so in a product the right-hand factor acts first. sampleMatrix supplies a general input and
 * expectMatNear compares element by element.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "core/math/Mat4.h"
#include "core/math/MathBase.h"
#include "core/math/MathUtil.h"

namespace mica {
namespace {

const float kPi = static_cast<float>(M_PI);

void expectMatNear(const Mat4& actual, const Mat4& expected, float tolerance, const char* what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << what << " element " << i;
}

// A general affine matrix with translation, rotation and non-uniform scale.
Mat4 sampleMatrix()
{
    Mat4 m;
    m.translate(3, -2, 5);
    // The squares 0.04 + 0.16 + 0.01 + 0.79 add up to 1, so this is a unit quaternion and its
    // matrix brings in no scale of its own.
    m.rotate(Quaternion(0.2f, 0.4f, 0.1f, 0.8888194f));
    m.scale(Vec3(2, 3, 0.5f));
    return m;
}

TEST(Mat4Test, RowByRowConstructorStoresColumnMajor)
{
    // Arguments are read row by row but stored by column: the second one, 2, belongs to row 0,
    // column 1 and lands in m[4].
    const Mat4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_EQ(m.m[0], 1);
    EXPECT_EQ(m.m[1], 5);
    EXPECT_EQ(m.m[4], 2);
    EXPECT_EQ(m.m[12], 4);
    EXPECT_EQ(m.m[15], 16);

    // The array constructor copies the elements in storage order, without the reordering done by
    // the sixteen-argument form.
    const float raw[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const Mat4 copied(raw);
    EXPECT_EQ(std::memcmp(copied.m, raw, sizeof(raw)), 0);
    EXPECT_EQ(Mat4(), Mat4::IDENTITY);
}

TEST(Mat4Test, CreateTranslationAndTransformPointVersusDirection)
{
    Mat4 t;
    Mat4::createTranslation(1, 2, 3, &t);
    EXPECT_EQ(t.m[12], 1);
    EXPECT_EQ(t.m[13], 2);
    EXPECT_EQ(t.m[14], 3);

    Vec3 point;
    // The fourth argument is w. With 1 the translation is added, giving 10 + 1, 10 + 2 and 10 + 3;
    // the Vec3 overload below treats its input as a direction and leaves the translation out.
    t.transformVector(10, 10, 10, 1, &point);
    EXPECT_EQ(point, Vec3(11, 12, 13));
    Vec3 direction(10, 10, 10);
    t.transformVector(&direction);
    EXPECT_EQ(direction, Vec3(10, 10, 10));
    Vec4 v(1, 1, 1, 1);
    t.transformVector(&v);
    EXPECT_EQ(v, Vec4(2, 3, 4, 1));
}

// Pairs an in-place operation with a function that builds the same step as a separate matrix, so
// one loop can check them all.
struct InPlaceCase {
    const char* name;
    std::function<void(Mat4&)> apply;
    std::function<void(Mat4*)> factor;
};

// Every in-place operation must multiply on the right: this = this × factor.
TEST(Mat4Test, InPlaceOperationsMultiplyOnTheRight)
{
    const Quaternion q(0.0f, 0.0f, 0.38268343f, 0.92387953f);
    const InPlaceCase cases[] = {
        {"translate", [](Mat4& m) { m.translate(1, 2, 3); },
         [](Mat4* d) { Mat4::createTranslation(1, 2, 3, d); }},
        {"translate vec", [](Mat4& m) { m.translate(Vec3(1, 2, 3)); },
         [](Mat4* d) { Mat4::createTranslation(1, 2, 3, d); }},
        {"rotate", [q](Mat4& m) { m.rotate(q); }, [q](Mat4* d) { Mat4::createRotation(q, d); }},
        {"rotateZ", [](Mat4& m) { m.rotateZ(0.7f); },
         [](Mat4* d) { Mat4::createRotationZ(0.7f, d); }},
        {"scale", [](Mat4& m) { m.scale(Vec3(2, 3, 4)); },
         [](Mat4* d) { Mat4::createScale(2, 3, 4, d); }},
    };
    for (const auto& c : cases) {
        Mat4 base = sampleMatrix();
        Mat4 factor;
        c.factor(&factor);
        Mat4 expected;
        // The expected product must be computed before apply runs, because apply overwrites base.
        MathUtil::multiplyMatrix(base.m, factor.m, expected.m);
        c.apply(base);
        expectMatNear(base, expected, 1e-5f, c.name);
    }

    // Scale first, then translate: the translation is scaled too.
    Mat4 m;
    m.scale(Vec3(2, 2, 2));
    m.translate(1, 0, 0);
    EXPECT_FLOAT_EQ(m.m[12], 2.0f);
}

TEST(Mat4Test, MultiplyMatchesIndexFormulaAndAllowsAliasing)
{
    const Mat4 a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const Mat4 b(2, 0, 1, 0, 0, 1, 0, 3, 1, 1, 1, 1, 0, 0, 2, 1);
    Mat4 expected;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            // Element (r, c) is row r of a times column c of b. Small whole numbers keep the float
            // sums exact, so the results can be compared with equality.
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.m[k * 4 + r] * b.m[c * 4 + k];
            expected.m[c * 4 + r] = sum;
        }

    Mat4 dst;
    Mat4::multiply(a, b, &dst);
    EXPECT_EQ(dst, expected);
    // The destination is tried as the left and then the right operand. Writing elements straight
    // into an operand would spoil values still needed for later ones.
    Mat4 left = a;
    Mat4::multiply(left, b, &left);
    EXPECT_EQ(left, expected);
    Mat4 right = b;
    Mat4::multiply(a, right, &right);
    EXPECT_EQ(right, expected);
    EXPECT_EQ(a * b, expected);

    Mat4 t = a;
    t.transpose();
    EXPECT_EQ(t.m[1], a.m[4]);
    EXPECT_EQ(t.m[4], a.m[1]);
}

TEST(Mat4Test, DeterminantAndInverse)
{
    Mat4 diag;
    Mat4::createScale(2, 3, 4, &diag);
    EXPECT_FLOAT_EQ(diag.determinant(), 24.0f);

    const Mat4 m = sampleMatrix();
    // Translation and rotation leave the determinant alone, so only the scale counts: 2 · 3 · 0.5
    // = 3.
    EXPECT_NEAR(m.determinant(), 3.0f, 1e-4f);
    Mat4 inv = m;
    ASSERT_TRUE(inv.inverse());
    expectMatNear(m * inv, Mat4::IDENTITY, 1e-5f, "m × m⁻¹");
    expectMatNear(inv, m.getInversed(), 0.0f, "getInversed");
}

TEST(Mat4Test, SingularInverseFailsAndLeavesMatrixUnchanged)
{
    // The second row is twice the first, which makes the determinant exactly 0.
    const Mat4 singular(1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1);
    ASSERT_EQ(singular.determinant(), 0.0f);
    Mat4 m = singular;
    EXPECT_FALSE(m.inverse());
    EXPECT_EQ(m, singular);
    // getInversed has no way to report failure and hands back the matrix itself, so code that must
    // know has to call inverse and test its result.
    EXPECT_EQ(singular.getInversed(), singular);

    Mat4 tiny;
    Mat4::createScale(1e-13f, 1e-13f, 1e-13f, &tiny); // determinant 1e-39, below the tolerance
    Mat4 copy = tiny;
    EXPECT_FALSE(copy.inverse());
    EXPECT_EQ(copy, tiny);
}

struct DecomposeCase {
    const char* name;
    Quaternion rotation;
};

// Half-turns about each axis drive every branch of the quaternion extraction.
TEST(Mat4Test, DecomposeRoundTripsEveryBranch)
{
    // The sine and cosine of 45°, the half angle of a quarter turn.
    const float h = std::sqrt(0.5f);
    // A half turn has w = 0, so the other components cannot be recovered by dividing by w; x, y or
    // z has to lead instead, one for each axis.
    const DecomposeCase cases[] = {
        {"identity", Quaternion(0, 0, 0, 1)},
        {"quarter turn about z", Quaternion(0, 0, h, h)},
        {"half turn about x", Quaternion(1, 0, 0, 0)},
        {"half turn about y", Quaternion(0, 1, 0, 0)},
        {"half turn about z", Quaternion(0, 0, 1, 0)},
        {"general", Quaternion(0.2f, 0.4f, 0.1f, 0.8888194f)},
    };
    for (const auto& c : cases) {
        Mat4 m;
        // This order builds translation × rotation × scale. The translation column is therefore
        // neither turned nor scaled and can be compared exactly below.
        m.translate(4, 5, 6);
        m.rotate(c.rotation);
        m.scale(Vec3(2, 3, 4));

        Vec3 scale, translation;
        // Starting from a value that is no rotation shows whether decompose really wrote its
        // output.
        Quaternion rotation(9, 9, 9, 9);
        ASSERT_TRUE(m.decompose(&scale, &rotation, &translation)) << c.name;
        EXPECT_EQ(translation, Vec3(4, 5, 6)) << c.name;
        EXPECT_NEAR(scale.x, 2, 1e-5f) << c.name;
        EXPECT_NEAR(scale.y, 3, 1e-5f) << c.name;
        EXPECT_NEAR(scale.z, 4, 1e-5f) << c.name;
        // q and −q are the same rotation.
        const float sign = (rotation.x * c.rotation.x + rotation.y * c.rotation.y +
                            rotation.z * c.rotation.z + rotation.w * c.rotation.w) < 0 ? -1.f : 1.f;
        EXPECT_NEAR(rotation.x * sign, c.rotation.x, 1e-5f) << c.name;
        EXPECT_NEAR(rotation.y * sign, c.rotation.y, 1e-5f) << c.name;
        EXPECT_NEAR(rotation.z * sign, c.rotation.z, 1e-5f) << c.name;
        EXPECT_NEAR(rotation.w * sign, c.rotation.w, 1e-5f) << c.name;
    }
}

TEST(Mat4Test, DecomposeWithZeroColumnWritesScaleAndTranslationOnly)
{
    Mat4 m;
    m.translate(1, 2, 3);
    // A y scale of 0 wipes out the second column, which leaves no direction to derive a rotation
    // from. Scale and translation are still written before the call returns false, so a caller
    // must not take false to mean that its outputs are untouched.
    m.scale(Vec3(2, 0, 1));
    Vec3 scale, translation;
    Quaternion rotation(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_FALSE(m.decompose(&scale, &rotation, &translation));
    EXPECT_EQ(translation, Vec3(1, 2, 3));
    EXPECT_EQ(scale, Vec3(2, 0, 1));
    EXPECT_EQ(rotation, Quaternion(0.1f, 0.2f, 0.3f, 0.4f));

    // Without a rotation output the zero column is no failure.
    EXPECT_TRUE(m.decompose(&scale, nullptr, nullptr));
    EXPECT_TRUE(m.decompose(nullptr, nullptr, &translation));
}

TEST(Mat4Test, MirroredMatrixGetsNegativeZScale)
{
    Mat4 m;
    // The column lengths 1, 1 and 2 carry no sign; the mirroring shows only in the negative
    // determinant, −2. The sign goes back onto z, which leaves the identity as the rotation.
    m.scale(Vec3(1, 1, -2));
    Vec3 scale;
    Quaternion rotation;
    ASSERT_TRUE(m.decompose(&scale, &rotation, nullptr));
    EXPECT_EQ(scale, Vec3(1, 1, -2));
    EXPECT_EQ(rotation, Quaternion(0, 0, 0, 1));

    Quaternion fromMatrix;
    // Both routes must give exactly the same quaternion, even from a matrix that also holds scale
    // and translation.
    Quaternion::createFromRotationMatrix(sampleMatrix(), &fromMatrix);
    Quaternion viaGet;
    sampleMatrix().getRotation(&viaGet);
    EXPECT_EQ(fromMatrix, viaGet);
}

TEST(Mat4Test, AxisRotationsTurnCounterClockwise)
{
    const float quarter = kPi / 2;
    Mat4 rx, ry, rz;
    Mat4::createRotationX(quarter, &rx);
    Mat4::createRotationY(quarter, &ry);
    Mat4::createRotationZ(quarter, &rz);
    struct {
        const char* name;
        // Refers to rx, ry or rz instead of copying it, so those matrices must outlive the table.
        const Mat4& m;
        Vec3 in, out;
    } cases[] = {
        {"x: y to z", rx, Vec3(0, 1, 0), Vec3(0, 0, 1)},
        {"y: z to x", ry, Vec3(0, 0, 1), Vec3(1, 0, 0)},
        {"z: x to y", rz, Vec3(1, 0, 0), Vec3(0, 1, 0)},
    };
    for (const auto& c : cases) {
        Vec3 r;
        c.m.transformVector(c.in, &r);
        EXPECT_NEAR(r.x, c.out.x, 1e-6f) << c.name;
        EXPECT_NEAR(r.y, c.out.y, 1e-6f) << c.name;
        EXPECT_NEAR(r.z, c.out.z, 1e-6f) << c.name;
    }

    const float h = std::sin(quarter / 2);
    Mat4 fromQuat;
    // A quaternion stores half the angle: sin 45° and cos 45° here stand for the 90° turn held in
    // rz.
    Mat4::createRotation(Quaternion(0, 0, h, std::cos(quarter / 2)), &fromQuat);
    expectMatNear(fromQuat, rz, 1e-6f, "quaternion about z");
}

TEST(Mat4Test, PerspectiveRejectsDegenerateFieldOfView)
{
    const Mat4 sentinel(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // The tangent of the half angle is 0 at 0° and has no bound at 180°, so neither gives a usable
    // scale. The call returns without writing, and a caller keeps whatever dst held.
    for (float fov : {0.0f, 180.0f}) {
        Mat4 dst = sentinel;
        Mat4::createPerspective(fov, 1.5f, 1, 100, &dst);
        EXPECT_EQ(dst, sentinel) << "fov " << fov;
    }

    Mat4 p = sentinel;
    // With near 1 and far 11, m[10] is −(11 + 1) / (11 − 1) = −1.2 and m[14] is −2 · 11 · 1 / 10 =
    // −2.2. The aspect ratio of 2 divides only the x scale. Starting from the sentinel proves that
    // the zeros are written too.
    Mat4::createPerspective(60, 2, 1, 11, &p);
    const float f = 1.0f / std::tan(MATH_DEG_TO_RAD(60.0f) * 0.5f);
    EXPECT_FLOAT_EQ(p.m[0], f / 2);
    EXPECT_FLOAT_EQ(p.m[5], f);
    EXPECT_FLOAT_EQ(p.m[10], -1.2f);
    EXPECT_EQ(p.m[11], -1.0f);
    EXPECT_FLOAT_EQ(p.m[14], -2.2f);
    EXPECT_EQ(p.m[15], 0.0f);
    EXPECT_EQ(p.m[1], 0.0f);
    EXPECT_EQ(p.m[12], 0.0f);
}

TEST(Mat4Test, OrthographicMapsBoxToClipCube)
{
    Mat4 o;
    // The view looks down −z, so the near distance −1024 is the plane z = 1024 and maps to −1,
    // while z = −1024 maps to +1.
    Mat4::createOrthographicOffCenter(0, 480, 0, 320, -1024, 1024, &o);
    Vec3 low, high;
    o.transformPoint(Vec3(0, 0, 1024), &low);
    o.transformPoint(Vec3(480, 320, -1024), &high);
    EXPECT_NEAR(low.x, -1, 1e-6f);
    EXPECT_NEAR(low.y, -1, 1e-6f);
    EXPECT_NEAR(low.z, -1, 1e-6f);
    EXPECT_NEAR(high.x, 1, 1e-6f);
    EXPECT_NEAR(high.y, 1, 1e-6f);
    EXPECT_NEAR(high.z, 1, 1e-6f);
    EXPECT_EQ(o.m[15], 1.0f);
}

TEST(Mat4Test, LookAtMovesEyeToOriginLookingDownNegativeZ)
{
    Mat4 view;
    // The up vector has length 2, so it need not be normalised by the caller. The eye stands 10
    // units from the target, which therefore ends up at z = −10.
    Mat4::createLookAt(Vec3(3, 4, 10), Vec3(3, 4, 0), Vec3(0, 2, 0), &view);
    Vec3 target, eye;
    view.transformPoint(Vec3(3, 4, 0), &target);
    view.transformPoint(Vec3(3, 4, 10), &eye);
    EXPECT_NEAR(target.x, 0, 1e-5f);
    EXPECT_NEAR(target.y, 0, 1e-5f);
    EXPECT_NEAR(target.z, -10, 1e-5f);
    EXPECT_NEAR(eye.length(), 0, 1e-5f);

    Mat4 nine;
    Mat4::createLookAt(3, 4, 10, 3, 4, 0, 0, 2, 0, &nine);
    EXPECT_EQ(nine, view);

    // Looking along +x with y up, the view's right (+x) is world +z.
    Mat4 side;
    Mat4::createLookAt(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), &side);
    Vec3 r;
    side.transformVector(Vec3(0, 0, 1), &r);
    EXPECT_NEAR(r.x, 1, 1e-6f);
    EXPECT_NEAR(r.z, 0, 1e-6f);
}

TEST(MathUtilTest, RawRoutinesAllowAliasing)
{
    const float m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    float v[4] = {1, 0, 0, 1};
    // The vector (1, 0, 0, 1) adds the first and last columns: 1 + 13, 2 + 14, 3 + 15 and 4 + 16.
    // Input and output are the same array, so no component may be overwritten while it is still
    // needed.
    MathUtil::transformVec4(m, v, v);
    EXPECT_EQ(v[0], 14);
    EXPECT_EQ(v[1], 16);
    EXPECT_EQ(v[2], 18);
    EXPECT_EQ(v[3], 20);

    float three[4] = {0, 0, 0, -7};
    MathUtil::transformVec4(m, 1, 0, 0, 1, three);
    EXPECT_EQ(three[3], -7) << "the scalar form writes three outputs only";

    float t[16];
    std::memcpy(t, m, sizeof(t));
    MathUtil::transposeMatrix(t, t);
    EXPECT_EQ(t[1], 5);
    EXPECT_EQ(t[4], 2);

    float s[16];
    MathUtil::multiplyMatrix(m, 2.0f, s);
    EXPECT_EQ(s[15], 32);

    float a[3] = {1, 0, 0};
    const float b[3] = {0, 1, 0};
    // If a[0] were overwritten with its result 0 too early, a[2] = a[0]·b[1] − a[1]·b[0] would
    // come out as 0 instead of 1.
    MathUtil::crossVec3(a, b, a);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(a[2], 1);
}

} // namespace
} // namespace mica
