#pragma once
// A helper program started by a benchmark (fake players in their own process):
// its stdout is read line by line; closing its stdin tells it to end.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

class ChildProcess {
  public:
    explicit ChildProcess(std::vector<std::string> argv) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = fdopen(out[0], "r");
    }
    ~ChildProcess() {
        if (stdin_ >= 0) close(stdin_);
        if (stdout_ != nullptr) fclose(stdout_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool running() const { return pid_ > 0 && stdout_ != nullptr; }
    pid_t pid() const { return pid_; }

    // The next line of the child's output without its line end; empty at the end.
    std::string read_line() {
        std::string line;
        int c;
        while (stdout_ != nullptr && (c = std::fgetc(stdout_)) != EOF && c != '\n')
            line.push_back(static_cast<char>(c));
        return line;
    }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    FILE* stdout_ = nullptr;
};
