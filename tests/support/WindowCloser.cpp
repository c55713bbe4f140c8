// Closes a window the way a desktop's close button does, for tests of a program's window mode:
//
//     mica_window_closer FILE MARKER TITLE
//
// waits (60 s at most) until FILE holds MARKER, then sends the top-level window named TITLE on
// $DISPLAY the window manager's close request (WM_DELETE_WINDOW). Exit code 0 once sent, 1 when
// the marker, the display or the window never came.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

constexpr auto kPatience = std::chrono::seconds(60);
constexpr auto kPollInterval = std::chrono::milliseconds(50);

bool fileHolds(const char* path, const char* marker)
{
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find(marker) != std::string::npos;
}

Window findWindow(Display* display, Window parent, const char* title)
{
    Window root = 0, ignored = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &ignored, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (std::strcmp(name, title) == 0)
                found = children[i];
            XFree(name);
        }
        if (!found)
            found = findWindow(display, children[i], title);
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FILE MARKER TITLE\n", argv[0]);
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!fileHolds(argv[1], argv[2])) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "window closer: \"%s\" never appeared in %s\n", argv[2], argv[1]);
            return 1;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "window closer: no display\n");
        return 1;
    }
    Window window = 0;
    while (!(window = findWindow(display, DefaultRootWindow(display), argv[3]))) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "window closer: no window named \"%s\"\n", argv[3]);
            XCloseDisplay(display);
            return 1;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    std::printf("window closer: asked \"%s\" to close\n", argv[3]);
    return 0;
}
