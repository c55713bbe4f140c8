/*
 * Turns a JSON manifest into version data, an asset table and search paths, then compares
 * manifests and lists what is left to download. The parsed document stays in m_json beside those
 * fields: download states are written to both, so saveToFile can store progress that a later parse
 * reads back. Loading goes through loadJson, which first clears the old contents, so a failed load
 * leaves no old assets behind. Local paths are built on m_manifestRoot, the folder the manifest
 * was parsed from.
 */
#include "assets/Manifest.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cstdio>

#include "assets/UpdateFiles.h"
#include "core/base/Log.h"
#include "core/files/FileUtils.h"

namespace mica::extension {

namespace {

const char* const kRemoteManifestUrl = "remoteManifestUrl";
const char* const kRemoteVersionUrl = "remoteVersionUrl";
const char* const kVersion = "version";
const char* const kGroupVersions = "groupVersions";
const char* const kEngineVersion = "engineVersion";
const char* const kPackageUrl = "packageUrl";
const char* const kAssets = "assets";
const char* const kSearchPaths = "searchPaths";
const char* const kMd5 = "md5";
const char* const kPath = "path";
const char* const kCompressed = "compressed";
const char* const kDownloadState = "downloadState";

// A missing member and one of another type are treated alike: both give the fallback. Passing the
// length keeps text after an embedded null character.
std::string stringMember(const rapidjson::Value& object, const char* key, const std::string& fallback = "")
{
    auto it = object.FindMember(key);
    if (it != object.MemberEnd() && it->value.IsString())
        return std::string(it->value.GetString(), it->value.GetStringLength());
    return fallback;
}

std::string memberName(const rapidjson::Value& name) { return std::string(name.GetString(), name.GetStringLength()); }

} // namespace

Manifest::Manifest(const std::string& manifestUrl)
    : m_fileUtils(FileUtils::getInstance())
{
    if (!manifestUrl.empty())
        parse(manifestUrl);
}

Manifest::~Manifest() = default;

// Leaves m_json null when the file is missing, empty or not valid JSON; callers test IsObject to
// tell whether there is something to load.
void Manifest::loadJson(const std::string& url)
{
    clear();
    m_json.SetNull();
    if (!m_fileUtils->isFileExist(url))
        return;
    const std::string content = m_fileUtils->getStringFromFile(url);
    if (content.empty())
        return;
    m_json.Parse(content.c_str(), content.size());
    if (m_json.HasParseError()) {
        log("Manifest: '%s' is not valid JSON (error at offset %zu)", url.c_str(), m_json.GetErrorOffset());
        m_json.SetNull();
    }
}

// Fills only the version fields and leaves m_loaded false, so assets and search paths stay empty.
void Manifest::parseVersion(const std::string& versionUrl)
{
    loadJson(versionUrl);
    if (m_json.IsObject())
        loadVersion(m_json);
}

void Manifest::parse(const std::string& manifestUrl)
{
    loadJson(manifestUrl);
    if (!m_json.IsObject())
        return;
    // The folder is kept with its trailing separator, so asset paths can be appended directly:
    // "data/project.manifest" gives "data/". A path without a separator leaves the root as it was.
    const size_t found = manifestUrl.find_last_of("/\\");
    if (found != std::string::npos)
        m_manifestRoot = manifestUrl.substr(0, found + 1);
    loadManifest(m_json);
}

void Manifest::clear()
{
    // A full manifest also sets the version fields, so either flag is reason enough to drop them.
    if (m_versionLoaded || m_loaded) {
        m_groups.clear();
        m_groupVer.clear();
        m_remoteManifestUrl.clear();
        m_remoteVersionUrl.clear();
        m_version.clear();
        m_engineVersion.clear();
        m_versionLoaded = false;
    }
    if (m_loaded) {
        m_assets.clear();
        m_searchPaths.clear();
        m_loaded = false;
    }
}

void Manifest::loadVersion(const rapidjson::Document& json)
{
    m_remoteManifestUrl = stringMember(json, kRemoteManifestUrl);
    m_remoteVersionUrl = stringMember(json, kRemoteVersionUrl);
    m_version = stringMember(json, kVersion);
    auto groups = json.FindMember(kGroupVersions);
    if (groups != json.MemberEnd() && groups->value.IsObject()) {
        for (auto it = groups->value.MemberBegin(); it != groups->value.MemberEnd(); ++it) {
            const std::string group = memberName(it->name);
            // A group whose version is not a string counts as version "0" rather than being
            // skipped.
            const std::string version =
                it->value.IsString() ? std::string(it->value.GetString(), it->value.GetStringLength()) : "0";
            // The vector keeps the order of the groups in the file, which the map cannot;
            // versionEquals compares that order.
            m_groups.push_back(group);
            m_groupVer.emplace(group, version);
        }
    }
    m_engineVersion = stringMember(json, kEngineVersion);
    m_versionLoaded = true;
}

void Manifest::loadManifest(const rapidjson::Document& json)
{
    loadVersion(json);

    auto package = json.FindMember(kPackageUrl);
    if (package != json.MemberEnd() && package->value.IsString()) {
        m_packageUrl = memberName(package->value);
        // Asset paths are appended without a separator, so "cdn/game" must become "cdn/game/".
        if (!m_packageUrl.empty() && m_packageUrl.back() != '/')
            m_packageUrl += '/';
    }

    auto assets = json.FindMember(kAssets);
    if (assets != json.MemberEnd() && assets->value.IsObject()) {
        for (auto it = assets->value.MemberBegin(); it != assets->value.MemberEnd(); ++it) {
            const std::string key = memberName(it->name);
            m_assets.emplace(key, parseAsset(key, it->value));
        }
    }

    auto paths = json.FindMember(kSearchPaths);
    if (paths != json.MemberEnd() && paths->value.IsArray()) {
        for (const auto& path : paths->value.GetArray())
            if (path.IsString())
                m_searchPaths.emplace_back(path.GetString(), path.GetStringLength());
    }

    // Asset and search paths become files and folders under the storage folder: one that could
    // leave it refuses the whole manifest.
    for (const auto& entry : m_assets) {
        if (!detail::isSafeRelativePath(entry.second.path)) {
            log("Manifest: refused, asset '%s' has an unsafe path", entry.first.c_str());
            // clear drops assets and search paths only when m_loaded is set, so the flag is raised
            // first; otherwise the refused entries would stay in the table.
            m_loaded = true;
            clear();
            return;
        }
    }
    for (const auto& path : m_searchPaths) {
        // An empty search path is allowed, since it adds nothing to the manifest root and so means
        // that folder itself.
        if (!path.empty() && !detail::isSafeRelativePath(path)) {
            log("Manifest: refused, unsafe search path");
            m_loaded = true;
            clear();
            return;
        }
    }
    m_loaded = true;
}

Manifest::Asset Manifest::parseAsset(const std::string& key, const rapidjson::Value& json) const
{
    Asset asset;
    // The key doubles as the path, both for an entry that is not an object and for one without a
    // "path" string.
    asset.path = key;
    if (!json.IsObject())
        return asset;
    asset.md5 = stringMember(json, kMd5);
    asset.path = stringMember(json, kPath, key);
    auto compressed = json.FindMember(kCompressed);
    asset.compressed = compressed != json.MemberEnd() && compressed->value.IsBool() && compressed->value.GetBool();
    auto state = json.FindMember(kDownloadState);
    if (state != json.MemberEnd() && state->value.IsInt()) {
        const int value = state->value.GetInt();
        // Numbers outside the enum range are ignored and the asset keeps its default state, so the
        // cast never yields a value beyond SUCCEEDED.
        if (value >= 0 && value <= static_cast<int>(DownloadState::SUCCEEDED))
            asset.downloadState = static_cast<DownloadState>(value);
    }
    return asset;
}

// Versions are compared for equality, not for which is newer. The groups must also match in
// number, order and version: groups 1, 2 against 2, 1 are unequal even when their versions agree.
bool Manifest::versionEquals(const Manifest* b) const
{
    if (m_version != b->m_version || m_groups.size() != b->m_groups.size())
        return false;
    for (size_t i = 0; i < m_groups.size(); ++i) {
        const std::string& group = m_groups[i];
        if (group != b->m_groups[i])
            return false;
        auto mine = m_groupVer.find(group);
        auto theirs = b->m_groupVer.find(group);
        if (mine == m_groupVer.end() || theirs == b->m_groupVer.end() || mine->second != theirs->second)
            return false;
    }
    return true;
}

// Treats this manifest as the old one and b as the new one. With old assets A and B, and new
// assets B with another MD5 and C, the result is A deleted, B modified and C added. Modified
// entries carry b's asset, deleted ones this manifest's. Only the MD5 decides: a changed path
// alone gives no entry.
std::unordered_map<std::string, Manifest::AssetDiff> Manifest::genDiff(const Manifest* b) const
{
    std::unordered_map<std::string, AssetDiff> diff;
    const auto& bAssets = b->getAssets();
    for (const auto& [key, asset] : m_assets) {
        auto other = bAssets.find(key);
        if (other == bAssets.end())
            diff.emplace(key, AssetDiff{asset, DiffType::DELETED});
        else if (asset.md5 != other->second.md5)
            diff.emplace(key, AssetDiff{other->second, DiffType::MODIFIED});
    }
    for (const auto& [key, asset] : bAssets)
        if (m_assets.find(key) == m_assets.end())
            diff.emplace(key, AssetDiff{asset, DiffType::ADDED});
    return diff;
}

// Lists the assets not yet marked SUCCEEDED. The key serves as customId, so a finished download
// can be traced back to its asset. A key already in units keeps its existing entry, as emplace
// does not overwrite.
void Manifest::genResumeAssetsList(Downloader::DownloadUnits* units) const
{
    for (const auto& [key, asset] : m_assets) {
        if (asset.downloadState == DownloadState::SUCCEEDED)
            continue;
        Downloader::DownloadUnit unit;
        unit.customId = key;
        unit.srcUrl = m_packageUrl + asset.path;
        unit.storagePath = m_manifestRoot + asset.path;
        // Only an asset whose download had started asks to be resumed; the others begin from
        // scratch.
        unit.resumeDownload = asset.downloadState == DownloadState::DOWNLOADING;
        units->emplace(key, unit);
    }
}

void Manifest::prependSearchPaths()
{
    std::vector<std::string> paths;
    for (const auto& path : m_searchPaths) {
        std::string full = m_manifestRoot + path;
        if (!path.empty() && path.back() != '/')
            full += '/';
        paths.push_back(full);
    }
    // The manifest root comes after its own search paths but before the earlier global ones, so
    // files under this manifest are found ahead of those.
    paths.push_back(m_manifestRoot);
    const auto& previous = m_fileUtils->getSearchPaths();
    paths.insert(paths.end(), previous.begin(), previous.end());
    m_fileUtils->setSearchPaths(paths);
}

// Updates the asset table, which genResumeAssetsList reads, and then the JSON document, which
// saveToFile writes. An unknown key changes neither.
void Manifest::setAssetDownloadState(const std::string& key, DownloadState state)
{
    auto found = m_assets.find(key);
    if (found == m_assets.end())
        return;
    found->second.downloadState = state;

    if (!m_json.IsObject())
        return;
    auto assets = m_json.FindMember(kAssets);
    if (assets == m_json.MemberEnd() || !assets->value.IsObject())
        return;
    for (auto it = assets->value.MemberBegin(); it != assets->value.MemberEnd(); ++it) {
        if (memberName(it->name) != key || !it->value.IsObject())
            continue;
        auto member = it->value.FindMember(kDownloadState);
        // A value of another type is replaced rather than joined by a second member of that name.
        if (member != it->value.MemberEnd())
            member->value.SetInt(static_cast<int>(state));
        else
            it->value.AddMember(rapidjson::StringRef(kDownloadState), static_cast<int>(state), m_json.GetAllocator());
    }
}

bool Manifest::saveToFile(const std::string& filepath)
{
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    m_json.Accept(writer);
    FILE* file = std::fopen(filepath.c_str(), "w");
    if (!file)
        return false;
    const bool wrote = std::fwrite(buffer.GetString(), 1, buffer.GetSize(), file) == buffer.GetSize() &&
                       std::fputc('\n', file) != EOF;
    // fclose comes first in the condition so the file is closed even after a failed write. Its
    // result counts too, because buffered data may only reach the disk, and fail, at that point.
    return std::fclose(file) == 0 && wrote;
}

} // namespace mica::extension
