// Runs the tavrix program headless on a script, as a user would from the command line, with
// its data and configuration folders ("data" and "config") in the test's own folder so that
// it never touches the user's.
//
//     int status = support::runHeadlessProgram(TAVRIX_PROGRAM, dir, dir / "a.script",
//                                              {"--scale", "2"}, {{"TZ", "UTC"}});
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace support {

// The program's exit status, or -1 when it could not be started or did not exit normally.
// `arguments` follow "--headless --script SCRIPT"; `environment` is set besides the test's.
inline int runHeadlessProgram(
    const char* program, const std::filesystem::path& dir, const std::filesystem::path& script,
    const std::vector<std::string>& arguments = {},
    const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    std::vector<std::pair<std::string, std::string>> settings = {
        {"TAVRIX_DATA_DIR", (dir / "data").string()},
        {"TAVRIX_CONFIG_DIR", (dir / "config").string()}};
    settings.insert(settings.end(), environment.begin(), environment.end());
    // Everything the child needs is built before the fork.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const auto& [name, value] : settings) {
            replaced = replaced || (std::strncmp(*e, name.c_str(), name.size()) == 0 &&
                                    (*e)[name.size()] == '=');
        }
        if (!replaced)
            env.emplace_back(*e);
    }
    for (const auto& [name, value] : settings)
        env.push_back(name + "=" + value);
    std::vector<std::string> args = {program, "--headless", "--script", script.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        execve(program, argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace support
