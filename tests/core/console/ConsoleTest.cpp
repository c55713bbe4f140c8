// The debug console over a loopback socket: prompt, help layout, command replies, uploads,
// simulated touches, log forwarding and clients that go away.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/base/Log.h"
#include "core/base/Version.h"
#include "core/console/Console.h"
#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "core/frame/Scheduler.h"
#include "core/image/Image.h"
#include "platform/linux/FileUtilsLinux.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "support/GLTestContext.h"
#include "support/RunningSceneFixture.h"
#include "support/TempDir.h"

namespace mica::test {
namespace {

using namespace std::chrono_literals;

// Greets a new connection and ends a reply, so readUntil can use it as the mark where an answer
// stops.
const std::string kPrompt = "> ";
// The console sends the terminating zero byte as part of this text. It is appended on its own
// because a string built from a literal stops at the first zero.
const std::string kUnknown = std::string("Unknown command. Type 'help' for options\n") + '\0';

// Records the touches the console simulates.
class TouchView : public GLView {
public:
    // The list belongs to the test and must outlive the view, which keeps only the pointer.
    explicit TouchView(std::vector<std::string>* touches) : m_touches(touches) { setFrameSize(480, 320); }
    void end() override { release(); }
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override {}
    void setIMEKeyboardState(bool) override {}
    void handleTouchesBegin(int num, intptr_t ids[], float xs[], float ys[]) override { record("begin", num, ids, xs, ys); }
    void handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[]) override { record("move", num, ids, xs, ys); }
    void handleTouchesEnd(int num, intptr_t ids[], float xs[], float ys[]) override { record("end", num, ids, xs, ys); }

