/*
 * Serves a line-based command console over TCP from one background thread. listenOnTCP binds a
 * socket and hands it to listenOnFileDescriptor, which starts loop; loop accepts clients, reads
 * their commands one at a time, runs the callbacks and sends out forwarded log lines. Callbacks
 * that need engine state post work to the main thread, which answers through the shared
 * ClientRegistry, so a reply to a client that has left is dropped. The loop thread alone opens and
 * closes client sockets. stop asks the loop to end and joins it.
 */
#include "core/console/Console.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <new>
#include <poll.h>
#include <random>
#include <set>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/Log.h"
#include "core/base/Settings.h"
#include "core/base/Utils.h"
#include "core/base/Version.h"
#include "core/files/FileUtils.h"
#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "core/frame/Scheduler.h"
#include "core/support/Base64.h"
#include "renderer/TextureCache.h"
#include "scene/Node.h"
#include "scene/Scene.h"

namespace mica {

// Sockets that are still open, so that work finishing on the main thread never writes to a
// descriptor that has been closed (and perhaps reused) in the meantime.
struct Console::ClientRegistry {
    // Held through the whole write, not just the lookup: closeClient takes the same mutex to close
    // a descriptor, so it cannot be closed halfway through a send.
    std::mutex mutex;
    std::set<int> live;

    void send(int fd, const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (live.count(fd))
            Console::sendText(fd, text);
    }
};

namespace {

constexpr int kBacklog = 50;
// Used by both the select in loop and the poll in readByte; it bounds how long an idle console
// takes to notice a stop request or a queued log line.
constexpr int kSelectTimeoutMs = 16;
// Longest text formatReply returns; its buffer has one byte more for the terminating zero.
constexpr std::size_t kMaxReplyLength = 16385;
constexpr std::size_t kMaxUploadNameLength = 511;
constexpr const char* kPrompt = "> ";

const char kUnknownCommand[] = "Unknown command. Type 'help' for options\n";
const char kUnknownError[] = "Unknown error!\n";
const char kUploadInvalidArgs[] = "upload: invalid args! Type 'help' for options\n";
const char kUploadInvalidName[] = "upload: invalid file name!\n";
const char kUploadCannotCreate[] = "can't create file!\n";
const char kTouchInvalid[] = "touch: invalid arguments.\n";
const char kTouchHelp[] = "available touch directives:\n"
                          "\ttap x y: simulate touch tap at (x,y)\n"
                          "\tswipe x1 y1 x2 y2: simulate touch swipe from (x1,y1) to (x2,y2).\n";
const char kDirectorHelp[] =
    "available director directives:\n"
    "\tpause, pause all scheduled timers, the draw rate will be 4 FPS to reduce CPU consumption\n"
    "\tend, exit this app.\n"
    "\tresume, resume all scheduled timers\n"
    "\tstop, Stops the animation. Nothing will be drawn.\n"
    "\tstart, Restart the animation again, Call this function only if [director stop] was called earlier\n";

/// A message sent with its terminating zero byte, as the console always did.
template <std::size_t N>
std::string withZero(const char (&text)[N])
{
    // N counts the literal's terminating zero, so the result is one byte longer than its text:
    // "ab" gives 3 bytes.
    return std::string(text, N);
}

// Formats like printf into a fixed buffer. A format error gives an empty string. The length cap
// applies to each call, not to a reply joined from several.
std::string formatReply(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatReply(const char* format, ...)
{
    char buffer[kMaxReplyLength + 1];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (n < 0)
        return {};
    // vsnprintf returns the length the full text would have had, which can exceed the buffer:
    // 20000 is cut to 16385.
    return std::string(buffer, std::min(static_cast<std::size_t>(n), kMaxReplyLength));
}

std::string trim(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    // The cast matters: isspace is undefined for negative values, which bytes above 127 become
    // where char is signed.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

// Splits at single blanks, not at runs of them: two blanks between a and b give "a", "" and "b". A
// blank at the very end adds no empty token, and empty text gives no tokens.
std::vector<std::string> splitBlanks(const std::string& text)
{
    std::vector<std::string> tokens;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t blank = text.find(' ', start);
        if (blank == std::string::npos) {
            tokens.push_back(text.substr(start));
            break;
        }
        tokens.push_back(text.substr(start, blank - start));
        start = blank + 1;
    }
    return tokens;
}

/// The whole token is a number: no leading white space, nothing left over.
bool isNumber(const std::string& text)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    // strtod stops at the first byte it cannot use, so "12x" leaves end on the x and is refused,
    // while "-3.5" leaves it on the terminating zero.
    return end && *end == '\0';
}

// Reads a decimal whole number. Text that is empty, has trailing characters or lies outside 32
// bits gives 0, the same as a real 0.
int toInt(const std::string& text)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || !end || *end != '\0' || value > INT32_MAX || value < INT32_MIN)
        return 0;
    return static_cast<int>(value);
}

