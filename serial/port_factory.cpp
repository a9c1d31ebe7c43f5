#include "serial/port_factory.h"

#include "serial/net_url.h"
#include "serial/os_port.h"
#include "serial/port_net.h"

std::shared_ptr<serial_port> system_port(const char* name)
{
    if (is_net_url(name))
        return std::make_shared<net_port>();
    return std::make_shared<os_port>();
}
