// Arbitrary URLs handed to the game by the system: the messaging app's callback URL and the text
// kept of any URL for log lines.
#include <cstdint>
#include <string>

#include "platform/linux/UrlText.h"
#include "sdk/MessagingService.h"

namespace {

class Delegate : public mica::sdk::MessagingDelegate {
public:
    void onReq(const mica::sdk::MessagingRequest& request) override { (void)request.type.size(); }
    void onResp(const mica::sdk::MessagingResponse& response) override { (void)response.errStr.size(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = mica::sdk::MessagingService::registerApp("wx1234");
    (void)registered;
    const std::string url(reinterpret_cast<const char*>(data), size);
    Delegate delegate;
    mica::sdk::MessagingService::handleOpenURL(url, &delegate);
    (void)mica::UrlText::hasScheme(url);
    (void)mica::UrlText::schemeAndHost(url).size();
    return 0;
}