bool isForbiddenNameByte(char c)
{
    // strchr also finds the terminating zero of its list, so a zero byte has to be ruled out by
    // hand; runUpload looks for it separately.
    return std::strchr(":/\\?%*<>\"|\r\n\t", c) != nullptr && c != '\0';
}

/// Touch ids are drawn per simulated gesture; time-seeded so that restarts differ.
intptr_t drawTouchId()
{
    std::minstd_rand generator(static_cast<unsigned int>(std::time(nullptr)));
    return static_cast<intptr_t>(generator());
}

enum class TouchPhase { Begin, Move, End };

// Delivers one phase of a one-finger touch to the GL view; commandTouch has it run on the main
// thread. Without a director or a view it does nothing.
void sendTouch(TouchPhase phase, intptr_t id, float x, float y)
{
    Director* director = Director::getInstance();
    GLView* view = director ? director->getOpenGLView() : nullptr;
    if (!view)
        return;
    intptr_t ids[1] = {id};
    float xs[1] = {x};
    float ys[1] = {y};
    switch (phase) {
    case TouchPhase::Begin:
        view->handleTouchesBegin(1, ids, xs, ys);
        break;
    case TouchPhase::Move:
        view->handleTouchesMove(1, ids, xs, ys);
        break;
    case TouchPhase::End:
        view->handleTouchesEnd(1, ids, xs, ys);
        break;
    }
}

// Writes one line per node, depth first, with a dash for each level: the scene has none, its
// children one, theirs two. total counts on through the recursion, so the caller starts it at 0.
void printSceneGraph(Node* node, int level, int& total, std::string& out)
{
    out.append(static_cast<std::size_t>(level), '-');
    out += formatReply(" %s\n", node->getDescription().c_str());
    ++total;
    for (Node* child : node->getSceneChildren())
        printSceneGraph(child, level + 1, total, out);
}

} // namespace

// Returns the console already autoreleased, or null when the allocation fails.
Console* Console::create()
{
    auto* console = new (std::nothrow) Console();
    if (console)
        console->autorelease();
    return console;
}

Console::Console() : m_registry(std::make_shared<ClientRegistry>())
{
    // Read once here, so that an upload on the loop thread needs no call into FileUtils.
    m_writablePath = FileUtils::getInstance()->getWritablePath();
    addBuiltinCommands();
    // Engine log lines go to log, which just queues them while forwarding is on; loop does the
    // sending.
    m_logSink = addLogSink([this](const std::string& line) { log(line.c_str()); });
}

Console::~Console()
{
    // The sink goes first, as it calls into this object through a bare pointer. stop then joins
    // the loop thread, which uses the members until it ends.
    removeLogSink(m_logSink);
    stop();
}

// For writes from outside the loop thread: the live check and the write share one lock, so the
// descriptor cannot be closed or reused between them. False means the client has gone; true does
// not prove that the text arrived, as sendText returns quietly on errors.
bool Console::sendToClient(int fd, const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_registry->mutex);
    if (!m_registry->live.count(fd))
        return false;
    sendText(fd, text);
    return true;
}

// Sends the whole text, going round again after a partial write or an interrupting signal. Any
// other error ends it without a report.
void Console::sendText(int fd, const std::string& text)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE, which by
        // default would end the process.
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

// Binds an IPv4 socket to the port and starts the loop on it. False when the address cannot be
// resolved, bound or listened on, or when the console already runs.
bool Console::listenOnTCP(int port)
{
    const std::string service = std::to_string(port);
    // Reachable from this machine only, unless the deployment asks for another address.
    const std::string address = Settings::getInstance()->getString("console.address", "127.0.0.1");
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    // An empty address setting becomes a null host, which together with AI_PASSIVE means every
    // local IPv4 interface.
    const int error = getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(), &hints, &result);
    if (error != 0) {
        fprintf(stderr, "net_listen error for %s: %s", service.c_str(), gai_strerror(error));
        return false;
    }
    detail::Socket socket;
    addrinfo* bound = nullptr;
    for (addrinfo* entry = result; entry; entry = entry->ai_next) {
        socket = detail::Socket(::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol));
        if (!socket)
            continue;
        const int on = 1;
        // Lets the port be bound again soon after a restart, while old connections still linger in
        // TIME_WAIT.
        setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        if (::bind(socket.get(), entry->ai_addr, entry->ai_addrlen) == 0) {
            // This points into the list from getaddrinfo, so the list is freed only after the
            // address has been printed below.
            bound = entry;
            break;
        }
        socket.reset();
    }
    if (!bound) {
        perror("net_listen:");
        freeaddrinfo(result);
        return false;
    }
    if (::listen(socket.get(), kBacklog) != 0) {
        perror("net_listen:");
        freeaddrinfo(result);
        return false;
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* sin = reinterpret_cast<const sockaddr_in*>(bound->ai_addr);
    if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof(text)))
        mica::log("Console: listening on  %s : %d", text, ntohs(sin->sin_port));
    else
        perror("inet_ntop");
    freeaddrinfo(result);
    if (!listenOnFileDescriptor(socket.get()))
        return false;
    // The loop owns the socket now.
    socket.release();
    return true;
}

