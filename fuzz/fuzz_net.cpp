// The receiving side of the network port: whatever a server sends, the
// telnet receiver holds a bounded amount, owes no more answer bytes than it
// was sent, and passes the data bytes on exactly as the server escaped them,
// whatever commands, option requests and subnegotiations (cut anywhere,
// overlong or never ended) stand between them.
//
// The input is read twice. First as a server's stream, raw: no bytes may
// break the bounds. Then as a recipe: each step, chosen by a byte, puts
// data, an option request, a two-byte command or a subnegotiation on the
// wire, built as a server builds them, and the data must come out whole
// and in order, the stream fed in pieces whose sizes the input chooses too.
#include <cstdlib>
#include <vector>

#include "serial/telnet.h"

namespace {

using bytes = std::vector<uint8_t>;

// Feeds `wire` in pieces of 1 to `piece` bytes, checking the bounds after
// each: the payload held, and the answers owed (three bytes for each
// request of at least three).
bytes feed(telnet::receiver& r, const bytes& wire, size_t piece)
{
    bytes data;
    bytes replies;
    for (size_t at = 0; at < wire.size();) {
        const size_t n = std::min(wire.size() - at, piece);
        r.feed(wire.data() + at, n, data, replies);
        at += n;
        if (r.frames().held() > telnet::max_subnegotiation || replies.size() > at)
            std::abort();
    }
    // Every answer is a whole option command.
    if (replies.size() % 3 != 0)
        std::abort();
    for (size_t i = 0; i < replies.size(); i += 3)
        if (replies[i] != telnet::iac || replies[i + 1] < telnet::will || replies[i + 1] > telnet::dont_)
            std::abort();
    return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size)
{
    using namespace telnet;
    {
        telnet::receiver raw;
        (void)raw.hello();
        feed(raw, bytes(in, in + size), size == 0 ? 1 : in[0] % 64 + 1);
    }

    bytes wire;
    bytes sent;  // the data bytes, as the device's line would carry them
    uint32_t rate = 0;
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? in[at++] : 0; };
    const size_t piece = next() % 64 + 1;
    while (at < size) {
        const uint8_t step = next();
        const size_t length = next();
        switch (step % 5) {
        case 0: {  // data, 0xFF escaped
            bytes d;
            for (size_t i = 0; i < length && at < size; i++)
                d.push_back(next());
            escape(d.data(), d.size(), wire);
            sent.insert(sent.end(), d.begin(), d.end());
            break;
        }
        case 1:  // an option request
            wire.insert(wire.end(), {iac, static_cast<uint8_t>(will + step / 5 % 4), next()});
            break;
        case 2:  // a two-byte command (NOP, go-ahead, ...), never IAC IAC
            wire.insert(wire.end(), {iac, static_cast<uint8_t>(se + 1 + length % 9)});
            break;
        case 3: {  // a subnegotiation, possibly longer than kept
            bytes payload;
            const size_t n = length * (step / 5 % 8 + 1);
            for (size_t i = 0; i < n; i++)
                payload.push_back(at < size ? next() : static_cast<uint8_t>(i));
            const uint8_t option = next();
            const bytes s = subnegotiation(option, payload);
            wire.insert(wire.end(), s.begin(), s.end());
            // One that happens to be the rate's answer, and is kept, counts.
            if (option == opt_com_port && payload.size() >= 5 && payload.size() <= max_subnegotiation &&
                payload[0] == cpo_set_baudrate + cpo_server_offset)
                rate = static_cast<uint32_t>(payload[1]) << 24 | static_cast<uint32_t>(payload[2]) << 16 |
                       static_cast<uint32_t>(payload[3]) << 8 | payload[4];
            break;
        }
        case 4: {  // the answer to SET-BAUDRATE
            const uint32_t r = static_cast<uint32_t>(next()) << 16 | static_cast<uint32_t>(next()) << 8 | next();
            const bytes s = subnegotiation(opt_com_port, {cpo_set_baudrate + cpo_server_offset,
                                                          static_cast<uint8_t>(r >> 24), static_cast<uint8_t>(r >> 16),
                                                          static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r)});
            wire.insert(wire.end(), s.begin(), s.end());
            rate = r;
            break;
        }
        }
    }
    telnet::receiver r;
    (void)r.hello();
    if (feed(r, wire, piece) != sent)
        std::abort();
    if (r.rate_reply() != rate)
        std::abort();
    return 0;
}
