#include "serial/port_address.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/shown_text.h"
#include "common/text.h"
#include "serial/port.h"
#include "serial/port_factory.h"

namespace {

constexpr const char loop_scheme[] = "loop://";

bool is_loop_word(const char* word)
{
    return std::strncmp(word, loop_scheme, sizeof loop_scheme - 1) == 0 &&
           loop_port_registered(word + sizeof loop_scheme - 1);
}

// Fills in what `address.target` is: a scripted port, a network server or
// a device of the system.
void resolve(port_address& address)
{
    const char* target = address.target.c_str();
    if (is_loop_word(target)) {
        address.port = port_kind::loop;
        address.loop_name = target + sizeof loop_scheme - 1;
    } else if (is_net_url(target)) {
        address.port = port_kind::network;
        if (const char* refused = parse_net_url(target, address.net))
            address.net_refused = refused;
        address.fixed_rate = address.net_refused.empty() && address.net.scheme == net_scheme::tcp;
    } else {
        address.port = port_kind::system;
    }
}

}  // namespace

std::string com_mapping(int32_t number)
{
#ifdef _WIN32
    (void)number;
    return "";
#else
    const std::string variable = "TARNWICKET_COM" + std::to_string(number);
    const char* mapped = std::getenv(variable.c_str());
    return mapped != nullptr ? mapped : "";
#endif
}

address_fault parse_port_address(const char* word, int32_t max_com, port_address& address)
{
    address = port_address{};
    address.written = word;
    address.target = word;
    if (is_loop_word(word)) {
        address.kind = address_kind::loop;
        resolve(address);
        return address_fault::none;
    }
    if (is_net_url(word)) {
        address.kind = address_kind::network;
        resolve(address);
        return address.net_refused.empty() ? address_fault::none : address_fault::network;
    }
    if (is_device_path(word)) {
        address.kind = address_kind::device_path;
        // The path reaches every message about the port: one that would
        // drive the operator's terminal is no device's name anyway.
        if (std::any_of(word, word + std::strlen(word), is_control_character))
            return address_fault::control_character;
        if (std::strlen(word) >= port_name_capacity)
            return address_fault::path_too_long;
        return address_fault::none;
    }
    address.kind = address_kind::com;
    // Read whole: "1e1" or "3x" is no port number, and the leading digits
    // alone would open a port the operator never named.
    const char* digits = equal_ignore_case(word, "com", 3) ? word + 3 : word;
    int32_t number = 0;
    if (!whole_integer(digits, number_form::decimal, number) || number < 1 || number > max_com)
        return address_fault::com_number;
    address.com_number = number;
    address.written = "COM" + std::to_string(number);
    address.target = com_mapping(number);
    address.mapped = !address.target.empty();
    if (!address.mapped) {
#ifdef _WIN32
        address.target = "\\\\.\\" + address.written;
#else
        address.target = "/dev/ttyS" + std::to_string(number - 1);
#endif
    }
    resolve(address);
    return address_fault::none;
}

port_address port_address_of(const char* word)
{
    port_address address;
    parse_port_address(word, max_com_number, address);
    return address;
}