// Takes over a listening socket and starts the loop thread. On false the descriptor stays with the
// caller; on true the loop closes it when it ends.
bool Console::listenOnFileDescriptor(int fd)
{
    if (m_running.load()) {
        mica::log("Console already started. 'stop' it before calling 'listen' again");
        return false;
    }
    // Assigning to a std::thread that is still joinable would terminate the process.
    if (m_thread.joinable())
        m_thread.join();
    m_listenSocket = detail::Socket(fd);
    // Both flags are set before the thread starts. A stop request left from an earlier run would
    // end the new loop at once, and a second call made right away must already see the console
    // running.
    m_stopRequested = false;
    m_running = true;
    m_thread = std::thread(&Console::loop, this);
    return true;
}

// Sets the flag and waits for the loop to notice it. With no thread started, or on a second call,
// it does nothing. It must not be called from a command callback: those run on the loop thread,
// which would then join itself.
void Console::stop()
{
    if (!m_thread.joinable())
        return;
    m_stopRequested = true;
    m_thread.join();
}

// Adds a command or replaces the one with the same name. The callback runs on the loop thread with
// the client's descriptor and the argument text.
void Console::addCommand(const Command& command)
{
    std::lock_guard<std::mutex> lock(m_commandsMutex);
    m_commands[command.name] = command;
}

// Queues a line for the connected clients. Lines that arrive while forwarding is off are dropped,
// not kept for later.
void Console::log(const char* text)
{
    if (!text || !m_forwardLog.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    m_pendingLines.emplace_back(text);
}

// Hands work to the main thread. The work holds the registry through its own shared pointer rather
// than through this object, so it can still run after the console has been destroyed. Without a
// scheduler it is dropped, and a client waiting for its reply gets none.
void Console::post(std::function<void(ClientRegistry&)> work)
{
    Scheduler* scheduler = m_scheduler.load();
    if (!scheduler)
        return;
    std::shared_ptr<ClientRegistry> registry = m_registry;
    scheduler->performFunctionInMainThread([registry, work]() { work(*registry); });
}

// Splits a line into a command name and its arguments, which are joined again with one blank per
// split. Trimming each token takes off the line ending: "fps on" followed by CR LF gives "fps" and
// "on". False for an empty line, with both outputs cleared.
bool Console::parseLine(const std::string& line, std::string& name, std::string& args)
{
    const std::vector<std::string> tokens = splitBlanks(line);
    name.clear();
    args.clear();
    if (tokens.empty())
        return false;
    name = trim(tokens[0]);
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        if (i > 1)
            args += ' ';
        args += trim(tokens[i]);
    }
    return true;
}

// Body of the console thread. Each round waits briefly for sockets, accepts at most one client,
// serves at most one command per ready client and then sends the queued log lines.
void Console::loop()
{
    FD_ZERO(&m_readSet);
    FD_SET(m_listenSocket.get(), &m_readSet);
    m_maxFd = m_listenSocket.get();

    while (!m_stopRequested.load()) {
        // Set and timeout are made anew each round: select overwrites the set with the ready
        // descriptors, and Linux changes the timeout as well.
        fd_set ready = m_readSet;
        timeval timeout{0, kSelectTimeoutMs * 1000};
        int count = ::select(m_maxFd + 1, &ready, nullptr, nullptr, &timeout);
        if (count < 0) {
            if (errno != EINTR)
                log("Abnormal error in select()\n");
            continue;
        }
        if (count > 0 && FD_ISSET(m_listenSocket.get(), &ready)) {
            acceptClient();
            --count;
        }
        if (count > 0) {
            // Clients to drop are collected first and closed after the walk, since closeClient
            // erases from m_clients.
            std::vector<int> toRemove;
            std::vector<int> snapshot;
            for (const detail::Socket& client : m_clients)
                snapshot.push_back(client.get());
            for (int fd : snapshot) {
                if (count <= 0)
                    break;
                if (!FD_ISSET(fd, &ready))
                    continue;
                --count;
                int waiting = 0;
                if (ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0) {
                    // Ready with nothing to read: the peer has closed.
                    toRemove.push_back(fd);
                    continue;
                }
                if (!readCommand(fd))
                    toRemove.push_back(fd);
            }
            for (int fd : toRemove)
                closeClient(fd);
        }

        std::vector<std::string> lines;
        {
            std::lock_guard<std::mutex> lock(m_pendingMutex);
            // Swapped out under the lock and sent after it, so a slow client does not hold up the
            // threads that log.
            lines.swap(m_pendingLines);
        }
        for (const std::string& line : lines)
            for (const detail::Socket& client : m_clients)
                sendText(client.get(), line);
    }

    // Clients are closed before the listening socket, and m_running is cleared last, so a new
    // listen is accepted only once the old sockets are gone.
    while (!m_clients.empty())
        closeClient(m_clients.back().get());
    m_listenSocket.reset();
    m_running = false;
}

