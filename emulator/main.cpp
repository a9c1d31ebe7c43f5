// tarnwicket-emu: a Tarnwicket device on a pseudo-terminal (or a real port),
// for trying the utility without hardware and for its device tests.
#include "emulator/line.h"
#include "emulator/options.h"
#include "emulator/session.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

volatile sig_atomic_t stop_requested = 0;

void on_stop_signal(int)
{
    stop_requested = 1;
}

// SIGTERM and SIGINT only get through while the loop waits in ppoll, so a
// stop can never slip in between the loop's check and its wait.
void set_up_signals(sigset_t& wait_mask)
{
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);

    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigprocmask(SIG_BLOCK, &stops, &wait_mask);
    sigdelset(&wait_mask, SIGTERM);
    sigdelset(&wait_mask, SIGINT);
}

bool make_link(const std::string& link, const std::string& target)
{
    char existing[PATH_MAX];
    ssize_t n = readlink(link.c_str(), existing, sizeof existing - 1);
    if (n >= 0)
        unlink(link.c_str());  // a link left by an earlier run
    if (symlink(target.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "tarnwicket-emu: cannot create the link %s: %s\n", link.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Removes the link only while it still names this emulator's port.
void remove_link(const std::string& link, const std::string& target)
{
    char existing[PATH_MAX];
    ssize_t n = readlink(link.c_str(), existing, sizeof existing - 1);
    if (n < 0)
        return;
    existing[n] = '\0';
    if (target == existing)
        unlink(link.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    emu_options opt;
    switch (parse_options(argc, argv, opt, stdout, stderr)) {
    case parse_result::help_shown:
        return 0;
    case parse_result::failed:
        return 2;
    case parse_result::output_failed:
        return 74;  // the conventional status of an output error
    case parse_result::run:
        break;
    }
    sigset_t wait_mask;
    set_up_signals(wait_mask);

    line_port port;
    const int32_t rate = static_cast<int32_t>(opt.rate);
    int opened = opt.device.empty() ? open_pty_line(port, rate, stderr)
                                    : open_device_line(port, opt.device.c_str(), rate, stderr);
    if (opened != 0)
        return 1;

    session_files files;
    if (!opt.log_path.empty() && (files.log = std::fopen(opt.log_path.c_str(), "w")) == nullptr) {
        std::fprintf(stderr, "tarnwicket-emu: cannot open %s: %s\n", opt.log_path.c_str(), std::strerror(errno));
        return 1;
    }
    if (!opt.received_path.empty()) {
        files.received_fd = open(opt.received_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (files.received_fd < 0) {
            std::fprintf(stderr, "tarnwicket-emu: cannot open %s: %s\n", opt.received_path.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    if (!opt.link_path.empty() && !make_link(opt.link_path, port.path))
        return 1;

    std::printf("port: %s\n", port.path.c_str());
    std::fflush(stdout);

    int rc = run_session(opt, port, files, stop_requested, wait_mask);

    if (!opt.link_path.empty())
        remove_link(opt.link_path, port.path);
    if (files.received_fd >= 0)
        close(files.received_fd);
    if (files.log != nullptr)
        std::fclose(files.log);
    close_line(port);
    std::fflush(stdout);
    return rc == 0 ? 0 : 1;
}
