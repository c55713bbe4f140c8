/*
 * Converts an editor XML layout into a finished FlatBuffers buffer held in memory. The entry point
 * parses the file, finds its Content element and installs a fresh builder; Animation then goes
 * down through timelines to key frames, while ObjectData goes through a recursion over the nodes,
 * where readers looked up by class name write the option tables. These steps share m_builder and
 * the list of sprite sheet names, which is written out near the end. FlatBuffers forbids starting
 * a table while another is open, so strings, vectors and child tables are created before the table
 * that refers to them.
 */
#include "editor-support/studio/layout/FlatBuffersSerialize.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <tinyxml2.h>

#include "core/base/ObjectFactory.h"
#include "core/base/Log.h"
#include "core/files/FileUtils.h"
#include "editor-support/studio/layout/CSParseBinary_generated.h"
#include "editor-support/studio/readers/ButtonReader.h"
#include "editor-support/studio/readers/CheckBoxReader.h"
#include "editor-support/studio/readers/ComAudioReader.h"
#include "editor-support/studio/readers/GameMapReader.h"
#include "editor-support/studio/readers/ImageViewReader.h"
#include "editor-support/studio/readers/LayoutReader.h"
#include "editor-support/studio/readers/ListViewReader.h"
#include "editor-support/studio/readers/LoadingBarReader.h"
#include "editor-support/studio/readers/NodeReader.h"
#include "editor-support/studio/readers/PageViewReader.h"
#include "editor-support/studio/readers/ParticleReader.h"
#include "editor-support/studio/readers/ScrollViewReader.h"
#include "editor-support/studio/readers/SingleNodeReader.h"
#include "editor-support/studio/readers/SliderReader.h"
#include "editor-support/studio/readers/SpriteReader.h"
#include "editor-support/studio/readers/TextAtlasReader.h"
#include "editor-support/studio/readers/TextBMFontReader.h"
#include "editor-support/studio/readers/TextFieldReader.h"
#include "editor-support/studio/readers/TextReader.h"
#include "editor-support/studio/readers/WidgetReader.h"

namespace studio {

FlatBuffersSerialize* FlatBuffersSerialize::getInstance()
{
    // Only the pointer is static, so no destructor runs at exit and a builder still held then is
    // not deleted.
    static FlatBuffersSerialize* instance = new FlatBuffersSerialize();
    return instance;
}

void FlatBuffersSerialize::addTexture(const std::string& plistFile)
{
    // A string offset has meaning only inside the builder that created it, so without a builder
    // there is nothing to record. Names are not compared: the same sheet added twice gives two
    // entries.
    if (m_builder == nullptr)
        return;
    m_textures.push_back(m_builder->CreateString(plistFile));
}

void FlatBuffersSerialize::setBuilder(flatbuffers::FlatBufferBuilder* builder)
{
    // Setting the builder already held must do nothing; without this test it would be deleted and
    // then kept as a dangling pointer.
    if (builder == m_builder)
        return;
    deleteFlatBufferBuilder();
    m_builder = builder;
}

void FlatBuffersSerialize::deleteFlatBufferBuilder()
{
    if (m_builder == nullptr)
        return;
    m_builder->Clear();
    delete m_builder;
    // The null makes a second call harmless and stops getBuilder from handing out the deleted
    // object. Buffer pointers obtained from the builder earlier are dead from here on.
    m_builder = nullptr;
}

int FlatBuffersSerialize::getResourceType(std::string key) const
{
    if (key == "Normal" || key == "Default")
        return 0;
    // The flag is read at each lookup, so setSimulator has to be called before the conversion
    // starts. A texture frame records its sheet only on a result of 1, so for the simulator a
    // MarkedSubImage frame adds none.
    if (key == "MarkedSubImage")
        return m_isSimulator ? 0 : 1;
    return 1;
}

} // namespace studio

// ---- conversion of editor XML ----

