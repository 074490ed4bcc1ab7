// Runs the zoetrel command as a child the test can signal, with stdout and
// stderr in files, and bounded waits for what it has done so far.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/RunZoetrel.h"

namespace zoetrel::testing {

class TChild {
public:
    explicit TChild(const std::vector<std::string>& args)
        : out_(::testing::TempDir() + "child_out_" + std::to_string(::getpid())),
          err_(::testing::TempDir() + "child_err_" + std::to_string(::getpid())) {
        std::vector<std::string> argv = {ZoetrelCommand()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (std::string& arg : argv) pointers.push_back(arg.data());
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~TChild() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::remove(out_.c_str());
        std::remove(err_.c_str());
    }

    bool Started() const { return pid_ > 0; }
    int KilledBy() const { return killedBy_; }
    void Signal(int signal) const { ::kill(pid_, signal); }
    std::string Out() const { return Slurp(out_); }
    std::string Err() const { return Slurp(err_); }

    // The exit code, or -1 when it has not exited within 20 s (it is killed
    // then) or a signal ended it (KilledBy says which).
    int Wait() {
        for (int i = 0; i < 2000; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                killedBy_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int killedBy_ = 0;
    std::string out_, err_;
};

// Polls `done` for up to 20 s.
inline bool EventuallyTrue(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace zoetrel::testing
