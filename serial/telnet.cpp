#include "serial/telnet.h"

namespace telnet {

void escape(const uint8_t* data, size_t len, std::vector<uint8_t>& out)
{
    for (size_t i = 0; i < len; i++) {
        out.push_back(data[i]);
        if (data[i] == iac)
            out.push_back(iac);
    }
}

std::vector<uint8_t> subnegotiation(uint8_t option, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> out{iac, sb, option};
    escape(payload.data(), payload.size(), out);
    out.push_back(iac);
    out.push_back(se);
    return out;
}

void decoder::feed(const uint8_t* in, size_t n, std::vector<uint8_t>& data, std::vector<event>& events)
{
    for (size_t i = 0; i < n; i++) {
        const uint8_t b = in[i];
        switch (state_) {
        case state::data:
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
            events.push_back(event{command_, b, {}});
            state_ = state::data;
            break;
        case state::sub_option:
            sub_ = event{sb, b, {}};
            state_ = state::sub;
            break;
        case state::sub:
            if (b == iac)
                state_ = state::sub_escape;
            else
                sub_.payload.push_back(b);
            break;
        case state::sub_escape:
            if (b == iac) {
                sub_.payload.push_back(iac);
                state_ = state::sub;
            } else if (b == se) {
                events.push_back(sub_);
                sub_ = event{};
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

}  // namespace telnet
