/*
 * Each load path here looks in one map first and decodes only on a miss. Synchronous loads finish
 * inside the call; asynchronous ones travel as a request to the loader thread and come back
 * through addImageAsyncCallBack, which the scheduler runs while m_asyncRefCount is above zero. The
 * main thread alone changes the map, so it reads without the mutex and locks just for changes,
 * which the loader thread could otherwise meet halfway. A pending request is known to both the
 * loader and m_undelivered until it is delivered or dropped. Removal takes entries out under the
 * lock and releases the textures after it.
 */
#include "renderer/TextureCache.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <new>
#include <vector>

#include "core/base/Log.h"
#include "core/base/StringFormat.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"
#include "core/image/Image.h"
#include "renderer/Texture2D.h"

namespace mica {
namespace {

// Scheduling and unscheduling both use this constant, so they name the same callback.
constexpr SEL_SCHEDULE kDeliverySelector = static_cast<SEL_SCHEDULE>(&TextureCache::addImageAsyncCallBack);

// The texture comes back with the single reference from `new`, which the caller owns and the cache
// keeps as its own. Null when allocation or initialisation fails.
Texture2D* textureFromImage(Image* image)
{
    auto* texture = new (std::nothrow) Texture2D();
    if (!texture)
        return nullptr;
    if (!texture->initWithImage(image)) {
        texture->release();
        return nullptr;
    }
    return texture;
}

} // namespace

// Takes the pointer off the list without deleting the request, which stays the caller's job. A
// request that is not listed is ignored.
void TextureCache::forgetRequest(AsyncStruct* request)
{
    auto found = std::find(m_undelivered.begin(), m_undelivered.end(), request);
    if (found != m_undelivered.end())
        m_undelivered.erase(found);
}

TextureCache::TextureCache() { m_textures.max_load_factor(1.0f); }

TextureCache::~TextureCache()
{
    // The loader thread looks into m_textures through a function that captures `this`, so it has
    // to end before the map is emptied.
    m_loader.waitForQuit();
    m_undelivered.clear();
    std::lock_guard<std::mutex> lock(m_texturesMutex);
    for (auto& entry : m_textures)
        entry.second->release();
    m_textures.clear();
}

std::string TextureCache::getDescription() const
{
    return StringUtils::format("<TextureCache | Number of textures = %d>", static_cast<int>(m_textures.size()));
}

Texture2D* TextureCache::addImage(const std::string& path)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(path);
    if (fullPath.empty())
        return nullptr;
    auto found = m_textures.find(fullPath);
    if (found != m_textures.end())
        return found->second;

    auto* image = new (std::nothrow) Image();
    if (!image)
        return nullptr;
    Texture2D* texture = nullptr;
    if (image->initWithImageFile(fullPath)) {
        texture = textureFromImage(image);
        if (texture) {
            std::lock_guard<std::mutex> lock(m_texturesMutex);
            // The reference from `new` passes to the map, so there is no retain here. The caller
            // gets a borrowed pointer.
            m_textures.emplace(fullPath, texture);
        } else {
            log("TextureCache: couldn't create texture for file:%s", path.c_str());
        }
    }
    image->release();
    return texture;
}

// When the key is already taken, the image is ignored and the earlier texture is returned.
Texture2D* TextureCache::addImage(Image* image, const std::string& key)
{
    if (!image) {
        log("TextureCache: no image for key %s", key.c_str());
        return nullptr;
    }
    auto found = m_textures.find(key);
    if (found != m_textures.end())
        return found->second;
    Texture2D* texture = textureFromImage(image);
    if (!texture)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(m_texturesMutex);
        m_textures.emplace(key, texture);
    }
    // The count goes from 1 to 2 and drops back when the autorelease pool is emptied. Until then
    // the texture outlives its removal from the cache, and removeUnusedTextures does not see it as
    // unused.
    texture->retain();
    texture->autorelease();
    return texture;
}

void TextureCache::addImageAsync(const std::string& path, const std::function<void(Texture2D*)>& callback)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(path);
    auto found = m_textures.find(fullPath);
    if (found != m_textures.end()) {
        if (callback)
            callback(found->second);
        return;
    }

    // Tested on every uncached request, so the thread starts with the first one that finds it not
    // running. The first function decodes; the second tells whether a file is cached already.
    if (!m_loader.isRunning()) {
        m_loader.start(
            [](const std::string& file) -> Image* {
                auto* image = new (std::nothrow) Image();
                if (image && !image->initWithImageFileThreadSafe(file)) {
                    image->release();
                    return nullptr;
                }
                return image;
            },
            [this](const std::string& file) {
                // This reads the map for the loader thread, hence the lock that main thread
                // lookups do without.
                std::lock_guard<std::mutex> lock(m_texturesMutex);
                return m_textures.count(file) != 0;
            });
    }

    // Only the step from 0 to 1 schedules the delivery, so the test must come before the
    // increment. Three requests in a row schedule it once, and the third delivery unschedules it.
    if (m_asyncRefCount == 0)
        Director::getInstance()->getScheduler()->schedule(kDeliverySelector, this, 0, false);
    ++m_asyncRefCount;

    auto* request = new AsyncStruct(fullPath, callback);
    m_undelivered.push_back(request);
    m_loader.push(request);
}

