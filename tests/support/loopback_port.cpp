#include "tests/support/loopback_port.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "common/open_line.h"

#include "common/interrupt.h"
#include "serial/port_factory.h"

// The object's own address makes the default name unique among live ports.
loopback_port::loopback_port() : loopback_port("loopback-" + std::to_string(reinterpret_cast<uintptr_t>(this))) {}

loopback_port::loopback_port(std::string name) : name_of_loop_(std::move(name))
{
    register_loop_port(name_of_loop_, this);
}

loopback_port::~loopback_port()
{
    unregister_loop_port(name_of_loop_);
}

open_result loopback_port::open_named(int32_t rate)
{
    // Each open uses up one scripted result, and with none queued it succeeds.
    const open_result result = open_results.empty() ? open_result::opened : open_results.front();
    if (!open_results.empty())
        open_results.pop_front();
    // A device that vanished is back once the port was closed and opened
    // again, as a restarted or replugged device is.
    gone_ = false;
    // A scripted failure leaves open_ false and adds nothing to opens.
    if (result != open_result::opened)
        return fail({port_fault::cannot_open, std::string(name_) + " (loopback)", std::strerror(ENOENT)}, result);
    open_ = true;
    rate_ = rate;
    opens.emplace_back(name_, rate);
    // Bytes left from an earlier session are dropped, so each open starts with only its own open
    // reply.
    pending.clear();
    if (!open_replies.empty()) {
        pending += open_replies.front();
        open_replies.pop_front();
    }
    return open_result::opened;
}

int loopback_port::read_some(void* buf, int size, int timeout_ms)
{
    read_waits.push_back(timeout_ms);
    // reads_ counts every call, including ones that then fail or are interrupted, so fail_read_at
    // is compared with the absolute read number.
    const bool fails = ++reads_ == fail_read_at;
    if (reads_ == interrupt_at_read ||
        (!interrupt_after_sent.empty() && received.find(interrupt_after_sent) != std::string::npos)) {
        // Clearing the text makes the byte-based interrupt fire only once.
        interrupt_after_sent.clear();
        request_interrupt();
    }
    if (interrupt_requested())
        return fail_interrupted();
    if (!open_ || gone_ || fails)
        return fail_read(std::strerror(open_ ? EIO : EBADF));
    auto* bytes = static_cast<char*>(buf);
    int n = 0;
    // Chatter fills the whole buffer by cycling through its text, and pending is ignored while
    // chatter is set.
    if (!chatter.empty()) {
        for (; n < size; n++)
            bytes[n] = chatter[static_cast<size_t>(n) % chatter.size()];
        return n;
    }
    // The line drops NUL bytes; they never count.
    size_t used = 0;
    for (; used < pending.size() && n < size; used++)
        if (pending[used] != '\0')
            bytes[n++] = pending[used];
    pending.erase(0, used);
    // late is released only by a read that got nothing. That read returns 0, and the next read
    // sees the late bytes.
    if (n == 0 && !late.empty()) {
        pending += late;
        late.clear();
    }
    return n;
}

int loopback_port::write_all(const void* buf, int len)
{
    const bool fails = ++writes_ == fail_write_at;
    if (!open_ || gone_ || fails) {
        port_error e{port_fault::write_failed, name_, std::strerror(open_ ? EIO : EBADF)};
        e.len = len;
        return fail(e, port_failed);
    }
    const std::string bytes(static_cast<const char*>(buf), static_cast<size_t>(len));
    received += bytes;
    writes.push_back(bytes);
    // The write that reaches the threshold still succeeds and is logged, but it gets no reply.
    // Setting -1 disarms the trigger, so a reopened port is not gone again at once.
    if (vanish_after >= 0 && static_cast<long>(received.size()) >= vanish_after) {
        gone_ = true;
        vanish_after = -1;
        return len;
    }
    // A device callback takes precedence over the replies queue.
    if (device) {
        pending += device(bytes);
    } else if (!replies.empty()) {
        pending += replies.front();
        replies.pop_front();
    }
    return len;
}

void loopback_port::purge()
{
    // Purging a closed port leaves pending as it is.
    if (open_)
        pending.clear();
}

void loopback_port::close()
{
    if (!open_)
        return;
    open_ = false;
    closes++;
}
