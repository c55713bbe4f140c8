#pragma once

#include <string>
#include <vector>

namespace mica::sdk {

/// A request the messaging app sent to the game.
struct MessagingRequest {
    std::string type;
};

/// The messaging app's answer to a send request: 0 success, -2 cancelled by the user, other
/// values failures with an optional error text.
struct MessagingResponse {
    /// False for the other kinds of response the messaging app sends (login, payment...).
    bool isSendMessageResponse{true};
    int errCode{0};
    std::string errStr;
};

/// Receives what the messaging app reports when it returns to the game.
class MessagingDelegate {
public:
    virtual ~MessagingDelegate() = default;
    virtual void onReq(const MessagingRequest& request) = 0;
    virtual void onResp(const MessagingResponse& response) = 0;
};

/// A web-page message to share: title, description, thumbnail image file and page address.
struct WebPageMessage {
    std::string title;
    std::string description;
    std::string thumbnailFile;
    std::string pageUrl;
    int scene{0};
};

/**
 * @brief Local stand-in for the messaging service's client package. It never contacts a service:
 * it logs what the package would do and answers as it would. The app id is a setting
 * ("messaging.app_id") and is never logged.
 *
 * The messaging app returns to the game through a callback URL whose scheme is the app id:
 * "<app id>://resp?errCode=N&errStr=TEXT" reports a response, "<app id>://req?type=TEXT" a request.
 * A URL whose scheme is not the registered app id is refused, as the package does.
 */
class MessagingService {
public:
    static bool registerApp(const std::string& appId);
    static bool isRegistered();
    /// Test seam: forgets the registration.
    static void reset();

    /// No messaging app on this platform unless a test says otherwise.
    static bool isAppInstalled();
    static bool isApiSupported();
    /// Test seams: an installed app, one too old for the API.
    static void setAppInstalled(bool installed);
    static void setApiSupported(bool supported);

    /// Logs the message it would send and keeps it; true while registered.
    static bool sendRequest(const WebPageMessage& message);
    /// The messages sent since the last reset.
    static const std::vector<WebPageMessage>& sentMessages();

    /// Parses a callback URL and calls the delegate; false when the URL is not this app's.
    static bool handleOpenURL(const std::string& url, MessagingDelegate* delegate);
};

} // namespace mica::sdk
