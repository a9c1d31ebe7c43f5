// Network serial servers for the tests of rfc2217:// and tcp://: a real
// ser2net started on 127.0.0.1 in a temporary folder, serving a device
// (the emulator's pseudo-terminal), a relay that delays every byte on
// its way in both directions, as a long network path does (or only the
// device's replies, as a slow server or device line does), and telnet
// servers that misbehave on purpose.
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
    // for more characters; a second client refused with a line of text while
    // the first holds the port), and waits until it listens; throws when it
    // cannot be started. `kick_old_user`: the second client takes the port
    // from the first instead.
    ser2net_process(const std::string& device, mode m, bool kick_old_user = false);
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

// A telnet server on 127.0.0.1 that negotiates as a serial server does
// (DO COM-PORT-OPTION, then the rate's answer to SET-BAUDRATE) and then
// misbehaves, as fast as the client takes it, until the client goes or the
// server is destroyed. One client at a time.
class hostile_server {
public:
    enum class fault {
        endless_subnegotiation,  // IAC SB COM-PORT-OPTION, then payload bytes without end
        data_flood,              // data bytes without end (what the client sends is read)
        option_flood,            // IAC WILL and IAC DO for an option nobody wants, never reading again
    };
    explicit hostile_server(fault f);
    ~hostile_server();
    hostile_server(const hostile_server&) = delete;
    hostile_server& operator=(const hostile_server&) = delete;

    std::string url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
    // Bytes sent after the negotiation, so far.
    uint64_t flooded() const { return flooded_.load(); }

private:
    void run();
    bool negotiate(int client);
    void misbehave(int client);

    fault fault_;
    int listener_ = -1;
    int port_ = 0;
    int stop_pipe_[2] = {-1, -1};
    std::atomic<uint64_t> flooded_{0};
    std::thread thread_;
};
