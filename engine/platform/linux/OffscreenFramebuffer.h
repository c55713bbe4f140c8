#pragma once

#include <GLES2/gl2.h>

namespace mica {

/**
 * @brief A framebuffer object with a colour and a depth(-stencil) renderbuffer: the drawable
 * surface of a view that has no window. Move-only; the GL names are deleted by the destructor,
 * which needs the context that made them to be current.
 */
class OffscreenFramebuffer {
public:
    OffscreenFramebuffer() = default;
    OffscreenFramebuffer(const OffscreenFramebuffer&) = delete;
    OffscreenFramebuffer& operator=(const OffscreenFramebuffer&) = delete;
    OffscreenFramebuffer(OffscreenFramebuffer&& other) noexcept;
    OffscreenFramebuffer& operator=(OffscreenFramebuffer&& other) noexcept;
    ~OffscreenFramebuffer();

    /// Builds the buffers in the current context and binds the framebuffer. False (and one log
    /// line) when the driver refuses the formats or the size.
    [[nodiscard]] bool create(int width, int height, GLenum colorFormat, GLenum depthFormat);
    void destroy();
    void bind() const;

    GLuint id() const { return m_framebuffer; }
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    GLuint m_framebuffer{0};
    GLuint m_colorBuffer{0};
    GLuint m_depthBuffer{0};
    int m_width{0};
    int m_height{0};
};

} // namespace mica