void TextureCache::addImageAsyncCallBack(float /*dt*/)
{
    _ImageInfo info;
    if (!m_loader.popResult(&info))
        return;
    AsyncStruct* request = info.asyncStruct;
    // The request stays in m_undelivered and in the count, so delivery remains scheduled and an
    // unbind still reaches it. The flag is cleared before the push, so another write during the
    // second read sets it again.
    if (request->rewritten) {
        // Read before the engine wrote the file again, perhaps while it wrote it.
        request->rewritten = false;
        if (info.image)
            info.image->release();
        m_loader.push(request);
        return;
    }
    // Done before the callback runs: an unbind called from inside it would otherwise clear the
    // very function being executed.
    forgetRequest(request);

    Texture2D* texture = nullptr;
    auto found = m_textures.find(request->filename);
    if (found != m_textures.end()) {
        // Cached meanwhile (or decoded for an earlier request): that texture is the one.
        texture = found->second;
    } else if (info.image) {
        texture = textureFromImage(info.image);
        if (texture) {
            {
                std::lock_guard<std::mutex> lock(m_texturesMutex);
                m_textures.emplace(request->filename, texture);
            }
            texture->retain();
            texture->autorelease();
        } else {
            log("TextureCache: couldn't create texture for file:%s", request->filename.c_str());
        }
    }

    // Empty after an unbind; the texture has been cached all the same.
    if (request->callback)
        request->callback(texture);

    if (info.image)
        info.image->release();
    delete request;

    // Counted down after the callback, so a request made inside it finds the count above zero and
    // does not schedule again. With one request left, such a callback takes the count from 1 to 2,
    // and this brings it back to 1, still scheduled.
    if (--m_asyncRefCount == 0)
        Director::getInstance()->getScheduler()->unschedule(kDeliverySelector, this);
}

void TextureCache::unbindImageAsync(const std::string& path)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(path);
    // Requests store the resolved path, so the argument is resolved the same way before comparing.
    unbindRequests([&fullPath](const AsyncStruct& request) { return request.filename == fullPath; });
}

void TextureCache::unbindAllImageAsync()
{
    unbindRequests([](const AsyncStruct&) { return true; });
}

void TextureCache::unbindRequests(const std::function<bool(const AsyncStruct&)>& matches)
{
    // Requests not decoded yet are dropped; the rest (being decoded or waiting for their frame)
    // still cache their texture, without a callback.
    const int dropped = m_loader.dropRequests(matches, [this](AsyncStruct* request) {
        forgetRequest(request);
        delete request;
    });
    // Dropped requests were taken off this list before being deleted, so the loop meets live ones
    // only.
    for (AsyncStruct* request : m_undelivered) {
        if (matches(*request))
            request->callback = nullptr;
    }
    if (dropped > 0) {
        // With five requests pending and three dropped, the count falls to 2 and delivery goes on;
        // at 0 it is unscheduled here, since no delivery is left to do it.
        m_asyncRefCount -= dropped;
        if (m_asyncRefCount == 0)
            Director::getInstance()->getScheduler()->unschedule(kDeliverySelector, this);
    }
}

bool TextureCache::reloadTexture(const std::string& path)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(path);
    if (fullPath.empty())
        return false;
    auto found = m_textures.find(fullPath);
    if (found == m_textures.end())
        return addImage(fullPath) != nullptr;

    auto* image = new (std::nothrow) Image();
    if (!image)
        return false;
    bool ok = false;
    // A file that fails to decode leaves the cached texture untouched. The map itself does not
    // change, so no lock is taken.
    if (image->initWithImageFile(fullPath))
        ok = found->second->initWithImage(image);
    image->release();
    return ok;
}

Texture2D* TextureCache::getTextureForKey(const std::string& key) const
{
    // The key is tried as given first, which finds textures cached under a caller's own key; only
    // a miss is resolved as a file name.
    auto found = m_textures.find(key);
    if (found == m_textures.end())
        found = m_textures.find(FileUtils::getInstance()->fullPathForFilename(key));
    return found != m_textures.end() ? found->second : nullptr;
}

void TextureCache::removeTextureForKey(const std::string& key)
{
    auto found = m_textures.find(key);
    if (found == m_textures.end())
        found = m_textures.find(FileUtils::getInstance()->fullPathForFilename(key));
    if (found == m_textures.end())
        return;
    // Copied out because erasing the entry invalidates the iterator.
    Texture2D* texture = found->second;
    {
        std::lock_guard<std::mutex> lock(m_texturesMutex);
        m_textures.erase(found);
    }
    texture->release();
}

