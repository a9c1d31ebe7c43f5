#include "emulator/session.h"

#include "emulator/device.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>

namespace {

struct rx_byte {
    uint8_t value;
    int32_t host_rate;  // the rate the host sent it at
    emu_time due;       // when it has fully arrived on the line
};

struct tx_pending {
    tx_byte byte;
    emu_time ready;  // when the device handed it to its transmitter (or
                     // later, when it holds it back)
};

class session {
public:
    session(const emu_options& opt, line_port& port, const session_files& files)
        : opt_(opt), port_(port), files_(files), dev_(opt), noise_(opt.bit_errors, opt.drop_bytes, opt.seed),
          start_(emu_clock::now()), rx_last_due_(start_), tx_free_(start_)
    {
        // What the line was set to when it was opened: the host may already
        // have changed it (and written) before this loop first looks.
        known_host_rate_ = port_.hw_rate;
    }

    int run(volatile sig_atomic_t& stop, const sigset_t& wait_mask);

private:
    void deliver_received(emu_time now);
    void take_outbox(emu_time now);
    void pump(emu_time now);
    emu_time next_send_time(const tx_pending& p) const;
    int read_line(emu_time now);
    size_t split_at_rate_change(const uint8_t* buf, size_t n, int32_t before, int32_t after, emu_time now) const;
    void chatter();
    void log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void write_log_line(const std::string& text);
    void record(uint8_t byte);

