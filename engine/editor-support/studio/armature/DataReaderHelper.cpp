/*
 * Turns armature files (XML, JSON or binary) into armature, animation and texture records and
 * registers them with the ArmatureDataManager. A load runs at once on the calling thread, or goes
 * as a request to a loader thread whose results a scheduled callback finishes, one file per call.
 * Both ways share the decoders, which tell them apart by dataInfo->request: null means at once.
 * The version and content scale found early in a file are kept in the data info and steer how
 * later records are read. Registration is serialised by one mutex, and records the loader
 * displaces are handed back for release on the main thread.
 */
#include "editor-support/studio/armature/DataReaderHelper.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include <tinyxml2.h>

#include "core/base/Log.h"
#include "core/base/Utils.h"
#include "core/frame/Scheduler.h"
#include "editor-support/studio/armature/ArmatureDataManager.h"
#include "editor-support/studio/armature/DataReaderServices.h"
#include "editor-support/studio/armature/TransformHelp.h"
#include "editor-support/studio/layout/DictionaryHelper.h"
#include "editor-support/studio/layout/StudioLoader.h"

namespace studio {

// Factor applied to positions while they are decoded, so a change affects just the records decoded
// afterwards. The loader thread reads it as well. In binary files it reaches skin positions but
// not bones and frames, which take the content scale alone.
float s_PositionReadScale = 1.0f;

// Created by the first getInstance and null again after purge. The static functions below accept a
// null pointer here: they then go without the lock, since there is no loader thread without a
// helper.
DataReaderHelper* DataReaderHelper::_dataReaderHelper = nullptr;
// Paths already asked for, entered before the file is read. A file that turns out missing or
// broken therefore stays listed too, and is not tried again until removeConfigFile or purge takes
// it out.
std::vector<std::string> DataReaderHelper::_configFileList;

namespace {

constexpr double kPi = M_PI;
constexpr float kVersionChangeRotationRange = 1.0f;
constexpr float kVersionColorReading = 1.1f;
constexpr float kVersionCombined = 0.3f;

// The add-data lock this thread holds, so the manager's own locking does not lock it twice.
thread_local std::mutex* t_heldAddDataMutex = nullptr;

// Scoped lock of the add-data mutex that may be nested on one thread. The inner guard finds the
// mutex noted in t_heldAddDataMutex, takes nothing and leaves m_mutex null, so its destructor does
// not unlock what the outer guard still needs. A null mutex is accepted and locks nothing.
class AddDataGuard {
public:
    explicit AddDataGuard(std::mutex* mutex)
    {
        if (mutex == nullptr || t_heldAddDataMutex == mutex)
            return;
        mutex->lock();
        m_mutex = mutex;
        t_heldAddDataMutex = mutex;
    }
    ~AddDataGuard()
    {
        if (m_mutex == nullptr)
            return;
        t_heldAddDataMutex = nullptr;
        m_mutex->unlock();
    }
    AddDataGuard(const AddDataGuard&) = delete;
    AddDataGuard& operator=(const AddDataGuard&) = delete;

private:
    std::mutex* m_mutex{nullptr};
};

// Keeps the trailing slash so that a file name can be appended directly: "a/b/hero.xml" gives
// "a/b/", and a bare "hero.xml" gives an empty string.
std::string basePathOf(const std::string& filePath)
{
    const size_t slash = filePath.rfind('/');
    return slash == std::string::npos ? std::string() : filePath.substr(0, slash + 1);
}

// The result includes the point and keeps its case, so "hero.json" gives ".json" while "hero.JSON"
// gives ".JSON", which matches none of the comparisons made by the loaders.
std::string extensionOf(const std::string& filePath)
{
    const size_t point = filePath.rfind('.');
    return point == std::string::npos ? std::string() : filePath.substr(point);
}

// Used for sprite sheet names, to which ".plist" and ".png" are added later: "hero0.png" becomes
// "hero0".
std::string withoutExtension(const std::string& path)
{
    const size_t point = path.rfind('.');
    return point == std::string::npos ? path : path.substr(0, point);
}

// atoi without its undefined overflow: out-of-range text is clamped.
int toInt(const char* text)
{
    if (text == nullptr)
        return 0;
    errno = 0;
    // strtol stops at the first character that is no digit, so "12px" reads as 12 and text without
    // a number as 0. Beyond the range of long it returns LONG_MAX or LONG_MIN, which the two
    // checks below narrow to the int range where long is wider.
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

float toFloat(const char* text) { return static_cast<float>(mica::utils::atof(text)); }

// A null name matches nothing, so callers can pass a node's name on without testing it first. The
// key itself must not be null.
bool sameKey(const char* name, const char* key) { return name != nullptr && std::strcmp(name, key) == 0; }

// Children of a node, or none when the node claims children that cannot be reached.
struct Children {
    stExpStudioNode* first{nullptr};
    int count{0};
    // The children lie side by side in one array. An index out of range gives null, and childrenOf
    // accepts null, so lookups can be chained through missing nodes: an absent third child simply
    // ends in an empty Children.
    stExpStudioNode* at(int index) const { return index >= 0 && index < count ? first + index : nullptr; }
};

Children childrenOf(StudioLoader* loader, stExpStudioNode* node)
{
    Children children;
    if (node == nullptr || node->GetChildNum() == 0)
        return children;
    children.first = node->GetChildArray(loader);
    // The count follows the pointer: when the array cannot be had it becomes zero, so that loops
    // running up to count never step through a null pointer.
    children.count = children.first ? node->GetChildNum() : 0;
    return children;
}

// Skew unwrapping: differences beyond half a turn are folded into the earlier frame.
void unwrapSkews(MovementBoneData* movementBone)
{
    // Runs from the last frame to the first, so each frame is compared with a neighbour that has
    // been corrected already and a shift carries on towards the start. The last frame is never
    // changed. Skews of 3.0 and then -3.0 differ by -6.0, which is below -pi, so the earlier one
    // becomes 3.0 - 6.283 = -3.283 and the step between them shrinks to 0.283. The signed count
    // makes an empty list skip the loop.
    const long count = movementBone->frameList.size();
    for (long j = count - 1; j > 0; --j) {
        FrameData* current = movementBone->frameList.at(j);
        FrameData* previous = movementBone->frameList.at(j - 1);
        const float differenceX = current->skewX - previous->skewX;
        if (static_cast<double>(differenceX) < -kPi || static_cast<double>(differenceX) > kPi)
            previous->skewX = static_cast<float>(differenceX < 0 ? previous->skewX - 2 * kPi
                                                                 : previous->skewX + 2 * kPi);
        const float differenceY = current->skewY - previous->skewY;
        if (static_cast<double>(differenceY) < -kPi || static_cast<double>(differenceY) > kPi)
            previous->skewY = static_cast<float>(differenceY < 0 ? previous->skewY - 2 * kPi
                                                                 : previous->skewY + 2 * kPi);
    }
}

// The running duration as a frame index; sums past the int range (hostile files) are clamped.
int frameIndexOf(float duration)
{
    // Written as a negated comparison so that NaN, which fails every comparison, ends here as
    // INT_MIN instead of reaching the cast, where it would be undefined.
    if (!(duration > static_cast<float>(INT_MIN)))
        return INT_MIN;
    // INT_MAX as a float rounds up to 2147483648. The largest float below that is 2147483520,
    // which still fits an int, so the cast after this check stays in range.
    if (!(duration < static_cast<float>(INT_MAX)))
        return INT_MAX;
    return static_cast<int>(duration);
}

// Repeats the last key frame at the index where the bone's movement ends. With durations of 5 and
// 10 the frames sit at 0 and 5, and the closing one at 15. It must run after the durations are
// summed up. An empty list stays empty, as there is no frame to repeat.
void appendClosingFrame(MovementBoneData* movementBone)
{
    if (movementBone->frameList.empty())
        return;
    auto* closing = new FrameData();
    closing->copy(movementBone->frameList.back());
    closing->frameIndex = frameIndexOf(movementBone->duration);
    // Added directly and not through addFrame: the frame it copies has passed the finite check
    // already.
    movementBone->addFrameData(closing);
    closing->release();
}

/// Whether every value a key frame poses its bone with is finite: one that is not would make the
/// bone, and every bone below it, non-finite for the whole movement.
bool finiteFrame(const FrameData* frame)
{
    // A further float that poses the bone has to be listed here, or addFrame would let a
    // non-finite value through.
    const float values[] = {frame->x, frame->y, frame->skewX, frame->skewY, frame->scaleX, frame->scaleY,
                            frame->tweenRotate};
    for (float value : values)
        if (!std::isfinite(value))
            return false;
    for (int i = 0; frame->easingParams != nullptr && i < frame->easingParamCount; ++i)
        if (!std::isfinite(frame->easingParams[i]))
            return false;
    return true;
}

/// Adds the frame, or counts it as left out when it is not finite (its time still passes).
void addFrame(MovementBoneData* movementBone, FrameData* frame, DataReaderHelper::_DataInfo* dataInfo)
{
    // The caller keeps its own reference either way and releases the frame afterwards, which
    // destroys a frame that was left out.
    if (finiteFrame(frame))
        movementBone->addFrameData(frame);
    else
        ++dataInfo->leftOutFrames;
}

// Frame indexes from durations (data before indexes were stored).
void addTimedFrame(MovementBoneData* movementBone, FrameData* frame, DataReaderHelper::_DataInfo* dataInfo)
{
    // The index is taken before the duration is added, so durations of 1, 3 and 2 give the indexes
    // 0, 1 and 4 and a total of 6. The total grows before addFrame judges the frame, which is how
    // a frame left out still takes up its time. From 0.3 on the index came with the file and the
    // total is not touched.
    if (dataInfo->dataVersion < kVersionCombined) {
        frame->frameIndex = frameIndexOf(movementBone->duration);
        movementBone->duration += static_cast<float>(frame->duration);
    }
    addFrame(movementBone, frame, dataInfo);
}

/// One line for the key frames a file had left out.
void reportLeftOutFrames(DataReaderHelper::_DataInfo* dataInfo)
{
    if (dataInfo->leftOutFrames > 0)
        mica::log("Armature: %d key frames of \"%s\" hold values that are not finite: left out",
                  dataInfo->leftOutFrames, dataInfo->filename.c_str());
    // Cleared so that a data info used for another decode starts counting from zero.
    dataInfo->leftOutFrames = 0;
}

bool autoLoadSpriteFiles(const DataReaderHelper::_DataInfo* dataInfo)
{
    // A queued file keeps the mode of its request: a later call may have changed the manager's.
    if (dataInfo->request != nullptr)
        return dataInfo->request->autoLoadSpriteFile;
    // A load at once follows the manager's present mode; without a manager no sheets are loaded.
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    return manager != nullptr && manager->isAutoLoadSpriteFile();
}

} // namespace

// An exact comparison of the text: two spellings of the path to one file count as two files.
bool DataReaderHelper::isListed(const std::string& filePath)
{
    return std::find(_configFileList.begin(), _configFileList.end(), filePath) != _configFileList.end();
}

// Singleton and loading

DataReaderHelper* DataReaderHelper::getInstance()
{
    if (_dataReaderHelper == nullptr)
        _dataReaderHelper = new (std::nothrow) DataReaderHelper();
    return _dataReaderHelper;
}

// Drops the singleton and the list of files seen. Without endLoading this waits for the queued
// files: the loader looks at m_needQuit only when it finds the queue empty, so whatever is waiting
// is decoded before the destructor's join returns. If somebody else holds a reference, the helper
// lives on until that one goes.
void DataReaderHelper::purge()
{
    _configFileList.clear();
    if (_dataReaderHelper != nullptr) {
        DataReaderHelper* helper = _dataReaderHelper;
        // Released while the static pointer is still set: the loader may be inside registerData
        // and reach the add-data mutex through that pointer until the destructor has joined it.
        helper->release();
        _dataReaderHelper = nullptr;
    }
}

void DataReaderHelper::endLoading()
{
    // Set before purge, so the loader gives up at its next check, within the file it is decoding,
    // and leaves the remaining requests in the queue. The join inside purge is then short.
    if (_dataReaderHelper != nullptr)
        _dataReaderHelper->m_stopLoading.store(true);
    purge();
}

// Asked by the decoders between records. A load at once has no request and can't be stopped, so it
// gets false. The relaxed load is enough because the flag publishes no other data; seeing it a
// little late just means one more record is decoded.
bool DataReaderHelper::loadingStopped(const _DataInfo* dataInfo)
{
    return dataInfo != nullptr && dataInfo->request != nullptr && dataInfo->request->stop != nullptr &&
           dataInfo->request->stop->load(std::memory_order_relaxed);
}

// The order of the steps matters. The loader is told to quit and joined first; after that no other
// thread uses the queues, so they are emptied without their mutexes. Targets still waiting get
// their references back, but their selectors are not called.
DataReaderHelper::~DataReaderHelper()
{
    {
        std::lock_guard<std::mutex> lock(m_sleepMutex);
        // Changed under the sleep mutex, which the loader holds from testing this flag until it
        // waits. The signal therefore can't fall between the test and the wait and get lost.
        m_needQuit = true;
        m_sleepCondition.notify_one();
    }
    if (m_loadingThread && m_loadingThread->joinable())
        m_loadingThread->join();
    m_loadingThread.reset();
    // Files a stopped loader never took.
    if (m_requestQueue) {
        for (_AsyncStruct* request : *m_requestQueue) {
            // Gives back the reference addDataFromFileAsync took for the time the file was on its
            // way.
            if (request->target)
                request->target->release();
            delete request;
        }
        m_requestQueue->clear();
    }
    // After the join, so the loader can't add further records to the list once it has been
    // emptied.
    releaseHandedBack();
    // The callback is scheduled while files are pending and taken off the scheduler with the last
    // one, so there is something to unschedule just in this case. Left scheduled, it would be
    // called on a destroyed object.
    if (m_pendingRequests != 0)
        if (mica::Scheduler* scheduler = dataReaderScheduler())
            scheduler->unschedule(static_cast<mica::SEL_SCHEDULE>(&DataReaderHelper::addDataAsyncCallBack), this);
    // Results not delivered yet are dropped, with their targets' references.
    if (m_resultQueue) {
        for (_DataInfo* info : *m_resultQueue) {
            if (info->request && info->request->target)
                info->request->target->release();
            delete info->request;
            delete info;
        }
    }
    m_resultQueue.reset();
    m_requestQueue.reset();
    // Covers a helper whose last reference goes some other way than through purge: the static
    // pointer must not outlive the object.
    if (_dataReaderHelper == this)
        _dataReaderHelper = nullptr;
}

// Loads a file on the calling thread, and its records are registered when this returns. A path
// listed before is skipped without a word, even if its first load is still in the loader's queue.
void DataReaderHelper::addDataFromFile(const std::string& filePath)
{
    if (isListed(filePath))
        return;
    _configFileList.push_back(filePath);

    const std::string basePath = basePathOf(filePath);
    const std::string extension = extensionOf(filePath);
    // Binary data must be read without any newline translation; the two text formats don't depend
    // on it.
    const char* mode = extension == ".csb" ? "rb" : "r";

    std::string content;
    {
        // The same mutex covers the read for queued files and the sprite loading in
        // addDataAsyncCallBack. It is let go before the decode, which may take long and needs no
        // file access.
        std::lock_guard<std::mutex> lock(m_getFileMutex);
        content = dataReaderFileContent(filePath, mode);
    }

    // Lives on the stack with a null request, which marks the load as one at once: no stop checks
    // apply, sprite sheets are loaded directly and references are released on the spot.
    _DataInfo dataInfo;
    dataInfo.filename = filePath;
    dataInfo.baseFilePath = basePath;
    // An extension that matches none of these decodes nothing, though the path stays listed.
    if (extension == ".xml") {
        addDataFromCache(content, &dataInfo);
    } else if (extension == ".json" || extension == ".ExportJson") {
        addDataFromJsonCache(content, &dataInfo);
    } else if (extension == ".csb") {
        // An empty file is passed as null, on which addDataFromBinaryCache returns without doing
        // anything.
        addDataFromBinaryCache(content.empty() ? nullptr : &content[0], content.size(), &dataInfo);
    }
}

// Queues a file for the loader thread. The file itself is read here, on the calling thread; just
// the decode moves over. The target is retained until addDataAsyncCallBack has called its selector
// with the progress, or until the destructor drops the request.
void DataReaderHelper::addDataFromFileAsync(const std::string& imagePath, const std::string& plistPath,
                                            const std::string& filePath, mica::Ref* target,
                                            mica::SEL_SCHEDULE selector)
{
    if (isListed(filePath)) {
        if (target != nullptr && selector != nullptr) {
            // A listed file may be loaded or still on its way, so the caller is told the progress
            // of the whole batch: with 4 files asked for and 1 pending it is 0.75. With nothing
            // pending and no total the division would be by zero, and the answer is 1.
            const float progress = (m_pendingRequests == 0 && m_totalRequests == 0)
                ? 1.0f
                : static_cast<float>(m_totalRequests - m_pendingRequests) / static_cast<float>(m_totalRequests);
            (target->*selector)(progress);
        }
        return;
    }
    _configFileList.push_back(filePath);
    const std::string basePath = basePathOf(filePath);

    // The thread and its queues are created with the first queued file and then kept until the
    // destructor. The queues must exist before the thread starts, because loadData uses them
    // without a null check.
    if (!m_requestQueue) {
        m_requestQueue = std::make_unique<std::deque<_AsyncStruct*>>();
        m_resultQueue = std::make_unique<std::deque<_DataInfo*>>();
        m_needQuit = false;
        m_loadingThread = std::make_unique<std::thread>(&DataReaderHelper::loadData, this);
    }

    // Tested before the count is raised: the step from zero to one schedules the callback, and
    // addDataAsyncCallBack unschedules it on the way back to zero. Otherwise it would be scheduled
    // again for each file.
    if (m_pendingRequests == 0)
        dataReaderScheduler()->schedule(static_cast<mica::SEL_SCHEDULE>(&DataReaderHelper::addDataAsyncCallBack),
                                        this, 0, false);

    ++m_pendingRequests;
    // Counts the files of the current batch, finished ones included, and is the base of the
    // progress value. It goes back to zero when the last pending file is delivered.
    ++m_totalRequests;
    if (target != nullptr)
        target->retain();

    auto* request = new _AsyncStruct();
    request->filename = filePath;
    request->baseFilePath = basePath;
    request->target = target;
    request->selector = selector;
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    request->autoLoadSpriteFile = manager != nullptr && manager->isAutoLoadSpriteFile();
    request->imagePath = imagePath;
    request->plistPath = plistPath;
    // Points into this object. That holds because the destructor joins the loader before the flag
    // goes away.
    request->stop = &m_stopLoading;

    const std::string extension = extensionOf(filePath);
    // The resolved path serves the read alone. The request keeps the path as given, since that is
    // the name under which the records are registered and the file is listed.
    const std::string fullPath = dataReaderFullPath(filePath);
    const char* mode = extension == ".csb" ? "rb" : "r";
    {
        std::lock_guard<std::mutex> lock(m_getFileMutex);
        request->fileContent = dataReaderFileContent(fullPath, mode);
    }

    // Every extension not named here is taken for XML, unlike in addDataFromFile, which ignores
    // it.
    if (extension == ".json" || extension == ".ExportJson")
        request->configType = JsonConfig;
    else if (extension == ".csb")
        request->configType = BinaryConfig;
    else
        request->configType = XmlConfig;

    {
        std::lock_guard<std::mutex> lock(m_requestQueueMutex);
        m_requestQueue->push_back(request);
    }
    // Signalled after the push and under the sleep mutex. The loader looks at the queue again
    // under this mutex before it waits, so it either sees the new request or is already waiting
    // and gets the signal.
    std::lock_guard<std::mutex> lock(m_sleepMutex);
    m_sleepCondition.notify_one();
}

// Body of the loader thread: take a request, decode it, put the result out for the main thread. A
// file that does not parse still yields a result, so the pending count comes down and the target
// hears of it. The loop ends at once on a stop, or on m_needQuit when the queue is empty.
void DataReaderHelper::loadData()
{
    for (;;) {
        _AsyncStruct* request = nullptr;
        if (m_stopLoading.load())
            break;
        {
            // Held just to take the request out, so the main thread can queue more files while one
            // is being decoded.
            std::lock_guard<std::mutex> lock(m_requestQueueMutex);
            if (!m_requestQueue->empty()) {
                request = m_requestQueue->front();
                m_requestQueue->pop_front();
            }
        }
        if (request == nullptr) {
            // The queue mutex is taken inside the sleep mutex here. The main thread takes the two
            // one after the other and never nested, so the threads can't block each other.
            std::unique_lock<std::mutex> sleep(m_sleepMutex);
            if (m_needQuit)
                break;
            // A request queued since the look above has signalled under this lock already.
            bool arrived = false;
            {
                std::lock_guard<std::mutex> lock(m_requestQueueMutex);
                arrived = !m_requestQueue->empty();
            }
            // The wait needs no condition of its own: after any wake-up, a spurious one included,
            // the loop starts over and looks at the stop flag and the queue again.
            if (!arrived)
                m_sleepCondition.wait(sleep);
            continue;
        }

        // Request and data info travel together from here on. Both are deleted by
        // addDataAsyncCallBack, or by the destructor if the result is never delivered.
        auto* dataInfo = new _DataInfo();
        dataInfo->request = request;
        dataInfo->filename = request->filename;
        dataInfo->baseFilePath = request->baseFilePath;

        if (request->configType == BinaryConfig) {
            addDataFromBinaryCache(request->fileContent.empty() ? nullptr : &request->fileContent[0],
                                   request->fileContent.size(), dataInfo);
        } else {
            // Copied through c_str(), so JSON and XML text ends at its first zero byte. The binary
            // branch above passes the full size, since zero bytes are ordinary content there.
            const std::string text(request->fileContent.c_str());
            if (request->configType == JsonConfig)
                addDataFromJsonCache(text, dataInfo);
            else
                addDataFromCache(text, dataInfo);
        }

        std::lock_guard<std::mutex> lock(m_resultQueueMutex);
        m_resultQueue->push_back(dataInfo);
    }
}

// Finishes one decoded file per call on the main thread: loads its sprite sheets, deletes the
// request and tells the target. Files that are ready together are spread over several calls, and
// each target hears of its own file.
void DataReaderHelper::addDataAsyncCallBack(float /*dt*/)
{
    // Comes before the look at the result queue, so displaced records are released even in a call
    // that finds no finished file.
    releaseHandedBack();
    _DataInfo* dataInfo = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_resultQueueMutex);
        if (!m_resultQueue || m_resultQueue->empty())
            return;
        dataInfo = m_resultQueue->front();
        m_resultQueue->pop_front();
    }