void Console::acceptClient()
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    // SOCK_CLOEXEC keeps the descriptor out of programs that this process may start.
    detail::Socket client(
        ::accept4(m_listenSocket.get(), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC));
    // select() cannot watch a descriptor past FD_SETSIZE.
    if (!client || client.get() >= FD_SETSIZE)
        return;
    const int fd = client.get();
    FD_SET(fd, &m_readSet);
    m_clients.push_back(std::move(client));
    // The maximum grows here and is not lowered when a client leaves; select then just looks over
    // a wider range in which the unused bits are clear.
    if (fd > m_maxFd)
        m_maxFd = fd;
    {
        std::lock_guard<std::mutex> lock(m_registry->mutex);
        m_registry->live.insert(fd);
    }
    sendText(fd, kPrompt);
}

void Console::closeClient(int fd)
{
    FD_CLR(fd, &m_readSet);
    // The socket is moved out of the list before its entry is erased, so that the erase does not
    // close it while the registry still counts it as live.
    detail::Socket client;
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (it->get() == fd) {
            client = std::move(*it);
            m_clients.erase(it);
            break;
        }
    }
    // Closed only once posted work can no longer find it live, so that it never writes to a
    // descriptor the system has handed out again.
    std::lock_guard<std::mutex> lock(m_registry->mutex);
    m_registry->live.erase(fd);
    client.reset();
}

// Reads one byte. False means a socket error or a stop request. True with endOfStream set means
// that the peer has closed and byte was not written, so callers test both.
bool Console::readByte(int fd, char& byte, bool& endOfStream)
{
    endOfStream = false;
    for (;;) {
        // Wait in short slices so that a client stopping mid-line cannot hold up `stop`.
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, kSelectTimeoutMs);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0) {
            if (m_stopRequested.load())
                return false;
            continue;
        }
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        if (n == 1)
            return true;
        if (n == 0) {
            endOfStream = true;
            return true;
        }
        if (errno != EINTR)
            return false;
    }
}

// Reads one command and runs it; false tells loop to close the client. The first six bytes are
// read on their own to recognise "upload", whose data may be far longer than the line buffer and
// is streamed by runUpload. "help" meets its newline within those six, while "config" fills them
// and has its newline read further down.
bool Console::readCommand(int fd)
{
    char buffer[kMaxLineLength + 1] = {};
    std::size_t length = 0;
    bool newline = false;
    bool endOfStream = false;
    while (length < 6) {
        char byte = 0;
        if (!readByte(fd, byte, endOfStream))
            return false;
        if (endOfStream) {
            length = 0; // the stream ended before a newline: an empty line
            break;
        }
        if (byte == '\n') {
            newline = true;
            break;
        }
        buffer[length++] = byte;
    }

    if (length == 6 && std::memcmp(buffer, "upload", 6) == 0) {
        char byte = 0;
        if (readByte(fd, byte, endOfStream) && !endOfStream && byte == ' ')
            runUpload(fd);
        else
            sendText(fd, withZero(kUploadInvalidArgs));
        sendText(fd, kPrompt);
        return true;
    }

    // Reached with the line still open after six bytes. Here the newline is stored too, and
    // parseLine trims it off; reading also stops once kMaxLineLength bytes are held.
    if (!newline && !endOfStream) {
        while (length < kMaxLineLength) {
            char byte = 0;
            if (!readByte(fd, byte, endOfStream)) {
                sendText(fd, kPrompt);
                sendText(fd, withZero(kUnknownError));
                return false;
            }
            if (endOfStream)
                break;
            buffer[length++] = byte;
            if (byte == '\n')
                break;
        }
    }
    const std::string line(buffer, length);

    std::string name;
    std::string args;
    if (!parseLine(line, name, args)) {
        sendText(fd, withZero(kUnknownCommand));
    } else {
        // The command is copied and the lock released before the call, because a callback may take
        // the same mutex, as commandHelp does.
        Command command;
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(m_commandsMutex);
            auto it = m_commands.find(name);
            if (it != m_commands.end()) {
                command = it->second;
                found = true;
            }
        }
        if (found) {
            // Calling an empty std::function throws, and a command may have none: "upload" is
            // registered that way.
            if (command.callback)
                command.callback(fd, args);
        } else if (line != "\r") {
            // Not sent for a lone carriage return, which is what an empty line looks like from a
            // client that ends lines with CR LF; that one gets just a new prompt.
            sendText(fd, withZero(kUnknownCommand));
        }
    }

    // The exit callback does not close the socket itself, as this method is still using it. It
    // leaves the descriptor in m_exiting, and the false returned here makes loop close it.
    for (auto it = m_exiting.begin(); it != m_exiting.end(); ++it) {
        if (*it == fd) {
            m_exiting.erase(it);
            return false; // "exit": dropped without a prompt
        }
    }
    sendText(fd, kPrompt);
    return true;
}

