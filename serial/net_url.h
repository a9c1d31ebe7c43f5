// The network forms of a port name: rfc2217://HOST:PORT (telnet with the
// COM-PORT-OPTION, which carries the line's rate and framing to the server)
// and tcp://HOST:PORT (a raw byte stream; the server's line rate is fixed in
// its own configuration). HOST is a name, an IPv4 address or an IPv6
// address in brackets; PORT is required. Nothing else is taken: a user, a
// password, a path, a query or another scheme would be silently ignored by
// a looser reader, and the operator would reach something else than meant.
#pragma once

#include <cstdint>
#include <string>

enum class net_scheme { rfc2217, tcp };

struct net_address {
    net_scheme scheme = net_scheme::rfc2217;
    std::string host;  // without the brackets of an IPv6 address
    uint16_t port = 0;
};

// Whether the operator's word is meant as a network address (it holds
// "://"), so that it is parsed here rather than taken as a device.
bool is_net_url(const char* word);

// Reads `word` into `address`. nullptr when it is a valid address, else the
// reason it is refused ("unknown scheme", ...), for the caller to word
// together with the text itself.
const char* parse_net_url(const char* word, net_address& address);
