// Network serial servers for the tests of rfc2217:// and tcp://: a real
// ser2net started on 127.0.0.1 in a temporary folder, serving a device
// (the emulator's pseudo-terminal), and a relay that delays every byte on
// its way in both directions, as a long network path does (or only the
// device's replies, as a slow server or device line does).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/process.h"

// A TCP port on 127.0.0.1 that nothing listens on at the moment of asking.
int free_tcp_port();
// Whether something listens on 127.0.0.1:`port` (read from /proc/net/tcp,
// without connecting: a probe connection would open the server's device).
bool tcp_port_listening(int port);

class ser2net_process {
public:
    enum class mode { rfc2217, raw };
    // Starts ser2net serving `device` at 9600 8N1 on a free port, as the
    // README configures it (the device's replies forwarded at once, not held
    // for more characters), and waits until it listens; throws when it
    // cannot be started.
    ser2net_process(const std::string& device, mode m);
    ~ser2net_process();
    ser2net_process(const ser2net_process&) = delete;
    ser2net_process& operator=(const ser2net_process&) = delete;

    int port() const { return port_; }
    // "rfc2217://127.0.0.1:PORT" or "tcp://127.0.0.1:PORT".
    std::string url() const;
    // Kills the server at once (SIGKILL), as a crashed or powered-off one.
    void kill();

private:
    temp_dir dir_;
    mode mode_;
    int port_ = 0;
    std::unique_ptr<child_process> child_;
};

// Forwards connections from its own port on 127.0.0.1 to `target_port`,
// holding every byte `delay_ms` in each direction.
class delaying_relay {
public:
    delaying_relay(int target_port, int delay_ms);
    // Holds only what the server sends, and only once the client has sent
    // `trigger`: the connection and the telnet negotiation go at once, the
    // device's replies to what follows come `delay_ms` late.
    delaying_relay(int target_port, int delay_ms, std::string trigger);
    ~delaying_relay();
    delaying_relay(const delaying_relay&) = delete;
    delaying_relay& operator=(const delaying_relay&) = delete;

    int port() const { return port_; }

private:
    void run();

    int target_port_;
    int delay_ms_;
    std::string trigger_;  // "": every byte both ways
    int listener_ = -1;
    int port_ = 0;
    int stop_pipe_[2] = {-1, -1};
    std::thread thread_;
};
