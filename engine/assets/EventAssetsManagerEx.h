/*
 * Carries one update step from the manager to its listeners. The event name picks the listeners,
 * the code says which step it was, and the other values give its details. Values are set once in
 * the constructor and then only read; those a step has no use for keep their defaults, zero or an
 * empty string.
 */
#pragma once

#include <cstdint>
#include <string>

#include "core/event/EventCustom.h"

namespace mica::extension {

class AssetsManagerEx;

/// One step of a manifest-driven update, raised under the manager's event name.
class EventAssetsManagerEx : public EventCustom {
public:
    enum class EventCode : int32_t {
        ERROR_NO_LOCAL_MANIFEST = 0,
        ERROR_DOWNLOAD_MANIFEST = 1,
        ERROR_PARSE_MANIFEST = 2,
        NEW_VERSION_FOUND = 3,
        ALREADY_UP_TO_DATE = 4,
        UPDATE_PROGRESSION = 5,
        ASSET_UPDATED = 6,
        ERROR_UPDATING = 7,
        UPDATE_FINISHED = 8,
        UPDATE_FAILED = 9,
        ERROR_DECOMPRESS = 10,
    };

    EventAssetsManagerEx(const std::string& eventName, AssetsManagerEx* manager, EventCode code, float percent = 0,
                         float percentByFile = 0, const std::string& assetId = "", const std::string& message = "",
                         int curleCode = 0, int curlmCode = 0);

    EventCode getEventCode() const { return m_code; }
    AssetsManagerEx* getAssetsManagerEx() const { return m_manager; }
    const std::string& getMessage() const { return m_message; }
    const std::string& getAssetId() const { return m_assetId; }
    int getCURLECode() const { return m_curle_code; }
    int getCURLMCode() const { return m_curlm_code; }
    float getPercent() const { return m_percent; }
    float getPercentByFile() const { return m_percentByFile; }

private:
    EventCode m_code;
    // Plain pointer: the event neither retains nor releases the manager, so it must not be used
    // once the manager is gone.
    AssetsManagerEx* m_manager;
    std::string m_message;
    std::string m_assetId;
    int m_curle_code;
    int m_curlm_code;
    float m_percent;
    float m_percentByFile;
};

} // namespace mica::extension
