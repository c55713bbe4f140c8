#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace mica::test {

struct ProgramRun {
    int exitCode{-1};
    std::string output; // stdout and stderr together
};

/// A program started by `startProgram`, running until `finishProgram` waits for it.
struct StartedProgram {
    pid_t pid{-1};
    std::filesystem::path outputPath; // stdout and stderr together
};

/// Starts a program with arguments (no shell) and extra environment entries; its output goes to
/// "output.txt" in `folder`. A pid of -1 when it cannot start.
inline StartedProgram startProgram(const std::vector<std::string>& args, const std::filesystem::path& folder,
                                   const std::vector<std::string>& extraEnvironment = {})
{
    StartedProgram started;
    started.outputPath = folder / "output.txt";
    const std::string outputPath = started.outputPath.string();
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& extra : extraEnvironment)
            replaced = replaced || extra.compare(0, name.size(), name) == 0;
        if (!replaced)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0)
        started.pid = pid;
    return started;
}

/// What the program wrote so far.
inline std::string programOutput(const StartedProgram& started)
{
    std::ifstream in(started.outputPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Whether the program has ended (it stays to be waited for by `finishProgram`).
inline bool programEnded(const StartedProgram& started)
{
    siginfo_t info{};
    return started.pid <= 0 ||
           (waitid(P_PID, static_cast<id_t>(started.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == started.pid);
}

/// Waits for the program's end: its exit code (-1 when a signal ended it) and its output.
inline ProgramRun finishProgram(const StartedProgram& started)
{
    ProgramRun run;
    int status = 0;
    if (started.pid > 0 && waitpid(started.pid, &status, 0) == started.pid && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    run.output = programOutput(started);
    return run;
}

/// Runs a program with arguments (no shell) and extra environment entries; its output goes to a
/// file in `folder`.
inline ProgramRun runProgram(const std::vector<std::string>& args, const std::filesystem::path& folder,
               const std::vector<std::string>& extraEnvironment = {})
{
    return finishProgram(startProgram(args, folder, extraEnvironment));
}

} // namespace mica::test
