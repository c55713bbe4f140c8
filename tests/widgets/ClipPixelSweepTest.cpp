// Every kind of clip keeps exactly the pixels that content of its own rectangle covers when drawn
// unclipped: at each sub-point offset, under the 2D and the default 3D projection, one point per
// pixel and with a design resolution shown at another size.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "3d/BillBoard.h"
#include "controls/ScrollView.h"
#include "core/image/Image.h"
#include "renderer/CustomCommand.h"
#include "renderer/Texture2D.h"
#include "renderer/gl/ViewFixture.h"
#include "scene/Camera.h"
#include "scene/ClippingNode.h"
#include "scene/ClippingRectangleNode.h"
#include "scene/DrawNode.h"
#include "scene/Layer.h"
#include "scene/RenderTexture.h"
#include "scene/Sprite.h"
#include "widgets/Layout.h"
#include "widgets/ListView.h"
#include "widgets/PageView.h"
#include "widgets/ScrollView.h"

namespace mica {
namespace {

using Projection = Director::Projection;
using ui::Layout;

// The frame size is in framebuffer pixels and the design size in points. Where the two differ, a
// point no longer matches a pixel: 480 points over a height of 640 give 4/3 pixel a point, so even
// whole coordinates fall between pixels.
struct ViewSetup {
    const char* name;
    Projection projection;
    int frameWidth;
    int frameHeight;
    float designWidth;
    float designHeight;
    ResolutionPolicy policy;
};

// Later tests pick the first two entries by index, as the 2D and the 3D view with one point per
// pixel. New setups belong at the end, or those tests change their view.
const ViewSetup kSetups[] = {
    {"2D, one point per pixel", Projection::_2D, 256, 256, 256, 256, ResolutionPolicy::EXACT_FIT},
    {"3D, one point per pixel", Projection::_3D, 256, 256, 256, 256, ResolutionPolicy::EXACT_FIT},
    {"2D, 480x480 shown at 960x640", Projection::_2D, 960, 640, 480, 480, ResolutionPolicy::SHOW_ALL},
    {"3D, 480x480 shown at 960x640", Projection::_3D, 960, 640, 480, 480, ResolutionPolicy::SHOW_ALL},
    {"3D, 480x480 stretched over 960x640", Projection::_3D, 960, 640, 480, 480, ResolutionPolicy::EXACT_FIT},
};

// Eight by eight copies a frame, the copy in column i and row j moved i/8 and j/8 of a point.
constexpr int kOffsets = 8;
// The widest clip is 21 points and columns are 30.125 apart, so about 9 points between neighbours
// stay empty and a pixel kept outside a clip shows there.
constexpr float kCell = 30;
// The last column starts at 6 + 7 * 30 + 7/8 = 216.875 and its clip ends by 237.875, so the grid
// fits the smallest view, 256 points wide.
constexpr float kMargin = 6;

// Both the clip and its reference take their position from here, so they share the same sub-point
// offset. Cell (3, 2) starts at x = 6 + 90 + 0.375 = 96.375 and y = 6 + 60 + 0.25 = 66.25.
Vec2 cellOrigin(int i, int j)
{
    // The index is cast before it is divided: as integers, every i / 8 below 8 would be 0 and the
    // whole sweep would run at offset zero.
    return Vec2(kMargin + kCell * static_cast<float>(i) + static_cast<float>(i) / kOffsets,
                kMargin + kCell * static_cast<float>(j) + static_cast<float>(j) / kOffsets);
}

// Whole sizes in even rows, fractional ones in odd rows.
Size cellSize(int j) { return j % 2 == 0 ? Size(21, 13) : Size(19.4f, 12.7f); }

// White gives every covered pixel a red value of 255, and red is the channel that differences()
// compares.
LayerColor* fill(const Rect& rect)
{
    LayerColor* layer = LayerColor::create(Color4B(255, 255, 255, 255), rect.size.width, rect.size.height);
    layer->setPosition(rect.origin);
    return layer;
}

// More than the clip: whatever it keeps is drawn.
LayerColor* overFill(const Size& size) { return fill(Rect(-7, -5, size.width + 14, size.height + 10)); }

// What content of the clip's own rectangle draws: the reference for every kind.
Node* plainContent(const Size& size)
{
    // The holder takes the cell's position and the fill stays at its origin, as content does in a
    // clip. The depth test also reaches the fill as the holder's first child, so it has to stay
    // the first.
    Node* node = Node::create();
    node->addChild(fill(Rect(0, 0, size.width, size.height)));
    return node;
}

// Builds both layout kinds, which differ only in the clipping type. The layout's content size is
// the region to keep, and the fill put inside is 14 points wider and 10 higher, so a clip that did
// nothing would show on all four sides.
Layout* clippedLayout(Layout::ClippingType type, const Size& size)
{
    Layout* layout = Layout::create();
    layout->setContentSize(size);
    layout->setClippingType(type);
    layout->setClippingEnabled(true);
    layout->addChild(overFill(size));
    return layout;
}

// Pairs a name for failure messages with a factory. The factory is called once a cell and returns
// a new node that already holds its content; the caller only places it and gives it a parent.
struct Kind {
    const char* name;
    std::function<Node*(const Size&)> clipped;
};

// The last entry clips nothing. It checks that a DrawNode rectangle covers the same pixels as a
// layer of that size, which the clipping node kind depends on because its stencil is such a
// rectangle.
const Kind kKinds[] = {
    {"stencil layout", [](const Size& size) { return clippedLayout(Layout::ClippingType::STENCIL, size); }},
    {"scissor layout", [](const Size& size) { return clippedLayout(Layout::ClippingType::SCISSOR, size); }},
    {"clipping rectangle node",
     [](const Size& size) -> Node* {
         // The rectangle is in the node's own space, so it starts at zero and moves with the node
         // when the test places it in a cell.
         ClippingRectangleNode* node = ClippingRectangleNode::create(Rect(0, 0, size.width, size.height));
         node->addChild(overFill(size));
         return node;
     }},
    {"clipping node with a rectangle stencil",
     [](const Size& size) -> Node* {
         DrawNode* stencil = DrawNode::create();
         // The stencil counts by its shape, not its colour. Green has no red, so a stencil that
         // showed in place of the white content would be reported as pixels cut inside.
         stencil->drawSolidRect(Vec2::ZERO, Vec2(size.width, size.height), Color4F(0, 1, 0, 1));
         ClippingNode* node = ClippingNode::create(stencil);
         node->addChild(overFill(size));
         return node;
     }},
    {"extension scroll view",
     [](const Size& size) -> Node* {
         // The scroll view clips to the size it is given, and the container carries the larger
         // content, with its origin at the view's.
         Node* container = Node::create();
         container->addChild(overFill(size));
         return extension::ScrollView::create(size, container);
     }},
    {"plain DrawNode rectangle",
     [](const Size& size) -> Node* {
         DrawNode* node = DrawNode::create();
         node->drawSolidRect(Vec2::ZERO, Vec2(size.width, size.height), Color4F(1, 1, 1, 1));
         return node;
     }},
};

// Every clip kind built around given content, for the sweep of cameras, depths and targets.
struct DepthKind {
    // Unlike Kind, the factory receives its content, so a test can set the content's depth or pass
    // a billboard. An entry may only wrap what it gets, since several tests share the table.
    const char* name;
    // `white` is a one-texel opaque texture that only the alpha threshold kind uses. The caller
    // owns it and releases it after the last draw.
    std::function<Node*(const Size&, Node* content, Texture2D* white)> clipped;
};

// Does not clip by itself. The two layout kinds turn clipping on afterwards, while the list and
// page kinds use the layout as an item as large as the view, so that the view does the clipping.
Layout* sizedLayout(const Size& size, Node* content)
{
    Layout* layout = Layout::create();
    layout->setContentSize(size);
    layout->addChild(content);
    return layout;
}

const DepthKind kDepthKinds[] = {
    {"stencil layout",
     [](const Size& size, Node* content, Texture2D*) -> Node* {
         Layout* layout = sizedLayout(size, content);
         layout->setClippingType(Layout::ClippingType::STENCIL);
         layout->setClippingEnabled(true);
         return layout;
     }},
    {"scissor layout",
     [](const Size& size, Node* content, Texture2D*) -> Node* {
         Layout* layout = sizedLayout(size, content);
         layout->setClippingType(Layout::ClippingType::SCISSOR);
         layout->setClippingEnabled(true);
         return layout;
     }},
    {"clipping rectangle node",
     [](const Size& size, Node* content, Texture2D*) -> Node* {
         ClippingRectangleNode* node = ClippingRectangleNode::create(Rect(0, 0, size.width, size.height));
         node->addChild(content);
         return node;
     }},
    {"clipping node with a stencil",
     [](const Size& size, Node* content, Texture2D*) -> Node* {
         DrawNode* stencil = DrawNode::create();
         stencil->drawSolidRect(Vec2::ZERO, Vec2(size.width, size.height), Color4F(0, 1, 0, 1));
         ClippingNode* node = ClippingNode::create(stencil);
         node->addChild(content);
         return node;
     }},
    {"clipping node with an alpha threshold",
     [](const Size& size, Node* content, Texture2D* white) -> Node* {
         // One texel scaled by the clip's size covers the clip exactly: scales 21 and 13 give 21
         // by 13 points. The zero anchor makes it grow from the clip's origin and not around its
         // centre.
         Sprite* stencil = Sprite::createWithTexture(white, Rect(0, 0, 1, 1));
         stencil->setAnchorPoint(Vec2::ZERO);
         stencil->setScale(size.width, size.height);
         ClippingNode* node = ClippingNode::create(stencil);
         // The texel's alpha is 1, above the threshold of 0.5, so the whole sprite counts as
         // stencil and the region kept is the same rectangle as for the other kinds.
         node->setAlphaThreshold(0.5f);
         node->addChild(content);
         return node;
     }},
    {"extension scroll view",
     [](const Size& size, Node* content, Texture2D*) -> Node* {
         Node* container = Node::create();
         container->addChild(content);
         return extension::ScrollView::create(size, container);
     }},
    {"scroll view",
     [](const Size& size, Node* content, Texture2D*) -> Node* {
         ui::ScrollView* view = ui::ScrollView::create();
         view->setContentSize(size);
         // With a container as large as the view there is nothing to scroll, and the content's
         // origin stays on the view's corner.
         view->setInnerContainerSize(size);
         view->addChild(content);
         return view;
     }},
    {"list view",
     [](const Size& size, Node* content, Texture2D*) -> Node* {
         ui::ListView* view = ui::ListView::create();
         view->setContentSize(size);
         view->pushBackCustomItem(sizedLayout(size, content));
         // The item gets its place from the list's layout, so that runs before the view is handed
         // to the test.
         view->doLayout();
         return view;
     }},
    {"page view",
     [](const Size& size, Node* content, Texture2D*) -> Node* {
         ui::PageView* view = ui::PageView::create();
         view->setContentSize(size);
         view->addPage(sizedLayout(size, content));
         view->doLayout();
         return view;
     }},
};

// Draws its content into a target in the passes of the cameras its mask selects, as a game's
// node that renders into a texture while the scene is drawn.
class TargetPass : public Node {
public:
    // The target is kept as a bare pointer and has to outlive the pass. The content becomes a
    // child, so the caller must detach it before it can go under another parent.
    static TargetPass* create(RenderTexture* target, Node* content)
    {
        auto* pass = new TargetPass();
        pass->init();
        pass->autorelease();
        pass->m_target = target;
        pass->addChild(content);
        return pass;
    }
    // Replaces the usual traversal: the children are visited between begin and end, so their
    // commands go to the target and not to the screen. The parent's transform is ignored, which
    // puts content at the same coordinates in the target as in an unmoved scene.
    void visit(Renderer* renderer, const Mat4& /*parentTransform*/, uint32_t /*parentFlags*/) override
    {
        // The scene is visited once for each camera. Without this check the target would also be
        // cleared and redrawn in passes of cameras outside the mask.
        if (!isVisitableByVisitingCamera())
            return;
        // Clears to opaque black with depth 1 and stencil 0. With a mask of both cameras this
        // happens in each pass, so the target ends up with the last pass alone and not with both
        // on top of each other.
        m_target->beginWithClear(0, 0, 0, 1, 1, 0);
        // The dirty flag makes the children work out their transforms against the identity passed
        // here instead of keeping ones from an earlier visit.
        for (Node* child : getChildren())
            child->visit(renderer, Mat4::IDENTITY, FLAGS_TRANSFORM_DIRTY);
        m_target->end();
    }

private:
    RenderTexture* m_target{nullptr};
};

// While the frame draws, copies another node into a target, as a game's draw handler taking a
// snapshot of part of its scene: the node is visited again after the frame queued it.
class SnapshotPass : public Node {
public:
    // Borrows both pointers. The node to copy is not made a child because it also stands in the
    // scene on its own, and a node has one parent.
    static SnapshotPass* create(RenderTexture* target, Node* shot)
    {
        auto* pass = new SnapshotPass();
        pass->init();
        pass->autorelease();
        pass->m_target = target;
        pass->m_shot = shot;
        return pass;
    }
    // Only queues a command at this point. Its function runs once the renderer reaches it, when
    // the whole frame has been visited and the copied node's own commands are already waiting.
    void draw(Renderer* renderer, const Mat4& /*transform*/, uint32_t /*flags*/) override
    {
        m_command.init(m_globalZOrder);
        m_command.func = [this, renderer] {
            m_target->beginWithClear(0, 0, 0, 1, 1, 0);
            // This is the second visit of the node in one frame, made while its commands for the
            // screen may not have run yet. Whatever the node sets up here must leave those intact.
            m_shot->visit(renderer, Mat4::IDENTITY, FLAGS_TRANSFORM_DIRTY);
            m_target->end();
        };
        renderer->addCommand(&m_command);
    }

private:
    RenderTexture* m_target{nullptr};
    Node* m_shot{nullptr};
    // A member and not a local, because the renderer is given its address and uses it after draw()
    // has returned.
    CustomCommand m_command;
};

// useSetup() has to come first in each test: it installs the view and sets the size in pixels by
// which drawn() reads the frame back and differences() walks it.
class ClipPixelSweepTest : public test::ViewFixture {
protected:
    // Each view is made over the one shared test context, so textures created under an earlier
    // setup can still be used under the next.
    void useSetup(const ViewSetup& setup)
    {
        GLViewImpl* sized = GLViewImpl::createWithGLContext(&test::glTestContext(), setup.frameWidth,
                                                            setup.frameHeight);
        ASSERT_NE(sized, nullptr);
        // The design size is in place before the director gets the view, and the projection
        // follows after that, as it depends on the size of the view.
        sized->setDesignResolutionSize(setup.designWidth, setup.designHeight, setup.policy);
        ASSERT_TRUE(sized->makeCurrent());
        // The state cache leaves out GL calls it believes redundant. After a change of view its
        // record may no longer hold, so it is dropped and state is sent again.
        GL::invalidateStateCache();
        director->setOpenGLView(sized);
        director->setProjection(setup.projection);
        // These are framebuffer pixels and not design points, since readPixels() and the index in
        // differences() count pixels.
        m_width = setup.frameWidth;
        m_height = setup.frameHeight;
    }

