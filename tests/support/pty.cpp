/*
 * Opens a pseudo-terminal pair for a test to play a device. The master descriptor carries what the
 * test sends and receives. The slave is opened and held, so the line stays up while the port under
 * test opens and closes it.
 */
#include "tests/support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

pty_peer::pty_peer()
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    path_ = ptsname(master_);
    // O_NOCTTY keeps the slave from becoming the test process's controlling terminal.
    held_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
}

void pty_peer::hang_up()
{
    if (held_ >= 0)
        close(held_);
    if (master_ >= 0)
        close(master_);
    held_ = master_ = -1;
}

bool pty_peer::send(const std::string& bytes) const
{
    return write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::string pty_peer::receive(int ms) const
{
    std::string got;
    pollfd p{master_, POLLIN, 0};
    // Reads until a poll of `ms` sees nothing or the master reports end or an error. Each batch
    // that arrives restarts the wait.
    while (poll(&p, 1, ms) > 0) {
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}