    _AsyncStruct* request = dataInfo->request;
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    // The sheet named in the request is loaded only when both of its paths were given. It comes
    // ahead of the sheets the file itself lists.
    if (manager != nullptr && !request->imagePath.empty() && !request->plistPath.empty()) {
        std::lock_guard<std::mutex> lock(m_getFileMutex);
        manager->addSpriteFrameFromFile(request->plistPath, request->imagePath, dataInfo->filename);
    }
    // Names that addSpriteSheets left on the loader thread, without extension: "hero0" in a file
    // from "a/" loads "a/hero0.plist" and "a/hero0.png". The file mutex is taken for each sheet
    // and not across the whole queue.
    while (!dataInfo->configFileQueue.empty()) {
        const std::string name = dataInfo->configFileQueue.front();
        if (manager != nullptr) {
            std::lock_guard<std::mutex> lock(m_getFileMutex);
            manager->addSpriteFrameFromFile(request->baseFilePath + name + ".plist",
                                            request->baseFilePath + name + ".png", dataInfo->filename);
        }
        dataInfo->configFileQueue.pop();
    }

    --m_pendingRequests;
    // The callback may queue another file or purge the reader: nothing of this object is read after it.
    mica::Ref* target = request->target;
    mica::SEL_SCHEDULE selector = request->selector;
    // Worked out after the pending count is lowered and before the total is reset below. In a
    // batch of 4 queued together, the targets receive 0.25, 0.5, 0.75 and 1.
    const float progress =
        static_cast<float>(m_totalRequests - m_pendingRequests) / static_cast<float>(m_totalRequests);
    delete request;
    delete dataInfo;
    // The batch is over: the next queued file starts a new total and schedules the callback again.
    // This is settled before the selector runs, because the selector may itself queue a file.
    if (m_pendingRequests == 0) {
        m_totalRequests = 0;
        dataReaderScheduler()->unschedule(static_cast<mica::SEL_SCHEDULE>(&DataReaderHelper::addDataAsyncCallBack),
                                          this);
    }
    if (target != nullptr) {
        if (selector != nullptr)
            (target->*selector)(progress);
        // Released after the call, so the target can't be destroyed inside its own selector by
        // losing its last reference elsewhere.
        target->release();
    }
}

// Lets the path be loaded again. Records already registered from the file are not touched, and a
// path that isn't listed is ignored.
void DataReaderHelper::removeConfigFile(const std::string& configFile)
{
    auto it = std::find(_configFileList.begin(), _configFileList.end(), configFile);
    if (it != _configFileList.end())
        _configFileList.erase(it);
}

// Registration

DataReaderHelper::RegistryLock::RegistryLock()
{
    // Without a helper there is no loader thread to keep out of the registry, so nothing is
    // locked.
    if (_dataReaderHelper == nullptr)
        return;
    std::mutex* mutex = &_dataReaderHelper->m_addDataMutex;
    // This thread holds the mutex already, for instance when registerData calls into the manager.
    // m_mutex stays null, so the destructor leaves the outer lock in place; locking a second time
    // would block the thread on itself.
    if (t_heldAddDataMutex == mutex)
        return;
    mutex->lock();
    t_heldAddDataMutex = mutex;
    m_mutex = mutex;
}

DataReaderHelper::RegistryLock::~RegistryLock()
{
    if (m_mutex == nullptr)
        return;
    // The note is cleared together with the unlock. A stale note would make the next lock on this
    // thread believe it still holds the mutex.
    t_heldAddDataMutex = nullptr;
    m_mutex->unlock();
}

