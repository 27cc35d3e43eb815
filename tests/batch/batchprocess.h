/*
 * Starts the program with its stdout and stderr on two pipes, drains both until each reaches end
 * of file, then waits for the process and hands back its exit code with the two texts. Draining
 * comes before waitpid because a child blocked on a full pipe would never exit. A pipe or spawn
 * failure is recorded as a test failure and returns with the exit code still -1.
 */
#pragma once

// Runs the built quorvane-batch as a process and keeps what it printed.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

struct BatchRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline BatchRun runBatch(const std::vector<std::string> &args)
{
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps these descriptors out of the child; the dup2 copies at 1 and 2 do not
    // carry the flag.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

    std::vector<std::string> all{QUORVANE_BATCH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, QUORVANE_BATCH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds a write end, read never reports end of file and the loop below would
    // not finish.
    close(outPipe[1]);
    close(errPipe[1]);
    BatchRun run;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << QUORVANE_BATCH << ": " << std::strerror(spawned);
        close(outPipe[0]);
        close(errPipe[0]);
        return run;
    }

    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0)
                continue;
            char buffer[65536];
            const ssize_t got = read(fds[k].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[k]->append(buffer, std::size_t(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[k].fd);
                // poll skips a negative descriptor, so the other pipe is still served.
                fds[k].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal 6 reads as 134.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

