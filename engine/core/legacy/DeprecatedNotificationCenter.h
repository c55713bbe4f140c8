#pragma once

#include <string>

#include "core/base/Ref.h"

namespace mica {

class __Array;

/// One observer of the older notification centre: a notification name and its script handler.
class __NotificationObserver : public Ref {
public:
    __NotificationObserver(std::string name, int handler) : m_name(std::move(name)), m_handler(handler) {}
    const std::string& getName() const { return m_name; }
    int getHandler() const { return m_handler; }

private:
    std::string m_name;
    int m_handler{0};
};

/**
 * @brief What remains of the older notification centre: the observers that scripts registered by
 * notification name, for the script engine to find the handler of a notification.
 */
class __NotificationCenter : public Ref {
public:
    static __NotificationCenter* getInstance();
    static void destroyInstance();

    ~__NotificationCenter() override;

    /// Adds an observer of name with its script handler id (nothing for an empty name or id 0).
    void addScriptObserver(const std::string& name, int handler);
    /// The handler id of the first observer registered under name (exact match); 0 when name is
    /// empty or none matches.
    int getObserverHandlerByName(const std::string& name);

private:
    __NotificationCenter() = default;
    __Array* m_observers{nullptr};
};

} // namespace mica
