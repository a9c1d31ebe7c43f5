// The device session: the one owner of the serial port the utility talks
// through, its name and rate, and whether a Tarnwicket's command monitor has
// answered on it. It speaks the monitor: the interrupt, version, host,
// serialtest, download and reset are each written here and nowhere else.
//
// Every step returns a monitor_result and prints nothing. A step that fails
// closes the port and ends the connection, always the same way; when the
// port itself failed under it (it could not be read, or the operator
// interrupted), the result is `lost` and carries the port's reason. The
// console words each result.
//
// download/ and firmware/ get the port ready: after start_download the device
// listens for packets; after reset_into_loader the port is open at the
// loader's rate, under the whole name the operator gave.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serial/port.h"
#include "serial/port_factory.h"

// The waits of the connection handshakes, in milliseconds. The defaults are
// what real devices need; tests play the device at once and shorten them.
struct connect_timing {
    int drain_read_ms = 100;        // each read of what a device still sends (a pause ends its reply)
    int64_t drain_limit_ms = 2000;  // a device that never stops talking
    int reply_ms = 2000;            // the version reply; the prompt at a new rate
};

struct serialtest_timing {
    int echo_ms = 1000;  // the banner, then each echoed character
};

// The oldest monitor the utility talks to.
constexpr int monitor_minimum_major = 2;
constexpr int monitor_minimum_minor = 2;

// The echo test sends '@' to '~', 63 characters an iteration.
constexpr int serialtest_chars = 63;

enum class monitor_step {
    none,               // the step succeeded
    lost,               // the port failed under the step: see `port`
    already_connected,  // connect while connected
    not_opened,         // the port did not open: see `port`
    version_not_written,
    no_product,         // the version reply does not name the product: see `reply`
    no_version,         // ... nor a version
    old_version,        // a version below the minimum: `major`.`minor`
    host_not_written,
    newline_not_written,  // at the new rate
    no_prompt,            // no prompt at the new rate
    command_not_written,  // serialtest or download
    no_banner,            // serialtest: see `reply`
    echo_not_written,     // `iteration`, `sent`
    no_echo,
    echo_mismatch,  // `sent`, `echo`
    end_not_written,  // the interrupt that ends the echo test
    interrupt_not_written,
    reset_not_written,
};

// How far a reset is known to have gone (reset_into_loader). What the
// operator is told of the device after a failed update rests on it.
enum class reset_reach {
    not_sent,     // no whole command left: the monitor still runs
    unconfirmed,  // handed over, but nothing shows that it reached the device's line
    // On the device's line: a local line's write returns once the bytes
    // have left it; a network server answered the rate change sent after
    // the reset, and it serves one stream in order.
    delivered,
};

struct monitor_result {
    monitor_step failed = monitor_step::none;
    port_error port;             // the port's failure, where one caused the step's
    std::vector<uint8_t> reply;  // what the device sent instead of what was expected
    int major = 0;
    int minor = 0;
    int32_t iteration = 0;
    uint8_t sent = 0;
    uint8_t echo = 0;
    // interrupt_monitor: the monitor's prompt came back, so the device is
    // known to be at this rate and a reset will reach it.
    bool answered = false;
    reset_reach reset = reset_reach::not_sent;  // reset_into_loader

    bool ok() const { return failed == monitor_step::none; }
    bool lost() const { return failed == monitor_step::lost; }
};

class device_session {
public:
    // `make_port` gives the port for each name the session opens
    // (system_port in the program, the scripted loopback in tests).
    explicit device_session(port_factory make_port) : make_port_(std::move(make_port)) {}
    device_session(const device_session&) = delete;
    device_session& operator=(const device_session&) = delete;

    // The port of the last connect or open_for_update; there is none before.
    serial_port& port() { return *port_; }

    bool connected() const { return connected_; }
    // The port as the operator named it ("COMn", a device path or a
    // network address, whole), and the device file behind it where the port
    // has one ("" before any port).
    const char* name() const { return name_.c_str(); }
    const char* device() const { return port_ ? port_->device() : ""; }

    // Opens `name` at `rate`, empties the line, interrupts the monitor and
    // checks its version. On a network the version's reply also times the
    // round trip through the device's line, which the port adds to every
    // later reply wait.
    monitor_result connect(const char* name, int32_t rate, const connect_timing& timing);
    // Tells the connected monitor to move to `rate`; then reconnect.
    monitor_result send_host_rate(int32_t rate);
    // Reopens the port at `rate` and waits for the monitor's prompt there.
    monitor_result reconnect(int32_t rate, const connect_timing& timing);
    // Closes the port and ends the connection.
    void close();

    // The echo test: the monitor's banner, then `count` iterations of the
    // test characters, each echoed; `on_iteration` after every one. Then
    // end_serial_test to send the interrupt that ends it on the device.
    monitor_result serial_test(int32_t count, const serialtest_timing& timing,
                               const std::function<void()>& on_iteration);
    monitor_result end_serial_test();

    // Puts the monitor into its download receiver and discards what it said
    // (`discard_ms`), so that the first packet's reply is the first byte read.
    monitor_result start_download(int discard_ms);

    // Firmware: opens `name` at the monitor's rate without a connection,
    // interrupts whatever the monitor is doing (reading what it says until
    // the line is quiet, watching for its prompt), and resets it into its
    // loader, reopening the port at the loader's rate by the whole name.
    monitor_result open_for_update(const char* name, int32_t rate);
    monitor_result interrupt_monitor(int drain_read_ms, int64_t drain_limit_ms);
    monitor_result reset_into_loader(int last_words_ms, int32_t loader_rate);

private:
    monitor_result failed(monitor_step step, bool with_port_error);
    monitor_result lost();
    // The result of a write or read that failed: lost for a read or an
    // interruption, `step` otherwise.
    monitor_result write_failed(int code, monitor_step step);
    monitor_result check_version(const uint8_t* reply, int n);
    // Makes `name` the session's port: the one in hand while it serves that
    // name (a network port keeps its connection), a new one otherwise.
    void take_port(const char* name);

    port_factory make_port_;
    std::shared_ptr<serial_port> port_;
    std::string name_;
    bool connected_ = false;
};
