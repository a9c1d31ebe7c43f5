// Every written form of a port word: what it is read as, what it resolves
// to (with and without TARNWICKET_COMn), whether its line rate is fixed,
// and which port the factory hands out for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "serial/os_port.h"
#include "serial/port_address.h"
#include "serial/port_factory.h"
#include "serial/port_net.h"
#include "tests/support/loopback_port.h"

namespace {

enum class picked { os, net, loopback };

picked picked_by_factory(const port_address& address, const loopback_port& bench)
{
    const std::shared_ptr<serial_port> port = system_port(address);
    if (port.get() == &bench)
        return picked::loopback;
    if (dynamic_cast<net_port*>(port.get()) != nullptr)
        return picked::net;
    EXPECT_NE(dynamic_cast<os_port*>(port.get()), nullptr);
    return picked::os;
}

struct address_case {
    const char* word;
    const char* com1_maps_to;  // TARNWICKET_COM1, nullptr: unset
    address_fault fault;
    address_kind kind;
    const char* written;
    const char* target;
    port_kind port;
    bool fixed_rate;
    picked by_factory;
    const char* net_refused = "";
};

}  // namespace

TEST(port_address, each_written_form_is_read_once_into_what_the_factory_picks_by)
{
    const loopback_port bench("bench");
    const std::string by_id = "/dev/serial/by-id/usb-Maker_Radio_A1B2-if00-port0";
    const std::string long_path = "/dev/" + std::string(port_name_capacity, 'x');
    const char* const unknown_scheme = "unknown scheme (rfc2217:// or tcp:// are known)";
    using k = address_kind;
    using p = port_kind;
    using f = address_fault;
    const address_case cases[] = {
        // COM numbers, in any case and with leading zeros, within 1..255.
        {"COM1", nullptr, f::none, k::com, "COM1", "/dev/ttyS0", p::system, false, picked::os},
        {"com12", nullptr, f::none, k::com, "COM12", "/dev/ttyS11", p::system, false, picked::os},
        {"Com03", nullptr, f::none, k::com, "COM3", "/dev/ttyS2", p::system, false, picked::os},
        {"7", nullptr, f::none, k::com, "COM7", "/dev/ttyS6", p::system, false, picked::os},
        {"COM255", nullptr, f::none, k::com, "COM255", "/dev/ttyS254", p::system, false, picked::os},
        {"COM0", nullptr, f::com_number, k::com, "COM0", "COM0", p::system, false, picked::os},
        {"COM256", nullptr, f::com_number, k::com, "COM256", "COM256", p::system, false, picked::os},
        {"COM1x", nullptr, f::com_number, k::com, "COM1x", "COM1x", p::system, false, picked::os},
        {"1e1", nullptr, f::com_number, k::com, "1e1", "1e1", p::system, false, picked::os},
        {"host:4001", nullptr, f::com_number, k::com, "host:4001", "host:4001", p::system, false, picked::os},
        // COM1 as the environment maps it: a device, a server, a scripted
        // port; an empty mapping is none.
        {"COM1", "/dev/pts/7", f::none, k::com, "COM1", "/dev/pts/7", p::system, false, picked::os},
        {"com1", "", f::none, k::com, "COM1", "/dev/ttyS0", p::system, false, picked::os},
        {"COM1", "tcp://srv:4001", f::none, k::com, "COM1", "tcp://srv:4001", p::network, true, picked::net},
        {"COM1", "rfc2217://srv:2217", f::none, k::com, "COM1", "rfc2217://srv:2217", p::network, false,
         picked::net},
        // A mapping that is no good is the network port's to report at open.
        {"COM1", "rfc2217://srv", f::none, k::com, "COM1", "rfc2217://srv", p::network, false, picked::net,
         "the port is missing (HOST:PORT)"},
        {"COM1", "loop://bench", f::none, k::com, "COM1", "loop://bench", p::loop, false, picked::loopback},
        {"COM2", "/dev/pts/7", f::none, k::com, "COM2", "/dev/ttyS1", p::system, false, picked::os},
        // Device paths, whole; a mapping of COM1 does not touch them.
        {"/dev/ttyUSB0", "tcp://srv:4001", f::none, k::device_path, "/dev/ttyUSB0", "/dev/ttyUSB0", p::system,
         false, picked::os},
        {by_id.c_str(), nullptr, f::none, k::device_path, by_id.c_str(), by_id.c_str(), p::system, false,
         picked::os},
        {"/dev/tty\x1b[2J", nullptr, f::control_character, k::device_path, "/dev/tty\x1b[2J", "/dev/tty\x1b[2J",
         p::system, false, picked::os},
        {long_path.c_str(), nullptr, f::path_too_long, k::device_path, long_path.c_str(), long_path.c_str(),
         p::system, false, picked::os},
        // Network addresses: only tcp:// fixes the rate.
        {"rfc2217://host:2217", nullptr, f::none, k::network, "rfc2217://host:2217", "rfc2217://host:2217",
         p::network, false, picked::net},
        {"tcp://host:4001", nullptr, f::none, k::network, "tcp://host:4001", "tcp://host:4001", p::network, true,
         picked::net},
        {"TCP://[::1]:4001", nullptr, f::none, k::network, "TCP://[::1]:4001", "TCP://[::1]:4001", p::network,
         true, picked::net},
        {"tcp://host", nullptr, f::network, k::network, "tcp://host", "tcp://host", p::network, false, picked::net,
         "the port is missing (HOST:PORT)"},
        {"ftp://host:21", nullptr, f::network, k::network, "ftp://host:21", "ftp://host:21", p::network, false,
         picked::net, unknown_scheme},
        // loop://NAME only while a test has registered NAME; otherwise it is
        // a scheme like any other the operator might mistype.
        {"loop://bench", nullptr, f::none, k::loop, "loop://bench", "loop://bench", p::loop, false,
         picked::loopback},
        {"loop://nobody", nullptr, f::network, k::network, "loop://nobody", "loop://nobody", p::network, false,
         picked::net, unknown_scheme},
    };
    for (const address_case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " with TARNWICKET_COM1=" + (c.com1_maps_to ? c.com1_maps_to : "(unset)"));
        if (c.com1_maps_to != nullptr)
            setenv("TARNWICKET_COM1", c.com1_maps_to, 1);
        else
            unsetenv("TARNWICKET_COM1");
        port_address a;
        EXPECT_EQ(parse_port_address(c.word, max_com_number, a), c.fault);
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.written, c.written);
        EXPECT_EQ(a.net_refused, c.net_refused);
        if (c.fault != address_fault::none && c.fault != address_fault::network)
            continue;
        EXPECT_EQ(a.target, c.target);
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.fixed_rate, c.fixed_rate);
        EXPECT_EQ(picked_by_factory(a, bench), c.by_factory);
    }
    unsetenv("TARNWICKET_COM1");
}

