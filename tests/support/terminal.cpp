/*
 * Runs a program with a pseudo-terminal's slave side as its controlling terminal and gathers what
 * it prints from the master side. The constructor forks a child that takes the slave and execs the
 * program. read_some folds each "\r\n" into seen_ as "\n". wait_for and wait_for_shown keep
 * reading until their text appears or time runs out. finish reaps the child and caches its status,
 * which the destructor checks before killing.
 */
#include "tests/support/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

extern char** environ;

terminal_process::terminal_process(const std::vector<std::string>& argv, const process_options& opt)
{
    // Built before fork because putenv keeps the pointer rather than copying the string, so the
    // string must stay alive in the child until execve.
    const std::string state_env = "XDG_STATE_HOME=" + state_.path();
    // O_NOCTTY keeps the master from becoming the test process's own controlling terminal.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    const std::string slave = ptsname(master_);
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // A session of its own whose controlling terminal is the slave.
        setsid();
        const int fd = open(slave.c_str(), O_RDWR);
        // TIOCSCTTY only works for a session leader, hence the setsid first; with it a 0x03
        // written to the master reaches the program as SIGINT.
        if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0)
            _exit(126);
        dup2(fd, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        if (fd > 2)
            close(fd);
        // Signals ignored by the test process would stay ignored across execve, so both are reset.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0)
            _exit(126);
        putenv(const_cast<char*>(state_env.c_str()));
        for (const std::string& e : opt.env)
            putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execve does no PATH search: argv[0] must be a path to the program.
        execve(args[0], args.data(), environ);
        _exit(127);
    }
}

terminal_process::~terminal_process()
{
    // A negative status_ means finish never reaped the child.
    if (status_ < 0 && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0)
        close(master_);
}

bool terminal_process::read_some(int wait_ms)
{
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0)
        return false;
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0)
        return false;  // EIO once the program and its terminal are gone
    for (ssize_t i = 0; i < n; i++) {
        // A "\r" is held back until the next byte, even across reads: "a\r\nb" becomes "a\nb",
        // while "a\rb" keeps its "\r".
        if (carriage_return_ && buf[i] != '\n')
            seen_ += '\r';
        carriage_return_ = buf[i] == '\r';
        if (!carriage_return_)
            seen_ += buf[i];
    }
    return true;
}

size_t terminal_process::wait_for(const std::string& text, size_t from, int timeout_ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const size_t at = seen_.find(text, from);
        if (at != std::string::npos)
            return at + text.size();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        // read_some also fails on EIO once the program is gone, so an ended program returns npos
        // at once rather than at the deadline.
        if (left <= 0 || !read_some(static_cast<int>(left)))
            return std::string::npos;
    }
}

std::string terminal_process::shown() const
{
    std::string text;
    for (size_t i = 0; i < seen_.size(); i++) {
        if (seen_[i] == '\a' || seen_[i] == '\r')
            continue;
        if (seen_[i] != '\x1b' || i + 1 >= seen_.size() || seen_[i + 1] != '[') {
            text += seen_[i];
            continue;
        }
        // Skips "ESC [" and its parameters; the loop stops on the final letter, which the for's
        // i++ then passes, so "\x1b[2K" vanishes whole.
        i += 2;
        while (i < seen_.size() && !((seen_[i] >= 'A' && seen_[i] <= 'Z') || (seen_[i] >= 'a' && seen_[i] <= 'z')))
            i++;
    }
    return text;
}

size_t terminal_process::wait_for_shown(const std::string& text, size_t from, int timeout_ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const size_t at = shown().find(text, from);
        if (at != std::string::npos)
            return at + text.size();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || !read_some(static_cast<int>(left)))
            return std::string::npos;
    }
}

bool terminal_process::type(const std::string& text)
{
    return write(master_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

int terminal_process::finish(int timeout_ms)
{
    if (status_ >= 0)
        return status_;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int raw = 0;
    for (;;) {
        // Reading while waiting keeps the program from blocking on a full terminal buffer.
        read_some(10);
        if (waitpid(pid_, &raw, WNOHANG) == pid_)
            break;
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &raw, 0);
            break;
        }
    }
    // Drains what remains until 50 ms of silence or EIO.
    while (read_some(50)) {
    }
    // A SIGKILL after the timeout gives 128 + 9 = 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
}