// Gives up a reference held by a decoder. During a load at once it is released here; for a queued
// file it goes on a list that releaseHandedBack empties on the main thread, because this may be
// the last reference and the object must not be destroyed on the loader thread. Null is accepted.
void DataReaderHelper::releaseFromDecoder(_DataInfo* dataInfo, mica::Ref* object)
{
    if (object == nullptr)
        return;
    if (dataInfo->request == nullptr || _dataReaderHelper == nullptr) {
        object->release();
        return;
    }
    // May already be held by this thread, as when registerData calls; the guard then does nothing.
    AddDataGuard guard(&_dataReaderHelper->m_addDataMutex);
    _dataReaderHelper->m_mainThreadReleases.push_back(object);
}

void DataReaderHelper::releaseHandedBack()
{
    // The list is swapped out under the lock and released after it. Destroying records can take a
    // while and run further code, none of which should happen while the loader is kept from
    // registering.
    std::vector<mica::Ref*> releases;
    {
        AddDataGuard guard(&m_addDataMutex);
        releases.swap(m_mainThreadReleases);
    }
    for (mica::Ref* object : releases)
        object->release();
}

// Hands new records to the manager under their own names. Any of the three may be null. The
// caller's creation reference is taken over and released at the end, so a decoder's result can be
// passed in directly and must not be used afterwards.
void DataReaderHelper::registerData(_DataInfo* dataInfo, ArmatureData* armature, AnimationData* animation,
                                    TextureData* texture)
{
    // Loads at once take the lock as well: a queued batch may be registering at the same time.
    std::mutex* mutex = _dataReaderHelper ? &_dataReaderHelper->m_addDataMutex : nullptr;
    AddDataGuard guard(mutex);
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    if (manager != nullptr && dataInfo->request != nullptr) {
        // A record this registration displaces may be in use on the main thread: it is released there.
        auto handBack = [dataInfo](mica::Ref* displaced, mica::Ref* replacement) {
            // The extra reference keeps the old record alive when the manager replaces it a few
            // lines below. releaseFromDecoder then passes that reference to the main thread, where
            // it ends. A record registered again under its own name displaces nothing and is left
            // alone.
            if (displaced != nullptr && displaced != replacement) {
                displaced->retain();
                releaseFromDecoder(dataInfo, displaced);
            }
        };
        // Looked up before the add calls below, after which the manager would return the new
        // record.
        if (armature)
            handBack(manager->getArmatureDatas().at(armature->name), armature);
        if (animation)
            handBack(manager->getAnimationDatas().at(animation->name), animation);
        if (texture)
            handBack(manager->getTextureDatas().at(texture->name), texture);
    }
    if (manager != nullptr) {
        if (armature)
            manager->addArmatureData(armature->name, armature, dataInfo->filename);
        if (animation)
            manager->addAnimationData(animation->name, animation, dataInfo->filename);
        if (texture)
            manager->addTextureData(texture->name, texture, dataInfo->filename);
    }
    // The manager keeps the record by its own reference; without a manager this destroys it.
    if (armature)
        armature->release();
    if (animation)
        animation->release();
    if (texture)
        texture->release();
}

// Sheets listed inside a data file. For a queued file just the names are noted, and
// addDataAsyncCallBack loads them on the main thread; a load at once goes to the manager straight
// away. In both cases a path such as "hero0.plist" is cut to "hero0" and looked for beside the
// data file.
void DataReaderHelper::addSpriteSheets(_DataInfo* dataInfo, const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        const std::string name = withoutExtension(path);
        if (dataInfo->request != nullptr) {
            dataInfo->configFileQueue.push(name);
        } else if (ArmatureDataManager* manager = ArmatureDataManager::getInstance()) {
            manager->addSpriteFrameFromFile(dataInfo->baseFilePath + name + ".plist",
                                            dataInfo->baseFilePath + name + ".png", dataInfo->filename);
        }
    }
}

// XML

namespace {

// Pi divided by 180: an attribute of 90 degrees becomes 1.5708 radians.
constexpr float kDegreesToRadians = 0.017453292f;
// XML files from this version on use "mica" and "mica_y" for positions, and "mica_pX" and
// "mica_pY" for pivots. A file that states no version counts as 0 and is read with the older
// names.
constexpr float kVersionXmlPositionNames = 2.0f;

const char* positionXName(const DataReaderHelper::_DataInfo* dataInfo)
{
    return dataInfo->xmlVersion >= kVersionXmlPositionNames ? "mica" : "x";
}

const char* positionYName(const DataReaderHelper::_DataInfo* dataInfo)
{
    return dataInfo->xmlVersion >= kVersionXmlPositionNames ? "mica_y" : "y";
}

// An absent attribute leaves the target as it was constructed; an empty one overwrites it with an
// empty string.
void readString(const tinyxml2::XMLElement* element, const char* name, std::string& target)
{
    if (const char* value = element->Attribute(name))
        target = value;
}

// "NaN" is no easing; 2 is stored as 3 (the editor's numbering differs there).
void readEasing(const tinyxml2::XMLElement* element, int& target)
{
    const char* text = element->Attribute("twE");
    if (text == nullptr)
        return;
    if (std::strcmp(text, "NaN") == 0) {
        target = 0;
        return;
    }
    // Text that is neither "NaN" nor a number leaves the easing as it was constructed.
    int value = 0;
    if (element->QueryIntAttribute("twE", &value) == tinyxml2::XML_SUCCESS)
        target = value == 2 ? 3 : value;
}

// Any code without a case of its own gets the pair {1, 0x303}. 0x303 is 771, so this equals the
// fallbacks buildFrame passes for "bd_src" and "bd_dst".
mica::BlendFunc blendOf(int code)
{
    switch (code) {
    case 3: // multiply
        return {0x306, 0x303};
    case 5: // screen
        return {1, 0x301};
    case 8: // add
        return {0x302, 1};
    default:
        return {1, 0x303};
    }
}

// The parent conversion with matrices local to the call: this runs on the loader thread, and
// TransformHelp's scratch values belong to the main thread.
void convertFromParent(BaseData& node, const BaseData& parent)
{
    mica::AffineTransform matrix;
    mica::AffineTransform parentMatrix;
    TransformHelp::nodeToMatrix(node, matrix);
    TransformHelp::nodeToMatrix(parent, parentMatrix);
    // Multiplying by the inverse of the parent's matrix leaves what the node adds to its parent.
    // The lines below split that matrix into skews, scales and position again and overwrite the
    // node with them.
    matrix = mica::AffineTransformConcat(matrix, mica::AffineTransformInvert(parentMatrix));
    // Measured from the vertical axis: an unturned matrix has c = 0 and d = 1, atan2 gives 1.5708,
    // and the skew comes out as 0. In the line below the same matrix has b = 0 and a = 1, which is
    // 0 without a correction.
    node.skewX = -(std::atan2(matrix.d, matrix.c) - 1.5707964f);
    node.skewY = std::atan2(matrix.b, matrix.a);
    // Lengths of the matrix's axes, so the scales are never negative after this; a mirrored node
    // shows up in its skews instead.
    node.scaleX = std::sqrt(matrix.a * matrix.a + matrix.b * matrix.b);
    node.scaleY = std::sqrt(matrix.c * matrix.c + matrix.d * matrix.d);
    node.x = matrix.tx;
    node.y = matrix.ty;
}

int clampedFrameIndex(long long value)
{
    // Clamped while still 64 bits wide, so the cast can't wrap a huge sum into a negative index.
    return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, value)));
}

} // namespace

namespace {

// A large XML file is parsed a piece at a time, so that a stop ends its parse too: runs of the
// elements two levels down (armatures, animations, textures) of about this size, and a larger
// armature or animation in parts of its children.
constexpr std::size_t kXmlPieceSize = 256 * 1024;

// The XML library refuses elements nested past its depth limit, counted from the document; a
// piece starts lower in the file than the document does. A file nested this deep goes to the
// parse of the whole text, so that it reads alike both ways. Exported files nest a few levels.
constexpr int kXmlOutlineDepth = TINYXML2_MAX_ELEMENT_DEPTH / 2;

// Byte offsets into the file's text, with end one past the last byte. Nothing is copied, so the
// text has to outlive every range taken from it.
struct XmlRange {
    std::size_t begin{0};
    std::size_t end{0};
};

// An element two levels below the root.
struct XmlItem {
    std::string name;
    XmlRange range;
    // Kept apart from the range because parseSplit repeats the start tag, attributes included, in
    // front of each part. For an element without a body it equals the range.
    XmlRange startTag;
    // Direct child elements in file order. Deeper ones lie inside these ranges, and text between
    // children is not recorded.
    std::vector<XmlRange> children;
};

struct XmlSection {
    std::string name;
    XmlRange startTag;
    std::vector<XmlItem> items;
};

struct XmlOutline {
    XmlRange rootTag;
    std::vector<XmlSection> sections;
};

// Finds the elements of the outline without building anything. It knows only what armature
// files use; whatever else it meets (a DOCTYPE, stray text around the root) it leaves to the
// parse of the whole text.
class XmlOutliner {
public:
    // Keeps a reference to the text and a position that moves forward, so an object serves for one
    // outline call.
    explicit XmlOutliner(const std::string& text) : m_text(text) {}

    // Walks the markup once. Everything up to the root's start tag is passed over, then a stack of
    // open names tells the level: with one name open an element is a section, with two it is an
    // item. readItemBody consumes an item together with its end tag, so the stack never holds more
    // than two names. False means that the caller should parse the whole text.
    bool outline(XmlOutline& out)
    {
        // The XML library reads the text up to its first zero byte; the pieces would skip one
        // between elements.
        if (m_text.find('\0') != std::string::npos)
            return false;
        // Steps over a UTF-8 byte order mark, which would otherwise count as stray text before the
        // root.
        if (m_text.compare(0, 3, "\xEF\xBB\xBF") == 0)
            m_pos = 3;
        std::string name;
        std::size_t begin = 0;
        Markup markup = Markup::Other;
        while (markup == Markup::Other) {
            if (!toMarkup(false))
                return false;
            markup = next(name, begin);
        }
        // A root without a body ends here as well, and is left to the parse of the whole text.
        if (markup != Markup::Start)
            return false;
        out.rootTag = {begin, m_pos};
        std::vector<std::string> open{name};
        while (!open.empty()) {
            if (!toMarkup(true))
                return false;
            markup = next(name, begin);
            if (markup == Markup::Bad)
                return false;
            if (markup == Markup::Other)
                continue;
            if (markup == Markup::End) {
                // An end tag must close the element opened last; text cut into pieces at
                // mismatched tags would not mean what the whole file means.
                if (name != open.back())
                    return false;
                open.pop_back();
                continue;
            }
            // A section directly under the root. One without a body, such as "<animations/>", is
            // recorded too but not opened, as it has no end tag to wait for.
            if (open.size() == 1) {
                out.sections.push_back({name, {begin, m_pos}, {}});
                if (markup == Markup::Start)
                    open.push_back(name);
                continue;
            }
            // The range first covers the start tag alone. For an element with a body, readItemBody
            // moves its end past the end tag.
            XmlItem item{name, {begin, m_pos}, {begin, m_pos}, {}};
            if (markup == Markup::Start && !readItemBody(item))
                return false;
            out.sections.back().items.push_back(std::move(item));
        }
        // Comments may follow the root, nothing else.
        while (toMarkup(false)) {
            if (next(name, begin) != Markup::Other)
                return false;
        }
        // The loop ends at the end of the text or at stray characters after the root; the position
        // tells which of the two it was.
        return m_pos >= m_text.size();
    }

private:
    // Other stands for markup that is passed over, such as comments. Bad means the outline is
    // given up, not that the file is broken: the parse of the whole text decides that.
    enum class Markup { Start, Empty, End, Other, Bad };

    // Moves to the next '<'; false at the end of the text or, unless text is allowed, at text.
    bool toMarkup(bool textAllowed)
    {
        if (textAllowed) {
            // find gives npos when no '<' is left, and min turns that into the text's size, so the
            // position never leaves the text.
            m_pos = std::min(m_text.find('<', m_pos), m_text.size());
            return m_pos < m_text.size();
        }
        while (m_pos < m_text.size() && m_text[m_pos] != '<') {
            if (!textAllowed && !std::isspace(static_cast<unsigned char>(m_text[m_pos])))
                return false;
            ++m_pos;
        }
        return m_pos < m_text.size();
    }

    // Moves past the first occurrence of the closing mark. When there is none, the construct was
    // never closed and the position stays where it was.
    bool skipPast(const char* end, std::size_t from)
    {
        const std::size_t found = m_text.find(end, from);
        if (found == std::string::npos)
            return false;
        m_pos = found + std::strlen(end);
        return true;
    }

    // Stops at white space and at characters that end or can't belong to a name. A result equal to
    // the start means there is no name at all, which next treats as bad markup.
    std::size_t nameEnd(std::size_t from) const
    {
        std::size_t i = from;
        while (i < m_text.size()) {
            const char c = m_text[i];
            if (std::isspace(static_cast<unsigned char>(c)) || c == '/' || c == '>' || c == '<' || c == '='
                || c == '"' || c == '\'' || c == '\0')
                break;
            ++i;
        }
        return i;
    }