    // Clears first, so two roots drawn one after the other cannot mix. The result holds four bytes
    // a pixel, m_width * m_height * 4 in all.
    std::vector<uint8_t> drawn(Node* root)
    {
        clearFrame();
        renderNode(root);
        return test::glTestContext().readPixels(0, 0, m_width, m_height);
    }

    /// The pixels of `clipped` and `plain` that differ, with the first few named (x, y up).
    std::string differences(const std::vector<uint8_t>& clipped, const std::vector<uint8_t>& plain) const
    {
        int count = 0;
        std::string named;
        for (int row = 0; row < m_height; ++row) {
            for (int x = 0; x < m_width; ++x) {
                // Compares the red byte alone, which is enough as content is white or grey. Pixel
                // 5 of row 2 in a frame 256 wide is at (2 * 256 + 5) * 4 = 2068. Both buffers must
                // have the frame's full size, as nothing here checks it.
                const std::size_t at = (static_cast<std::size_t>(row) * m_width + x) * 4;
                if (clipped[at] == plain[at])
                    continue;
                // All differing pixels are counted but just four are named, so a clip that is
                // wrong everywhere still gives a short message. In a frame 256 high, row 0 is
                // named y = 255.
                if (++count <= 4)
                    named += " (" + std::to_string(x) + ", " + std::to_string(m_height - 1 - row) + ": " +
                             (clipped[at] > plain[at] ? "kept outside" : "cut inside") + ")";
            }
        }
        // Equal frames give an empty string, so a test can expect "" and a failure prints the
        // pixels themselves.
        return count == 0 ? std::string() : std::to_string(count) + " pixels differ:" + named;
    }

