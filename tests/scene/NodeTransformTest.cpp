/*
 * Tests how scene nodes turn their placement fields into matrices, and how a visit passes those
 * matrices down a tree and decides who draws. Probe nodes append their names to a shared list and
 * keep the flags of their last draw, so a test builds a tree, visits it, and reads the list, flags
 * and matrices back. The first tests compare against values worked out by hand; the fast-path
 * tests at the end compare against a second node or a product built the long way. State carries
 * over between visits: the list grows until a test clears it, and the visiting camera and the
 * Director's matrix stack are global.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/frame/Director.h"
#include "scene/Camera.h"
#include "scene/Node.h"
#include "scene/ProtectedNode.h"
#include "support/LogCapture.h"
#include "support/RunningSceneFixture.h"

namespace mica {
namespace {

// Absolute, not relative. Values that pass through sine, cosine or an inverse miss round numbers
// by float rounding: the cosine of 90 degrees is not exactly 0.
constexpr float kTolerance = 1e-4f;

void expectMatrixNear(const Mat4& actual, const std::vector<float>& expected, const std::string& what)
{
    // A failed ASSERT returns from this helper alone, which keeps the loop below from reading past
    // a short list; the calling test goes on to its next case.
    ASSERT_EQ(expected.size(), 16u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected[i], kTolerance) << what << ", element m" << i;
}

// A matrix written as its columns (m0..m3 = first column), for readable expected values.
std::vector<float> columns(float m0, float m1, float m4, float m5, float m12, float m13, float m10 = 1,
                           float m14 = 0)
{
    // The arguments do not run in index order: m10 and m14 come last so that flat cases can leave
    // them out. A uniform scale must still pass m10, as it scales Z too.
    return {m0, m1, 0, 0, m4, m5, 0, 0, 0, 0, m10, 0, m12, m13, m14, 1};
}

// Records its draws (name and visit flags) into a shared list.
class Probe : public Node {
public:
    // The log is borrowed, not owned, and must outlive the probe's last draw. It may be null, in
    // which case draws record only their flags. The node is autoreleased, so tests do not release
    // it themselves.
    static Probe* create(std::vector<std::string>* log, const std::string& name)
    {
        auto* probe = new Probe();
        probe->m_log = log;
        probe->setName(name);
        probe->autorelease();
        return probe;
    }
    void draw(Renderer*, const Mat4&, uint32_t flags) override
    {
        // Overwritten by each draw and not reset between visits. A probe that a visit skips still
        // shows the flags of an earlier one.
        lastFlags = flags;
        if (m_log)
            m_log->push_back(getName());
    }
    const Mat4& getNodeToParentTransform() const override
    {
        // Counts calls and then defers to the real method, so the matrix is unaffected. A visit
        // that leaves the count at 0 did not ask this node for its matrix.
        ++matrixQueries;
        return Node::getNodeToParentTransform();
    }

    uint32_t lastFlags{0};
    // Mutable because the overridden getter that counts is const.
    mutable int matrixQueries{0};

private:
    std::vector<std::string>* m_log{nullptr};
};

class ProtectedProbe : public ProtectedNode {
public:
    static ProtectedProbe* create(std::vector<std::string>* log, const std::string& name)
    {
        auto* probe = new ProtectedProbe();
        probe->m_log = log;
        probe->setName(name);
        probe->autorelease();
        return probe;
    }
    // Unlike Probe, this does not check the log for null, so create needs a real list.
    void draw(Renderer*, const Mat4&, uint32_t) override { m_log->push_back(getName()); }

private:
    std::vector<std::string>* m_log{nullptr};
};

class NodeTransformTest : public test::RunningSceneFixture {
protected:
    void TearDown() override
    {
        // The visiting camera is static and would outlive the test that set it, leaving later
        // tests to filter their draws by it. It is cleared here so that this happens even when a
        // test fails midway.
        Camera::setVisitingCamera(nullptr);
        test::RunningSceneFixture::TearDown();
    }
    // Starts from the identity with no flags, so a dirty flag seen in a draw comes from the nodes
    // themselves. The renderer is null, which the probes' draws ignore.
    void visit(Node* root) { root->visit(nullptr, Mat4::IDENTITY, 0); }

    // Draw order across all visits of a test. Clear it before a visit whose order is checked
    // alone.
    std::vector<std::string> drawn;
};

TEST_F(NodeTransformTest, NodeToParentMatrixMatchesHandComputedCases)
{
    // Pi / 6 is 30 degrees in radians; the node setters take degrees.
    const float c30 = std::cos(3.14159265f / 6);
    const float t30 = std::tan(3.14159265f / 6);
    struct Case {
        const char* name;
        std::function<void(Node*)> setUp;
        std::vector<float> expected;
    };
    const std::vector<Case> cases = {
        {"new node is the identity", [](Node*) {}, columns(1, 0, 0, 1, 0, 0)},
        {"anchor folds into the translation",
         [](Node* n) {
             // The anchor lies at (20, 10) in the node and scales to (40, 20). Taking that off the
             // position gives 100 - 40 = 60 and 50 - 20 = 30.
             n->setPosition(100, 50);
             n->setAnchorPoint(Vec2(0.5f, 0.5f));
             n->setContentSize(Size(40, 20));
             n->setScale(2);
         },
         columns(2, 0, 0, 2, 60, 30, 2)},
        {"ignored anchor places the origin",
         [](Node* n) {
             // Scaling still happens about the anchor, but the position now names the unscaled
             // origin. So the anchor is added back before the scaled one is taken off: 100 + 20 -
             // 40 = 80 and 50 + 10 - 20 = 40.
             n->setPosition(100, 50);
             n->setAnchorPoint(Vec2(0.5f, 0.5f));
             n->setContentSize(Size(40, 20));
             n->setScale(2);
             n->ignoreAnchorPointForPosition(true);
         },
         columns(2, 0, 0, 2, 80, 40, 2)},
        {"rotation turns clockwise",
         [](Node* n) {
             // The first column is where the X axis lands: (1, 0) goes to (0, -1), down in a Y-up
             // space, which is a clockwise quarter turn.
             n->setPosition(10, 20);
             n->setRotation(90);
         },
         columns(0, -1, 1, 0, 10, 20)},
        {"rotation about the anchor",
         [](Node* n) {
             // The anchor (20, 10) turns to (10, -20), so the origin lands at (100 - 10, 50 + 20)
             // = (90, 70).
             n->setPosition(100, 50);
             n->setContentSize(Size(40, 20));
             n->setAnchorPoint(Vec2(0.5f, 0.5f));
             n->setRotation(90);
         },
         columns(0, -1, 1, 0, 90, 70)},
        {"scale and rotation skews",
         [](Node* n) {
             // Equal skews act as one rotation, applied after the scale: the X column is 2 × (cos
             // 30, -sin 30), giving -1 in m1, and the Y column is 3 × (sin 30, cos 30), giving 1.5
             // in m4.
             n->setScale(2, 3);
             n->setRotationSkewX(30);
             n->setRotationSkewY(30);
         },
         columns(2 * c30, -1, 1.5f, 3 * c30, 0, 0)},
        {"skew X with zero anchor", [](Node* n) { n->setSkewX(45); }, columns(1, 0, 1, 1, 0, 0)},
        {"skew Y keeps the anchor on the position",
         [](Node* n) {
             // The skew moves the anchor (5, 5) to (5, 5 + 5 × tan 30). The translation is the
             // negative of that, which brings the anchor back to the position (0, 0).
             n->setContentSize(Size(10, 10));
             n->setAnchorPoint(Vec2(0.5f, 0.5f));
             n->setSkewY(30);
         },
         columns(1, t30, 0, 1, -5, -t30 * 5 - 5)},
        {"position Z and scale Z",
         [](Node* n) {
             n->setPositionZ(7);
             n->setScaleZ(3);
         },
         columns(1, 0, 0, 1, 0, 0, 3, 7)},
        {"rotation about Y mirrors X and Z",
         [](Node* n) { n->setRotation3D(Vec3(0, 180, 0)); },
         {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}},
        {"additional transform comes last",
         [](Node* n) {
             // The shift is multiplied on the right, inside the node's own scale, so it counts
             // double: 10 + 2 × 5 = 20. The other order would give 15.
             n->setPosition(10, 0);
             n->setScale(2);
             AffineTransform shift;
             shift.tx = 5;
             n->setAdditionalTransform(shift);
         },
         columns(2, 0, 0, 2, 20, 0, 2)},
    };
    for (const Case& c : cases) {
        // A fresh node for each case, so no setting leaks from one to the next.
        Node* node = Node::create();
        c.setUp(node);
        expectMatrixNear(node->getNodeToParentTransform(), c.expected, c.name);
    }
}

TEST_F(NodeTransformTest, PointsMapAsTheAnglesSay)
{
    // The node has no parent, so its world space is simply its own transform applied to the point.
    Node* rotated = Node::create();
    rotated->setRotation(90);
    const Vec2 p = rotated->convertToWorldSpace(Vec2(1, 0));
    EXPECT_NEAR(p.x, 0, kTolerance);
    EXPECT_NEAR(p.y, -1, kTolerance) << "positive rotations turn clockwise";

    Node* skewed = Node::create();
    // Skew X adds tan 45 × y to x, which moves (0, 1) to (1, 1).
    skewed->setSkewX(45);
    const Vec2 q = skewed->convertToWorldSpace(Vec2(0, 1));
    EXPECT_NEAR(q.x, 1, kTolerance);
    EXPECT_NEAR(q.y, 1, kTolerance);
}

TEST_F(NodeTransformTest, NestedParentsCombineUpToTheRoot)
{
    Node* root = Node::create();
    root->setPosition(100, 0);
    root->setScale(2);
    Node* middle = Node::create();
    middle->setRotation(90);
    root->addChild(middle);
    Node* leaf = Node::create();
    leaf->setPosition(10, 5);
    middle->addChild(leaf);

    // root × middle × leaf applied to (1, 1): leaf → (11, 6), middle → (6, -11), root → (112, -22).
    const Vec2 world = leaf->convertToWorldSpace(Vec2(1, 1));
    EXPECT_NEAR(world.x, 112, kTolerance);
    EXPECT_NEAR(world.y, -22, kTolerance);
    const Vec2 back = leaf->convertToNodeSpace(world);
    EXPECT_NEAR(back.x, 1, kTolerance);
    EXPECT_NEAR(back.y, 1, kTolerance);

    // The affine form holds the same transform in fewer fields: c sits where the 4×4 matrix has
    // m4, and tx and ty where it has m12 and m13.
    AffineTransform affine = leaf->getNodeToWorldAffineTransform();
    const Mat4 matrix = leaf->getNodeToWorldTransform();
    EXPECT_NEAR(affine.tx, matrix.m[12], kTolerance);
    EXPECT_NEAR(affine.ty, matrix.m[13], kTolerance);
    EXPECT_NEAR(affine.c, matrix.m[4], kTolerance);
    const AffineTransform inverse = leaf->getWorldToNodeAffineTransform();
    const Vec2 affineBack = __MCPointApplyAffineTransform(world, inverse);
    EXPECT_NEAR(affineBack.x, 1, kTolerance);
    EXPECT_NEAR(affineBack.y, 1, kTolerance);

    // Anchor-relative forms.
    leaf->setContentSize(Size(4, 2));
    // With this size and anchor the AR forms measure from (2, 1) instead of the corner. The check
    // is a round trip, so it shows that both directions use the same offset, not where the anchor
    // lies in the world.
    leaf->setAnchorPoint(Vec2(0.5f, 0.5f));
    const Vec2 anchorWorld = leaf->convertToWorldSpaceAR(Vec2::ZERO);
    const Vec2 anchorLocal = leaf->convertToNodeSpaceAR(anchorWorld);
    EXPECT_NEAR(anchorLocal.x, 0, kTolerance);
    EXPECT_NEAR(anchorLocal.y, 0, kTolerance);
}

TEST_F(NodeTransformTest, QueriesReflectSettersWithoutAVisit)
{
    Node* parent = Node::create();
    Node* child = Node::create();
    parent->addChild(child);
    // This query comes before any setter, so the moves below have to replace a matrix that has
    // already been asked for.
    EXPECT_EQ(child->convertToWorldSpace(Vec2::ZERO), Vec2::ZERO);

    child->setPosition(30, 40);
    EXPECT_EQ(child->convertToWorldSpace(Vec2::ZERO), Vec2(30, 40));
    const Mat4 inverse = child->getParentToNodeTransform();
    // An exact comparison with no tolerance: the inverse handed out must equal the one computed
    // from the current matrix.
    EXPECT_EQ(inverse, child->getNodeToParentTransform().getInversed());
    EXPECT_FLOAT_EQ(inverse.m[12], -30);

    // The child itself is untouched here. Its world position must still follow, to (30 + 1, 40 +
    // 2).
    parent->setPosition(1, 2);
    EXPECT_EQ(child->convertToWorldSpace(Vec2::ZERO), Vec2(31, 42));

    child->setContentSize(Size(10, 20));
    child->setScale(0.5f);
    // The box is in the parent's space, so the scale applies: 10 × 0.5 by 20 × 0.5. The anchor is
    // still zero, which leaves the corner on the position.
    const Rect box = child->getBoundingBox();
    EXPECT_EQ(box, Rect(30, 40, 5, 10));

    // A matrix set by hand stays until a setter changes the placement.
    Mat4 custom;
    custom.m[12] = 99;
    child->setNodeToParentTransform(custom);
    EXPECT_FLOAT_EQ(child->getNodeToParentTransform().m[12], 99);
    EXPECT_FLOAT_EQ(child->getParentToNodeTransform().m[12], -99);
    // The value must differ from the 30 set earlier, because setting a value already held counts
    // as no change and would leave the custom matrix in place.
    child->setPositionX(31);
    EXPECT_FLOAT_EQ(child->getNodeToParentTransform().m[12], 31);
}

TEST_F(NodeTransformTest, VisitRebuildsOnlyWhatChanged)
{
    Probe* root = Probe::create(&drawn, "root");
    Probe* left = Probe::create(&drawn, "left");
    Probe* right = Probe::create(&drawn, "right");
    Probe* leftChild = Probe::create(&drawn, "leftChild");
    root->addChild(left);
    root->addChild(right);
    left->addChild(leftChild);
    left->setPosition(5, 0);
    leftChild->setPosition(1, 1);

    visit(root);
    // Masked, so other bits that a first visit may carry do not matter. The later checks compare
    // the flags whole.
    EXPECT_EQ(leftChild->lastFlags & Node::FLAGS_TRANSFORM_DIRTY, Node::FLAGS_TRANSFORM_DIRTY) << "first visit";
    EXPECT_FLOAT_EQ(leftChild->getModelViewTransform().m[12], 6);

    // The first visit had to ask for the matrices, so the counts start again from 0 before the
    // visit that should need none.
    for (Probe* p : {root, left, right, leftChild})
        p->matrixQueries = 0;
    visit(root);
    for (Probe* p : {root, left, right, leftChild}) {
        EXPECT_EQ(p->lastFlags, 0u) << p->getName() << ": nothing changed";
        EXPECT_EQ(p->matrixQueries, 0) << p->getName() << ": unchanged nodes multiply nothing";
    }

    // Setting a value already held changes nothing.
    left->setPosition(5, 0);
    // Scale 1, rotation 0 and a zero anchor are what a new node holds, so these setters are no-ops
    // just like the repeated position.
    left->setScale(1);
    left->setRotation(0);
    left->setAnchorPoint(Vec2::ZERO);
    visit(root);
    EXPECT_EQ(left->lastFlags, 0u);

    left->setPosition(7, 0);
    visit(root);
    EXPECT_EQ(root->lastFlags, 0u);
    EXPECT_EQ(right->lastFlags, 0u) << "a sibling's change does not reach this subtree";
    EXPECT_EQ(left->lastFlags, Node::FLAGS_TRANSFORM_DIRTY);
    EXPECT_EQ(leftChild->lastFlags, Node::FLAGS_TRANSFORM_DIRTY) << "the change reaches the descendants";
    EXPECT_FLOAT_EQ(leftChild->getModelViewTransform().m[12], 8);

    // A size change sets the transform bit as well as its own, since the anchor in points depends
    // on the size. It does so even with a zero anchor, where the matrix comes out the same.
    right->setContentSize(Size(3, 3));
    visit(root);
    EXPECT_EQ(right->lastFlags, Node::FLAGS_TRANSFORM_DIRTY | Node::FLAGS_CONTENT_SIZE_DIRTY);
    EXPECT_EQ(left->lastFlags, 0u);

    // A parent transform handed in from outside enters every model-view matrix.
    Mat4 shifted;
    shifted.m[12] = 100;
    // No node changed since the last visit, so the flag is what tells the tree that its parent
    // matrix did. The sum is 100 + 7 + 1 = 108.
    root->visit(nullptr, shifted, Node::FLAGS_TRANSFORM_DIRTY);
    EXPECT_FLOAT_EQ(leftChild->getModelViewTransform().m[12], 108);
}

TEST_F(NodeTransformTest, VisitDrawsChildrenAroundTheParentByLocalZ)
{
    Probe* root = Probe::create(&drawn, "root");
    // Children below 0 draw before their parent, those at 0 or above after it, in rising Z. Adding
    // them out of order shows that Z decides, not the order of adding.
    root->addChild(Probe::create(&drawn, "front"), 0);
    root->addChild(Probe::create(&drawn, "back"), -1);
    root->addChild(Probe::create(&drawn, "top"), 2);
    visit(root);
    EXPECT_EQ(drawn, (std::vector<std::string>{"back", "root", "front", "top"}));

    // An invisible node hides its whole subtree; a visible one shows it again.
    Probe* hidden = Probe::create(&drawn, "hidden");
    // The child is added with the default Z, so it draws right after its own parent. Z 5 then
    // places the whole subtree after "top".
    hidden->addChild(Probe::create(&drawn, "underHidden"));
    root->addChild(hidden, 5);
    hidden->setVisible(false);
    drawn.clear();
    visit(root);
    EXPECT_EQ(drawn, (std::vector<std::string>{"back", "root", "front", "top"}));
    hidden->setVisible(true);
    drawn.clear();
    visit(root);
    EXPECT_EQ(drawn, (std::vector<std::string>{"back", "root", "front", "top", "hidden", "underHidden"}));

    // The Director's model-view stack is balanced after a visit.
    const Mat4 before = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    visit(root);
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW), before);
}

TEST_F(NodeTransformTest, CameraMaskDecidesWhoDraws)
{
    Probe* root = Probe::create(&drawn, "root");
    Probe* userOnly = Probe::create(&drawn, "userOnly");
    Probe* both = Probe::create(&drawn, "both");
    root->addChild(userOnly);
    userOnly->addChild(both);
    // Passing false keeps a mask off the children. The masks are bits: root stays at 1, userOnly
    // has 2, and both has 3, which is 1 and 2 together.
    userOnly->setCameraMask(2, false);
    both->setCameraMask(3, false);
    EXPECT_EQ(root->getCameraMask(), 1);

    drawn.clear();
    visit(root);
    EXPECT_EQ(drawn, (std::vector<std::string>{"root", "userOnly", "both"})) << "outside a camera pass all draw";

    Camera* defaultCamera = Camera::create();
    Camera* userCamera = Camera::create();
    // A node draws when its mask shares a bit with the camera's flag. With flag 2 that picks
    // userOnly (2) and both (3) but not root (1); the default camera picks root and both.
    userCamera->setCameraFlag(2);
    drawn.clear();
    Camera::setVisitingCamera(defaultCamera);
    visit(root);
    EXPECT_EQ(drawn, (std::vector<std::string>{"root", "both"}))
        << "a hidden node's children still draw when their mask matches";

    drawn.clear();
    Camera::setVisitingCamera(userCamera);
    visit(root);
    EXPECT_EQ(drawn, (std::vector<std::string>{"userOnly", "both"}));

    // The mask can be handed down the subtree.
    drawn.clear();
    // Without the second argument the mask goes to the descendants too, replacing the 2 and 3 set
    // above. The user camera is still visiting, and 4 shares no bit with its flag 2, so nothing
    // draws.
    root->setCameraMask(4);
    EXPECT_EQ(both->getCameraMask(), 4);
    visit(root);
    EXPECT_TRUE(drawn.empty());
}

TEST_F(NodeTransformTest, NormalizedPositionFollowsTheParentSize)
{
    Node* parent = Node::create();
    parent->setContentSize(Size(200, 100));
    Node* child = Node::create();
    parent->addChild(child);
    // The fraction is of the parent's content size, and the result is read after a visit: 0.5 ×
    // 200 = 100 and 0.5 × 100 = 50. When the parent widens to 400, the next visit gives 200.
    child->setNormalizedPosition(Vec2(0.5f, 0.5f));
    visit(parent);
    EXPECT_EQ(child->getPosition(), Vec2(100, 50));
    EXPECT_FLOAT_EQ(child->getModelViewTransform().m[12], 100);

    parent->setContentSize(Size(400, 100));
    visit(parent);
    EXPECT_EQ(child->getPosition(), Vec2(200, 50));

    // A plain position ends the normalized one.
    child->setPosition(1, 1);
    // The parent is resized on purpose: a fraction still in force would move the child to (5, 5).
    parent->setContentSize(Size(10, 10));
    visit(parent);
    EXPECT_EQ(child->getPosition(), Vec2(1, 1));

    // Without a parent there is nothing to take a fraction of.
    Node* orphan = Node::create();
    orphan->setNormalizedPosition(Vec2(0.5f, 0.5f));
    visit(orphan);
    EXPECT_EQ(orphan->getPosition(), Vec2::ZERO);
}

TEST_F(NodeTransformTest, SettersStoreWhatTheyAreGiven)
{
    Node* node = Node::create();
    node->setPosition3D(Vec3(1, 2, 3));
    EXPECT_EQ(node->getPosition3D(), Vec3(1, 2, 3));
    EXPECT_FLOAT_EQ(node->getGlobalZOrder(), 3) << "position Z also orders the commands";
    node->setVertexZ(4);
    EXPECT_FLOAT_EQ(node->getPositionZ(), 4);
    // The Z angle is the flat rotation and is kept in the skew fields, which is why 30 is read
    // back as skew Y.
    node->setRotation3D(Vec3(10, 20, 30));
    EXPECT_EQ(node->getRotation3D(), Vec3(10, 20, 30));
    EXPECT_FLOAT_EQ(node->getRotationSkewY(), 30);
    // This writes skew X, not the 3D angle about X. getRotation then reports skew X, so it gives 5
    // although skew Y last read 30.
    node->setRotationX(5);
    EXPECT_FLOAT_EQ(node->getRotationSkewX(), 5);
    EXPECT_FLOAT_EQ(node->getRotation(), 5);
    node->setContentSize(Size(10, 4));
    // In points the anchor is the fraction times the size: 0.5 × 10 = 5 and 1 × 4 = 4. After the
    // resize to 20 by 8 it must be (10, 8) without setting the anchor again.
    node->setAnchorPoint(Vec2(0.5f, 1));
    EXPECT_EQ(node->getAnchorPointInPoints(), Vec2(5, 4));
    node->setContentSize(Size(20, 8));
    EXPECT_EQ(node->getAnchorPointInPoints(), Vec2(10, 8)) << "the anchor in points follows the size";
    float x = 0, y = 0;
    node->getPosition(&x, &y);
    EXPECT_EQ(Vec2(x, y), Vec2(1, 2));
}

TEST_F(NodeTransformTest, ProtectedChildrenInterleaveWithOrdinaryOnes)
{
    ProtectedProbe* widget = ProtectedProbe::create(&drawn, "widget");
    widget->addChild(Probe::create(&drawn, "ordinaryBack"), -5);
    // Ordinary and protected front children share Z 0 here, and the protected one draws first,
    // right after the widget.
    widget->addChild(Probe::create(&drawn, "ordinaryFront"), 0);
    widget->addProtectedChild(Probe::create(&drawn, "protectedBack"), -1);
    widget->addProtectedChild(Probe::create(&drawn, "protectedFront"), 0);
    visit(widget);
    EXPECT_EQ(drawn, (std::vector<std::string>{"ordinaryBack", "protectedBack", "widget", "protectedFront",
                                               "ordinaryFront"}));

    // Unlike a plain node, a protected node the camera does not see hides its whole subtree.
    drawn.clear();
    // Only the widget gets mask 2; its children keep the default mask, which the default camera
    // does see. An empty list therefore means the visit stopped at the widget.
    widget->setCameraMask(2, false);
    Camera::setVisitingCamera(scene->getDefaultCamera());
    visit(widget);
    EXPECT_TRUE(drawn.empty());
}

} // namespace
} // namespace mica

namespace mica {
namespace {

// Placements of every kind the node-to-parent matrix knows, to set up equal nodes.
using Form = std::pair<const char*, std::function<void(Node*)>>;

// Each form is a function, not a node, so a test can apply the same setters to several nodes and
// compare them. The forms leave X and Y alone; callers set the position afterwards.
std::vector<Form> placementForms()
{
    return {
        {"plain", [](Node*) {}},
        {"anchored and scaled",
         [](Node* n) {
             n->setContentSize(Size(40, 20));
             n->setAnchorPoint(Vec2(0.5f, 0.25f));
             n->setScale(1.5f, 0.75f);
         }},
        {"ignored anchor",
         [](Node* n) {
             n->setContentSize(Size(40, 20));
             n->setAnchorPoint(Vec2(0.5f, 0.5f));
             n->ignoreAnchorPointForPosition(true);
         }},
        {"rotated about the anchor",
         [](Node* n) {
             n->setContentSize(Size(30, 10));
             n->setAnchorPoint(Vec2(0.5f, 0.5f));
             n->setRotation(33);
         }},
        {"skewed",
         [](Node* n) {
             n->setContentSize(Size(30, 10));
             n->setAnchorPoint(Vec2(0.5f, 0.5f));
             n->setSkewX(20);
         }},
        {"turned in 3D",
         [](Node* n) {
             n->setContentSize(Size(30, 10));
             n->setAnchorPoint(Vec2(0.5f, 0.5f));
             n->setRotation3D(Vec3(20, 40, 10));
         }},
        {"additional transform",
         [](Node* n) {
             AffineTransform t;
             // A non-zero b makes this transform more than a shift, so it changes the axes as well
             // as the translation.
             t.b = 0.5f;
             t.tx = 3;
             n->setAdditionalTransform(t);
         }},
        {"scaled evenly, z too", [](Node* n) { n->setScale(0.5f); }},
        {"position and scale Z",
         [](Node* n) {
             n->setPositionZ(5);
             n->setScaleZ(2);
         }},
    };
}

// Adds nothing to the fixture; it gives the tests below a suite name of their own. The tests of
// the base suite are not run again under it.
class NodeFastPathTest : public NodeTransformTest {};

TEST_F(NodeFastPathTest, AMovedNodeHasTheMatrixOfOnePlacedThereAtOnce)
{
    // Moving a node rewrites only the translation when it can; the matrix must stay exactly what
    // a full build from the same fields gives.
    const std::vector<Vec2> path = {{10, 20}, {10.5f, 20.25f}, {-3, 7}, {0, 0}};
    for (const auto& [name, form] : placementForms()) {
        Node* moved = Node::create();
        form(moved);
        // Builds the matrix once before the moves. Without this query the first move would meet a
        // node whose matrix is still to be built in full.
        moved->getNodeToParentTransform();
        for (const Vec2& p : path) {
            moved->setPosition(p);
            // Queried only after all its setters have run, so its matrix comes from a full build.
            // The comparison is exact, without kTolerance.
            Node* fresh = Node::create();
            form(fresh);
            fresh->setPosition(p);
            EXPECT_EQ(moved->getNodeToParentTransform(), fresh->getNodeToParentTransform())
                << name << " at " << p.x << ", " << p.y;
            EXPECT_EQ(moved->getParentToNodeTransform(), fresh->getParentToNodeTransform()) << name;
        }

        // Moved and turned before the next query, in either order.
        moved->setPosition(1, 2);
        // Here the move comes before the turn, below after it. A move must not hide that the turn
        // still needs a full rebuild.
        moved->setRotation(45);
        moved->getNodeToParentTransform();
        moved->setRotation(50);
        moved->setPosition(3, 4);
        Node* fresh = Node::create();
        form(fresh);
        fresh->setRotation(50);
        fresh->setPosition(3, 4);
        EXPECT_EQ(moved->getNodeToParentTransform(), fresh->getNodeToParentTransform()) << name << ", turned";

        // Back to no rotation: the moves that follow take the short way again.
        moved->setRotation(0);
        // Querying here settles the rotation change, so the position is the one thing that differs
        // at the next query.
        moved->getNodeToParentTransform();
        moved->setPosition(8, 9);
        fresh->setRotation(0);
        fresh->setPosition(8, 9);
        EXPECT_EQ(moved->getNodeToParentTransform(), fresh->getNodeToParentTransform()) << name << ", unturned";
    }
}

TEST_F(NodeFastPathTest, ModelViewIsTheFullProductUnderEveryParent)
{
    // Flat children of flat parents take a shorter product: under every kind of parent and
    // outside matrix, through moves and changes of form, each model-view matrix must stay the
    // parent's times the node's.
    Mat4 tilted;
    // A tilt about X takes the tree out of the flat plane, so the shorter product must not be used
    // beneath it.
    Mat4::createRotationX(0.3f, &tilted);
    Mat4 shifted;
    shifted.m[12] = 7;
    const std::vector<Form> forms = placementForms();
    for (const Mat4& outside : {Mat4::IDENTITY, shifted, tilted}) {
        for (const auto& [parentName, parentForm] : forms) {
            for (const auto& [childName, childForm] : forms) {
                Node* root = Node::create();
                Node* parent = Node::create();
                parentForm(parent);
                // Set after the form, which leaves the position to the test.
                parent->setPosition(50, 60);
                root->addChild(parent);
                Node* child = Node::create();
                childForm(child);
                child->setPosition(5, 6);
                parent->addChild(child);
                Node* leaf = Node::create();
                leaf->setPosition(1, 2);
                child->addChild(leaf);

                // Changes made at the end of a frame show in the next one: the parent is tilted in
                // frame 2, untilted in frame 3, scaled by 3 in frame 4 and back at 1 in frame 5.
                // Child and leaf move in between.
                for (int frame = 0; frame < 6; ++frame) {
                    root->visit(nullptr, outside, 0);
                    const std::string what = std::string(parentName) + " / " + childName + ", frame "
                                             + std::to_string(frame);
                    // Each node is checked against the matrix its parent really has, compared
                    // exactly, so a failure names the first level that went wrong.
                    EXPECT_EQ(root->getModelViewTransform(), outside * root->getNodeToParentTransform()) << what;
                    EXPECT_EQ(parent->getModelViewTransform(),
                              root->getModelViewTransform() * parent->getNodeToParentTransform())
                        << what;
                    EXPECT_EQ(child->getModelViewTransform(),
                              parent->getModelViewTransform() * child->getNodeToParentTransform())
                        << what;
                    EXPECT_EQ(leaf->getModelViewTransform(),
                              child->getModelViewTransform() * leaf->getNodeToParentTransform())
                        << what;
                    child->setPosition(5.0f + static_cast<float>(frame), 6.5f);
                    leaf->setPosition(1, 2.0f + static_cast<float>(frame));
                    // This replaces whatever rotation the form gave the parent, and the reset
                    // below goes to zero, not back to the form. From frame 3 on, a parent that
                    // began rotated is unrotated.
                    if (frame == 1)
                        parent->setRotation3D(Vec3(10, 0, 0));
                    if (frame == 2)
                        parent->setRotation3D(Vec3::ZERO);
                    // A parent that only translates hands its children sums instead of
                    // products: scaled and back, they must see each change.
                    if (frame == 3)
                        parent->setScale(3);
                    if (frame == 4)
                        parent->setScale(1);
                }
            }
        }
    }
}

// Reads and changes the Director's model-view stack while it draws, as immediate drawing code
// does, and can visit a tree of its own from there.
class StackReader : public Node {
public:
    static StackReader* create()
    {
        auto* reader = new StackReader();
        reader->autorelease();
        return reader;
    }
    // Takes three readings: on entry, with an extra matrix pushed and multiplied, and at the end.
    // The pop comes before the nested visit, so the nested tree starts from this node's own matrix
    // and not from the shifted one.
    void draw(Renderer*, const Mat4&, uint32_t) override
    {
        Director* director = Director::getInstance();
        ++draws;
        seen = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        director->multiplyMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, shift());
        seenPushed = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        if (nested)
            nested->visit();
        // Read after the pop and the nested visit, so it shows that both left the top as they
        // found it.
        seenAfter = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    }
    static Mat4 shift()
    {
        // A new Mat4 is the identity, so this is a translation by 3 along Y.
        Mat4 m;
        m.m[13] = 3;
        return m;
    }

    int draws{0};
    Mat4 seen;
    Mat4 seenPushed;
    Mat4 seenAfter;
    // A plain pointer that holds no reference; whoever sets it must keep the node alive.
    Node* nested{nullptr};
};

TEST_F(NodeFastPathTest, DrawingCodeSeesItsNodeOnTheDirectorStack)
{
    // The visit puts a node's matrix on the stack only when something uses it: what a draw reads,
    // pushes and pops must be as if it had been pushed at once.
    StackReader* root = StackReader::create();
    root->setPosition(100, 0);
    StackReader* back = StackReader::create();
    back->setPosition(1, 1);
    root->addChild(back, -1);
    StackReader* front = StackReader::create();
    front->setPosition(2, 2);
    front->setRotation(90);
    root->addChild(front);
    StackReader* leaf = StackReader::create();
    leaf->setPosition(3, 0);
    front->addChild(leaf);
    // A tree visited from inside a draw takes the Director's top as its parent matrix.
    StackReader* nestedRoot = StackReader::create();
    nestedRoot->setPosition(0, 40);
    StackReader* nestedChild = StackReader::create();
    nestedChild->setPosition(0, 4);
    nestedRoot->addChild(nestedChild);
    // No parent holds this node and the nested pointer does not either, so the test keeps its own
    // reference until the release at the end.
    nestedRoot->retain();
    leaf->nested = nestedRoot;

    Mat4 outside;
    outside.m[12] = 1000;
    // Replaces the top of the stack. The visit without arguments below takes that top as its
    // parent matrix, so the 1000 enters every matrix in the tree.
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, outside);
    root->visit();
    // Each pass checks the visit made before it, then moves nodes and visits again. The visit that
    // ends the last pass sets the same positions as before, and only its effect on the stack is
    // checked below.
    for (int pass = 0; pass < 2; ++pass) {
        for (StackReader* r : {root, back, front, leaf, nestedRoot, nestedChild}) {
            const Mat4& own = r->getModelViewTransform();
            // One draw per visit, nested nodes included, so the readings compared here belong to
            // the latest visit.
            EXPECT_EQ(r->draws, pass + 1);
            EXPECT_EQ(r->seen, own);
            EXPECT_EQ(r->seenPushed, own * StackReader::shift());
            EXPECT_EQ(r->seenAfter, own);
        }
        // nestedRoot has no parent node; the leaf's matrix reached it through the Director's stack
        // alone.
        EXPECT_EQ(nestedRoot->getModelViewTransform(),
                  leaf->getModelViewTransform() * nestedRoot->getNodeToParentTransform());
        EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW), outside);
        // Moved between the passes: only the translations are rebuilt.
        leaf->setPosition(4, 0);
        root->setPosition(90, 0);
        root->visit();
    }

    // Balanced: below the outside matrix only the bottom of the stack is left.
    test::LogCapture log;
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    EXPECT_TRUE(log.contains("popMatrix without a matching pushMatrix"));
    nestedRoot->release();
}

} // namespace
} // namespace mica