    // Reads the markup at '<'.
    Markup next(std::string& name, std::size_t& begin)
    {
        // Sets begin to the '<' and leaves the position just behind the markup. The name is
        // written for start, empty and end tags; after Other it still holds the previous one, so
        // callers look at the kind first.
        begin = m_pos;
        if (m_text.compare(m_pos, 4, "<!--") == 0) {
            m_declarationsOnly = false;
            return skipPast("-->", m_pos + 4) ? Markup::Other : Markup::Bad;
        }
        if (m_text.compare(m_pos, 9, "<![CDATA[") == 0) {
            m_declarationsOnly = false;
            return skipPast("]]>", m_pos + 9) ? Markup::Other : Markup::Bad;
        }
        // The XML library takes processing instructions only ahead of everything else; the parse
        // of the whole text refuses a file with one anywhere after.
        if (m_text.compare(m_pos, 2, "<?") == 0)
            return m_declarationsOnly && skipPast("?>", m_pos + 2) ? Markup::Other : Markup::Bad;
        m_declarationsOnly = false;
        if (m_text.compare(m_pos, 2, "<!") == 0)
            return Markup::Bad;
        const bool endTag = m_text.compare(m_pos, 2, "</") == 0;
        const std::size_t nameBegin = m_pos + (endTag ? 2 : 1);
        std::size_t i = nameEnd(nameBegin);
        if (i == nameBegin)
            return Markup::Bad;
        name.assign(m_text, nameBegin, i - nameBegin);
        if (endTag) {
            while (i < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[i])))
                ++i;
            if (i >= m_text.size() || m_text[i] != '>')
                return Markup::Bad;
            m_pos = i + 1;
            return Markup::End;
        }
        // Looks for the '>' that ends the tag while jumping over quoted values, as a '>' inside
        // quotes is plain text: in <b name="a>b"> the first one is skipped. A quote is closed by
        // the same kind of quote it was opened with. A '<' outside quotes, or a quote left open,
        // is bad markup.
        for (i = m_text.find_first_of("<>\"'", i); i < m_text.size() && m_text[i] != '>';
             i = m_text.find_first_of("<>\"'", i + 1)) {
            if (m_text[i] == '<')
                return Markup::Bad;
            i = m_text.find(m_text[i], i + 1);
            if (i == std::string::npos)
                return Markup::Bad;
        }
        if (i >= m_text.size())
            return Markup::Bad;
        m_pos = i + 1;
        // A slash directly before the '>' marks an element without a body. A slash at the end of a
        // quoted value is followed by the quote and isn't mistaken for it.
        return m_text[i - 1] == '/' ? Markup::Empty : Markup::Start;
    }

    // The children of an element two levels down, up to its end tag.
    bool readItemBody(XmlItem& item)
    {
        // Depth 1 is the item itself, so an element that starts at depth 1 is a direct child, and
        // its range is complete when an end tag brings the depth back to 1. At depth 0 the item's
        // own end tag has been read.
        int depth = 1;
        std::size_t childBegin = 0;
        std::string name;
        std::size_t begin = 0;
        while (toMarkup(true)) {
            switch (next(name, begin)) {
            case Markup::Bad: return false;
            case Markup::Other: break;
            case Markup::Start:
                if (depth == 1)
                    childBegin = begin;
                ++depth;
                // The item lies two levels below the root.
                if (depth + 2 > kXmlOutlineDepth)
                    return false;
                break;
            case Markup::Empty:
                if (depth == 1)
                    item.children.push_back({begin, m_pos});
                break;
            case Markup::End:
                --depth;
                if (depth == 1)
                    item.children.push_back({childBegin, m_pos});
                if (depth == 0) {
                    item.range.end = m_pos;
                    // Names of end tags further inside are not compared here. A mismatch there
                    // makes the parse of the piece fail, and then nothing of the file is used.
                    return name == item.name;
                }
                break;
            }
        }
        // The text ended before the item's end tag.
        return false;
    }

    const std::string& m_text;
    std::size_t m_pos{0};
    // Nothing but processing instructions read so far.
    bool m_declarationsOnly{true};
};

using XmlDocument = tinyxml2::XMLDocument;
using XmlParts = std::vector<const tinyxml2::XMLElement*>;

// The start tag at `tag` as an empty element of its own.
std::string emptyElementOf(const std::string& text, const XmlRange& tag)
{
    // Drops the final '>' and, for a tag that was already empty, the slash before it: both <a
    // x="1"> and <a x="1"/> become <a x="1"/>. This way a tag can be parsed without its body.
    std::string element(text, tag.begin, tag.end - tag.begin - 1);
    if (!element.empty() && element.back() == '/')
        element.pop_back();
    return element + "/>";
}

// The armature file's elements, each as the parts its decoder reads, parsed piece by piece.
// False when the file does not parse (nothing of it is used then) or the loader is stopped.
class XmlPieces {
public:
    // The values index the rows of kNames as well as m_items, so the orders must agree. Where a
    // kind is kept as an int, -1 marks an element no decoder reads.
    enum Kind { Armatures, Animations, Textures, KindCount };

    XmlPieces(const std::string& text, studio::DataReaderHelper::_DataInfo* dataInfo)
        : m_text(text), m_dataInfo(dataInfo)
    {
    }

    // Parses the root tag, then every section's tag and items. Small items are gathered into runs
    // and large ones split. All of it is parsed before anything is decoded, so an error near the
    // end still keeps the whole file out of the registry.
    bool parse(const XmlOutline& outline)
    {
        static const char* const kNames[KindCount][2] = {
            {"armatures", "armature"}, {"animations", "animation"}, {"TextureAtlas", "SubTexture"}};
        m_root = parsePiece(emptyElementOf(m_text, outline.rootTag));
        if (!m_root)
            return false;
        bool seen[KindCount] = {};
        for (const XmlSection& section : outline.sections) {
            // Parsed just to find out whether the tag is well formed; a broken one must refuse the
            // file here as it would in one parse.
            if (!parsePiece(emptyElementOf(m_text, section.startTag)))
                return false;
            // The decoders read the first section of each name only, as a document's
            // FirstChildElement would give it.
            int kind = -1;
            for (int k = 0; k < KindCount; ++k) {
                if (!seen[k] && section.name == kNames[k][0]) {
                    seen[k] = true;
                    kind = k;
                }
            }
            for (const XmlItem& item : section.items) {
                // Elements of other names, or in a repeated section, get -1. They are still
                // parsed, so that an error inside them counts, but their documents are not kept
                // for their sake.
                const int itemKind = kind >= 0 && item.name == kNames[kind][1] ? kind : -1;
                const std::size_t size = item.range.end - item.range.begin;
                // A texture's decoder reads its one element: it is never split.
                if (size <= kXmlPieceSize || item.children.empty() || itemKind == Textures) {
                    m_run.append(m_text, item.range.begin, size);
                    m_runKinds.push_back(itemKind);
                    // The size is tested after an item is added, so a run may exceed the piece
                    // size by up to one small item.
                    if (m_run.size() >= kXmlPieceSize && !parseRun())
                        return false;
                } else if (!parseRun() || !parseSplit(item, itemKind)) {
                    return false;
                }
            }
        }
        // The last run is usually shorter than a piece and has not been parsed yet.
        return parseRun();
    }

    // Set after a successful parse; its element carries the root's attributes but none of its
    // children.
    const tinyxml2::XMLElement* root() const { return m_root ? m_root->FirstChildElement() : nullptr; }
    const std::vector<XmlParts>& items(Kind kind) const { return m_items[kind]; }

private:
    // Parses `text` into a document that is kept; null when it does not parse or the loader is
    // stopped.
    XmlDocument* parsePiece(const std::string& text)
    {
        // Asked before each piece, so a stop waits for the parse of one piece at most.
        if (studio::DataReaderHelper::loadingStopped(m_dataInfo))
            return nullptr;
        // The same options as in addDataFromWholeXml, so that text and entities read alike on both
        // ways.
        auto document = std::make_unique<XmlDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
        if (document->Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS)
            return nullptr;
        ++m_dataInfo->xmlPiecesRead;
        m_documents.push_back(std::move(document));
        return m_documents.back().get();
    }

    // The run of whole elements gathered so far, as one document of several elements.
    bool parseRun()
    {
        // Nothing gathered counts as success: parse calls this before every split, and often right
        // after a run was finished.
        if (m_runKinds.empty())
            return true;
        XmlDocument* document = parsePiece(m_run);
        if (!document)
            return false;
        bool kept = false;
        const tinyxml2::XMLElement* element = document->FirstChildElement();
        // The run holds one element for each entry of m_runKinds, in the same order, so the two
        // are walked side by side. Running out of elements means the text was not what the outline
        // took it for.
        for (int kind : m_runKinds) {
            if (!element)
                return false;
            if (kind >= 0) {
                m_items[kind].push_back({element});
                kept = true;
            }
            element = element->NextSiblingElement();
        }
        // No decoder reads an element of this document, so it is freed early. It is the one
        // parsePiece just added, hence the last in the list.
        if (!kept)
            m_documents.pop_back();
        m_run.clear();
        m_runKinds.clear();
        return true;
    }

    // A large element in parts: its start tag, some of its children and its end tag each.
    bool parseSplit(const XmlItem& item, int kind)
    {
        // Each part repeats the element's start tag and closes it again, so it parses on its own
        // and carries the same attributes. With small children, an armature of 600 KB comes out as
        // about three parts of 256 KB or less each, which the decoder reads one after another.
        const std::string startTag(m_text, item.startTag.begin, item.startTag.end - item.startTag.begin);
        const std::string endTag = "</" + item.name + ">";
        XmlParts parts;
        std::string piece = startTag;
        // Parses the piece gathered so far and begins the next one. The part's element is noted
        // for a decoder, or its document is dropped when the element is of no use.
        auto flush = [&] {
            piece += endTag;
            XmlDocument* document = parsePiece(piece);
            if (!document)
                return false;
            if (kind >= 0)
                parts.push_back(document->FirstChildElement());
            else
                m_documents.pop_back();
            piece = startTag;
            return true;
        };
        for (std::size_t i = 0; i < item.children.size(); ++i) {
            const XmlRange& child = item.children[i];
            piece.append(m_text, child.begin, child.end - child.begin);
            // The last child flushes whatever its piece has reached, so no children are left
            // behind.
            if ((piece.size() >= kXmlPieceSize || i + 1 == item.children.size()) && !flush())
                return false;
        }
        if (kind >= 0)
            m_items[kind].push_back(std::move(parts));
        return true;
    }

    const std::string& m_text;
    studio::DataReaderHelper::_DataInfo* m_dataInfo;
    // Owns the elements that m_items and m_root point to, so this object has to live until
    // decoding is over. Growing the vector moves the pointers and not the documents, and pop_back
    // takes away just the newest, never the root's.
    std::vector<std::unique_ptr<XmlDocument>> m_documents;
    XmlDocument* m_root{nullptr};
    std::string m_run;
    std::vector<int> m_runKinds;
    std::vector<XmlParts> m_items[KindCount];
};

} // namespace

// Decodes XML text. It is outlined, parsed in pieces and then decoded record by record, with a
// look at the stop flag between records.
void DataReaderHelper::addDataFromCache(const std::string& content, _DataInfo* dataInfo)
{
    if (dataInfo == nullptr)
        return;
    XmlOutline outline;
    if (!XmlOutliner(content).outline(outline)) {
        // Not a plain armature file: the whole text in one parse, which cannot be stopped.
        addDataFromWholeXml(content, dataInfo);
        return;
    }
    XmlPieces pieces(content, dataInfo);
    if (!pieces.parse(outline))
        return;
    dataInfo->xmlVersion = 0.0f;
    // An absent version leaves 0, which selects the older attribute names.
    pieces.root()->QueryFloatAttribute("version", &dataInfo->xmlVersion);
    // Armatures go first: decodeAnimation asks the manager for the armature of the same name to
    // learn each bone's parent, so it must have been registered by then.
    for (const XmlParts& parts : pieces.items(XmlPieces::Armatures)) {
        if (loadingStopped(dataInfo))
            break;
        registerData(dataInfo, decodeArmature(parts, dataInfo), nullptr, nullptr);
    }
    for (const XmlParts& parts : pieces.items(XmlPieces::Animations)) {
        if (loadingStopped(dataInfo))
            break;
        registerData(dataInfo, nullptr, decodeAnimation(parts, dataInfo), nullptr);
    }
    for (const XmlParts& parts : pieces.items(XmlPieces::Textures)) {
        if (loadingStopped(dataInfo))
            break;
        // A texture is never split, so its first part is the whole element.
        registerData(dataInfo, nullptr, nullptr, decodeTexture(parts.front(), dataInfo));
    }
    reportLeftOutFrames(dataInfo);
}

