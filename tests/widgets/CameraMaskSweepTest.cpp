// A HUD on its own camera: every widget and control, changed before or after its root is given a
// second camera's mask, draws under that camera exactly what it draws under the default one, and
// every node it made for itself carries the mask.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "WidgetImages.h"
#include "controls/ControlButton.h"
#include "controls/ControlSlider.h"
#include "controls/ControlStepper.h"
#include "controls/ControlSwitch.h"
#include "controls/ScrollView.h"
#include "renderer/gl/ViewFixture.h"
#include "scene/Camera.h"
#include "scene/ProtectedNode.h"
#include "scene/Sprite.h"
#include "scene/SpriteFrameCache.h"
#include "text/Label.h"
#include "widgets/Button.h"
#include "widgets/CheckBox.h"
#include "widgets/EditBox.h"
#include "widgets/HBox.h"
#include "widgets/ImageView.h"
#include "widgets/ListView.h"
#include "widgets/LoadingBar.h"
#include "widgets/PageView.h"
#include "widgets/RichText.h"
#include "widgets/Scale9Sprite.h"
#include "widgets/ScrollView.h"
#include "widgets/Slider.h"
#include "widgets/Text.h"
#include "widgets/TextField.h"

namespace mica {
namespace {

using TextureResType = ui::Widget::TextureResType;
using extension::Control;
using extension::ControlButton;
using extension::ControlSlider;
using extension::ControlStepper;
using extension::ControlSwitch;
// Builds each widget from a table row, applies that row's later change, renders it off a bare root
// and compares the framebuffer bytes between cameras. The fixture puts a second camera in the
// scene for all runs, so the mask on the root is what decides which camera draws it. The
// default-camera run comes first and supplies the reference image; the two masked runs are held
// against it. After drawing, a recursive walk lists the nodes with a different mask, and a
// separate test uses the same walk on a part added to an owner already masked.
constexpr const char* kFont = "DejaVu Sans";

class CameraMaskSweepTest : public test::ViewFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the camera below is added to the fixture's
        // scene.
        ViewFixture::SetUp();
        test::addWidgetFrames();
        Camera* second = Camera::create();
        // This flag has to agree with the mask 2 used in the tests. With another flag, no camera
        // here would draw the masked roots and their frames would stay blank.
        second->setCameraFlag(CameraFlag::USER1);
        scene->addChild(second);
    }
    void TearDown() override
    {
        // The frame cache is a shared singleton, so frames left in it would still be there for the
        // next test.
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        ViewFixture::TearDown();
    }

    // Shows `root` alone in the scene for one frame and returns the framebuffer as bytes, four to
    // a pixel. Callers go on using `root` afterwards, so it must outlive its removal from the
    // scene: nothing here retains it, and the autorelease pool must not be cleared between calls.
    std::vector<uint8_t> drawn(Node* root)
    {
        scene->addChild(root);
        clearFrame();
        scene->render(renderer);
        // The frame is already rendered, so taking the root out does not alter the pixels read
        // next. It leaves the scene free for the next call, which adds a root again.
        root->removeFromParent();
        return test::glTestContext().readPixels(0, 0, kViewSize, kViewSize);
    }

    /// The nodes under `node` (children and a widget's own parts) whose mask is not `mask`.
    static void collectOthers(Node* node, unsigned short mask, const std::string& path, std::vector<std::string>& out)
    {
        const std::string here = path + "/" + node->getDescription();
        // The masks must be equal, not merely overlap: a node with mask 3 is reported when 2 is
        // expected, since it would be drawn by both cameras.
        if (node->getCameraMask() != mask)
            out.push_back(here + " has " + std::to_string(node->getCameraMask()));
        for (Node* child : node->getChildren())
            collectOthers(child, mask, here, out);
        // A widget's own parts are kept apart from getChildren(), so the loop above does not reach
        // them. The cast gives null for a plain node, which has no such list.
        if (auto* owner = dynamic_cast<ProtectedNode*>(node))
            for (Node* part : owner->getProtectedChildren())
                collectOthers(part, mask, here, out);
    }
};

