// Checks arbitrary bytes as a binary layout buffer; when the verifier accepts them, reads every
// table a loader reads (root, textures, node tree, timelines and all key-frame slots) and applies
// each node's common options to a node through the node readers; the option tables of the widget
// kinds are read field by field. Then builds the buffer as a ".csb" file and plays its timeline in a
// running stage, as a game does.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/PoolManager.h"
#include "core/frame/Director.h"
#include "editor-support/studio/layout/CSLoader.h"
#include "editor-support/studio/layout/CSParseBinary_generated.h"
#include "editor-support/studio/layout/LayoutVerifier.h"
#include "editor-support/studio/readers/NodeReader.h"
#include "editor-support/studio/readers/SingleNodeReader.h"
#include "editor-support/studio/timeline/ActionTimelineCache.h"
#include "renderer/TextureCache.h"
#include "scene/Node.h"
#include "scene/SpriteFrameCache.h"

#include "../FuzzSupport.h"
#include "../TimelinePlay.h"

namespace {

using namespace studio::fbs;

// Verifies the input as a layout buffer, then walks it with the touch functions, which return sums
// whose value does not matter: adding a field is how it gets read. The entry point goes through
// textures, node tree and action, hands the timelines to the timeline cache, and finally plays the
// same bytes from a file. Nothing may be read before the verifier accepts the buffer, since the
// casts and accessors here do no checking of their own. Absent strings and tables count as 0.
size_t touch(const flatbuffers::String* s) { return s ? s->size() : 0; }

// Numbers a file gives, summed as a checksum (reading them is the point): each wraps on its own.
template <typename... T>
size_t sumOf(T... values)
{
    // Casting before adding keeps the sum unsigned: 2147483647 and 1 add up without the signed
    // overflow an int sum would have. The leading zero gives an empty list the sum 0.
    return (size_t{0} + ... + static_cast<size_t>(values));
}

size_t touch(const WidgetOptions* w)
{
    if (w == nullptr)
        return 0;
    size_t sum = touch(w->name()) + touch(w->frameEvent()) + touch(w->customProperty()) + touch(w->callBackType())
        + touch(w->callBackName());
    // Signed fields are cast first, so a negative tag wraps as an unsigned value.
    sum += static_cast<size_t>(w->actionTag()) + static_cast<size_t>(w->zOrder()) + static_cast<size_t>(w->tag())
        + w->alpha() + w->visible() + w->flipX();
    // Comparing the coordinate reads it and yields 0 or 1; casting a float that is NaN or out of
    // range to an integer would be undefined.
    if (w->position())
        sum += w->position()->x() > 0;
    if (w->color())
        sum += w->color()->a();
    return sum;
}

// Reads both paths and the type of a resource reference; a missing one gives 0.
size_t touch(const ResourceData* r)
{
    return r ? touch(r->path()) + touch(r->plistFile()) + static_cast<size_t>(r->resourceType()) : 0;
}

// Reinterprets the table with no check of its type, so the caller must have matched the class name
// first. A wrong type would read fields through another table's layout.
template <typename T>
const T* as(const flatbuffers::Table* table)
{
    return reinterpret_cast<const T*>(table);
}

// A missing name matches nothing, so callers need no null test before comparing.
bool named(const flatbuffers::String* name, const char* text) { return name && std::strcmp(name->c_str(), text) == 0; }

// Works for any option table that has the background accessors used here. The table itself must
// not be null; its nested colours, sizes and image data may be.
template <typename Options>
size_t touchBackground(const Options* o)
{
    size_t sum = touch(o->backGroundImageData()) + o->clipEnabled() + o->backGroundScale9Enabled()
        + static_cast<size_t>(o->colorType()) + o->bgColorOpacity();
    // Colours are optional, and an absent one adds 0.
    for (const Color* c : {o->bgColor(), o->bgStartColor(), o->bgEndColor()})
        sum += c ? c->r() : 0u;
    // These three are tested for presence, without reading their members.
    sum += (o->colorVector() ? 1u : 0u) + (o->capInsets() ? 1u : 0u) + (o->scale9Size() ? 1u : 0u);
    return sum;
}

// Every field the widget readers read from their kind's option table.
size_t touchWidgetKind(const flatbuffers::String* kind, const flatbuffers::Table* table)
{
    // The kind selects the table type, and the branches are exclusive, so one table is read
    // through one type.
    size_t sum = 0;
    if (named(kind, "Button")) {
        const auto* o = as<ButtonOptions>(table);
        sum += touch(o->widgetOptions()) + touch(o->normalData()) + touch(o->pressedData()) + touch(o->disabledData())
            + touch(o->fontResource()) + touch(o->text()) + touch(o->fontName()) + static_cast<size_t>(o->fontSize())
            + o->scale9Enabled() + o->displayState();
        // The members are read when all three structs are present; if one is missing, the other
        // two are skipped as well.
        if (o->textColor() && o->capInsets() && o->scale9Size())
            sum += o->textColor()->r() + (o->capInsets()->x() > 0) + (o->scale9Size()->width() > 0);
    } else if (named(kind, "ImageView")) {
        const auto* o = as<ImageViewOptions>(table);
        sum += touch(o->widgetOptions()) + touch(o->fileNameData()) + o->scale9Enabled();
        if (o->capInsets() && o->scale9Size())
            sum += (o->capInsets()->height() > 0) + (o->scale9Size()->height() > 0);
    } else if (named(kind, "CheckBox")) {
        const auto* o = as<CheckBoxOptions>(table);
        sum += touch(o->widgetOptions()) + touch(o->backGroundBoxData()) + touch(o->backGroundBoxSelectedData())
            + touch(o->frontCrossData()) + touch(o->backGroundBoxDisabledData()) + touch(o->frontCrossDisabledData())
            + o->selectedState() + o->displayState();
    } else if (named(kind, "LoadingBar")) {
        const auto* o = as<LoadingBarOptions>(table);
        sum += touch(o->widgetOptions()) + touch(o->textureData()) + sumOf(o->percent(), o->direction());
    } else if (named(kind, "Slider")) {
        const auto* o = as<SliderOptions>(table);
        sum += touch(o->widgetOptions()) + touch(o->barFileNameData()) + touch(o->ballNormalData())
            + touch(o->ballPressedData()) + touch(o->ballDisabledData()) + touch(o->progressBarData())
            + static_cast<size_t>(o->percent()) + o->displayState();
    } else if (named(kind, "Text")) {
        const auto* o = as<TextOptions>(table);
        sum += touch(o->widgetOptions()) + touch(o->fontResource()) + touch(o->fontName()) + touch(o->text())
            + sumOf(o->fontSize(), o->areaWidth(), o->areaHeight(), o->hAlignment(), o->vAlignment())
            + o->touchScaleEnable() + o->isCustomSize();
    } else if (named(kind, "TextField")) {
        const auto* o = as<TextFieldOptions>(table);
        sum += touch(o->widgetOptions()) + touch(o->fontResource()) + touch(o->fontName()) + touch(o->text())
            + touch(o->placeHolder()) + touch(o->passwordStyleText()) + sumOf(o->fontSize(), o->maxLength())
            + o->passwordEnabled() + o->maxLengthEnabled();
    } else if (named(kind, "Sprite") || named(kind, "Particle") || named(kind, "GameMap")) {
        // These three kinds are all read through SpriteOptions.
        const auto* o = as<SpriteOptions>(table);
        sum += touch(o->nodeOptions()) + touch(o->fileNameData());
    } else if (named(kind, "TextAtlas")) {
        const auto* o = as<TextAtlasOptions>(table);
        sum += touch(o->widgetOptions()) + touch(o->charMapFileData()) + touch(o->stringValue())
            + touch(o->startCharMap()) + sumOf(o->itemWidth(), o->itemHeight());
    } else if (named(kind, "TextBMFont")) {
        const auto* o = as<TextBMFontOptions>(table);
        sum += touch(o->widgetOptions()) + touch(o->fileNameData()) + touch(o->text());
    } else if (named(kind, "Layout") || named(kind, "Panel") || named(kind, "ScrollView")
               || named(kind, "ListView") || named(kind, "PageView")) {
        // The four tables share the background group field for field; read through each kind's own type.
        if (named(kind, "ListView")) {
            const auto* o = as<ListViewOptions>(table);
            sum += touchBackground(o) + touch(o->widgetOptions()) + touch(o->directionType()) + touch(o->horizontalType())
                + touch(o->verticalType()) + sumOf(o->itemMargin(), o->direction()) + o->bounceEnabled()
                + (o->innerSize() ? 1u : 0u);
        } else if (named(kind, "ScrollView")) {
            const auto* o = as<ScrollViewOptions>(table);
            sum += touchBackground(o) + touch(o->nodeOptions()) + static_cast<size_t>(o->direction()) + o->bounceEnabled()
                + (o->innerSize() ? 1u : 0u);
        } else if (named(kind, "PageView")) {
            const auto* o = as<PageViewOptions>(table);
            sum += touchBackground(o) + touch(o->widgetOptions());
        } else {
            // Reached by "Layout" and "Panel", which share one table type.
            const auto* o = as<LayoutOptions>(table);
            sum += touchBackground(o) + touch(o->nodeOptions());
        }
    } else if (named(kind, "Widget")) {
        sum += touch(as<WidgetOptions>(table));
    } else {
        // For an unknown kind the field at vtable offset 4, the first field of a FlatBuffers
        // table, is read as the common options. GetPointer returns null when that field is absent,
        // and touch then gives 0.
        sum += touch(table->GetPointer<const WidgetOptions*>(4));
    }
    return sum;
}

// Reads the frame index and tests whether a position is present; a missing frame gives 0.
size_t touchPoint(const TimeLinePointFrame* f)
{
    return f ? static_cast<size_t>(f->frameIndex()) + (f->position() ? 1u : 0u) : 0;
}

// Walks the tree depth first, passing the same node down to the children. Options of successive
// nodes are thus applied over one another on a single node, and no scene tree is built here. The
// recursion goes as deep as the nesting in the buffer.
size_t touchTree(const NodeTree* tree, mica::Node* node)
{
    if (tree == nullptr)
        return 0;
    size_t sum = touch(tree->classname()) + touch(tree->customClassName());
    const OptionsData* data = tree->options() ? tree->options()->data() : nullptr;
    // Without options or a class name the table's type is unknown, so it is skipped; the children
    // are still visited.
    if (data != nullptr && tree->classname() != nullptr) {
        const auto* table = reinterpret_cast<const flatbuffers::Table*>(data);
        // A missing and an empty custom class name both have length 0. A "Node" with the custom
        // name "Hero" fails this test and the ones after it, and ends in the last branch, where
        // just its common options are read.
        if (std::strcmp(tree->classname()->c_str(), "Node") == 0 && touch(tree->customClassName()) == 0) {
            // For a plain node the option table is itself a WidgetOptions, not a table that wraps
            // one.
            sum += touch(reinterpret_cast<const WidgetOptions*>(data));
            studio::NodeReader::getInstance()->setPropsWithFlatBuffers(node, table);
        } else if (std::strcmp(tree->classname()->c_str(), "SingleNode") == 0 && touch(tree->customClassName()) == 0) {
            studio::SingleNodeReader::getInstance()->setPropsWithFlatBuffers(node, table);
        } else if (named(tree->classname(), "ProjectNode")) {
            // This kind and "SimpleAudio" are matched whatever the custom class name is.
            const auto* o = as<ProjectNodeOptions>(table);
            sum += touch(o->nodeOptions()) + touch(o->fileName());
        } else if (named(tree->classname(), "SimpleAudio")) {
            const auto* o = as<ComAudioOptions>(table);
            sum += touch(o->nodeOptions()) + touch(o->name()) + touch(o->fileNameData()) + o->loop();
        } else if (touch(tree->customClassName()) == 0) {
            // Reached by the remaining class names when there is no custom class, including ones
            // touchWidgetKind does not know.
            sum += touchWidgetKind(tree->classname(), table);
        } else {
            // With a custom class the table's full type is not assumed, and the first field is
            // read as the common options.
            sum += touch(table->GetPointer<const WidgetOptions*>(4));
        }
    }
    if (tree->children()) {
        for (const NodeTree* child : *tree->children())
            sum += touchTree(child, node);
    }
    return sum;
}

// Walks the action's timelines and their key frames. An action without a timeline list gives 0,
// and a timeline without frames still has its type and tag read.
size_t touchAction(const NodeAction* action)
{
    if (action == nullptr || action->timeLines() == nullptr)
        return 0;
    // The speed is compared rather than cast, as the position is above.
    size_t sum = static_cast<size_t>(action->duration()) + (action->speed() > 1 ? 1 : 0);
    for (const TimeLine* timeline : *action->timeLines()) {
        sum += touch(timeline->frameType()) + static_cast<size_t>(timeline->actionTag());
        if (timeline->frames() == nullptr)
            continue;
        for (const Frame* frame : *timeline->frames()) {
            // A frame has a separate slot for each key-frame kind, so the slots are tested one by
            // one and not as alternatives.
            if (const auto* f = frame->visibleFrame())
                sum += f->value() + f->tween();
            if (const auto* f = frame->zOrderFrame())
                sum += static_cast<size_t>(f->value());
            // The four slots share one table type, and touchPoint accepts the empty ones.
            sum += touchPoint(frame->rotationSkewFrame()) + touchPoint(frame->anchorPointFrame())
                + touchPoint(frame->positionFrame()) + touchPoint(frame->scaleFrame());
            if (const auto* f = frame->eventFrame())
                sum += touch(f->value());
            if (const auto* f = frame->colorFrame())
                sum += f->color() ? f->color()->r() : 0;
            if (const auto* f = frame->textureFrame()) {
                if (const ResourceData* r = f->textureFile())
                    sum += touch(r->path()) + touch(r->plistFile()) + static_cast<size_t>(r->resourceType());
            }
        }
    }
    return sum;
}

/// Builds the buffer the way a game loads it, and plays it.
void play(const uint8_t* data, size_t size)
{
    // An empty path means the file could not be written, and the input is then not played.
    const std::string path = mica::fuzz::writeInput("layout.csb", data, size);
    if (path.empty())
        return;
    // The timeline is created after the tree and just when there is one. playTree may free both,
    // so neither is used after it.
    mica::Node* tree = mica::CSLoader::createNode(path);
    mica::fuzz::playTree(tree, tree != nullptr ? mica::CSLoader::createTimeline(path) : nullptr);
    std::remove(path.c_str());
    // Timelines are cached by file name: drop them so every input is read afresh.
    mica::CSLoader::destroyInstance();
    // Frames and textures loaded for this input are dropped too, so they do not pile up over the
    // run.
    mica::SpriteFrameCache::getInstance()->removeSpriteFrames();
    mica::Director::getInstance()->getTextureCache()->removeAllTextures();
}

} // namespace

