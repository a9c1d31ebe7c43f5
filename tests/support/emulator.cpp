#include "tests/support/emulator.h"

#include "tests/support/wine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

std::string emulator_binary() { return TW_EMULATOR_BINARY; }

emulator_process::emulator_process(const std::vector<std::string>& args)
{
    int out_pipe[2];
    if (pipe(out_pipe) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> argv_strings{emulator_binary()};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_strings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(out_pipe[1], 1);
        dup2(out_pipe[1], 2);
        close(out_pipe[0]);
        close(out_pipe[1]);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    out_fd_ = out_pipe[0];

    // Read until the port line arrives (or the emulator fails to start).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        size_t at = output_.find("port: ");
        size_t eol = at == std::string::npos ? at : output_.find('\n', at);
        if (eol != std::string::npos) {
            port_path_ = output_.substr(at + 6, eol - at - 6);
            return;
        }
        pollfd p{out_fd_, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[512];
            ssize_t n = read(out_fd_, buf, sizeof buf);
            if (n <= 0)
                break;
            output_.append(buf, static_cast<size_t>(n));
        }
    }
    stop();
    throw std::runtime_error("tarnwicket-emu did not name its port: " + output_);
}

emulator_process::~emulator_process()
{
    stop();
}

std::string emulator_process::com_env(int n) const
{
    // The Windows build finds COMn only through the Wine prefix; the entry
    // returned then merely records the mapping.
    if (wine_lane()) {
        wine_link_com(n, port_path_);
        return "TW_WINE_COM" + std::to_string(n) + "=" + port_path_;
    }
    return "TARNWICKET_COM" + std::to_string(n) + "=" + port_path_;
}

int emulator_process::stop()
{
    if (pid_ < 0)
        return status_;
    if (wine_lane())
        wine_unlink_com_to(port_path_);
    kill(pid_, SIGTERM);
    int wstatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool reaped = false;
    while (!reaped) {
        // Keep the pipe empty so the emulator never blocks on its output.
        pollfd p{out_fd_, POLLIN, 0};
        if (out_fd_ >= 0 && poll(&p, 1, 10) > 0) {
            char buf[4096];
            ssize_t n = read(out_fd_, buf, sizeof buf);
            if (n > 0)
                output_.append(buf, static_cast<size_t>(n));
        }
        if (waitpid(pid_, &wstatus, WNOHANG) == pid_)
            reaped = true;
        else if (std::chrono::steady_clock::now() > deadline)
            kill(pid_, SIGKILL);
        else if (out_fd_ < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (;;) {  // collect what is left in the pipe
        char buf[4096];
        ssize_t n = read(out_fd_, buf, sizeof buf);
        if (n <= 0)
            break;
        output_.append(buf, static_cast<size_t>(n));
    }
    close(out_fd_);
    out_fd_ = -1;
    pid_ = -1;
    status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return status_;
}