// Reads the same records in the same order from a single document, which must live until the last
// of them is decoded. The stop flag takes effect once the parse is over.
void DataReaderHelper::addDataFromWholeXml(const std::string& content, _DataInfo* dataInfo)
{
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(content.c_str(), content.size()) != tinyxml2::XML_SUCCESS)
        return;
    ++dataInfo->xmlPiecesRead;
    const tinyxml2::XMLElement* root = document.FirstChildElement();
    if (root == nullptr)
        return;
    dataInfo->xmlVersion = 0.0f;
    root->QueryFloatAttribute("version", &dataInfo->xmlVersion);

    // Of several sections with one name just the first is read; XmlPieces follows the same rule.
    if (const tinyxml2::XMLElement* armatures = root->FirstChildElement("armatures")) {
        for (const tinyxml2::XMLElement* armature = armatures->FirstChildElement("armature");
             armature != nullptr && !loadingStopped(dataInfo);
             armature = armature->NextSiblingElement("armature"))
            registerData(dataInfo, decodeArmature(armature, dataInfo), nullptr, nullptr);
    }
    if (const tinyxml2::XMLElement* animations = root->FirstChildElement("animations")) {
        for (const tinyxml2::XMLElement* animation = animations->FirstChildElement("animation");
             animation != nullptr && !loadingStopped(dataInfo);
             animation = animation->NextSiblingElement("animation"))
            registerData(dataInfo, nullptr, decodeAnimation(animation, dataInfo), nullptr);
    }
    if (const tinyxml2::XMLElement* atlas = root->FirstChildElement("TextureAtlas")) {
        for (const tinyxml2::XMLElement* texture = atlas->FirstChildElement("SubTexture");
             texture != nullptr && !loadingStopped(dataInfo);
             texture = texture->NextSiblingElement("SubTexture"))
            registerData(dataInfo, nullptr, nullptr, decodeTexture(texture, dataInfo));
    }
    reportLeftOutFrames(dataInfo);
}

ArmatureData* DataReaderHelper::decodeArmature(const tinyxml2::XMLElement* armatureXml, _DataInfo* dataInfo)
{
    return decodeArmature(std::vector<const tinyxml2::XMLElement*>{armatureXml}, dataInfo);
}

// Reads one armature from one or more parts. Every part repeats the start tag, so the name is
// taken from the first, while the bones are collected from all of them in order. The result
// carries its creation reference, which registerData takes over.
ArmatureData* DataReaderHelper::decodeArmature(const std::vector<const tinyxml2::XMLElement*>& parts,
                                               _DataInfo* dataInfo)
{
    auto* armature = new ArmatureData();
    armature->init();
    if (!parts.empty())
        readString(parts.front(), "name", armature->name);
    for (const tinyxml2::XMLElement* part : parts) {
        for (const tinyxml2::XMLElement* boneXml = part->FirstChildElement("b"); boneXml != nullptr;
             boneXml = boneXml->NextSiblingElement("b")) {
            BoneData* bone = decodeBone(boneXml, dataInfo);
            armature->addBoneData(bone);
            // A new record starts with one reference. The container it was added to holds its own,
            // so the decoder lets go of it here; the same pattern returns in all decoders below.
            bone->release();
        }
    }
    return armature;
}

BoneData* DataReaderHelper::decodeBone(const tinyxml2::XMLElement* boneXml, _DataInfo* dataInfo)
{
    auto* bone = new BoneData();
    bone->init();
    readString(boneXml, "name", bone->name);
    readString(boneXml, "parent", bone->parentName);
    boneXml->QueryIntAttribute("z", &bone->zOrder);
    for (const tinyxml2::XMLElement* displayXml = boneXml->FirstChildElement("d"); displayXml != nullptr;
         displayXml = displayXml->NextSiblingElement("d")) {
        DisplayData* display = decodeBoneDisplay(displayXml, dataInfo);
        bone->addDisplayData(display);
        display->release();
    }
    return bone;
}

DisplayData* DataReaderHelper::decodeBoneDisplay(const tinyxml2::XMLElement* displayXml, _DataInfo* /*dataInfo*/)
{
    int isArmature = 0;
    DisplayData* display = nullptr;
    // Just a number other than 0 makes an armature display; an absent or unreadable attribute
    // gives a sprite.
    if (displayXml->QueryIntAttribute("isArmature", &isArmature) == tinyxml2::XML_SUCCESS && isArmature != 0)
        display = new ArmatureDisplayData();
    else
        display = new SpriteDisplayData();
    readString(displayXml, "name", display->displayName);
    return display;
}

AnimationData* DataReaderHelper::decodeAnimation(const tinyxml2::XMLElement* animationXml, _DataInfo* dataInfo)
{
    return decodeAnimation(std::vector<const tinyxml2::XMLElement*>{animationXml}, dataInfo);
}

AnimationData* DataReaderHelper::decodeAnimation(const std::vector<const tinyxml2::XMLElement*>& parts,
                                                 _DataInfo* dataInfo)
{
    auto* animation = new AnimationData();
    if (!parts.empty())
        readString(parts.front(), "name", animation->name);

    // Held for the decode: the main thread may unload the armature meanwhile.
    ArmatureData* armature = nullptr;
    {
        // Look-up and retain happen under one lock, so the armature can't be removed between the
        // two. Without a registered armature the bones have no known parents, and their frames
        // keep the values from the file.
        AddDataGuard guard(_dataReaderHelper ? &_dataReaderHelper->m_addDataMutex : nullptr);
        if (ArmatureDataManager* manager = ArmatureDataManager::getInstance())
            armature = manager->getArmatureData(animation->name);
        if (armature)
            armature->retain();
    }
    for (const tinyxml2::XMLElement* part : parts) {
        for (const tinyxml2::XMLElement* movementXml = part->FirstChildElement("mov");
             movementXml != nullptr && !loadingStopped(dataInfo);
             movementXml = movementXml->NextSiblingElement("mov")) {
            MovementData* movement = decodeMovement(movementXml, armature, dataInfo);
            animation->addMovement(movement);
            movement->release();
        }
    }
    // By now this may be the last reference, if the armature was unloaded during the decode, so
    // for a queued file it is left to the main thread. Null is fine here.
    releaseFromDecoder(dataInfo, armature);
    return animation;
}

// Reads the timing of a movement and one track per bone. XML frames are stored in the armature's
// space, so each bone is decoded together with the element of its parent, found through the
// armature's bone data.
MovementData* DataReaderHelper::decodeMovement(const tinyxml2::XMLElement* movementXml, ArmatureData* armatureData,
                                               _DataInfo* dataInfo)
{
    auto* movement = new MovementData();
    readString(movementXml, "name", movement->name);
    movementXml->QueryIntAttribute("dr", &movement->duration);
    movementXml->QueryIntAttribute("to", &movement->durationTo);
    movementXml->QueryIntAttribute("drTW", &movement->durationTween);
    int loop = 0;
    if (movementXml->QueryIntAttribute("lp", &loop) == tinyxml2::XML_SUCCESS)
        movement->loop = loop != 0;
    readEasing(movementXml, movement->tweenEasing);

    // The first element of each bone name, found once (a parent is looked up for every bone).
    std::unordered_map<std::string, const tinyxml2::XMLElement*> firstByName;
    for (const tinyxml2::XMLElement* boneXml = movementXml->FirstChildElement("b"); boneXml != nullptr;
         boneXml = boneXml->NextSiblingElement("b")) {
        const char* name = boneXml->Attribute("name");
        // emplace leaves an existing entry alone, which is what makes the first element of a name
        // win. Elements without a name share the empty one.
        firstByName.emplace(name ? name : "", boneXml);
    }

    for (const tinyxml2::XMLElement* boneXml = movementXml->FirstChildElement("b"); boneXml != nullptr;
         boneXml = boneXml->NextSiblingElement("b")) {
        const char* nameText = boneXml->Attribute("name");
        const std::string name = nameText ? nameText : "";
        // A bone that appears twice in a movement counts once, with its first element.
        if (movement->movementBoneDataMap.find(name) != movement->movementBoneDataMap.end())
            continue;
        BoneData* boneData = armatureData ? armatureData->getBoneData(name) : nullptr;
        const tinyxml2::XMLElement* parentXml = nullptr;
        if (boneData && !boneData->parentName.empty()) {
            const auto found = firstByName.find(boneData->parentName);
            if (found != firstByName.end())
                parentXml = found->second;
        }
        MovementBoneData* movementBone = decodeMovementBone(boneXml, parentXml, boneData, dataInfo);
        movement->addMovementBoneData(movementBone);
        movementBone->release();
    }
    return movement;
}

MovementBoneData* DataReaderHelper::decodeMovementBone(const tinyxml2::XMLElement* movBoneXml,
                                                       const tinyxml2::XMLElement* parentXml, BoneData* boneData,
                                                       _DataInfo* dataInfo)
{
    auto* movementBone = new MovementBoneData();
    movementBone->init();
    movBoneXml->QueryFloatAttribute("sc", &movementBone->scale);
    float delay = 0.0f;
    // A positive "dl" is stored lower by one: 1 becomes 0 and 0.25 becomes -0.75. Zero and
    // negative values are kept.
    if (movBoneXml->QueryFloatAttribute("dl", &delay) == tinyxml2::XML_SUCCESS)
        movementBone->delay = delay > 0 ? delay - 1 : delay;
    readString(movBoneXml, "name", movementBone->name);

    std::vector<const tinyxml2::XMLElement*> parentFrames;
    if (parentXml) {
        for (const tinyxml2::XMLElement* frameXml = parentXml->FirstChildElement("f"); frameXml != nullptr;
             frameXml = frameXml->NextSiblingElement("f"))
            parentFrames.push_back(frameXml);
    }
    size_t parentIndex = 0;
    long long parentStart = 0;
    int parentDuration = 0;
    const tinyxml2::XMLElement* parentFrame = nullptr;

    // Sums in 64 bits: durations are outside input.
    long long total = 0;
    for (const tinyxml2::XMLElement* frameXml = movBoneXml->FirstChildElement("f"); frameXml != nullptr;
         frameXml = frameXml->NextSiblingElement("f")) {
        // Moves on to the parent frame that is showing when this frame starts. With parent
        // durations of 5 and 10, a frame starting at 7 passes the first, which covers 0 to 4, and
        // stops at the second, which covers 5 to 14. The search never goes back, as start times do
        // not fall with ordinary durations; when the parent runs out of frames, its last one stays
        // in use.
        while (parentIndex < parentFrames.size()
               && (parentFrame == nullptr || total < parentStart || total >= parentStart + parentDuration)) {
            parentFrame = parentFrames[parentIndex];
            // parentDuration still belongs to the frame before, so the start moves to where that
            // one ended. The order of this line and the next matters.
            parentStart += parentDuration;
            parentFrame->QueryIntAttribute("dr", &parentDuration);
            ++parentIndex;
        }
        FrameData* frame = decodeFrame(frameXml, parentFrame, boneData, dataInfo);
        frame->frameIndex = clampedFrameIndex(total);
        // Counted before addFrame, so a frame that is left out still delays the ones behind it.
        total += frame->duration;
        movementBone->duration = static_cast<float>(total);
        addFrame(movementBone, frame, dataInfo);
        frame->release();
    }

    // XML data goes through both steps whatever its version. Unwrapping has to follow the
    // conversion to the parent's space, since that is where the final skews come from, and the
    // closing frame then copies a corrected last frame.
    unwrapSkews(movementBone);
    appendClosingFrame(movementBone);
    return movementBone;
}

FrameData* DataReaderHelper::decodeFrame(const tinyxml2::XMLElement* frameXml,
                                         const tinyxml2::XMLElement* parentFrameXml, BoneData* /*boneData*/,
                                         _DataInfo* dataInfo)
{
    auto* frame = new FrameData();
    readString(frameXml, "mov", frame->movementName);
    readString(frameXml, "evt", frame->eventName);
    readString(frameXml, "sd", frame->soundName);
    readString(frameXml, "sdE", frame->soundEffectName);
    frameXml->QueryBoolAttribute("tweenFrame", &frame->tweenFrame);

    // Used where a value is converted on the way in: a missing attribute then leaves the frame's
    // field as constructed. Attributes without a conversion are queried straight into the field.
    float value = 0.0f;
    if (frameXml->QueryFloatAttribute(positionXName(dataInfo), &value) == tinyxml2::XML_SUCCESS)
        frame->x = value * s_PositionReadScale;
    // The file's y axis runs the other way, so with a read scale of 1 a y of 10 is stored as -10.
    if (frameXml->QueryFloatAttribute(positionYName(dataInfo), &value) == tinyxml2::XML_SUCCESS)
        frame->y = -(value * s_PositionReadScale);
    frameXml->QueryFloatAttribute("cX", &frame->scaleX);
    frameXml->QueryFloatAttribute("cY", &frame->scaleY);
    if (frameXml->QueryFloatAttribute("kX", &value) == tinyxml2::XML_SUCCESS)
        frame->skewX = value * kDegreesToRadians;
    // The second skew is negated as well as converted: 90 degrees in both attributes gives a skewX
    // of 1.5708 and a skewY of -1.5708.
    if (frameXml->QueryFloatAttribute("kY", &value) == tinyxml2::XML_SUCCESS)
        frame->skewY = value * -kDegreesToRadians;
    frameXml->QueryIntAttribute("dr", &frame->duration);
    frameXml->QueryIntAttribute("dI", &frame->displayIndex);
    frameXml->QueryIntAttribute("z", &frame->zOrder);
    frameXml->QueryFloatAttribute("twR", &frame->tweenRotate);
    int blend = 0;
    if (frameXml->QueryIntAttribute("bd", &blend) == tinyxml2::XML_SUCCESS)
        frame->blendFunc = blendOf(blend);

    if (const tinyxml2::XMLElement* color = frameXml->FirstChildElement("colorTransform")) {
        // Joins a plain offset and a percentage of 255 into one channel. An offset of 0 with 50
        // percent gives 127.5, stored as 127 because the cast drops the fraction. With neither
        // attribute present the channel is 100.
        const auto channel = [color](const char* plain, const char* multiplier) {
            int offset = 100;
            int percent = 0;
            color->QueryIntAttribute(plain, &offset);
            color->QueryIntAttribute(multiplier, &percent);
            const double sum = 2.55 * percent + offset;
            // Values far outside a colour (hostile files) are held in the int range.
            return static_cast<int>(std::max(-2147483648.0, std::min(2147483647.0, sum)));
        };
        frame->a = channel("a", "aM");
        frame->r = channel("r", "rM");
        frame->g = channel("g", "gM");
        frame->b = channel("b", "bM");
        frame->useColor = true;
    }
    readEasing(frameXml, frame->tweenEasing);

    // The parent's values get the same signs and radians as the frame's own above, or the two
    // matrices in convertFromParent would not match. The frame's pose is then overwritten with the
    // one relative to its parent; colour, timing and easing stay.
    if (parentFrameXml) {
        BaseData parent;
        parentFrameXml->QueryFloatAttribute(positionXName(dataInfo), &parent.x);
        parentFrameXml->QueryFloatAttribute(positionYName(dataInfo), &parent.y);
        parentFrameXml->QueryFloatAttribute("kX", &parent.skewX);
        parentFrameXml->QueryFloatAttribute("kY", &parent.skewY);
        parent.y = -parent.y;
        parent.skewX *= kDegreesToRadians;
        parent.skewY *= -kDegreesToRadians;
        convertFromParent(*frame, parent);
    }
    return frame;
}

