#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/Ref.h"
#include "renderer/detail/ImageLoader.h"

namespace mica {

class Image;
class Texture2D;

/**
 * @brief Every texture loaded from a file, keyed by the file's full path (or by the caller's key
 * for a texture made from an image in memory), so that a file is decoded and uploaded once.
 *
 * Loads synchronously, or asynchronously: one loader thread decodes the files, and a callback on
 * the Director's scheduler turns one decoded image per frame into a texture and hands it to the
 * requester. The cache holds one reference to each texture; a caller that keeps one retains it.
 * Owned by the Director (`getTextureCache`), which calls `waitForQuit` before releasing it. Public
 * operations are for the main thread only.
 */
class TextureCache : public Ref {
public:
    /// One asynchronous request: the file's full path and who wants the texture.
    struct AsyncStruct {
        AsyncStruct(std::string fn, std::function<void(Texture2D*)> f)
            : filename(std::move(fn)), callback(std::move(f))
        {
        }
        std::string filename;
        /// Read and cleared on the main thread only; the loader reads the file name.
        std::function<void(Texture2D*)> callback;
        /// The file was written again after the request was made: what was read may be the old
        /// picture, so the file is read once more. Main thread only.
        bool rewritten{false};
    };

    /// A decoded request waiting for its frame; no image when nothing was decoded.
    struct _ImageInfo {
        AsyncStruct* asyncStruct{nullptr};
        Image* image{nullptr};
    };

    TextureCache();
    ~TextureCache() override;

    virtual std::string getDescription() const;

    /// The texture of the file (resolved through FileUtils), decoded and cached on first use;
    /// null for an unknown, undecodable or unusable file.
    Texture2D* addImage(const std::string& path);
    /// The texture cached under `key`, or one made from the image and cached under it.
    Texture2D* addImage(Image* image, const std::string& key);

    /**
     * @brief Loads the file on the loader thread; `callback` gets the texture (null when the file
     * cannot be loaded) on the main thread, at most one delivery per frame, in request order.
     * A file already cached is handed over at once, before this returns.
     */
    virtual void addImageAsync(const std::string& path, const std::function<void(Texture2D*)>& callback);
    /// No callback runs any more for requests of this file made so far; those not yet decoded
    /// are dropped, those decoded still cache their texture.
    virtual void unbindImageAsync(const std::string& path);
    /// `unbindImageAsync` for every request made so far.
    virtual void unbindAllImageAsync();

    /// Re-decodes the file into the texture cached for it (same object, new GL texture), or
    /// caches it. False when the file cannot be decoded.
    bool reloadTexture(const std::string& path);

    /// By the key as given, else by its full path; null when neither is cached.
    Texture2D* getTextureForKey(const std::string& key) const;
    /**
     * @brief The engine wrote the file at `fullPath` (a screen capture, a saved render texture):
     * what is made from that path from now on shows what was written. The entry under it is let
     * go (nodes drawing it keep it until they let go), and loads under way read the file again.
     */
    void fileWritten(const std::string& fullPath);
    void removeTextureForKey(const std::string& key);
    void removeTexture(Texture2D* texture);
    void removeAllTextures();
    /// Drops the textures that nothing but the cache holds.
    void removeUnusedTextures();

    /// Stops the loader thread and joins it; requests not yet delivered are dropped silently.
    void waitForQuit();

    /// One line per texture (key, references, GL name, size, bits per pixel, KB) and a total.
    std::string getCachedTextureInfo() const;

    /// The scheduled per-frame delivery: turns the oldest decoded image into a texture.
    void addImageAsyncCallBack(float dt);

private:
    using Loader = detail::ImageLoader<AsyncStruct, _ImageInfo, Image>;

    /// Lets go of the entries `chosen` picks.
    void releaseTexturesWhere(const std::function<bool(const std::string&, Texture2D*)>& chosen);
    void forgetRequest(AsyncStruct* request);
    void unbindRequests(const std::function<bool(const AsyncStruct&)>& matches);

    // Main thread changes of the map take it; the loader thread reads under it.
    mutable std::mutex m_texturesMutex;
    std::unordered_map<std::string, Texture2D*> m_textures;
    Loader m_loader;
    // Requests made and not yet delivered.
    int m_asyncRefCount{0};
    // The same requests, for the unbind operations (main thread only).
    std::vector<AsyncStruct*> m_undelivered;
};

} // namespace mica
