// The serial port of a network serial server: rfc2217://HOST:PORT (telnet
// with the COM-PORT-OPTION, RFC 2217) or tcp://HOST:PORT (a raw byte
// stream), on POSIX sockets or Winsock. It keeps the contract of port.h:
//  - open connects within 5 seconds (a name that does not resolve, a
//    refusal, no answer, a server that does not speak telnet on rfc2217://
//    are each a failure naming the address and the reason; a server that
//    closes the connection after a line of text, as a server whose port is
//    taken does, has its text shown), then, on
//    rfc2217://, asks for binary transmission and the COM-PORT-OPTION and
//    sets the rate and 8N1 with SET-BAUDRATE, SET-DATASIZE, SET-PARITY and
//    SET-STOPSIZE. It sends no SET-CONTROL: some servers (serving a
//    pseudo-terminal) never answer it, and the device needs no modem lines.
//    Opening the same address again at another rate keeps the connection
//    and sends SET-BAUDRATE alone; tcp:// only records the rate.
//  - The round trip is measured while the connection opens (the TCP
//    handshake, and on rfc2217:// the option's and the rate's replies),
//    and grows to any longer one measured since (read_answer with
//    trip::measure: the monitor's version reply, which goes through the
//    device and its line, not only the server). read_answer adds it to
//    its wait, which counts from when the bytes were handed to the
//    network. Bare reads (the rest of a reply, a drain, what the monitor
//    says after a reset before the switch to the loader's rate) do not
//    wait for it: the loader greets once, soon after the reset.
//  - read and write keep time as a local line does: a write returns once
//    its bytes would have left a line at the port's rate.
//  - A server that closes the connection is a read failure (the caller
//    says "Disconnected"); every wait ends on the operator's interrupt.
//    One that closes it at once (within net_early_close_ms and twice the
//    connection's round trip of making it) has not reached its serial
//    device, missing or held by another client: the failure says so, with
//    the server's first line of text when it sent one.
//  - purge discards what has arrived, reading for at most 100 ms (a server
//    that keeps sending cannot hold it), and, on rfc2217://, sends
//    PURGE-DATA.
//  - Nothing a server sends can make the port hold more than a bounded
//    amount: a subnegotiation longer than telnet::max_subnegotiation is
//    dropped whole, data nobody reads is kept up to net_pending_limit (the
//    oldest lost beyond, as a line's buffer overruns), and the answers to
//    option requests are sent without waiting: they queue, up to
//    net_reply_limit, and a server that takes none of them for 5 seconds
//    is given up ("the server takes no more data").
//  - Name resolution runs on a thread of its own, which is abandoned when
//    the 5 seconds pass or the operator interrupts: a resolver that never
//    answers holds neither the command nor the program's end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "common/deadline.h"
#include "serial/net_url.h"
#include "serial/port.h"
#include "serial/telnet.h"

// How long connecting and each option reply may take.
constexpr int net_answer_ms = 5000;
// How long purge reads what keeps arriving before it goes on.
constexpr int net_purge_ms = 100;
// A close this soon after the connection was made is the server's refusal.
constexpr int net_early_close_ms = 100;
// The most received data kept unread, and the most answers owed to the
// server kept unsent.
constexpr size_t net_pending_limit = 64 * 1024;
constexpr size_t net_reply_limit = 64 * 1024;

// One address a name resolved to, as the socket calls take it.
struct net_endpoint {
    int family = 0;
    int socktype = 0;
    int protocol = 0;
    std::vector<uint8_t> address;  // the sockaddr's bytes
};

// Resolves `host` for TCP on `service` (the port's number): "" and the
// endpoints, or the reason it failed. It may block for as long as it likes:
// the port waits for it on another thread, at most until its deadline. It
// must not touch anything but its arguments.
using net_resolver = std::string (*)(const std::string& host, const std::string& service,
                                     std::vector<net_endpoint>& found);

// The system's resolver (getaddrinfo).
std::string system_resolve(const std::string& host, const std::string& service, std::vector<net_endpoint>& found);

class net_port final : public serial_port {
public:
    // `answer_ms`: how long connecting, each option reply and a server
    // that takes nothing may take (tests shorten it).
    explicit net_port(int answer_ms = net_answer_ms) : answer_ms_(answer_ms) {}
    ~net_port() override { close(); }

    // The resolver of later opens (tests give one that never answers).
    void use_resolver(net_resolver r) { resolver_ = r; }

    bool is_open() const override;
    void purge() override;
    void close() override;

    // The longest round trip measured at open or noted since, in
    // milliseconds (0 before). A slow server keeps its long wait even after
    // an open that went fast.
    int32_t round_trip_ms() const override { return round_trip_ms_; }
    bool write_reaches_line() const override { return false; }

protected:
    open_result open_named(int32_t rate) override;
    open_result reopen(int32_t rate) override;
    std::string shown_name(const char* name) const override;
    int read_some(void* buf, int size, int timeout_ms) override;
    int read_answer_some(void* buf, int size, int timeout_ms, trip t) override;
    int write_all(const void* buf, int len) override;

private:
    open_result open_failed(const std::string& reason, open_result code);
    open_result ended_in_open(const std::string& reason);
    open_result interrupted_open();
    int lost(const std::string& reason);
    bool in_opening() const;
    std::string ending_reason(const std::string& reason) const;
    std::string within() const;
    open_result resolve(const deadline& until, std::vector<net_endpoint>& found);
    open_result connect_to(const deadline& until);
    open_result negotiate(int32_t rate);
    open_result await_answer(bool (telnet::receiver::*answered)() const, const deadline& until,
                             const std::function<std::string()>& late);
    open_result set_rate(int32_t rate, bool first);
    // Waits at most `wait_ns` for bytes and takes what came: 1 something
    // came, 0 nothing, -1 the server closed, the socket failed or the
    // server took none of our answers for answer_ms_ (reason_ says why),
    // port_interrupted.
    int receive(int64_t wait_ns);
    void keep_data(const uint8_t* data, size_t n);
    void owe(const std::vector<uint8_t>& replies);
    bool flush_replies();
    bool send_until(const uint8_t* bytes, size_t len, const deadline& until, size_t& sent);
    bool send_raw(const std::vector<uint8_t>& bytes, const deadline& until, int& sent);
    void wait_line_idle(int64_t extra_ns);
    void release();

    int answer_ms_;
    net_resolver resolver_ = system_resolve;
    uintptr_t sock_ = ~uintptr_t{0};
    net_address net_;
    // How messages name the port: the address, or "COMn (address)".
    std::string label_;
    int32_t round_trip_ms_ = 0;
    std::deque<uint8_t> pending_;  // data received, not yet read
    telnet::receiver telnet_;
    std::vector<uint8_t> replies_;  // answers owed to the server, not yet sent
    int64_t replies_moved_ns_ = 0;  // when replies_ last got smaller or began
    int64_t line_idle_ns_ = 0;
    int64_t handed_ns_ = 0;  // when the last write began: a measured trip counts from it
    std::string reason_;
    int64_t connected_ns_ = 0;          // when the connection was made (0: none)
    int32_t connect_trip_ms_ = 0;       // the TCP handshake's round trip
    std::deque<uint8_t> opening_said_;  // what the server sent in its first moments
};
