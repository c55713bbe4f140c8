/*
 * Decides whether a binary layout buffer may be read, in two passes over one verifier. The
 * generated check covers the root and the tables the schema describes; a walk over the node tree
 * then checks each node's option table as the type its class name calls for, because the schema
 * types that field just as OptionsData. The order matters: the walk follows offsets that the first
 * pass has to have accepted.
 */
#include "editor-support/studio/layout/LayoutVerifier.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/base/Settings.h"
#include "editor-support/studio/layout/CSParseBinary_generated.h"

namespace studio {

namespace {

// The vtable entry of slot 0: where every node kind keeps its WidgetOptions.
constexpr flatbuffers::voffset_t kSlot0 = 4;

// Tables the whole-buffer pass nests around and under the nodes: the root above the first node,
// and a node's Options with its data below it. The timelines nest six tables deep at most.
constexpr int kTablesAroundNodes = 3;
// The longest chain is that of a texture key frame: root, NodeAction, TimeLine, Frame,
// TimeLineTextureFrame, ResourceData.
constexpr int kTimelineTableDepth = 6;

// An absent name matches nothing, so a node without any class name ends in the generic check of
// verifyOptions.
bool isNamed(const flatbuffers::String* name, const char* text)
{
    return name != nullptr && std::strcmp(name->c_str(), text) == 0;
}

// The cast reads nothing by itself; Verify then checks the table's bounds and fields as an
// Options.
template <typename Options>
bool verifyAs(const fbs::OptionsData* data, flatbuffers::Verifier& verifier)
{
    return reinterpret_cast<const Options*>(data)->Verify(verifier);
}

bool verifyOptions(const fbs::NodeTree* tree, flatbuffers::Verifier& verifier)
{
    const fbs::Options* options = tree->options();
    const fbs::OptionsData* data = options ? options->data() : nullptr;
    // A node without options has nothing to misread, so it passes.
    if (data == nullptr)
        return true;
    // The loader handles these two classes itself, whatever custom class they name.
    if (isNamed(tree->classname(), "ProjectNode"))
        return verifyAs<fbs::ProjectNodeOptions>(data, verifier);
    if (isNamed(tree->classname(), "SimpleAudio"))
        return verifyAs<fbs::ComAudioOptions>(data, verifier);
    const flatbuffers::String* custom = tree->customClassName();
    // A non-empty custom class takes precedence: class "Button" with custom class "Sprite" is
    // checked as SpriteOptions. A custom name not listed below gets just the slot 0 check, even if
    // the class name is a known one.
    const flatbuffers::String* kind = custom != nullptr && custom->size() > 0 ? custom : tree->classname();
    if (isNamed(kind, "Node") || isNamed(kind, "Widget"))
        return reinterpret_cast<const fbs::WidgetOptions*>(data)->Verify(verifier);
    if (isNamed(kind, "SingleNode"))
        return reinterpret_cast<const fbs::SingleNodeOptions*>(data)->Verify(verifier);
    if (isNamed(kind, "Sprite"))
        return verifyAs<fbs::SpriteOptions>(data, verifier);
    if (isNamed(kind, "Particle"))
        return verifyAs<fbs::ParticleSystemOptions>(data, verifier);
    if (isNamed(kind, "GameMap"))
        return verifyAs<fbs::GameMapOptions>(data, verifier);
    // Widget kinds, under their own and their legacy class names.
    if (isNamed(kind, "Button") || isNamed(kind, "TextButton"))
        return verifyAs<fbs::ButtonOptions>(data, verifier);
    if (isNamed(kind, "ImageView"))
        return verifyAs<fbs::ImageViewOptions>(data, verifier);
    if (isNamed(kind, "CheckBox"))
        return verifyAs<fbs::CheckBoxOptions>(data, verifier);
    if (isNamed(kind, "LoadingBar"))
        return verifyAs<fbs::LoadingBarOptions>(data, verifier);
    if (isNamed(kind, "Slider"))
        return verifyAs<fbs::SliderOptions>(data, verifier);
    if (isNamed(kind, "Text") || isNamed(kind, "Label") || isNamed(kind, "TextArea"))
        return verifyAs<fbs::TextOptions>(data, verifier);
    if (isNamed(kind, "Layout") || isNamed(kind, "Panel"))
        return verifyAs<fbs::LayoutOptions>(data, verifier);
    if (isNamed(kind, "ScrollView"))
        return verifyAs<fbs::ScrollViewOptions>(data, verifier);
    if (isNamed(kind, "ListView"))
        return verifyAs<fbs::ListViewOptions>(data, verifier);
    if (isNamed(kind, "PageView"))
        return verifyAs<fbs::PageViewOptions>(data, verifier);
    if (isNamed(kind, "TextField"))
        return verifyAs<fbs::TextFieldOptions>(data, verifier);
    if (isNamed(kind, "TextAtlas") || isNamed(kind, "LabelAtlas"))
        return verifyAs<fbs::TextAtlasOptions>(data, verifier);
    if (isNamed(kind, "TextBMFont") || isNamed(kind, "LabelBMFont"))
        return verifyAs<fbs::TextBMFontOptions>(data, verifier);
    const auto* table = reinterpret_cast<const flatbuffers::Table*>(data);
    // The table start has to be verified first, since looking up a slot reads the vtable. The
    // first two 16-bit vtable entries hold sizes, which puts slot 0 at byte 4.
    if (!table->VerifyTableStart(verifier) || !table->VerifyOffset(verifier, kSlot0))
        return false;
    const auto* common = table->GetPointer<const fbs::WidgetOptions*>(kSlot0);
    // Absent common options are accepted. EndTable undoes the depth that VerifyTableStart added;
    // skipping it on failure does not matter, as the whole buffer is refused then.
    return (common == nullptr || common->Verify(verifier)) && verifier.EndTable();
}

bool verifyTree(const fbs::NodeTree* tree, flatbuffers::Verifier& verifier)
{
    if (tree == nullptr)
        return true;
    if (!verifyOptions(tree, verifier))
        return false;
    // The whole-buffer pass has bounded the depth of the tree already.
    if (const auto* children = tree->children()) {
        for (const fbs::NodeTree* child : *children) {
            if (!verifyTree(child, verifier))
                return false;
        }
    }
    return true;
}

} // namespace

int maxLayoutNodeDepth()
{
    // Zero and negative settings become 1, so the root node is always allowed.
    return std::max(1, mica::Settings::getInstance()->getInt(kMaxNodeDepthSetting, kDefaultMaxNodeDepth));
}

bool verifyLayoutBuffer(const uint8_t* data, size_t size, int maxNodeDepth)
{
    // The Verifier constructor asserts on sizes from this limit up, so they are refused before it
    // is built.
    if (data == nullptr || size == 0 || size >= FLATBUFFERS_MAX_BUFFER_SIZE)
        return false;
    // The verifier's depth counts tables; the node tree is most of it.
    const int64_t tableDepth =
        std::max<int64_t>(static_cast<int64_t>(std::max(maxNodeDepth, 1)) + kTablesAroundNodes, kTimelineTableDepth);
    // With the default of 128 nodes the limit is 131 tables; with 1 node the sum is 4, and the
    // timeline depth of 6 applies. The sum is 64-bit because a setting near INT_MAX would overflow
    // an int.
    flatbuffers::Verifier verifier(data, size, static_cast<flatbuffers::uoffset_t>(tableDepth));
    if (!fbs::VerifyCSParseBinaryBuffer(verifier))
        return false;
    return verifyTree(fbs::GetCSParseBinary(data)->nodeTree(), verifier);
}

} // namespace studio
