/*
 * Outgoing telnet framing is built here and incoming framing taken apart. `escape` and
 * `subnegotiation` build outgoing bytes. `decoder` is a byte-at-a-time state machine whose state
 * persists across `feed` calls, so it separates device data from option requests and
 * subnegotiations even when they are split between reads. `receiver` runs the decoder and hands
 * each event to `answer`. `answer` tracks which options are on for each side, and which ones we
 * asked for, so that each change is answered at most once.
 */
#include "serial/telnet.h"

namespace telnet {

void escape(const uint8_t* data, size_t len, std::vector<uint8_t>& out)
{
    // Only the payload is escaped: {0x41, 0xFF} appends 41 FF FF, and the receiving decoder turns
    // FF FF back into one FF.
    for (size_t i = 0; i < len; i++) {
        out.push_back(data[i]);
        if (data[i] == iac)
            out.push_back(iac);
    }
}

std::vector<uint8_t> subnegotiation(uint8_t option, const std::vector<uint8_t>& payload)
{
    // The IAC SB option header goes out as is; only the payload between it and IAC SE is escaped.
    std::vector<uint8_t> out{iac, sb, option};
    escape(payload.data(), payload.size(), out);
    out.push_back(iac);
    out.push_back(se);
    return out;
}

// A payload byte, unless the payload has grown past what any option needs:
// from there on the subnegotiation is only read to its end and dropped.
void decoder::keep(uint8_t b)
{
    // The check comes before the push, so the held payload never exceeds max_subnegotiation bytes.
    // The next byte only sets the flag, and the subnegotiation is then counted at its end instead
    // of reported.
    if (sub_.payload.size() < max_subnegotiation)
        sub_.payload.push_back(b);
    else
        sub_too_long_ = true;
}

void decoder::feed(const uint8_t* in, size_t n, std::vector<uint8_t>& data, std::vector<event>& events)
{
    for (size_t i = 0; i < n; i++) {
        const uint8_t b = in[i];
        switch (state_) {
        case state::data:
            // A data byte 255 arrives as IAC IAC. The first IAC only moves to the escape state;
            // the second, handled below, yields the byte.
            if (b == iac)
                state_ = state::escape;
            else
                data.push_back(b);
            break;
        case state::escape:
            if (b == iac) {
                data.push_back(iac);
                state_ = state::data;
                break;
            }
            // Every byte after an IAC other than a second IAC counts as a command, including those
            // ignored below.
            saw_command_ = true;
            if (b == will || b == wont || b == do_ || b == dont_) {
                command_ = b;
                state_ = state::option;
            } else if (b == sb) {
                state_ = state::sub_option;
            } else {
                state_ = state::data;  // NOP, GA, AYT...: nothing for the port
            }
            break;
        case state::option:
            // The option byte is taken as it comes, even 255: IAC WILL IAC is a request for option
            // 255, not an escape.
            events.push_back(event{command_, b, {}});
            state_ = state::data;
            break;
        case state::sub_option:
            // A fresh event and a cleared flag here mean nothing from an earlier, unfinished
            // subnegotiation carries into this one.
            sub_ = event{sb, b, {}};
            sub_too_long_ = false;
            state_ = state::sub;
            break;
        case state::sub:
            if (b == iac)
                state_ = state::sub_escape;
            else
                keep(b);
            break;
        case state::sub_escape:
            if (b == iac) {
                keep(iac);
                state_ = state::sub;
            } else if (b == se) {
                // An oversized subnegotiation is counted, not reported. Either way, the held
                // payload is released and decoding returns to data.
                if (sub_too_long_)
                    dropped_++;
                else
                    events.push_back(sub_);
                sub_ = event{};
                sub_too_long_ = false;
                state_ = state::data;
            } else {
                // A command inside a subnegotiation that is not its end:
                // the sender broke the framing; keep the payload going.
                state_ = state::sub;
            }
            break;
        }
    }
}

std::vector<uint8_t> receiver::hello()
{
    // Marking our requests as asked means the server's matching DO or WILL is taken as an
    // acknowledgement and not answered again. COM-PORT-OPTION is asked of our side only.
    for (uint8_t o : {opt_binary, opt_suppress_go_ahead, opt_com_port})
        asked_ours_[o] = true;
    for (uint8_t o : {opt_binary, opt_suppress_go_ahead})
        asked_theirs_[o] = true;
    return {iac, will, opt_binary,           iac, do_, opt_binary,           iac, will, opt_suppress_go_ahead,
            iac, do_,  opt_suppress_go_ahead, iac, will, opt_com_port};
}

void receiver::feed(const uint8_t* in, size_t n, std::vector<uint8_t>& data, std::vector<uint8_t>& replies)
{
    std::vector<event> events;
    // The events are local to this call; replies are appended in the order their requests arrived.
    decoder_.feed(in, n, data, events);
    for (const event& e : events)
        answer(e, replies);
}

// Option requests are answered as RFC 854 asks, once for each change, so
// that two ends never answer each other for ever: binary transmission and
// suppressed go-ahead both ways, the COM-PORT-OPTION on our side; anything
// else refused.
void receiver::answer(const event& e, std::vector<uint8_t>& replies)
{
    const uint8_t o = e.option;
    const bool we_may = o == opt_binary || o == opt_suppress_go_ahead || o == opt_com_port;
    const bool they_may = o == opt_binary || o == opt_suppress_go_ahead;
    auto reply = [&replies](uint8_t command, uint8_t option) {
        replies.insert(replies.end(), {iac, command, option});
    };
    switch (e.command) {
    case do_:
        // Any DO for COM-PORT-OPTION marks it answered, whether or not it changes our state.
        if (o == opt_com_port)
            com_port_answered_ = true;
        // For example, a DO BINARY after hello finds ours_ off and asked_ours_ set, so it turns
        // the option on without a reply. An unasked DO gets WILL, and a DO for an option already
        // on gets nothing.
        if (we_may && !ours_[o]) {
            ours_[o] = true;
            if (!asked_ours_[o])
                reply(will, o);
        } else if (!we_may) {
            // An option we never support gets WONT for every DO, since ours_ never turns on for
            // it.
            reply(wont, o);
        }
        // Clearing the asked mark makes any later request for this option a new one that must be
        // answered.
        asked_ours_[o] = false;
        break;
    case dont_:
        if (o == opt_com_port) {
            com_port_answered_ = true;
            com_port_refused_ = true;
        }
        // WONT is owed only when the option was on and the change was not our own request.
        if (ours_[o] && !asked_ours_[o])
            reply(wont, o);
        ours_[o] = false;
        asked_ours_[o] = false;
        break;
    case will:
        if (they_may && !theirs_[o]) {
            theirs_[o] = true;
            if (!asked_theirs_[o])
                reply(do_, o);
        } else if (!they_may) {
            reply(dont_, o);
        }
        asked_theirs_[o] = false;
        break;
    case wont:
        if (theirs_[o] && !asked_theirs_[o])
            reply(dont_, o);
        theirs_[o] = false;
        asked_theirs_[o] = false;
        break;
    case sb:
        // The payload is the server's SET-BAUDRATE code followed by the rate as a big-endian
        // 32-bit number. For example, 0x00 0x00 0x25 0x80 gives 9600. Shorter payloads and other
        // codes are ignored.
        if (o == opt_com_port && e.payload.size() >= 5 && e.payload[0] == cpo_set_baudrate + cpo_server_offset) {
            rate_answered_ = true;
            rate_reply_ = static_cast<uint32_t>(e.payload[1]) << 24 | static_cast<uint32_t>(e.payload[2]) << 16 |
                          static_cast<uint32_t>(e.payload[3]) << 8 | e.payload[4];
        }
        break;
    default:
        break;
    }
}

}  // namespace telnet
