/*
 * Answers device queries that need no font work: the DPI, the keep-awake flag and a device id kept
 * in a file. Accelerometer calls pass straight on to AccelerometerDispatcher. For the id,
 * getOpenUDID picks the folder and caches the result, while loadOrCreateIdentifier reuses a
 * well-formed stored id or makes and writes a new one. The DPI and a successfully obtained id then
 * stay fixed for the life of the process.
 */
#include "platform/linux/Device.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/AtomicFile.h"
#include "core/base/Log.h"
#include "core/files/FileUtils.h"
#include "platform/linux/AccelerometerDispatcher.h"

namespace mica {
namespace {

bool g_keepScreenOn = false;

std::string makeIdentifier()
{
    std::random_device source;
    unsigned char bytes[16];
    for (auto& b : bytes)
        b = static_cast<unsigned char>(source() & 0xFFu);
    // The masks keep the low bits random and force the others: 0xFF becomes 0x4F here and 0xBF at
    // index 8.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0Fu) | 0x40u); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3Fu) | 0x80u); // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

} // namespace

int Device::computeDPI(float scale, DeviceIdiom idiom)
{
    float base = 160.0f;
    if (idiom == DeviceIdiom::Tablet)
        base = 132.0f;
    else if (idiom == DeviceIdiom::Phone)
        base = 163.0f;
    // The cast truncates: scale 1.5 on a phone gives 244.5, so 244.
    return static_cast<int>(scale * base);
}

int Device::getDPI()
{
    // A scale or idiom that changes after the first call no longer affects the result.
    static const int dpi = computeDPI(Screen::scale(), Screen::idiom());
    return dpi;
}

void Device::setAccelerometerEnabled(bool enabled)
{
    AccelerometerDispatcher::getInstance()->setAccelerometerEnabled(enabled);
}

void Device::setAccelerometerInterval(float seconds)
{
    AccelerometerDispatcher::getInstance()->setAccelerometerInterval(seconds);
}

void Device::setKeepScreenOn(bool keepOn) { g_keepScreenOn = keepOn; }

bool Device::isKeepScreenOn() { return g_keepScreenOn; }

bool Device::isWellFormedIdentifier(const std::string& id)
{
    if (id.size() != 36)
        return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

std::string Device::getOpenUDID()
{
    static std::string identifier;
    // A failure leaves the cache empty, so the next call tries again.
    if (identifier.empty()) {
        std::string folder = FileUtils::getInstance()->getWritablePath();
        if (folder.empty())
            return {};
        if (folder.back() != '/')
            folder += '/';
        identifier = loadOrCreateIdentifier(folder + ".device_id");
    }
    return identifier;
}

std::string Device::loadOrCreateIdentifier(const std::string& path)
{
    {
        // This scope closes the file before the same path is written below.
        std::ifstream in(path);
        std::string stored;
        if (in && std::getline(in, stored) && isWellFormedIdentifier(stored))
            return stored;
    }
    const std::string id = makeIdentifier();
    if (!writeFileAtomically(path, id)) {
        log("Device: cannot store the device id in %s", path.c_str());
        // An id that was not stored would differ at the next launch, so none is returned.
        return {};
    }
    return id;
}

} // namespace mica
