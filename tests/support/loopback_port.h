// A scripted device behind the serial_port interface: it records every byte
// the utility sends, answers each write with scripted bytes (or through a
// callback that plays a device), and fails on cue, so every dialogue and
// every fault runs in-process in microseconds. Nothing waits: a read takes
// what the device has sent and returns at once, as if its time-out had run.
//
// Its failures are the POSIX port's for the same faults (a vanished device
// reads as EIO), so a case checks the same output as over a real line.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "serial/port.h"

class loopback_port final : public serial_port {
public:
    // The device: given each write's bytes, the bytes it sends back. Unset,
    // each write takes the next of `replies` (none left: silence).
    std::function<std::string(const std::string& written)> device;
    std::deque<std::string> replies;
    // What the device says as soon as the port is opened (a loader's
    // prompt), one entry per open in order.
    std::deque<std::string> open_replies;
    // Sent without end, `size` bytes to every read: a device that never stops.
    std::string chatter;
    // Sent late: held back until a read finds nothing pending (its wait ran
    // out), then there for the reads after it, as a reply that comes just
    // after the utility stopped waiting for it.
    std::string late;

    // Faults. Reads and writes are counted from 1 over the whole run.
    int fail_read_at = 0;          // that read fails (0: none)
    int fail_write_at = 0;         // that write fails (0: none)
    // Once this many bytes arrived, the device is gone: reads and writes fail
    // until the port is opened again, which finds it back (restarted).
    long vanish_after = -1;
    std::deque<open_result> open_results;  // what successive opens return (empty: opened)
    // The operator interrupts during that read (0: never), or during the
    // first read after the device has received `interrupt_after_sent`. As
    // on a real port, every read and write then returns port_interrupted
    // (after interrupted_text, once) until the interruption is cleared.
    int interrupt_at_read = 0;
    std::string interrupt_after_sent;

    // What happened.
    std::string received;                                 // every byte written, in order
    std::vector<std::string> writes;                      // each write's bytes
    std::vector<int> read_waits;                          // each read's timeout_ms
    std::vector<std::pair<std::string, int32_t>> opens;   // name and rate of each good open
    int closes = 0;                                       // closes of an open port
    std::string pending;                                  // sent by the device, not yet read

    // Registered with the port factory under loop://NAME while it lives,
    // NAME unique to the port unless given.
    loopback_port();
    explicit loopback_port(std::string name);
    ~loopback_port() override;
    // "loop://NAME": the address the factory hands this port out for.
    std::string address() const { return "loop://" + name_of_loop_; }

    bool is_open() const override { return open_; }
    int read_some(void* buf, int size, int timeout_ms) override;
    int write_all(const void* buf, int len) override;
    void purge() override;
    void close() override;

protected:
    open_result open_named(int32_t rate) override;

private:
    std::string name_of_loop_;
    bool open_ = false;
    bool gone_ = false;
    int reads_ = 0;
    int writes_ = 0;
};