namespace studio {

namespace {

// The match is exact and case-sensitive: "true" and "1" count as false. The text must not be null,
// so callers test the attribute first.
bool isTrue(const char* text) { return std::strcmp(text, "True") == 0; }

// The readers are found by class name through their registration records; naming their creators
// here links those records into every program that converts layouts.
mica::Ref* (*const volatile kRegisteredReaders[])() = {
    &NodeReader::createInstance,      &SingleNodeReader::createInstance, &SpriteReader::createInstance,
    &ParticleReader::createInstance,  &GameMapReader::createInstance,    &WidgetReader::createInstance,
    &ButtonReader::createInstance,    &CheckBoxReader::createInstance,   &ImageViewReader::createInstance,
    &TextBMFontReader::createInstance, &TextReader::createInstance,      &TextAtlasReader::createInstance,
    &LoadingBarReader::createInstance, &SliderReader::createInstance,    &TextFieldReader::createInstance,
    &LayoutReader::createInstance,     &ScrollViewReader::createInstance, &ListViewReader::createInstance,
    &PageViewReader::createInstance,
};

/// "Tween" of every key frame but the visible one: true exactly for "True".
bool readTween(const tinyxml2::XMLElement* frame, bool fallback)
{
    // The fallback stands in for a missing attribute only; an attribute with unexpected text gives
    // false, not the fallback.
    const char* text = frame->Attribute("Tween");
    return text ? isTrue(text) : fallback;
}

// A missing attribute and text without a leading number both give 0; trailing text is ignored, so
// "12px" reads as 12.
int intAttribute(const tinyxml2::XMLElement* element, const char* name)
{
    const char* text = element->Attribute(name);
    return text ? std::atoi(text) : 0;
}

// A key frame's index. One outside the int range is written as -1, which the timeline reader
// leaves out as it does any index below 0: wrapped, it would land on some early frame.
int frameIndexAttribute(const tinyxml2::XMLElement* element)
{
    const char* text = element->Attribute("FrameIndex");
    if (text == nullptr)
        return 0;
    // strtoll sets errno on overflow but never resets it, so an ERANGE left by an earlier call
    // would turn a valid index into -1.
    errno = 0;
    const long long value = std::strtoll(text, nullptr, 10);
    // ERANGE catches what does not fit a long long, the comparisons what does not fit an int. For
    // example, 4294967301 parses without an error, but a plain cast to 32 bits would commonly make
    // it frame 5; here it becomes -1.
    if (errno == ERANGE || value > INT32_MAX || value < INT32_MIN)
        return -1;
    return static_cast<int>(value);
}

float floatAttribute(const tinyxml2::XMLElement* element, const char* name)
{
    const char* text = element->Attribute(name);
    return text ? static_cast<float>(std::atof(text)) : 0.0f;
}

} // namespace

// Compares whole names, so "LabelAtlas" is not caught by the "Label" test, and a name without an
// entry comes back unchanged. The node conversion uses the result just for the reader lookup; the
// buffer keeps the editor's name.
std::string FlatBuffersSerialize::getGUIClassName(const std::string& name)
{
    if (name == "Panel")
        return "Layout";
    if (name == "TextArea" || name == "Label")
        return "Text";
    if (name == "TextButton")
        return "Button";
    if (name == "LabelAtlas")
        return "TextAtlas";
    if (name == "LabelBMFont")
        return "TextBMFont";
    return name;
}

// The early returns all come before the new builder is installed, so a failed conversion leaves an
// earlier result intact. A non-null return therefore proves success only if no builder was held
// before the call.
flatbuffers::FlatBufferBuilder* FlatBuffersSerialize::createFlatBuffersWithXMLFileForSimulator(const std::string& xmlFileName)
{
    (void)kRegisteredReaders[0];
    mica::FileUtils* files = mica::FileUtils::getInstance();
    const std::string content = files->getStringFromFile(files->fullPathForFilename(xmlFileName));
    // The document owns the elements walked below and dies with this call, so whatever must
    // outlive it has to be copied into the builder.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (content.empty() || document.Parse(content.c_str(), content.size()) != tinyxml2::XML_SUCCESS
        || document.RootElement() == nullptr) {
        mica::log("FlatBuffersSerialize: \"%s\" is not a readable XML document", xmlFileName.c_str());
        return m_builder;
    }

    // The walk goes to the first child if there is one, otherwise to the next sibling, and never
    // climbs back up. A childless first element is stepped over, but the later siblings of an
    // element with children are not visited.
    const tinyxml2::XMLElement* element = document.RootElement()->FirstChildElement();
    while (element != nullptr) {
        // A Content element with attributes is not the one wanted; the walk goes on into its
        // children, where a nested Content without attributes matches.
        if (std::strcmp(element->Name(), "Content") == 0 && element->FirstAttribute() == nullptr)
            break;
        const tinyxml2::XMLElement* child = element->FirstChildElement();
        element = child ? child : element->NextSiblingElement();
    }
    if (element == nullptr)
        return m_builder;