// Stores the pivot as a fraction of the size, where the file gives it in units from the top left.
// A width of 200 with a pivot of 50 gives 0.25; a height of 100 with a pivot of 25 gives 0.75,
// since y is turned to count from the bottom.
TextureData* DataReaderHelper::decodeTexture(const tinyxml2::XMLElement* textureXml, _DataInfo* dataInfo)
{
    auto* texture = new TextureData();
    texture->init();
    readString(textureXml, "name", texture->name);
    const bool newNames = dataInfo->xmlVersion >= kVersionXmlPositionNames;
    float pivotX = 0.0f, pivotY = 0.0f, width = 0.0f, height = 0.0f;
    textureXml->QueryFloatAttribute(newNames ? "mica_pX" : "pX", &pivotX);
    textureXml->QueryFloatAttribute(newNames ? "mica_pY" : "pY", &pivotY);
    textureXml->QueryFloatAttribute("width", &width);
    textureXml->QueryFloatAttribute("height", &height);
    // Without a size the pivot has nothing to be a fraction of: the centre.
    texture->pivotX = width != 0 ? pivotX / width : 0.5f;
    texture->pivotY = height != 0 ? (height - pivotY) / height : 0.5f;
    for (const tinyxml2::XMLElement* contourXml = textureXml->FirstChildElement("con"); contourXml != nullptr;
         contourXml = contourXml->NextSiblingElement("con")) {
        ContourData* contour = decodeContour(contourXml, dataInfo);
        texture->addContourData(contour);
        contour->release();
    }
    return texture;
}

ContourData* DataReaderHelper::decodeContour(const tinyxml2::XMLElement* contourXml, _DataInfo* /*dataInfo*/)
{
    auto* contour = new ContourData();
    contour->init();
    for (const tinyxml2::XMLElement* vertexXml = contourXml->FirstChildElement("con_vt"); vertexXml != nullptr;
         vertexXml = vertexXml->NextSiblingElement("con_vt")) {
        float x = 0.0f, y = 0.0f;
        vertexXml->QueryFloatAttribute("x", &x);
        vertexXml->QueryFloatAttribute("y", &y);
        // The y value is negated like the positions of frames, and the vertices keep the order of
        // the file.
        contour->vertexList.emplace_back(x, -y);
    }
    return contour;
}

// Field sources: the JSON and binary roads behind one reading interface, so each record is built
// once. Their rules differ and stay theirs:
// - JSON: members are type-checked; an absent or mistyped value reads as the given default, the first
//   of duplicate keys wins and only the first list under a key is read.
// - binary: values are texts converted as they stand; an absent key leaves the field as constructed,
//   the last of duplicate keys wins and every list under a repeated key is read, in order.
namespace {

class JsonFields {
public:
    /// A movement's "sc" counts only beside its "dr".
    static constexpr bool kScaleNeedsDuration = true;

    // Borrows the JSON value by reference, so the document has to outlive the object. That holds
    // because the objects exist just during a decode.
    JsonFields(DictionaryHelper* helper, const rapidjson::Value& json) : m_helper(helper), m_json(json) {}

    void read(const char* key, float& target, float fallback) const
    {
        target = m_helper->getFloatValue_json(m_json, key, fallback);
    }
    void read(const char* key, int& target, int fallback) const
    {
        target = m_helper->getIntValue_json(m_json, key, fallback);
    }
    void read(const char* key, uint32_t& target, int fallback) const
    {
        // Read as an int first, so a negative number wraps round: -1 becomes 4294967295.
        target = static_cast<uint32_t>(m_helper->getIntValue_json(m_json, key, fallback));
    }
    void read(const char* key, bool& target, bool fallback) const
    {
        target = m_helper->getBooleanValue_json(m_json, key, fallback);
    }
    void read(const char* key, std::string& target) const
    {
        if (const char* text = m_helper->getStringValue_json(m_json, key))
            target = text;
    }
    /// Positions take the global read scale and the file's content scale; absent reads as 0.
    void readPosition(const char* key, float& target, float contentScale) const
    {
        // With a read scale of 0.5 and a content scale of 2 the two cancel out, and a position of
        // 30 stays 30.
        target = m_helper->getFloatValue_json(m_json, key) * s_PositionReadScale * contentScale;
    }
    bool has(const char* key) const { return m_helper->checkObjectExist_json(m_json, key); }

    // Calls fn with a reader for each element of the list, in order. The loop can't be left from
    // inside, so callbacks that want to stop return early for every remaining element.
    template <class Fn>
    void forEach(const char* key, Fn&& fn) const
    {
        const int count = m_helper->getArrayCount_json(m_json, key);
        for (int i = 0; i < count; ++i)
            fn(JsonFields(m_helper, m_helper->getSubDictionary_json(m_json, key, i)));
    }

    /// The numbers of the list under `key` as a new array (null when empty).
    float* readNumbers(const char* key, int& count) const
    {
        count = m_helper->getArrayCount_json(m_json, key);
        if (count <= 0) {
            // The count goes straight into the record, so it is set to match the null array
            // whatever the helper returned.
            count = 0;
            return nullptr;
        }
        auto* numbers = new float[static_cast<size_t>(count)];
        for (int i = 0; i < count; ++i)
            numbers[i] = m_helper->getFloatValueFromArray_json(m_json, key, i);
        // The caller takes over the array; buildFrame stores it in the frame's easingParams.
        return numbers;
    }

    // Displays and contours are laid out differently in the two formats, so these go back to the
    // decoder for the format and not through a shared builder.
    DisplayData* readDisplay(DataReaderHelper::_DataInfo* dataInfo) const
    {
        return DataReaderHelper::decodeBoneDisplay(m_json, dataInfo);
    }
    ContourData* readContour() const { return DataReaderHelper::decodeContour(m_json); }
    /// From 1.1 on a "color" object; before, the first element when the node is an array.
    void readColor(BaseData* node, const DataReaderHelper::_DataInfo* dataInfo) const
    {
        const rapidjson::Value* color = nullptr;
        if (dataInfo->dataVersion >= kVersionColorReading) {
            const rapidjson::Value& member = m_helper->getSubDictionary_json(m_json, "color");
            if (member.IsObject())
                color = &member;
        } else if (m_json.IsArray() && m_json.Size() > 0 && m_json[0].IsObject()) {
            color = &m_json[0];
        }
        // Without a colour the node's channels and its useColor flag stay as constructed. Within a
        // colour, a missing channel reads as 255.
        if (color != nullptr) {
            node->a = m_helper->getIntValue_json(*color, "a", 255);
            node->r = m_helper->getIntValue_json(*color, "r", 255);
            node->g = m_helper->getIntValue_json(*color, "g", 255);
            node->b = m_helper->getIntValue_json(*color, "b", 255);
            node->useColor = true;
        }
    }

private:
    DictionaryHelper* m_helper{nullptr};
    const rapidjson::Value& m_json;
};

class BinaryFields {
public:
    static constexpr bool kScaleNeedsDuration = false;

    // A null node, or one whose children can't be reached, gives a reader without fields: reads
    // leave their targets alone and lists are empty.
    BinaryFields(StudioLoader* loader, stExpStudioNode* node)
        : m_loader(loader), m_node(node), m_children(childrenOf(loader, node))
    {
        // Names are looked up once: every field read scans them.
        const int named = std::min(m_children.count, kNamedChildren);
        for (int i = 0; i < named; ++i)
            m_names[i] = m_children.at(i)->GetName(m_loader);
    }

    void read(const char* key, float& target, float /*fallback*/) const
    {
        if (const char* text = value(key))
            target = toFloat(text);
    }
    void read(const char* key, int& target, int /*fallback*/) const
    {
        if (const char* text = value(key))
            target = toInt(text);
    }
    void read(const char* key, uint32_t& target, int /*fallback*/) const
    {
        if (const char* text = value(key))
            target = static_cast<uint32_t>(toInt(text));
    }
    void read(const char* key, bool& target, bool /*fallback*/) const
    {
        // Just the text "1" is true; anything else, "true" included, reads as false.
        if (const char* text = value(key))
            target = std::strcmp(text, "1") == 0;
    }
    void read(const char* key, std::string& target) const
    {
        if (const char* text = value(key))
            target = text;
    }
    /// Positions take the file's content scale only.
    void readPosition(const char* key, float& target, float contentScale) const
    {
        if (const char* text = value(key))
            target = toFloat(text) * contentScale;
    }
    bool has(const char* key) const { return last(key) != nullptr; }

    template <class Fn>
    void forEach(const char* key, Fn&& fn) const
    {
        for (int i = 0; i < m_children.count; ++i) {
            if (!isKey(i, key))
                continue;
            // Every child with the key contributes its own elements, so two lists under one key
            // are read one after the other.
            const Children items = childrenOf(m_loader, m_children.at(i));
            for (int j = 0; j < items.count; ++j)
                fn(BinaryFields(m_loader, items.at(j)));
        }
    }

    float* readNumbers(const char* key, int& count) const
    {
        // Takes the last list under the key, in line with the single fields. A missing key leads
        // through null to an empty Children and a null array.
        const Children items = childrenOf(m_loader, last(key));
        count = items.count;
        if (count <= 0)
            return nullptr;
        auto* numbers = new float[static_cast<size_t>(count)];
        for (int i = 0; i < count; ++i)
            numbers[i] = toFloat(items.at(i)->GetValue(m_loader));
        return numbers;
    }

    DisplayData* readDisplay(DataReaderHelper::_DataInfo* dataInfo) const
    {
        return DataReaderHelper::decodeBoneDisplay(m_loader, m_node, dataInfo);
    }
    ContourData* readContour() const { return DataReaderHelper::decodeContour(m_loader, m_node); }
    /// From 1.1 on every "color" child marks the colour used and a whole one (a, r, g, b) sets it;
    /// before, the first child does when it has children.
    void readColor(BaseData* node, const DataReaderHelper::_DataInfo* dataInfo) const
    {
        if (dataInfo->dataVersion >= kVersionColorReading) {
            for (int i = 0; i < m_children.count; ++i) {
                if (isKey(i, "color")) {
                    readChannels(node, m_children.at(i));
                    node->useColor = true;
                }
            }
        } else if (m_children.count > 0) {
            // Before 1.1 the colour has no key of its own: the first child of the node is looked
            // at, whatever its name.
            stExpStudioNode* first = m_children.at(0);
            if (childrenOf(m_loader, first).count > 0) {
                node->useColor = true;
                readChannels(node, first);
            }
        }
    }

private:
    void readChannels(BaseData* node, stExpStudioNode* color) const
    {
        // The four channels are taken by position, in the order a, r, g, b, without looking at
        // their names. A node of another type or with another number of children changes nothing.
        const Children channels = childrenOf(m_loader, color);
        if (color->GetType(m_loader) != 3 || channels.count != 4)
            return;
        node->a = toInt(channels.at(0)->GetValue(m_loader));
        node->r = toInt(channels.at(1)->GetValue(m_loader));
        node->g = toInt(channels.at(2)->GetValue(m_loader));
        node->b = toInt(channels.at(3)->GetValue(m_loader));
    }
    static constexpr int kNamedChildren = 32;

    bool isKey(int index, const char* key) const
    {
        // The name cache covers the first 32 children; a node with more has the rest looked up on
        // each call. Comparing the first letter by hand saves most calls of strcmp where
        // neighbouring keys differ there.
        const char* name = index < kNamedChildren ? m_names[index] : m_children.at(index)->GetName(m_loader);
        return name != nullptr && name[0] == key[0] && std::strcmp(name, key) == 0;
    }
    stExpStudioNode* last(const char* key) const
    {
        // Searching from the end is what makes the last of several equal keys win.
        for (int i = m_children.count - 1; i >= 0; --i)
            if (isKey(i, key))
                return m_children.at(i);
        return nullptr;
    }
    const char* value(const char* key) const
    {
        // Null stands for an absent key, which the read functions take as a sign to leave their
        // target alone.
        stExpStudioNode* child = last(key);
        return child ? child->GetValue(m_loader) : nullptr;
    }

