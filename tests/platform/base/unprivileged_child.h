// Runs a test's body in a child process that has no rights beyond the files' permissions, so
// that a folder or file made read-only is read-only for it: the tests may run as root, whom
// permissions do not bind, and the child then takes the rights of "nobody".
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace testing_support {

// True when `body` returned true in the child. Assertions inside the body do not reach the
// test; the body says what it found by its result.
inline bool inUnprivilegedChild(const std::function<bool()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testing_support
