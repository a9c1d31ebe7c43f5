// Telnet framing for the network port (RFC 854), and the few RFC 2217
// COM-PORT-OPTION codes the port uses. The port's data travels inside a
// telnet stream: a data byte 0xFF is the escape (IAC) and goes over as
// IAC IAC; every other IAC starts a command, an option request or a
// subnegotiation that belongs to the connection, not to the device. The
// download packets and the firmware records carry 0xFF bytes (CRCs, an
// altitude of -1), so this framing decides whether a transfer is exact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace telnet {

constexpr uint8_t iac = 255;
constexpr uint8_t dont_ = 254;
constexpr uint8_t do_ = 253;
constexpr uint8_t wont = 252;
constexpr uint8_t will = 251;
constexpr uint8_t sb = 250;
constexpr uint8_t se = 240;

constexpr uint8_t opt_binary = 0;
constexpr uint8_t opt_suppress_go_ahead = 3;
constexpr uint8_t opt_com_port = 44;

// COM-PORT-OPTION commands from the client; the server answers each with
// the command + 100 and the value it has set.
constexpr uint8_t cpo_set_baudrate = 1;
constexpr uint8_t cpo_set_datasize = 2;
constexpr uint8_t cpo_set_parity = 3;
constexpr uint8_t cpo_set_stopsize = 4;
constexpr uint8_t cpo_purge_data = 12;
constexpr uint8_t cpo_server_offset = 100;
constexpr uint8_t parity_none = 1;
constexpr uint8_t stopsize_one = 1;
constexpr uint8_t purge_received = 1;  // the server's buffer of what the line sent

// Appends `data` to `out` with every 0xFF doubled.
void escape(const uint8_t* data, size_t len, std::vector<uint8_t>& out);

// A subnegotiation IAC SB option payload... IAC SE, with the payload escaped.
std::vector<uint8_t> subnegotiation(uint8_t option, const std::vector<uint8_t>& payload);

// What the stream said besides data: an option request (command will, wont,
// do_ or dont_ with its option) or a subnegotiation (command sb, its option
// and the payload unescaped). Other two-byte commands (NOP, go-ahead, ...)
// are consumed and not reported.
struct event {
    uint8_t command = 0;
    uint8_t option = 0;
    std::vector<uint8_t> payload;
};

// The longest subnegotiation payload kept. RFC 2217 replies are five bytes
// at most; a server's signature text is a line. One longer than this is
// dropped whole, so that a server that opens a subnegotiation and never
// ends it cannot make the receiver hold everything it sends after.
constexpr size_t max_subnegotiation = 256;

// Splits a received telnet stream into data and events. Keeps its state
// between calls, so a command cut across two reads is read whole.
class decoder {
public:
    void feed(const uint8_t* in, size_t n, std::vector<uint8_t>& data, std::vector<event>& events);
    // Whether any telnet command has been seen so far.
    bool saw_command() const { return saw_command_; }
    // How many subnegotiations were dropped for their length.
    unsigned long dropped() const { return dropped_; }
    // The payload bytes held for a subnegotiation not yet ended.
    size_t held() const { return sub_.payload.size(); }

private:
    enum class state { data, escape, option, sub_option, sub, sub_escape };
    void keep(uint8_t b);
    state state_ = state::data;
    uint8_t command_ = 0;
    bool saw_command_ = false;
    bool sub_too_long_ = false;
    unsigned long dropped_ = 0;
    event sub_;
};

// The receiving side of a telnet connection with the COM-PORT-OPTION: the
// decoder, the options as negotiated, and the server's answers the port
// waits for. It only computes: what the server's bytes hold for the device
// comes out as data, the answers owed to the server as reply bytes, and
// the caller sends them.
class receiver {
public:
    // Takes `n` received bytes: data appended to `data`, answers owed to
    // option requests appended to `replies`.
    void feed(const uint8_t* in, size_t n, std::vector<uint8_t>& data, std::vector<uint8_t>& replies);
    // Our opening requests, sent by the caller: binary transmission and
    // suppressed go-ahead both ways, the COM-PORT-OPTION on our side.
    std::vector<uint8_t> hello();
    // SET-BAUDRATE is about to be sent: its answer is awaited afresh.
    void expect_rate() { rate_answered_ = false; }

    bool saw_command() const { return decoder_.saw_command(); }
    bool com_port_answered() const { return com_port_answered_; }
    bool com_port_refused() const { return com_port_refused_; }
    bool rate_answered() const { return rate_answered_; }
    // The rate the server said it set (0: it did not say).
    uint32_t rate_reply() const { return rate_reply_; }
    const decoder& frames() const { return decoder_; }

private:
    void answer(const event& e, std::vector<uint8_t>& replies);

    decoder decoder_;
    // The telnet options as negotiated: ours (WILL) and the server's.
    bool ours_[256] = {};
    bool theirs_[256] = {};
    bool asked_ours_[256] = {};
    bool asked_theirs_[256] = {};
    bool com_port_answered_ = false;
    bool com_port_refused_ = false;
    bool rate_answered_ = false;
    uint32_t rate_reply_ = 0;
};

}  // namespace telnet
