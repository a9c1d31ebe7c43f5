// The serial port the utility talks through, as an interface: the protocol
// code (connect, download, firmware) takes a serial_port& and never knows
// whether bytes go to a real line or to a scripted test device.
//
// How the port works and what each call does on failure:
//  - open(address, rate) closes whatever was open (after draining it),
//    opens what the address resolves to (port_address.h: COMn, on POSIX
//    systems a device path such as /dev/ttyUSB0) at `rate`, 8 data bits, no parity, one stop bit, no flow control,
//    and discards what waited on the line. open_result::opened, or what
//    kind of failure with last_error() saying what failed; the port is
//    closed on every failure.
//  - read(buf, size, timeout_ms) returns the bytes that arrived within
//    timeout_ms + 10 + size x (10000 / rate) ms, 0 to size; a time-out is not
//    an error. A port that cannot be read (the device or adapter is gone, the
//    port is not open) returns a negative code, with the system's reason in
//    last_error(); the caller closes the port and reports the connection
//    lost. NUL bytes never arrive: the line drops them.
//  - write(buf, len) sends all bytes within 10 + len x (20000 / rate) ms and
//    returns len once they have left the line, so that a reply wait started
//    after it counts from the moment the device has the whole command; or a
//    negative code (last_error() says how far it got and why): a short write
//    is a failure, never success.
//  - read_answer is the read of a reply to what was just written: a port
//    whose replies come later than the device sends them (a network serial
//    server) adds its round trip to the wait; every other read is bare.
//  - read, write and drain return port_interrupted as soon as the operator
//    interrupts (and at once while an interruption is pending).
//  - drain() reads and discards what the device is still sending.
//  - purge() discards what has arrived and was not read; what was written
//    still goes to the device (a command written just before a reopen may
//    still be on its way). close() lets pending output leave the line,
//    restores the settings the port had when it was opened, then releases
//    it. Both are harmless on a closed port.
//
// No call prints anything: a failure is a value (last_error()) that the
// caller words, once, where it decides what the operator reads.
//
// Which implementation serves an address is port_factory.h's choice; the
// scripted loopback in tests/support is registered with it under a name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "serial/port_address.h"

// Codes of read and write, shared by every implementation.
constexpr int port_failed = -3;      // the system refused: see last_error()
// The operator interrupted the wait (common/interrupt.h). Callers stop as
// for a lost port.
constexpr int port_interrupted = -4;

// How open ended. Only `opened` leaves the port open.
enum class open_result {
    opened,
    bad_name,       // a name too long, a network address refused
    cannot_open,    // the system refused the device, or the server could not be reached
    cannot_set_up,  // a rate not in the table, or the line (or the server) could not be set up
    interrupted,    // the operator interrupted
};

// What went wrong in the last call that failed.
enum class port_fault {
    none,
    name_too_long,    // a name of more than `len` characters, never cut short
    invalid_rate,     // `rate` is not in the baud table
    cannot_open,      // the system refused the device, or another program holds it
    not_serial_line,  // the device is no serial line
    cannot_set_line,  // rate and framing could not be set (or did not stay)
    setup_failed,     // a step of the line's set-up (`step`) failed on Windows
    not_settable,     // the Windows driver cannot set what `step` names
    read_failed,      // the port could not be read: the device or adapter is gone
    write_failed,     // `done` of `len` bytes left before the system refused
    interrupted,      // the operator interrupted
    bad_address,      // a network address (`port`, shown escaped) refused: `reason`
    cannot_connect,   // the network server `port` could not be reached or set up: `reason`
    connection_lost,  // the network server `port` closed the connection or failed: `reason`
};

struct port_error {
    port_error() = default;
    port_error(port_fault f, std::string p = {}, std::string r = {}, const char* s = "")
        : fault(f), port(std::move(p)), reason(std::move(r)), step(s)
    {
    }

    port_fault fault = port_fault::none;
    std::string port;    // how the port is named: "COM5 (/dev/ttyS4)", the path, or "COM5"
    std::string reason;  // the system's text (or, not_settable, the driver's mask)
    const char* step = "";
    int32_t rate = 0;
    int done = 0;
    int len = 0;
};

// The round trip above which connect tells it to the operator.
constexpr int32_t round_trip_shown_ms = 50;

// Room for a port's name with its NUL: "COMn", or on POSIX systems a device
// path, and udev's stable names (/dev/serial/by-id/usb-<maker>_<product>_
// <serial>-if00-port0) run well past a hundred characters.
constexpr size_t port_name_capacity = 256;

