// connect and the search for the monitor's rate: the interrupt, the version
// request and the check of the version the monitor names.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "common/deadline.h"
#include "common/text.h"
#include "device/monitor_words.h"
#include "device/session.h"
#include "serial/baud.h"

using namespace monitor_words;

namespace {

constexpr int drain_read_size = 40;
constexpr int version_reply_size = 200;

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
    const deadline whole = deadline::in_ms(port.answer_deadline_ms(size, wait_ms));
    // Nothing arriving ends it when the whole read would have ended.
    int n = port.read_answer(buf, 1, wait_ms + (size - 1) * char_time_ms(port.rate()), serial_port::trip::measure);
    if (n <= 0)
        return n;
    while (n < size && !version_reply_complete(buf, n) && !whole.passed()) {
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

// The version the reply names after "Version ", from the product's name on.
connect_result device_session::check_version(const uint8_t* reply, int n)
{
    std::string text(reinterpret_cast<const char*>(reply), static_cast<size_t>(n));
    const size_t product = text.find(product_name);
    if (product == std::string::npos) {
        connect_result r = failed<connect_result>(connect_step::no_product, false);
        r.reply.assign(reply, reply + n);
        return r;
    }
    const size_t found = text.find(version_word, product);
    if (found == std::string::npos)
        return failed<connect_result>(connect_step::no_version, false);
    const char* number = text.c_str() + found + std::strlen(version_word);
    const int32_t major = leading_decimal(number);
    // A version without a minor ("Version 3") is read as minor 0: a newer
    // major passes, "Version 2" is refused as 2.0.
    const char* dot = std::strchr(number, '.');
    const int32_t minor = dot != nullptr ? leading_decimal(dot + 1) : 0;
    if (major < monitor_minimum_major || (major == monitor_minimum_major && minor < monitor_minimum_minor)) {
        connect_result r = failed<connect_result>(connect_step::old_version, false);
        r.major = static_cast<int>(major);
        r.minor = static_cast<int>(minor);
        return r;
    }
    return {};
}

connect_result device_session::connect(const port_address& address, int32_t rate, const connect_timing& timing)
{
    assert(!connected_ && "the console refuses connect while connected");
    take_port(address);
    if (port_->open(address, rate) != open_result::opened)
        return failed<connect_result>(connect_step::not_opened, true);
    uint8_t scratch[drain_read_size];
    if (port_->drain(scratch, drain_read_size, timing.drain_read_ms, timing.drain_limit_ms) < 0)
        return lost<connect_result>();
    port_->purge();

    const int written = write_text(*port_, interrupt_and_version);
    if (written <= 0)
        return write_failed<connect_result>(written, connect_step::version_not_written);
    uint8_t reply[version_reply_size];
    // On a network the reply also times the round trip through the server
    // and the device's line.
    const int n = read_version_reply(*port_, reply, version_reply_size, timing.reply_ms, timing.drain_read_ms);
    if (n < 0)
        return lost<connect_result>();
    // One text, whatever the device sent.
    std::replace(reply, reply + n, uint8_t{0}, uint8_t{'#'});
    connect_result r = check_version(reply, n);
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
        case connect_step::none:
        case connect_step::no_version:
        case connect_step::old_version:
            // It answered here: connected, or refused for what it said.
            s.rate = rate;
            return s;
        case connect_step::no_product:
            break;  // silence or noise: not this rate
        case connect_step::lost:
        case connect_step::not_opened:
        case connect_step::version_not_written:
            return s;  // the port itself failed, or the operator interrupted
        }
    }
    return s;
}