// fontconfig's configuration, loaded by the first system-font text, holds blocks that only its
// clean-up at exit frees; the fuzzer's leak check runs before that.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// Runs once before the first input and sets up the shared context that later inputs make current.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    mica::fuzz::sharedContext();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Read in place from an allocation, as a file read into memory is.
    const std::vector<uint8_t> buffer(data, data + size);
    // Rejected input ends here. The accessors below follow offsets stored in the buffer without
    // bounds checks, so this test has to stay ahead of them.
    if (!studio::verifyLayoutBuffer(buffer.data(), buffer.size()))
        return 0;
    // Points into the buffer rather than copying it, so the buffer must outlive root and the
    // tables reached from it.
    const CSParseBinary* root = GetCSParseBinary(buffer.data());
    // Being volatile, the sum has to be stored, which keeps the compiler from dropping the reads
    // behind it.
    volatile size_t sum = 0;
    if (root->textures()) {
        for (const flatbuffers::String* texture : *root->textures())
            sum = sum + touch(texture);
    }
    // Receives the options of the plain nodes in the tree. It is autoreleased, so it lasts until
    // the pool is cleared below.
    mica::Node* node = mica::Node::create();
    sum = sum + touchTree(root->nodeTree(), node) + touchAction(root->action());
    // The timeline loader reads the same tables as the cache does from a file.
    if (root->action() && root->action()->timeLines()) {
        // Loads straight from the verified buffer, before play takes the route through a file.
        for (const TimeLine* timeline : *root->action()->timeLines())
            studio::timeline::ActionTimelineCache::getInstance()->loadTimelineWithFlatBuffers(timeline);
    }
    // Frees the scratch node and other autoreleased objects, so playing starts with an empty pool.
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
    // Made current before play, which may load textures.
    mica::fuzz::sharedContext()->makeCurrent();
    // Takes the original bytes, which play writes to a file and loads again by path.
    play(data, size);
    return 0;
}
