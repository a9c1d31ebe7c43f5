// The serial port of a network serial server: rfc2217://HOST:PORT (telnet
// with the COM-PORT-OPTION, RFC 2217) or tcp://HOST:PORT (a raw byte
// stream), on POSIX sockets or Winsock. It keeps the contract of port.h:
//  - open connects within 5 seconds (a name that does not resolve, a
//    refusal, no answer, a server that does not speak telnet on rfc2217://
//    are each a failure naming the address and the reason), then, on
//    rfc2217://, asks for binary transmission and the COM-PORT-OPTION and
//    sets the rate and 8N1 with SET-BAUDRATE, SET-DATASIZE, SET-PARITY and
//    SET-STOPSIZE. It sends no SET-CONTROL: some servers (serving a
//    pseudo-terminal) never answer it, and the device needs no modem lines.
//    Opening the same address again at another rate keeps the connection
//    and sends SET-BAUDRATE alone; tcp:// only records the rate.
//  - The round trip is measured while the connection opens (the TCP
//    handshake, and on rfc2217:// the option's and the rate's replies),
//    and grows to any longer one noted since (the monitor's version reply,
//    which goes through the device and its line, not only the server);
//    round_trip_ms() gives it to the reply waits, which count from when the
//    bytes were handed to the network. Reads that only discard (what the
//    monitor says after a reset, before the switch to the loader's rate)
//    must not wait for it: the loader greets once, soon after the reset.
//  - read and write keep time as a local line does: a write returns once
//    its bytes would have left a line at the port's rate.
//  - A server that closes the connection is a read failure (the caller
//    says "Disconnected"); every wait ends on the operator's interrupt.
//  - purge discards what has arrived and, on rfc2217://, sends PURGE-DATA.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "serial/net_url.h"
#include "serial/port.h"
#include "serial/telnet.h"

// How long connecting and each option reply may take.
constexpr int net_answer_ms = 5000;

class net_port final : public serial_port {
public:
    net_port() = default;
    ~net_port() override { close(); }

    int open(const char* name, int32_t rate) override;
    bool is_open() const override;
    void purge() override;
    void close() override;

    // The longest round trip measured at open or noted since, in
    // milliseconds (0 before). A slow server keeps its long wait even after
    // an open that went fast.
    int32_t round_trip_ms() const override { return round_trip_ms_; }
    void note_round_trip(int32_t ms) override { round_trip_ms_ = std::max(round_trip_ms_, ms); }

protected:
    int read_some(void* buf, int size, int timeout_ms) override;
    int write_all(const void* buf, int len) override;

private:
    int open_failed(const std::string& reason, int code);
    int lost(const std::string& reason);
    int connect_to(int64_t deadline_ns);
    int negotiate(int32_t rate);
    int await_answer(const bool& answered, int64_t deadline, const std::function<std::string()>& late);
    int set_rate(int32_t rate, bool first);
    // Waits at most `wait_ns` for bytes and takes what came: 1 something
    // came, 0 nothing, -1 the server closed or the socket failed (reason_
    // says why), port_interrupted.
    int receive(int64_t wait_ns);
    void answer(const telnet::event& e);
    bool send_raw(const std::vector<uint8_t>& bytes, int64_t deadline_ns, int& sent);
    void wait_line_idle(int64_t extra_ns);
    void release();

    uintptr_t sock_ = ~uintptr_t{0};
    net_address address_;
    int32_t round_trip_ms_ = 0;
    std::deque<uint8_t> pending_;  // data received, not yet read
    telnet::decoder decoder_;
    // The telnet options as negotiated: ours (WILL) and the server's.
    bool ours_[256] = {};
    bool theirs_[256] = {};
    bool asked_ours_[256] = {};
    bool asked_theirs_[256] = {};
    bool com_port_answered_ = false;
    bool com_port_refused_ = false;
    bool rate_answered_ = false;
    uint32_t rate_reply_ = 0;
    int64_t line_idle_ns_ = 0;
    std::string reason_;
};