    const emu_options& opt_;
    line_port& port_;
    session_files files_;
    device dev_;
    line_noise noise_;
    emu_time start_;
    std::deque<rx_byte> rx_;
    emu_time rx_last_due_;
    std::deque<tx_pending> tx_;
    emu_time tx_free_;  // when the transmitter is free for the next paced byte
    bool tx_blocked_ = false;
    int32_t known_host_rate_ = 0;
    bool rx_garbling_ = false;
    bool tx_garbling_ = false;
    unsigned chatter_count_ = 0;
    long received_count_ = 0;
};

void session::write_log_line(const std::string& text)
{
    if (files_.log == nullptr)
        return;
    double t = std::chrono::duration<double>(emu_clock::now() - start_).count();
    std::fprintf(files_.log, "%10.3f %s\n", t, text.c_str());
    std::fflush(files_.log);
}

void session::log(const char* fmt, ...)
{
    if (files_.log == nullptr)
        return;
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    write_log_line(buf);
}

void session::record(uint8_t byte)
{
    if (files_.received_fd >= 0) {
        while (write(files_.received_fd, &byte, 1) < 0 && errno == EINTR) {
        }
    }
    // A device unplugged mid-dialogue: the process dies at once, nothing
    // cleaned up, so the host sees its line hang up.
    if (opt_.vanish_after > 0 && ++received_count_ == opt_.vanish_after)
        kill(getpid(), SIGKILL);
}

// Bytes reach the device once their line time has passed. A byte sent at
// another rate than the device's is noise: recorded, never acted on.
void session::deliver_received(emu_time now)
{
    while (!rx_.empty() && rx_.front().due <= now) {
        rx_byte b = rx_.front();
        rx_.pop_front();
        bool heard = !port_.is_pty || b.host_rate == dev_.rate;
        uint8_t value = heard ? b.value : garble(b.value);
        if (heard == rx_garbling_) {
            rx_garbling_ = !heard;
            if (heard)
                log("line: host and device agree at %ld baud again", static_cast<long>(dev_.rate));
            else
                log("line: host sends at %ld baud, device listens at %ld: garbled", static_cast<long>(b.host_rate),
                    static_cast<long>(dev_.rate));
        }
        if (!apply_noise(noise_, value)) {
            log("line: byte 0x%02x lost", b.value);
            continue;
        }
        record(value);
        if (heard)
            device_receive(dev_, value, b.due);
    }
}

void session::take_outbox(emu_time now)
{
    for (const tx_byte& b : dev_.box.bytes)
        tx_.push_back(tx_pending{b, std::max(now, b.not_before)});
    for (const std::string& line : dev_.box.log)
        write_log_line(line);
    for (const download_files& files : dev_.box.downloads)
        finish_download(opt_, files, stdout, [this](const std::string& s) { write_log_line(s); });
    for (const std::vector<programmed_record>& image : dev_.box.images)
        finish_upload(opt_, image, [this](const std::string& s) { write_log_line(s); });
    dev_.box = device_outbox{};
    if (tx_.empty() && !port_.is_pty && port_.hw_rate != dev_.rate)
        set_line_rate(port_, dev_.rate);
}

// When the byte at the head of the queue is due to be written.
emu_time session::next_send_time(const tx_pending& p) const
{
    if (!opt_.pace && !p.byte.paced)
        return p.ready;
    return std::max(tx_free_, p.ready) + char_time(p.byte.rate);
}

// Writes every byte whose time has come. Paced bytes are written when their
// last bit would have left the line.
void session::pump(emu_time now)
{
    while (!tx_.empty() && !tx_blocked_) {
        uint8_t chunk[1024];
        emu_time free_after[sizeof chunk];
        size_t n = 0;
        emu_time free_at = tx_free_;
        int32_t chunk_rate = tx_.front().byte.rate;
        for (const tx_pending& p : tx_) {
            if (n == sizeof chunk || p.byte.rate != chunk_rate)
                break;
            if (opt_.pace || p.byte.paced) {
                emu_time due = std::max(free_at, p.ready) + char_time(p.byte.rate);
                if (due > now)
                    break;
                free_at = due;
            } else {
                if (p.ready > now)
                    break;  // held back, and everything behind it with it
                free_at = std::max(free_at, now);
            }
            chunk[n] = p.byte.value;
            free_after[n] = free_at;
            n++;
        }
        if (n == 0)
            return;
        if (!port_.is_pty && port_.hw_rate != chunk_rate)
            set_line_rate(port_, chunk_rate);
        int32_t host = host_rate(port_);
        bool heard = !port_.is_pty || host == chunk_rate;
        if (!heard)
            for (size_t i = 0; i < n; i++)
                chunk[i] = garble(chunk[i]);
        if (heard == tx_garbling_) {
            tx_garbling_ = !heard;
            if (heard)
                log("line: device output reaches the host again at %ld baud", static_cast<long>(chunk_rate));
            else
                log("line: device sends at %ld baud, host listens at %ld: garbled", static_cast<long>(chunk_rate),
                    static_cast<long>(host));
        }
        ssize_t w = write(port_.fd, chunk, n);
        if (w < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                tx_blocked_ = true;
            else if (errno != EINTR)
                tx_blocked_ = true;
            return;
        }
        size_t written = static_cast<size_t>(w);
        if (written > 0)
            tx_free_ = free_after[written - 1];
        tx_.erase(tx_.begin(), tx_.begin() + static_cast<std::ptrdiff_t>(written));
        if (written < n)
            tx_blocked_ = true;
    }
}

// Where a run of bytes read at a moment the host's rate had changed from
// `before` to `after` switches from the old rate to the new. The host may
// write a command at the old rate and reopen its port at the new one faster
// than the emulator reads, so both can be waiting together. The bytes are
// tried on a copy of the device at the old rate: if they move the device to
// the new rate (a "host" or "reset" command), everything after that point
// was sent at the new rate; if not, the host changed its rate before it
// wrote any of them.
size_t session::split_at_rate_change(const uint8_t* buf, size_t n, int32_t before, int32_t after,
                                     emu_time now) const
{
    device trial = dev_;
    trial.trial = true;
    for (const rx_byte& b : rx_)
        if (b.host_rate == trial.rate)
            device_receive(trial, b.value, b.due);
    for (size_t i = 0; i < n; i++) {
        int32_t was = trial.rate;
        if (trial.rate == before)
            device_receive(trial, buf[i], now);
        if (trial.rate != was && trial.rate == after)
            return i + 1;
    }
    return 0;
}

int session::read_line(emu_time now)
{
    uint8_t buf[4096];
    ssize_t n = read(port_.fd, buf, sizeof buf);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
    if (n == 0)
        return -1;
    size_t count = static_cast<size_t>(n);
    int32_t rate = host_rate(port_);
    size_t split = 0;
    if (port_.is_pty && rate != known_host_rate_)
        split = split_at_rate_change(buf, count, known_host_rate_, rate, now);
    if (split > 0)
        log("line: %zu bytes sent at %ld baud before the host changed to %ld", split,
            static_cast<long>(known_host_rate_), static_cast<long>(rate));
    for (size_t i = 0; i < count; i++) {
        int32_t r = i < split ? known_host_rate_ : rate;
        emu_time due = now;
        if (opt_.pace)
            due = std::max(rx_last_due_, now) + char_time(port_.is_pty ? r : port_.hw_rate);
        rx_last_due_ = due;
        rx_.push_back(rx_byte{buf[i], r, due});
    }
    known_host_rate_ = rate;
    return 0;
}

// A device stuck printing: a status line whenever the transmitter runs dry,
// always at the line rate.
void session::chatter()
{
    char text[64];
    int len = std::snprintf(text, sizeof text, "stat %06u: rx 0 tx 0 dup 0 drop 0 queue 0\r\n",
                            chatter_count_++ % 1000000u);
    device_send(dev_, text, static_cast<size_t>(len), true);
}

int session::run(volatile sig_atomic_t& stop, const sigset_t& wait_mask)
{
    log("start: port %s, device at %ld baud", port_.path.c_str(), static_cast<long>(dev_.rate));
    while (!stop) {
        emu_time now = emu_clock::now();
        deliver_received(now);
        device_tick(dev_, now);
        take_outbox(now);
        pump(now);
        if (opt_.chatter && tx_.empty()) {
            chatter();
            take_outbox(now);
            pump(now);
        }

        bool wake_set = false;
        emu_time wake{};
        auto consider = [&](emu_time t) {
            if (!wake_set || t < wake)
                wake = t;
            wake_set = true;
        };
        if (!rx_.empty())
            consider(rx_.front().due);
        emu_time timer;
        if (device_next_timer(dev_, timer))
            consider(timer);
        if (!tx_.empty() && !tx_blocked_)
            consider(next_send_time(tx_.front()));
        timespec ts{};
        timespec* timeout = nullptr;
        if (wake_set) {
            auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(wake - emu_clock::now()).count();
            if (left < 0)
                left = 0;
            ts.tv_sec = static_cast<time_t>(left / 1000000000);
            ts.tv_nsec = static_cast<long>(left % 1000000000);
            timeout = &ts;
        }
        pollfd p{port_.fd, static_cast<short>(POLLIN | (tx_blocked_ ? POLLOUT : 0)), 0};
        int r = ppoll(&p, 1, timeout, &wait_mask);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            log("poll failed: %s", std::strerror(errno));
            return -1;
        }
        if (r == 0)
            continue;
        now = emu_clock::now();
        if (p.revents & POLLOUT)
            tx_blocked_ = false;
        if (p.revents & POLLIN) {
            if (read_line(now) != 0) {
                log("line: read failed: %s", std::strerror(errno));
                return -1;
            }
        } else if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            log("line: hung up");
            return -1;
        }
    }
    log("stop");
    return 0;
}

}  // namespace

int run_session(const emu_options& opt, line_port& port, const session_files& files,
                volatile sig_atomic_t& stop, const sigset_t& wait_mask)
{
    session s(opt, port, files);
    return s.run(stop, wait_mask);
}