// Receives a name, a blank and base64 data up to a newline, and stores the decoded bytes in the
// writable folder. The data goes to a temporary file that is renamed at the end, so a broken
// upload leaves an existing file of that name as it was.
void Console::runUpload(int fd)
{
    std::string name;
    bool endOfStream = false;
    while (name.size() < kMaxUploadNameLength) {
        char byte = 0;
        if (!readByte(fd, byte, endOfStream) || endOfStream || byte == ' ')
            break;
        if (isForbiddenNameByte(byte)) {
            sendText(fd, withZero(kUploadInvalidName));
            return;
        }
        name += byte;
    }
    // A plain file name inside the writable folder, nothing that climbs out of it.
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) {
        sendText(fd, withZero(kUploadInvalidName));
        return;
    }

    std::string folder = m_writablePath;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    const std::string target = folder + name;
    // Placed in the target's folder, so that the rename stays within one file system and replaces
    // the file in one step. mkstemp writes the final name over the X characters.
    std::string temp = folder + ".upload-XXXXXX";
    const int fileFd = ::mkstemp(&temp[0]);
    FILE* file = fileFd >= 0 ? ::fdopen(fileFd, "wb") : nullptr;
    if (!file) {
        // A failed fdopen does not take over the descriptor, so it is closed here and the empty
        // file removed.
        if (fileFd >= 0) {
            ::close(fileFd);
            ::unlink(temp.c_str());
        }
        sendText(fd, withZero(kUploadCannotCreate));
        return;
    }
    ::fchmod(fileFd, 0644);

    // Only data that ends with its newline is complete; anything else is thrown away.
    bool complete = false;
    // After a write error the data is still read up to its newline, so that the rest is not taken
    // for commands.
    bool writeFailed = false;
    for (;;) {
        unsigned char group[4] = {'=', '=', '=', '='};
        int filled = 0;
        bool ended = false;
        // Base64 turns four characters into up to three bytes, so decoding goes group by group:
        // "TWFu" becomes "Man". A newline or the end of the stream inside a group ends the data,
        // and that group is not decoded.
        while (filled < 4) {
            char byte = 0;
            if (!readByte(fd, byte, endOfStream) || endOfStream) {
                ended = true;
                break;
            }
            if (byte == '\n') {
                complete = true;
                ended = true;
                break;
            }
            group[filled++] = static_cast<unsigned char>(byte);
        }
        if (ended)
            break;
        unsigned char* decoded = nullptr;
        const int decodedLength = base64Decode(group, 4, &decoded);
        if (decodedLength > 0 && std::fwrite(decoded, 1, static_cast<std::size_t>(decodedLength), file) !=
                                     static_cast<std::size_t>(decodedLength))
            writeFailed = true;
        // Each group is decoded into a buffer of its own, which is released before the next one.
        std::free(decoded);
    }
    // Buffered bytes may reach the disk only now, so a full disk can first show up as a failed
    // fclose.
    if (std::fclose(file) != 0)
        writeFailed = true;
    // The order of the tests matters: rename is tried only when the data was complete and written.
    // In every other case the temporary file is removed, and the client is told of the failure if
    // its data had arrived in full.
    if (!complete || writeFailed || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        if (complete)
            sendText(fd, withZero(kUploadCannotCreate));
    }
}

void Console::commandHelp(int fd)
{
    std::string out = withZero("\nAvailable commands:\n");
    std::lock_guard<std::mutex> lock(m_commandsMutex);
    for (const auto& entry : m_commands) {
        out += formatReply("\t%s", entry.first.c_str());
        // Lines up the help texts, counting 8 columns to a tab: "fps" has 3 / 8 = 0 and gets 3
        // tabs, "projection" has 10 / 8 = 1 and gets 2. Names of 24 characters or more get none.
        const int tabs = 3 - static_cast<int>(entry.first.size() / 8);
        if (tabs > 0)
            out.append(static_cast<std::size_t>(tabs), '\t');
        out += formatReply("%s\n", entry.second.help.c_str());
    }
    sendText(fd, out);
}

