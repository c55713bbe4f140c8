#pragma once

#include "core/base/Types.h"

namespace mica {

class Texture2D;

/// Objects drawn with a blend function that callers may change.
class BlendProtocol {
public:
    virtual ~BlendProtocol() = default;
    virtual void setBlendFunc(const BlendFunc& blendFunc) = 0;
    virtual const BlendFunc& getBlendFunc() const = 0;
};

/// Nodes that draw with one texture and a blend function.
class TextureProtocol : public BlendProtocol {
public:
    virtual Texture2D* getTexture() const = 0;
    virtual void setTexture(Texture2D* texture) = 0;
};

} // namespace mica
