/*
 * Builds the event from its arguments: the event name goes to the EventCustom base, which
 * listeners are matched on, and the rest is stored unchanged for the getters to read.
 */
#include "assets/EventAssetsManagerEx.h"

namespace mica::extension {

EventAssetsManagerEx::EventAssetsManagerEx(const std::string& eventName, AssetsManagerEx* manager, EventCode code,
                                           float percent, float percentByFile, const std::string& assetId,
                                           const std::string& message, int curleCode, int curlmCode)
    : EventCustom(eventName)
    , m_code(code)
    , m_manager(manager)
    , m_message(message)
    , m_assetId(assetId)
    , m_curle_code(curleCode)
    , m_curlm_code(curlmCode)
    , m_percent(percent)
    , m_percentByFile(percentByFile)
{
}

} // namespace mica::extension
