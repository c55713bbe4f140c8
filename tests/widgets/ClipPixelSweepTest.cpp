// Every kind of clip keeps exactly the pixels that content of its own rectangle covers when drawn
// unclipped: at each sub-point offset, under the 2D and the default 3D projection, one point per
// pixel and with a design resolution shown at another size.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controls/ScrollView.h"
#include "renderer/gl/ViewFixture.h"
#include "scene/ClippingNode.h"
#include "scene/ClippingRectangleNode.h"
#include "scene/DrawNode.h"
#include "scene/Layer.h"
#include "widgets/Layout.h"
#include "widgets/ListView.h"

namespace mica {
namespace {

using Projection = Director::Projection;
using ui::Layout;

struct ViewSetup {
    const char* name;
    Projection projection;
    int frameWidth;
    int frameHeight;
    float designWidth;
    float designHeight;
    ResolutionPolicy policy;
};

const ViewSetup kSetups[] = {
    {"2D, one point per pixel", Projection::_2D, 256, 256, 256, 256, ResolutionPolicy::EXACT_FIT},
    {"3D, one point per pixel", Projection::_3D, 256, 256, 256, 256, ResolutionPolicy::EXACT_FIT},
    {"2D, 480x480 shown at 960x640", Projection::_2D, 960, 640, 480, 480, ResolutionPolicy::SHOW_ALL},
    {"3D, 480x480 shown at 960x640", Projection::_3D, 960, 640, 480, 480, ResolutionPolicy::SHOW_ALL},
    {"3D, 480x480 stretched over 960x640", Projection::_3D, 960, 640, 480, 480, ResolutionPolicy::EXACT_FIT},
};

// Eight by eight copies a frame, the copy in column i and row j moved i/8 and j/8 of a point.
constexpr int kOffsets = 8;
constexpr float kCell = 30;
constexpr float kMargin = 6;

Vec2 cellOrigin(int i, int j)
{
    return Vec2(kMargin + kCell * static_cast<float>(i) + static_cast<float>(i) / kOffsets,
                kMargin + kCell * static_cast<float>(j) + static_cast<float>(j) / kOffsets);
}

// Whole sizes in even rows, fractional ones in odd rows.
Size cellSize(int j) { return j % 2 == 0 ? Size(21, 13) : Size(19.4f, 12.7f); }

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
    Node* node = Node::create();
    node->addChild(fill(Rect(0, 0, size.width, size.height)));
    return node;
}

Layout* clippedLayout(Layout::ClippingType type, const Size& size)
{
    Layout* layout = Layout::create();
    layout->setContentSize(size);
    layout->setClippingType(type);
    layout->setClippingEnabled(true);
    layout->addChild(overFill(size));
    return layout;
}

struct Kind {
    const char* name;
    std::function<Node*(const Size&)> clipped;
};

const Kind kKinds[] = {
    {"stencil layout", [](const Size& size) { return clippedLayout(Layout::ClippingType::STENCIL, size); }},
    {"scissor layout", [](const Size& size) { return clippedLayout(Layout::ClippingType::SCISSOR, size); }},
    {"clipping rectangle node",
     [](const Size& size) -> Node* {
         ClippingRectangleNode* node = ClippingRectangleNode::create(Rect(0, 0, size.width, size.height));
         node->addChild(overFill(size));
         return node;
     }},
    {"clipping node with a rectangle stencil",
     [](const Size& size) -> Node* {
         DrawNode* stencil = DrawNode::create();
         stencil->drawSolidRect(Vec2::ZERO, Vec2(size.width, size.height), Color4F(0, 1, 0, 1));
         ClippingNode* node = ClippingNode::create(stencil);
         node->addChild(overFill(size));
         return node;
     }},
    {"extension scroll view",
     [](const Size& size) -> Node* {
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

class ClipPixelSweepTest : public test::ViewFixture {
protected:
    void useSetup(const ViewSetup& setup)
    {
        GLViewImpl* sized = GLViewImpl::createWithGLContext(&test::glTestContext(), setup.frameWidth,
                                                            setup.frameHeight);
        ASSERT_NE(sized, nullptr);
        sized->setDesignResolutionSize(setup.designWidth, setup.designHeight, setup.policy);
        ASSERT_TRUE(sized->makeCurrent());
        GL::invalidateStateCache();
        director->setOpenGLView(sized);
        director->setProjection(setup.projection);
        m_width = setup.frameWidth;
        m_height = setup.frameHeight;
    }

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
                const std::size_t at = (static_cast<std::size_t>(row) * m_width + x) * 4;
                if (clipped[at] == plain[at])
                    continue;
                if (++count <= 4)
                    named += " (" + std::to_string(x) + ", " + std::to_string(m_height - 1 - row) + ": " +
                             (clipped[at] > plain[at] ? "kept outside" : "cut inside") + ")";
            }
        }
        return count == 0 ? std::string() : std::to_string(count) + " pixels differ:" + named;
    }

    int m_width{0};
    int m_height{0};
};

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
            EXPECT_FALSE(glCheck(glIsEnabled(GL_SCISSOR_TEST)));
            EXPECT_FALSE(glCheck(glIsEnabled(GL_STENCIL_TEST)));
        }
    }
}

// Rows that clip, in lists moved by sub-point steps across and scrolled by sub-point steps: each
// row keeps what a row-sized fill covers, so no frame loses a pixel row or column at an edge.
TEST_F(ClipPixelSweepTest, ListRowsThatClipKeepTheirOwnPixelsAtEveryScrollOffset)
{
    constexpr float kRowWidth = 26;
    constexpr float kRowHeight = 11;
    const auto list = [&](bool clipRows, Layout::ClippingType type, int column) {
        ui::ListView* view = ui::ListView::create();
        view->setContentSize(Size(kRowWidth, 60));
        view->setItemsMargin(2);
        view->setPosition(cellOrigin(column, 0) + Vec2(0, 20));
        for (int row = 0; row < 8; ++row) {
            Layout* item = Layout::create();
            item->setContentSize(Size(kRowWidth, kRowHeight));
            if (clipRows) {
                item->setClippingType(type);
                item->setClippingEnabled(true);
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
                for (ui::ListView* view : lists)
                    view->getInnerContainer()->setPosition(Vec2(0, -17.0f + static_cast<float>(step) / kOffsets));
                const std::vector<uint8_t> clipped = drawn(clippedRoot);
                const std::vector<uint8_t> plain = drawn(plainRoot);
                EXPECT_EQ(differences(clipped, plain), "");
            }
        }
    }
}

} // namespace
} // namespace mica