    StudioLoader* m_loader{nullptr};
    stExpStudioNode* m_node{nullptr};
    Children m_children;
    const char* m_names[kNamedChildren]; // the first children's names, set up to the child count
};

// Reads the pose that bones and key frames have in common. The content scale and data version in
// dataInfo must be set by then, as positions and colours depend on them; they come from the root
// and from the armature.
template <class Fields>
void buildNode(const Fields& fields, BaseData* node, const DataReaderHelper::_DataInfo* dataInfo)
{
    fields.readPosition("x", node->x, dataInfo->contentScale);
    fields.readPosition("y", node->y, dataInfo->contentScale);
    fields.read("z", node->zOrder, 0);
    fields.read("kX", node->skewX, 0.0f);
    fields.read("kY", node->skewY, 0.0f);
    fields.read("cX", node->scaleX, 1.0f);
    fields.read("cY", node->scaleY, 1.0f);
    fields.readColor(node, dataInfo);
}

// Builds one key frame and returns it with its creation reference. Which timing field it reads
// depends on the version: below 0.3 a duration, from which addTimedFrame works out the index, and
// later the index itself.
template <class Fields>
FrameData* buildFrame(const Fields& fields, DataReaderHelper::_DataInfo* dataInfo)
{
    auto* frame = new FrameData();
    buildNode(fields, frame, dataInfo);
    fields.read("twE", frame->tweenEasing, 0);
    fields.read("dI", frame->displayIndex, 0);
    fields.read("bd_src", frame->blendFunc.src, 1);
    fields.read("bd_dst", frame->blendFunc.dst, 771);
    fields.read("tweenFrame", frame->tweenFrame, true);
    fields.read("evt", frame->eventName);
    if (dataInfo->dataVersion < kVersionCombined)
        fields.read("dr", frame->duration, 1);
    else
        fields.read("fi", frame->frameIndex, 0);
    // readNumbers sets the count through its second argument, so array and count always belong
    // together. finiteFrame checks these numbers before the frame is accepted.
    frame->easingParams = fields.readNumbers("twEP", frame->easingParamCount);
    return frame;
}

// Builds one bone's track. Every frame goes through addTimedFrame, which numbers frames of old
// data and drops those that are not finite. The steps after the loop need all the frames in place.
template <class Fields>
MovementBoneData* buildMovementBone(const Fields& fields, DataReaderHelper::_DataInfo* dataInfo)
{
    auto* movementBone = new MovementBoneData();
    fields.read("dl", movementBone->delay, 0.0f);
    fields.read("name", movementBone->name);
    fields.forEach("frame_data", [&](const Fields& item) {
        FrameData* frame = buildFrame(item, dataInfo);
        addTimedFrame(movementBone, frame, dataInfo);
        frame->release();
    });
    // A file of version 0.2 gets both corrections, one of 0.5 just the unwrapping, and one of 1.0
    // neither. Unwrapping comes first so that the closing frame copies the final skew.
    if (dataInfo->dataVersion < kVersionChangeRotationRange)
        unwrapSkews(movementBone);
    if (dataInfo->dataVersion < kVersionCombined)
        appendClosingFrame(movementBone);
    return movementBone;
}

template <class Fields>
MovementData* buildMovement(const Fields& fields, DataReaderHelper::_DataInfo* dataInfo)
{
    auto* movement = new MovementData();
    fields.read("lp", movement->loop, true);
    fields.read("drTW", movement->durationTween, 0);
    fields.read("to", movement->durationTo, 0);
    fields.read("dr", movement->duration, 0);
    // For JSON a "sc" without a "dr" beside it is passed over and the scale stays as constructed;
    // for binary data it is always read.
    if (!Fields::kScaleNeedsDuration || fields.has("dr"))
        fields.read("sc", movement->scale, 1.0f);
    fields.read("twE", movement->tweenEasing, 0);
    fields.read("name", movement->name);
    fields.forEach("mov_bone_data", [&](const Fields& item) {
        // forEach has no way to break off, so after a stop each remaining bone is passed over
        // here.
        if (DataReaderHelper::loadingStopped(dataInfo))
            return;
        MovementBoneData* bone = buildMovementBone(item, dataInfo);
        movement->addMovementBoneData(bone);
        bone->release();
    });
    return movement;
}

// Builds an animation with its movements. On a stop the movements read so far are kept and the
// animation is returned as it is, so callers needn't expect null.
template <class Fields>
AnimationData* buildAnimation(const Fields& fields, DataReaderHelper::_DataInfo* dataInfo)
{
    auto* animation = new AnimationData();
    fields.read("name", animation->name);
    fields.forEach("mov_data", [&](const Fields& item) {
        if (DataReaderHelper::loadingStopped(dataInfo))
            return;
        MovementData* movement = buildMovement(item, dataInfo);
        animation->addMovement(movement);
        movement->release();
    });
    return animation;
}

// Builds a bone from its pose, its names and its displays.
template <class Fields>
BoneData* buildBone(const Fields& fields, DataReaderHelper::_DataInfo* dataInfo)
{
    auto* bone = new BoneData();
    buildNode(fields, bone, dataInfo);
    fields.read("name", bone->name);
    fields.read("parent", bone->parentName);
    fields.forEach("display_data", [&](const Fields& item) {
        // The binary decoder returns null for an entry that isn't laid out as a display. Such an
        // entry takes no place in the list, so the displays behind it move up.
        if (DisplayData* display = item.readDisplay(dataInfo)) {
            bone->addDisplayData(display);
            display->release();
        }
    });
    return bone;
}

// Reads the pivot as it stands. JSON and binary files are not converted here, unlike XML, where
// decodeTexture works out a fraction of the size.
template <class Fields>
TextureData* buildTexture(const Fields& fields)
{
    auto* texture = new TextureData();
    fields.read("name", texture->name);
    fields.read("width", texture->width, 0.0f);
    fields.read("height", texture->height, 0.0f);
    fields.read("pX", texture->pivotX, 0.0f);
    fields.read("pY", texture->pivotY, 0.0f);
    fields.forEach("contour_data", [&](const Fields& item) {
        ContourData* contour = item.readContour();
        texture->addContourData(contour);
        contour->release();
    });
    return texture;
}

} // namespace

// JSON

namespace {

/// Builds the document from the reader's events, and ends the parse at the next object or array
/// once the loader is asked to stop: a big file is left inside its parse, not waited for.
class StoppableDocumentBuilder {
public:
    StoppableDocumentBuilder(rapidjson::Document& document, const DataReaderHelper::_DataInfo* dataInfo)
        : m_document(document), m_dataInfo(dataInfo)
    {
    }
    // This and the following events go straight to the document. Their results are passed back,
    // because the reader takes false as the order to end the parse.
    bool Null() { return m_document.Null(); }
    bool Bool(bool value) { return m_document.Bool(value); }
    bool Int(int value) { return m_document.Int(value); }
    bool Uint(unsigned value) { return m_document.Uint(value); }
    bool Int64(int64_t value) { return m_document.Int64(value); }
    bool Uint64(uint64_t value) { return m_document.Uint64(value); }
    bool Double(double value) { return m_document.Double(value); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool copy)
    {
        return m_document.RawNumber(text, length, copy);
    }
    bool String(const char* text, rapidjson::SizeType length, bool copy)
    {
        return m_document.String(text, length, copy);
    }
    bool Key(const char* text, rapidjson::SizeType length, bool copy) { return m_document.Key(text, length, copy); }
    // Returning false ends the parse with an error. Checking just where objects and arrays start
    // keeps the cost away from single values.
    bool StartObject() { return !DataReaderHelper::loadingStopped(m_dataInfo) && m_document.StartObject(); }
    bool EndObject(rapidjson::SizeType members) { return m_document.EndObject(members); }
    bool StartArray() { return !DataReaderHelper::loadingStopped(m_dataInfo) && m_document.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) { return m_document.EndArray(elements); }

private:
    rapidjson::Document& m_document;
    const DataReaderHelper::_DataInfo* m_dataInfo;
};

/// The generator `Document::Populate` runs: the parse of `text`, true when it read one whole value.
struct StoppableParse {
    const char* text;
    const DataReaderHelper::_DataInfo* dataInfo;

    // Called once by Populate. The text is read up to its zero byte and must stay in place until
    // the parse has returned.
    bool operator()(rapidjson::Document& document) const
    {
        StoppableDocumentBuilder builder(document, dataInfo);
        rapidjson::Reader reader;
        rapidjson::StringStream stream(text);
        // Iterative: nesting depth in a hostile file must not exhaust the stack.
        return !reader.Parse<rapidjson::kParseIterativeFlag>(stream, builder).IsError();
    }
};

} // namespace

// Decodes JSON text and registers its records in a fixed order, whatever the order of the keys in
// the file. The sprite sheets come last.
void DataReaderHelper::addDataFromJsonCache(const std::string& content, _DataInfo* dataInfo)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    if (helper == nullptr || dataInfo == nullptr)
        return;
    size_t start = 0;
    // Skips a UTF-8 byte order mark, which the parser would take for an invalid value.
    if (content.size() >= 3 && static_cast<unsigned char>(content[0]) == 0xEF
        && static_cast<unsigned char>(content[1]) == 0xBB && static_cast<unsigned char>(content[2]) == 0xBF)
        start = 3;
    rapidjson::Document json;
    StoppableParse parse{content.c_str() + start, dataInfo};
    // After an error or a stop the document is left without a value, so the test for an object
    // below refuses a partly read file as well.
    json.Populate(parse);
    if (!json.IsObject())
        return;

    // Read ahead of all records, since positions are multiplied by it while they are decoded.
    dataInfo->contentScale = helper->getFloatValue_json(json, "content_scale", 1.0f);

    // Armatures go first because decodeArmature writes their version into dataInfo, and the
    // animations decoded after them are read by it. With several armatures the version of the last
    // one is in force.
    const int armatureCount = helper->getArrayCount_json(json, "armature_data");
    for (int i = 0; i < armatureCount && !loadingStopped(dataInfo); ++i) {
        const rapidjson::Value& value = helper->getSubDictionary_json(json, "armature_data", i);
        registerData(dataInfo, decodeArmature(value, dataInfo), nullptr, nullptr);
    }
    const int animationCount = helper->getArrayCount_json(json, "animation_data");
    for (int i = 0; i < animationCount && !loadingStopped(dataInfo); ++i) {
        const rapidjson::Value& value = helper->getSubDictionary_json(json, "animation_data", i);
        registerData(dataInfo, nullptr, decodeAnimation(value, dataInfo), nullptr);
    }
    const int textureCount = helper->getArrayCount_json(json, "texture_data");
    for (int i = 0; i < textureCount && !loadingStopped(dataInfo); ++i) {
        const rapidjson::Value& value = helper->getSubDictionary_json(json, "texture_data", i);
        registerData(dataInfo, nullptr, nullptr, decodeTexture(value));
    }
    reportLeftOutFrames(dataInfo);

    if (!autoLoadSpriteFiles(dataInfo))
        return;
    std::vector<std::string> sheets;
    const int sheetCount = helper->getArrayCount_json(json, "config_file_path");
    for (int i = 0; i < sheetCount; ++i) {
        const char* path = helper->getStringValueFromArray_json(json, "config_file_path", i);
        // A list entry that isn't text ends the list; sheets noted before it are still loaded.
        if (path == nullptr)
            break;
        sheets.emplace_back(path);
    }
    addSpriteSheets(dataInfo, sheets);
}

ArmatureData* DataReaderHelper::decodeArmature(const rapidjson::Value& json, _DataInfo* dataInfo)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    auto* armature = new ArmatureData();
    if (const char* name = helper->getStringValue_json(json, "name"))
        armature->name = name;
    // An armature without a version counts as 0.1 and so gets the oldest rules: frame indexes from
    // durations, unwrapped skews and a closing frame.
    armature->dataVersion = helper->getFloatValue_json(json, "version", 0.1f);
    dataInfo->dataVersion = armature->dataVersion;

    const int count = helper->getArrayCount_json(json, "bone_data");
    for (int i = 0; i < count; ++i) {
        BoneData* bone = decodeBone(helper->getSubDictionary_json(json, "bone_data", i), dataInfo);
        armature->addBoneData(bone);
        bone->release();
    }
    return armature;
}

BoneData* DataReaderHelper::decodeBone(const rapidjson::Value& json, _DataInfo* dataInfo)
{
    return buildBone(JsonFields(DictionaryHelper::getInstance(), json), dataInfo);
}

