#pragma once

namespace mica {

/// Objects that can make a new copy of themselves (actions, point arrays, animations ...).
class Clonable {
public:
    virtual ~Clonable() = default;
    /// A new copy; what the caller owns of it is stated by each implementation.
    virtual Clonable* clone() const = 0;
};

} // namespace mica