// Answers help on the loop thread and posts the known directives, so that the director is driven
// from the main thread. An unknown directive gets nothing but the prompt.
void Console::commandDirector(int fd, const std::string& args)
{
    if (args == "help" || args == "-h") {
        // Sent without the terminating zero, unlike the texts that go through withZero.
        sendText(fd, std::string(kDirectorHelp, sizeof(kDirectorHelp) - 1));
        return;
    }
    using Step = void (*)(Director*);
    static const std::map<std::string, Step> steps = {
        {"pause", [](Director* d) { d->pause(); }},
        {"resume", [](Director* d) { d->resume(); }},
        {"stop", [](Director* d) { d->stopAnimation(); }},
        {"start", [](Director* d) { d->startAnimation(); }},
        {"end", [](Director* d) { d->end(); }},
    };
    auto it = steps.find(args);
    if (it == steps.end())
        return;
    const Step step = it->second;
    post([step](ClientRegistry&) { step(Director::getInstance()); });
}

// Turns "tap" or "swipe" into touch events posted to the main thread. A wrong count of
// coordinates, or one that is not a number, gets the error text; other directives are ignored.
void Console::commandTouch(int fd, const std::string& args)
{
    if (args == "help" || args == "-h") {
        sendText(fd, std::string(kTouchHelp, sizeof(kTouchHelp) - 1));
        return;
    }
    const std::vector<std::string> tokens = splitBlanks(args);
    if (tokens.empty() || (tokens[0] != "tap" && tokens[0] != "swipe"))
        return;
    // Counts the directive itself: a tap has two coordinates, a swipe four.
    const std::size_t wanted = tokens[0] == "tap" ? 3 : 5;
    bool valid = tokens.size() == wanted;
    for (std::size_t i = 1; valid && i < tokens.size(); ++i)
        valid = isNumber(tokens[i]);
    if (!valid) {
        sendText(fd, std::string(kTouchInvalid, sizeof(kTouchInvalid) - 1));
        return;
    }
    m_touchId = drawTouchId();
    const intptr_t id = m_touchId;
    const float x1 = static_cast<float>(utils::atof(tokens[1].c_str()));
    const float y1 = static_cast<float>(utils::atof(tokens[2].c_str()));
    if (wanted == 3) {
        // Begin and End share one piece of work, so nothing else posted can come between them.
        post([id, x1, y1](ClientRegistry&) {
            sendTouch(TouchPhase::Begin, id, x1, y1);
            sendTouch(TouchPhase::End, id, x1, y1);
        });
        return;
    }
    const float x2 = static_cast<float>(utils::atof(tokens[3].c_str()));
    const float y2 = static_cast<float>(utils::atof(tokens[4].c_str()));
    post([id, x1, y1](ClientRegistry&) { sendTouch(TouchPhase::Begin, id, x1, y1); });

    // A swipe moves one unit at a time along its longer axis while the other axis advances in
    // proportion. From (0,0) to (4,2) the distances are 4 and 2: Moves go to (1,0.5), (2,1) and
    // (3,1.5), and End lands on (4,2).
    float dx = std::fabs(x1 - x2);
    float dy = std::fabs(y1 - y2);
    // The full distances are kept for the slope, as dx and dy count down in the loops.
    const float dx0 = dx;
    const float dy0 = dy;
    const float stepX = x2 > x1 ? 1.0f : -1.0f;
    const float stepY = y2 > y1 ? 1.0f : -1.0f;
    float x = x1;
    float y = y1;
    if (dx > dy) {
        while (dx > 1) {
            x += stepX;
            if (y1 != y2)
                y += stepY * dy0 / dx0;
            const float px = x;
            const float py = y;
            post([id, px, py](ClientRegistry&) { sendTouch(TouchPhase::Move, id, px, py); });
            dx -= 1;
        }
    } else {
        // Equal distances come here too. When neither is above 1, no Move is sent, just Begin and
        // End; the loop condition also keeps dy0 from being zero where it divides.
        while (dy > 1) {
            if (x1 != x2)
                x += stepX * dx0 / dy0;
            y += stepY;
            const float px = x;
            const float py = y;
            post([id, px, py](ClientRegistry&) { sendTouch(TouchPhase::Move, id, px, py); });
            dy -= 1;
        }
    }
    // Uses the target as given rather than the summed steps, so rounding in the loops does not
    // shift the end point.
    post([id, x2, y2](ClientRegistry&) { sendTouch(TouchPhase::End, id, x2, y2); });
}

// The reply is made later on the main thread, while readCommand sends its prompt as soon as this
// returns. The posted reply therefore carries a prompt of its own, as do those of the commands
// below.
void Console::commandConfig(int fd)
{
    post([fd](ClientRegistry& clients) {
        clients.send(fd, formatReply("%s", Configuration::getInstance()->getInfo().c_str()) + kPrompt);
    });
}

