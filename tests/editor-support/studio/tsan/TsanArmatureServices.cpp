// The armature thread test's main thread, without the Director: the reader's deliveries go to a
// bare Scheduler that the test steps itself, files are read directly, and the sprite-frame helper
// only records its sheets. Each stand-in fails the test when called off the main thread.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/frame/Scheduler.h"
#include "editor-support/studio/armature/DataReaderServices.h"
#include "editor-support/studio/armature/SpriteFrameCacheHelper.h"

namespace {

// Static initialisation runs on the main thread.
const std::thread::id g_mainThread = std::this_thread::get_id();

void expectMainThread(const char* what)
{
    if (std::this_thread::get_id() != g_mainThread)
        ADD_FAILURE() << what << " called off the main thread";
}

studio::SpriteFrameCacheHelper* g_helper = nullptr;

} // namespace

namespace studio {

mica::Scheduler* dataReaderScheduler()
{
    expectMainThread("dataReaderScheduler");
    static mica::Scheduler* instance = new mica::Scheduler();
    return instance;
}

std::string dataReaderFullPath(const std::string& filePath)
{
    expectMainThread("dataReaderFullPath");
    return filePath;
}

std::string dataReaderFileContent(const std::string& filePath, const char* /*mode*/)
{
    expectMainThread("dataReaderFileContent");
    // In one read: a character at a time is slow under the thread checker, and the files are big.
    std::ifstream in(filePath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

SpriteFrameCacheHelper* SpriteFrameCacheHelper::getInstance()
{
    expectMainThread("SpriteFrameCacheHelper::getInstance");
    if (g_helper == nullptr)
        g_helper = new SpriteFrameCacheHelper();
    return g_helper;
}

void SpriteFrameCacheHelper::purge()
{
    expectMainThread("SpriteFrameCacheHelper::purge");
    delete g_helper;
    g_helper = nullptr;
}

SpriteFrameCacheHelper::~SpriteFrameCacheHelper() = default;

void SpriteFrameCacheHelper::addSpriteFrameFromFile(const std::string& plistPath, const std::string& /*imagePath*/)
{
    retainSpriteFrames(plistPath);
}

void SpriteFrameCacheHelper::removeSpriteFrameFromFile(const std::string& plistPath)
{
    releaseSpriteFrames(plistPath);
}

void SpriteFrameCacheHelper::retainSpriteFrames(const std::string& plistPath)
{
    expectMainThread("SpriteFrameCacheHelper::retainSpriteFrames");
    m_retainedFrames.emplace(plistPath, std::vector<mica::SpriteFrame*>());
}

void SpriteFrameCacheHelper::releaseSpriteFrames(const std::string& plistPath)
{
    expectMainThread("SpriteFrameCacheHelper::releaseSpriteFrames");
    m_retainedFrames.erase(plistPath);
}

const std::vector<mica::SpriteFrame*>* SpriteFrameCacheHelper::getRetainedFrames(const std::string& plistPath) const
{
    auto it = m_retainedFrames.find(plistPath);
    return it == m_retainedFrames.end() ? nullptr : &it->second;
}

} // namespace studio
