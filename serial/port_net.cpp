// The network port: one TCP connection to a serial server, with the telnet
// framing of rfc2217:// done here and nowhere else. Every wait is a poll
// against a deadline on the monotonic clock that also watches the
// operator's interrupt; the socket calls and those waits are the system's
// half, in net_socket.h.
#include "serial/port_net.h"

#include <algorithm>
#include <atomic>

#include "common/deadline.h"
#include "common/interrupt.h"
#include "common/shown_text.h"
#include "serial/baud.h"
#include "serial/net_socket.h"

namespace {

// Why a send stopped when the server read nothing more in time.
const char no_room[] = "the server takes no more data";

std::vector<uint8_t> be32(uint32_t v)
{
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// One resolution, shared by the port that waits for it and the thread that
// does it; whichever of the two lets go last frees it, so a port that gave
// up waiting leaves the thread nothing dangling.
struct resolve_job {
    std::atomic<int> holders{2};
    std::atomic<bool> done{false};
    net_resolver resolve = nullptr;
    std::string host;
    std::string service;
    std::string why;
    std::vector<net_endpoint> found;
};

void let_go(resolve_job* job)
{
    if (job->holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete job;
}

void run_job(void* arg)
{
    auto* job = static_cast<resolve_job*>(arg);
    job->why = job->resolve(job->host, job->service, job->found);
    job->done.store(true, std::memory_order_release);
    let_go(job);
}

// A short pause between two looks at the job, cut short by the operator's
// interrupt where the system can wake it.
void pause_briefly() { pause_ns(5 * 1000000); }

const char server_closed[] = "the server closed the connection";
const char closed_at_once[] = "the server closed the connection at once: its serial device may be missing or in use";

// The first line of what a server said before it closed, its control
// characters escaped, or "" when it said nothing readable.
std::string first_line(const std::deque<uint8_t>& said)
{
    std::string line;
    for (uint8_t b : said) {
        if (b == '\r' || b == '\n') {
            if (!line.empty())
                break;
            continue;
        }
        if (line.size() >= 200)
            break;
        line += static_cast<char>(b);
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line.empty() ? line : shown_text(line.c_str());
}

}  // namespace

bool net_port::is_open() const { return sock_ != no_socket; }

open_result net_port::open_failed(const std::string& reason, open_result code)
{
    release();
    return fail({port_fault::cannot_connect, label_, reason}, code);
}

// The operator interrupted the open: the port is closed.
open_result net_port::interrupted_open()
{
    release();
    fail_interrupted();
    return open_result::interrupted;
}

int net_port::lost(const std::string& reason)
{
    return fail({port_fault::connection_lost, label_, ending_reason(reason)}, port_failed);
}

bool net_port::in_opening() const
{
    const int64_t window_ms = int64_t{net_early_close_ms} + 2 * int64_t{connect_trip_ms_};
    return connected_ns_ != 0 && now_ns() - connected_ns_ <= window_ms * 1000000;
}

// A server that closes the connection at once has not reached its serial
// device: its words, or what it most likely means, tell the operator more
// than that the connection closed.
std::string net_port::ending_reason(const std::string& reason) const
{
    if (reason != server_closed || !in_opening())
        return reason;
    const std::string said = first_line(opening_said_);
    return said.empty() ? std::string(closed_at_once) : "the server refused the connection: " + said;
}

void net_port::release()
{
    if (sock_ != no_socket)
        close_socket(sock_);
    sock_ = no_socket;
    pending_.clear();
    connected_ns_ = 0;
    opening_said_.clear();
    telnet_ = telnet::receiver{};
    replies_.clear();
    line_idle_ns_ = 0;
}

// "within 5 seconds", or the shortened time a test gave.
std::string net_port::within() const
{
    if (answer_ms_ % 1000 == 0)
        return "within " + std::to_string(answer_ms_ / 1000) + " seconds";
    return "within " + std::to_string(answer_ms_) + " ms";
}

// The connection ended while it was being set up. A server that refuses a
// client (its port is in use by another) says why in a line of text before
// it closes; that line, when there is one, tells the operator more than
// the socket's reason.
open_result net_port::ended_in_open(const std::string& reason)
{
    // The answers still owed would only meet the closed connection again.
    replies_.clear();
    const deadline until = deadline::in_ms(net_purge_ms);
    while (!until.passed() && receive(0) > 0) {
    }
    const std::string said = first_line(pending_);
    if (said.empty())
        return open_failed(reason.find(server_closed) != std::string::npos ? closed_at_once : reason,
                           open_result::cannot_set_up);
    return open_failed("the server refused the connection: " + said, open_result::cannot_set_up);
}

// Resolves the address on a thread of its own, waiting for it until
// `until` or the operator's interrupt: 0 and the endpoints, or a
// negative code after the message.
open_result net_port::resolve(const deadline& until, std::vector<net_endpoint>& found)
{
    auto* job = new resolve_job;
    job->resolve = resolver_;
    job->host = net_.host;
    job->service = std::to_string(net_.port);
    if (!run_detached(run_job, job)) {
        // No thread to be had: resolved here, unbounded, as a last resort.
        job->holders.store(1);
        job->why = job->resolve(job->host, job->service, job->found);
        job->done.store(true);
    }
    for (;;) {
        if (job->done.load(std::memory_order_acquire)) {
            found = job->found;
            const std::string why = job->why;
            let_go(job);
            if (!why.empty())
                return open_failed("the name " + shown_text(net_.host.c_str()) + " does not resolve: " + why, open_result::cannot_open);
            return open_result::opened;
        }
        if (interrupt_requested()) {
            let_go(job);
            return interrupted_open();
        }
        if (until.passed()) {
            let_go(job);
            return open_failed("the name " + shown_text(net_.host.c_str()) + " does not resolve " + within(), open_result::cannot_open);
        }
        pause_briefly();
    }
}

// Resolves the address and connects to the first of its addresses that
// accepts, all by `until`. 0, or a negative code after the message.
open_result net_port::connect_to(const deadline& until)
{
    const std::string where = net_.host + " port " + std::to_string(net_.port);
    std::vector<net_endpoint> list;
    if (const open_result r = resolve(until, list); r != open_result::opened)
        return r;
    std::string last = "no address to connect to";
    bool timed_out = false;
    for (auto a = list.begin(); a != list.end() && sock_ == no_socket; ++a) {
        const socket_handle handle = open_socket(*a, last);
        if (handle == no_socket)
            continue;
        int code = connect_socket(handle, *a);
        if (would_block(code)) {
            const int ready = wait_socket(handle, socket_event::writable, until.left_ns());
            if (ready < 0) {
                close_socket(handle);
                return interrupted_open();
            }
            if (ready == 0) {
                close_socket(handle);
                timed_out = true;
                break;
            }
            code = connect_error(handle);
        }
        if (code != 0) {
            last = is_refused(code) ? "connection refused" : socket_error_text(code);
            close_socket(handle);
            continue;
        }
        // Packets and their one-byte replies go at once, not held back to
        // be joined with the next write.
        send_at_once(handle);
        sock_ = handle;
    }
    if (sock_ == no_socket) {
        if (timed_out)
            return open_failed("no answer from " + where + " " + within(), open_result::cannot_open);
        return open_failed(last + " (" + where + ")", open_result::cannot_open);
    }
    return open_result::opened;
}

// Sends `len` bytes, waiting for room until `until`; `sent` says how
// many went. false: reason_ says why not all.
bool net_port::send_until(const uint8_t* bytes, size_t len, const deadline& until, size_t& sent)
{
    sent = 0;
    while (sent < len) {
        const long n = send_bytes(sock_, bytes + sent, len - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        const int code = last_socket_error();
        if (n < 0 && !would_block(code)) {
            reason_ = is_reset(code) ? server_closed : socket_error_text(code);
            return false;
        }
        if (until.passed()) {
            reason_ = no_room;
            return false;
        }
        const int ready = wait_socket(sock_, socket_event::writable, until.left_ns());
        if (ready < 0) {
            reason_ = "interrupted";
            return false;
        }
        if (ready == 0) {
            reason_ = no_room;
            return false;
        }
    }
    return true;
}

// Sends `bytes` after the answers still owed, which go first: one stream,
// in the order it was meant. `sent` counts only bytes of `bytes`.
bool net_port::send_raw(const std::vector<uint8_t>& bytes, const deadline& until, int& sent)
{
    sent = 0;
    size_t done = 0;
    const bool owed_sent = send_until(replies_.data(), replies_.size(), until, done);
    replies_.erase(replies_.begin(), replies_.begin() + static_cast<std::ptrdiff_t>(done));
    if (!owed_sent)
        return false;
    const bool all = send_until(bytes.data(), bytes.size(), until, done);
    sent = static_cast<int>(done);
    return all;
}

// Queues answers owed to the server. Beyond net_reply_limit they are
// dropped: a server that lets that much of our answers pile up is not
// reading them, and is given up once it has taken nothing for answer_ms_.
void net_port::owe(const std::vector<uint8_t>& replies)
{
    if (replies.empty() || replies_.size() + replies.size() > net_reply_limit)
        return;
    if (replies_.empty())
        replies_moved_ns_ = now_ns();
    replies_.insert(replies_.end(), replies.begin(), replies.end());
}

// Sends what the socket takes of the answers owed, without waiting. false
// when the socket failed, or when the server has taken none of them for
// answer_ms_ (reason_ says which).
bool net_port::flush_replies()
{
    if (replies_.empty())
        return true;
    size_t done = 0;
    const bool all = send_until(replies_.data(), replies_.size(), deadline{now_ns()}, done);
    replies_.erase(replies_.begin(), replies_.begin() + static_cast<std::ptrdiff_t>(done));
    if (done > 0)
        replies_moved_ns_ = now_ns();
    if (all)
        return true;
    if (reason_ != no_room)
        return false;  // the socket failed
    return now_ns() - replies_moved_ns_ < int64_t{answer_ms_} * 1000000;
}

// Data for the device's reader, of which at most net_pending_limit bytes
// are kept: beyond, the oldest go, as on a line whose buffer overruns. Only
// data nobody reads can come to that (read takes all that is kept before
// it receives more).
void net_port::keep_data(const uint8_t* data, size_t n)
{
    // Enough of what a refusing server says for its first line.
    constexpr size_t opening_kept = 256;
    if (in_opening() && opening_said_.size() < opening_kept)
        opening_said_.insert(opening_said_.end(), data, data + std::min(n, opening_kept - opening_said_.size()));
    pending_.insert(pending_.end(), data, data + n);
    if (pending_.size() > net_pending_limit)
        pending_.erase(pending_.begin(),
                       pending_.begin() + static_cast<std::ptrdiff_t>(pending_.size() - net_pending_limit));
}

int net_port::receive(int64_t wait_ns)
{
    if (!flush_replies())
        return -1;
    const int ready = wait_socket(sock_, socket_event::readable, wait_ns);
    if (ready < 0)
        return port_interrupted;
    if (ready == 0)
        return 0;
    uint8_t raw[4096];
    const long n = receive_bytes(sock_, raw, sizeof raw);
    if (n == 0) {
        reason_ = server_closed;
        return -1;
    }
    if (n < 0) {
        const int code = last_socket_error();
        if (would_block(code))
            return 0;
        // A server that ended with our bytes still unread resets the
        // connection instead of closing it: to the operator it is the same.
        reason_ = is_reset(code) ? server_closed : socket_error_text(code);
        return -1;
    }
    if (net_.scheme == net_scheme::tcp) {
        keep_data(raw, static_cast<size_t>(n));
        return 1;
    }
    std::vector<uint8_t> data;
    std::vector<uint8_t> replies;
    telnet_.feed(raw, static_cast<size_t>(n), data, replies);
    keep_data(data.data(), data.size());
    owe(replies);
    return flush_replies() ? 1 : -1;
}

// Sends SET-BAUDRATE (and, the first time, 8N1) and waits for the server
// to answer the rate. 0, or a negative code after the message.
open_result net_port::set_rate(int32_t rate, bool first)
{
    using namespace telnet;
    std::vector<uint8_t> request;
    std::vector<uint8_t> payload = be32(static_cast<uint32_t>(rate));
    payload.insert(payload.begin(), cpo_set_baudrate);
    request = subnegotiation(opt_com_port, payload);
    if (first) {
        for (const std::vector<uint8_t>& p : {std::vector<uint8_t>{cpo_set_datasize, 8},
                                              std::vector<uint8_t>{cpo_set_parity, parity_none},
                                              std::vector<uint8_t>{cpo_set_stopsize, stopsize_one}}) {
            const std::vector<uint8_t> s = subnegotiation(opt_com_port, p);
            request.insert(request.end(), s.begin(), s.end());
        }
    }
    telnet_.expect_rate();
    const int64_t start = now_ns();
    const deadline answer_by{start + int64_t{answer_ms_} * 1000000};
    int sent = 0;
    if (!send_raw(request, answer_by, sent)) {
        if (interrupt_requested()) {
            return interrupted_open();
        }
        return ended_in_open("cannot send the line settings: " + reason_);
    }
    const open_result answered = await_answer(&telnet::receiver::rate_answered, answer_by, [this] {
        return "the server did not answer SET-BAUDRATE " + within();
    });
    if (answered != open_result::opened)
        return answered;
    // The rate's reply is a request and its answer, nothing else: the
    // option's answer may have been on its way before the request (a server
    // that negotiates first), so it measures only part of the trip.
    if (first)
        round_trip_ms_ = static_cast<int32_t>((now_ns() - start) / 1000000);
    const uint32_t set = telnet_.rate_reply();
    if (set != 0 && set != static_cast<uint32_t>(rate)) {
        return open_failed("the server set its line to " + std::to_string(set) + " baud, not " +
                               std::to_string(rate), open_result::cannot_set_up);
    }
    return open_result::opened;
}

// Reads what the server sends until `answered` says the telnet receiver has
// the answer, at most until `until`. 0, or the open's failure: `late()`
// words a server that did not answer in time.
open_result net_port::await_answer(bool (telnet::receiver::*answered)() const, const deadline& until,
                           const std::function<std::string()>& late)
{
    while (!(telnet_.*answered)()) {
        if (until.passed())
            return open_failed(late(), open_result::cannot_set_up);
        const int got = receive(until.left_ns());
        if (got == port_interrupted) {
            return interrupted_open();
        }
        if (got < 0)
            return ended_in_open(reason_);
    }
    return open_result::opened;
}

// Binary transmission both ways, no go-aheads, and the COM-PORT-OPTION:
// asked for at once, then the option's answer awaited before the line is
// set.
open_result net_port::negotiate(int32_t rate)
{
    const int64_t start = now_ns();
    const deadline answer_by{start + int64_t{answer_ms_} * 1000000};
    int sent = 0;
    if (!send_raw(telnet_.hello(), answer_by, sent)) {
        if (interrupt_requested()) {
            return interrupted_open();
        }
        return ended_in_open(reason_);
    }
    const open_result answered = await_answer(&telnet::receiver::com_port_answered, answer_by, [this] {
        return (telnet_.saw_command() ? "the server does not answer the COM-PORT-OPTION (RFC 2217) "
                                      : "not a telnet server: no answer to the RFC 2217 negotiation ") +
               within();
    });
    if (answered != open_result::opened)
        return answered;
    if (telnet_.com_port_refused())
        return open_failed("the server refuses the COM-PORT-OPTION (RFC 2217)", open_result::cannot_set_up);
    return set_rate(rate, true);
}

// The same server again at another rate: the connection stays, and the
// rate changes once what was written has left the line. The server gets
// the bytes before the request (one stream), so they reach the device at
// the rate they were written for.
open_result net_port::reopen(int32_t rate)
{
    if (find_baud(rate) == nullptr) {
        close();
        port_error e{port_fault::invalid_rate, label_};
        e.rate = rate;
        return fail(e, open_result::cannot_set_up);
    }
    wait_line_idle(0);
    if (interrupt_requested())
        return interrupted_open();
    if (net_.scheme == net_scheme::rfc2217) {
        const open_result set = set_rate(rate, false);
        if (set != open_result::opened)
            return set;
    }
    rate_ = rate;
    purge();
    return open_result::opened;
}

std::string net_port::shown_name(const char* name) const
{
    return shown_text(name);
}

open_result net_port::open_named(int32_t rate)
{
    round_trip_ms_ = 0;
    // COMn mapped to an address: messages name both, as a mapped device's do.
    const std::string& target = address_.target;
    label_ = target == name_ ? target : std::string(name_) + " (" + target + ")";
    if (!address_.net_refused.empty())
        return fail({port_fault::bad_address, shown_text(label_.c_str()), address_.net_refused}, open_result::bad_name);
    net_ = address_.net;
    if (find_baud(rate) == nullptr) {
        port_error e{port_fault::invalid_rate, label_};
        e.rate = rate;
        return fail(e, open_result::cannot_set_up);
    }
    if (!sockets_started())
        return open_failed("the network is not available", open_result::cannot_open);
    const int64_t start = now_ns();
    const open_result connected = connect_to(deadline{start + int64_t{answer_ms_} * 1000000});
    if (connected != open_result::opened)
        return connected;
    connected_ns_ = now_ns();
    connect_trip_ms_ = static_cast<int32_t>((connected_ns_ - start) / 1000000);
    opening_said_.clear();
    // The handshake took one round trip; the telnet replies measure it
    // again, nearer to what the server itself adds.
    round_trip_ms_ = static_cast<int32_t>((now_ns() - start) / 1000000);
    if (net_.scheme == net_scheme::rfc2217) {
        const int32_t handshake = round_trip_ms_;
        round_trip_ms_ = 0;
        const open_result negotiated = negotiate(rate);
        if (negotiated != open_result::opened)
            return negotiated;
        round_trip_ms_ = std::max(round_trip_ms_, handshake);
    }
    rate_ = rate;
    line_idle_ns_ = now_ns();
    purge();
    return open_result::opened;
}

// A reply goes through the server and back: the round trip comes on top of
// the device's own time. Measured, the trip runs from the last write's
// start to the reply's first byte; the longest seen is kept.
int net_port::read_answer_some(void* buf, int size, int timeout_ms, trip t)
{
    const int n = read_some(buf, size, timeout_ms + round_trip_ms_);
    if (t == trip::measure && n > 0)
        round_trip_ms_ = std::max(round_trip_ms_, static_cast<int32_t>((now_ns() - handed_ns_) / 1000000));
    return n;
}

int net_port::read_some(void* buf, int size, int timeout_ms)
{
    if (!is_open())
        return lost("the connection is closed");
    const deadline until = deadline::in_ms(read_deadline_ms(rate_, size, timeout_ms));
    auto* bytes = static_cast<uint8_t*>(buf);
    int count = 0;
    for (;;) {
        while (count < size && !pending_.empty()) {
            const uint8_t b = pending_.front();
            pending_.pop_front();
            if (b != 0)  // NUL bytes never count, as on a local line
                bytes[count++] = b;
        }
        if (count == size)
            return count;
        if (until.passed())
            return count;
        const int got = receive(until.left_ns());
        if (got == port_interrupted)
            return fail_interrupted();
        if (got < 0)
            return lost(reason_);
    }
}

// Waits until the bytes written so far would have left a line at the
// port's rate, and `extra_ns` more; an interrupt ends the wait.
void net_port::wait_line_idle(int64_t extra_ns)
{
    const deadline until{std::max(line_idle_ns_, now_ns()) + extra_ns};
    while (!interrupt_requested()) {
        if (until.passed())
            return;
        const int reported = wait_socket(sock_, socket_event::hang_up, until.left_ns());
        if (reported < 0)
            return;
        if (reported > 0) {
            // The socket reported a hang-up or an error; the next read says
            // which. Sleep out the rest without it.
            if (!until.passed() && !interrupt_requested())
                pause_ns(until.left_ns());
        }
    }
}

int net_port::write_all(const void* buf, int len)
{
    handed_ns_ = now_ns();
    const auto* bytes = static_cast<const uint8_t*>(buf);
    if (!is_open()) {
        port_error e{port_fault::write_failed, label_, "the connection is closed"};
        e.len = len;
        return fail(e, port_failed);
    }
    std::vector<uint8_t> wire;
    if (net_.scheme == net_scheme::rfc2217)
        telnet::escape(bytes, static_cast<size_t>(len), wire);
    else
        wire.assign(bytes, bytes + len);
    // A network may stall for a moment where a line never does.
    const deadline until = deadline::in_ms(write_deadline_ms(rate_, len) + answer_ms_);
    int sent = 0;
    if (!send_raw(wire, until, sent)) {
        if (interrupt_requested())
            return fail_interrupted();
        // Bytes sent, counted as the device's: an escaped 0xFF is one.
        const bool escaped = net_.scheme == net_scheme::rfc2217;
        int done = 0;
        for (int at = 0; done < len; done++) {
            at += escaped && bytes[done] == telnet::iac ? 2 : 1;
            if (at > sent)
                break;
        }
        port_error e{port_fault::write_failed, label_, ending_reason(reason_)};
        e.done = done;
        e.len = len;
        return fail(e, port_failed);
    }
    const int64_t line_ns = rate_ > 0 ? static_cast<int64_t>(len) * 10000000000LL / rate_ : 0;
    line_idle_ns_ = std::max(line_idle_ns_, now_ns()) + line_ns;
    wait_line_idle(0);
    if (interrupt_requested())
        return fail_interrupted();
    return len;
}

void net_port::purge()
{
    if (!is_open())
        return;
    // What has arrived is dropped, here and in the server; what the server
    // still holds for the device's line goes on to it. A server that keeps
    // sending is read for net_purge_ms, no longer: what it sends after is
    // for the reads that follow. A failure here is left for the next read
    // to report.
    const deadline until = deadline::in_ms(net_purge_ms);
    while (!until.passed() && receive(0) > 0) {
    }
    pending_.clear();
    // Queued, not waited for: it goes ahead of the next write.
    if (net_.scheme == net_scheme::rfc2217) {
        owe(telnet::subnegotiation(telnet::opt_com_port, {telnet::cpo_purge_data, telnet::purge_received}));
        (void)flush_replies();
    }
    line_idle_ns_ = now_ns();
}

// What was written leaves the line before the connection goes: the line
// time still owed, and the trip to the server, are waited out unless the
// operator has interrupted.
void net_port::close()
{
    if (!is_open())
        return;
    if (!interrupt_requested())
        wait_line_idle(int64_t{round_trip_ms_} * 1000000);
    release();
}
