#pragma once

#include <string>
#include <vector>

namespace mica::sdk {

/// A modal alert with one button.
struct Alert {
    std::string title;
    std::string message;
    std::string button;
};

/// Local stand-in for the platform's alert view: logs the alert and keeps it for inspection.
class AlertView {
public:
    static void show(const Alert& alert);
    /// The alerts shown since the last reset.
    static const std::vector<Alert>& shown();
    static void reset();
};

} // namespace mica::sdk