// Whether the operator's word names a device by its path rather than a COM
// number: a word starting with "/" on POSIX systems; never on Windows, where
// every port is COMn.
bool is_device_path(const char* word);

class serial_port {
public:
    serial_port() = default;
    virtual ~serial_port() = default;
    serial_port(const serial_port&) = delete;
    serial_port& operator=(const serial_port&) = delete;

    // What every implementation shares: the name's checks, closing what
    // was open, keeping the address; then open_named does the rest.
    open_result open(const port_address& address, int32_t rate);
    virtual bool is_open() const = 0;
    // A buffer and a size or length of at least 1, always: the callers
    // pass their own fixed buffers, so anything else is a programming
    // error, asserted. They hand over to read_some and write_all.
    int read(void* buf, int size, int timeout_ms);
    int write(const void* buf, int len);
    // A read of the device's reply to what was written last: the port's
    // round trip comes on top of `timeout_ms`. `trip::measure` times the
    // trip on this reply (from the last write to its first byte) and keeps
    // it for the replies that follow where it is longer.
    enum class trip { known, measure };
    int read_answer(void* buf, int size, int timeout_ms, trip t = trip::known);
    // How long a read_answer of `size` bytes may take in all, in ms.
    int64_t answer_deadline_ms(int size, int timeout_ms) const;
    virtual void purge() = 0;
    virtual void close() = 0;

    // Reads and discards, `size` bytes at a time into `scratch`, until a read
    // of `timeout_ms` brings nothing. A device that never stops talking would
    // hold this forever, so it also ends after `limit_ms`; what follows (an
    // interrupt character) is what silences a busy device anyway. 0, or the
    // negative code of a read that failed.
    int drain(void* scratch, int size, int timeout_ms, int64_t limit_ms);

    // "COMn" or the path as last given to open (kept after a failed open or a close, so
    // that messages can still name it), and the rate it was opened at.
    const char* name() const { return name_; }
    int32_t rate() const { return rate_; }
    // The device file behind the name, where the port has one ("" otherwise):
    // how the ports listing recognises the port in use under another name.
    virtual const char* device() const { return ""; }

    // How long a reply takes to come back beyond the device's own time:
    // the network's round trip for a port on a network serial server,
    // measured while it opened and on the replies since; 0 for a local
    // line. read_answer adds it; the console shows it when it is long.
    virtual int32_t round_trip_ms() const { return 0; }
    // Whether a write that returned has put its bytes on the device's line.
    // A network port only hands them to a connection that may already be
    // cut.
    virtual bool write_reaches_line() const { return true; }

    // The last failure of open, read, write or drain.
    const port_error& last_error() const { return error_; }

protected:
    // The rest of open, once the address is stored in address_ (its
    // written word in name_) and what was open is closed: checks the rate,
    // opens, sets the line up.
    virtual open_result open_named(int32_t rate) = 0;
    // open of the name already open: closes and opens again, unless the
    // implementation can change the rate in place (a network connection).
    virtual open_result reopen(int32_t rate);
    // How a name refused as too long is shown in the message.
    virtual std::string shown_name(const char* name) const { return name; }

    // What an implementation does of a read or write: always a buffer and a
    // size or length of at least 1.
    virtual int read_some(void* buf, int size, int timeout_ms) = 0;
    virtual int write_all(const void* buf, int len) = 0;
    // read_answer's share; a bare read where replies
    // take no longer than the device's own time.
    virtual int read_answer_some(void* buf, int size, int timeout_ms, trip /*t*/)
    {
        return read_some(buf, size, timeout_ms);
    }

    // Stores `name`, cut to the field.
    void set_name(const char* name);
    // Records a failure and returns `code`.
    int fail(port_error error, int code);
    open_result fail(port_error error, open_result code);
    int fail_read(const std::string& reason);   // read_failed on name()
    int fail_interrupted();                     // port_interrupted

    char name_[port_name_capacity] = "";
    port_address address_;
    int32_t rate_ = 0;
    port_error error_;
};

// The system's text for the last error, without its trailing line break.
const char* system_error_text();

// Time-out arithmetic shared by every implementation, in milliseconds.
int32_t char_time_ms(int32_t rate);       // 10000 / rate: one 10-bit character
int32_t write_char_time_ms(int32_t rate); // 20000 / rate, rounded up
int64_t read_deadline_ms(int32_t rate, int size, int timeout_ms);
int64_t write_deadline_ms(int32_t rate, int len);