// Switches log forwarding, or reports its state for any other argument. The flag is atomic, so it
// can be set here on the loop thread while other threads log.
void Console::commandDebugMsg(int fd, const std::string& args)
{
    if (args == "on")
        m_forwardLog = true;
    else if (args == "off")
        m_forwardLog = false;
    else
        sendText(fd, formatReply("Debug message is: %s\n", m_forwardLog ? "on" : "off"));
}

void Console::commandFileUtils(int fd, const std::string& args)
{
    if (args == "flush") {
        post([](ClientRegistry&) { FileUtils::getInstance()->purgeCachedEntries(); });
        return;
    }
    if (!args.empty()) {
        sendText(fd, formatReply("Unsupported argument: '%s'. Supported arguments: 'flush' or nothing", args.c_str()));
        return;
    }
    // Joins the listing line by line, so the length cap of formatReply applies to each entry and
    // not to the whole reply.
    post([fd](ClientRegistry& clients) {
        FileUtils* fileUtils = FileUtils::getInstance();
        std::string out = "\nSearch Paths:\n";
        for (const std::string& path : fileUtils->getSearchPaths())
            out += formatReply("%s\n", path.c_str());
        out += "\nResolution Order:\n";
        for (const std::string& path : fileUtils->getSearchResolutionsOrder())
            out += formatReply("%s\n", path.c_str());
        out += "\nWriteble Path:\n";
        out += formatReply("%s\n", fileUtils->getWritablePath().c_str());
        out += "\nFull Path Cache:\n";
        for (const auto& entry : fileUtils->getFullPathCache())
            out += formatReply("%s -> %s\n", entry.first.c_str(), entry.second.c_str());
        clients.send(fd, out + kPrompt);
    });
}

// Anything other than "on" or "off", including no argument, asks for the current state.
void Console::commandFps(int fd, const std::string& args)
{
    if (args == "on" || args == "off") {
        const bool on = args == "on";
        post([on](ClientRegistry&) { Director::getInstance()->setDisplayStats(on); });
        return;
    }
    post([fd](ClientRegistry& clients) {
        const bool on = Director::getInstance()->isDisplayStats();
        clients.send(fd, formatReply("FPS is: %s\n", on ? "on" : "off") + kPrompt);
    });
}

void Console::commandProjection(int fd, const std::string& args)
{
    if (args == "2d" || args == "3d") {
        const Director::Projection projection = args == "2d" ? Director::Projection::_2D : Director::Projection::_3D;
        post([projection](ClientRegistry&) { Director::getInstance()->setProjection(projection); });
        return;
    }
    if (!args.empty()) {
        sendText(fd, formatReply("Unsupported argument: '%s'. Supported arguments: '2d' or '3d'\n", args.c_str()));
        return;
    }
    post([fd](ClientRegistry& clients) {
        // Stays as it is if the director reports a value outside the cases below.
        const char* name = "unknown";
        switch (Director::getInstance()->getProjection()) {
        case Director::Projection::_2D:
            name = "2d";
            break;
        case Director::Projection::_3D:
            name = "3d";
            break;
        case Director::Projection::CUSTOM:
            name = "custom";
            break;
        }
        clients.send(fd, formatReply("Current projection: %s\n", name) + kPrompt);
    });
}

// Sets the design resolution when there are arguments, otherwise reports the sizes in use. Missing
// or unreadable numbers become 0: "960 640" gives width 960, height 640 and policy 0.
void Console::commandResolution(int fd, const std::string& args)
{
    if (!args.empty()) {
        const std::vector<std::string> tokens = splitBlanks(args);
        const int width = tokens.size() > 0 ? toInt(tokens[0]) : 0;
        const int height = tokens.size() > 1 ? toInt(tokens[1]) : 0;
        const int policy = tokens.size() > 2 ? toInt(tokens[2]) : 0;
        post([width, height, policy](ClientRegistry&) {
            if (GLView* view = Director::getInstance()->getOpenGLView())
                view->setDesignResolutionSize(static_cast<float>(width), static_cast<float>(height),
                                              static_cast<ResolutionPolicy>(policy));
        });
        return;
    }
    post([fd](ClientRegistry& clients) {
        Director* director = Director::getInstance();
        GLView* view = director->getOpenGLView();
        if (!view)
            return clients.send(fd, kPrompt);
        // Sizes are floating point; the casts below cut them to whole numbers, so 320.7 is shown
        // as 320.
        const Size points = director->getWinSize();
        const Size pixels = director->getWinSizeInPixels();
        const Size design = view->getDesignResolutionSize();
        const Rect visible = view->getVisibleRect();
        clients.send(fd, formatReply("Window Size:\n\t%d x %d (points)\n\t%d x %d (pixels)\n\t%d x %d (design "
                                     "resolution)\nResolution Policy: %d\nVisible Rect:\n\torigin: %d x "
                                     "%d\n\tsize: %d x %d\n",
                                     static_cast<int>(points.width), static_cast<int>(points.height),
                                     static_cast<int>(pixels.width), static_cast<int>(pixels.height),
                                     static_cast<int>(design.width), static_cast<int>(design.height),
                                     static_cast<int>(view->getResolutionPolicy()),
                                     static_cast<int>(visible.origin.x), static_cast<int>(visible.origin.y),
                                     static_cast<int>(visible.size.width), static_cast<int>(visible.size.height)) +
                             kPrompt);
    });
}

