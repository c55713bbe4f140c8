#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace mica {

/**
 * @brief The optional desktop window of the Linux host (SDL2): it shows each presented frame and
 * feeds the mouse (as one touch), typed text, Backspace and window focus and minimising (as the
 * life-cycle calls) through the injection API. Only opened when a display is present and a window
 * was asked for. Move-only in spirit: not copyable; the destructor closes the window.
 */
class HostWindow {
public:
    HostWindow() = default;
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    ~HostWindow();

    /// Whether the environment names an X11 or Wayland display.
    static bool displayAvailable();

    /// Opens a window of the frame's size in pixels; false (one log line) when SDL cannot.
    [[nodiscard]] bool open(const std::string& title, int width, int height);
    bool isOpen() const { return m_window != nullptr; }
    void close();

    /// Handles pending window events; false once the window was asked to close.
    bool pumpEvents();
    /// Shows RGBA8 pixels (rows top first) of the window's size. The window's renderer has a GL
    /// context of its own: afterwards no context is current, and the caller makes its own current
    /// again before drawing.
    void present(const std::vector<uint8_t>& pixels, int width, int height);

private:
    SDL_Window* m_window{nullptr};
    SDL_Renderer* m_renderer{nullptr};
    SDL_Texture* m_texture{nullptr};
    bool m_videoStarted{false};
    int m_width{0};
    int m_height{0};
    bool m_mouseDown{false};
    int m_lastX{0};
    int m_lastY{0};
    bool m_textInput{false};
};

} // namespace mica
