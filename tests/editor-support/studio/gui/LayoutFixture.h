/*
 * Sets up a running scene in which layouts can be read and played, and supplies a simple widget
 * reader for the common properties. The reader is one shared object that the object factory hands
 * out under several names. Process-wide objects are created before the base fixture's setup and
 * the animation and layout singletons are dropped before its teardown, so that neither upsets its
 * count of live objects. Tests write their layout files into a folder of their own and pass on the
 * returned path.
 */
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "core/base/ObjectFactory.h"
#include "core/base/PoolManager.h"
#include "core/base/Utils.h"
#include "core/frame/Configuration.h"
#include "renderer/GLProgramCache.h"
#include "editor-support/studio/layout/StudioLoader.h"
#include "editor-support/studio/readers/WidgetReaderProtocol.h"
#include "editor-support/studio/gui/GUIReader.h"
#include "editor-support/studio/uiaction/ActionManagerEx.h"
#include "support/GLTestContext.h"
#include "support/RunningSceneFixture.h"
#include "support/SizedView.h"
#include "support/TempDir.h"
#include "widgets/Widget.h"

namespace studio::test {

/**
 * The common widget properties that every widget reader applies (name, tag, action tag,
 * position, size), from JSON options and from older binary options. Registered under the
 * reader names a test needs unless the engine's own readers hold them already; those read the
 * same keys the same way.
 */
class CommonPropsReader : public mica::Ref, public WidgetReaderProtocol {
public:
    // Returns the same object on each call and keeps it for the life of the process, so callers
    // must not treat the result as a new one to release.
    static mica::Ref* createInstance()
    {
        static CommonPropsReader* instance = new CommonPropsReader();
        return instance;
    }

    void setPropsFromJsonDictionary(mica::ui::Widget* widget, const rapidjson::Value& options) override
    {
        // A missing key, a value that is not a number and options that are not an object all count
        // as 0, so each property is set whatever the options hold.
        auto number = [&](const char* key) {
            return options.IsObject() && options.HasMember(key) && options[key].IsNumber()
                ? options[key].GetDouble()
                : 0.0;
        };
        widget->setContentSize(mica::Size(static_cast<float>(number("width")), static_cast<float>(number("height"))));
        widget->setTag(static_cast<int>(number("tag")));
        widget->setActionTag(static_cast<int>(number("actiontag")));
        const bool named = options.IsObject() && options.HasMember("name") && options["name"].IsString();
        widget->setName(named ? options["name"].GetString() : "default");
        widget->setPosition(mica::Vec2(static_cast<float>(number("x")), static_cast<float>(number("y"))));
    }

    // Size and position are gathered first and set after the loop, because their keys may come in
    // any order. Tag, action tag and name are set as they are met, so a widget keeps its own where
    // the key is absent, unlike the JSON route, which falls back to 0 and "default".
    void setPropsFromBinary(mica::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* node) override
    {
        float width = 0;
        float height = 0;
        float x = 0;
        float y = 0;
        stExpStudioNode* children = node->GetChildArray(loader);
        for (int i = 0; children != nullptr && i < node->GetChildNum(); ++i) {
            const std::string key = children[i].GetName(loader);
            const char* value = children[i].GetValue(loader);
            // Converted for each child, text ones too; only the branches for geometry use the
            // result, so a name that reads as 0 does no harm.
            const auto number = static_cast<float>(mica::utils::atof(value));
            if (key == "width")
                width = number;
            else if (key == "height")
                height = number;
            else if (key == "x")
                x = number;
            else if (key == "y")
                y = number;
            else if (key == "tag")
                widget->setTag(std::atoi(value));
            else if (key == "actiontag")
                widget->setActionTag(std::atoi(value));
            else if (key == "name")
                widget->setName(value[0] ? value : "default");
        }
        widget->setContentSize(mica::Size(width, height));
        widget->setPosition(mica::Vec2(x, y));
    }

    static void registerFor(const std::vector<std::string>& readerNames)
    {
        for (const std::string& name : readerNames) {
            mica::ObjectFactory::TInfo info;
            info.className = name;
            info.fun = &CommonPropsReader::createInstance;
            mica::ObjectFactory::getInstance()->registerType(info);
        }
    }
};

/// A running scene in a 480 × 320 view, a folder for layout files, and the readers' singletons
/// dropped after each test.
class LayoutFixture : public mica::test::RunningSceneFixture {
protected:
    void SetUp() override
    {
        // Process-wide readers made before the count of live objects starts.
        mica::test::glTestContext();
        // Process-wide singletons that the first clipping layout would create.
        mica::Configuration::getInstance();
        mica::GLProgramCache::getInstance();
        CommonPropsReader::createInstance();
        // The widget readers that register themselves are singletons too.
        for (const char* name : {"WidgetReader", "ButtonReader", "CheckBoxReader", "ImageViewReader", "TextReader",
                                 "TextAtlasReader", "TextBMFontReader", "LoadingBarReader", "SliderReader",
                                 "TextFieldReader", "LayoutReader", "ScrollViewReader", "ListViewReader",
                                 "PageViewReader"})
            mica::ObjectFactory::getInstance()->createObject(name);
        // Comes after the loop above, which asks the factory for the engine's readers by the same
        // names.
        CommonPropsReader::registerFor({"WidgetReader", "LayoutReader", "ButtonReader", "ImageViewReader", "TextReader",
                                        "ListViewReader", "PageViewReader", "ScrollViewReader"});
        RunningSceneFixture::SetUp();
        auto* view = new mica::test::SizedView(480, 320);
        director->setOpenGLView(view);
        // Gives up the reference from new; from here on the fixture relies on the director's hold
        // on the view.
        view->release();
    }
    // The manager and the reader go first, then the pool, so that whatever they autoreleased is
    // gone when the base teardown runs. The program cache was made before the base setup and
    // therefore goes after the base teardown.
    void TearDown() override
    {
        ActionManagerEx::destroyInstance();
        GUIReader::destroyInstance();
        mica::PoolManager::getInstance()->getCurrentPool()->clear();
        RunningSceneFixture::TearDown();
        mica::GLProgramCache::destroyInstance();
    }

    std::string writeFile(const std::string& name, const std::string& contents)
    {
        const std::string path = (dir.path() / name).string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned. Binary mode keeps the bytes unchanged.
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    std::string writeFile(const std::string& name, const std::vector<char>& contents)
    {
        // Built from a pair of iterators, so zero bytes inside the data are kept.
        return writeFile(name, std::string(contents.begin(), contents.end()));
    }

    mica::test::TempDir dir{"mica-layout"};
};

} // namespace studio::test
