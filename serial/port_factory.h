// Which port serves a name, decided in one place, as the operator writes
// it: "rfc2217://HOST:PORT" and "tcp://HOST:PORT" name a network serial
// server (port_net.h); every other name ("COMn", on POSIX systems a device
// path) is the machine's own port (os_port.h), whose open says what is
// wrong with a name it cannot take. On POSIX systems a COMn whose
// TARNWICKET_COM<n> holds a network address is the network port too.
//
// The device session gets a factory rather than a port, so that it never
// chooses the kind itself and a test can hand it the scripted loopback.
#pragma once

#include <functional>
#include <memory>

#include "serial/port.h"

// A closed port that can open `name`. The session keeps it as long as it
// talks to that name.
using port_factory = std::function<std::shared_ptr<serial_port>(const char* name)>;

// The machine's port or the network port, by the name's form.
std::shared_ptr<serial_port> system_port(const char* name);
