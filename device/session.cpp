// The command monitor's side of every dialogue: what is written to it, what
// it must answer, and the one way a failed step leaves the port.
#include "device/session.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/interrupt.h"
#include "common/text.h"
#include "serial/baud.h"

namespace {

constexpr int drain_read_size = 40;
constexpr int version_reply_size = 200;
constexpr int prompt_reply_size = 1024;
constexpr int banner_reply_size = 1024;
constexpr int discard_size = 64;
constexpr int last_words_size = 32;
constexpr int firmware_drain_size = 1024;

constexpr uint8_t interrupt_char = 0x03;
constexpr uint8_t first_test_char = 0x40;  // '@'
constexpr uint8_t last_test_char = 0x7e;   // '~'
static_assert(last_test_char - first_test_char + 1 == serialtest_chars, "one iteration's characters");

// What the monitor is told. The interrupt stops whatever it was doing
// (an echo test, a half-typed line); the newline after it gives a fresh
// command line.
const char interrupt_and_version[] = "\x03\nversion\n";
const char serialtest_command[] = "serialtest\n";
const char download_command[] = "download\n";
const char reset_command[] = "reset\n";
const uint8_t interrupt_and_newline[2] = {interrupt_char, 0x0A};

// What it answers.
const char product_name[] = "Tarnwicket";
const char version_word[] = "Version ";
const char device_prompt[] = "Tarnwi> ";
const char serialtest_banner[] = "Begin serial test: end with <ctrl>-c";

int write_text(serial_port& port, const char* text)
{
    return port.write(text, static_cast<int>(std::strlen(text)));
}

// Whether `text` occurs among the `n` bytes received at `data` (bytes past
// them, left from an earlier exchange, never count).
bool reply_contains(const uint8_t* data, int n, const char* text)
{
    const uint8_t* end = data + (n > 0 ? n : 0);
    const auto* t = reinterpret_cast<const uint8_t*>(text);
    return std::search(data, end, t, t + std::strlen(text)) != end;
}

// Whether the `n` bytes of a version reply hold all of it: the product's
// name, "Version " after it, and the prompt after that. The monitor says
// nothing more once its prompt is out.
bool version_reply_complete(const uint8_t* data, int n)
{
    const uint8_t* end = data + n;
    // Just past `text` where it occurs from `from` on; nullptr where it does not.
    const auto after = [end](const uint8_t* from, const char* text) -> const uint8_t* {
        if (from == nullptr)
            return nullptr;
        const auto* t = reinterpret_cast<const uint8_t*>(text);
        const size_t length = std::strlen(text);
        const uint8_t* at = std::search(from, end, t, t + length);
        return at == end ? nullptr : at + length;
    };
    return after(after(after(data, product_name), version_word), device_prompt) != nullptr;
}

// The version reply: up to `size` bytes within the time one read of them
// would have had (`wait_ms` and the bytes' line time), ending as soon as the
// reply is complete, so that a device that answers at once is connected at
// once and a silent one still gets the whole wait. A read returns early only
// once its whole size has come, so the first byte is read alone, then the
// rest in reads that end after `quiet_ms` of silence.
//
// The first byte times the port's round trip: on a network it goes through
// the server and the device's line; a local line has none.
int read_version_reply(serial_port& port, uint8_t* buf, int size, int wait_ms, int quiet_ms)
{
    using namespace std::chrono;
    const steady_clock::time_point deadline =
        steady_clock::now() + milliseconds(port.answer_deadline_ms(size, wait_ms));
    // Nothing arriving ends it when the whole read would have ended.
    int n = port.read_answer(buf, 1, wait_ms + (size - 1) * char_time_ms(port.rate()), serial_port::trip::measure);
    if (n <= 0)
        return n;
    while (n < size && !version_reply_complete(buf, n) && steady_clock::now() < deadline) {
        const int got = port.read(buf + n, size - n, quiet_ms);
        if (got <= 0)
            return got < 0 ? got : n;  // a failure, or the device has gone quiet
        n += got;
    }
    return n;
}

// The line of a complete version reply from the product's name to its end.
std::string version_line(const uint8_t* reply, int n)
{
    const std::string text(reinterpret_cast<const char*>(reply), static_cast<size_t>(n));
    const size_t from = text.find(product_name);
    if (from == std::string::npos)
        return {};
    const size_t end = text.find_first_of("\r\n", from);
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

}  // namespace

std::vector<int32_t> search_order(int32_t configured)
{
    std::vector<int32_t> rates;
    const auto add = [&rates](int32_t rate) {
        if (is_monitor_rate(rate) && std::find(rates.begin(), rates.end(), rate) == rates.end())
            rates.push_back(rate);
    };
    add(configured);
    add(update_monitor_rate);
    for (const baud_entry& row : baud_table)
        add(static_cast<int32_t>(row.rate));
    return rates;
}

void device_session::take_port(const port_address& address)
{
    // The same word resolved elsewhere (TARNWICKET_COMn changed) is
    // another port, even of the same kind.
    const bool same = port_ && address.port == address_.port && address.target == address_.target &&
                      address.written == port_->name();
    address_ = address;
    if (same)
        return;
    if (port_)
        port_->close();
    port_ = make_port_(address);
}

void device_session::close()
{
    if (port_)
        port_->close();
    connected_ = false;
}

monitor_result device_session::failed(monitor_step step, bool with_port_error)
{
    monitor_result r;
    r.failed = step;
    if (with_port_error)
        r.port = port_->last_error();
    close();
    return r;
}

monitor_result device_session::lost()
{
    return failed(monitor_step::lost, true);
}

monitor_result device_session::write_failed(int code, monitor_step step)
{
    return code == port_interrupted ? lost() : failed(step, true);
}

// The version the reply names after "Version ", from the product's name on.
monitor_result device_session::check_version(const uint8_t* reply, int n)
{
    std::string text(reinterpret_cast<const char*>(reply), static_cast<size_t>(n));
    const size_t product = text.find(product_name);
    if (product == std::string::npos) {
        monitor_result r = failed(monitor_step::no_product, false);
        r.reply.assign(reply, reply + n);
        return r;
    }
    const size_t found = text.find(version_word, product);
    if (found == std::string::npos)
        return failed(monitor_step::no_version, false);
    const char* number = text.c_str() + found + std::strlen(version_word);
    const int32_t major = leading_decimal(number);
    // A version without a minor ("Version 3") is read as minor 0: a newer
    // major passes, "Version 2" is refused as 2.0.
    const char* dot = std::strchr(number, '.');
    const int32_t minor = dot != nullptr ? leading_decimal(dot + 1) : 0;
    if (major < monitor_minimum_major || (major == monitor_minimum_major && minor < monitor_minimum_minor)) {
        monitor_result r = failed(monitor_step::old_version, false);
        r.major = static_cast<int>(major);
        r.minor = static_cast<int>(minor);
        return r;
    }
    return {};
}

monitor_result device_session::connect(const port_address& address, int32_t rate, const connect_timing& timing)
{
    assert(!connected_ && "the console refuses connect while connected");
    take_port(address);
    if (port_->open(address, rate) != open_result::opened)
        return failed(monitor_step::not_opened, true);
    uint8_t scratch[drain_read_size];
    if (port_->drain(scratch, drain_read_size, timing.drain_read_ms, timing.drain_limit_ms) < 0)
        return lost();
    port_->purge();

    const int written = write_text(*port_, interrupt_and_version);
    if (written <= 0)
        return write_failed(written, monitor_step::version_not_written);
    uint8_t reply[version_reply_size];
    // On a network the reply also times the round trip through the server
    // and the device's line.
    const int n = read_version_reply(*port_, reply, version_reply_size, timing.reply_ms, timing.drain_read_ms);
    if (n < 0)
        return lost();
    // One text, whatever the device sent.
    std::replace(reply, reply + n, uint8_t{0}, uint8_t{'#'});
    monitor_result r = check_version(reply, n);
    if (r.ok()) {
        connected_ = true;
        version_ = version_line(reply, n);
        found_rate_ = listening_rate_ = rate;
        r.round_trip_ms = port_->round_trip_ms();
        r.version = version_;
    }
    return r;
}

rate_search device_session::find_rate(const port_address& address, const std::vector<int32_t>& rates,
                                      const connect_timing& timing)
{
    connect_timing shortened = timing;
    shortened.reply_ms = timing.search_reply_ms;
    shortened.drain_limit_ms = timing.search_drain_limit_ms;
    rate_search s;
    for (const int32_t rate : rates) {
        s.connection = connect(address, rate, shortened);
        switch (s.connection.failed) {
        case monitor_step::none:
        case monitor_step::no_version:
        case monitor_step::old_version:
            // It answered here: connected, or refused for what it said.
            s.rate = rate;
            return s;
        case monitor_step::no_product:
            break;  // silence or noise: not this rate
        default:
            return s;  // the port itself failed, or the operator interrupted
        }
    }
    return s;
}

monitor_result device_session::send_host_rate(int32_t rate)
{
    char command[32];
    std::snprintf(command, sizeof command, "host %ld\n", static_cast<long>(rate));
    const int written = write_text(*port_, command);
    return written <= 0 ? write_failed(written, monitor_step::host_not_written) : monitor_result{};
}

monitor_result device_session::change_rate(int32_t rate, const connect_timing& timing,
                                           const std::function<void()>& reconnecting)
{
    assert(connected_);
    const monitor_result told = send_host_rate(rate);
    if (!told.ok())
        return told;  // the monitor stays at its rate
    if (reconnecting)
        reconnecting();
    monitor_result r = reconnect(rate, timing);
    // The monitor took the command and may have moved to the new rate even
    // though it did not answer there.
    if (!r.ok())
        r.left = device_place::unknown;
    else
        listening_rate_ = rate;
    return r;
}

// The device's prompt at the new rate confirms it followed.
monitor_result device_session::reconnect(int32_t rate, const connect_timing& timing)
{
    // Opening closes the port first (a network port keeps its connection
    // and only changes the server's line rate).
    if (port_->open(address_, rate) != open_result::opened)
        return failed(monitor_step::not_opened, true);
    const int written = port_->write("\n", 1);
    if (written <= 0)
        return write_failed(written, monitor_step::newline_not_written);
    // Only what this read brought counts; an old prompt in the buffer
    // proves nothing about the new rate.
    uint8_t reply[prompt_reply_size];
    const int n = port_->read_answer(reply, prompt_reply_size, timing.reply_ms);
    if (n < 0)
        return lost();
    if (!reply_contains(reply, n, device_prompt))
        return failed(monitor_step::no_prompt, false);
    connected_ = true;
    return {};
}

monitor_result device_session::serial_test(int32_t count, const serialtest_timing& timing,
                                           const std::function<void()>& on_iteration)
{
    assert(connected_ && count >= 1);
    const int written = write_text(*port_, serialtest_command);
    if (written <= 0)
        return write_failed(written, monitor_step::command_not_written);
    uint8_t banner[banner_reply_size];
    const int n = port_->read_answer(banner, banner_reply_size, timing.echo_ms);
    if (n < 0)
        return lost();
    if (!reply_contains(banner, n, serialtest_banner)) {
        monitor_result r = failed(monitor_step::no_banner, false);
        r.reply.assign(banner, banner + n);
        return r;
    }
    // One byte in flight at a time: each character's echo is checked before
    // the next goes.
    for (int32_t iteration = 1; iteration <= count; iteration++) {
        for (int c = first_test_char; c <= last_test_char; c++) {
            const uint8_t sent = static_cast<uint8_t>(c);
            uint8_t echo = 0;
            monitor_result r;
            const int w = port_->write(&sent, 1);
            if (w <= 0) {
                r = write_failed(w, monitor_step::echo_not_written);
            } else {
                const int got = port_->read_answer(&echo, 1, timing.echo_ms);
                if (got < 0)
                    return lost();
                if (got != 1)
                    r = failed(monitor_step::no_echo, false);
                else if (echo != sent)
                    r = failed(monitor_step::echo_mismatch, false);
            }
            if (!r.ok()) {
                r.iteration = iteration;
                r.sent = sent;
                r.echo = echo;
                return r;
            }
        }
        if (on_iteration)
            on_iteration();
        if (iteration == INT32_MAX)
            break;  // the counter cannot step past the largest count
    }
    monitor_result ended = end_serial_test();
    ended.passed = true;
    return ended;
}

monitor_result device_session::end_serial_test()
{
    const int written = port_->write(&interrupt_char, 1);
    return written <= 0 ? write_failed(written, monitor_step::end_not_written) : monitor_result{};
}

monitor_result device_session::start_download(int discard_ms)
{
    const int written = write_text(*port_, download_command);
    if (written <= 0)
        return write_failed(written, monitor_step::command_not_written);
    // Whatever the monitor said in reply to the command would otherwise be
    // taken for the answer to the first packet.
    uint8_t discard[discard_size];
    if (port_->read_answer(discard, discard_size, discard_ms) < 0)
        return lost();
    return {};
}

download_run device_session::download(const download_payload& payload, const download_timing& timing,
                                      const std::function<void(download_stage)>& stage_done)
{
    assert(connected_);
    download_run run;
    run.started = start_download(timing.discard_ms);
    if (run.started.ok())
        run.transfer = dwn_transfer(*port_, timing, payload, stage_done);
    // The device has left its monitor for the receiver: whatever happened,
    // the operator connects again before talking to it.
    close();
    return run;
}

namespace {

// What became of the device after a failed update, from how far the reset
// went and whether the device answered at all.
device_place place_after_reset(reset_reach reset, bool device_answered)
{
    switch (reset) {
    case reset_reach::not_sent:
        return device_place::monitor;
    case reset_reach::unconfirmed:
        return device_place::unknown;
    case reset_reach::delivered:
        // Once the reset has reached the device it runs its loader, which
        // waits for an upload until the device is powered off.
        return device_answered ? device_place::loader : device_place::unanswered;
    }
    return device_place::unknown;
}

}  // namespace

update_result device_session::update_firmware(const port_address& address, const hex_image& image, const reset_timing& reset,
                                              const firmware_timing& loader, update_observer& observer)
{
    assert(!connected_ && "the console refuses firmware while connected");
    // A completed update restarts the monitor at its power-up rate; a failed
    // one says itself where the device was left.
    found_rate_ = listening_rate_ = 0;
    update_result u;
    u.monitor = open_for_update(address, update_monitor_rate);
    if (!u.monitor.ok())
        return u;
    // The device is known to be in its loader after the reset only when its
    // monitor answered the interrupt, or when its loader then greeted.
    u.monitor = interrupt_monitor(reset.drain_read_ms, reset.drain_limit_ms);
    const bool monitor_answered = u.monitor.answered;
    if (u.monitor.ok()) {
        observer.before_reset();
        u.monitor = reset_into_loader(reset.monitor_words_ms, fw_loader_rate);
        u.monitor.answered = monitor_answered;
    }
    if (u.monitor.ok())
        u.loader = run_loader(image, loader, observer);
    // Whatever happened, including a port that failed under the dialogue,
    // the line is given up.
    close();
    if (!u.ok())
        u.left = place_after_reset(u.monitor.reset, monitor_answered || u.loader.prompted);
    return u;
}

// The loader's dialogue once the device runs it: greeting, identifier and
// upload, the observer told as each stage ends.
loader_result device_session::run_loader(const hex_image& image, const firmware_timing& timing,
                                         update_observer& observer)
{
    loader_result r = loader_sync(*port_, timing);
    if (!r.ok())
        return r;
    observer.loader_answered();
    const bool prompted = r.prompted;
    r = loader_identify(*port_, timing);
    if (r.ok()) {
        observer.identified();
        r = upload_records(*port_, timing, image, observer);
    }
    r.prompted = prompted;
    return r;
}

monitor_result device_session::open_for_update(const port_address& address, int32_t rate)
{
    take_port(address);
    if (port_->open(address, rate) != open_result::opened)
        return failed(monitor_step::not_opened, true);
    return {};
}

// The firmware steps report a write that failed as not written even when the
// operator interrupted it: whether the reset left the line decides what the
// operator is told about the device afterwards.
monitor_result device_session::interrupt_monitor(int drain_read_ms, int64_t drain_limit_ms)
{
    if (port_->write(interrupt_and_newline, sizeof interrupt_and_newline) <= 0)
        return failed(monitor_step::interrupt_not_written, true);
    // The prompt may be split across two reads, so the tail of each read is
    // kept for the next.
    const std::string prompt = device_prompt;
    std::string window;
    bool answered = false;
    uint8_t scratch[firmware_drain_size];
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(drain_limit_ms);
    for (;;) {
        const int n = port_->read_answer(scratch, firmware_drain_size, drain_read_ms);
        if (n < 0)
            return lost();
        if (n == 0)
            break;
        window.append(reinterpret_cast<const char*>(scratch), static_cast<size_t>(n));
        if (window.find(prompt) != std::string::npos)
            answered = true;
        if (window.size() >= prompt.size())
            window.erase(0, window.size() - (prompt.size() - 1));
        if (std::chrono::steady_clock::now() >= limit)
            break;
    }
    port_->purge();
    monitor_result r;
    r.answered = answered;
    return r;
}

monitor_result device_session::reset_into_loader(int last_words_ms, int32_t loader_rate)
{
    // An interruption already pending stops the write before any byte goes;
    // one that comes while the write waits for the line leaves the command
    // on its way.
    const bool interrupted_before = interrupt_requested();
    if (write_text(*port_, reset_command) <= 0) {
        monitor_result r = failed(monitor_step::reset_not_written, true);
        if (!interrupted_before && r.port.fault == port_fault::interrupted)
            r.reset = reset_reach::unconfirmed;
        return r;
    }
    // A network write returns once the bytes are handed to the connection,
    // which may already be cut: only the server's answer to the rate change
    // below shows that the reset went on to the device.
    const reset_reach written = port_->write_reaches_line() ? reset_reach::delivered : reset_reach::unconfirmed;
    // Only a discard, a bare read without the round trip: the loader greets once, soon
    // after the reset, and a network port must have switched its server's
    // line to the loader's rate by then. What the monitor said late is
    // dropped with the purge of the reopening.
    uint8_t last_words[last_words_size];
    monitor_result r;
    if (port_->read(last_words, last_words_size, last_words_ms) < 0)
        r = lost();
    else if (port_->open(address_, loader_rate) != open_result::opened)
        r = failed(monitor_step::not_opened, true);
    r.reset = r.ok() ? reset_reach::delivered : written;
    return r;
}