TEST(port_address, a_command_takes_com_numbers_up_to_its_own_limit)
{
    port_address a;
    EXPECT_EQ(parse_port_address("COM20", 20, a), address_fault::none);
    EXPECT_EQ(a.com_number, 20);
    EXPECT_EQ(parse_port_address("COM21", 20, a), address_fault::com_number);
    EXPECT_EQ(parse_port_address("COM21", 40, a), address_fault::none);
}

TEST(port_address, network_parts_are_read_from_what_the_word_resolves_to)
{
    const port_address v6 = port_address_of("tcp://[::1]:4001");
    EXPECT_EQ(v6.net.scheme, net_scheme::tcp);
    EXPECT_EQ(v6.net.host, "::1");
    EXPECT_EQ(v6.net.port, 4001);
    setenv("TARNWICKET_COM4", "rfc2217://station.example:2217", 1);
    const port_address mapped = port_address_of("com4");
    unsetenv("TARNWICKET_COM4");
    EXPECT_EQ(mapped.net.scheme, net_scheme::rfc2217);
    EXPECT_EQ(mapped.net.host, "station.example");
    EXPECT_EQ(mapped.net.port, 2217);
    EXPECT_TRUE(mapped.mapped);
    EXPECT_FALSE(port_address_of("com4").mapped);
}