    // Zero until useSetup() has run.
    int m_width{0};
    int m_height{0};
};

// Draws 64 clips in one frame and 64 plain fills at the same places in another, then compares the
// two. With five setups and six kinds that makes 30 pairs of frames.
TEST_F(ClipPixelSweepTest, EachClipKeepsThePixelsItsOwnRectangleCovers)
{
    for (const ViewSetup& setup : kSetups) {
        useSetup(setup);
        for (const Kind& kind : kKinds) {
            SCOPED_TRACE(std::string(setup.name) + ", " + kind.name);
            Node* clippedRoot = Node::create();
            Node* plainRoot = Node::create();
            for (int j = 0; j < kOffsets; ++j) {
                for (int i = 0; i < kOffsets; ++i) {
                    // The size depends on the row alone, so each size meets all eight offsets
                    // across. Upwards, whole sizes meet the even eighths and fractional sizes the
                    // odd ones.
                    Node* clipped = kind.clipped(cellSize(j));
                    clipped->setPosition(cellOrigin(i, j));
                    clippedRoot->addChild(clipped);
                    Node* plain = plainContent(cellSize(j));
                    plain->setPosition(cellOrigin(i, j));
                    plainRoot->addChild(plain);
                }
            }
            const std::vector<uint8_t> clipped = drawn(clippedRoot);
            const std::vector<uint8_t> plain = drawn(plainRoot);
            EXPECT_EQ(differences(clipped, plain), "");
            // A scissor or stencil test left on by a clip would go on cutting whatever is drawn
            // next, including the next reference frame.
            EXPECT_FALSE(glCheck(glIsEnabled(GL_SCISSOR_TEST)));
            EXPECT_FALSE(glCheck(glIsEnabled(GL_STENCIL_TEST)));
        }
    }
}

// Each clip kind keeps the pixels of its own rectangle whatever the depth of its content or its
// own, for whichever cameras draw it, on screen and into a target; content of another depth
// draws in the clip's place among its siblings, under what comes after the clip.
TEST_F(ClipPixelSweepTest, EachClipKeepsItsPixelsAtEveryDepthForEveryCameraAndTarget)
{
    // The content's depth is relative to its clip and the clip's to the root. {0.5, -0.5} and
    // {-300, 300} therefore bring the content back to depth 0 inside a clip that is not there.
    struct Depth {
        float content;
        float clip;
    };
    // The 2D projection does not scale with depth, so content 300 points nearer or farther still
    // covers its clip.
    const Depth k2DDepths[] = {{0, 0}, {0.5f, 0}, {-0.5f, 0}, {300, 0}, {-300, 0},
                               {0, 0.5f}, {0, -0.5f}, {0, 300}, {0.5f, -0.5f}, {-300, 300}};
    // Under the perspective a deep content would no longer cover the clip: only small offsets.
    const Depth k3DDepths[] = {{0, 0}, {0.5f, 0}, {-0.5f, 0}, {0, 0.5f}, {0.5f, -0.5f}};
    const struct {
        const ViewSetup& setup;
        std::vector<Depth> depths;
    } views[] = {{kSetups[0], {std::begin(k2DDepths), std::end(k2DDepths)}},
                 {kSetups[1], {std::begin(k3DDepths), std::end(k3DDepths)}}};
    const uint8_t texel[4] = {255, 255, 255, 255};
    // Owned by this test and not autoreleased, which is why it is released at the end. One texture
    // serves both views.
    auto* white = new Texture2D();
    ASSERT_TRUE(white->initWithData(texel, sizeof texel, Texture2D::PixelFormat::RGBA8888, 1, 1, Size(1, 1)));
    for (const auto& view : views) {
        useSetup(view.setup);
        // The scene now has two cameras: mask 1 selects the default one, 2 this one and 3 both.
        Camera* second = Camera::create();
        second->setCameraFlag(CameraFlag::USER1);
        scene->addChild(second);
        // As large as the frame, so its pixels compare one to one, and with a stencil buffer,
        // which the stencil kinds need to clip in the target too.
        RenderTexture* target =
            RenderTexture::create(m_width, m_height, Texture2D::PixelFormat::RGBA8888, GL_DEPTH24_STENCIL8_OES);
        ASSERT_NE(target, nullptr);
        // Drawn on screen through the scene's cameras, or into the target in their passes.
        const auto draw = [&](Node* root, unsigned short mask, bool intoTarget) {
            // Applied to all descendants, because each node checks its own mask when a camera
            // visits it.
            root->setCameraMask(mask, true);
            Node* shown = root;
            if (intoTarget) {
                shown = TargetPass::create(target, root);
                shown->setCameraMask(mask, false);
            }
            scene->addChild(shown);
            clearFrame();
            // Rendering the scene itself, unlike drawn(), runs the pass of each camera.
            scene->render(renderer);
            std::vector<uint8_t> pixels;
            if (intoTarget) {
                // The image belongs to the caller, so it is released as soon as its bytes are
                // copied.
                Image* image = target->newImage(false);
                if (image != nullptr) {
                    pixels.assign(image->getData(), image->getData() + image->getDataLen());
                    image->release();
                }
            } else {
                pixels = test::glTestContext().readPixels(0, 0, m_width, m_height);
            }
            // The same two roots are drawn six times over, so each draw has to leave the scene as
            // it found it.
            shown->removeFromParent();
            // The root is still a child of the pass at this point, and must be free before the
            // next draw puts it in the scene or under a new pass.
            if (intoTarget)
                root->removeFromParent();
            return pixels;
        };
        for (const DepthKind& kind : kDepthKinds) {
            for (const Depth& depth : view.depths) {
                // Each cell clips content larger than itself; a grey bar drawn after it covers
                // its right half and the margin beyond.
                Node* clippedRoot = Node::create();
                Node* plainRoot = Node::create();
                // Eight cells and not 64 keep the sweep affordable: nine kinds, ten depths, three
                // masks and two outputs already make 540 pairs of frames in the 2D view.
                for (int j = 0; j < 2; ++j) {
                    for (int i = 0; i < 4; ++i) {
                        const Size size = cellSize(j);
                        LayerColor* content = overFill(size);
                        content->setPositionZ(depth.content);
                        Node* clipped = kind.clipped(size, content, white);
                        clipped->setPosition(cellOrigin(i, j));
                        clipped->setPositionZ(depth.clip);
                        clippedRoot->addChild(clipped);
                        // The reference fill is where the clip is and draws in the clip's order.
                        Node* plain = plainContent(size);
                        plain->setPosition(cellOrigin(i, j));
                        plain->setPositionZ(depth.clip);
                        // The holder draws nothing, so the order is set on the fill, its only
                        // child.
                        plain->getChildren().front()->setGlobalZOrder(depth.clip);
                        plainRoot->addChild(plain);
                        for (Node* root : {clippedRoot, plainRoot}) {
                            // For a clip of 21 by 13 the bar runs from x 10.5 to 31.5 and y 4.5 to
                            // 8.5. Its grey of 128 differs from both white and black, so a clip
                            // that draws over the bar, or hides it outside its rectangle, changes
                            // pixels.
                            LayerColor* bar = LayerColor::create(Color4B(128, 128, 128, 255), size.width, 4);
                            bar->setPosition(cellOrigin(i, j) + Vec2(size.width / 2, size.height / 2 - 2));
                            root->addChild(bar);
                        }
                    }
                }
                for (const unsigned short mask : {1, 2, 3}) {
                    for (const bool intoTarget : {false, true}) {
                        SCOPED_TRACE(std::string(view.setup.name) + ", " + kind.name + ", content z " +
                                     std::to_string(depth.content) + ", clip z " + std::to_string(depth.clip) +
                                     ", camera mask " + std::to_string(mask) +
                                     (intoTarget ? ", into a target" : ", on screen"));
                        const std::vector<uint8_t> clipped = draw(clippedRoot, mask, intoTarget);
                        const std::vector<uint8_t> plain = draw(plainRoot, mask, intoTarget);
                        // differences() indexes both buffers by the frame's size, so unequal ones
                        // stop the test here.
                        ASSERT_EQ(clipped.size(), plain.size());
                        EXPECT_EQ(differences(clipped, plain), "");
                        EXPECT_FALSE(glCheck(glIsEnabled(GL_SCISSOR_TEST)));
                        EXPECT_FALSE(glCheck(glIsEnabled(GL_STENCIL_TEST)));
                    }
                }
            }
        }
        // The next view adds a camera of its own and must not find this one still in the scene.
        second->removeFromParent();
    }
    white->release();
}

// Content drawn in the transparent pass (a billboard) is clipped as other content is: it draws
// inside the clip, not with the frame's transparent commands after every clip has closed.
TEST_F(ClipPixelSweepTest, TransparentContentDrawsInsideEachClip)
{
    useSetup(kSetups[0]);
    const uint8_t texel[4] = {255, 255, 255, 255};
    auto* white = new Texture2D();
    ASSERT_TRUE(white->initWithData(texel, sizeof texel, Texture2D::PixelFormat::RGBA8888, 1, 1, Size(1, 1)));
    for (const DepthKind& kind : kDepthKinds) {
        SCOPED_TRACE(kind.name);
        Node* clippedRoot = Node::create();
        Node* plainRoot = Node::create();
        for (int i = 0; i < 4; ++i) {
            const Size size = cellSize(i % 2);
            // One texel scaled to the same area that overFill() covers: for a clip of 21 by 13 it
            // runs from (-7, -5) to (28, 18).
            BillBoard* content = BillBoard::createWithTexture(white);
            content->setAnchorPoint(Vec2::ZERO);
            content->setPosition(Vec2(-7, -5));
            content->setScale(size.width + 14, size.height + 10);
            Node* clipped = kind.clipped(size, content, white);
            clipped->setPosition(cellOrigin(i, 1));
            clippedRoot->addChild(clipped);
            Node* plain = plainContent(size);
            plain->setPosition(cellOrigin(i, 1));
            plainRoot->addChild(plain);
        }
        const std::vector<uint8_t> clipped = drawn(clippedRoot);
        const std::vector<uint8_t> plain = drawn(plainRoot);
        EXPECT_EQ(differences(clipped, plain), "");
        EXPECT_FALSE(glCheck(glIsEnabled(GL_STENCIL_TEST)));
    }
    white->release();
}

// Rows that clip, in lists moved by sub-point steps across and scrolled by sub-point steps: each
// row keeps what a row-sized fill covers, so no frame loses a pixel row or column at an edge.
TEST_F(ClipPixelSweepTest, ListRowsThatClipKeepTheirOwnPixelsAtEveryScrollOffset)
{
    constexpr float kRowWidth = 26;
    constexpr float kRowHeight = 11;
    // Builds both lists of a pair. One has clipping rows with content larger than themselves, the
    // other plain rows with fills of the exact size. Both stand in a list view that clips, so its
    // own edge cuts them alike and a difference comes from the rows.
    const auto list = [&](bool clipRows, Layout::ClippingType type, int column) {
        ui::ListView* view = ui::ListView::create();
        view->setContentSize(Size(kRowWidth, 60));
        view->setItemsMargin(2);
        // Row 0 of the grid adds no fraction upwards, so columns vary the offset across and
        // scrolling alone varies it up and down.
        view->setPosition(cellOrigin(column, 0) + Vec2(0, 20));
        for (int row = 0; row < 8; ++row) {
            Layout* item = Layout::create();
            item->setContentSize(Size(kRowWidth, kRowHeight));
            if (clipRows) {
                item->setClippingType(type);
                item->setClippingEnabled(true);
                // The fill reaches 5 points above and below its row while rows are 2 apart, so a
                // row that does not clip fills the gap and runs into its neighbours.
                item->addChild(overFill(item->getContentSize()));
            } else {
                item->addChild(fill(Rect(0, 0, kRowWidth, kRowHeight)));
            }
            view->pushBackCustomItem(item);
        }
        view->doLayout();
        return view;
    };
    for (const ViewSetup& setup : kSetups) {
        useSetup(setup);
        for (const Layout::ClippingType type : {Layout::ClippingType::STENCIL, Layout::ClippingType::SCISSOR}) {
            Node* clippedRoot = Node::create();
            Node* plainRoot = Node::create();
            std::vector<ui::ListView*> lists;
            for (int column = 0; column < kOffsets; ++column) {
                lists.push_back(list(true, type, column));
                clippedRoot->addChild(lists.back());
                lists.push_back(list(false, type, column));
                plainRoot->addChild(lists.back());
            }
            for (int step = 0; step < kOffsets; ++step) {
                SCOPED_TRACE(std::string(setup.name) + (type == Layout::ClippingType::STENCIL ? ", stencil" : ", scissor") +
                             " rows, scrolled " + std::to_string(step) + "/8 point");
                // Eight rows of 11 with seven gaps of 2 make 102 points in a view 60 high, which
                // leaves 42 to scroll. The positions used, -17 to -16.125, are well within that.
                // Clipped and plain lists move together.
                for (ui::ListView* view : lists)
                    view->getInnerContainer()->setPosition(Vec2(0, -17.0f + static_cast<float>(step) / kOffsets));
                const std::vector<uint8_t> clipped = drawn(clippedRoot);
                const std::vector<uint8_t> plain = drawn(plainRoot);
                EXPECT_EQ(differences(clipped, plain), "");
            }
        }
    }
}

// A clip copied into a target by a draw handler that runs before the frame reaches the clip
// still draws on screen, and into the target, as it draws without the copy.
TEST_F(ClipPixelSweepTest, EachClipCopiedFromADrawHandlerStillDrawsOnScreen)
{
    useSetup(kSetups[0]);
    const uint8_t texel[4] = {255, 255, 255, 255};
    auto* white = new Texture2D();
    ASSERT_TRUE(white->initWithData(texel, sizeof texel, Texture2D::PixelFormat::RGBA8888, 1, 1, Size(1, 1)));
    RenderTexture* target =
        RenderTexture::create(m_width, m_height, Texture2D::PixelFormat::RGBA8888, GL_DEPTH24_STENCIL8_OES);
    ASSERT_NE(target, nullptr);
    for (const DepthKind& kind : kDepthKinds) {
        SCOPED_TRACE(kind.name);
        const Size size = cellSize(0);
        Node* clipped = kind.clipped(size, overFill(size), white);
        // Cell (1, 1) starts at 36.125 both ways, so the clip's edges are off the pixel grid.
        clipped->setPosition(cellOrigin(1, 1));
        Node* plain = plainContent(size);
        plain->setPosition(cellOrigin(1, 1));
        const std::vector<uint8_t> reference = drawn(plain);

        Node* root = Node::create();
        // The snapshot is added before the clip, so its command runs first, at a time when the
        // clip has been queued but not drawn.
        root->addChild(SnapshotPass::create(target, clipped));
        root->addChild(clipped);
        // Drawing the root fills the target as well, so the image below comes from this same
        // frame.
        EXPECT_EQ(differences(drawn(root), reference), "");
        Image* image = target->newImage(false);
        ASSERT_NE(image, nullptr);
        // The image's rows run top down.
        std::vector<uint8_t> copy;
        const std::size_t row = static_cast<std::size_t>(m_width) * 4;
        // Appends the rows from last to first, which puts the copy in the row order of
        // `reference`.
        for (int y = m_height - 1; y >= 0; --y) {
            const uint8_t* from = image->getData() + static_cast<std::size_t>(y) * row;
            copy.insert(copy.end(), from, from + row);
        }
        image->release();
        ASSERT_EQ(copy.size(), reference.size());
        EXPECT_EQ(differences(copy, reference), "");
        EXPECT_FALSE(glCheck(glIsEnabled(GL_SCISSOR_TEST)));
        EXPECT_FALSE(glCheck(glIsEnabled(GL_STENCIL_TEST)));
    }
    white->release();
}

} // namespace
} // namespace mica