// The name must be one that addWidgetFrames() registered, so call this only once SetUp has run, as
// the table's lambdas do.
Sprite* frame(const char* name) { return Sprite::createWithSpriteFrameName(name); }

TEST_F(CameraMaskSweepTest, EveryWidgetAndControlDrawsForItsRootsCameraWhenChangedBeforeOrAfter)
{
    // One row of the table. `make` runs once per road and must return a new node each time, while
    // `change` casts that node with an unchecked static_cast, so both lambdas of a row must agree
    // on the type.
    struct Kind {
        const char* name;
        std::function<Node*()> make;
        // What a game does later: the nodes the widget makes then must take its mask.
        std::function<void(Node*)> change;
    };
    const Kind kinds[] = {
        {"Text", [] { return ui::Text::create("Hi", kFont, 20); },
         [](Node* n) {
             auto* text = static_cast<ui::Text*>(n);
             text->enableShadow(Color4B(0, 0, 255, 255), Size(2, -2));
             text->setString("Hey");
         }},
        {"Button",
         [] { return ui::Button::create("ball", "ball_pressed", "ball_disabled", TextureResType::PLIST); },
         [](Node* n) {
             auto* button = static_cast<ui::Button*>(n);
             button->setScale9Enabled(true);
             button->setContentSize(Size(40, 30));
             button->setTitleFontName(kFont);
             button->setTitleText("B");
         }},
        {"CheckBox",
         [] { return ui::CheckBox::create("bar", "bar", "ball", "bar", "ball", TextureResType::PLIST); },
         [](Node* n) { static_cast<ui::CheckBox*>(n)->setSelected(true); }},
        {"ImageView", [] { return ui::ImageView::create("image", TextureResType::PLIST); },
         [](Node* n) {
             auto* image = static_cast<ui::ImageView*>(n);
             image->setScale9Enabled(true);
             image->loadTexture("other", TextureResType::PLIST);
         }},
        {"LoadingBar", [] { return ui::LoadingBar::create(); },
         [](Node* n) {
             auto* bar = static_cast<ui::LoadingBar*>(n);
             // The bar is created without a texture, so on the road that masks first the mask is
             // set before any image has been loaded.
             bar->loadTexture("progress", TextureResType::PLIST);
             bar->setScale9Enabled(true);
             bar->setPercent(80);
         }},
        {"Slider", [] { return ui::Slider::create(); },
         [](Node* n) {
             auto* slider = static_cast<ui::Slider*>(n);
             slider->loadBarTexture("bar", TextureResType::PLIST);
             slider->loadProgressBarTexture("progress", TextureResType::PLIST);
             slider->loadSlidBallTextures("ball", "ball_pressed", "ball_disabled", TextureResType::PLIST);
             slider->setScale9Enabled(true);
             slider->setPercent(30);
         }},
        {"Layout",
         [] {
             ui::Layout* layout = ui::HBox::create(Size(40, 30));
             // This child is in place before either road sets the mask, so the recursive call on
             // the root reaches it and the change below need not mask it.
             layout->addChild(ui::ImageView::create("image", TextureResType::PLIST));
             return layout;
         },
         [](Node* n) {
             auto* layout = static_cast<ui::Layout*>(n);
             layout->setBackGroundColorType(ui::Layout::BackGroundColorType::SOLID);
             layout->setBackGroundColor(Color3B(0, 0, 200));
             layout->setBackGroundImage("other", TextureResType::PLIST);
         }},
        {"ScrollView",
         [] {
             ui::ScrollView* view = ui::ScrollView::create();
             view->setContentSize(Size(50, 40));
             return view;
         },
         [](Node* n) {
             auto* view = static_cast<ui::ScrollView*>(n);
             view->setBackGroundColorType(ui::Layout::BackGroundColorType::SOLID);
             view->setBackGroundColor(Color3B(0, 120, 0));
             ui::ImageView* image = ui::ImageView::create("image", TextureResType::PLIST);
             // The image belongs to the test, not to the view, so it is given the view's mask by
             // hand. That is 2 when the root was masked first; when the mask comes last it is 1
             // here, and the root's recursive call later turns it into 2.
             image->setCameraMask(view->getCameraMask(), true);
             view->addChild(image);
         }},
        {"ListView",
         [] {
             ui::ListView* list = ui::ListView::create();
             list->setContentSize(Size(50, 60));
             // The list makes its default items from this model. Unlike the scroll view's image,
             // those rows get no mask from the test and must take the list's.
             list->setItemModel(ui::ImageView::create("image", TextureResType::PLIST));
             return list;
         },
         [](Node* n) {
             auto* list = static_cast<ui::ListView*>(n);
             list->pushBackDefaultItem();
             list->insertDefaultItem(0);
             list->doLayout();
         }},
        {"PageView",
         [] {
             ui::PageView* pages = ui::PageView::create();
             pages->setContentSize(Size(50, 40));
             return pages;
         },
         [](Node* n) {
             auto* pages = static_cast<ui::PageView*>(n);
             ui::ImageView* image = ui::ImageView::create("image", TextureResType::PLIST);
             // The view has no pages yet; the last argument lets it create page 0, which
             // getPage(0) relies on below. That page is the view's own node, so the test sets no
             // mask on it.
             pages->addWidgetToPage(image, 0, true);
             // The game's own nodes take the mask from the game.
             image->setCameraMask(pages->getCameraMask(), true);
             pages->getPage(0)->setBackGroundColorType(ui::Layout::BackGroundColorType::SOLID);
             pages->doLayout();
         }},
        {"RichText", [] { return ui::RichText::create(); },
         [](Node* n) {
             auto* rich = static_cast<ui::RichText*>(n);
             rich->pushBackElement(ui::RichElementText::create(1, Color3B(255, 255, 0), 255, "Gold ", kFont, 20));
             rich->pushBackElement(ui::RichElementText::create(2, Color3B(0, 255, 255), 255, "x3", kFont, 20));
             // Elements are descriptions, not nodes. Formatting turns them into nodes, and those
             // are what must carry the mask.
             rich->formatText();
         }},
        {"TextField", [] { return ui::TextField::create("name", kFont, 20); },
         [](Node* n) { static_cast<ui::TextField*>(n)->setString("Ann"); }},
        {"EditBox", [] { return ui::EditBox::create(Size(60, 24), "bar", TextureResType::PLIST); },
         [](Node* n) { static_cast<ui::EditBox*>(n)->setText("abc"); }},
        {"Scale9Sprite", [] { return ui::Scale9Sprite::createWithSpriteFrameName("bar"); },
         [](Node* n) {
             auto* s = static_cast<ui::Scale9Sprite*>(n);
             s->setSpriteFrame(SpriteFrameCache::getInstance()->getSpriteFrameByName("image"));
             s->setPreferredSize(Size(50, 30));
         }},
        {"ControlButton",
         [] {
             return ControlButton::create(Label::createWithSystemFont("Go", kFont, 16),
                                          ui::Scale9Sprite::createWithSpriteFrameName("bar"));
         },
         [](Node* n) {
             auto* button = static_cast<ControlButton*>(n);
             button->setTitleForState("Run", Control::State::NORMAL);
             button->setTitleTTFForState(kFont, Control::State::NORMAL);
             button->setBackgroundSpriteFrameForState(
                 SpriteFrameCache::getInstance()->getSpriteFrameByName("other"), Control::State::NORMAL);
         }},
        {"ControlSlider", [] { return ControlSlider::create(frame("bar"), frame("progress"), frame("ball")); },
         [](Node* n) { static_cast<ControlSlider*>(n)->setValue(0.7f); }},
        {"ControlStepper", [] { return ControlStepper::create(frame("image"), frame("other")); },
         [](Node* n) { static_cast<ControlStepper*>(n)->setValue(1); }},
        {"ControlSwitch",
         [] { return ControlSwitch::create(frame("bar"), frame("progress"), frame("bar"), frame("ball")); },
         [](Node* n) { static_cast<ControlSwitch*>(n)->setOn(false); }},
        {"controls ScrollView", [] { return extension::ScrollView::create(Size(50, 40)); },
         [](Node* n) {
             Sprite* image = frame("image");
             image->setCameraMask(n->getCameraMask(), true);
             static_cast<extension::ScrollView*>(n)->addChild(image);
         }},
    };
    enum Road { Default, MaskThenChange, ChangeThenMask };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // Filled by the Default road, which therefore has to stay first in the list below. Were it
        // later, the masked roads would be compared with an empty vector and fail.
        std::vector<uint8_t> reference;
        for (const Road road : {Default, MaskThenChange, ChangeThenMask}) {
            SCOPED_TRACE(road == Default ? "default camera" : road == MaskThenChange ? "mask, then change" : "change, then mask");
            // The mask is set on this plain parent, never directly on the widget, so the widget
            // gets it only by recursion.
            Node* root = Node::create();
            Node* widget = kind.make();
            // A failed ASSERT leaves the whole test, so the remaining kinds are not tried.
            ASSERT_NE(widget, nullptr);
            widget->setPosition(8, 12);
            root->addChild(widget);
            // 1 is the default camera's mask and 2 the second camera's. The Default road never
            // sets a mask, so there the walk checks that nodes are left at 1.
            const unsigned short mask = road == Default ? 1 : 2;
            // Masking first means the recursion covers only the nodes that exist now; whatever the
            // change or a draw creates must pick the mask up from its owner. Masking last, below,
            // tests instead that the recursion reaches all the parts made so far.
            if (road == MaskThenChange)
                root->setCameraMask(mask, true);
            kind.change(widget);
            if (road == ChangeThenMask)
                root->setCameraMask(mask, true);
            // Drawn twice: what the first draw makes shows in the second.
            drawn(root);
            const std::vector<uint8_t> pixels = drawn(root);
            std::vector<std::string> others;
            // The walk comes after both draws, so nodes created while drawing are checked as well.
            collectOthers(root, mask, "", others);
            // The streamed message is evaluated only when the expectation fails, so front() is not
            // called on an empty vector.
            EXPECT_TRUE(others.empty()) << others.front();
            if (road == Default) {
                reference = pixels;
                int lit = 0;
                // Steps one pixel at a time and adds 1 if red, green or blue is non-zero. Alpha is
                // ignored: (0, 0, 0, 255) counts as unlit and (255, 0, 0, 255) as one lit pixel.
                for (size_t i = 0; i < pixels.size(); i += 4)
                    lit += pixels[i] || pixels[i + 1] || pixels[i + 2];
                // Without this, a widget that drew nothing on any road would pass, as blank frames
                // are equal to each other.
                EXPECT_GT(lit, 0) << "the widget draws something";
            } else {
                // The match is exact over every byte, alpha included, with no tolerance.
                EXPECT_TRUE(pixels == reference) << "drawn as under the default camera";
            }
        }
    }
}

// A part made while the owner is shown (a video's frame sprite, an atlas text's label) takes the
// owner's mask, and its own children with it.
TEST_F(CameraMaskSweepTest, APartAddedLaterTakesItsOwnersMask)
{
    ui::Widget* owner = ui::Widget::create();
    owner->setCameraMask(2, true);
    Node* part = Node::create();
    // The grandchild shows whether the mask is handed down beyond the part itself. If
    // addProtectedChild passed nothing on, both nodes would keep mask 1 and the walk would list
    // two entries.
    part->addChild(Node::create());
    owner->addProtectedChild(part, -1, -1);
    std::vector<std::string> others;
    // The owner is never put in a scene or drawn, so the masks must already be right once the part
    // has been added.
    collectOthers(owner, 2, "", others);
    EXPECT_TRUE(others.empty()) << others.front();
}

} // namespace
} // namespace mica
