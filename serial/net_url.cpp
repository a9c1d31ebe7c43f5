#include "serial/net_url.h"

#include <cstring>

#include "common/text.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_name_char(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' ||
           c == '_';
}

}  // namespace

bool is_net_url(const char* word)
{
    return word != nullptr && std::strstr(word, "://") != nullptr;
}

const char* parse_net_url(const char* word, net_address& address)
{
    const char* sep = word != nullptr ? std::strstr(word, "://") : nullptr;
    if (sep == nullptr)
        return "not a network address";
    const size_t scheme_len = static_cast<size_t>(sep - word);
    if (scheme_len == 7 && equal_ignore_case(word, "rfc2217", 7))
        address.scheme = net_scheme::rfc2217;
    else if (scheme_len == 3 && equal_ignore_case(word, "tcp", 3))
        address.scheme = net_scheme::tcp;
    else
        return "unknown scheme (rfc2217:// or tcp:// are known)";

    const char* p = sep + 3;
    // The authority ends at the first of these; whatever follows it is a
    // path, a query or a fragment, none of which a serial server has.
    const size_t authority_len = std::strcspn(p, "/?#");
    const std::string authority(p, authority_len);
    // An '@' anywhere in the authority means a user or password was given.
    if (authority.find('@') != std::string::npos)
        return "a user or password is not accepted";
    if (p[authority_len] == '?')
        return "a query is not accepted";
    if (p[authority_len] == '/')
        return "a path is not accepted";
    if (p[authority_len] == '#')
        return "a fragment is not accepted";

    std::string host;
    size_t after_host = 0;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            return "an IPv6 address without its closing bracket";
        host = authority.substr(1, close - 1);
        bool colon = false;
        for (char c : host) {
            if (c == ':')
                colon = true;
            else if (!is_hex_digit(c) && c != '.')
                return "not an IPv6 address in the brackets";
        }
        // A colon is required, so "[cafe]" is refused.
        if (!colon)
            return "not an IPv6 address in the brackets";
        // after_host points just past ']', which the port check needs to be ':'.
        after_host = close + 1;
    } else {
        // The name ends at the first colon, so an unbracketed "fe80::1:80" gives host "fe80" and
        // port ":1:80", which the digit loop refuses.
        after_host = authority.find(':');
        if (after_host == std::string::npos)
            return "the port is missing (HOST:PORT)";
        host = authority.substr(0, after_host);
        for (char c : host)
            if (!is_name_char(c))
                return "not a host name or address";
    }
    if (host.empty())
        return "the host is missing";
    // Catches a bracketed host with no ':' after it and "host:" with nothing following.
    if (after_host >= authority.size() || authority[after_host] != ':' || after_host + 1 == authority.size())
        return "the port is missing (HOST:PORT)";
    long port = 0;
    for (size_t i = after_host + 1; i < authority.size(); i++) {
        // The bound is tested before each digit is added, so the long never overflows: "1234567"
        // reaches 123456 and is refused on the seventh digit.
        if (!is_digit(authority[i]) || port > 65535)
            return "the port is not a number from 1 to 65535";
        port = port * 10 + (authority[i] - '0');
    }
    // Catches a port of 0, or one whose last digit took it past 65535, such as 123456; leading
    // zeros pass, so "0080" reads as 80.
    if (port < 1 || port > 65535)
        return "the port is not a number from 1 to 65535";
    address.host = host;
    address.port = static_cast<uint16_t>(port);
    return nullptr;
}
