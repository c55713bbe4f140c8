#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/select.h>
#include <thread>
#include <vector>

#include "core/base/Ref.h"
#include "core/console/Socket.h"

namespace mica {

class Scheduler;

/**
 * @brief The developer's remote console: a TCP listener whose clients type commands (caches,
 * scene graph, projection, frame-rate display, resolution, director control, simulated touches,
 * uploads into the writable folder) and may receive the engine's log lines.
 *
 * Runs its own socket thread; work on engine state is posted to the main thread through the
 * scheduler given with `setScheduler`. Listens on 127.0.0.1 unless the setting
 * "console.address" names another address. `addCommand` and `log` may be called from any thread.
 */
class Console : public Ref {
public:
    struct Command {
        std::string name;
        std::string help;
        /// Called on the socket thread with the client's socket and the argument string.
        std::function<void(int fd, const std::string& args)> callback;
    };

    /// Longest command line, in bytes.
    static constexpr std::size_t kMaxLineLength = 511;

    static Console* create();
    Console();
    ~Console() override;

    /// Listens on the configured address; false (with a message) when no socket could be bound.
    bool listenOnTCP(int port);
    /// Runs the loop on a socket that already listens; false when a loop runs already.
    bool listenOnFileDescriptor(int fd);
    /// Ends the loop and closes every socket; returns once the socket thread has ended.
    void stop();
    bool isRunning() const { return m_running.load(); }

    /// Adds or replaces (by name) a command.
    void addCommand(const Command& command);
    /// Queues text for the clients while log forwarding is on.
    void log(const char* text);

    /// Where posted work goes; the Director sets its own.
    void setScheduler(Scheduler* scheduler) { m_scheduler.store(scheduler); }

    /**
     * @brief Splits a command line at every blank: the first token, trimmed, is the command name;
     * the others, trimmed, joined by single blanks, are the arguments.
     * @return false when the line holds no token.
     */
    static bool parseLine(const std::string& line, std::string& name, std::string& args);

    /// Sends text to one client as raw bytes; errors are ignored.
    static void sendText(int fd, const std::string& text);
    /// `sendText` to fd only while fd is one of this console's connected clients (scripts name
    /// the descriptor); false, sending nothing, otherwise.
    bool sendToClient(int fd, const std::string& text);

private:
    struct ClientRegistry;

    void loop();
    void acceptClient();
    bool readCommand(int fd);
    bool readByte(int fd, char& byte, bool& endOfStream);
    void runUpload(int fd);
    void closeClient(int fd);
    void post(std::function<void(ClientRegistry&)> work);
    void addBuiltinCommands();

    // The built-in commands, each called on the socket thread.
    void commandConfig(int fd);
    void commandDebugMsg(int fd, const std::string& args);
    void commandDirector(int fd, const std::string& args);
    void commandFileUtils(int fd, const std::string& args);
    void commandFps(int fd, const std::string& args);
    void commandHelp(int fd);
    void commandProjection(int fd, const std::string& args);
    void commandResolution(int fd, const std::string& args);
    void commandSceneGraph(int fd);
    void commandTexture(int fd, const std::string& args);
    void commandTouch(int fd, const std::string& args);

    detail::Socket m_listenSocket;
    int m_maxFd{-1};
    fd_set m_readSet{};
    std::vector<detail::Socket> m_clients;
    std::vector<int> m_exiting;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopRequested{false};
    std::string m_writablePath;

    std::mutex m_commandsMutex;
    std::map<std::string, Command> m_commands;

    std::atomic<bool> m_forwardLog{false};
    std::mutex m_pendingMutex;
    std::vector<std::string> m_pendingLines;
    int m_logSink{0};

    intptr_t m_touchId{0};
    std::atomic<Scheduler*> m_scheduler{nullptr};
    // Shared with posted main-thread work, which may outlive the console or its clients.
    std::shared_ptr<ClientRegistry> m_registry;
};

} // namespace mica
