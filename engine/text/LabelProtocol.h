#pragma once

#include <string>

namespace mica {

/// Nodes that show a text which callers can replace.
class LabelProtocol {
public:
    virtual ~LabelProtocol() = default;
    virtual void setString(const std::string& label) = 0;
    virtual const std::string& getString() const = 0;
};

} // namespace mica
