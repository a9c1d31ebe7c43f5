#include "serial/port_factory.h"

#include "serial/net_url.h"
#include "serial/os_port.h"
#include "serial/port_net.h"

std::shared_ptr<serial_port> system_port(const char* name)
{
    // COMn mapped to a network address is the network port, which opens
    // what the mapping names.
    if (is_net_url(port_target(name).c_str()))
        return std::make_shared<net_port>();
    return std::make_shared<os_port>();
}