    // This deletes the previous builder, and with it the buffer an earlier call returned. The 1024
    // bytes are just the initial size; the builder grows when needed.
    setBuilder(new flatbuffers::FlatBufferBuilder(1024));
    // Offsets left from another builder would point at arbitrary bytes in the new one, so both
    // lists start empty.
    m_textures.clear();
    m_texturePngs.clear();
    // Both offsets start as 0, which FlatBuffers treats as an absent field, so a Content without
    // Animation or ObjectData still gives a valid root. If either element is repeated, the last
    // one is referenced.
    flatbuffers::Offset<fbs::NodeAction> action;
    flatbuffers::Offset<fbs::NodeTree> nodeTree;
    for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (std::strcmp(child->Name(), "Animation") == 0)
            action = createNodeAction(child);
        else if (std::strcmp(child->Name(), "ObjectData") == 0)
            nodeTree = createNodeTreeForSimulator(child, "NodeObjectData");
    }
    // The lists can be turned into vectors only now, because texture frames and readers may add
    // sheets at any point of the loop above.
    auto textures = m_builder->CreateVector(m_textures);
    auto texturePngs = m_builder->CreateVector(m_texturePngs);
    m_builder->Finish(fbs::CreateCSParseBinary(*m_builder, textures, texturePngs, nodeTree, action));
    m_textures.clear();
    m_texturePngs.clear();
    return m_builder;
}

// Takes each child element as a timeline, whatever its name. The timelines are complete tables
// before the vector of their offsets is made, and the vector before the action that holds it.
flatbuffers::Offset<fbs::NodeAction> FlatBuffersSerialize::createNodeAction(const tinyxml2::XMLElement* animation)
{
    const int duration = intAttribute(animation, "Duration");
    const float speed = floatAttribute(animation, "Speed");
    std::vector<flatbuffers::Offset<fbs::TimeLine>> timelines;
    for (const tinyxml2::XMLElement* child = animation->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement())
        timelines.push_back(createTimeLine(child));
    auto vector = m_builder->CreateVector(timelines);
    return fbs::CreateNodeAction(*m_builder, duration, speed, vector);
}

flatbuffers::Offset<fbs::TimeLine> FlatBuffersSerialize::createTimeLine(const tinyxml2::XMLElement* timeline)
{
    const int actionTag = intAttribute(timeline, "ActionTag");
    const char* typeText = timeline->Attribute("FrameType");
    // The kind is stated once on the timeline and applies to all of its frames; a missing one
    // becomes an empty string, which matches no branch below.
    const std::string frameType = typeText ? typeText : "";

    std::vector<flatbuffers::Offset<fbs::Frame>> frames;
    for (const tinyxml2::XMLElement* frame = timeline->FirstChildElement(); frame != nullptr;
         frame = frame->NextSiblingElement()) {
        flatbuffers::Offset<fbs::Frame> written;
        // CreateFrame has one parameter per kind, told apart by position alone, and 0 leaves a
        // field absent. A PositionFrame, for instance, passes five zeros and fills the sixth
        // field. Reordering the fields in the schema would silently move values to another kind.
        // The inner table is an argument, so it is finished before CreateFrame opens its own.
        if (frameType == "VisibleFrame")
            written = fbs::CreateFrame(*m_builder, createTimeLineBoolFrame(frame));
        else if (frameType == "ZOrderFrame")
            written = fbs::CreateFrame(*m_builder, 0, createTimeLineIntFrame(frame));
        else if (frameType == "RotationSkewFrame")
            written = fbs::CreateFrame(*m_builder, 0, 0, createTimeLinePointFrame(frame));
        else if (frameType == "EventFrame")
            written = fbs::CreateFrame(*m_builder, 0, 0, 0, createTimeLineStringFrame(frame));
        else if (frameType == "AnchorPointFrame")
            written = fbs::CreateFrame(*m_builder, 0, 0, 0, 0, createTimeLinePointFrame(frame));
        else if (frameType == "PositionFrame")
            written = fbs::CreateFrame(*m_builder, 0, 0, 0, 0, 0, createTimeLinePointFrame(frame));
        else if (frameType == "ScaleFrame")
            written = fbs::CreateFrame(*m_builder, 0, 0, 0, 0, 0, 0, createTimeLinePointFrame(frame));
        else if (frameType == "ColorFrame")
            written = fbs::CreateFrame(*m_builder, 0, 0, 0, 0, 0, 0, 0, createTimeLineColorFrame(frame));
        else if (frameType == "TextureFrame")
            written = fbs::CreateFrame(*m_builder, 0, 0, 0, 0, 0, 0, 0, 0, createTimeLineTextureFrame(frame));
        else
            continue; // a kind no reader knows: the timeline is written without it
        // Just real offsets get here: the builder asserts on a null offset in a vector, which is
        // why an unknown kind skips this line.
        frames.push_back(written);
    }
    auto typeOffset = m_builder->CreateString(frameType);
    auto framesOffset = m_builder->CreateVector(frames);
    return fbs::CreateTimeLine(*m_builder, typeOffset, actionTag, framesOffset);
}

