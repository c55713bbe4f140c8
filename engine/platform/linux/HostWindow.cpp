#include "platform/linux/HostWindow.h"

#include <SDL.h>

#include <cstdlib>
#include <iterator>
#include <mutex>

#include "core/base/LibraryLoader.h"
#include "core/base/Log.h"
#include "platform/linux/Device.h"
#include "platform/linux/Injection.h"

namespace mica {
namespace {

// The mouse stands for one finger; any fixed id will do.
constexpr intptr_t kMouseTouchId = 1;

// SDL is opened with the first window rather than linked: it and the sound, bus and display
// libraries it pulls in cost a headless run resident memory for nothing.
#define MICA_SDL_FUNCTIONS(X) \
    X(SDL_CreateRenderer) \
    X(SDL_CreateTexture) \
    X(SDL_CreateWindow) \
    X(SDL_DestroyRenderer) \
    X(SDL_DestroyTexture) \
    X(SDL_DestroyWindow) \
    X(SDL_DisableScreenSaver) \
    X(SDL_EnableScreenSaver) \
    X(SDL_GL_MakeCurrent) \
    X(SDL_GL_SetAttribute) \
    X(SDL_GetClipboardText) \
    X(SDL_GetError) \
    X(SDL_HasClipboardText) \
    X(SDL_InitSubSystem) \
    X(SDL_PollEvent) \
    X(SDL_Quit) \
    X(SDL_QuitSubSystem) \
    X(SDL_RenderClear) \
    X(SDL_RenderCopy) \
    X(SDL_RenderPresent) \
    X(SDL_SetHint) \
    X(SDL_StartTextInput) \
    X(SDL_StopTextInput) \
    X(SDL_UpdateTexture) \
    X(SDL_WasInit) \
    X(SDL_free)

struct Sdl {
#define MICA_SDL_POINTER(name) decltype(&::name) name{};
    MICA_SDL_FUNCTIONS(MICA_SDL_POINTER)
#undef MICA_SDL_POINTER
};

Sdl g_sdlTable;
const Sdl* g_sdl = nullptr;

/// Loads SDL on the first call; null, after one log line, when it is missing.
const Sdl* loadSdl()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const char* const sonames[] = {"libSDL2-2.0.so.0"};
        Sdl table;
        const LibraryFunction functions[] = {
#define MICA_SDL_SLOT(name) {0, #name, &table.name},
            MICA_SDL_FUNCTIONS(MICA_SDL_SLOT)
#undef MICA_SDL_SLOT
        };
        if (!loadLibraryFunctions("HostWindow", "SDL", sonames, 1, functions, std::size(functions)))
            return;
        g_sdlTable = table;
        g_sdl = &g_sdlTable;
    });
    return g_sdl;
}

/// Only where a window was opened, which means SDL is loaded.
const Sdl& sdl() { return *g_sdl; }

/// Caret keys, forward delete and paste for the text field being edited.
void editingKey(const SDL_Keysym& key)
{
    switch (key.sym) {
    case SDLK_LEFT: Injection::editKey(HostTextField::Key::Left); break;
    case SDLK_RIGHT: Injection::editKey(HostTextField::Key::Right); break;
    case SDLK_HOME: Injection::editKey(HostTextField::Key::Home); break;
    case SDLK_END: Injection::editKey(HostTextField::Key::End); break;
    case SDLK_DELETE: Injection::editKey(HostTextField::Key::DeleteForward); break;
    case SDLK_v:
    case SDLK_PASTE:
        if ((key.sym == SDLK_PASTE || (key.mod & KMOD_CTRL) != 0) && sdl().SDL_HasClipboardText()) {
            if (char* text = sdl().SDL_GetClipboardText()) {
                Injection::paste(text);
                sdl().SDL_free(text);
            }
        }
        break;
    default: break;
    }
}

} // namespace

HostWindow::~HostWindow() { close(); }

bool HostWindow::displayAvailable()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

