// Which port serves an address, decided in one place by what the address
// resolves to (port_address.h): a network serial server is the network port
// (port_net.h), a scripted port a test registered under loop://NAME is that
// port, and everything else is the machine's own port (os_port.h), whose
// open says what is wrong with a device it cannot take.
//
// The device session gets a factory rather than a port, so that it never
// chooses the kind itself.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "serial/port.h"
#include "serial/port_address.h"

// A closed port that can open `address`. The session keeps it as long as it
// talks to that address.
using port_factory = std::function<std::shared_ptr<serial_port>(const port_address& address)>;

// The machine's port, the network port or a registered scripted port, by
// the address's port kind.
std::shared_ptr<serial_port> system_port(const port_address& address);

// The scripted ports tests put behind loop://NAME. The caller keeps the
// port and unregisters it before it goes; a name is taken once.
void register_loop_port(const std::string& name, serial_port* port);
void unregister_loop_port(const std::string& name);
bool loop_port_registered(const std::string& name);