    std::vector<intptr_t> ids;

private:
    // Writes one line per touch, such as "move 1 0.5"; %g drops trailing zeros, so whole
    // coordinates appear as "10". The assertion leaves only this function, so a call with another
    // number of touches fails the test and records nothing.
    void record(const char* phase, int num, intptr_t id[], float xs[], float ys[])
    {
        ASSERT_EQ(num, 1);
        ids.push_back(id[0]);
        char text[64];
        snprintf(text, sizeof(text), "%s %g %g", phase, xs[0], ys[0]);
        m_touches->push_back(text);
    }
    std::vector<std::string>* m_touches;
};

// Opens a listening socket on the loopback address and stores its port in `port`. On failure it
// returns -1, closes the socket and leaves `port` as it was.
int listeningSocket(int& port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    socklen_t length = sizeof(address);
    // The address was bound with port 0, which lets the system pick a free one; only now can the
    // chosen number be read back. Tests running side by side therefore do not fight over a fixed
    // port.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Runs a console inside the running scene, with real client sockets on the same thread that drives
// the scheduler. Since that thread is also the one that runs the console's posted work, a test
// must read through readUntil, which keeps the scheduler going, rather than block on a socket.
class ConsoleTest : public RunningSceneFixture {
protected:
    void SetUp() override
    {
        RunningSceneFixture::SetUp();
        ASSERT_TRUE(folder.valid());
        // Uploads are written below this folder, so the tests touch nothing outside their
        // temporary directory. The tear-down sets the path back for the tests that follow.
        FileUtilsLinux::setWritableFolder(folder.path().string() + "/");
        console = new Console();
        console->setScheduler(director->getScheduler());
        const int fd = listeningSocket(port);
        ASSERT_GE(fd, 0);
        // From here the console has the listening socket; the fixture neither keeps nor closes the
        // descriptor.
        ASSERT_TRUE(console->listenOnFileDescriptor(fd));
    }
    void TearDown() override
    {
        // A descriptor listed here must still be open. A test that closes one itself has to take
        // it off the list, or the number would be closed twice, perhaps after another socket has
        // been given it.
        for (int fd : clients)
            close(fd);
        // The console was given the director's scheduler, so it goes before the base tear-down.
        console->release();
        FileUtilsLinux::setWritableFolder("");
        RunningSceneFixture::TearDown();
    }

    // Connects and also reads the greeting prompt, so the next read on this descriptor starts with
    // the reply to the first command. The descriptor is listed for closing in the tear-down.
    int connectClient()
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        clients.push_back(fd);
        EXPECT_EQ(readUntil(fd, kPrompt), kPrompt);
        return fd;
    }

    /// Reads up to and including the first suffix (or until the peer closes, or 10 s pass),
    /// running the main-thread work the console posts meanwhile. What follows stays for the next read.
    std::string readUntil(int fd, const std::string& suffix, bool* closed = nullptr)
    {
        // One recv may bring more than the caller asked for, so the surplus is kept per
        // descriptor. With "a> b> " received and "> " as suffix, this call returns "a> " and the
        // next one finds "b> " already here.
        std::string& received = pending[fd];
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            // The search comes before any receiving: text left by an earlier call may hold the
            // answer, and waiting for new bytes would then run into the deadline.
            const std::size_t at = received.find(suffix);
            if (at != std::string::npos) {
                std::string out = received.substr(0, at + suffix.size());
                received.erase(0, at + suffix.size());
                return out;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            // Runs what the console has posted to the main thread. Without it, replies built
            // there, such as the fps status, would never be sent.
            director->getScheduler()->update(0);
            pollfd entry{fd, POLLIN, 0};
            // The wait is only 5 ms so that the scheduler and the deadline get their turn while
            // the socket is quiet.
            if (poll(&entry, 1, 5) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
            // Zero means the peer closed and a negative value an error; both end the read with
            // what has come so far. `closed` is only ever set to true, so the caller must start it
            // at false.
            if (n <= 0) {
                if (closed)
                    *closed = true;
                std::string out;
                out.swap(received);
                return out;
            }
            received.append(buffer, static_cast<std::size_t>(n));
        }
        // The partial text is returned and dropped from the store, so a timed-out reply does not
        // leak into the next read.
        ADD_FAILURE() << "timed out waiting for '" << suffix << "', got '" << received << "'";
        std::string out;
        out.swap(received);
        return out;
    }

    // The text must go out in a single send. The assertion returns from this helper only; the
    // calling test goes on with the failure noted.
    static void sendRaw(int fd, const std::string& text) { ASSERT_EQ(send(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size())); }

    /// Sends a line and returns everything up to (not including) the prompt that ends the reply.
    std::string command(int fd, const std::string& line)
    {
        sendRaw(fd, line);
        const std::string reply = readUntil(fd, kPrompt);
        // Cuts the two characters of the prompt. The size check covers a closed connection or a
        // timeout, where the reply may be shorter and the unsigned subtraction would wrap around.
        return reply.substr(0, reply.size() >= 2 ? reply.size() - 2 : 0);
    }

    // A member is destroyed after TearDown has run, so the directory outlives the console that
    // writes into it.
    TempDir folder{"mica-console"};
    Console* console{nullptr};
    int port{0};
    std::vector<int> clients;
    std::map<int, std::string> pending;
};

TEST_F(ConsoleTest, HelpListsCommandsInNameOrderWithAlignedHelp)
{
    const int fd = connectClient();
    const std::string reply = command(fd, "help\n");
    const std::string expected =
        std::string("\nAvailable commands:\n") + '\0' +
        "\tconfig\t\t\tPrint the Configuration object\n"
        "\tdebugmsg\t\tWhether or not to forward the debug messages on the console. Args: [on | off]\n"
        "\tdirector\t\tdirector commands, type -h or [director help] to list supported directives\n"
        "\texit\t\t\tClose connection to the console\n"
        "\tfileutils\t\tFlush or print the FileUtils info. Args: [flush | ] \n"
        "\tfps\t\t\tTurn on / off the FPS. Args: [on | off] \n"
        "\thelp\t\t\tPrint this message\n"
        "\tprojection\t\tChange or print the current projection. Args: [2d | 3d]\n"
        "\tresolution\t\tChange or print the window resolution. Args: [width height resolution_policy | ]\n"
        "\tscenegraph\t\tPrint the scene graph\n"
        "\ttexture\t\t\tFlush or print the TextureCache info. Args: [flush | ] \n"
        "\ttouch\t\t\tsimulate touch event via console, type -h or [touch help] to list supported directives\n"
        "\tupload\t\t\tupload file. Args: [filename base64_encoded_data]\n"
        "\tversion\t\t\tprint version string \n";
    EXPECT_EQ(reply, expected);

    // An added command takes its place in name order; a name of 24 bytes or more gets no tab.
    console->addCommand({"averyveryverylongnamexyz", "long", [](int, const std::string&) {}});
    const std::string header = std::string("\nAvailable commands:\n") + '\0';
    // rfind with position 0 can match only at the very start, so this tests a prefix: the new
    // command has to be the first entry, ahead of "config".
    EXPECT_EQ(command(fd, "help\n").rfind(header + "\taveryveryverylongnamexyzlong\n\tconfig\t\t\t", 0), 0u);
}

TEST_F(ConsoleTest, CommandReplies)
{
    const int fd = connectClient();
    struct Case {
        const char* line;
        std::string reply;
    };
    // The cases share one connection and run in order. "debugmsg x" reports "on" only because the
    // case before it switched forwarding on, and "fps  on" stands last because its posted status
    // would otherwise end up in the reply of the next case.
    const Case cases[] = {
        {"version\n", std::string(micaVersion()) + "\n"},
        {"debugmsg\n", "Debug message is: off\n"},
        {"debugmsg on\n", ""},
        {"debugmsg x\n", "Debug message is: on\n"},
        {"debugmsg off\n", ""},
        {"texture x\n", "Unsupported argument: 'x'. Supported arguments: 'flush' or nothing"},
        {"fileutils x\n", "Unsupported argument: 'x'. Supported arguments: 'flush' or nothing"},
        {"projection 4d\n", "Unsupported argument: '4d'. Supported arguments: '2d' or '3d'\n"},
        {"director -h\n",
         "available director directives:\n\tpause, pause all scheduled timers, the draw rate will be 4 FPS to reduce "
         "CPU consumption\n\tend, exit this app.\n\tresume, resume all scheduled timers\n\tstop, Stops the animation. "
         "Nothing will be drawn.\n\tstart, Restart the animation again, Call this function only if [director stop] "
         "was called earlier\n"},
        {"director bogus\n", ""},
        {"touch help\n",
         "available touch directives:\n\ttap x y: simulate touch tap at (x,y)\n\tswipe x1 y1 x2 y2: simulate touch "
         "swipe from (x1,y1) to (x2,y2).\n"},
        {"touch tap 10\n", "touch: invalid arguments.\n"},
        {"touch tap 10 x\n", "touch: invalid arguments.\n"},
        {"touch swipe 1 2 3\n", "touch: invalid arguments.\n"},
        {"touch poke 1 2\n", ""},
        {"nosuch\n", kUnknown},
        {"\n", kUnknown},
        {"\r\n", ""},
        {"upload\n", std::string("upload: invalid args! Type 'help' for options\n") + '\0'},
        {"fps  on\n", ""}, // " on" is not "on": a status, posted, which brings its own prompt
    };
    for (const Case& c : cases)
        EXPECT_EQ(command(fd, c.line), c.reply) << c.line;
    // The fps status arrives from the main thread after the prompt of its command.
    EXPECT_EQ(readUntil(fd, kPrompt), "FPS is: off\n> ");
}

// Each of these commands answers with a prompt at once and posts its work. A command that prints a
// status sends it later with a second prompt, so it needs a command call and then a readUntil; a
// command that only acts needs the first alone.
TEST_F(ConsoleTest, MainThreadCommandsActOnTheDirector)
{
    const int fd = connectClient();
    EXPECT_EQ(command(fd, "fps on\n"), "");
    EXPECT_EQ(command(fd, "fps\n"), "");
    // Posted work runs in the order it was posted, so by the time this status arrives "fps on" has
    // been carried out too, and the director can be asked directly.
    EXPECT_EQ(readUntil(fd, kPrompt), "FPS is: on\n> ");
    EXPECT_TRUE(director->isDisplayStats());

    EXPECT_EQ(command(fd, "projection 2d\n"), "");
    EXPECT_EQ(command(fd, "projection\n"), "");
    EXPECT_EQ(readUntil(fd, kPrompt), "Current projection: 2d\n> ");
    EXPECT_EQ(director->getProjection(), Director::Projection::_2D);

    EXPECT_EQ(command(fd, "director pause\n"), "");
    EXPECT_EQ(command(fd, "scenegraph\n"), "");
    // The scene and its children (its default camera among them), one level deep.
    std::string graph = "\n " + scene->getDescription() + "\n";
    for (Node* child : scene->getChildren())
        graph += "- " + child->getDescription() + "\n";
    // The total is the scene itself plus its direct children, which is right only as long as those
    // children have none of their own.
    EXPECT_EQ(readUntil(fd, kPrompt),
              graph + "Total Nodes: " + std::to_string(1 + scene->getChildrenCount()) + "\n> ");
    // Pausing prints nothing to wait for; the scene graph report, posted after it, is the sign
    // that it has been done.
    EXPECT_TRUE(director->isPaused());

    EXPECT_EQ(command(fd, "fileutils\n"), "");
    const std::string report = readUntil(fd, kPrompt);
    EXPECT_EQ(report.rfind("\nSearch Paths:\n", 0), 0u) << report;
    EXPECT_NE(report.find("\nWriteble Path:\n" + folder.path().string()), std::string::npos) << report;

    // The report is built on the main thread; a flush there empties the cache first.
    glTestContext();
    Configuration::getInstance()->gatherGPUInfo();
    auto* image = new Image();
    // 4 x 4 pixels of 4 bytes make 64 bytes, which the report rounds down to 0 KB.
    const unsigned char pixels[4 * 4 * 4] = {};
    ASSERT_TRUE(image->initWithRawData(pixels, sizeof(pixels), 4, 4, 8));
    Texture2D* texture = director->getTextureCache()->addImage(image, "/console/texture.png");
    image->release();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(command(fd, "texture\n"), "");
    // Each line holds "=> ": read up to the end of the total line.
    const std::string textures = readUntil(fd, "MB)\n> ");
    // The text is checked in two pieces, before and after the reference count, so the test does
    // not depend on how many holders the texture has.
    EXPECT_EQ(textures.rfind("\"/console/texture.png\" rc=", 0), 0u) << textures;
    EXPECT_NE(textures.find("4 x 4 @ 32 bpp => 0 KB\nTextureCache dumpDebugInfo: 1 textures, for 0 KB (0.00 MB)\n> "),
              std::string::npos)
        << textures;
    // A flush sends no status, so its effect is read from the next report, which must list no
    // textures.
    EXPECT_EQ(command(fd, "texture flush\n"), "");
    EXPECT_EQ(command(fd, "texture\n"), "");
    EXPECT_EQ(readUntil(fd, "MB)\n> "), "TextureCache dumpDebugInfo: 0 textures, for 0 KB (0.00 MB)\n> ");
}

TEST_F(ConsoleTest, SimulatedTouchesReachTheView)
{
    glTestContext();
    std::vector<std::string> touches;
    auto* view = new TouchView(&touches);
    director->setOpenGLView(view);
    // The director's reference keeps the view alive from here on, and the test goes on reading its
    // ids through the plain pointer.
    view->release();
    const int fd = connectClient();

    EXPECT_EQ(command(fd, "touch tap 10 20\n"), "");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The touches are run by the scheduler on this thread, so waiting means updating it again and
    // again; the deadline turns a lost touch into a failure instead of a hang.
    while (touches.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        director->getScheduler()->update(0);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(touches, (std::vector<std::string>{"begin 10 20", "end 10 20"}));
    // Begin and end must carry the same id, or the end would belong to a touch that never began.
    EXPECT_EQ(view->ids[0], view->ids[1]);

    touches.clear();
    view->ids.clear();
    EXPECT_EQ(command(fd, "touch swipe 0 0 100 50\n"), "");
    director->getScheduler()->update(0); // the console posted every step before its prompt
    // From (0,0) to (100,50) the swipe goes one unit in x and half a unit in y per step: one
    // begin, 99 moves and one end make 101 records.
    ASSERT_EQ(touches.size(), 101u);
    EXPECT_EQ(touches.front(), "begin 0 0");
    EXPECT_EQ(touches[1], "move 1 0.5");
    EXPECT_EQ(touches[99], "move 99 49.5");
    EXPECT_EQ(touches.back(), "end 100 50");
    for (intptr_t id : view->ids)
        EXPECT_EQ(id, view->ids[0]);
}

TEST_F(ConsoleTest, UploadWritesOnlyPlainNamesAndCompleteData)
{
    const int fd = connectClient();
    const std::string invalidName = std::string("upload: invalid file name!\n") + '\0';
    struct Case {
        const char* line;
        std::string reply;
    };
    // Only the first name is plain. The others hold a slash or a backslash, are one of the two dot
    // names, or are empty, which is what the two spaces in the last line produce.
    const Case cases[] = {
        {"upload a.txt QUJD\n", ""},
        {"upload ../x.txt QUJD\n", invalidName},
        {"upload dir\\x QUJD\n", invalidName},
        {"upload .. QUJD\n", invalidName},
        {"upload . QUJD\n", invalidName},
        {"upload  QUJD\n", invalidName},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(command(fd, c.line), c.reply) << c.line;
        // A refused upload leaves the rest of its line, which is then read as a command.
        if (!c.reply.empty()) {
            EXPECT_EQ(readUntil(fd, kPrompt), kUnknown + kPrompt) << c.line;
        }
    }
    std::ifstream in(folder.path() / "a.txt", std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "ABC");

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt"})); // no temp files, nothing outside

    // Data cut off by the client leaves nothing behind.
    const int other = connectClient();
    // No line end follows, so the upload is still open when the client stops sending.
    sendRaw(other, "upload cut.txt QUJDREVG");
    // Closes only the sending half: the console sees the end of the data, while this side can
    // still read and notice when the console closes.
    shutdown(other, SHUT_WR);
    bool closed = false;
    // This suffix is not expected to arrive, so the call reads until the console closes. Looking
    // for the file earlier could come before the console has dealt with the cut-off data.
    readUntil(other, "never", &closed);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "cut.txt"));
}

TEST_F(ConsoleTest, OverlongLinesUnknownCommandsAndDepartingClients)
{
    const int fd = connectClient();
    // 511 bytes make one line; the rest is read as the next one.
    EXPECT_EQ(command(fd, std::string(600, 'x') + "\n"), kUnknown);
    // 600 letters and the line end are 601 bytes: 511 form the first line and the remaining 90 the
    // second, so two unknown-command replies are due.
    EXPECT_EQ(readUntil(fd, kPrompt), kUnknown + kPrompt);
    EXPECT_EQ(command(fd, "version\n"), std::string(micaVersion()) + "\n");

    // A client that closes is dropped; the others are served as before.
    const int leaving = connectClient();
    close(leaving);
    // The client just closed is the last one connected. It leaves the list because the next
    // connection may get the same number, which the tear-down would then close twice.
    clients.erase(clients.end() - 1);
    const int exiting = connectClient();
    sendRaw(exiting, "exit\n");
    bool closed = false;
    // "exit" sends neither text nor a prompt, only the close, so the result is empty.
    EXPECT_EQ(readUntil(exiting, "never", &closed), "");
    EXPECT_TRUE(closed);
    EXPECT_EQ(command(fd, "version\n"), std::string(micaVersion()) + "\n");
}

TEST_F(ConsoleTest, ForwardsLogLinesToEveryClientWhileAskedTo)
{
    const int a = connectClient();
    const int b = connectClient();
    // Forwarding is still off. The exact comparisons below would fail on either client if this
    // line had been sent.
    mica::log("before forwarding");
    EXPECT_EQ(command(a, "debugmsg on\n"), "");
    // The join makes sure the line has been logged before the clients read, and the call comes
    // from a thread that is neither the main one nor the console's.
    std::thread([] { mica::log("from %s", "a thread"); }).join();
    EXPECT_EQ(readUntil(a, "from a thread\n"), "from a thread\n");
    EXPECT_EQ(readUntil(b, "from a thread\n"), "from a thread\n");
    EXPECT_EQ(command(a, "debugmsg off\n"), "");
}

TEST_F(ConsoleTest, ListenLifecycle)
{
    LogCapture capture;
    // Joins the captured lines anew at each call, so a check sees what has been logged up to that
    // moment.
    auto logged = [&capture] {
        std::string all;
        for (const std::string& line : capture.lines())
            all += line;
        return all;
    };
    // The console is already running, so the call is refused with the message about that, and the
    // running listener stays in place.
    EXPECT_FALSE(console->listenOnFileDescriptor(-1));
    EXPECT_NE(logged().find("Console already started. 'stop' it before calling 'listen' again"),
              std::string::npos);
    console->stop();
    EXPECT_FALSE(console->isRunning());

    // Same port again after a stop, this time through listenOnTCP on the loopback address.
    ASSERT_TRUE(console->listenOnTCP(port));
    EXPECT_NE(logged().find("Console: listening on  127.0.0.1 : " + std::to_string(port)), std::string::npos);
    const int fd = connectClient();
    EXPECT_EQ(command(fd, "version\n"), std::string(micaVersion()) + "\n");
    console->stop();
    console->stop(); // a second stop is harmless
}

} // namespace
} // namespace mica::test
