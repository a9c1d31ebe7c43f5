/*
 * Picks the serial_port implementation for a resolved address and keeps a name-to-port map of
 * scripted test ports that system_port consults for loop addresses; a loop name must be registered
 * before the lookup, or the address falls back to the machine's port.
 */
#include "serial/port_factory.h"

#include <map>

#include "serial/os_port.h"
#include "serial/port_net.h"

namespace {

std::map<std::string, serial_port*>& loop_ports()
{
    static std::map<std::string, serial_port*> ports;
    return ports;
}

}  // namespace

std::shared_ptr<serial_port> system_port(const port_address& address)
{
    switch (address.port) {
    case port_kind::network:
        return std::make_shared<net_port>();
    case port_kind::loop: {
        // Shared without ownership: the test keeps the port. An address is
        // loop only while its name is registered.
        const auto found = loop_ports().find(address.loop_name);
        if (found != loop_ports().end())
            return std::shared_ptr<serial_port>(std::shared_ptr<serial_port>{}, found->second);
        // A loop name no longer registered falls through to a new os_port.
        break;
    }
    case port_kind::system:
        break;
    }
    return std::make_shared<os_port>();
}

void register_loop_port(const std::string& name, serial_port* port)
{
    // Registering a name again replaces the earlier port.
    loop_ports()[name] = port;
}

void unregister_loop_port(const std::string& name)
{
    loop_ports().erase(name);
}

bool loop_port_registered(const std::string& name)
{
    return loop_ports().count(name) != 0;
}