flatbuffers::Offset<fbs::TimeLineBoolFrame> FlatBuffersSerialize::createTimeLineBoolFrame(const tinyxml2::XMLElement* frame)
{
    // These values stand when the attributes are missing. Note the difference from the other
    // kinds: Tween="1" is true here but false in readTween.
    bool value = false;
    bool tween = true;
    if (const char* text = frame->Attribute("Value"))
        value = isTrue(text);
    // This kind reads "Tween" as a number: "True" is 0, so false.
    if (const char* text = frame->Attribute("Tween"))
        tween = std::atoi(text) != 0;
    return fbs::CreateTimeLineBoolFrame(*m_builder, frameIndexAttribute(frame), tween, value);
}

flatbuffers::Offset<fbs::TimeLineIntFrame> FlatBuffersSerialize::createTimeLineIntFrame(const tinyxml2::XMLElement* frame)
{
    return fbs::CreateTimeLineIntFrame(*m_builder, frameIndexAttribute(frame), readTween(frame, true),
                                       intAttribute(frame, "Value"));
}

flatbuffers::Offset<fbs::TimeLinePointFrame> FlatBuffersSerialize::createTimeLinePointFrame(const tinyxml2::XMLElement* frame)
{
    // Serves rotation skew, anchor point, position and scale alike, so a missing coordinate is 0
    // for each of them, scale included. Position is a struct stored inline in the table, so the
    // address of a local is enough: its bytes are copied during the call.
    const fbs::Position position(floatAttribute(frame, "X"), floatAttribute(frame, "Y"));
    return fbs::CreateTimeLinePointFrame(*m_builder, frameIndexAttribute(frame), readTween(frame, true), &position);
}

flatbuffers::Offset<fbs::TimeLineStringFrame> FlatBuffersSerialize::createTimeLineStringFrame(const tinyxml2::XMLElement* frame)
{
    const char* text = frame->Attribute("Value");
    // Created ahead of the table that refers to it. A missing Value gives an empty string rather
    // than an absent field.
    auto value = m_builder->CreateString(text ? text : "");
    return fbs::CreateTimeLineStringFrame(*m_builder, frameIndexAttribute(frame), readTween(frame, true), value);
}

flatbuffers::Offset<fbs::TimeLineColorFrame> FlatBuffersSerialize::createTimeLineColorFrame(const tinyxml2::XMLElement* frame)
{
    // Order is alpha, red, green, blue, as the Color constructor call below expects. A channel
    // that no attribute sets stays 0, so a frame without Alpha is written with alpha 0.
    uint8_t channels[4] = {0, 0, 0, 0};
    if (const char* alpha = frame->Attribute("Alpha"))
        channels[0] = static_cast<uint8_t>(std::atoi(alpha));
    for (const tinyxml2::XMLElement* child = frame->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        const char* names[3] = {"R", "G", "B"};
        // Index 0 belongs to alpha, hence the shift by one: "G" has i = 1 and goes to channels[2].
        // A later child element overrides just the channels it names.
        for (int i = 0; i < 3; ++i) {
            if (const char* text = child->Attribute(names[i]))
                channels[i + 1] = static_cast<uint8_t>(std::atoi(text));
        }
    }
    const fbs::Color color(channels[0], channels[1], channels[2], channels[3]);
    return fbs::CreateTimeLineColorFrame(*m_builder, frameIndexAttribute(frame), readTween(frame, true), &color);
}

flatbuffers::Offset<fbs::TimeLineTextureFrame> FlatBuffersSerialize::createTimeLineTextureFrame(
    const tinyxml2::XMLElement* frame)
{
    // Declared outside the loop, so values gathered from several child elements end up in one
    // resource; a later one replaces an earlier one.
    std::string path;
    std::string plist;
    int type = 0;
    for (const tinyxml2::XMLElement* child = frame->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        for (const tinyxml2::XMLAttribute* attribute = child->FirstAttribute(); attribute != nullptr;
             attribute = attribute->Next()) {
            const std::string key = attribute->Name();
            if (key == "Path")
                path = attribute->Value();
            else if (key == "Type")
                type = getResourceType(attribute->Value());
            else if (key == "Plist")
                plist = attribute->Value();
        }
        // Tested after the attribute loop because attributes may come in either order: with Type
        // ahead of Plist, the sheet name would not be known yet.
        if (type == 1)
            m_textures.push_back(m_builder->CreateString(plist));
    }
    auto pathOffset = m_builder->CreateString(path);
    auto plistOffset = m_builder->CreateString(plist);
    auto file = fbs::CreateResourceData(*m_builder, pathOffset, plistOffset, type);
    return fbs::CreateTimeLineTextureFrame(*m_builder, frameIndexAttribute(frame), readTween(frame, true), file);
}