bool HostWindow::open(const std::string& title, int width, int height)
{
    close();
    if (!loadSdl())
        return false;
    // The frames are drawn with EGL and GLES 2: the window's renderer uses the same API, as a GLX
    // context cannot be made current on a thread that holds an EGL one.
    sdl().SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    sdl().SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengles2");
    // Without a Wayland display SDL's Wayland probe can only fail, and the client library it loads
    // for that keeps a block past its unloading; SDL_VIDEODRIVER still chooses when it is set.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!wayland || !*wayland)
        sdl().SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        log("HostWindow: cannot start SDL video: %s", sdl().SDL_GetError());
        return false;
    }
    m_videoStarted = true;
    sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    m_window = sdl().SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                SDL_WINDOW_OPENGL);
    if (m_window)
        m_renderer = sdl().SDL_CreateRenderer(m_window, -1, SDL_RENDERER_ACCELERATED);
    if (m_renderer)
        m_texture = sdl().SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, width, height);
    // The renderer leaves its context current; the game's is made current again before each frame.
    sdl().SDL_GL_MakeCurrent(m_window, nullptr);
    if (!m_texture) {
        log("HostWindow: cannot open a %dx%d window: %s", width, height, sdl().SDL_GetError());
        close();
        return false;
    }
    m_width = width;
    m_height = height;
    return true;
}

void HostWindow::close()
{
    if (m_texture)
        sdl().SDL_DestroyTexture(m_texture);
    if (m_renderer)
        sdl().SDL_DestroyRenderer(m_renderer);
    if (m_window)
        sdl().SDL_DestroyWindow(m_window);
    if (m_videoStarted) {
        sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (sdl().SDL_WasInit(0) == 0)
            sdl().SDL_Quit();
        m_videoStarted = false;
    }
    m_texture = nullptr;
    m_renderer = nullptr;
    m_window = nullptr;
}

bool HostWindow::pumpEvents()
{
    if (!m_window)
        return false;
    HostView* view = Injection::view();
    const float scale = view ? view->getContentScaleFactor() : 1.0f;
    auto touch = [this, scale](int x, int y) {
        m_lastX = x;
        m_lastY = y;
        return std::vector<HostView::TouchPoint>{{kMouseTouchId, static_cast<float>(x) / scale,
                                                  static_cast<float>(y) / scale}};
    };
    // Text input follows the view's responder state, as the on-screen keyboard does.
    const bool wantText = view && view->isFirstResponder();
    if (wantText != m_textInput) {
        wantText ? sdl().SDL_StartTextInput() : sdl().SDL_StopTextInput();
        m_textInput = wantText;
    }
    if (Device::isKeepScreenOn())
        sdl().SDL_DisableScreenSaver();
    else
        sdl().SDL_EnableScreenSaver();

    SDL_Event event;
    bool keepOpen = true;
    while (sdl().SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT:
            keepOpen = false;
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT && !m_mouseDown) {
                m_mouseDown = true;
                Injection::touchesBegan(touch(event.button.x, event.button.y));
            }
            break;
        case SDL_MOUSEMOTION:
            if (m_mouseDown)
                Injection::touchesMoved(touch(event.motion.x, event.motion.y));
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT && m_mouseDown) {
                m_mouseDown = false;
                Injection::touchesEnded(touch(event.button.x, event.button.y));
            }
            break;
        case SDL_TEXTEDITING:
            Injection::setMarkedText(event.edit.text);
            break;
        case SDL_TEXTINPUT:
            Injection::insertText(event.text.text);
            break;
        case SDL_KEYDOWN:
            if (m_textInput && event.key.keysym.sym == SDLK_BACKSPACE)
                Injection::deleteBackward();
            // The return key ends the edit, as the on-screen keyboard's does.
            if (m_textInput && (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER))
                Injection::insertText("\n");
            if (m_textInput)
                editingKey(event.key.keysym);
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
            case SDL_WINDOWEVENT_FOCUS_LOST:
                if (m_mouseDown) {
                    m_mouseDown = false;
                    Injection::touchesCancelled(touch(m_lastX, m_lastY));
                }
                Injection::resignActive();
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                Injection::becomeActive();
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
                Injection::enterBackground();
                break;
            case SDL_WINDOWEVENT_RESTORED:
                Injection::enterForeground();
                break;
            default:
                break;
            }
            break;
        default:
            break;
        }
    }
    return keepOpen;
}

void HostWindow::present(const std::vector<uint8_t>& pixels, int width, int height)
{
    if (!m_texture || width != m_width || height != m_height
        || pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u)
        return;
    // The game's context was made current behind SDL's back: SDL forgets its own, so that the
    // renderer makes it current again instead of drawing into the game's.
    sdl().SDL_GL_MakeCurrent(m_window, nullptr);
    sdl().SDL_UpdateTexture(m_texture, nullptr, pixels.data(), width * 4);
    sdl().SDL_RenderClear(m_renderer);
    sdl().SDL_RenderCopy(m_renderer, m_texture, nullptr, nullptr);
    sdl().SDL_RenderPresent(m_renderer);
    sdl().SDL_GL_MakeCurrent(m_window, nullptr);
}

} // namespace mica