// The tree is walked in one piece of main-thread work, so the listing and its count belong to the
// same moment. Without a running scene the total is 0.
void Console::commandSceneGraph(int fd)
{
    post([fd](ClientRegistry& clients) {
        std::string out = "\n";
        int total = 0;
        if (Scene* scene = Director::getInstance()->getRunningScene())
            printSceneGraph(scene, 0, total, out);
        out += formatReply("Total Nodes: %d\n", total);
        clients.send(fd, out + kPrompt);
    });
}

void Console::commandTexture(int fd, const std::string& args)
{
    if (args == "flush") {
        post([](ClientRegistry&) {
            if (TextureCache* cache = Director::getInstance()->getTextureCache())
                cache->removeAllTextures();
        });
        return;
    }
    if (!args.empty()) {
        sendText(fd, formatReply("Unsupported argument: '%s'. Supported arguments: 'flush' or nothing", args.c_str()));
        return;
    }
    post([fd](ClientRegistry& clients) {
        TextureCache* cache = Director::getInstance()->getTextureCache();
        // Without a cache the text is empty, and the client still gets its prompt.
        const std::string info = cache ? cache->getCachedTextureInfo() : std::string();
        clients.send(fd, formatReply("%s", info.c_str()) + kPrompt);
    });
}

// Fills the command table. No lock is taken, as this runs in the constructor, before a loop thread
// exists.
void Console::addBuiltinCommands()
{
    using Callback = std::function<void(int, const std::string&)>;
    auto add = [this](const char* name, const char* help, Callback callback) {
        m_commands[name] = Command{name, help, std::move(callback)};
    };
    // Wraps a member function in the common callback form. The callback keeps a bare this, which
    // stays valid while the loop runs because the destructor joins that thread before the members
    // go.
    auto withArgs = [this](void (Console::*command)(int, const std::string&)) -> Callback {
        return [this, command](int fd, const std::string& args) { (this->*command)(fd, args); };
    };
    auto withoutArgs = [this](void (Console::*command)(int)) -> Callback {
        return [this, command](int fd, const std::string&) { (this->*command)(fd); };
    };

    add("config", "Print the Configuration object", withoutArgs(&Console::commandConfig));
    add("debugmsg", "Whether or not to forward the debug messages on the console. Args: [on | off]",
        withArgs(&Console::commandDebugMsg));
    add("director", "director commands, type -h or [director help] to list supported directives",
        withArgs(&Console::commandDirector));
    // Runs on the loop thread, as does the code in readCommand that empties m_exiting, so the list
    // needs no lock.
    add("exit", "Close connection to the console", [this](int fd, const std::string&) { m_exiting.push_back(fd); });
    add("fileutils", "Flush or print the FileUtils info. Args: [flush | ] ", withArgs(&Console::commandFileUtils));
    add("fps", "Turn on / off the FPS. Args: [on | off] ", withArgs(&Console::commandFps));
    add("help", "Print this message", withoutArgs(&Console::commandHelp));
    add("projection", "Change or print the current projection. Args: [2d | 3d]", withArgs(&Console::commandProjection));
    add("resolution", "Change or print the window resolution. Args: [width height resolution_policy | ]",
        withArgs(&Console::commandResolution));
    add("scenegraph", "Print the scene graph", withoutArgs(&Console::commandSceneGraph));
    add("texture", "Flush or print the TextureCache info. Args: [flush | ] ", withArgs(&Console::commandTexture));
    add("touch", "simulate touch event via console, type -h or [touch help] to list supported directives",
        withArgs(&Console::commandTouch));
    // Recognised before the table lookup; listed here for "help".
    add("upload", "upload file. Args: [filename base64_encoded_data]", nullptr);
    // Answered directly on the loop thread, since the text is constant and no engine state is
    // read.
    add("version", "print version string ", [](int fd, const std::string&) {
        sendText(fd, formatReply("%s\n", micaVersion()));
    });
}

} // namespace mica