// Writes one node: its option table by class, then its children by recursion, then the node
// itself. Each call returns a finished table, so a parent has nothing open while its children are
// written.
flatbuffers::Offset<fbs::NodeTree> FlatBuffersSerialize::createNodeTreeForSimulator(const tinyxml2::XMLElement* objectData,
                                                                                    std::string classType)
{
    // Turns the editor's type into a class name: in "ButtonObjectData" the suffix is found at 6,
    // leaving "Button". A type without the suffix is used whole.
    const size_t suffix = classType.find("ObjectData");
    const std::string className = suffix == std::string::npos ? classType : classType.substr(0, suffix);

    flatbuffers::Offset<flatbuffers::Table> data;
    if (className == "ProjectNode") {
        // Rewrapping the raw number changes the C++ type alone. The buffer does not mark which
        // kind of table this is; a reader has to derive that from the class name.
        data = flatbuffers::Offset<flatbuffers::Table>(createProjectNodeOptionsForSimulator(objectData).o);
    } else if (className == "SimpleAudio") {
        data = ComAudioReader::getInstance()->createOptionsWithFlatBuffers(objectData, m_builder);
    } else {
        // "Label", for example, maps to "Text" and so asks the factory for "TextReader".
        mica::Ref* object = mica::ObjectFactory::getInstance()->createObject(getGUIClassName(className) + "Reader");
        // The cast gives null both when the factory returned null and when the object is no node
        // reader, so a single test covers the two cases.
        auto* reader = dynamic_cast<NodeReaderProtocol*>(object);
        if (reader != nullptr) {
            data = reader->createOptionsWithFlatBuffers(objectData, m_builder);
        } else {
            // A class without a reader keeps its common properties, in slot 0 as every kind's
            // table has them, and its children.
            mica::log("FlatBuffersSerialize: no reader for class \"%s\"", className.c_str());
            auto common = WidgetReader::getInstance()->createOptionsWithFlatBuffers(objectData, m_builder);
            data = flatbuffers::Offset<flatbuffers::Table>(
                fbs::CreateSingleNodeOptions(*m_builder, flatbuffers::Offset<fbs::WidgetOptions>(common.o)).o);
        }
    }
    auto options = fbs::CreateOptions(*m_builder, flatbuffers::Offset<fbs::OptionsData>(data.o));

    std::vector<flatbuffers::Offset<fbs::NodeTree>> children;
    // Just the first Children element is read. A leaf still gets an empty vector, not an absent
    // field.
    if (const tinyxml2::XMLElement* list = objectData->FirstChildElement("Children")) {
        for (const tinyxml2::XMLElement* child = list->FirstChildElement(); child != nullptr;
             child = child->NextSiblingElement()) {
            // A child without a ctype is converted as a plain node.
            const char* type = child->Attribute("ctype");
            children.push_back(createNodeTreeForSimulator(child, type ? type : "NodeObjectData"));
        }
    }
    // An absent custom class is written as an empty string, which the layout verifier treats like
    // none and falls back to the class name.
    const char* custom = objectData->Attribute("CustomClassName");
    auto classNameOffset = m_builder->CreateString(className);
    auto childrenOffset = m_builder->CreateVector(children);
    auto customOffset = m_builder->CreateString(custom ? custom : "");
    return fbs::CreateNodeTree(*m_builder, classNameOffset, childrenOffset, options, customOffset);
}

flatbuffers::Offset<fbs::ProjectNodeOptions> FlatBuffersSerialize::createProjectNodeOptionsForSimulator(
    const tinyxml2::XMLElement* objectData)
{
    // The common properties become a complete table of their own first, since the project node
    // table refers to them.
    auto nodeOptions = NodeReader::getInstance()->createOptionsWithFlatBuffers(objectData, m_builder);
    std::string fileName;
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (std::strcmp(child->Name(), "FileData") != 0)
            continue;
        // A FileData without Path keeps the name found so far, and of several paths the last one
        // wins. With none, the file name is written as an empty string.
        if (const char* path = child->Attribute("Path"))
            fileName = path;
    }
    auto fileNameOffset = m_builder->CreateString(fileName);
    return fbs::CreateProjectNodeOptions(*m_builder, flatbuffers::Offset<fbs::WidgetOptions>(nodeOptions.o), fileNameOffset);
}

} // namespace studio
