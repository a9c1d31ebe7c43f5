// The far end of a line for port tests: a pseudo-terminal whose master end
// the test plays. A slave descriptor is held open as well, so that the port
// closing never hangs the master up before the test has read what arrived.
#pragma once

#include <string>

class pty_peer {
public:
    pty_peer();
    ~pty_peer() { hang_up(); }
    pty_peer(const pty_peer&) = delete;
    pty_peer& operator=(const pty_peer&) = delete;

    // The device goes away: both ends the test holds are closed.
    void hang_up();

    const std::string& path() const { return path_; }
    int held() const { return held_; }
    // Writes `bytes` whole to the line; false when it could not.
    bool send(const std::string& bytes) const;
    // Everything that arrives until `ms` pass without a byte.
    std::string receive(int ms = 100) const;

private:
    int master_ = -1;
    int held_ = -1;
    std::string path_;
};