void TextureCache::fileWritten(const std::string& fullPath)
{
    // The writer and a reader may name the file differently ("dir//a.png", "dir/./a.png"): every
    // entry of the same path is let go. Writes are rare; the walk is over the cache's keys only.
    const auto normal = [](const std::string& path) { return std::filesystem::path(path).lexically_normal(); };
    const std::filesystem::path written = normal(fullPath);
    releaseTexturesWhere([&](const std::string& key, Texture2D*) { return key == fullPath || normal(key) == written; });
    // Requests whose decoding has not begun are flagged too, at the price of one extra read.
    for (AsyncStruct* request : m_undelivered) {
        if (request->filename == fullPath || normal(request->filename) == written)
            request->rewritten = true;
    }
}

void TextureCache::removeTexture(Texture2D* texture)
{
    if (!texture)
        return;
    // The map is keyed by name, so finding a texture by pointer walks the entries.
    auto found = std::find_if(m_textures.begin(), m_textures.end(),
                              [texture](const auto& entry) { return entry.second == texture; });
    if (found == m_textures.end())
        return;
    {
        std::lock_guard<std::mutex> lock(m_texturesMutex);
        m_textures.erase(found);
    }
    texture->release();
}

void TextureCache::removeAllTextures()
{
    std::unordered_map<std::string, Texture2D*> textures;
    {
        std::lock_guard<std::mutex> lock(m_texturesMutex);
        textures.swap(m_textures);
        // The swap exchanges the load factor along with the contents, so it is set again.
        m_textures.max_load_factor(1.0f);
    }
    for (auto& entry : textures)
        entry.second->release();
}

void TextureCache::removeUnusedTextures()
{
    // A count of 1 is the cache's own reference. A texture that addImage returned for a path and
    // nobody retained yet also has 1, and is let go.
    releaseTexturesWhere([](const std::string&, Texture2D* texture) { return texture->getReferenceCount() == 1; });
}

void TextureCache::releaseTexturesWhere(const std::function<bool(const std::string&, Texture2D*)>& chosen)
{
    // Taken out under the lock, let go outside it.
    std::vector<Texture2D*> taken;
    {
        // `chosen` runs with this non-recursive mutex held, so it must not call anything that
        // locks it again.
        std::lock_guard<std::mutex> lock(m_texturesMutex);
        for (auto it = m_textures.begin(); it != m_textures.end();) {
            if (chosen(it->first, it->second)) {
                taken.push_back(it->second);
                it = m_textures.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Texture2D* texture : taken)
        texture->release();
}

void TextureCache::waitForQuit()
{
    // The thread is joined first, so that it is no longer running when the bookkeeping is reset.
    m_loader.waitForQuit();
    m_undelivered.clear();
    // What was pending is gone with the queues; nothing is left to deliver.
    if (m_asyncRefCount > 0) {
        m_asyncRefCount = 0;
        Director::getInstance()->getScheduler()->unschedule(kDeliverySelector, this);
    }
}

std::string TextureCache::getCachedTextureInfo() const
{
    std::string info;
    uint32_t totalBytes = 0;
    for (const auto& entry : m_textures) {
        const Texture2D* texture = entry.second;
        const unsigned long bpp = texture->getBitsPerPixelForFormat();
        const auto wide = static_cast<unsigned long>(texture->getPixelsWide());
        const auto high = static_cast<unsigned long>(texture->getPixelsHigh());
        // Multiplied before dividing, so formats under 8 bits per pixel are not rounded to
        // nothing. A 512 x 512 texture at 32 bits gives 1,048,576 bytes, printed as 1024 KB.
        const unsigned long bytes = wide * high * bpp / 8;
        totalBytes += static_cast<uint32_t>(bytes);
        char line[4096];
        // A line longer than the buffer is cut, losing its end and the line break.
        std::snprintf(line, sizeof(line), "\"%s\" rc=%lu id=%lu %lu x %lu @ %ld bpp => %lu KB\n", entry.first.c_str(),
                      static_cast<unsigned long>(texture->getReferenceCount()),
                      static_cast<unsigned long>(texture->getName()), wide, high, static_cast<long>(bpp),
                      bytes / 1024);
        info += line;
    }
    char last[4096];
    std::snprintf(last, sizeof(last), "TextureCache dumpDebugInfo: %ld textures, for %lu KB (%.2f MB)\n",
                  static_cast<long>(m_textures.size()), static_cast<unsigned long>(totalBytes / 1024),
                  static_cast<double>(static_cast<float>(totalBytes) / 1048576.0f));
    info += last;
    return info;
}

} // namespace mica