// Picks the display class by "displayType"; an entry without one is a sprite. Unlike the binary
// decoder this never returns null.
DisplayData* DataReaderHelper::decodeBoneDisplay(const rapidjson::Value& json, _DataInfo* dataInfo)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    const int displayType = helper->getIntValue_json(json, "displayType", CS_DISPLAY_SPRITE);
    DisplayData* display = nullptr;
    switch (displayType) {
    case CS_DISPLAY_SPRITE: {
        auto* sprite = new SpriteDisplayData();
        if (const char* name = helper->getStringValue_json(json, "name"))
            sprite->displayName = name;
        // Just the first element of "skin_data" is used. Without one the skin keeps its
        // constructed values.
        const rapidjson::Value& skin = helper->getSubDictionary_json(json, "skin_data", 0);
        if (skin.IsObject()) {
            BaseData& skinData = sprite->skinData;
            skinData.x = helper->getFloatValue_json(skin, "x") * s_PositionReadScale * dataInfo->contentScale;
            skinData.y = helper->getFloatValue_json(skin, "y") * s_PositionReadScale * dataInfo->contentScale;
            skinData.scaleX = helper->getFloatValue_json(skin, "cX", 1.0f);
            skinData.scaleY = helper->getFloatValue_json(skin, "cY", 1.0f);
            skinData.skewX = helper->getFloatValue_json(skin, "kX", 1.0f);
            skinData.skewY = helper->getFloatValue_json(skin, "kY", 1.0f);
        }
        display = sprite;
        break;
    }
    case CS_DISPLAY_ARMATURE: {
        auto* armature = new ArmatureDisplayData();
        if (const char* name = helper->getStringValue_json(json, "name"))
            armature->displayName = name;
        display = armature;
        break;
    }
    case CS_DISPLAY_PARTICLE: {
        auto* particle = new ParticleDisplayData();
        // Particles are known by the path of their plist beside the data file: "fire.plist" in a
        // file from "fx/" gives "fx/fire.plist". Without a plist the name stays as constructed.
        if (const char* plist = helper->getStringValue_json(json, "plist")) {
            const std::string& basePath =
                dataInfo->request ? dataInfo->request->baseFilePath : dataInfo->baseFilePath;
            particle->displayName = basePath + plist;
        }
        display = particle;
        break;
    }
    default:
        display = new SpriteDisplayData();
        break;
    }
    // The number from the file is kept even when no class matches it and a plain SpriteDisplayData
    // was made, so the object's class and its displayType can differ.
    display->displayType = displayType;
    return display;
}

// Like the next few functions, this wraps the JSON value in a JsonFields and runs the builder
// shared with the binary format. Rules for single fields belong in the builder, or the two formats
// drift apart.
void DataReaderHelper::decodeNode(BaseData* node, const rapidjson::Value& json, _DataInfo* dataInfo)
{
    buildNode(JsonFields(DictionaryHelper::getInstance(), json), node, dataInfo);
}

AnimationData* DataReaderHelper::decodeAnimation(const rapidjson::Value& json, _DataInfo* dataInfo)
{
    return buildAnimation(JsonFields(DictionaryHelper::getInstance(), json), dataInfo);
}

MovementData* DataReaderHelper::decodeMovement(const rapidjson::Value& json, _DataInfo* dataInfo)
{
    return buildMovement(JsonFields(DictionaryHelper::getInstance(), json), dataInfo);
}

MovementBoneData* DataReaderHelper::decodeMovementBone(const rapidjson::Value& json, _DataInfo* dataInfo)
{
    return buildMovementBone(JsonFields(DictionaryHelper::getInstance(), json), dataInfo);
}

FrameData* DataReaderHelper::decodeFrame(const rapidjson::Value& json, _DataInfo* dataInfo)
{
    return buildFrame(JsonFields(DictionaryHelper::getInstance(), json), dataInfo);
}

TextureData* DataReaderHelper::decodeTexture(const rapidjson::Value& json)
{
    return buildTexture(JsonFields(DictionaryHelper::getInstance(), json));
}

ContourData* DataReaderHelper::decodeContour(const rapidjson::Value& json)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    auto* contour = new ContourData();
    const int count = helper->getArrayCount_json(json, "vertex");
    // Walks the list backwards, so vertices stored as 0, 1, 2 are added as 2, 1, 0. The binary
    // decoder does the same, and the two must stay alike for a contour to come out equal from both
    // formats.
    for (int i = count - 1; i >= 0; --i) {
        const rapidjson::Value& vertex = helper->getSubDictionary_json(json, "vertex", i);
        mica::Vec2 point(helper->getFloatValue_json(vertex, "x"), helper->getFloatValue_json(vertex, "y"));
        contour->addVertex(point);
    }
    return contour;
}

// Binary

void DataReaderHelper::addDataFromBinaryCache(char* bytes, size_t length, _DataInfo* dataInfo)
{
    if (bytes == nullptr || dataInfo == nullptr)
        return;
    // The nodes are read through this loader, so it has to live until the last record and sheet
    // name are decoded.
    StudioLoader loader;
    // The whole tree is verified here: a corrupt file registers nothing.
    if (!loader.ReadStudioBinBuff(bytes, length))
        return;
    stExpStudioNode* root = loader.GetRootNode();
    // The root must be a node of type 3, the same type readChannels asks of a colour; anything
    // else registers nothing.
    if (root == nullptr || root->GetType(&loader) != 3)
        return;

    // Reset for each file, so a file without a "content_scale" is read at its plain size.
    dataInfo->contentScale = 1.0f;
    const Children children = childrenOf(&loader, root);
    // One pass in the order of the file, unlike JSON, where records are fetched by key. A content
    // scale or an armature's version therefore affects just what stands behind it in the file.
    for (int i = 0; i < children.count && !loadingStopped(dataInfo); ++i) {
        stExpStudioNode* child = children.at(i);
        const char* key = child->GetName(&loader);
        if (sameKey(key, "content_scale")) {
            dataInfo->contentScale = toFloat(child->GetValue(&loader));
        } else if (sameKey(key, "armature_data")) {
            const Children items = childrenOf(&loader, child);
            // decodeArmature returns null for an entry with too few children. It is passed over
            // and the rest of the list is still read.
            for (int j = 0; j < items.count; ++j)
                if (ArmatureData* armature = decodeArmature(&loader, items.at(j), dataInfo))
                    registerData(dataInfo, armature, nullptr, nullptr);
        } else if (sameKey(key, "animation_data")) {
            const Children items = childrenOf(&loader, child);
            for (int j = 0; j < items.count; ++j)
                registerData(dataInfo, nullptr, decodeAnimation(&loader, items.at(j), dataInfo), nullptr);
        } else if (sameKey(key, "texture_data")) {
            const Children items = childrenOf(&loader, child);
            for (int j = 0; j < items.count; ++j)
                registerData(dataInfo, nullptr, nullptr, decodeTexture(&loader, items.at(j)));
        }
    }
    reportLeftOutFrames(dataInfo);

    if (!autoLoadSpriteFiles(dataInfo))
        return;
    std::vector<std::string> sheets;
    // A second pass over the root, once all records are registered. Every "config_file_path" list
    // is read, should there be several.
    for (int i = 0; i < children.count; ++i) {
        stExpStudioNode* child = children.at(i);
        if (!sameKey(child->GetName(&loader), "config_file_path"))
            continue;
        const Children items = childrenOf(&loader, child);
        for (int j = 0; j < items.count; ++j)
            sheets.emplace_back(items.at(j)->GetValue(&loader));
    }
    addSpriteSheets(dataInfo, sheets);
}

ArmatureData* DataReaderHelper::decodeArmature(StudioLoader* loader, stExpStudioNode* node, _DataInfo* dataInfo)
{
    // Read by position: version, name and bones in the second to fourth children.
    const Children children = childrenOf(loader, node);
    // The checks by position below need four children; with fewer there is no armature to build.
    // The first child is not looked at.
    if (children.count < 4)
        return nullptr;
    auto* armature = new ArmatureData();
    armature->dataVersion = toFloat(children.at(1)->GetValue(loader));
    // Passed on through dataInfo, as the bones below and the animations that follow are read by
    // the rules of this version.
    dataInfo->dataVersion = armature->dataVersion;
    armature->name = children.at(2)->GetValue(loader);

    const Children bones = childrenOf(loader, children.at(3));
    for (int i = 0; i < bones.count; ++i) {
        BoneData* bone = decodeBone(loader, bones.at(i), dataInfo);
        armature->addBoneData(bone);
        bone->release();
    }
    return armature;
}

BoneData* DataReaderHelper::decodeBone(StudioLoader* loader, stExpStudioNode* node, _DataInfo* dataInfo)
{
    return buildBone(BinaryFields(loader, node), dataInfo);
}

// Reads a display by position: the name in the first child, the type in the second and the skin in
// the third. Null is returned when the second child isn't a "displayType", and buildBone then
// leaves the entry out.
DisplayData* DataReaderHelper::decodeBoneDisplay(StudioLoader* loader, stExpStudioNode* node, _DataInfo* dataInfo)
{
    const Children children = childrenOf(loader, node);
    stExpStudioNode* typeNode = children.at(1);
    if (typeNode == nullptr || !sameKey(typeNode->GetName(loader), "displayType"))
        return nullptr;
    const int displayType = toInt(typeNode->GetValue(loader));
    DisplayData* display = nullptr;
    switch (displayType) {
    case CS_DISPLAY_SPRITE: {
        auto* sprite = new SpriteDisplayData();
        // The first child exists, since a second one was found above.
        sprite->displayName = children.at(0)->GetValue(loader);
        // The skin: the first element of the third child.
        const Children skins = childrenOf(loader, children.at(2));
        // Each step accepts what is missing in the one before: without a third child, or with an
        // empty list there, this has no keys and the skin stays as constructed.
        const Children keys = childrenOf(loader, skins.at(0));
        for (int i = 0; i < keys.count; ++i) {
            stExpStudioNode* key = keys.at(i);
            const char* name = key->GetName(loader);
            const float value = toFloat(key->GetValue(loader));
            BaseData& skin = sprite->skinData;
            if (sameKey(name, "x"))
                skin.x = value * s_PositionReadScale * dataInfo->contentScale;
            else if (sameKey(name, "y"))
                skin.y = value * s_PositionReadScale * dataInfo->contentScale;
            else if (sameKey(name, "cX"))
                skin.scaleX = value;
            else if (sameKey(name, "cY"))
                skin.scaleY = value;
            else if (sameKey(name, "kX"))
                skin.skewX = value;
            else if (sameKey(name, "kY"))
                skin.skewY = value;
        }
        display = sprite;
        break;
    }
    case CS_DISPLAY_ARMATURE: {
        auto* armature = new ArmatureDisplayData();
        armature->displayName = children.at(0)->GetValue(loader);
        display = armature;
        break;
    }
    case CS_DISPLAY_PARTICLE: {
        auto* particle = new ParticleDisplayData();
        // The plist is looked up by name and not by position, and the first match counts. Without
        // one the name stays as constructed.
        for (int i = 0; i < children.count; ++i) {
            if (sameKey(children.at(i)->GetName(loader), "plist")) {
                const std::string& basePath =
                    dataInfo->request ? dataInfo->request->baseFilePath : dataInfo->baseFilePath;
                particle->displayName = basePath + children.at(i)->GetValue(loader);
                break;
            }
        }
        display = particle;
        break;
    }
    default:
        display = new SpriteDisplayData();
        break;
    }
    // Keeps the file's number for unknown types too, as the JSON decoder does.
    display->displayType = displayType;
    return display;
}

// The binary counterparts of the JSON wrappers: each puts a BinaryFields around the node and runs
// the shared builder.
void DataReaderHelper::decodeNode(BaseData* node, StudioLoader* loader, stExpStudioNode* binaryNode,
                                  _DataInfo* dataInfo)
{
    buildNode(BinaryFields(loader, binaryNode), node, dataInfo);
}

AnimationData* DataReaderHelper::decodeAnimation(StudioLoader* loader, stExpStudioNode* node, _DataInfo* dataInfo)
{
    return buildAnimation(BinaryFields(loader, node), dataInfo);
}

MovementData* DataReaderHelper::decodeMovement(StudioLoader* loader, stExpStudioNode* node, _DataInfo* dataInfo)
{
    return buildMovement(BinaryFields(loader, node), dataInfo);
}

MovementBoneData* DataReaderHelper::decodeMovementBone(StudioLoader* loader, stExpStudioNode* node,
                                                       _DataInfo* dataInfo)
{
    return buildMovementBone(BinaryFields(loader, node), dataInfo);
}

FrameData* DataReaderHelper::decodeFrame(StudioLoader* loader, stExpStudioNode* node, _DataInfo* dataInfo)
{
    return buildFrame(BinaryFields(loader, node), dataInfo);
}

TextureData* DataReaderHelper::decodeTexture(StudioLoader* loader, stExpStudioNode* node)
{
    return buildTexture(BinaryFields(loader, node));
}

// Reads the vertices of the first "vertex" child and ignores any further one. The contour is
// returned in every case, without vertices if there is no such child.
ContourData* DataReaderHelper::decodeContour(StudioLoader* loader, stExpStudioNode* node)
{
    auto* contour = new ContourData();
    const Children children = childrenOf(loader, node);
    for (int i = 0; i < children.count; ++i) {
        stExpStudioNode* child = children.at(i);
        if (!sameKey(child->GetName(loader), "vertex"))
            continue;
        const Children vertices = childrenOf(loader, child);
        // Backwards like the JSON decoder, so both formats give the same order of vertices.
        for (int j = vertices.count - 1; j >= 0; --j) {
            // The coordinates are taken by position, x before y. A vertex with fewer than two is
            // left out, so the contour may have fewer vertices than the file lists.
            const Children coordinates = childrenOf(loader, vertices.at(j));
            if (coordinates.count < 2)
                continue;
            mica::Vec2 vertex(toFloat(coordinates.at(0)->GetValue(loader)),
                              toFloat(coordinates.at(1)->GetValue(loader)));
            contour->addVertex(vertex);
        }
        break;
    }
    return contour;
}

} // namespace studio
